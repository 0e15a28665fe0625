// Failures the kind-4 white balance must not report as success or turn into undefined values:
// a final write that did not reach the display, readings that leave nothing to solve with, a
// loop that no longer moves, and state left over from an earlier run.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "companions/Logger.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "tests/whitebalance/Kind4LoopRig.h"

namespace {

using loop_test::Kind4LoopRig;
using loop_test::Target;
using Seen = Kind4LoopRig::Seen;

sim::Kind4RawFault RefuseSingleWrite(const sim::RegisterAccess& a, int reg) {
    const bool hit = a.sub == 0x90 && a.address == reg;
    return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
}

TEST(Kind4LoopFailures, FinalWriteThatDidNotReachTheDisplayFailsTheRun) {
    orvane::LogCapture log;
    Kind4LoopRig rig(3);
    rig.Prepare();
    // Only the final write sets the matrix register by register.
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) { return RefuseSingleWrite(a, 0x40); });
    const auto outcome = rig.Run();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.thrown, -1);
    EXPECT_TRUE(log.Contains(L"Failed to Write data in FPGA !!!"));
    EXPECT_FALSE(log.Contains(L"Calibration Complete Writing data to FPGA !!!"));
    // The slope and offset send and the header still complete the register lists.
    EXPECT_TRUE(log.Contains(L"CommonAlgoNuc::SendToFPGA : Finished"));
    EXPECT_EQ(rig.engine->m_regList.bluControlReg, rig.display.Backlight());
    EXPECT_TRUE(log.Contains(L"White calibration FAILED"));
    EXPECT_NE(rig.world.gui.Progress().back()[1], 100);
}

TEST(Kind4LoopFailures, ReadingsWithoutASolutionFailTheSearch) {
    struct Case {
        std::string what;
        std::function<std::optional<sim::XYZ>(const Seen&)> change;
        const wchar_t* log;
    };
    const Case cases[] = {
        // Every colour reads as the same chromaticity: the primaries span nothing.
        {"primaries of one chromaticity",
         [](const Seen& s) -> std::optional<sim::XYZ> {
             if (s.loopMode != 1 || s.mode != 14) return std::nullopt;
             const double Y = 3.0 * s.backlight + 10.0;
             return sim::ToXYZ({0.31, 0.33, Y});
         },
         L"Adjust backlight failed and returning from the Auto calibration"},
        // A meter that reads no light at all off the green: no chromaticity to solve with.
        {"green without light",
         [](const Seen& s) -> std::optional<sim::XYZ> {
             if (s.loopMode != 1 || s.mode != 14 || !s.Is(0, 1020, 0)) return std::nullopt;
             return sim::XYZ{0.0, 0.0, 0.0};
         },
         L"Adjust backlight failed and returning from the Auto calibration"},
        // The iteration's white reads no light at all.
        {"iteration white without light",
         [](const Seen& s) -> std::optional<sim::XYZ> {
             if (s.mode != 13) return std::nullopt;
             return sim::XYZ{0.0, 0.0, 0.0};
         },
         L"White calibration FAILED"},
        // The iteration's white reads no X: there is no ratio to correct by.
        {"iteration white without X",
         [](const Seen& s) -> std::optional<sim::XYZ> {
             if (s.mode != 13) return std::nullopt;
             return sim::XYZ{0.0, 200.0, 210.0};
         },
         L"White calibration FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::LogCapture log;
        Kind4LoopRig rig(3);
        rig.Prepare();
        rig.world.meter.SetNoise(0.0);
        rig.WatchReadings(c.change);
        const auto outcome = rig.Run();
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.thrown, -1);
        EXPECT_TRUE(log.Contains(c.log));
        for (const sim::HandlerCall& call : rig.world.handler.CallsOf(0x58)) {
            if (!call.data.empty()) {
                EXPECT_LE(call.data[0], 100);
            }
        }
        // The display never received a correction made of non-finite drives.
        for (int i = 0; i < 9; ++i) EXPECT_LE(rig.display.Register(0x40 + i), 0xFFFF);
    }
}

TEST(Kind4LoopFailures, BacklightThatDoesNotMoveTheLightNeverOverflowsTheLevel) {
    // The display ignores the backlight command: the slope is the meter's noise only.
    Kind4LoopRig rig(3);
    rig.Prepare();
    rig.world.handler.Faults().OnCommand(0x58, sim::Fault{sim::Fault::Kind::Refuse});
    rig.Run();
    for (const sim::HandlerCall& call : rig.world.handler.CallsOf(0x58)) {
        ASSERT_FALSE(call.data.empty());
        EXPECT_LE(call.data[0], 100);
    }
}

TEST(Kind4LoopFailures, BacklightWithoutEffectLeavesTheLevelToTheSearchRules) {
    // Exact readings: the white at level 100 equals the white at level 0, the slope is 0.
    Kind4LoopRig rig(3);
    rig.Prepare();
    rig.world.meter.SetNoise(0.0);
    rig.world.handler.Faults().OnCommand(0x58, sim::Fault{sim::Fault::Kind::Refuse});
    const auto outcome = rig.Run();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.thrown, -1);
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    std::vector<int> levels;
    for (const sim::HandlerCall& call : rig.world.handler.CallsOf(0x58)) {
        if (!call.data.empty()) levels.push_back(call.data[0]);
    }
    ASSERT_GE(levels.size(), 3u);
    EXPECT_EQ(levels[0], 100);
    EXPECT_EQ(levels[1], 0);
    EXPECT_EQ(levels[2], 0);  // the first estimate, below 0 before the clamp
    for (int level : levels) EXPECT_LE(level, 100);
    // The white is balanced all the same, at the light the display keeps.
    const sim::XYZ white = rig.WhiteLight();
    const sim::XYZ aim = Kind4LoopRig::TargetXYZ(Target{}, white.Y);
    EXPECT_LT(sim::DeltaE76(aim, aim, white), 1.0);
}

// A host target far beyond any display, and a meter that reads an absurd white at full backlight:
// the boosted aims of the first probe and the shortfall stay within their integers (the sanitizer
// build checks).
TEST(Kind4LoopFailures, AbsurdTargetAndWhiteStayWithinTheIntegers) {
    Kind4LoopRig rig(3);
    Target target;
    target.luminance = 2.1e9;
    rig.Prepare(target);
    rig.world.gui.SetAskContinueAnswer(false);
    rig.WatchReadings([](const Seen& s) -> std::optional<sim::XYZ> {
        if (s.loopMode == 1 && s.backlight == 100 && s.White()) return sim::ToXYZ({0.31, 0.33, 3.0e38});
        return std::nullopt;
    });
    const auto outcome = rig.Run();
    EXPECT_EQ(outcome.thrown, 1);  // the user declined
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{11});
}

TEST(Kind4LoopFailures, LoopThatNoLongerMovesEndsWithFalse) {
    orvane::LogCapture log;
    Kind4LoopRig rig(3);
    rig.Prepare();
    rig.engine->m_target_DE = -1.0;
    rig.engine->m_max_iteration = INT_MAX;
    rig.WatchReadings();
    const auto outcome = rig.Run();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.thrown, -1);
    EXPECT_TRUE(log.Contains(L"CommonAlgoNuc::CalibrationLoop: cycle limit reached"));
    std::size_t steps = 0;
    for (const Seen& s : rig.seen) steps += s.mode == 13 ? 1 : 0;
    EXPECT_GT(steps, 100u);
    EXPECT_LT(steps, 1000u);
    EXPECT_FALSE(rig.engine->m_bRunning);
}

TEST(Kind4LoopFailures, EachRunMeasuresItsOwnWhiteAtFullBacklight) {
    Kind4LoopRig rig(3);
    Target target;
    target.luminance = 200.0;
    rig.Prepare(target);
    ASSERT_TRUE(rig.Run().result);
    const int first = rig.engine->m_maxLumAt100;

    // The same engine on a display that has become much dimmer: the target is now out of reach,
    // and the run must see it from its own reading at full backlight.
    for (auto& p : rig.world.panel.MutableParams().primaries) p.Y *= 0.5;
    rig.world.panel.MutableParams().whiteDeviation.X *= 0.5;
    rig.world.panel.MutableParams().whiteDeviation.Y *= 0.5;
    rig.world.panel.MutableParams().whiteDeviation.Z *= 0.5;
    rig.world.gui.SetAskContinueAnswer(false);
    rig.Prepare(target);
    const auto outcome = rig.Run();
    EXPECT_EQ(outcome.thrown, 1);
    EXPECT_LT(rig.engine->m_maxLumAt100, first * 3 / 4);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{11});
    EXPECT_LT(COrvaneWorkflow::GetInstance()->GetMaxLumValue(), 200);
}

TEST(Kind4LoopFailures, LoopReadsTheActiveSizeWhenTheCallerDidNot) {
    struct Case {
        const char* what;
        bool readable;
    };
    const Case cases[] = {{"geometry readable", true}, {"geometry unreadable", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kind4LoopRig rig(3);
        rig.Prepare();
        rig.engine->reg_h_active_size = 0;
        rig.engine->reg_v_active_size = 0;
        if (!c.readable) {
            rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
                const bool hit = a.sub == 0x10 && a.address == 0x58;
                return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
            });
        }
        const auto outcome = rig.Run();
        EXPECT_EQ(outcome.result, c.readable);
        if (c.readable) {
            EXPECT_EQ(rig.engine->reg_h_active_size, 1920);
            EXPECT_EQ(rig.display.Register(0xE6), 1920);
        } else {
            EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
            EXPECT_EQ(rig.world.meter.Readings(), 0);
        }
    }
}

}  // namespace
