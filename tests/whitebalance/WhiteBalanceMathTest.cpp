// The engine's colour difference and drive clipping, on values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "orvane/whitebalance/WhiteBalanceAlgo.h"

namespace {

struct DeltaECase {
    double ref[3];
    double first[3];
    double second[3];
    double expected;
};

// Every row is run with both colour orders. The components used lie well above the near-black
// range where L*a*b* changes formula, so only the cube-root part is exercised.
TEST(WhiteBalanceDeltaE, KnownDifferences) {
    const DeltaECase cases[] = {
        // L 100 against 42 (cube root of 0.125 is 0.5): only L* differs.
        {{1, 1, 1}, {1, 1, 1}, {0.125, 0.125, 0.125}, 58.0},
        // fY 0.5 against fX = fZ = 1: L* 58, a* 250, b* 100 apart.
        {{1, 1, 1}, {1, 1, 1}, {1, 0.125, 1}, std::sqrt(58.0 * 58.0 + 250.0 * 250.0 + 100.0 * 100.0)},
        {{95.0, 100.0, 108.9}, {50.0, 60.0, 70.0}, {50.0, 60.0, 70.0}, 0.0},
        // The reference white scales both colours alike.
        {{2, 2, 2}, {2, 2, 2}, {0.25, 0.25, 0.25}, 58.0},
    };
    const WhiteBalanceAlgo algo;
    for (const auto& c : cases) {
        EXPECT_NEAR(algo.CalcDeltaE(c.ref, c.first, c.second), c.expected, 1e-9);
        EXPECT_NEAR(algo.CalcDeltaE(c.ref, c.second, c.first), c.expected, 1e-9) << "symmetric";
    }
    // Second row again as a plain number, so a slip in the expression above cannot hide: 3364 +
    // 62500 + 10000 = 75864, whose root is 275.434.
    EXPECT_NEAR(algo.CalcDeltaE(cases[1].ref, cases[1].first, cases[1].second), 275.434, 1e-3);
}

// Callers can see NaN for a negative component. A cube root that accepts negative numbers, or a
// linear part near black, would give a finite result and break this.
TEST(WhiteBalanceDeltaE, NegativeComponentIsNotANumber) {
    const WhiteBalanceAlgo algo;
    const double ref[3] = {1, 1, 1};
    const double first[3] = {1, 1, 1};
    const double second[3] = {-0.1, 1, 1};
    EXPECT_TRUE(std::isnan(algo.CalcDeltaE(ref, first, second)));
}

struct ClipCase {
    double in[3];
    double out[3];
    double max;
};

// Values are divided by the largest only when it exceeds 1: 1.2, 0.6, 0.3 become 1, 0.5, 0.25,
// while a largest of 0.8 is not scaled up. The recorded maximum is the one before scaling.
TEST(WhiteBalanceClip, NegativesToZeroAndLargestToOne) {
    const ClipCase cases[] = {
        {{-0.1, 0.5, 0.8}, {0.0, 0.5, 0.8}, 0.8},
        {{1.2, 0.6, 0.3}, {1.0, 0.5, 0.25}, 1.2},
        {{1.0, 0.2, 0.1}, {1.0, 0.2, 0.1}, 1.0},
        {{-1.0, -2.0, 2.0}, {0.0, 0.0, 1.0}, 2.0},
    };
    for (const auto& c : cases) {
        WhiteBalanceAlgo algo;
        for (int i = 0; i < 3; ++i) algo.Intensity_RGB[i] = c.in[i];
        algo.ClipIntensity();
        EXPECT_DOUBLE_EQ(algo.m_maxIntensity, c.max);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(algo.Intensity_RGB[i], c.out[i]) << i;
            EXPECT_DOUBLE_EQ(algo.m_clippedIntensity[i], c.out[i]) << i;
        }
    }
}

// The limit itself passes: 0.005 is accepted and 0.0049 is not. One low channel is enough to fail,
// whichever it is.
TEST(WhiteBalanceClip, MinimumIntensityFailsBelowFiveThousandths) {
    const struct {
        double clipped[3];
        bool fails;
    } cases[] = {{{0.005, 0.5, 1.0}, false}, {{0.5, 0.0049, 1.0}, true}, {{1.0, 1.0, 0.0}, true}};
    for (const auto& c : cases) {
        WhiteBalanceAlgo algo;
        for (int i = 0; i < 3; ++i) algo.m_clippedIntensity[i] = c.clipped[i];
        algo.CheckMinimumIntensity();
        EXPECT_EQ(algo.m_bFailed, c.fails);
    }
}

}  // namespace
