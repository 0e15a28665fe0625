// The simulated panel of each seed: white and primaries, responses, black, fall-off and backlight.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/Panel.h"

namespace {

// Checks physical plausibility of the simulated panel by computing its light for chosen drives and
// screen positions. The fixture builds a new panel from the seed parameter for each test, and the
// instantiation below runs the four parameterised tests with five seeds. Limits are therefore
// ranges that differing panels must all meet, while the last test compares panels of fixed seeds
// directly.
class PanelSeeds : public ::testing::TestWithParam<std::uint32_t> {
protected:
    sim::Panel panel{GetParam()};
};

TEST_P(PanelSeeds, WhiteIsAFewPercentOffTheSumOfPrimaries) {
    const sim::XYZ white = panel.WhiteLight();
    const sim::XYZ black = panel.BlackLight();
    const sim::XYZ sum = panel.SumOfPrimaries();
    // The glow of black is taken off white before the comparison. With a sum of 400 and a white of
    // 380 above black, the result is 380 / 400 - 1 = -0.05, inside the allowed -0.08 to -0.01.
    const double relative = (white.Y - black.Y) / sum.Y - 1.0;
    EXPECT_LT(relative, -0.01);
    EXPECT_GT(relative, -0.08);
    EXPECT_GT(white.Y, 250.0);
    // Still a plausible white.
    const sim::xyY w = sim::ToxyY(white);
    EXPECT_NEAR(w.x, 0.31, 0.04);
    EXPECT_NEAR(w.y, 0.33, 0.04);
}

TEST_P(PanelSeeds, ResponsesRiseMonotonicallyWithTheirOwnExponents) {
    for (int c = 0; c < 3; ++c) {
        const double gamma = panel.Params().gamma[static_cast<std::size_t>(c)];
        EXPECT_GE(gamma, 1.9);
        EXPECT_LE(gamma, 2.6);
        double previous = -1.0;
        for (int level = 0; level <= 255; ++level) {
            // A new drive per level means only the channel under test is set; the others keep
            // their defaults. Starting from -1 lets level 0 pass, and each later level must be
            // strictly brighter.
            sim::Drive d;
            (c == 0 ? d.r : c == 1 ? d.g : d.b) = level / 255.0;
            const double y = panel.Light(d, 0.5, 0.5).Y;
            ASSERT_GT(y, previous) << "channel " << c << " level " << level;
            previous = y;
        }
        // Half drive gives clearly less than half the light, as a display gamma does.
        EXPECT_NEAR(panel.Response(c, 0.5), std::pow(0.5, gamma), 1e-12);
    }
    const auto& g = panel.Params().gamma;
    // Two channels may share an exponent, but not all three.
    EXPECT_FALSE(g[0] == g[1] && g[1] == g[2]);
}

TEST_P(PanelSeeds, BlackGlowsAndPrimariesLeakALittle) {
    EXPECT_GT(panel.BlackLight().Y, 0.1);
    EXPECT_LT(panel.BlackLight().Y, 1.0);
    // Full red carries some green and blue through crosstalk: less saturated than its primary.
    const sim::xyY red = sim::ToxyY(panel.PrimaryLight(0));
    EXPECT_LT(red.x, panel.Params().primaries[0].x);
    EXPECT_GT(red.x, panel.Params().primaries[0].x - 0.05);
}

TEST_P(PanelSeeds, LightFallsOffTowardsTheEdgesAndFollowsTheBacklight) {
    const sim::Drive white{1.0, 1.0, 1.0, 1.0};
    const double centre = panel.Light(white, 0.5, 0.5).Y;
    const double side = panel.Light(white, 0.0, 0.5).Y;
    const double corner = panel.Light(white, 0.0, 0.0).Y;
    EXPECT_LT(side, centre);
    EXPECT_LT(corner, side);
    EXPECT_GT(corner, centre * 0.8);
    EXPECT_NE(sim::ToxyY(panel.Light(white, 1.0, 1.0)).x, sim::ToxyY(panel.Light(white, 0.5, 0.5)).x);

    // Only the fourth drive value, the backlight, differs from white above, so light must scale
    // with it in proportion.
    const double half = panel.Light({1.0, 1.0, 1.0, 0.5}, 0.5, 0.5).Y;
    EXPECT_NEAR(half, centre * 0.5, centre * 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PanelSeeds, ::testing::Values(1u, 2u, 3u, 42u, 1000u));

TEST(Panel, DeterministicForASeedAndVariedAcrossSeeds) {
    const sim::Drive grey{0.5, 0.6, 0.7, 0.9};
    // Two separate panels of one seed must agree bit for bit, hence exact comparison without a
    // tolerance.
    const sim::XYZ a = sim::Panel(5).Light(grey, 0.2, 0.7);
    const sim::XYZ b = sim::Panel(5).Light(grey, 0.2, 0.7);
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Y, b.Y);
    EXPECT_EQ(a.Z, b.Z);
    EXPECT_NE(sim::Panel(6).Light(grey, 0.2, 0.7).Y, a.Y);
}

}  // namespace
