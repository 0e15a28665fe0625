// The gamma run's measuring primitive, black level, parameters and the fast algorithm's check of
// the reachable luminance, against the simulated colour-engine display.
#include <gtest/gtest.h>

#include <vector>

#include "GammaRunRig.h"
#include "orvane/core/COrvaneWorkflow.h"

namespace {

using gamma_run_rig::GammaEngineRig;
using gamma_run_rig::kWallIndex;

TEST(IdgTargets, TargetGammaAndParametersOfThePerLevelSearch) {
    GammaEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    e.SetTargetGamma(2.4);
    EXPECT_EQ(e.m_e_gamma_r, 2.4);
    EXPECT_EQ(e.m_e_gamma_g, 2.4);
    EXPECT_EQ(e.m_e_gamma_b, 2.4);

    struct Case {
        bool improvement;
        double threshold;
    };
    for (const Case c : {Case{false, 0.3}, Case{true, 0.5}}) {
        SCOPED_TRACE(c.improvement);
        e.m_bIDGImprovement = c.improvement;
        e.m_currentLevel = 12;
        e.InitWBCalib();
        EXPECT_EQ(e.m_deThreshold, c.threshold);
        EXPECT_EQ(e.m_currentLevel, 256);
        EXPECT_EQ(e.m_firstIterLimit, 10);
        EXPECT_EQ(e.m_normalIterLimit, 10);
        EXPECT_EQ(e.m_iterLimit, 29);
        EXPECT_EQ(e.m_iterLimitEnd, 50);
        EXPECT_EQ(e.m_deviceGamma, 2.4);
        EXPECT_EQ(e.m_xyTolerance, 0.0021);
        EXPECT_EQ(e.m_numberOfSteps, 128);
        ASSERT_NE(e.m_pCoefR, nullptr);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(e.m_pCoefB[i], 0.0);  // all 256 levels exist
    }
}

TEST(IdgTargets, MeasurementShowsTheCodesOverTheWholeActiveArea) {
    GammaEngineRig rig;
    rig.WatchReadings();
    ASSERT_TRUE(rig.engine->Meas_new_Y(1020, 1020, 1020));
    EXPECT_EQ(rig.display.Register(0xE5), 0);
    EXPECT_EQ(rig.display.Register(0xE6), 1920);
    EXPECT_EQ(rig.display.Register(0xE7), 0);
    EXPECT_EQ(rig.display.Register(0xE8), 1080);
    ASSERT_EQ(rig.seen.size(), 1U);
    EXPECT_EQ(rig.seen[0], (std::vector<int>{14, 1020, 1020, 1020}));
    const sim::xyY light = rig.world.MeasureAtMeter();
    EXPECT_NEAR(rig.engine->m_alTristimulus[2], light.Y, 1e-3 * light.Y);
    EXPECT_NEAR(rig.engine->m_alTristimulus[0], light.x, 1e-4);
}

TEST(IdgTargets, APatternThatFailsToShowIsNotMeasured) {
    GammaEngineRig rig;
    rig.WatchReadings();
    rig.RefusePatterns();
    EXPECT_FALSE(rig.engine->Meas_new_Y(1020, 0, 0));
    EXPECT_EQ(rig.engine->m_bAbort, 1);
    EXPECT_TRUE(rig.seen.empty());
}

TEST(IdgTargets, BlackLevelIsTheReadingOfTheBlackPattern) {
    GammaEngineRig rig;
    rig.WatchReadings();
    CommonAlgoNuc& e = *rig.engine;
    e.InitWBCalib();
    e.m_pCoefR[0] = e.m_pCoefG[0] = e.m_pCoefB[0] = 0.7;
    e.MeasureBlackLevel();
    ASSERT_EQ(rig.seen.size(), 1U);
    EXPECT_EQ(rig.seen[0], (std::vector<int>{14, 0, 0, 0}));
    const sim::xyY black = rig.world.MeasureAtMeter();
    EXPECT_NEAR(e.blackXyY[2], black.Y, 1e-3 * black.Y + 1e-6);
    EXPECT_GT(e.blackXyY[2], 0.0);
    EXPECT_EQ(e.m_pCoefR[0], 0.0);
    EXPECT_EQ(e.m_pCoefB[0], 0.0);
}

TEST(IdgTargets, FailedBlackPatternLeavesBlackAndLevelZeroAlone) {
    GammaEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    e.InitWBCalib();
    e.m_pCoefR[0] = e.m_pCoefG[0] = e.m_pCoefB[0] = 0.7;
    rig.RefusePatterns();
    e.MeasureBlackLevel();
    EXPECT_EQ(e.blackXyY[0], 0.0);
    EXPECT_EQ(e.blackXyY[2], 0.0);
    EXPECT_EQ(e.m_pCoefG[0], 0.7);
    EXPECT_EQ(e.m_bAbort, 1);
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
}

TEST(IdgTargets, NextRunWithAFailedBlackPatternDoesNotKeepTheOldBlackOrWhite) {
    GammaEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    e.InitWBCalib();
    e.MeasureBlackLevel();
    ASSERT_GT(e.blackXyY[2], 0.0);
    ASSERT_TRUE(e.Meas_new_Y(1020, 1020, 1020));
    for (int i = 0; i < 3; ++i) e.whiteXyY[i] = e.m_alTristimulus[i];
    // The next run starts from the reset and cannot show its black pattern.
    e.ResetWorkData();
    e.InitWBCalib();
    rig.RefusePatterns();
    e.MeasureBlackLevel();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.blackXyY[i], 0.0) << i;
        EXPECT_EQ(e.whiteXyY[i], 0.0) << i;
    }
}

// The maximum-luminance check after the scheduler measured white and the primaries.
class IdgMaxLuminance : public ::testing::Test {
protected:
    void SetUp() override {
        CommonAlgoNuc& e = *rig.engine;
        // The check predicts in linear light, as the colour engine sees the panel.
        rig.world.panel.MutableParams().gamma = {1.0, 1.0, 1.0};
        e.m_bFastMode = true;
        for (int call = 0; call < 4; ++call) e.Mes_Ct_WRGB();
        ASSERT_FALSE(e.firstPhase);
        white = ShownWhite();
        ASSERT_GT(white.Y, 100.0);
        e.m_targetX = 0.3127;
        e.m_targetY = 0.3290;
        e.m_lumTolerance = 7;
    }
    // Runs the check at the target; the int it threw, or -1.
    int Check(double target) {
        rig.engine->m_targetLum = target;
        try {
            EXPECT_TRUE(rig.engine->CheckMaxLuminance());
        } catch (int code) {
            return code;
        }
        return -1;
    }
    // Full white through the matrix the check left in the display.
    sim::xyY ShownWhite() {
        rig.engine->GenPattern(14, 1020, 1020, 1020, 0, 1920, 0, 1080);
        return rig.world.MeasureAtMeter();
    }
    // Predicted maximum at the target chromaticity (what the check compares), learnt from an
    // unreachable target the user accepts.
    int ReachableMaximum() {
        rig.world.gui.SetAskContinueAnswer(true);
        EXPECT_EQ(Check(white.Y * 3.0), -1);
        return rig.engine->m_predictedMaxLum;
    }

    GammaEngineRig rig;
    sim::xyY white;
};

TEST_F(IdgMaxLuminance, ReachableTargetIsShownAtTheTargetWhiteWithoutAQuestion) {
    EXPECT_EQ(Check(0.5 * white.Y), -1);
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    const sim::xyY shown = ShownWhite();
    EXPECT_NEAR(shown.x, 0.3127, 0.003);
    EXPECT_NEAR(shown.y, 0.3290, 0.003);
    EXPECT_NEAR(shown.Y, 0.5 * white.Y, 0.03 * white.Y);
    EXPECT_NEAR(rig.engine->new_TW[1], 0.5 * white.Y, 0.03 * white.Y);
    // The measured full white is what the result record reports.
    EXPECT_NEAR(rig.engine->m_targetWhite[2], white.Y, 1e-3 * white.Y);
}

TEST_F(IdgMaxLuminance, UnreachableTargetIsReportedAndTheUserDecides) {
    const int maximum = ReachableMaximum();
    EXPECT_LT(maximum, white.Y);
    // The brightest target white the display can show is what the check predicted.
    const sim::xyY shown = ShownWhite();
    EXPECT_NEAR(shown.Y, maximum, 0.03 * maximum);
    EXPECT_NEAR(shown.x, 0.3127, 0.003);

    struct Case {
        int above;  // target minus the reachable maximum
        bool reported;
    };
    const int tolerance = (maximum + 1) / 100;
    for (const Case c : {Case{1, false}, Case{tolerance, false}, Case{tolerance + 2, true}, Case{80, true}}) {
        SCOPED_TRACE(c.above);
        rig.world.gui.SetAskContinueAnswer(false);
        const std::size_t before = rig.world.gui.ErrorCodes().size();
        const int target = maximum + c.above;
        const int thrown = Check(target);
        const std::vector<int> codes = rig.world.gui.ErrorCodes();
        if (!c.reported) {
            EXPECT_EQ(thrown, -1);
            EXPECT_EQ(codes.size(), before);
            continue;
        }
        EXPECT_EQ(thrown, 1);  // declined: the run ends as a user stop
        ASSERT_EQ(codes.size(), before + 1);
        EXPECT_EQ(codes.back(), 11);
        EXPECT_EQ(rig.world.gui.Errors().back()[0], kWallIndex);
        COrvaneWorkflow* facade = COrvaneWorkflow::GetInstance();
        EXPECT_EQ(facade->GetTargetLumValue(), target);
        EXPECT_EQ(facade->GetMaxLumValue(), rig.engine->m_predictedMaxLum);
        EXPECT_EQ(facade->GetTargetCT(), 7);  // the host's tolerance, passed on
    }
}

TEST_F(IdgMaxLuminance, TargetAboveTheMeasuredWhiteIsClippedToIt) {
    rig.world.gui.SetAskContinueAnswer(true);
    rig.engine->bKeepRunning = true;
    EXPECT_EQ(Check(white.Y * 10.0), -1);  // accepted: the run goes on
    EXPECT_TRUE(rig.engine->bKeepRunning);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{11}));
    // new_TW is the white at the clipped target, never brighter than the display.
    EXPECT_LE(rig.engine->new_TW[1], white.Y * 1.001);
}

}  // namespace
