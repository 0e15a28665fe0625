#pragma once
// What a user sees of a kind-4 display's calibration, before and after a power cycle: the light
// of full-screen greys from the display's own pattern generator at a few screen positions, as a
// meter without noise would read it, and whether two such views agree within the meter's noise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/Kind4Display.h"
#include "sim/Panel.h"
#include "sim/World.h"

namespace power_cycle {

struct Probe {
    double x;
    double y;
    int level;  // 8-bit grey
};

inline std::vector<Probe> Probes() {
    std::vector<Probe> probes;
    const double positions[3][2] = {{0.5, 0.5}, {0.2, 0.25}, {0.8, 0.7}};
    for (const auto& p : positions)
        for (int level : {24, 64, 128, 200, 255}) probes.push_back({p[0], p[1], level});
    return probes;
}

inline std::vector<sim::xyY> GreyLights(const sim::World& world, sim::Kind4Display& d) {
    std::vector<sim::xyY> seen;
    for (const Probe& p : Probes()) {
        d.ShowFullScreenGrey(p.level);
        seen.push_back(world.MeasureAt(p.x, p.y));
    }
    d.SetRegister(0x50, 0);
    return seen;
}

// Luminance within 0.5 % (and 0.05 cd/m2), chromaticity within 0.001: no more than a meter's
// noise tells apart.
inline ::testing::AssertionResult SameLight(const std::vector<sim::xyY>& a, const std::vector<sim::xyY>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "different probes";
    const std::vector<Probe> probes = Probes();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool same = std::abs(a[i].Y - b[i].Y) <= 0.005 * a[i].Y + 0.05 && std::abs(a[i].x - b[i].x) <= 0.001 &&
                          std::abs(a[i].y - b[i].y) <= 0.001;
        if (!same) {
            return ::testing::AssertionFailure()
                   << "grey " << probes[i].level << " at (" << probes[i].x << ", " << probes[i].y << "): " << a[i].x
                   << ", " << a[i].y << ", " << a[i].Y << " against " << b[i].x << ", " << b[i].y << ", " << b[i].Y;
        }
    }
    return ::testing::AssertionSuccess();
}

// The light before and after a power cycle of the display.
inline ::testing::AssertionResult SurvivesPowerCycle(const sim::World& world, sim::Kind4Display& d) {
    const std::vector<sim::xyY> before = GreyLights(world, d);
    d.PowerCycle();
    return SameLight(before, GreyLights(world, d));
}

}  // namespace power_cycle
