// The matrix white-point method on seeded simulated panels, judged from the simulator's light,
// and what a failed or unusable reading does to a run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"
#include "sim/ClassicDisplay.h"
#include "sim/World.h"
#include "tests/whitebalance/ClassicFamilies.h"

namespace {

using classic_families::DeltaEFromWhite;
using classic_families::Family;
using classic_families::kFamilies;
using classic_families::SettingsFor;

// One classic display on the simulated host, with the engine set up as its calibration class does.
class WhitePointRig : public classic_families::FamilyEngineRig {
public:
    WhitePointRig(const Family& f, std::uint32_t seed, double x, double y, int luminance) : FamilyEngineRig(f, seed) {
        AttachEngine(x, y, luminance);
    }

    // The engine's part of a white-balance run, in the calling order of the calibration class:
    // returns the number of correction passes made.
    int RunWhiteBalance() {
        algo.CheckUserCancel();
        algo.DisableSetting84();
        algo.ResetPanel();
        Sleep(4000);
        algo.Measure(255, 255, 255, 0);
        algo.m_resetWhiteY = static_cast<int>(algo.m_lastMeasurement[2]);
        algo.MeasureMonitorColorsRGBW();
        algo.CalcCalibrationTarget();
        algo.CalcInitialIntensity();
        algo.Measure(255, 255, 255, 0);
        if (algo.CalcAndSetInitialIntensity()) algo.CheckMinimumIntensity();
        algo.ComputeMinimumDE();
        int passes = 0;
        improved = false;
        for (int p = 1; p <= 30; ++p) {
            algo.CheckUserCancel();
            if (algo.m_DE_threshold > algo.min_DE && algo.m_DE_threshold > algo.DE) break;
            if (!algo.CalcWhiteIntensity()) break;
            ++passes;
            algo.CheckMinimumIntensity();
            algo.Measure(255, 255, 255, 1);
            for (int i = 0; i < 3; ++i) algo.m_white[i] = algo.m_lastMeasurement[i];
            const double before = algo.min_DE;
            algo.ComputeDE();
            if (algo.min_DE < before) improved = true;
        }
        // The best gains go back when a pass recorded them (kind 3 codes lie at or below 0).
        if (improved && !algo.m_bFailed && !algo.m_bGainLimit)
            algo.SetRGBGain(algo.m_bestGain[0], algo.m_bestGain[1], algo.m_bestGain[2]);
        return passes;
    }

    bool improved = false;
};

TEST(WhitePoint, GainIterationBringsTheSimulatedWhiteToTheTarget) {
    const struct {
        double x;
        double y;
    } targets[] = {{0.3127, 0.3290}, {0.2850, 0.2930}};
    for (const Family& f : kFamilies) {
        for (std::uint32_t seed : {3u, 11u, 29u}) {
            for (const auto& t : targets) {
                SCOPED_TRACE(testing::Message() << "kind " << f.kind << " seed " << seed << " target " << t.x << ","
                                                << t.y);
                WhitePointRig rig(f, seed, t.x, t.y, 250);
                const sim::xyY before = sim::ToxyY(rig.White());
                ASSERT_GT(std::hypot(before.x - t.x, before.y - t.y), 0.004) << "the panel starts off target";

                rig.RunWhiteBalance();
                ASSERT_FALSE(rig.algo.m_bFailed);
                const sim::XYZ after = rig.White();
                const sim::xyY xy = sim::ToxyY(after);
                // The white the drive can reach at the target chromaticity, as the engine aimed for it.
                const double aimY = rig.algo.Theoretical_TW[1];
                // Best gains of 1/128 or 1/100 steps: the 0.1 stop rule is met on some panels, the pass
                // limit ends the others a few tenths away.
                EXPECT_LT(DeltaEFromWhite(after, t.x, t.y, aimY), 0.75);
                EXPECT_NEAR(xy.x, t.x, 0.003);
                EXPECT_NEAR(xy.y, t.y, 0.003);
                EXPECT_NEAR(xy.Y, aimY, 0.02 * aimY);
                // The display holds the gains of the smallest difference, in its family's range.
                for (int ch = 0; ch < 3; ++ch) {
                    if (rig.improved) {
                        EXPECT_EQ(rig.display->Gain(ch), rig.algo.m_bestGain[ch]) << ch;
                    }
                    EXPECT_LE(rig.display->Gain(ch), rig.display->NeutralCode()) << ch;
                }
                EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
            }
        }
    }
}

TEST(WhitePoint, TargetAboveTheWhiteIsLoweredToIt) {
    WhitePointRig rig(kFamilies[0], 5, 0.3127, 0.3290, 5000);
    rig.algo.ResetPanel();
    rig.algo.MeasureMonitorColorsRGBW();
    const int whiteY = static_cast<int>(rig.algo.m_white[2]);
    rig.algo.CalcCalibrationTarget();
    EXPECT_EQ(rig.algo.m_target_Y, whiteY);
    EXPECT_DOUBLE_EQ(rig.algo.m_targetXYZ[1], whiteY);
    rig.algo.m_resetWhiteY = whiteY;
    rig.algo.CalcInitialIntensity();
    EXPECT_EQ(rig.algo.iLum_Tolerance, 50);
    // The reachable white lies below the panel's own white and at the target chromaticity.
    const sim::xyY reach = sim::ToxyY({rig.algo.Theoretical_TW[0], rig.algo.Theoretical_TW[1], rig.algo.Theoretical_TW[2]});
    EXPECT_LT(reach.Y, whiteY);
    EXPECT_NEAR(reach.x, 0.3127, 1e-6);
    EXPECT_NEAR(reach.y, 0.3290, 1e-6);
}

TEST(WhitePoint, VideoWallModeUsesTheInternalPatterns) {
    WhitePointRig rig(kFamilies[1], 7, 0.3127, 0.3290, 250);
    rig.world.record.Settings().hasFeatureInfo = true;
    rig.world.record.Settings().videoWallMode = 2;
    rig.algo.ResetPanel();
    const auto sentBefore = rig.world.handler.CallsOf(0xFE).size();
    rig.algo.MeasureMonitorColorsRGBW();
    EXPECT_TRUE(rig.world.gui.Patches().empty());
    std::vector<int> patterns;
    const auto calls = rig.world.handler.CallsOf(0xFE);
    for (std::size_t i = sentBefore; i < calls.size(); ++i) patterns.push_back(calls[i].data.at(1));
    EXPECT_EQ(patterns, (std::vector<int>{0xF2, 0xF3, 0xF4, 0xF1}));
    // The readings are the display's own primaries: red is red.
    EXPECT_GT(rig.algo.m_primaries[0][0], 0.6);
    EXPECT_GT(rig.algo.m_primaries[1][1], 0.55);
    EXPECT_LT(rig.algo.m_primaries[2][1], 0.1);
    EXPECT_EQ(rig.display->InternalPattern(), 0xF1);
}

// Which reading fails, counted from the first reading of the run (0 is the white after the reset).
TEST(WhitePoint, FailedReadingReportsMeterErrorAndEndsTheRun) {
    for (int failAt : {0, 2, 5, 6, 8}) {
        SCOPED_TRACE(failAt);
        WhitePointRig rig(kFamilies[0], 3, 0.3127, 0.3290, 250);
        rig.world.meter.FailFromReading(failAt);
        bool stopped = false;
        try {
            rig.RunWhiteBalance();
        } catch (int code) {
            stopped = code == 1;
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{2});
        EXPECT_EQ(rig.world.meter.Readings(), failAt + 1);
    }
}

TEST(WhitePoint, UnusableReadingIsAFailedReading) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* label;
        sim::XYZ light;
        int space;
    } cases[] = {
        {"not a number", {nan, 10, 10}, 0},
        {"infinite", {inf, 10, 10}, 0},
        {"not a number in XYZ", {1, nan, 1}, 1},
        {"infinite in XYZ", {1, 10, -inf}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WhitePointRig rig(kFamilies[0], 3, 0.3127, 0.3290, 250);
        rig.world.meter.SetNoise(0.0);
        rig.world.meter.QueueReading(c.light);
        for (double& v : rig.algo.m_lastMeasurement) v = 0.25;
        bool stopped = false;
        try {
            rig.algo.Measure(255, 255, 255, c.space);
        } catch (int code) {
            stopped = code == 1;
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{2});
        for (double v : rig.algo.m_lastMeasurement) EXPECT_EQ(v, 0.25);
    }
}

// A white reading with no Z has a usable chromaticity but gives an infinite correction factor.
TEST(WhitePoint, InfiniteCorrectionSendsNoGains) {
    WhitePointRig rig(kFamilies[0], 3, 0.3127, 0.3290, 250);
    rig.algo.ResetPanel();
    rig.algo.MeasureMonitorColorsRGBW();
    rig.algo.CalcCalibrationTarget();
    rig.algo.CalcInitialIntensity();
    ASSERT_TRUE(rig.algo.CalcAndSetInitialIntensity());
    const int gains[3] = {rig.display->Gain(0), rig.display->Gain(1), rig.display->Gain(2)};
    rig.world.meter.SetNoise(0.0);  // Z stays exactly 0
    rig.world.meter.QueueReading({200.0, 210.0, 0.0});
    rig.algo.ComputeMinimumDE();
    const auto serviceCalls = rig.world.handler.CallsOf(0xFE).size();

    EXPECT_FALSE(rig.algo.CalcWhiteIntensity());
    EXPECT_TRUE(rig.algo.m_bFailed);
    EXPECT_EQ(rig.world.handler.CallsOf(0xFE).size(), serviceCalls);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rig.display->Gain(ch), gains[ch]) << ch;
}

}  // namespace
