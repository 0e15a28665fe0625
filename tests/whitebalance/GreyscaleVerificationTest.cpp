// The greyscale verification's two verdicts on prepared ramps (average gamma window, colour
// difference limit, values that are not numbers), its colour temperatures, and the steps that
// measure the ramp on the simulated display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"
#include "sim/ClassicDisplay.h"
#include "sim/World.h"

namespace {

constexpr double kWx = 0.3127;
constexpr double kWy = 0.3290;
constexpr double kBlack = 0.3;
constexpr double kWhite = 200.0;

// A ramp of levels 0, 16, ..., 240, 255 at one chromaticity following `gamma` exactly.
void FillRamp(WhiteBalanceAlgo& a, double gamma) {
    for (int l = 0; l <= 256; l += 16) {
        const int level = l == 256 ? 255 : l;
        a.m_verify_x[level] = kWx;
        a.m_verify_y[level] = kWy;
        a.m_verify_Y[level] = std::pow(level / 255.0, gamma) * (kWhite - kBlack) + kBlack;
    }
    a.m_gs_white[0] = kWx;
    a.m_gs_white[1] = kWy;
    a.m_gs_white[2] = kWhite;
}

TEST(GreyscaleVerification, VerdictBoundaries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // gamma: exponent of the whole ramp; level, lightness: one level moved off the ideal curve by
    // that much L* (level 0: none); the verdicts expected.
    const struct {
        const char* what;
        double gamma;
        int level;
        double lightness;  // L* offset of that level (0: none, NaN: a reading that is not a number)
        int alg1;
        int alg2;
    } cases[] = {
        {"gamma 2.2", 2.2, 0, 0.0, 1, 1},
        {"gamma at the lower end", 2.09 + 1e-9, 0, 0.0, 1, 0},
        {"gamma at the upper end", 2.31 - 1e-9, 0, 0.0, 1, 0},
        {"gamma 2.085", 2.085, 0, 0.0, 0, 0},
        {"gamma 2.315", 2.315, 0, 0.0, 0, 0},
        {"difference just below 3 at 64", 2.2, 64, 3.0 - 1e-6, 1, 1},
        {"difference 3.0001 at 64", 2.2, 64, 3.0001, 1, 0},
        {"difference 3.0001 at 240", 2.2, 240, 3.0001, 1, 0},
        {"large difference at 48 is ignored", 2.2, 48, 10.0, 1, 1},
        {"difference not a number at 128", 2.2, 128, nan, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WhiteBalanceAlgo a;
        FillRamp(a, c.gamma);
        if (c.level != 0) {
            if (std::isnan(c.lightness)) {
                a.m_verify_y[c.level] = 0.0;
                a.m_verify_Y[c.level] = 0.0;
            } else {
                // A pure lightness step: L* = 116 f(Y/Yn) - 16 above the linear segment.
                const double ideal = a.m_verify_Y[c.level];
                const double L = 116.0 * std::cbrt(ideal / kWhite) - 16.0 + c.lightness;
                a.m_verify_Y[c.level] = std::pow((L + 16.0) / 116.0, 3.0) * kWhite;
            }
        }
        const int alg1 = a.Algorithm1(16);
        const int alg2 = a.Algorithm2(16);
        EXPECT_EQ(alg1, c.alg1) << a.m_averageGamma;
        // Only the difference cases judge Algorithm2 on its own; for the gamma cases the ramp's
        // own exponent moves every level off the 2.2 curve.
        if (c.gamma == 2.2) {
            EXPECT_EQ(alg2, c.alg2) << a.m_maxDeltaE;
        }
        if (c.gamma == 2.2 && c.level == 0) {
            EXPECT_NEAR(a.m_averageGamma, 2.2, 1e-9);
        }
    }
}

TEST(GreyscaleVerification, GammaThatIsNoNumberFails) {
    const struct {
        const char* what;
        double top;  // luminance of level 255
    } cases[] = {{"white as dark as black", kBlack}, {"white darker than black", kBlack / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WhiteBalanceAlgo a;
        FillRamp(a, 2.2);
        a.m_verify_Y[255] = c.top;
        EXPECT_EQ(a.Algorithm1(16), 0);
    }
    // No level above black: nothing counts, the average is 0 and fails.
    WhiteBalanceAlgo a;
    FillRamp(a, 2.2);
    for (int l = 16; l < 255; l += 16) a.m_verify_Y[l] = kBlack;
    EXPECT_EQ(a.Algorithm1(16), 0);
    EXPECT_EQ(a.m_averageGamma, 0.0);
}

TEST(GreyscaleVerification, ResultsPerLevel) {
    WhiteBalanceAlgo a;
    FillRamp(a, 2.2);
    ASSERT_EQ(a.Algorithm2(16), 1);
    for (int l = 0; l <= 256; l += 16) {
        const int level = l == 256 ? 255 : l;
        EXPECT_NEAR(a.m_deltaE[level], 0.0, 1e-9) << level;
        EXPECT_NEAR(a.m_target_Y_level[level], a.m_verify_Y[level], 1e-9) << level;
        // D65 lies near 6500 K.
        EXPECT_NEAR(a.m_cct[level], 6500, 30) << level;
    }
}

TEST(GreyscaleVerification, ColourTemperatureOnTableLinesAndOutsideTheTable) {
    const struct {
        double u;
        double v;
        int kelvin;
    } cases[] = {
        {0.26400, 0.35200, 2667},   // on the line of row 21
        {0.19962, 0.30921, 6667},   // on the line of row 12
        {0.40, 0.30, -999},         // far red of the table's span
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kelvin);
        WhiteBalanceAlgo a;
        FillRamp(a, 2.2);
        const double d = 2.0 * c.u - 8.0 * c.v + 4.0;
        a.m_verify_x[128] = 3.0 * c.u / d;
        a.m_verify_y[128] = 2.0 * c.v / d;
        a.Algorithm2(16);
        EXPECT_EQ(a.m_cct[128], c.kelvin);
    }
}

TEST(GreyscaleVerification, LabFSwitchesToItsLinearSegmentAtTheLimit) {
    WhiteBalanceAlgo a;
    EXPECT_NEAR(a.LabF(1.0), 1.0, 1e-12);
    EXPECT_NEAR(a.LabF(0.125), 0.5, 1e-12);
    EXPECT_NEAR(a.LabF(0.008856), 7.787 * 0.008856 + 16.0 / 116.0, 1e-12);
    EXPECT_NEAR(a.LabF(0.0), 16.0 / 116.0, 1e-12);
}

TEST(GreyscaleVerification, StepsMeasureTheRampOnTheDisplayThenJudge) {
    orvane::ScopedLFDModels models({orvane::LFDModel{0x45, "Dravo45", 1, false, false, false, false}});
    sim::WorldSettings ws;
    ws.record.modelCode = 0x45;
    ws.record.modelName = "Dravo45";
    sim::World world(ws);
    auto& display = world.Emplace<sim::ClassicDisplay>();
    WhiteBalanceAlgo a;
    a.Initialize(&world.gui, COrvaneWorkflow::GetInstance(), &world.record, &world.handler, nullptr, 0, 0.0, 0.0, 0, 1);
    world.meter.SetNoise(0.0);
    a.m_verifyIndex = 0;
    display.OnHostPatch(255, 255, 255);
    const sim::xyY white = world.MeasureAtMeter();
    a.m_gs_white[0] = white.x;
    a.m_gs_white[1] = white.y;
    a.m_gs_white[2] = white.Y;

    std::vector<int> indexes;
    for (int step = 0; step < 18; ++step) {
        a.GreyScaleVerificationStep(16);
        indexes.push_back(a.m_verifyIndex);
    }
    std::vector<int> expected;
    for (int l = 16; l < 256; l += 16) expected.push_back(l);
    expected.push_back(255);
    expected.push_back(271);
    expected.push_back(271);
    EXPECT_EQ(indexes, expected);
    // The settling reading of black and its wait come first.
    EXPECT_EQ(world.gui.Patches().at(0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(world.gui.Patches().at(1), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(world.clock.WaitLengths().at(1), 1000u);
    EXPECT_EQ(world.gui.Patches().size(), 18u);
    // The readings are the display's light at each level.
    for (int level : {0, 128, 255}) {
        display.OnHostPatch(level, level, level);
        EXPECT_NEAR(a.m_verify_Y[level], world.MeasureAtMeter().Y, 1e-3 * world.MeasureAtMeter().Y + 1e-4) << level;
    }
    // The bare panel is not 2.2 with the ideal colour: the judgement ran and found it off.
    EXPECT_GT(a.m_maxDeltaE, 0.0);
}

}  // namespace
