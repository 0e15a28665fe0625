// The failure exits of a run: what is reported, and what the simulated display holds afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "companions/Logger.h"
#include "sim/StrayLockReply.h"
#include "tests/whitebalance/AutoCalibrationTestRig.h"

namespace {
using namespace autocal_test;

// Index of the n-th (from 0) length-0 0xFE command of a clean run: 0 reads the initial values,
// 1 follows the initial gains, 1 + k follows the gains of pass k.
int RefreshCallIndex(const Family& f, std::uint32_t seed, int n) {
    AutoCalRig reference(f, seed, UserSettings(f.kind));
    reference.cal.SetHDMIBlackLevelSettings(true);
    reference.cal.ExecuteCalibration();
    int seen = 0;
    for (const auto& c : reference.world.handler.Calls()) {
        if (c.op == sim::HandlerCall::Op::Send && c.command == 0xFE && c.data.empty() && seen++ == n) return c.index;
    }
    return -1;
}

enum class After { Reverted, LeftAsSet };

struct ExitCase {
    const char* label;
    const Family* family;
    std::function<void(AutoCalRig&)> arrange;
    std::vector<int> errors;
    After after;
    int lastProgress;  // percent of the last progress report, or -1 for none
};

// Polls of the stop test before the first pass: two at the set-up, one each after the reset, the
// reference readings, the backlight, the first white and the initial gains, and one before the
// first difference.
constexpr int kPollsBeforePass1 = 8;

void StopAtPass(AutoCalRig& rig, int pass) { rig.world.gui.StopAfterPolls(kPollsBeforePass1 + pass - 1); }

std::vector<ExitCase> Cases() {
    std::vector<ExitCase> cases = {
        {"stop after the reset", &kKind1, [](AutoCalRig& r) { r.world.gui.StopAfterPolls(2); }, {},
         After::Reverted, 23},
        {"stop at pass 1", &kKind1, [](AutoCalRig& r) { StopAtPass(r, 1); }, {}, After::Reverted, 41},
        {"stop at pass 4, kind 2", &kKind2, [](AutoCalRig& r) { StopAtPass(r, 4); }, {}, After::Reverted,
         (3 + 25) * 100 / 60},
        {"stop at pass 9, kind 3", &kKind3, [](AutoCalRig& r) { StopAtPass(r, 9); }, {}, After::Reverted,
         (8 + 25) * 100 / 60},
        {"meter fails at the first reading", &kKind1, [](AutoCalRig& r) { r.world.meter.FailFromReading(0); }, {2},
         After::Reverted, 23},
        {"meter fails in the backlight search", &kKind2, [](AutoCalRig& r) { r.world.meter.FailFromReading(6); }, {2},
         After::Reverted, 33},
        {"meter fails in the passes", &kKind3, [](AutoCalRig& r) { r.world.meter.FailFromReading(20); }, {2},
         After::Reverted, -1},
        {"meter disconnected", &kKind1, [](AutoCalRig& r) { r.world.meter.SetAvailable(0, false); }, {2},
         After::Reverted, 23},
        {"panel too dark after the reset", &kKind1,
         [](AutoCalRig& r) {
             for (auto& p : r.world.panel.MutableParams().primaries) p.Y *= 0.1;
         },
         {5}, After::Reverted, 23},
        {"target above the reach, declined", &kKind1,
         [](AutoCalRig& r) {
             r.SetTarget(0.3127, 0.3290, 1000);
             r.world.gui.SetAskContinueAnswer(false);
         },
         {11}, After::Reverted, 31},
        {"display silent from the initial gains", &kKind1,
         [](AutoCalRig& r) { r.world.handler.Faults().StopFromCall(RefreshCallIndex(kKind1, 3, 1)); }, {10},
         After::LeftAsSet, 36},
        {"display silent from the gains of pass 2", &kKind2,
         [](AutoCalRig& r) { r.world.handler.Faults().StopFromCall(RefreshCallIndex(kKind2, 3, 3)); }, {10},
         After::LeftAsSet, 43},
    };
    return cases;
}

TEST(AutoCalibrationExit, EveryFailureReportsItsCodeAndLeavesTheDisplayAsTheExitSays) {
    for (const ExitCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        const sim::ClassicSettings user = UserSettings(c.family->kind);
        AutoCalRig rig(*c.family, 3, user);
        rig.cal.SetHDMIBlackLevelSettings(true);
        c.arrange(rig);
        orvane::LogCapture log;

        EXPECT_FALSE(rig.cal.ExecuteCalibration());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), c.errors);
        for (const auto& e : rig.world.gui.Errors()) EXPECT_EQ(e[0], AutoCalRig::kWallIndex);
        const auto progress = rig.world.gui.Progress();
        if (c.lastProgress >= 0) {
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back()[1], c.lastProgress);
        }
        EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);

        if (c.after == After::Reverted) {
            EXPECT_EQ(rig.Gains(), (std::array<int, 3>{user.gains[0], user.gains[1], user.gains[2]}));
            EXPECT_EQ(rig.Offsets(), (std::array<int, 3>{user.offsets[0], user.offsets[1], user.offsets[2]}));
            EXPECT_EQ(rig.display->ValueE1(), user.valueE1);
            EXPECT_EQ(rig.display->ValueF1(), user.valueF1);
            EXPECT_EQ(rig.display->Backlight(), user.backlight);
            // 0xA3 lock bit back, internal pattern off, black level written back once.
            EXPECT_EQ(rig.display->ValueA3() & 0x08, 0x08);
            EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
            const auto black = rig.world.handler.CallsOf(0x94);
            ASSERT_EQ(black.size(), 2u);
            EXPECT_EQ(black[1].data, std::vector<std::uint8_t>{user.value94});
            EXPECT_TRUE(log.Contains(L"AutoCalibration::ExecuteCalibration : Failed"));
            EXPECT_TRUE(log.Contains(L"AutoCalibration::RevertAutoCalibration : Finished"));
        } else {
            // A display that stopped answering is not reverted: the last call is the answer test
            // (or the pattern-off step after it), and the display keeps what the run set.
            const auto& calls = rig.world.handler.Calls();
            ASSERT_FALSE(calls.empty());
            std::size_t test = calls.size();
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (calls[i].command == 0x12) test = i;
            ASSERT_LT(test, calls.size());
            for (std::size_t i = test + 1; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].command, 0xFE);
                EXPECT_EQ(calls[i].data, (std::vector<std::uint8_t>{0x51, 0xFF}));
            }
            EXPECT_NE(rig.Gains(), (std::array<int, 3>{user.gains[0], user.gains[1], user.gains[2]}));
            EXPECT_NE(rig.display->Backlight(), user.backlight);
            EXPECT_FALSE(log.Contains(L"AutoCalibration::RevertAutoCalibration : Start"));
        }
    }
}

TEST(AutoCalibrationExit, KindFourDisplayIsRefusedWithCodeNineOrTenWhenSilent) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "answers");
        AutoCalRig rig(kKind1, 3, UserSettings(1), 4);
        if (silent) rig.world.handler.Faults().StopFromCall(0);
        orvane::LogCapture log;
        EXPECT_FALSE(rig.cal.ExecuteCalibration());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{silent ? 10 : 9});
        EXPECT_EQ(log.Contains(L"AutoCalibration::RevertAutoCalibration : Start"), !silent);
        // Nothing of the run reached the display: no 0x14, no reset, the user's gains kept.
        EXPECT_TRUE(rig.world.handler.CallsOf(0x14).empty());
        EXPECT_EQ(rig.display->ColourResets(), 0);
        EXPECT_EQ(rig.Gains(), (std::array<int, 3>{124, 119, 127}));
    }
}

TEST(AutoCalibrationExit, LockReplyThatAnswersAnotherCommandLeavesAnUnlockedDisplayUnlocked) {
    AutoCalRig rig(kKind1, 3, UserSettings(1));
    sim::ClassicSettings settings = UserSettings(1);
    settings.valueA3 = 0x00;
    rig.display = &rig.world.Emplace<stray_lock::OtherEchoA3Display>(settings);
    rig.cal.ExecuteCalibration();
    EXPECT_EQ(rig.display->ValueA3() & 0x08, 0);
    for (const auto& call : rig.world.handler.CallsOf(0xA3)) EXPECT_EQ(call.data.size(), 1u);
}

TEST(AutoCalibrationExit, TargetAboveTheReachAsksAndGoesOnWhenTheUserAgrees) {
    AutoCalRig rig(kKind1, 3, UserSettings(1));
    rig.SetTarget(0.3127, 0.3290, 1000);
    const bool ok = rig.cal.ExecuteCalibration();
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{11});
    const auto asks = rig.world.gui.CallsOf(sim::GuiCall::Op::AskContinue);
    ASSERT_EQ(asks.size(), 1u);
    COrvaneWorkflow* wf = COrvaneWorkflow::GetInstance();
    EXPECT_EQ(wf->GetTargetLumValue(), 1000);
    EXPECT_EQ(wf->GetTargetCT(), 6500);
    const int reach = wf->GetMaxLumValue();
    EXPECT_GT(reach, 200);
    EXPECT_LT(reach, 1000);
    // The run went on to the end and balanced the white at what the panel reaches.
    EXPECT_TRUE(ok);
    EXPECT_EQ(rig.world.gui.Progress().back()[1], 100);
    const sim::XYZ after = rig.White();
    EXPECT_LT(DeltaEFromWhite(after, 0.3127, 0.3290, after.Y), 1.0);
    EXPECT_NEAR(after.Y, reach, 0.03 * reach);
}

// A shortfall of exactly 1 % is no shortfall; one unit more asks.
TEST(AutoCalibrationExit, ShortfallTestIsStrictlyAboveOnePercent) {
    AutoCalRig probe(kKind1, 3, UserSettings(1));
    probe.SetTarget(0.3127, 0.3290, 1000);
    probe.cal.ExecuteCalibration();
    const int reach = COrvaneWorkflow::GetInstance()->GetMaxLumValue();
    ASSERT_GT(reach, 100);
    // The largest target whose shortfall is at most target / 100, and the next one.
    int atLimit = reach;
    while ((atLimit + 1) - reach <= (atLimit + 1) / 100) ++atLimit;
    for (const auto& [target, asks] : {std::pair{atLimit, false}, std::pair{atLimit + 1, true}}) {
        SCOPED_TRACE(target);
        AutoCalRig rig(kKind1, 3, UserSettings(1));
        rig.SetTarget(0.3127, 0.3290, target);
        rig.world.gui.SetAskContinueAnswer(false);
        rig.cal.ExecuteCalibration();
        EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::AskContinue).size(), asks ? 1u : 0u);
    }
}

// The saved black level goes back before the pattern-off step on the restore-first models and
// after it on the others; a refused 0x94 query saves nothing and restores nothing.
TEST(AutoCalibrationExit, BlackLevelRestoreOrderByModel) {
    const struct {
        const char* label;
        int modelCode;
        bool refuse94;
        int expected;  // -1 none, 0 after the pattern-off, 1 before it
    } cases[] = {{"restore-first 0x60", 0x60, false, 1}, {"restore-first 0x4A", 0x4A, false, 1},
                 {"other model", 0x45, false, 0}, {"0x94 refused", 0x45, true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Family f{3, c.modelCode, "Tarvik"};
        AutoCalRig rig(f, 3, UserSettings(3));
        rig.cal.SetHDMIBlackLevelSettings(true);
        if (c.refuse94) rig.world.handler.Faults().OnCommand(0x94, {sim::Fault::Kind::Refuse});
        rig.world.gui.StopAfterPolls(3);  // a stop after the reset
        EXPECT_FALSE(rig.cal.ExecuteCalibration());
        int blackWrite = -1;
        int lastPatternOff = -1;
        const auto& calls = rig.world.handler.Calls();
        int writes = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].command == 0x94 && !calls[i].data.empty()) {
                blackWrite = static_cast<int>(i);
                ++writes;
            }
            if (calls[i].command == 0xFE && calls[i].data == std::vector<std::uint8_t>{0x51, 0xFF})
                lastPatternOff = static_cast<int>(i);
        }
        ASSERT_GE(lastPatternOff, 0);
        if (c.expected < 0) {
            EXPECT_EQ(writes, 0);
        } else {
            EXPECT_EQ(writes, 1);
            EXPECT_EQ(blackWrite < lastPatternOff, c.expected == 1);
        }
    }
}

}  // namespace

// In video-wall mode the run measures through the display's internal patterns; whatever the exit,
// the display must not be left showing one, on every kind (kind 2 limits gain values to 0..200).
TEST(AutoCalibrationExit, InternalPatternIsSwitchedOffOnEveryKind) {
    for (const Family* f : {&kKind1, &kKind2, &kKind3}) {
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << f->kind << (stop ? " stopped" : " completed"));
            AutoCalRig rig(*f, 3, UserSettings(f->kind));
            rig.world.record.Settings().hasFeatureInfo = true;
            rig.world.record.Settings().videoWallMode = 2;
            if (stop) rig.world.gui.StopAfterPolls(6);
            EXPECT_EQ(rig.cal.ExecuteCalibration(), !stop);
            EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
        }
    }
}
