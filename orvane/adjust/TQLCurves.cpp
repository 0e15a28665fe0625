// Channel characteristics of the TQL run (colour per drive code 0..4080) and the searches on them.
#include <cmath>
#include <memory>
#include <vector>

#include "orvane/adjust/TQLCalibration.h"
#include "orvane/core/LogFormat.h"

namespace orvane {
namespace {

// Builds a colour for each drive code of a channel from five measured levels, then finds the codes
// whose mix comes nearest a wanted colour. InputRGBData fills one channel's table through the
// interpolator, and must have run for all three channels before SearchRGBCodes reads them. The
// tables hold light above black only. The search therefore takes blackReadingXYZ off its aim to
// find a starting point and adds it back to each mix it judges, so tables and searches have to use
// the same black.
constexpr int kFullCode = 4080;
// One tenth of full drive: level 7 sits at code 2856, level 10 at 4080.
constexpr int kCodePerLevel = 408;

// Coarse walk down from full drive in steps of 20, then a fine walk in the window around the
// first rise of the distance; ties walk on, so the lower of equally near codes wins.
int FindCodeIn(const ColorTriple* table, double luminance) {
    int best = 0;
    double prev = std::fabs(table[kFullCode].third - luminance);
    for (int k = kFullCode; k >= 0; k -= 20) {
        const double d = std::fabs(table[k].third - luminance);
        if (d > prev) {
            best = k + 20;
            break;
        }
        prev = d;
    }
    // The nearest code can lie on either side of the coarse hit. A first rise at 2000 gives best
    // 2020 and a fine walk from 2040 down to 2000.
    int lo = best - 20;
    int hi = best + 20;
    if (best > kFullCode - 20) hi = kFullCode;
    if (best < 20) lo = 0;
    prev = std::fabs(table[hi].third - luminance);
    for (int i = hi - 1; i >= lo; --i) {
        const double d = std::fabs(table[i].third - luminance);
        if (d > prev) return i + 1;
        prev = d;
    }
    // Reached when the distance falls or stays level all the way to code 0, as for an aim below
    // the whole curve; best is then still 0.
    return best;
}

}  // namespace
}  // namespace orvane

// The xs must rise strictly, since their gaps are divisors. Both outputs need room for xs[n - 1] -
// xs[0] + 1 entries, one per whole x; with n of 0 nothing is written.
bool MonotoneCubicInterpolator::Interpolate(const int* xs, const double* ys, int* outXs, double* outYs,
                                            int n) const {
    if (n < 2) {
        // A single sample is its own curve.
        if (n == 1) {
            outXs[0] = xs[0];
            outYs[0] = ys[0];
        }
        return true;
    }
    const auto count = static_cast<std::size_t>(n);
    std::vector<double> d(count - 1);
    std::vector<double> m(count);
    for (std::size_t i = 0; i + 1 < count; ++i)
        d[i] = (ys[i + 1] - ys[i]) / static_cast<double>(xs[i + 1] - xs[i]);
    m[0] = d[0];
    m[count - 1] = d[count - 2];
    for (std::size_t i = 1; i + 1 < count; ++i)
        m[i] = (ys[i] - ys[i - 1]) / (2.0 * static_cast<double>(xs[i] - xs[i - 1])) +
               (ys[i + 1] - ys[i]) / (2.0 * static_cast<double>(xs[i + 1] - xs[i]));
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // On a flat stretch both end slopes must be zero, or the curve would bulge between two
        // equal samples; it also avoids dividing by d[i].
        if (std::fabs(d[i]) <= 1e-18) {
            m[i] = 0.0;
            m[i + 1] = 0.0;
            continue;
        }
        const double a = m[i] / d[i];
        const double b = m[i + 1] / d[i];
        const double s = a * a + b * b;
        // Slopes too steep for their interval would overshoot the samples. Both shrink by one
        // factor: ratios 4 and 3 give s = 25 and tau = 0.6, so they become 2.4 and 1.8.
        if (s > 9.0) {
            const double tau = 3.0 / std::sqrt(s);
            m[i] = tau * a * d[i];
            m[i + 1] = tau * b * d[i];
        }
    }

    std::size_t out = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const double h = static_cast<double>(xs[i + 1] - xs[i]);
        // The end sample is left to the next interval, so no x is written twice; the last sample
        // of all is added after the loop.
        for (int x = xs[i]; x < xs[i + 1]; ++x) {
            const double t = (x - xs[i]) / h;
            const double t2 = t * t;
            const double t3 = t2 * t;
            const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
            const double h10 = t * (1.0 - t) * (1.0 - t);
            const double h01 = t2 * (3.0 - 2.0 * t);
            const double h11 = t2 * (t - 1.0);
            outXs[out] = x;
            outYs[out] = h00 * ys[i] + h * m[i] * h10 + h01 * ys[i + 1] + h * m[i + 1] * h11;
            ++out;
        }
    }
    if (out == 0 || outXs[out - 1] != xs[count - 1]) {
        outXs[out] = xs[count - 1];
        outYs[out] = ys[count - 1];
    }
    return true;
}

void TQLCalibration::InputRGBData(ColorTriple** levels, ColorTriple* table) {
    int xs[6];
    double sx[6];
    double sy[6];
    double sz[6];
    // The readings come less the panel's black: a channel at code 0 adds no light of its own.
    xs[0] = 0;
    sx[0] = 0.0;
    sy[0] = 0.0;
    sz[0] = 0.0;
    for (int i = 1; i <= 5; ++i) {
        const ColorTriple* reading = levels[i - 1];
        const ColorTriple xyz = reading != nullptr ? xyYToXYZ(*reading) : ColorTriple();
        // Also refuses a NaN luminance, which could never make a rising curve.
        if (reading == nullptr || !(xyz.second > sy[i - 1])) {
            orvane::LogAlways(m_commonAlgo.m_pLogger,
                              L"TQLCalibration::InputRGBData RGB Color is not corrected. Throw the exception");
            throw 1;
        }
        // Positions come from ireLevelNumbers, which must rise with the index as the interpolator
        // requires.
        xs[i] = ireLevelNumbers[i - 1] * orvane::kCodePerLevel;
        sx[i] = xyz.first;
        sy[i] = xyz.second;
        sz[i] = xyz.third;
    }

    MonotoneCubicInterpolator interpolator;
    auto positions = std::make_unique<int[]>(kCodes);
    auto valuesX = std::make_unique<double[]>(kCodes);
    auto valuesY = std::make_unique<double[]>(kCodes);
    auto valuesZ = std::make_unique<double[]>(kCodes);
    // X, Y and Z are interpolated separately because light adds in them, while x and y are ratios.
    // With a top level of 10 each call writes 4081 values, which kCodes must cover.
    interpolator.Interpolate(xs, sx, positions.get(), valuesX.get(), 6);
    interpolator.Interpolate(xs, sy, positions.get(), valuesY.get(), 6);
    interpolator.Interpolate(xs, sz, positions.get(), valuesZ.get(), 6);
    for (int k = 0; k < kCodes; ++k) {
        const ColorTriple xyY = XYZToxyY(ColorTriple(valuesX[k], valuesY[k], valuesZ[k]));
        table[k].Assign(&xyY);
    }
}

ColorTriple TQLCalibration::MixWithBlack(const ColorTriple& red, const ColorTriple& green,
                                         const ColorTriple& blue) const {
    const ColorTriple mix = xyYToXYZ(MixPrimaries(red, green, blue));
    return XYZToxyY(ColorTriple(mix.first + blackReadingXYZ.first, mix.second + blackReadingXYZ.second,
                                mix.third + blackReadingXYZ.third));
}

ColorTriple TQLCalibration::LessBlack(const ColorTriple& reading) const {
    const ColorTriple xyz = xyYToXYZ(reading);
    return XYZToxyY(ColorTriple(xyz.first - blackReadingXYZ.first, xyz.second - blackReadingXYZ.second,
                                xyz.third - blackReadingXYZ.third));
}

int TQLCalibration::FindRedCode(double luminance) { return orvane::FindCodeIn(redTable, luminance); }
int TQLCalibration::FindGreenCode(double luminance) { return orvane::FindCodeIn(greenTable, luminance); }
int TQLCalibration::FindBlueCode(double luminance) { return orvane::FindCodeIn(blueTable, luminance); }

// The aim's luminance must not be zero, as the cost divides by it. The returned mix is a new
// object that the caller owns.
ColorTriple* TQLCalibration::SearchRGBCodes(const ColorTriple* aim, int* red, int* green, int* blue) {
    constexpr int full = orvane::kFullCode;
    // The channels make the aim's light above the panel's black.
    ColorTriple factors;
    const ColorTriple aimAboveBlack = LessBlack(*aim);
    SolveRGBRatios(&aimAboveBlack, &redTable[full], &greenTable[full], &blueTable[full], &factors);

    // Each factor is the share of a channel's full light that the aim needs; the matching code is
    // the centre of the first pass.
    int centre[3] = {FindRedCode(redTable[full].third * factors.first),
                     FindGreenCode(greenTable[full].third * factors.second),
                     FindBlueCode(blueTable[full].third * factors.third)};
    int best[3] = {0, 0, 0};
    // Each later radius equals the step before it, so the finer grid covers the gaps the coarser
    // one left around its best point.
    static const int kRadius[3] = {320, 64, 8};
    static const int kStep[3] = {64, 8, 1};
    for (int pass = 0; pass < 3; ++pass) {
        const int radius = kRadius[pass];
        const int step = kStep[pass];
        int hi[3];
        int lo[3];
        for (int c = 0; c < 3; ++c) {
            hi[c] = centre[c] + radius > full ? full : centre[c] + radius;
            lo[c] = centre[c] - radius < 0 ? 0 : centre[c] - radius;
        }
        // Each pass starts afresh. If no mix costs less than 100, best keeps its earlier codes,
        // which are zeros in the first pass.
        double bestCost = 100.0;
        for (int r = hi[0]; r >= lo[0]; r -= step) {
            for (int g = hi[1]; g >= lo[1]; g -= step) {
                for (int b = hi[2]; b >= lo[2]; b -= step) {
                    const ColorTriple mix = MixWithBlack(redTable[r], greenTable[g], blueTable[b]);
                    const double dx = mix.first - aim->first;
                    const double dy = mix.second - aim->second;
                    // Luminance counts as a relative error: with a weight of 0.1, being 2 % off
                    // costs 0.002, as much as a chromaticity distance of 0.002.
                    const double cost = std::sqrt(dx * dx + dy * dy) +
                                        std::fabs(mix.third - aim->third) * luminanceWeight / aim->third;
                    if (cost < bestCost) {
                        bestCost = cost;
                        best[0] = r;
                        best[1] = g;
                        best[2] = b;
                    }
                }
            }
        }
        for (int c = 0; c < 3; ++c) centre[c] = best[c];
    }
    *red = best[0];
    *green = best[1];
    *blue = best[2];
    const ColorTriple mix = MixWithBlack(redTable[best[0]], greenTable[best[1]], blueTable[best[2]]);
    return mix.Clone();
}
