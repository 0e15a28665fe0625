// The gamma correction class against the simulated colour-engine display: which displays it
// takes, the preparation and its undo, saving the initial values, the end of a run that wrote no
// tables, the restore after an abort, and the result record.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "GammaRunRig.h"
#include "sim/DisplayRecord.h"
#include "sim/StoredColours.h"

namespace {

using gamma_run_rig::GammaClassRig;
using gamma_run_rig::kWallIndex;
using Bytes = std::vector<std::uint8_t>;

// Runs the gamma correction class against a simulated display, meter and user interface, with a
// fresh rig for each case. A case sets up the display record and display settings, then lets a
// failed register read, a refused command, a spoilt reading or a user stop end the run at a chosen
// point, or lets it finish. The outcome is judged from the return value, the reported error codes,
// the commands sent and the display's registers and EEPROM. The revert needs a run before it that
// read all initial values, because those are what it writes back.
sim::RecordSettings Record(int model, bool feature = false, int allSource = 0, bool deferred = false) {
    sim::RecordSettings r;
    r.modelCode = model;
    r.hasFeatureInfo = feature;
    r.allSourceSupport = allSource;
    r.allSourceDeferred = deferred;
    return r;
}

// The refused displays must see no command at all, and the user gets no error code either. The
// second block takes a model that is not accepted by its code alone and lets the record's
// displayKind of 4 decide.
TEST(GammaClass, OnlyKind4DisplaysAreCalibrated) {
    {
        GammaClassRig rig(Record(gamma_run_rig::kClassic));
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.world.handler.DisplayCommands(), 0);
        EXPECT_EQ(rig.world.handler.RawFrames(), 0);
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    }
    {
        sim::RecordSettings r = Record(gamma_run_rig::kKind3, true);
        r.hasDisplayKind = true;
        r.displayKind = 4;
        GammaClassRig rig(r);
        rig.FailRead(0x40);  // ends the run right after the preparation
        EXPECT_FALSE(rig.Run());
        EXPECT_FALSE(rig.Sent(0x71).empty());  // the run went past the kind test
    }
    {
        GammaClassRig rig;
        // This switch is a free function outside the rig, so it has to be set back before the
        // block ends or later tests would run with it too.
        orvane::SetLFDUtilityCreationFails(true);
        EXPECT_FALSE(rig.Run());
        orvane::SetLFDUtilityCreationFails(false);
        EXPECT_EQ(rig.world.handler.DisplayCommands(), 0);
    }
}

TEST(GammaClass, PictureModeByTheDisplaysCurrentMode) {
    struct Case {
        std::uint8_t current;
        bool refused;
        std::uint8_t after;
    };
    // The mode moves one step by its current value: 4 becomes 5, 5 becomes 0x16, and 0x16 stays.
    // In the last case the display refuses command 0x71, so 4 is still there afterwards, and the
    // run goes on to the failing read all the same.
    for (const Case c : {Case{4, false, 5}, Case{5, false, 0x16}, Case{0x16, false, 0x16}, Case{4, true, 4}}) {
        // Packs both case fields into one number for the trace: mode 4 refused gives 41, mode 0x16
        // not refused gives 220.
        SCOPED_TRACE(static_cast<int>(c.current) * 10 + c.refused);
        sim::Kind4Settings display;
        display.pictureMode = c.current;
        GammaClassRig rig({}, display);
        if (c.refused) rig.world.handler.Faults().OnCommand(0x71, sim::Fault{sim::Fault::Kind::Refuse});
        rig.FailRead(0x40);
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.display.PictureMode(), c.after);
    }
}

TEST(GammaClass, UnreadableInitialValueEndsTheRunBeforeTheRecordIsUpdated) {
    GammaClassRig rig;
    // The saved gains are the register values divided by 128: 0x8000 is saved as 0x100 and 0x4000
    // as 0x80.
    rig.display.SetRegister(0x40, 0x8000);
    rig.display.SetRegister(0x44, 0x4000);
    rig.world.record.Current().m_backlight = 70;
    // Red and green are read before this register, so they hold values when the run ends, while
    // blue and everything after it keep 0.
    rig.FailRead(0x48);
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{10}));
    EXPECT_EQ(rig.world.gui.Errors()[0][0], kWallIndex);
    const ILFDInitialData& saved = rig.gamma->initialData;
    EXPECT_EQ(saved.m_redGain, 0x100);
    EXPECT_EQ(saved.m_greenGain, 0x80);
    EXPECT_EQ(saved.m_blueGain, 0);
    EXPECT_EQ(saved.m_redOffset, 0);
    EXPECT_EQ(saved.m_valueF1, 0);
    EXPECT_EQ(rig.world.record.InitialDataSets(), 0);
    // Nothing was saved that a revert could write back.
    rig.world.handler.ClearLog();
    EXPECT_FALSE(rig.gamma->RevertGammaCorrectionQ7());
    EXPECT_TRUE(rig.world.handler.Calls().empty());
}

TEST(GammaClass, SetUpFailuresRestoreThePreparation) {
    for (const int reg : {0xF2, 0x42}) {  // InitializeParameter, then the matrix read
        SCOPED_TRACE(reg);
        GammaClassRig rig(Record(gamma_run_rig::kModel, true, 1));
        rig.FailRead(reg);
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{10}));
        EXPECT_EQ(rig.Sent(0xA3).back(), (Bytes{1, 1, 3}));  // the lock is back
        // A set-up failure takes the source status back: 1 on the way in, 0 on the way out. The
        // same record in a run that gets as far as measuring sends only the 1, as the SourceStatus
        // cases below expect.
        EXPECT_EQ(rig.Sent(0xC3), (std::vector<Bytes>{{1}, {0}}));
        EXPECT_EQ(rig.display.SourceStatus(), 0);
    }
}

// A run whose first-phase patterns do not show: the driver ends without tables.
struct SourceCase {
    sim::RecordSettings record;
    // The exact 0xC3 payloads expected over the whole run, in order. An empty list means the
    // command must not be sent at all.
    std::vector<Bytes> c3;
};

class GammaRunWithoutTables : public ::testing::TestWithParam<SourceCase> {};

TEST_P(GammaRunWithoutTables, NothingIsStoredAndThePreparationIsUndone) {
    GammaClassRig rig(GetParam().record);
    rig.display.SetEeprom(0x81, 1);
    // The fault is installed from inside the light source, so it starts with the first meter
    // reading. The preparation and set-up before that reading work normally, which places the
    // failure in the measuring phase.
    rig.world.meter.SetLightSource([&rig] {
        // From the first reading on no pattern shows any more.
        rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
            // Only raw accesses with sub code 0x90 to address 0xE5 are refused. Everything else
            // still works, so the undo can reach the display.
            const bool hit = a.sub == 0x90 && a.address == 0xE5;
            return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
        });
        return rig.world.LightAt(0.5, 0.5);
    });
    // Counted after the test's own SetEeprom, so that only writes made by the run can change the
    // number.
    const std::size_t writesBefore = rig.display.EepromWrites().size();
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.display.EepromWrites().size(), writesBefore);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{10}));
    EXPECT_EQ(rig.Sent(0xA3).back(), (Bytes{1, 1, 3}));
    EXPECT_EQ(rig.display.ValueA3() & 0x08, 0x08);
    EXPECT_EQ(rig.Sent(0xC3), GetParam().c3);
    EXPECT_EQ(rig.Sent(0x58).back(), Bytes{100});  // the run's full backlight stays
}

// Three outcomes for 0xC3: kModel62 sets it and takes it back, kModelTable and kModel with
// all-source support set it and leave it, and kModel without feature info never touches it.
// Deferred support makes no difference on this way out.
INSTANTIATE_TEST_SUITE_P(
    SourceStatus, GammaRunWithoutTables,
    ::testing::Values(SourceCase{Record(gamma_run_rig::kModel62), {{1}, {0}}},
                      SourceCase{Record(gamma_run_rig::kModel, true, 1, true), {{1}}},
                      SourceCase{Record(gamma_run_rig::kModel, true, 1, false), {{1}}},
                      SourceCase{Record(gamma_run_rig::kModelTable), {{1}}},
                      SourceCase{Record(gamma_run_rig::kModel), {}}));

TEST(GammaClass, AbortRestoresWhatTheRunSaved) {
    // Values with low bits set show that the restore writes whole registers. Put back through the
    // divide-by-128 scale, 0xF0A3 would return as 0xF080.
    const std::array<int, 9> matrix = {0xF0A3, 0x0123, 0x0031, 0x0207, 0xEE51, 0x0000, 0x0011, 0x0142, 0xF7C9};
    sim::Kind4Settings display;
    display.backlight = 80;
    GammaClassRig rig(Record(gamma_run_rig::kModel, true, 1, true), display);
    stored_colours::NothingStored(rig.display);
    for (int i = 0; i < 9; ++i) rig.display.SetRegister(0x40 + i, matrix[static_cast<std::size_t>(i)]);
    rig.display.SetRegister(0x55, 0x0305);  // low bits set: the colour-value scale drops them
    rig.world.record.Current().m_backlight = 80;
    rig.world.gui.StopAfterPolls(3);  // the user stops during the first phase
    EXPECT_FALSE(rig.Run());
    // A stop by the user is not a failure to report: the run returns false, but no error code is
    // raised.
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.display.Register(0x40 + i), matrix[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(rig.display.Register(0x55), 0x0305);
    EXPECT_EQ(rig.display.Backlight(), 80);
    EXPECT_EQ(rig.display.Register(0x50), 0);  // pattern off
    EXPECT_EQ(rig.Sent(0xC3).back(), Bytes{0});
    EXPECT_EQ(rig.display.ValueA3() & 0x08, 0x08);  // the abort puts the lock back too

    // The host's revert writes the same values again.
    rig.display.SetRegister(0x40, 0x1234);
    // Spoils one matrix register and one offset after the run's own restore, so the checks below
    // can pass only if the revert really writes them.
    rig.display.SetRegister(0x56, 0x0100);
    EXPECT_TRUE(rig.gamma->RevertGammaCorrectionQ7());
    EXPECT_EQ(rig.display.Register(0x40), 0xF0A3);
    EXPECT_EQ(rig.display.Register(0x56), 0);
}

// The user's colour state, low bits and off-diagonal matrix entries included.
constexpr std::array<int, 12> kUserColours = {0xF0A3, 0x0123, 0x0031, 0x0207, 0xEE51, 0x0000,
                                              0x0011, 0x0142, 0xF7C9, 0x0305, 0x007F, 0x0000};

// The revert has to undo three different end states: a run that stored nothing, a fast run that
// stored its own register list, and a normal run on a display whose calibration image was not in
// use before.
TEST(GammaClass, RevertPutsTheUsersValuesBackInRegistersAndStoredList) {
    struct Case {
        const char* what;
        bool fast;  // the fast algorithm stores its own register list, identity matrix included
        bool stop;
        bool calibrationImage;  // 0x81 = 1; without it the gamma image alone carries the list
    };
    for (const Case& c : {Case{"stopped run", false, true, true}, Case{"stored fast run", true, false, true},
                          Case{"stored run, gamma image only", false, false, false}}) {
        SCOPED_TRACE(c.what);
        GammaClassRig rig({}, sim::DimmableDisplay());
        stored_colours::Load(rig.display, kUserColours, c.calibrationImage);
        if (c.fast) gamma_run_rig::AimFast(rig.targets);
        if (c.stop) rig.world.gui.StopAfterPolls(3);
        EXPECT_EQ(rig.Run(), !c.stop);
        EXPECT_TRUE(rig.gamma->RevertGammaCorrectionQ7());
        EXPECT_EQ(stored_colours::Registers(rig.display), kUserColours);
        // The comparison above sees the registers as the revert left them. After the power cycle
        // the values come from what the display has stored, which shows that the list was
        // rewritten as well.
        rig.display.PowerCycle();
        // In the last case this flag was not set before the run. The stored run turned it on, and
        // the revert leaves it on with the user's values in the list.
        EXPECT_EQ(rig.display.Eeprom(0x81), 1);
        EXPECT_EQ(stored_colours::Registers(rig.display), kUserColours);
    }
}

TEST(GammaClass, RevertLeavesADisplayWithoutStoredListWithoutOne) {
    GammaClassRig rig;
    stored_colours::Load(rig.display, kUserColours, false);
    // Taken before the run as the reference. The 116 bytes are 29 entries of 4 bytes, and neither
    // the stopped run nor the revert may change one of them.
    const std::vector<int> list = rig.display.EepromBytes(0xC904, 116);
    rig.world.gui.StopAfterPolls(3);
    EXPECT_FALSE(rig.Run());
    EXPECT_TRUE(rig.gamma->RevertGammaCorrectionQ7());
    EXPECT_EQ(stored_colours::Registers(rig.display), kUserColours);
    EXPECT_EQ(rig.display.Eeprom(0x81), 0);
    EXPECT_EQ(rig.display.EepromBytes(0xC904, 116), list);
}

TEST(GammaClass, RevertWhoseStoredListCannotBeRewrittenIsNoSuccess) {
    GammaClassRig rig;
    stored_colours::Load(rig.display, kUserColours, true);
    rig.world.gui.StopAfterPolls(3);
    EXPECT_FALSE(rig.Run());
    // Refused only after the run has ended, so the revert alone meets the failing writes. It still
    // puts the registers right but has to return false, because the old values would not survive a
    // power-off.
    stored_colours::RefuseEepromWrites(rig.display);
    EXPECT_FALSE(rig.gamma->RevertGammaCorrectionQ7());
    EXPECT_EQ(stored_colours::Registers(rig.display), kUserColours);
}

TEST(GammaClass, AbortWithASilentDisplayReportsIt) {
    GammaClassRig rig;
    rig.world.meter.SetLightSource([&rig] {
        // Armed at the first reading, so the commands sent before it are still answered and the
        // run gets into its measuring phase before the display goes silent.
        rig.world.handler.Faults().OnCommand(0x12, sim::Fault{sim::Fault::Kind::NoReply});
        return rig.world.LightAt(0.5, 0.5);
    });
    rig.world.meter.FailFromReading(1);  // the second reading fails: error 2, then the abort
    EXPECT_FALSE(rig.Run());
    // The order matters: 2 comes from the failed reading, and 10 follows when the abort then finds
    // the display silent.
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{2, 10}));
}

TEST(GammaClass, ResultRecordOfARunWithoutVerificationOrFastAlgorithm) {
    GammaClassRig rig;
    // Late enough for the primaries to be measured, which the end of this test relies on, but
    // before the run completes.
    rig.world.gui.StopAfterPolls(6);
    CommonAlgoNuc& e = rig.gamma->GetCommonAlgo();
    // The result record must not pass on such leftovers: the run had no verification, so its
    // luminance and average gamma have to come out as 0.
    e.m_verifyY[30] = 12.0;  // left over from an earlier run
    e.m_verifyAvgGamma = 2.1;
    EXPECT_FALSE(rig.Run());
    GreyScaleAdjResultData result;
    result.SetData(*rig.gamma);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(result.luminance[i], 0.0);
        ASSERT_EQ(result.targetLuminance[i], 0.0);
        ASSERT_EQ(result.cct[i], 0);
    }
    EXPECT_EQ(result.averageGamma, 0.0);
    EXPECT_EQ(result.maxDeltaE, 0.0);
    EXPECT_EQ(result.targetWhite[2], 0.0f);
    EXPECT_EQ(result.maxLuminance, 0.0f);
    // The primaries the run measured before the stop.
    const sim::XYZ red = rig.world.panel.PrimaryLight(0);
    EXPECT_NEAR(result.primaries[0], red.X / (red.X + red.Y + red.Z), 0.01);
    EXPECT_GT(result.primaries[1], 0.0f);
}

TEST(GammaClass, ExpectedDurationByConnectionStepsAndMeter) {
    struct Case {
        int connection;
        int steps;
        int device;
        int minutes;
    };
    // The estimate does not simply grow with the step count. On connection 2 with device 2, 64
    // steps give 33 minutes and 128 give 37, but 256 give only 29.
    const Case cases[] = {
        {2, 128, 4, 31}, {2, 128, 2, 37}, {2, 128, 0, 43}, {2, 64, 4, 27}, {2, 64, 2, 33}, {2, 64, 1, 39},
        {2, 32, 4, 23},  {2, 256, 2, 29}, {2, 32, 3, 37},  {1, 128, 4, 19}, {1, 128, 2, 33}, {1, 128, 0, 30},
        {0, 64, 4, 16},  {1, 64, 2, 27},  {1, 64, 5, 29},  {1, 32, 4, 14},  {1, 256, 2, 21}, {3, 32, 0, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "connection " << c.connection << ", " << c.steps << " steps, device "
                                          << c.device);
        sim::RecordSettings record;
        record.connectionType = c.connection;
        GammaClassRig rig(record);
        // Initialized again only to pass the case's device code; handler, record and wall index
        // are the rig's own.
        rig.gamma->Initialize(&rig.world.handler, &rig.world.record, c.device, kWallIndex, true);
        rig.targets.numberOfSteps = c.steps;
        // Stops the run at once, since only its first progress report is needed.
        rig.world.gui.StopAfterPolls(0);
        EXPECT_FALSE(rig.Run());
        // The run's first report: nothing done yet, the whole estimate left.
        const auto progress = rig.world.gui.Progress();
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), (std::array<int, 3>{c.minutes, 0, 0}));
    }
}

TEST(GammaClass, RevertOfSomeModelsWritesTheColourValuesInBulkMode) {
    struct Case {
        int model;
        bool bulk;
    };
    for (const Case& c : {Case{gamma_run_rig::kModel56, true}, Case{gamma_run_rig::kModel61, true},
                          Case{gamma_run_rig::kModel, false}}) {
        SCOPED_TRACE(c.model);
        sim::RecordSettings record;
        record.modelCode = c.model;
        record.connectionType = 2;  // bulk mode reaches serial displays only
        GammaClassRig rig(record);
        stored_colours::NothingStored(rig.display);
        rig.world.gui.StopAfterPolls(3);
        ASSERT_FALSE(rig.Run());
        // Marks where the revert's calls begin, so that writes made by the run itself are not
        // counted.
        const std::size_t first = rig.world.handler.Calls().size();
        ASSERT_TRUE(rig.gamma->RevertGammaCorrectionQ7());
        const std::vector<sim::HandlerCall>& calls = rig.world.handler.Calls();
        // The six colour values follow the backlight command, each once, as they were read.
        std::size_t i = first;
        while (i < calls.size() && !(calls[i].op == sim::HandlerCall::Op::Send && calls[i].command == 0x58)) ++i;
        std::vector<int> registers;
        std::vector<bool> bulk;
        for (; i < calls.size(); ++i) {
            const sim::HandlerCall& call = calls[i];
            if (call.op != sim::HandlerCall::Op::Raw || call.data[4] != 0x90) continue;
            // The register number is sent high byte first: bytes 0x00 and 0x55 give 0x55.
            const int reg = (call.data[5] << 8) | call.data[6];
            // Keeps the matrix diagonal and the three offsets. Writes to the off-diagonal entries
            // pass by without being checked for bulk mode.
            if (reg == 0x40 || reg == 0x44 || reg == 0x48 || (reg >= 0x55 && reg <= 0x57)) {
                registers.push_back(reg);
                bulk.push_back(call.bulk);
            }
        }
        // Compares order and number too, so a repeated or missing write fails here before the bulk
        // flags are looked at.
        EXPECT_EQ(registers, (std::vector<int>{0x40, 0x44, 0x48, 0x55, 0x56, 0x57}));
        for (std::size_t k = 0; k < registers.size(); ++k) {
            EXPECT_EQ(bulk[k], c.bulk) << "write " << k << ", register " << registers[k];
        }
        // Bulk mode is off again afterwards.
        int value = 0;
        // The index the next call will take in the log, which makes the first call of the read
        // below the one that is checked.
        const std::size_t after = rig.world.handler.Calls().size();
        ASSERT_TRUE(rig.gamma->GetCommonAlgo().GetColorValue(0x40, &value));
        EXPECT_FALSE(rig.world.handler.Calls()[after].bulk);
    }
}

}  // namespace
