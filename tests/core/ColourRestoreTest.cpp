// The one restore of a saved colour state, the bulk-mode scope and the power features of a run's
// preparation: what each puts on the display or the computer, in which order, and what a class
// chooses.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TransportTestRig.h"
#include "companions/PowerFeatures.h"
#include "orvane/core/CalibrationHelper.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/platform/Windows.h"

namespace {

using Call = sim::HandlerCall;

constexpr int kLevel = 60;  // the backlight the display reported
constexpr int kNoLevel = ILFDInitialData::kNotRead;
constexpr int kBulkModel = 0x56;
constexpr int kOtherModel = 0x70;
// StoredValue joins two EEPROM bytes as high * 256 + low, so a pair still reading 0xFF comes out
// as 0xFF * 256 + 0xFF = 0xFFFF.
constexpr int kErased = 0xFFFF;  // a stored value nobody wrote
constexpr int kAttempts = 5;     // the transport sends a refused write this often
constexpr int kReadAttempts = 6;  // and a refused read

// What one handler call of a restore did.
enum class Step { Matrix, Backlight, Register, ListRead, ListWrite, Other };

// Raw frames are told apart by their sub-command, other calls by the command number. Single and
// block EEPROM reads (0x00 and 0x01) count as the same step, so the tests don't depend on how the
// list is fetched. A register read (0x10) ends up as Other and would break an expected order.
Step StepOf(const Call& c) {
    if (c.op != Call::Op::Raw) return c.command == 0x58 ? Step::Backlight : Step::Other;
    switch (transport_test::Sub(c)) {
        case 0x91: return Step::Matrix;
        case 0x90: return Step::Register;
        case 0x00:
        case 0x01: return Step::ListRead;
        case 0x80: return Step::ListWrite;
        default: return Step::Other;
    }
}

// The steps in the order they first came, each once.
std::vector<Step> Order(const std::vector<Call>& calls) {
    std::vector<Step> out;
    for (const Call& c : calls) {
        const Step s = StepOf(c);
        // Only neighbouring repeats are folded. Six register writes in a row give one Register
        // entry, but a step that comes back after a different one is listed again, so interleaved
        // steps fail the comparison.
        if (out.empty() || out.back() != s) out.push_back(s);
    }
    return out;
}

// Counts handler calls, not values: a write sent again after a refusal counts once per attempt.
int Count(const std::vector<Call>& calls, Step step) {
    int n = 0;
    for (const Call& c : calls) n += StepOf(c) == step ? 1 : 0;
    return n;
}

// A saved state whose values differ from what the display holds: matrix 0x1000 + 0x111 * i,
// offsets 0x20 + i (low bits the gain scale drops).
orvane::SavedColourState Saved(bool matrixRead, int backlight) {
    orvane::SavedColourState saved;
    // With the matrix read, the values run from 0x1000 to 0x1000 + 0x111 * 8 = 0x1888, and the
    // gains on the diagonal (i = 0, 4, 8) are 0x1000, 0x1444 and 0x1888. Otherwise each entry is
    // -1, the mark of a value not read, while the offsets below stay valid.
    for (int i = 0; i < 9; ++i) saved.registers.matrix[i] = matrixRead ? 0x1000 + 0x111 * i : -1;
    for (int i = 0; i < 3; ++i) saved.registers.offsets[i] = 0x20 + i;
    saved.matrixRead = matrixRead;
    saved.backlight.level = backlight;
    return saved;
}

// A display whose contents differ from everything Saved produces, so a value the restore did not
// write stays recognisable afterwards.
struct RestoreRig : transport_test::TransportRig {
    explicit RestoreRig(int modelCode, bool listLoaded) {
        record.Settings().modelCode = modelCode;
        helper.Initialize(&handler, &record, nullptr);
        // The range covers the matrix at 0x40 to 0x48 and the offsets at 0x55 to 0x57. 0x7777 lies
        // above the largest saved value, 0x1888, so it can't be mistaken for a restored one.
        for (int reg = 0x40; reg <= 0x57; ++reg) display.SetRegister(reg, 0x7777);
        // 99 differs from kLevel, so the test can tell a backlight that was restored from one left
        // alone.
        display.OnCommand(0x58, {99});
        if (listLoaded) {
            // A list the display loads at start-up, every entry its own.
            display.SetEeprom(orvane::kRegisterListFlag, 1);
            // An entry takes four bytes: register high, register low, value high, value low. Only
            // the first two are filled here; the value bytes keep their erased state, which is why
            // an entry the restore leaves alone reads back as kErased.
            for (int k = 0; k < orvane::kStoredListEntries; ++k) {
                const int reg = orvane::kListEntryRegisters[k];
                display.SetEeprom(orvane::ListEntryAddress(k), reg >> 8);
                display.SetEeprom(orvane::ListEntryAddress(k) + 1, reg & 0xFF);
            }
        }
        // The set-up above already talks to the display, and the tests compare the frames and
        // waits of the restore exactly, so recording has to start afresh here.
        Clear();
    }
    // The path holds plain pointers to the rig's own members, so it must not be used after the rig
    // is gone.
    orvane::ColourPath Path() { return {&helper, &handler, &record, nullptr}; }
    // Finds the entry of the register and joins its value bytes, high byte first. After a restore
    // that follows the list, register 0x55 has the bytes 0x00 and 0x20 there, which gives 0x20.
    int StoredValue(int reg) const {
        const int address = orvane::ListEntryAddress(orvane::ListEntryOf(reg));
        return display.Eeprom(address + 2) * 256 + display.Eeprom(address + 3);
    }

    CalibrationHelper helper;
};

TEST(ColourRestore, StepsComeInTheirOrderWithTheWaitsBulkModeAndListAClassAsksFor) {
    using orvane::BacklightWait;
    using orvane::StoredList;
    struct Case {
        const char* name;
        bool matrixRead;
        int backlight;
        BacklightWait wait;
        bool bulkMode;
        int modelCode;
        StoredList list;
        std::vector<Step> order;
        int registers;               // single register writes
        std::vector<std::uint32_t> waits;
        bool bulk;                   // the register and list frames go in bulk mode
    };
    // The expected waits are one of 100 per single register write, plus one for the backlight: 3
    // gains + 3 offsets = 6, with the backlight 7, and 3 when only the offsets are written.
    const std::vector<std::uint32_t> six(6, 100);
    const std::vector<std::uint32_t> sevenWaits(7, 100);
    const std::vector<std::uint32_t> threeWaits(3, 100);
    // Each row changes little against its neighbours, so a failure points at one choice. The last
    // three rows show that bulk mode takes both the request in the steps and a model that supports
    // it; either one alone leaves the frames in normal mode.
    const Case cases[] = {
        {"all saved, list followed", true, kLevel, BacklightWait::IfSent, false, kOtherModel,
         StoredList::FollowRegisters,
         {Step::Matrix, Step::Backlight, Step::Register, Step::ListRead, Step::ListWrite}, 6, sevenWaits, false},
        {"list left", true, kLevel, BacklightWait::IfSent, false, kOtherModel, StoredList::Leave,
         {Step::Matrix, Step::Backlight, Step::Register}, 6, sevenWaits, false},
        {"no backlight reported: no command, no wait", true, kNoLevel, BacklightWait::IfSent, false, kOtherModel,
         StoredList::Leave, {Step::Matrix, Step::Register}, 6, six, false},
        {"no backlight reported, wait in any case", true, kNoLevel, BacklightWait::Always, false, kOtherModel,
         StoredList::Leave, {Step::Matrix, Step::Register}, 6, sevenWaits, false},
        {"matrix not read whole: no block, no gains", false, kNoLevel, BacklightWait::IfSent, false, kOtherModel,
         StoredList::Leave, {Step::Register}, 3, threeWaits, false},
        {"bulk mode on a bulk model", true, kLevel, BacklightWait::IfSent, true, kBulkModel,
         StoredList::FollowRegisters,
         {Step::Matrix, Step::Backlight, Step::Register, Step::ListRead, Step::ListWrite}, 6, sevenWaits, true},
        {"bulk mode asked, other model", true, kLevel, BacklightWait::IfSent, true, kOtherModel,
         StoredList::Leave, {Step::Matrix, Step::Backlight, Step::Register}, 6, sevenWaits, false},
        {"bulk model, bulk mode not asked", true, kLevel, BacklightWait::IfSent, false, kBulkModel,
         StoredList::Leave, {Step::Matrix, Step::Backlight, Step::Register}, 6, sevenWaits, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per row: the restore changes registers, backlight and EEPROM, and the checks
        // below rely on the untouched starting values.
        RestoreRig rig(c.modelCode, true);
        const orvane::SavedColourState saved = Saved(c.matrixRead, c.backlight);
        orvane::ColourRestoreSteps steps;
        steps.backlightWait = c.wait;
        steps.bulkMode = c.bulkMode;
        steps.list = c.list;
        const orvane::ColourRestoreResult result = orvane::RestoreSavedColourState(rig.Path(), saved, steps);
        // A step that had nothing to do counts as gone through. The row without a whole matrix
        // sends no block and the rows without a level send no backlight command, yet all three
        // results are expected to be true.
        EXPECT_TRUE(result.matrix);
        EXPECT_TRUE(result.backlight);
        EXPECT_TRUE(result.registers);

        const std::vector<Call> calls = rig.Frames();
        EXPECT_EQ(Order(calls), c.order);
        EXPECT_EQ(Count(calls, Step::Register), c.registers);
        // The waits of the restore itself; the list rewrite may add the transport's own.
        std::vector<std::uint32_t> waits = rig.Waits();
        // The list comes last in the order, so extra waits from its rewrite stand at the end and
        // can be cut off. When the list is left alone nothing is cut, and one wait too many fails
        // the test. Too few waits fail in both cases, because the vector is never lengthened.
        if (c.list == StoredList::FollowRegisters && waits.size() > c.waits.size()) waits.resize(c.waits.size());
        EXPECT_EQ(waits, c.waits);
        for (const Call& call : calls) {
            const Step s = StepOf(call);
            // The matrix block and the backlight command are expected outside bulk mode even in
            // the row where bulk mode is in use; it covers the register and list frames alone.
            const bool inBulk = s == Step::Register || s == Step::ListRead || s == Step::ListWrite;
            EXPECT_EQ(call.bulk, inBulk && c.bulk);
        }
        // Bulk mode ends with the restore.
        rig.Clear();
        // A probe write through the same helper: its frame would still carry the bulk flag if the
        // restore had left the mode on. Register 0x50 lies outside the matrix and the offsets, so
        // the value checks below are not disturbed.
        ASSERT_TRUE(rig.helper.WriteRegister(0x50, 0x90, 0, false));
        EXPECT_FALSE(rig.Frames().back().bulk);

        // What the display holds now, and what it loads at start-up.
        for (int i = 0; i < 9; ++i) {
            // The comparison is exact, so a gain that lost its low bits on the way, such as 0x1444
            // at i = 4, fails here.
            EXPECT_EQ(rig.display.Register(0x40 + i), c.matrixRead ? saved.registers.matrix[i] : 0x7777) << i;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rig.display.Register(0x55 + i), saved.registers.offsets[i]) << i;
            EXPECT_EQ(rig.StoredValue(0x55 + i),
                      c.list == StoredList::FollowRegisters ? saved.registers.offsets[i] : kErased)
                << i;
        }
        EXPECT_EQ(rig.display.Backlight(), c.backlight == kLevel ? kLevel : 99);
    }
}

// Each row lets one step fail and expects the other two to report success, so a failed step must
// not keep the later ones from running.
TEST(ColourRestore, TheResultNamesTheStepThatDidNotGoThrough) {
    struct Case {
        const char* name;
        Step failing;
        bool matrix;
        bool backlight;
        bool registers;
    };
    const Case cases[] = {
        {"matrix block refused", Step::Matrix, false, true, true},
        {"backlight not answered", Step::Backlight, true, false, true},
        {"a gain refused", Step::Register, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreRig rig(kOtherModel, false);
        // The block's attempts come first, then the backlight, then the first gain's attempts.
        const int first = rig.NextCall();
        if (c.failing == Step::Backlight) {
            // The matrix block takes one call when it is accepted, so the backlight command is the
            // call after it. A single missing reply is enough to make this step fail.
            rig.Faults().AtCall(first + 1, sim::Fault{sim::Fault::Kind::NoReply});
        } else {
            // For a gain, call 0 is the block and call 1 the backlight, so the first register
            // write is call 2. Refusing calls 2 to 6 uses up all five attempts; with one refusal
            // fewer the last attempt would go through and the step would succeed.
            const int at = first + (c.failing == Step::Matrix ? 0 : 2);
            for (int k = 0; k < kAttempts; ++k) rig.Faults().AtCall(at + k, sim::Fault{sim::Fault::Kind::Refuse});
        }
        orvane::ColourRestoreSteps steps;
        steps.list = orvane::StoredList::Leave;
        const orvane::ColourRestoreResult result = orvane::RestoreSavedColourState(rig.Path(), Saved(true, kLevel), steps);
        EXPECT_EQ(result.matrix, c.matrix);
        EXPECT_EQ(result.backlight, c.backlight);
        EXPECT_EQ(result.registers, c.registers);
    }
}

// The failing run checks what a partly read matrix looks like: the values before the failure are
// kept, the failed one and all later ones stay unread, and matrixRead is false.
TEST(ColourRestore, ReadingTheMatrixSaysWhetherItCameWhole) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        RestoreRig rig(kOtherModel, false);
        for (int i = 0; i < 9; ++i) rig.display.SetRegister(0x40 + i, 0x100 + i);
        if (fails) {
            for (int k = 0; k < kReadAttempts; ++k) {
                // Each register read takes one call when it is answered, so offset 4 hits the
                // fifth entry, register 0x44. All six attempts have to be refused, or a repeat
                // would still deliver the value.
                rig.Faults().AtCall(rig.NextCall() + 4 + k, sim::Fault{sim::Fault::Kind::Refuse});
            }
        }
        orvane::SavedColourState saved;
        double raw[3][3] = {};
        EXPECT_EQ(saved.ReadMatrix(&rig.helper, raw), !fails);
        EXPECT_EQ(saved.matrixRead, !fails);
        for (int i = 0; i < 9; ++i) {
            const bool read = !fails || i < 4;
            EXPECT_EQ(saved.registers.matrix[i], read ? 0x100 + i : -1) << i;
            // The matrix is filled row by row, so i = 5 lands in raw[1][2]. Entries not read keep
            // the 0.0 they were initialised with, while the saved registers mark them with -1.
            EXPECT_EQ(raw[i / 3][i % 3], read ? 0x100 + i : 0.0) << i;
        }
    }
}

// ---- Bulk-mode scope --------------------------------------------------------------------------

// A transport that records its bulk-mode switches and nothing else.
class BulkRecorder : public ICalibrationHelper {
public:
    bool WriteRegisterBurst(int, const int*, int, bool) override { return true; }
    bool WriteRegisterBlock(int, std::uint8_t, const void*, int, int) override { return true; }
    bool WriteRegisterList(const int*, std::uint8_t, const int*, int, int, int) override { return true; }
    bool WriteRegister(int, std::uint8_t, int, bool) override { return true; }
    bool ReadRegisterBlock(int, std::uint8_t, std::uint8_t*, int, bool) override { return true; }
    bool ReadRegister(int, std::uint8_t, std::uint8_t*) override { return true; }
    bool Initialize(IVexlCommandHandler*, ILFDData*, IVexlCommand*) override { return true; }
    void Reserved() override {}
    bool WriteGammaTable(int, const int*, int) override { return true; }
    bool ResendBurstPackets(int, const int*, int, std::uint8_t*) override { return true; }
    // Keeping the whole sequence rather than the last state makes a second switch-off visible, for
    // instance from a scope that was left early and then destroyed.
    void SetBulkMode(bool on) override { switches.push_back(on); }

    std::vector<bool> switches;
};

TEST(BulkModeScope, BulkModeLastsForTheScopeUnlessItIsKeptOrLeftEarly) {
    struct Case {
        const char* name;
        bool enter;
        bool leaveEarly;
        bool keepOn;
        bool throws;
        std::vector<bool> inside;  // the switches while the scope lasts
        std::vector<bool> after;
    };
    const Case cases[] = {
        {"plain", true, false, false, false, {true}, {true, false}},
        {"an exception passes", true, false, false, true, {true}, {true, false}},
        {"left early", true, true, false, false, {true, false}, {true, false}},
        {"kept on", true, false, true, false, {true}, {true}},
        {"kept on, an exception passes", true, false, true, true, {true}, {true}},
        {"not entered", false, false, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulkRecorder transport;
        std::vector<bool> inside;
        try {
            // The scope lives inside the try block, so its destructor has run, by normal exit or
            // by unwinding, before the switches are compared below.
            orvane::BulkModeScope scope(&transport, c.enter);
            if (c.leaveEarly) scope.Leave();
            if (c.keepOn) scope.KeepOn();
            // Copied before the throw and before the destructor, so it shows what happened during
            // the scope itself. After Leave it already holds on and off, and the destructor must
            // add nothing.
            inside = transport.switches;
            if (c.throws) throw std::runtime_error("transfer failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(inside, c.inside);
        EXPECT_EQ(transport.switches, c.after);
    }
    orvane::BulkModeScope none(nullptr);  // no transport: nothing to switch
}

// ---- Power features of a run's preparation ----------------------------------------------------

// The settings of the last calls: 0 switches a feature off, 1 on; one value per call of three.
std::vector<UINT> PowerSwitches() {
    std::vector<UINT> out;
    const auto& calls = orvane::PowerFeatures::Instance().Calls();
    // Written as i + 2 < size because the size is unsigned: with no calls recorded, size - 2 would
    // wrap round to a huge number and the loop would read past the end.
    for (std::size_t i = 0; i + 2 < calls.size(); i += 3) {
        EXPECT_EQ(calls[i].action, static_cast<UINT>(SPI_SETSCREENSAVEACTIVE));
        EXPECT_EQ(calls[i + 1].action, static_cast<UINT>(SPI_SETLOWPOWERACTIVE));
        EXPECT_EQ(calls[i + 2].action, static_cast<UINT>(SPI_SETPOWEROFFACTIVE));
        // The value of the first call stands for its group of three, so switching off and on again
        // gives {0, 1}.
        out.push_back(calls[i].param);
    }
    return out;
}

TEST(RunPreparationPower, OnlyWhatTheRunSwitchedOffComesBackOn) {
    using Undo = orvane::RunPreparation::Undo;
    struct Case {
        const char* name;
        bool switchOff;
        bool misplacedMeter;  // SwitchPowerOnNow before the exit
        bool restoredElsewhere;
        std::vector<UINT> switches;
    };
    const Case cases[] = {
        {"switched off, the exit switches on", true, false, false, {0, 1}},
        {"a misplaced meter switches on at once, the exit once more", true, true, false, {0, 1, 1}},
        {"the loop switched them on: the exit leaves them", true, false, true, {0}},
        {"never switched off", false, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is one shared instance, so the calls of the previous row would otherwise be
        // counted in this one.
        orvane::PowerFeatures::Instance().Reset();
        {
            orvane::RunPreparation prep{orvane::RunDisplay{}};
            // Registers the undo that runs when prep is destroyed at the end of this block. In the
            // last row nothing was switched off, so neither SwitchPowerOnNow nor the exit may make
            // a call.
            prep.OnExit({Undo::Power});
            if (c.switchOff) prep.SwitchPowerOff();
            // After this the preparation no longer regards the features as its own to bring back,
            // so the exit adds no 1 and the list stays {0}.
            if (c.restoredElsewhere) prep.PowerRestoredElsewhere();
            if (c.misplacedMeter) prep.SwitchPowerOnNow();
        }
        EXPECT_EQ(PowerSwitches(), c.switches);
    }
}

TEST(RunPreparationPower, TheEngineReachesThePreparationOnlyWhileTheRunLasts) {
    auto engine = std::make_unique<CommonAlgoNuc>();
    // Declared outside the inner block so that it outlives the engine's pointer to it.
    orvane::RunPreparation prep{orvane::RunDisplay{}};
    {
        // The guard sets the pointer and its destructor clears it. Without the clearing, an engine
        // that outlives the preparation would be left with a dangling pointer.
        const orvane::PreparedEngine prepared(*engine, prep);
        EXPECT_EQ(engine->m_pRunPreparation, &prep);
    }
    EXPECT_EQ(engine->m_pRunPreparation, nullptr);
}

}  // namespace
