// White balance of kind-4 displays against the simulated colour-engine display: complete runs on
// old and new firmware, the EEPROM image and a power cycle, the aborts and their restore, the
// maximum-luminance pass, and the small members.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/Logger.h"
#include "companions/PowerFeatures.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/sim/PowerCycleLight.h"
#include "tests/whitebalance/AutoCalibrationNucRig.h"

namespace {

using namespace nuc_test;

// ---- Complete runs ------------------------------------------------------------------------------

struct RunCase {
    const char* name;
    std::uint32_t seed;
    const char* firmware;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class NucCompleteRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(NucCompleteRun, BalancesTheWhiteAndStoresAnImageThatSurvivesAPowerCycle) {
    NucRig b({GetParam().seed, GetParam().firmware});
    ASSERT_TRUE(b.cal->ExecuteCalibration()) << testing::PrintToString(b.ErrorCodes());
    EXPECT_TRUE(b.ErrorCodes().empty());

    const sim::xyY white = b.ShownWhite();
    EXPECT_LT(DeltaE(b.Target(), white), 1.0) << white.x << ", " << white.y << ", " << white.Y;

    // The image: brackets, header (gamma 2.2 and the chosen backlight), entries and colour records
    // hold what the display's registers hold now.
    const sim::Kind4Display& d = *b.display;
    EXPECT_EQ(d.Eeprom(0x81), 1);
    EXPECT_EQ(d.Eeprom(0x83), 0);
    EXPECT_EQ(d.Eeprom(0xC900), 0x22);
    EXPECT_EQ(d.Eeprom(0xC901), 0x22);
    EXPECT_EQ(d.Eeprom(0xC902), 0x22);
    EXPECT_EQ(d.Eeprom(0xC903), d.Backlight());
    const std::array<int, 17> listed = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
                                        0x52, 0x55, 0x53, 0x56, 0x54, 0x57, 0x20, 0x80};
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const int at = 0xC904 + 4 * (10 + static_cast<int>(k));
        const int reg = listed[k];
        EXPECT_EQ(d.Eeprom(at) << 8 | d.Eeprom(at + 1), reg) << "entry " << 10 + k;
        EXPECT_EQ(d.Eeprom(at + 2) << 8 | d.Eeprom(at + 3), d.Register(reg)) << std::hex << "register " << reg;
    }
    const std::array<std::array<int, 2>, 6> records = {
        {{0x40, 0xC92C}, {0x44, 0xC93C}, {0x48, 0xC94C}, {0x55, 0xC954}, {0x56, 0xC95C}, {0x57, 0xC964}}};
    for (const auto& [reg, at] : records) {
        EXPECT_EQ(d.Eeprom(at), 0);
        EXPECT_EQ(d.Eeprom(at + 1), reg);
    }
    EXPECT_EQ(std::vector<int>({d.Eeprom(0xC974), d.Eeprom(0xC975), d.Eeprom(0xC976), d.Eeprom(0xC977)}),
              std::vector<int>({0x01, 0x0B, 0x00, 0x00}));

    // The result is the calibrated white; the primaries are those of the calibrated display.
    const AutoCalibNucTargetData& r = b.cal->GetResultData();
    EXPECT_NEAR(r.x, white.x, 0.003);
    EXPECT_NEAR(r.y, white.y, 0.003);
    EXPECT_NEAR(r.luminance, white.Y, 0.02 * white.Y);
    EXPECT_GT(r.maxLuminance, r.luminance);
    EXPECT_NEAR(b.cal->GetIccProfRx(), b.world.panel.Params().primaries[0].x, 0.02);
    EXPECT_NEAR(b.cal->GetIccProfBy(), b.world.panel.Params().primaries[2].y, 0.02);

    // The display starts with its own neutral engine and reloads the image.
    b.display->PowerCycle();
    const sim::xyY after = b.ShownWhite();
    EXPECT_LT(DeltaE(b.Target(), after), 1.0);
    EXPECT_NEAR(after.Y, white.Y, 1e-6 * white.Y);

    // Undone on the way out: pattern, lock, power features; the source status was not touched.
    EXPECT_TRUE(b.LockRestored());
    EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
    EXPECT_EQ(b.display->SourceStatus(), -1);
}

INSTANTIATE_TEST_SUITE_P(NucSeeded, NucCompleteRun,
                         ::testing::Values(RunCase{"old1", 1, kOldFirmware}, RunCase{"old7", 7, kOldFirmware},
                                           RunCase{"old23", 23, kOldFirmware}, RunCase{"new1", 1, kNewFirmware},
                                           RunCase{"new11", 11, kNewFirmware}),
                         [](const auto& info) { return std::string(info.param.name); });

// A real meter reads an exact zero off a black screen; that is an answer, not a failed reading.
TEST(NucCompleteRunBlack, AMeterThatReadsExactBlackLetsTheRunFinish) {
    for (const char* firmware : {kOldFirmware, kNewFirmware}) {
        SCOPED_TRACE(firmware);
        NucRig b({3, firmware});
        int blackReadings = 0;
        b.world.meter.SetLightSource([&b, &blackReadings] {
            const sim::Kind4Display& d = *b.display;
            const bool black = d.Register(0x50) == 14 && d.Register(0x51) == 0 && d.Register(0x5E) == 0 &&
                               d.Register(0x5F) == 0;
            if (black) {
                ++blackReadings;
                return sim::XYZ{0.0, 0.0, 0.0};
            }
            return b.world.LightAt(b.world.MeterX(), b.world.MeterY());
        });
        b.world.meter.SetNoise(0.0);
        ASSERT_TRUE(b.cal->ExecuteCalibration()) << testing::PrintToString(b.ErrorCodes());
        EXPECT_TRUE(b.ErrorCodes().empty());
        EXPECT_EQ(blackReadings, 4);  // the reading and the meter's black stage, in both passes
        EXPECT_LT(DeltaE(b.Target(), b.ShownWhite()), 1.0);
    }
}

TEST(NucFirmware, OldFirmwareStartsFromTheIdentityNewFirmwareAsksTheColourEngine) {
    NucRig oldFw({1, kOldFirmware});
    ASSERT_TRUE(oldFw.cal->ExecuteCalibration());
    EXPECT_TRUE(oldFw.display->ColourEngineCommands().empty());

    NucRig newFw({1, kNewFirmware});
    ASSERT_TRUE(newFw.cal->ExecuteCalibration());
    ASSERT_FALSE(newFw.display->ColourEngineCommands().empty());
    EXPECT_EQ(newFw.display->ColourEngineCommands().front(), (std::array<std::uint8_t, 2>{2, 0}));
}

// The loop does not judge the meter's black stage: a meter without it still lets a white balance
// and a maximum-luminance pass end well.
TEST(NucCompleteRunBlack, AMeterWithoutTheBlackStageLetsTheRunFinish) {
    for (bool maxPass : {false, true}) {
        SCOPED_TRACE(maxPass ? "GetMaxLuminance" : "ExecuteCalibration");
        NucRig b({3, kOldFirmware});
        b.world.meter.RefuseBlackStage(true);
        if (maxPass) {
            const Snapshot before = Take(*b.display);
            ASSERT_TRUE(b.cal->GetMaxLuminance()) << testing::PrintToString(b.ErrorCodes());
            EXPECT_NEAR(b.cal->GetResultData().maxLuminance, b.target.maxLuminance, 0.03 * b.target.maxLuminance);
            EXPECT_EQ(Take(*b.display), before);
        } else {
            ASSERT_TRUE(b.cal->ExecuteCalibration()) << testing::PrintToString(b.ErrorCodes());
            EXPECT_LT(DeltaE(b.Target(), b.ShownWhite()), 1.0);
        }
        EXPECT_TRUE(b.ErrorCodes().empty());
        int refused = 0;
        for (const sim::MeterCall& c : b.world.meter.ReadingCalls())
            if (c.op == sim::MeterCall::Op::CalibStage4ColorOper && !c.delivered) ++refused;
        EXPECT_EQ(refused, 2);  // calibration and verification pass
    }
}

// Index of the first black-stage reading in a clean run of this rig.
int BlackStageReading(std::uint32_t seed, const char* firmware, bool maxPass) {
    NucRig reference({seed, firmware});
    maxPass ? reference.cal->GetMaxLuminance() : reference.cal->ExecuteCalibration();
    const auto calls = reference.world.meter.ReadingCalls();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == sim::MeterCall::Op::CalibStage4ColorOper) return static_cast<int>(i);
    return -1;
}

// The meter is lost at its black stage: the loop goes on to the white balance, whose first
// reading fails; the pass reports the meter and puts the display back, storing nothing.
TEST(NucMaxLuminance, MeterLostAtItsBlackStageEndsThePassRestored) {
    NucRig b({3, kOldFirmware});
    const Snapshot before = Take(*b.display);
    const int at = BlackStageReading(3, kOldFirmware, true);
    ASSERT_GT(at, 0);
    b.world.meter.FailFromReading(at);
    EXPECT_FALSE(b.cal->GetMaxLuminance());
    EXPECT_EQ(b.ErrorCodes(), std::vector<int>{2});
    EXPECT_EQ(Take(*b.display), before);
    // The pass asked for the white balance's reading after the black stage.
    const auto& calls = b.world.meter.Calls();
    const auto stage = std::find_if(calls.begin(), calls.end(), [](const sim::MeterCall& c) {
        return c.op == sim::MeterCall::Op::CalibStage4ColorOper;
    });
    ASSERT_NE(stage, calls.end());
    EXPECT_TRUE(std::any_of(stage + 1, calls.end(), [](const sim::MeterCall& c) {
        return c.op == sim::MeterCall::Op::IsDeviceAvailable;
    }));
    EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
}

// ---- Aborts ------------------------------------------------------------------------------------

struct AbortCase {
    const char* name;
    const char* firmware;
    void (*arrange)(NucRig&);
    std::vector<int> errors;  // codes reported, in order
    bool reverts;             // the colour registers and backlight are put back
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class NucAbort : public ::testing::TestWithParam<AbortCase> {};

TEST_P(NucAbort, ReturnsFalseRestoresWhatItChangedAndLeavesTheEepromAlone) {
    const AbortCase& c = GetParam();
    NucRig b({3, c.firmware});
    const Snapshot before = Take(*b.display);
    c.arrange(b);

    EXPECT_FALSE(b.cal->ExecuteCalibration());
    EXPECT_EQ(b.ErrorCodes(), c.errors);
    const Snapshot after = Take(*b.display);
    if (c.reverts) {
        EXPECT_EQ(after.registers, before.registers);
        EXPECT_EQ(after.backlight, before.backlight);
    }
    EXPECT_EQ(after.eeprom, before.eeprom);
    EXPECT_TRUE(b.LockRestored());
    EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
}

void StopAt(NucRig& b, int polls) { b.world.gui.StopAfterPolls(polls); }

const AbortCase kAborts[] = {
    {"StopAtFirstPoll", kOldFirmware, [](NucRig& b) { StopAt(b, 0); }, {}, true},
    {"StopAtPoll4", kOldFirmware, [](NucRig& b) { StopAt(b, 4); }, {}, true},
    {"StopAtPoll12", kOldFirmware, [](NucRig& b) { StopAt(b, 12); }, {}, true},
    {"StopAtPoll30", kNewFirmware, [](NucRig& b) { StopAt(b, 30); }, {}, true},
    {"MeterFailsAtFirstReading", kOldFirmware, [](NucRig& b) { b.world.meter.FailFromReading(0); }, {2}, true},
    {"MeterFailsLater", kNewFirmware, [](NucRig& b) { b.world.meter.FailFromReading(9); }, {2}, true},
    // Lost at its black stage: the next reading, the white balance's first, fails.
    {"MeterFailsAtItsBlackStage", kOldFirmware,
     [](NucRig& b) { b.world.meter.FailFromReading(BlackStageReading(3, kOldFirmware, false)); }, {2}, true},
    {"MeterMisplaced", kOldFirmware, [](NucRig& b) { b.world.meter.SetMisplaced(true); }, {5}, true},
    {"ColourEngineRefuses", kNewFirmware,
     [](NucRig& b) { b.world.handler.Faults().OnCommand(0xE3, sim::Fault{sim::Fault::Kind::Refuse}); }, {8, 10},
     false},
    // The T-gamma tables of the loop's preparation cannot be written: the loop fails and reports.
    {"LoopFails", kOldFirmware,
     [](NucRig& b) {
         b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
             const bool tableSelect = a.sub == 0x90 && a.address == 0xF5;
             return sim::Kind4RawFault{tableSelect ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
         });
     },
     {10}, true},
};

INSTANTIATE_TEST_SUITE_P(NucKind4, NucAbort, ::testing::ValuesIn(kAborts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NucAbortSilentDisplay, ReportsTheDisplayAndSendsNoRevert) {
    for (int from : {40, 120}) {
        NucRig b({5, kOldFirmware});
        const int callsBefore = static_cast<int>(b.world.handler.Calls().size());
        b.world.handler.Faults().StopFromCall(callsBefore + from);
        EXPECT_FALSE(b.cal->ExecuteCalibration()) << from;
        ASSERT_FALSE(b.ErrorCodes().empty());
        EXPECT_EQ(b.ErrorCodes().back(), 10) << from;
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn()) << from;
    }
}

// The serial transport sends long transfers in bulk mode; a stop at any poll, the final write's
// included, must leave it off, so the revert's frames go out as ordinary frames.
TEST(NucAbortSerial, NoFrameAfterAStopGoesOutInBulkMode) {
    for (int poll = 20; poll <= 90; ++poll) {
        NucRig b({5, kOldFirmware, kModel, 4, 2});
        b.world.gui.StopAfterPolls(poll);
        if (b.cal->ExecuteCalibration()) continue;  // the run ended before that poll
        const auto& calls = b.world.handler.Calls();
        std::size_t last = calls.size();
        while (last > 0 && calls[last - 1].op != sim::HandlerCall::Op::Raw) --last;
        ASSERT_GT(last, 0u) << poll;
        EXPECT_FALSE(calls[last - 1].bulk) << "stop at poll " << poll;
    }
}

TEST(NucSave, AFailedImageWriteIsReportedAndFailsTheRun) {
    NucRig b({2, kOldFirmware});
    b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool eeprom = (a.sub == 0x80 || a.sub == 0x81);
        return sim::Kind4RawFault{eeprom ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    EXPECT_FALSE(b.cal->ExecuteCalibration());
    EXPECT_EQ(b.ErrorCodes(), std::vector<int>{10});
}

TEST(NucExceptions, NothingEscapesWhenTheHostThrows) {
    // A host whose GUI throws from every poll and report.
    class ThrowingGui : public sim::GuiHelper {
    public:
        bool IsCancelRequested() override { throw std::runtime_error("host"); }
        void ReportError(int, int, int) override { throw 7; }
    };
    NucRig b;
    ThrowingGui gui;
    b.cal->SetCalibrationGUIHelper(&gui);
    b.world.meter.FailFromReading(0);
    bool result = true;
    EXPECT_NO_THROW(result = b.cal->ExecuteCalibration());
    EXPECT_FALSE(result);
    EXPECT_NO_THROW(result = b.cal->GetMaxLuminance());
    EXPECT_FALSE(result);
    EXPECT_TRUE(b.LockRestored());
}

TEST(NucRevert, BeforeAnyRunSendsNothing) {
    NucRig b;
    EXPECT_FALSE(b.cal->RevertAutoCalibrationNuc());
    EXPECT_TRUE(b.world.handler.Calls().empty());
}

// The host's revert after a run that stored its image: the display keeps the values it had before
// the run, also after a power cycle, with no bit lost to the gain scale.
TEST(NucRevert, AfterARunPutsBackTheRawValuesAlsoInTheStoredImage) {
    NucRig b({4, kOldFirmware});
    const Snapshot before = Take(*b.display);
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    const Snapshot calibrated = Take(*b.display);
    ASSERT_NE(calibrated.registers, before.registers);

    EXPECT_TRUE(b.cal->RevertAutoCalibrationNuc());
    const Snapshot after = Take(*b.display);
    EXPECT_EQ(after.registers, before.registers);
    EXPECT_EQ(after.backlight, kUserBacklight);
    EXPECT_EQ(b.display->Eeprom(0x81), 1);

    b.display->PowerCycle();
    EXPECT_EQ(Take(*b.display).registers, before.registers);
}

// A revert after a run that stored nothing leaves the EEPROM as it was.
TEST(NucRevert, AfterARunThatStoredNoImageLeavesTheEeprom) {
    NucRig b({4, kOldFirmware});
    b.world.gui.StopAfterPolls(30);
    ASSERT_FALSE(b.cal->ExecuteCalibration());
    const Snapshot stopped = Take(*b.display);
    const std::size_t eepromWrites = b.display->EepromWrites().size();
    EXPECT_TRUE(b.cal->RevertAutoCalibrationNuc());
    EXPECT_EQ(Take(*b.display), stopped);
    EXPECT_EQ(b.display->EepromWrites().size(), eepromWrites);
}

// A revert whose writes of gain register 0x44 the display refuses (the single write and the
// matrix block that covers it) still puts the other gains and the offsets back, and fails.
TEST(NucRevert, ARefusedGainWriteStillPutsBackTheOtherRegisters) {
    NucRig b({4, kOldFirmware});
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    const Snapshot calibrated = Take(*b.display);
    b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const int last = a.address + std::max(static_cast<int>(a.values.size()), 1) - 1;
        const bool covers44 = a.IsWrite() && a.IsFpga() && a.address <= 0x44 && last >= 0x44;
        return sim::Kind4RawFault{covers44 ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });

    EXPECT_FALSE(b.cal->RevertAutoCalibrationNuc());
    for (const int reg : {0x40, 0x48, 0x55, 0x56, 0x57}) {
        SCOPED_TRACE(reg);
        const auto at = static_cast<std::size_t>(
            std::find(kRevertedRegisters.begin(), kRevertedRegisters.end(), reg) - kRevertedRegisters.begin());
        ASSERT_NE(calibrated.registers[at], kUserValues[at]);
        EXPECT_EQ(b.display->Register(reg), kUserValues[at]);
    }
    ASSERT_NE(calibrated.registers[4], kUserValues[4]);
    EXPECT_EQ(b.display->Register(0x44), calibrated.registers[4]);
}

// ---- Checks before the run -----------------------------------------------------------------------

TEST(NucChecks, OnlyKind4DisplaysAreCalibrated) {
    NucRig mono({1, kOldFirmware, kModelMono, 1});
    EXPECT_FALSE(mono.cal->ExecuteCalibration());
    EXPECT_FALSE(mono.cal->GetMaxLuminance());
    EXPECT_TRUE(mono.world.handler.Calls().empty());

    NucRig noRecord;
    noRecord.cal->Initialize(&noRecord.world.handler, nullptr, 0, kWallIndex, false);
    EXPECT_FALSE(noRecord.cal->ExecuteCalibration());
    EXPECT_TRUE(noRecord.world.handler.Calls().empty());

    NucRig noUtility;
    orvane::SetLFDUtilityCreationFails(true);
    EXPECT_FALSE(noUtility.cal->ExecuteCalibration());
    orvane::SetLFDUtilityCreationFails(false);
    EXPECT_TRUE(noUtility.world.handler.Calls().empty());
}

// ---- Maximum luminance -----------------------------------------------------------------------------

// The panel is made exactly additive (no black light, white deviation or crosstalk), so that what
// it reaches is what the primaries and the white say it reaches.
TEST(NucMaxLuminance, UnreachableTargetGivesWhatFullBacklightReachesAndRestores) {
    struct Case {
        const char* what;
        std::uint32_t seed;
        int colourTemperature;
        double targetShare;  // target maxLuminance over the panel's white
    };
    const Case cases[] = {
        {"far above the panel's white: the search starts at full backlight", 6, 6504, 3.0},
        // Just above reach: the first estimate is a level below 100, whose balanced white is
        // darker than the one full backlight gives.
        {"just above reach, warm white", 6, 3000, 0.6},
        {"just above reach, warm white, other panel", 1, 3000, 0.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NucRig b({c.seed, kOldFirmware});
        sim::PanelParams& panel = b.world.panel.MutableParams();
        panel.black = {};
        panel.whiteDeviation = {};
        panel.crosstalk = 0.0;
        const Snapshot before = Take(*b.display);
        b.target.colourTemperature = c.colourTemperature;
        b.target.x = 0.0;
        b.target.y = 0.0;
        b.target.maxLuminance = static_cast<int>(c.targetShare * b.world.panel.WhiteLight().Y);
        b.SetTarget();

        EXPECT_TRUE(b.cal->GetMaxLuminance());
        const AutoCalibNucTargetData& r = b.cal->GetResultData();
        EXPECT_NEAR(r.colourTemperature, c.colourTemperature, 60);
        EXPECT_TRUE(b.ErrorCodes().empty());
        EXPECT_EQ(Take(*b.display), before);
        EXPECT_EQ(b.CallsWithCommand(0xA3), 0);
        EXPECT_EQ(b.CallsWithCommand(0xC3), 0);
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());

        const double reachable = ReachableAtFullBacklight(b, b.cal->m_targetData.x, b.cal->m_targetData.y);
        ASSERT_LT(reachable, b.target.maxLuminance);
        // Meter noise and the truncation to whole cd/m2.
        EXPECT_NEAR(r.maxLuminance, reachable, 0.005 * reachable + 1.0);
    }
}

// A maximum-luminance pass to a warm white whose meter reads the white at full backlight (the
// loop's first white and the white at level 100) as whiteAt100, and the display's real light at
// the search's own levels.
void WarmPassReadingWhiteAt100(NucRig& b, double whiteAt100) {
    b.target.colourTemperature = 3000;
    b.target.x = 0.0;
    b.target.y = 0.0;
    b.target.maxLuminance = 52;
    b.SetTarget();
    b.world.meter.SetNoise(0.0);
    for (int i = 0; i < 2; ++i) b.world.meter.QueueReading(sim::ToXYZ({0.3127, 0.3290, whiteAt100}));
}

// A white at full backlight that reads 75 cd/m2: balanced to a warm white, full backlight reaches
// less than 50 cd/m2.
TEST(NucMaxLuminance, ReachableMaximumBelowFiftyReportsFiveAndFails) {
    NucRig b({6, kOldFirmware});
    WarmPassReadingWhiteAt100(b, 75.0);

    EXPECT_FALSE(b.cal->GetMaxLuminance());
    EXPECT_EQ(b.ErrorCodes(), std::vector<int>{5});
    const AutoCalibNucTargetData& r = b.cal->GetResultData();
    EXPECT_GT(r.maxLuminance, 0);
    EXPECT_LT(r.maxLuminance, 50);
    EXPECT_NEAR(r.colourTemperature, 3000, 60);
    EXPECT_EQ(b.display->Backlight(), kUserBacklight);
    EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
}

// The same set-up around the lowest maximum that counts: a reachable maximum of 45 to 49 cd/m2 is
// still below 50 and fails with error 5; 50 and more is a maximum.
TEST(NucMaxLuminance, MaximumCountsFromFifty) {
    const struct {
        double whiteAt100;  // what the meter reads for the white at full backlight
        int lowest;         // the reachable maximum that follows lies within lowest..highest
        int highest;
    } cases[] = {{85.0, 45, 49}, {88.0, 45, 49}, {90.0, 50, 51}, {92.0, 50, 52}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "white " << c.whiteAt100);
        NucRig b({6, kOldFirmware});
        WarmPassReadingWhiteAt100(b, c.whiteAt100);

        const bool ok = b.cal->GetMaxLuminance();
        const int maximum = b.cal->GetResultData().maxLuminance;
        ASSERT_GE(maximum, c.lowest);
        ASSERT_LE(maximum, c.highest);
        EXPECT_EQ(ok, maximum >= 50);
        EXPECT_EQ(b.ErrorCodes(), maximum >= 50 ? std::vector<int>{} : std::vector<int>{5});
        EXPECT_EQ(b.display->Backlight(), kUserBacklight);
    }
}

TEST(NucMaxLuminance, ReachableTargetGivesTheLuminanceReachedAndRestores) {
    NucRig b({6, kNewFirmware});
    const Snapshot before = Take(*b.display);
    b.target.maxLuminance = static_cast<int>(0.5 * b.world.panel.WhiteLight().Y);
    b.SetTarget();

    EXPECT_TRUE(b.cal->GetMaxLuminance());
    EXPECT_NEAR(b.cal->GetResultData().maxLuminance, b.target.maxLuminance, 0.03 * b.target.maxLuminance);
    EXPECT_EQ(Take(*b.display), before);
    EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
}

TEST(NucMaxLuminance, StoppedPassRestores) {
    NucRig b({6, kOldFirmware});
    const Snapshot before = Take(*b.display);
    b.world.gui.StopAfterPolls(6);
    EXPECT_FALSE(b.cal->GetMaxLuminance());
    EXPECT_EQ(Take(*b.display), before);
    EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
}

// Model 0x56 gets its picture mode set once more after the pass, whatever the pass's outcome.
TEST(NucMaxLuminance, VraKModelSetsThePictureModeAfterEveryOutcome) {
    struct Case {
        int model;
        int stopAfter;  // -1: no stop
        int pictureSets;
    };
    const Case cases[] = {{kModelVraK, -1, 2}, {kModelVraK, 3, 2}, {kModel, -1, 1}, {kModel, 3, 1}};
    for (const Case& c : cases) {
        NucRig b({6, kOldFirmware, c.model});
        b.target.maxLuminance = static_cast<int>(3 * b.world.panel.WhiteLight().Y);
        b.SetTarget();
        if (c.stopAfter >= 0) b.world.gui.StopAfterPolls(c.stopAfter);
        b.cal->GetMaxLuminance();
        int sets = 0;
        for (const sim::HandlerCall& call : b.world.handler.CallsOf(0x71)) {
            if (!call.data.empty()) {
                ++sets;
                EXPECT_EQ(call.data, std::vector<std::uint8_t>{0x16});
            }
        }
        EXPECT_EQ(sets, c.pictureSets) << "model " << c.model << " stop " << c.stopAfter;
        EXPECT_EQ(b.display->PictureMode(), 0x16);
    }
}

// ---- Small members ----------------------------------------------------------------------------------

TEST(NucDrawPatterns, ShowsTheCodesOverTheWholeScreenOrRemovesThePattern) {
    NucRig b;
    struct Case {
        int pattern;
        bool off;
        int level;
        int mode, code;
    };
    const Case cases[] = {{13, false, 64, 13, 256},     {14, false, 64, 14, 1020}, {14, true, 64, 0, 0},
                          {13, false, INT_MAX, 13, 1020}, {13, false, -3, 13, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(b.cal->DrawPatterns(c.pattern, c.off, c.level, -1), 1);
        EXPECT_EQ(b.display->Register(0x50), c.mode);
        EXPECT_EQ(b.display->Register(0x51), c.code);
        EXPECT_EQ(b.display->Register(0x5E), c.code);
        EXPECT_EQ(b.display->Register(0x5F), c.code);
        EXPECT_EQ(b.display->Register(0xE6), 1920);
        EXPECT_EQ(b.display->Register(0xE8), 1080);
    }
}

TEST(NucSetTargetValues, AMissingChromaticityComesFromTheColourTemperature) {
    NucRig b;
    struct Case {
        double x, y;
        bool replaced;
    };
    const Case cases[] = {{0.0, 0.329, true}, {0.313, 0.0, true}, {0.28, 0.29, false}};
    for (const Case& c : cases) {
        AutoCalibNucTargetData t;
        t.x = c.x;
        t.y = c.y;
        t.colourTemperature = 9300;
        b.cal->SetTargetValues(t);
        double x = 0.0, y = 0.0;
        CT2xy(9300, &x, &y);
        EXPECT_DOUBLE_EQ(b.cal->m_targetData.x, c.replaced ? x : c.x);
        EXPECT_DOUBLE_EQ(b.cal->m_targetData.y, c.replaced ? y : c.y);
    }
}

// ---- After power-off ------------------------------------------------------------------------------

// With the user's settings stored in the display: a balanced white shows the same greys after a
// power cycle; after a stopped run the user's settings come back, after the host's revert of a
// stored run the user's colour values.
TEST(NucPowerCycle, TheDisplayShowsTheStoredBalanceOrTheUsersSettings) {
    enum class End { Stored, Stopped, Reverted };
    const struct {
        const char* name;
        const char* firmware;
        End end;
    } cases[] = {
        {"stored, old firmware", kOldFirmware, End::Stored},
        {"stored, new firmware", kNewFirmware, End::Stored},
        {"stopped", kOldFirmware, End::Stopped},
        {"reverted", kOldFirmware, End::Reverted},
        {"reverted, new firmware", kNewFirmware, End::Reverted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NucRig b({5, c.firmware});
        b.display->StoreRegisterList();
        const auto user = power_cycle::GreyLights(b.world, *b.display);
        if (c.end == End::Stopped) b.world.gui.StopAfterPolls(30);
        ASSERT_EQ(b.cal->ExecuteCalibration(), c.end != End::Stopped);
        if (c.end == End::Stored) {
            EXPECT_TRUE(power_cycle::SurvivesPowerCycle(b.world, *b.display));
            continue;
        }
        if (c.end == End::Stopped) {
            b.display->PowerCycle();
            EXPECT_TRUE(power_cycle::SameLight(user, power_cycle::GreyLights(b.world, *b.display)));
            continue;
        }
        // The revert gives back the user's colour values (the run's gamma tables stay).
        ASSERT_TRUE(b.cal->RevertAutoCalibrationNuc());
        b.display->PowerCycle();
        EXPECT_EQ(Take(*b.display).registers, kUserValues);
    }
}

}  // namespace

