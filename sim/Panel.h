#pragma once
// A seedable physical model of the light a display panel makes from its drive levels.
//
// Light at (x, y) for drives r, g, b (0..1) and backlight B (0..1):
//   e_i   = response_i(d_i) = d_i ^ gamma_i, then mixed by crosstalk c:
//           e'_i = (1 - 2c) e_i + c (e_j + e_k)
//   XYZ   = B * falloff(x, y) * tint(x, y) * (sum_i e'_i P_i + min(e') D) + B * falloff * black
// P_i are the primaries at full drive, D the white deviation (full white is a few percent off
// the sum of the primaries, so a calibration has work to do), falloff a mild luminance drop and
// tint a mild red/blue shift towards the edges. Everything is deterministic for a seed.
#include <array>
#include <cstdint>

#include "sim/DisplayModel.h"

namespace sim {

struct XYZ {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
};

// A reading as the meter gives it in colour space 0: chromaticity and luminance in cd/m2.
struct xyY {
    double x = 0.0;
    double y = 0.0;
    double Y = 0.0;
};

XYZ ToXYZ(const xyY& c);
xyY ToxyY(const XYZ& c);  // x = y = 0 for no light
// CIE 1976 L*a*b* difference of a and b relative to the reference white, with the usual linear
// segment near black: how far apart a user sees two colours.
double DeltaE76(const XYZ& white, const XYZ& a, const XYZ& b);

struct PanelParams {
    std::array<xyY, 3> primaries{};       // red, green, blue at full drive, centre, backlight 1
    std::array<double, 3> gamma{};        // response exponent per channel
    double crosstalk = 0.0;               // share of each channel leaking into each other one
    XYZ whiteDeviation;                   // added to the sum of primaries at full white
    XYZ black;                            // light at drive 0, centre, backlight 1
    double edgeFalloff = 0.0;             // relative luminance drop in the corners
    double edgeTint = 0.0;                // relative X gain and Z loss in the corners
};

class Panel {
public:
    explicit Panel(std::uint32_t seed = 1);
    explicit Panel(const PanelParams& params) : m_params(params) {}

    // The parameters drawn for a seed (what Panel(seed) uses).
    static PanelParams ParamsForSeed(std::uint32_t seed);
    // The backlight of the display built on a seed's panel: in proportion to its level for most
    // seeds; for every third seed (seed % 3 == 2) a curve that dims to a floor, as many real
    // backlights do. Drawn apart from the panel's parameters, which stay what they are.
    static BacklightCurve BacklightForSeed(std::uint32_t seed);

    const PanelParams& Params() const { return m_params; }
    PanelParams& MutableParams() { return m_params; }

    // Light at screen position (x, y), each 0..1 from the top-left corner.
    XYZ Light(const Drive& drive, double x, double y) const;
    // Response of one channel to its drive, 0..1, before crosstalk.
    double Response(int channel, double drive) const;

    // Centre, backlight 1: one channel at full drive (with its crosstalk), full white, the plain
    // sum of the three primaries, and black.
    XYZ PrimaryLight(int channel) const;
    XYZ WhiteLight() const;
    XYZ SumOfPrimaries() const;
    XYZ BlackLight() const;

private:
    PanelParams m_params;
};

}  // namespace sim
