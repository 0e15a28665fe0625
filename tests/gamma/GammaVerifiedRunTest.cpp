// A verified gamma run on a seeded simulated panel, judged from the display's own light after the
// run: grey levels shown by the display's pattern generator through the tables the run left,
// read straight from the panel model (no meter, no library maths).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "GammaRunRig.h"
#include "companions/Clock.h"

namespace {

struct VerifiedCase {
    std::uint32_t seed;
    int steps;
    double gamma;
    bool useTargetWhite;
    double x, y;
};

const VerifiedCase kCases[] = {
    {11, 128, 2.2, false, 0.0, 0.0},
    {1, 64, 2.2, false, 0.0, 0.0},
    {42, 32, 2.2, false, 0.0, 0.0},
    {7, 128, 2.2, true, 0.3127, 0.3290},
    {42, 128, 2.4, false, 0.0, 0.0},
    {3, 128, 1.8, false, 0.0, 0.0},
};

double LabF(double t) {
    constexpr double e = 216.0 / 24389.0;
    return t > e ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
}

// CIE 1976 difference of two colours relative to the reference white n.
double DeltaE(const sim::XYZ& a, const sim::XYZ& b, const sim::XYZ& n) {
    auto lab = [&](const sim::XYZ& c, double out[3]) {
        const double fx = LabF(c.X / n.X), fy = LabF(c.Y / n.Y), fz = LabF(c.Z / n.Z);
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

TEST(GammaVerifiedRun, SeededPanelsReachTheirCurveAndWhite) {
    for (const VerifiedCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed << ", " << c.steps << " steps, gamma " << c.gamma);
        orvane::VirtualClock clock;
        orvane::ScopedClock scoped(clock);
        gamma_run_rig::GammaClassRig rig;
        rig.world.panel = sim::Panel(c.seed);
        rig.targets.runVerification = true;
        rig.targets.numberOfSteps = c.steps;
        rig.targets.gamma = c.gamma;
        rig.targets.useTargetWhite = c.useTargetWhite;
        if (c.useTargetWhite) {
            rig.targets.targetX = c.x;
            rig.targets.targetY = c.y;
        }
        ASSERT_TRUE(rig.Run());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());

        const sim::XYZ black = gamma_run_rig::GreyLight(rig, 0);
        const sim::XYZ white = gamma_run_rig::GreyLight(rig, 255);
        const sim::xyY w = sim::ToxyY(white);
        if (c.useTargetWhite) {
            EXPECT_NEAR(w.x, c.x, 0.003);
            EXPECT_NEAR(w.y, c.y, 0.003);
        }
        double gammaSum = 0.0;
        int counted = 0;
        double largest = 0.0;
        for (int level = 24; level < 255; level += 256 / c.steps) {
            const sim::XYZ grey = gamma_run_rig::GreyLight(rig, level);
            gammaSum += std::log((grey.Y - black.Y) / (white.Y - black.Y)) / std::log(level / 255.0);
            ++counted;
            // The level's place on the curve at the white's chromaticity.
            const double Yt = std::pow(level / 255.0, c.gamma) * (white.Y - black.Y) + black.Y;
            const sim::XYZ target{w.x / w.y * Yt, Yt, (1.0 - w.x - w.y) / w.y * Yt};
            const double de = DeltaE(grey, target, white);
            largest = std::max(largest, de);
            EXPECT_LE(de, 1.5) << "level " << level;
        }
        const double average = gammaSum / counted;
        EXPECT_GE(average, 0.95 * c.gamma);
        EXPECT_LE(average, 1.05 * c.gamma);
        // The run's own figure agrees with the light.
        EXPECT_NEAR(rig.gamma->GetCommonAlgo().m_verifyAvgGamma, average, 0.05);
    }
}

}  // namespace
