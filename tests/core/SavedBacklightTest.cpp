// Every class that saves the display's backlight and later sends it back: a 0x58 query the display
// does not answer leaves the host's record at whatever level it held before, and that level is
// nobody's to send. The display keeps its own level (or the one the run itself set), never the
// record's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "orvane/adjust/LocalUniformityNuc.h"
#include "orvane/adjust/ManualCalibration.h"
#include "orvane/gamma/GammaCorrectionQ7.h"
#include "orvane/whitebalance/AutoCalibration.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "sim/Rigs.h"

namespace {

constexpr int kDisplayLevel = 80;  // what the display shows
constexpr int kRecordLevel = 20;   // what the host's record says from some earlier query
constexpr int kRunLevel = 100;     // the full backlight a run sets for its measurements

const sim::Fault kSilent{sim::Fault::Kind::NoReply};

// The host's record and the display disagree, and the next `silent` backlight queries go
// unanswered.
void Disagree(sim::World& world, sim::DisplayModel& display, int silent) {
    display.OnCommand(0x58, {static_cast<std::uint8_t>(kDisplayLevel)});
    world.record.Current().m_backlight = kRecordLevel;
    world.handler.Faults().OnCommand(0x58, kSilent, silent);
}

AutoCalibNucTargetData WhiteTarget() {
    AutoCalibNucTargetData target;
    target.x = 0.3127;
    target.y = 0.3290;
    target.colourTemperature = 6504;
    target.luminance = 100;
    target.maxLuminance = 100;
    target.gammaR = target.gammaG = target.gammaB = 2.2;
    return target;
}

// The host puts the display back to the initial record a run handed over.
void ResetFromInitialRecord(sim::World& w) {
    auto manual = std::make_unique<ManualCalibration>();
    manual->Initialize(&w.handler, &w.record, 0, 1, false);
    manual->ResetCalibrationQ7();
}

// A gamma run and a kind-4 white balance, each stopped by the user once it has saved the display's
// values.
std::unique_ptr<GammaCorrectionQ7> StoppedGammaRun(sim::World& w) {
    auto gamma = std::make_unique<GammaCorrectionQ7>();
    gamma->Initialize(&w.handler, &w.record, 0, 1, false);
    gamma->SetCalibrationGUIHelper(&w.gui);
    IDGGammaTargetData targets;
    targets.runVerification = false;
    targets.numberOfSteps = 128;
    gamma->SetTargetValues(targets);
    w.gui.StopAfterPolls(3);
    EXPECT_FALSE(gamma->ExecuteCalibration());
    return gamma;
}

std::unique_ptr<AutoCalibrationNuc> StoppedKind4WhiteBalance(sim::World& w) {
    auto cal = std::make_unique<AutoCalibrationNuc>();
    cal->Initialize(&w.handler, &w.record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&w.gui);
    cal->SetTargetValues(WhiteTarget());
    w.gui.StopAfterPolls(2);
    EXPECT_FALSE(cal->ExecuteCalibration());
    return cal;
}

struct Case {
    const char* name;
    bool kind4;   // else a classic display of kind 1
    int expected;  // the display's level afterwards
    // What the class does against the display; the rig is set up and the display disagrees with
    // the record.
    std::function<void(sim::World&)> play;
};

const Case kCases[] = {
    {"GammaRunStoppedThenReverted", true, kRunLevel,
     [](sim::World& w) { StoppedGammaRun(w)->RevertGammaCorrectionQ7(); }},
    {"Kind4WhiteBalanceStoppedThenReverted", true, kRunLevel,
     [](sim::World& w) { StoppedKind4WhiteBalance(w)->RevertAutoCalibrationNuc(); }},
    // The initial record a run hands to the host carries no level the display did not report: the
    // host's reset sends it back.
    {"GammaRunStoppedThenHostReset", true, kRunLevel,
     [](sim::World& w) {
         StoppedGammaRun(w);
         ResetFromInitialRecord(w);
     }},
    {"Kind4WhiteBalanceStoppedThenHostReset", true, kRunLevel,
     [](sim::World& w) {
         StoppedKind4WhiteBalance(w);
         ResetFromInitialRecord(w);
     }},
    {"UniformityStoppedThenRemoved", true, kRunLevel,
     [](sim::World& w) {
         w.handler.Faults().OnCommand(0x58, kSilent, 2);  // both of its queries
         auto cal = std::make_unique<LocalUniformityNuc>();
         cal->Initialize(&w.handler, &w.record, 0, 1, false);
         cal->SetCalibrationGUIHelper(&w.gui);
         LocalUniformityTargetData target;
         target.rows = target.columns = 3;
         target.targetX = 0.3127;
         target.targetY = 0.3290;
         target.luminanceFactor = 0.6;
         cal->SetTargetValues(target);
         w.gui.StopAfterPolls(20);
         EXPECT_FALSE(cal->ExecuteCalibration());
         cal->RemoveAdjustment();
     }},
    {"ManualRegisterValuesRemoved", true, kDisplayLevel,
     [](sim::World& w) {
         auto cal = std::make_unique<ManualCalibration>();
         cal->Initialize(&w.handler, &w.record, 0, 1, false);
         bool ok = false;
         cal->GetManualCalibrationQ7Data(ok);
         EXPECT_TRUE(ok);
         cal->SetCommandAndData(0x40, 100);
         EXPECT_TRUE(cal->ExecuteCalibration());
         EXPECT_TRUE(cal->RemoveAdjustmentManualCalibrationQ7Data());
     }},
    {"ManualRegisterValuesReset", true, kDisplayLevel,
     [](sim::World& w) {
         ILFDInitialData& initial = w.record.GetInitialData();
         for (int* v : {&initial.m_redGain, &initial.m_greenGain, &initial.m_blueGain, &initial.m_redOffset,
                        &initial.m_greenOffset, &initial.m_blueOffset})
             *v = 1;
         auto cal = std::make_unique<ManualCalibration>();
         cal->Initialize(&w.handler, &w.record, 0, 1, false);
         bool ok = false;
         cal->GetResetCalibrationQ7Data(ok);
         EXPECT_TRUE(ok);
         EXPECT_TRUE(cal->ResetCalibrationQ7());
     }},
    {"ManualServiceValuesRemoved", false, kDisplayLevel,
     [](sim::World& w) {
         auto cal = std::make_unique<ManualCalibration>();
         cal->Initialize(&w.handler, &w.record, 0, 1, false);
         bool ok = true;
         cal->GetManualCalibrationNONQ7Data(ok);
         EXPECT_FALSE(ok);
         cal->RemoveAdjustmentManualCalibrationNONQ7Data();
     }},
    {"ClassicWhiteBalanceInitialValuesReverted", false, kDisplayLevel,
     [](sim::World& w) {
         auto cal = std::make_unique<AutoCalibration>();
         cal->Initialize(&w.handler, &w.record, 0, 1, false);
         EXPECT_FALSE(cal->GetLfdInitialData());
         cal->RevertAutoCalibration();
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SavedBacklight : public ::testing::TestWithParam<Case> {};

TEST_P(SavedBacklight, ALevelTheDisplayDidNotReportIsNeverSentBack) {
    const Case& c = GetParam();
    std::unique_ptr<sim::Kind4Rig> kind4;
    std::unique_ptr<sim::ClassicRig> classic;
    sim::World* world = nullptr;
    std::function<int()> level;
    if (c.kind4) {
        kind4 = std::make_unique<sim::Kind4Rig>(3);
        world = &kind4->world;
        level = [&] { return kind4->display.Backlight(); };
        Disagree(*world, kind4->display, 1);
    } else {
        classic = std::make_unique<sim::ClassicRig>(1, 3);
        world = &classic->world;
        level = [&] { return classic->display.Backlight(); };
        Disagree(*world, classic->display, 1);
    }
    c.play(*world);
    EXPECT_EQ(level(), c.expected);
    for (const auto& call : world->handler.CallsOf(0x58)) {
        EXPECT_NE(call.data, std::vector<std::uint8_t>{kRecordLevel});
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, SavedBacklight, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
