/*
 * Computes the XYZ light a panel gives off at a screen point from three channel drives and a
 * backlight level. The parameters are drawn from a seed or passed in, and Light turns a drive into
 * light by applying response, crosstalk, white deviation, black and edge effects in turn. The
 * centre values for a primary, white and black are calls to Light, while SumOfPrimaries adds up
 * the parameters directly.
 */
#include "sim/Panel.h"

#include <algorithm>
#include <cmath>

#include "sim/Random.h"

namespace sim {

XYZ ToXYZ(const xyY& c) {
    // Guards the divisions by y; the luminance is dropped as well. {0.3, 0.6, 60} gives X = 30, Y
    // = 60, Z = 10.
    if (c.y <= 0.0) return {};
    return {c.x * c.Y / c.y, c.Y, (1.0 - c.x - c.y) * c.Y / c.y};
}

xyY ToxyY(const XYZ& c) {
    const double sum = c.X + c.Y + c.Z;
    if (sum <= 0.0) return {0.0, 0.0, c.Y};
    return {c.X / sum, c.Y / sum, c.Y};
}

double DeltaE76(const XYZ& white, const XYZ& a, const XYZ& b) {
    // Both branches give about 0.2069 at the threshold, so the difference has no visible jump
    // there.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    auto lab = [&](const XYZ& c, double out[3]) {
        const double fx = f(c.X / white.X), fy = f(c.Y / white.Y), fz = f(c.Z / white.Z);
        out[0] = 116.0 * fy - 16.0;
        out[1] = 500.0 * (fx - fy);
        out[2] = 200.0 * (fy - fz);
    };
    double la[3], lb[3];
    lab(a, la);
    lab(b, lb);
    return std::sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) +
                     (la[2] - lb[2]) * (la[2] - lb[2]));
}

namespace {

XYZ PrimarySum(const PanelParams& p) {
    XYZ sum;
    for (const xyY& primary : p.primaries) {
        const XYZ c = ToXYZ(primary);
        sum.X += c.X;
        sum.Y += c.Y;
        sum.Z += c.Z;
    }
    return sum;
}

}  // namespace

PanelParams Panel::ParamsForSeed(std::uint32_t seed) {
    // One generator feeds all the draws, so their order is part of the result: adding or moving
    // one changes the values drawn after it.
    Random rng(seed);
    PanelParams p;
    // Primaries near the usual broadcast ones, white luminance 300..400 cd/m2.
    const double white = rng.Uniform(300.0, 400.0);
    const double redShare = rng.Uniform(0.20, 0.23);
    const double blueShare = rng.Uniform(0.06, 0.08);
    p.primaries[0] = {rng.Uniform(0.630, 0.650), rng.Uniform(0.320, 0.340), white * redShare};
    // Green takes what red and blue leave, so the three luminances add up to white: 350 with
    // shares 0.20 and 0.07 gives 70, 255.5 and 24.5.
    p.primaries[1] = {rng.Uniform(0.290, 0.310), rng.Uniform(0.590, 0.610), white * (1.0 - redShare - blueShare)};
    p.primaries[2] = {rng.Uniform(0.145, 0.155), rng.Uniform(0.055, 0.065), white * blueShare};
    for (double& g : p.gamma) g = rng.Uniform(1.9, 2.6);
    p.crosstalk = rng.Uniform(0.005, 0.015);

    // Full white a few percent darker than the sum and tinted.
    const XYZ sum = PrimarySum(p);
    const double dimming = rng.Uniform(0.02, 0.05);
    p.whiteDeviation = {sum.X * (-dimming + rng.Uniform(-0.02, 0.02)), -sum.Y * dimming,
                        sum.Z * (-dimming + rng.Uniform(-0.03, 0.03))};

    p.black = ToXYZ({rng.Uniform(0.26, 0.30), rng.Uniform(0.28, 0.32), rng.Uniform(0.2, 0.5)});
    p.edgeFalloff = rng.Uniform(0.05, 0.12);
    p.edgeTint = rng.Uniform(0.01, 0.03);
    return p;
}

BacklightCurve Panel::BacklightForSeed(std::uint32_t seed) {
    BacklightCurve curve;
    if (seed % 3 != 2) return curve;
    Random rng(seed * 2654435761u + 17u);
    curve.floor = rng.Uniform(0.02, 0.06);
    curve.exponent = rng.Uniform(1.5, 2.3);
    return curve;
}

Panel::Panel(std::uint32_t seed) : m_params(ParamsForSeed(seed)) {}

double Panel::Response(int channel, double drive) const {
    const double d = std::clamp(drive, 0.0, 1.0);
    return std::pow(d, m_params.gamma[static_cast<std::size_t>(channel % 3)]);
}

XYZ Panel::Light(const Drive& drive, double x, double y) const {
    const std::array<double, 3> e = {Response(0, drive.r), Response(1, drive.g), Response(2, drive.b)};
    const double c = m_params.crosstalk;
    std::array<double, 3> mixed{};
    // The weights add up to 1, so equal responses stay equal. With c = 0.01, red alone at full
    // drive gives 0.98, 0.01 and 0.01.
    for (std::size_t i = 0; i < 3; ++i) mixed[i] = (1.0 - 2.0 * c) * e[i] + c * (e[(i + 1) % 3] + e[(i + 2) % 3]);
    // The smallest channel scales the white deviation: all of it at full white, only the
    // crosstalk's share for a single primary.
    const double overlap = std::min({mixed[0], mixed[1], mixed[2]});

    XYZ out{overlap * m_params.whiteDeviation.X, overlap * m_params.whiteDeviation.Y,
            overlap * m_params.whiteDeviation.Z};
    for (std::size_t i = 0; i < 3; ++i) {
        const XYZ p = ToXYZ(m_params.primaries[i]);
        out.X += mixed[i] * p.X;
        out.Y += mixed[i] * p.Y;
        out.Z += mixed[i] * p.Z;
    }
    // Black is added before the gain, so backlight 0 leaves no light at all.
    out.X += m_params.black.X;
    out.Y += m_params.black.Y;
    out.Z += m_params.black.Z;

    // 0 at the centre, 1 in the corners.
    const double dx = std::clamp(x, 0.0, 1.0) - 0.5;
    const double dy = std::clamp(y, 0.0, 1.0) - 0.5;
    const double edge = (dx * dx + dy * dy) / 0.5;
    const double gain = std::clamp(drive.backlight, 0.0, 1.0) * (1.0 - m_params.edgeFalloff * edge);
    const double tint = m_params.edgeTint * edge;
    // Y takes no tint, so luminance follows the gain alone.
    return {out.X * gain * (1.0 + tint), out.Y * gain, out.Z * gain * (1.0 - tint)};
}

XYZ Panel::PrimaryLight(int channel) const {
    Drive d;
    (channel == 0 ? d.r : channel == 1 ? d.g : d.b) = 1.0;
    return Light(d, 0.5, 0.5);
}

XYZ Panel::WhiteLight() const { return Light({1.0, 1.0, 1.0, 1.0}, 0.5, 0.5); }

// Leaves out black and the white deviation, both of which WhiteLight includes.
XYZ Panel::SumOfPrimaries() const { return PrimarySum(m_params); }

XYZ Panel::BlackLight() const { return Light({0.0, 0.0, 0.0, 1.0}, 0.5, 0.5); }

}  // namespace sim
