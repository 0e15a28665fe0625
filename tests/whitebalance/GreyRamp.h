/*
 * Shows grey levels on the simulated display as host patches, takes the light at the meter's
 * position and sums it up in a verdict with its own pass rule. Ramp reads black and white first,
 * since the later figures are relative to them, then walks the levels twice, once for gamma and
 * once for colour difference. The light comes straight from the world, so no meter reading is used
 * up. The last patch, full white, stays on the display afterwards.
 */
#pragma once
// How the simulator's light of a classic display's grey ramp looks: average gamma over levels
// 16..240 and the largest CIE 1976 difference from the ideal 2.2 curve at levels 64 and up,
// against the display's own white and black.
#include <algorithm>
#include <cmath>
#include <utility>

#include "sim/ClassicDisplay.h"
#include "sim/World.h"

namespace grey_ramp {

struct RampVerdict {
    double averageGamma = 0.0;
    double maxDeltaE = 0.0;

    // The gamma limits are 2.2 less and plus 5 percent.
    bool Passes() const { return averageGamma >= 2.09 && averageGamma <= 2.31 && maxDeltaE <= 3.0; }
};

inline sim::XYZ LightOfGrey(sim::World& world, sim::ClassicDisplay& display, int level) {
    display.OnHostPatch(level, level, level);
    return world.LightAt(world.MeterX(), world.MeterY());
}

inline RampVerdict Ramp(sim::World& world, sim::ClassicDisplay& display) {
    RampVerdict v;
    const sim::XYZ black = LightOfGrey(world, display, 0);
    const sim::XYZ white = LightOfGrey(world, display, 255);
    const sim::xyY w = sim::ToxyY(white);
    double sum = 0.0;
    int n = 0;
    // Stops at 240, because at 255 both logarithms are 0 and the quotient is undefined.
    for (int level = 16; level < 255; level += 16) {
        const double r = (LightOfGrey(world, display, level).Y - black.Y) / (white.Y - black.Y);
        sum += std::log(r) / std::log(level / 255.0);
        ++n;
    }
    v.averageGamma = sum / n;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    const double ref[3] = {w.x / w.y * w.Y, w.Y, (1 - w.x - w.y) / w.y * w.Y};
    // The step to 256 stands for 255, so that full white is judged as well.
    for (int l = 64; l <= 256; l += 16) {
        const int level = l == 256 ? 255 : l;
        const sim::XYZ c = LightOfGrey(world, display, level);
        const double T = std::pow(level / 255.0, 2.2) * (white.Y - black.Y) + black.Y;
        const double ideal[3] = {w.x / w.y * T, T, (1 - w.x - w.y) / w.y * T};
        const double m[3] = {c.X, c.Y, c.Z};
        double a[3];
        double b[3];
        // The pairs hold pointers to the arrays, so writing through dst fills a and b.
        for (const auto& [src, dst] : {std::pair{m, a}, std::pair{ideal, b}}) {
            const double fx = f(src[0] / ref[0]);
            const double fy = f(src[1] / ref[1]);
            const double fz = f(src[2] / ref[2]);
            dst[0] = 116 * fy - 16;
            dst[1] = 500 * (fx - fy);
            dst[2] = 200 * (fy - fz);
        }
        v.maxDeltaE = std::max(v.maxDeltaE, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
    }
    return v;
}

}  // namespace grey_ramp
