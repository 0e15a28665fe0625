// The backlight search of kind-4 displays, inside the calibration loop and as the gamma
// correction calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "companions/Logger.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "tests/whitebalance/Kind4LoopRig.h"

namespace {

using loop_test::Kind4LoopRig;
using loop_test::Target;
using Seen = Kind4LoopRig::Seen;

// Levels sent with display command 0x58, in order.
std::vector<int> LevelsSent(const Kind4LoopRig& rig) {
    std::vector<int> out;
    for (const sim::HandlerCall& c : rig.world.handler.CallsOf(0x58)) {
        if (!c.data.empty()) out.push_back(c.data[0]);
    }
    return out;
}

// What the gamma correction does before its backlight search: measure the primaries itself.
void MeasurePrimaries(Kind4LoopRig& rig) {
    CommonAlgoNuc& e = *rig.engine;
    COrvaneWorkflow::GetInstance()->SetColSpace(0);
    float* into[3] = {e.m_red, e.m_green, e.m_blue};
    const int codes[3][3] = {{1020, 0, 0}, {0, 1020, 0}, {0, 0, 1020}};
    for (int p = 0; p < 3; ++p) {
        ASSERT_TRUE(e.GenPattern(14, codes[p][0], codes[p][1], codes[p][2], 0, 1920, 0, 1080));
        e.only_measure_noncounting();
        for (int i = 0; i < 3; ++i) into[p][i] = e.m_alTristimulus[i];
    }
    ASSERT_TRUE(e.GenPattern(14, 1020, 1020, 1020, 0, 1920, 0, 1080));
}

TEST(Kind4Backlight, FirstEstimateFromTheEndsOfTheRange) {
    struct Case {
        const char* what;
        bool secondSearch;
        double target;
        int estimate;
    };
    const Case cases[] = {
        {"loop search, 200 cd/m2", false, 200.0, 96},
        {"loop search, 100 cd/m2", false, 100.0, 63},
        {"gamma search, 200 cd/m2, no head start", true, 200.0, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kind4LoopRig rig(5);
        Target target;
        target.luminance = c.target;
        rig.Prepare(target);
        rig.world.meter.SetNoise(0.0);
        if (c.secondSearch) MeasurePrimaries(rig);
        // L100 = 300 and L0 = 0.5 cd/m2 (after the loop's own first white).
        if (!c.secondSearch) rig.world.meter.QueueReading(sim::ToXYZ({0.31, 0.33, 300.0}));
        rig.world.meter.QueueReading(sim::ToXYZ({0.31, 0.33, 300.0}));
        rig.world.meter.QueueReading(sim::ToXYZ({0.31, 0.33, 0.5}));
        rig.world.gui.StopAfterPolls(c.secondSearch ? 0 : 3);
        try {
            if (c.secondSearch) {
                rig.engine->AdjustBLU2();
            } else {
                rig.engine->CalibrationLoop();
            }
        } catch (int) {
        }
        const std::vector<int> levels = LevelsSent(rig);
        ASSERT_GE(levels.size(), 3u);
        EXPECT_EQ(levels[0], 100);
        EXPECT_EQ(levels[1], 0);
        EXPECT_EQ(levels[2], c.estimate);
    }
}

TEST(Kind4Backlight, SearchStaysWithinItsProbeLimit) {
    struct Case {
        const char* what;
        double target;
        bool converges;
    };
    const Case cases[] = {
        // Far below the panel's white the balanced drives stay under 0.85 at every level probed:
        // the search steps down one level a probe and falls back to the lowest level it probed.
        {"drives that never fit", 100.0, false},
        // Here a probe finds fitting drives with the colour difference reached: that level stays.
        {"drives that fit", 200.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::LogCapture log;
        Kind4LoopRig rig(11);
        Target target;
        target.luminance = c.target;
        rig.Prepare(target);
        rig.WatchReadings();
        ASSERT_TRUE(rig.Run().result);

        std::vector<int> probed;
        for (const Seen& s : rig.seen) {
            const bool identity = s.diagonal == std::vector<double>{1.0, 1.0, 1.0};
            if (s.loopMode == 1 && s.mode == 14 && s.White() && !identity) probed.push_back(s.backlight);
        }
        ASSERT_FALSE(probed.empty());
        ASSERT_LE(probed.size(), 10u);
        EXPECT_EQ(log.Count(L"wt_brightness-PATTERN"), probed.size());
        for (std::size_t i = 1; i < probed.size(); ++i) EXPECT_EQ(probed[i], probed[i - 1] - 1);

        // 100, 0, the estimate, one level per probe that did not fit, and the fallback; each
        // followed by 500 ms.
        const std::vector<int> levels = LevelsSent(rig);
        for (int level : levels) {
            EXPECT_GE(level, 0);
            EXPECT_LE(level, 100);
        }
        const auto waits = rig.world.clock.WaitLengths();
        EXPECT_GE(static_cast<std::size_t>(std::count(waits.begin(), waits.end(), 500u)), levels.size());
        if (c.converges) {
            EXPECT_LT(probed.size(), 10u);
            EXPECT_EQ(levels.size(), 3u + probed.size() - 1);
            EXPECT_EQ(rig.display.Backlight(), probed.back());
        } else {
            EXPECT_EQ(probed.size(), 10u);
            EXPECT_EQ(levels.size(), 3u + 10u + 1u);
            EXPECT_EQ(rig.display.Backlight(), *std::min_element(probed.begin(), probed.end()));
        }
        EXPECT_EQ(rig.engine->m_backlightLevel, rig.display.Backlight());
        // The white the iteration starts from was read with the identity correction.
        EXPECT_FALSE(rig.engine->m_bIterating);
    }
}

TEST(Kind4Backlight, TargetOutOfReachAsksOnceOrStopsTheMaximumLuminancePass) {
    struct Case {
        const char* what;
        bool maxLumPass;
        bool answer;
        int thrown;
        int calibrationCode;
        int asked;
    };
    const Case cases[] = {
        {"the user goes on with less", false, true, -1, -1, 1},
        {"the user declines", false, false, 1, -1, 1},
        {"the maximum-luminance pass throws code 6", true, true, -1, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kind4LoopRig rig(3);
        Target target;
        target.luminance = 900.0;
        rig.Prepare(target, c.maxLumPass);
        rig.world.gui.SetAskContinueAnswer(c.answer);
        const auto outcome = rig.Run();
        EXPECT_EQ(outcome.thrown, c.thrown);
        EXPECT_EQ(outcome.calibrationCode, c.calibrationCode);
        EXPECT_EQ(static_cast<int>(rig.world.gui.CallsOf(sim::GuiCall::Op::AskContinue).size()), c.asked);
        const std::vector<int> errors = rig.world.gui.ErrorCodes();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), 11), c.asked);

        // What the display can reach at full backlight, from the simulator.
        rig.display.OnCommand(0x58, {100});
        const double reachable = rig.WhiteLight().Y;
        if (c.maxLumPass) {
            EXPECT_NEAR(rig.engine->Theoretical_TW[1], reachable, 0.1 * reachable);
        } else {
            COrvaneWorkflow* workflow = COrvaneWorkflow::GetInstance();
            EXPECT_EQ(workflow->GetTargetLumValue(), 900);
            EXPECT_NEAR(workflow->GetMaxLumValue(), reachable, 0.1 * reachable);
            EXPECT_EQ(workflow->GetTargetCT(), 6500);
        }
        if (c.answer && !c.maxLumPass) {
            EXPECT_TRUE(outcome.result);
            EXPECT_EQ(rig.display.Backlight(), 100);
        }
    }
}

TEST(Kind4Backlight, GammaSearchSetsItsRegistersAndLeavesTheBalancedWhite) {
    Kind4LoopRig rig(23);
    rig.Prepare();
    rig.engine->ResetWorkData();
    rig.Prepare();
    MeasurePrimaries(rig);
    ASSERT_EQ(rig.engine->AdjustBLU2(), 1);
    EXPECT_EQ(rig.display.Register(0x68), 0x3F);
    EXPECT_EQ(rig.display.Register(0x69), 0x3F);
    EXPECT_EQ(rig.display.Backlight(), rig.engine->m_backlightLevel);
    EXPECT_GT(rig.engine->m_maxLumAt100, 250);

    // The display keeps the white-balance diagonal; its white is the target chromaticity.
    for (int i : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(rig.display.Register(0x40 + i), 0);
    const sim::XYZ light = rig.Light();
    const sim::XYZ aim = Kind4LoopRig::TargetXYZ(Target{}, light.Y);
    EXPECT_LT(sim::DeltaE76(aim, aim, light), 1.0);
    EXPECT_NEAR(rig.engine->m_targetWhite[2], light.Y, 0.01 * light.Y);

    // The white at full backlight is that of the first search after the reset.
    const int first = rig.engine->m_maxLumAt100;
    for (auto& p : rig.world.panel.MutableParams().primaries) p.Y *= 0.8;
    ASSERT_EQ(rig.engine->AdjustBLU2(), 1);
    EXPECT_EQ(rig.engine->m_maxLumAt100, first);
}

TEST(Kind4Backlight, GammaSearchStopsWhenItsRegistersCannotBeWritten) {
    for (int refused : {0x68, 0x69}) {
        SCOPED_TRACE(refused);
        Kind4LoopRig rig(23);
        rig.Prepare();
        MeasurePrimaries(rig);
        rig.display.SetAccessFaultHook([refused](const sim::RegisterAccess& a) {
            const bool hit = a.sub == 0x90 && a.address == refused;
            return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
        });
        EXPECT_EQ(rig.engine->AdjustBLU2(), 0);
        EXPECT_TRUE(LevelsSent(rig).empty());
    }
}

}  // namespace
