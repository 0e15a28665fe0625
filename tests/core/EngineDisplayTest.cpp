// The engine's display access: colour values and their EEPROM records, the colour-correction
// matrix, test patterns and windows, progress, colour-engine control and display-state helpers.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "sim/Replies.h"
#include "tests/sim/StrayQueryReply.h"
#include "tests/core/EngineTest.h"

using enginetest::Access;
using enginetest::Entry;
using enginetest::MeterlessEngineRig;

namespace {

// Base fixture for tests on an engine that has already talked to its simulated display. A fatal
// failure in SetUp makes GoogleTest skip the test body, so the tests can rely on an initialised
// engine.
class EngineDisplay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.InitAndReadGeometry()); }
    CommonAlgoNuc& engine() { return *rig.engine; }
    // Initialisation has already sent frames. A test stores this count before it acts and then
    // looks only at frames from that index on, or adds to it to hit a particular later frame with
    // a fault.
    std::size_t FramesSoFar() const { return rig.display.RawFrames().size(); }
    MeterlessEngineRig rig;
};

}  // namespace

TEST(EngineSubCommand, SelectorTable) {
    struct Case {
        int fpga, write, mode;
        int sub;
    };
    // The expected codes are built from parts: 0x80 for a write, 0x10 for an FPGA register, and
    // the mode in the low bits, so an FPGA burst write is 0x80 + 0x10 + 2 = 0x92. Combinations
    // without a code give 0x99, including a flag of 2, which must not pass as true.
    const Case cases[] = {
        {1, 0, 0, 0x10}, {1, 0, 1, 0x11}, {1, 1, 0, 0x90}, {1, 1, 1, 0x91}, {1, 1, 2, 0x92},
        {0, 0, 0, 0x00}, {0, 0, 1, 0x01}, {0, 1, 0, 0x80}, {0, 1, 1, 0x81},
        // Bursts exist for FPGA registers only; reads have no burst.
        {0, 1, 2, 0x99}, {1, 0, 2, 0x99}, {0, 0, 2, 0x99}, {2, 1, 0, 0x99}, {1, 2, 0, 0x99},
        {1, 1, 3, 0x99},
    };
    auto engine = std::make_unique<CommonAlgoNuc>();
    for (const Case& c : cases) {
        EXPECT_EQ(engine->MakeSubCommand(c.fpga, c.write, c.mode), c.sub)
            << c.fpga << c.write << c.mode;
    }
}

TEST_F(EngineDisplay, GetColorValueScalesTheRegister) {
    struct Case {
        int raw;
        int value;
    };
    // The cases fit raw * 512 / 65535 rounded down: 0xFFFF gives 512, 0x8000 gives 256, and 0x007F
    // gives 0.99 and therefore 0. A rounding conversion would fail on that last one.
    for (const Case c : {Case{0xFFFF, 512}, Case{0xFF80, 511}, Case{0x0080, 1}, Case{0x007F, 0},
                         Case{0x8000, 256}}) {
        rig.display.SetRegister(0x44, c.raw);
        int value = -1;
        EXPECT_TRUE(engine().GetColorValue(0x44, &value));
        EXPECT_EQ(value, c.value) << std::hex << c.raw;
    }
}

TEST_F(EngineDisplay, GetColorValueFailureLeavesTheValue) {
    rig.handler.Faults().OnCommand(0xE1, sim::Fault{sim::Fault::Kind::NoReply, 0});
    // Any value the engine would not produce by itself serves here; a failed read must leave the
    // caller's variable as it was, not zero it.
    int value = 123;
    EXPECT_FALSE(engine().GetColorValue(0x40, &value));
    EXPECT_EQ(value, 123);
}

// One colour register with the value asked for and the bytes it must lead to. The raw value is
// value * 128, held at 0xFFFF: 4 gives 0x0200 and 511 gives 0xFF80, while 512 would give 0x10000
// and no longer fit in 16 bits.
struct ColourCase {
    int reg;
    int value;
    int raw;
    int record;  // EEPROM address of the register's record, 0 for none
};

class EngineSetColorValue : public EngineDisplay, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(EngineSetColorValue, WritesRegisterAndItsEepromRecordWhileAListIsStored) {
    const ColourCase c = GetParam();
    rig.display.StoreRegisterList();
    // A nonzero flag other than 1 still counts as a stored list, and it makes the engine's own
    // writing visible: the byte ends as 1 if the record was rewritten and remains 0x55 if the
    // EEPROM was left alone.
    rig.display.SetEeprom(0x81, 0x55);
    const std::size_t first = FramesSoFar();
    ASSERT_TRUE(engine().SetColorValue(c.reg, c.value));
    EXPECT_EQ(rig.display.Register(c.reg), c.raw);
    std::vector<Access> accesses = rig.Accesses(first);
    // A register without a record needs a single frame. Not even the flag is read, since its value
    // could not change anything.
    if (c.record == 0) {
        ASSERT_EQ(accesses.size(), 1u);
        EXPECT_EQ(accesses[0].sub, 0x90);
        EXPECT_EQ(accesses[0].address, c.reg);
        EXPECT_TRUE(rig.display.EepromWrites().empty());
        EXPECT_EQ(rig.display.Eeprom(0x81), 0x55);
        return;
    }
    // The stored-list flag is read before any EEPROM byte changes.
    ASSERT_GE(accesses.size(), 2u);
    EXPECT_EQ(accesses[0].sub, 0x90);
    EXPECT_EQ(accesses[0].address, c.reg);
    EXPECT_EQ(accesses[1].sub, 0x00);
    EXPECT_EQ(accesses[1].address, 0x81);
    // The record is rewritten between the control byte's 0 and 1.
    const std::vector<std::array<int, 2>> expected = {
        {0x81, 0},          {c.record, 0}, {c.record + 1, c.reg}, {c.record + 2, c.raw >> 8},
        {c.record + 3, c.raw & 0xFF}, {0x81, 1}};
    const auto& stored = rig.display.EepromWrites();
    // Has to be fatal, because the loop below indexes both lists by the expected size. The order
    // is compared as well as the content: a record written outside the 0 and 1 of the control byte
    // could be cut short while still marked as stored.
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stored[i].address, expected[i][0]) << i;
        EXPECT_EQ(stored[i].value, expected[i][1]) << i;
    }
    EXPECT_EQ(rig.display.Eeprom(c.record + 1), c.reg);
    EXPECT_EQ(rig.display.Eeprom(c.record + 2), c.raw >> 8);
    EXPECT_EQ(rig.display.Eeprom(c.record + 3), c.raw & 0xFF);
    EXPECT_EQ(rig.display.Eeprom(0x81), 1);
}

// Without a stored list (control byte 0x81 = 0) the register alone changes: an erased list must
// not become a stored one that the display and the next calibration would load.
TEST_P(EngineSetColorValue, WritesOnlyTheRegisterWhenNoListIsStored) {
    const ColourCase c = GetParam();
    rig.display.SetEeprom(0x81, 0);
    // Registers without a record have no address of their own to watch, so the one belonging to
    // 0x40 is checked instead. Filled with 0xFF, it would show any rewrite.
    const int record = c.record != 0 ? c.record : 0xC92C;
    for (int i = 0; i < 4; ++i) rig.display.SetEeprom(record + i, 0xFF);
    ASSERT_TRUE(engine().SetColorValue(c.reg, c.value));
    EXPECT_EQ(rig.display.Register(c.reg), c.raw);
    EXPECT_TRUE(rig.display.EepromWrites().empty());
    EXPECT_EQ(rig.display.Eeprom(0x81), 0);
    EXPECT_EQ(rig.display.Eeprom(record + 1), 0xFF);
}

// 0x40, 0x44 and 0x48 are the diagonal of the matrix registers and have records, as do 0x55 to
// 0x57. The last two cases, 0xF1 and the off-diagonal 0x41, have none and take the short path.
// Both ends of the scale, 0 and 512, are included.
INSTANTIATE_TEST_SUITE_P(
    Registers, EngineSetColorValue,
    ::testing::Values(ColourCase{0x40, 512, 0xFFFF, 0xC92C}, ColourCase{0x44, 256, 0x8000, 0xC93C},
                      ColourCase{0x48, 0, 0x0000, 0xC94C}, ColourCase{0x55, 4, 0x0200, 0xC954},
                      ColourCase{0x56, 511, 0xFF80, 0xC95C}, ColourCase{0x57, 1, 0x0080, 0xC964},
                      ColourCase{0xF1, 100, 0x3200, 0}, ColourCase{0x41, 512, 0xFFFF, 0}));

TEST_F(EngineDisplay, SetColorValueLeavesTheEepromAloneWhenTheStoredListFlagCannotBeRead) {
    rig.display.SetEeprom(0x81, 1);
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        // Sub-command 0x00 is a single read outside the FPGA, so only the flag read goes
        // unanswered and the register write before it succeeds. The call therefore returns false
        // although 0x44 already holds the new value.
        const bool flagRead = a.sub == 0x00 && a.address == 0x81;
        return sim::Kind4RawFault{flagRead ? sim::Kind4RawFault::Kind::Silent : sim::Kind4RawFault::Kind::None};
    });
    EXPECT_FALSE(engine().SetColorValue(0x44, 256));
    EXPECT_EQ(rig.display.Register(0x44), 0x8000);
    EXPECT_TRUE(rig.display.EepromWrites().empty());
    EXPECT_EQ(rig.display.Eeprom(0x81), 1);
}

// What the display loads from its register list at start-up decides both the matrix a calibration
// takes as the stored one and whether a colour write rewrites its entry. A list counts only where
// a flag makes the display load it and its entries name their own registers.
struct StartUpCase {
    const char* name;
    void (*prepare)(sim::Kind4Display&);  // from a display whose EEPROM is erased (all 0xFF)
    bool loads;  // some flag makes the display load its list
    bool own;    // and the matrix and colour entries are its own
};

// Nine different raw values, none equal to the 0x1111 later put in the live registers, so a
// swapped element or a live read in place of a stored one shows up.
constexpr int kStoredMatrix[9] = {0xF000, 0x0120, 0x0003, 0x0200, 0xE800, 0x0011, 0x0007, 0x0300, 0xF400};

// Loads the matrix into the live registers first, because StoreRegisterList takes the list from
// what the registers hold at that moment.
void StoreUserList(sim::Kind4Display& d) {
    for (int i = 0; i < 9; ++i) d.SetRegister(0x40 + i, kStoredMatrix[i]);
    d.StoreRegisterList();
}

// In an erased EEPROM the flags read 0xFF, which counts as set. The first case therefore has to
// zero flags to get a display without a list, while the erased case has a list that is loaded but
// names no register properly.
const StartUpCase kStartUpCases[] = {
    {"nothing stored", [](sim::Kind4Display& d) { for (int f : {0x81, 0x82, 0x83}) d.SetEeprom(f, 0); }, false, false},
    {"calibration image", StoreUserList, true, true},
    {"erased EEPROM", [](sim::Kind4Display&) {}, true, false},
    {"entries of another layout",
     [](sim::Kind4Display& d) {
         // Stores a valid list, then shifts only the register names by one entry; the values stay.
         // Going upwards, each name is copied before its source is overwritten: entry 10 at 0xC92C
         // gets the name of entry 11, then entry 11 that of entry 12.
         StoreUserList(d);
         // Each entry from 10 on names the register of the entry after it.
         for (int k = 10; k <= 24; ++k) d.SetEeprom(0xC904 + 4 * k + 1, d.Eeprom(0xC904 + 4 * (k + 1) + 1));
     },
     true, false},
    {"uniformity image over an erased list",
     [](sim::Kind4Display& d) {
         // The flag moves from 0x81 to 0x82 but the entries stay 0xFF, so a set flag alone must
         // not make the list count as the display's own.
         d.SetEeprom(0x81, 0);
         d.SetEeprom(0x82, 1);
     },
     true, false},
    {"DICOM image only",
     [](sim::Kind4Display& d) {
         StoreUserList(d);
         d.SetEeprom(0x81, 0);
         d.SetEeprom(0x83, 1);
     },
     true, true},
    {"gamma image only",
     [](sim::Kind4Display& d) {
         StoreUserList(d);
         d.SetEeprom(0x81, 0);
         d.SetEeprom(0x80, 1);
     },
     true, true},
};

class EngineStartUpList : public EngineDisplay, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(EngineStartUpList, DecidesTheStoredMatrixAndTheMirroredEntry) {
    const StartUpCase& c = GetParam();
    c.prepare(rig.display);
    // Done after prepare, so the live registers differ from whatever was stored. A matrix of
    // 0x1111 would mean that the engine had read the registers.
    for (int i = 0; i < 9; ++i) rig.display.SetRegister(0x40 + i, 0x1111);  // live, not stored
    // The list takes 4 bytes ahead of its entries and then 29 entries of 4 bytes each, which puts
    // entry k at 0xC904 + 4 * k. The copy is compared afterwards to show that nothing in it moved.
    const std::vector<int> list = rig.display.EepromBytes(0xC900, 4 + 4 * 29);
    const std::vector<int> flags = rig.display.EepromBytes(0x80, 4);

    double m[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    // The matrix comes back as raw 16-bit numbers, not scaled to 0..1. On refusal the -1 entries
    // must survive, so a caller never gets a half-filled matrix.
    EXPECT_EQ(engine().ReadStoredCCMatrix(m), c.own);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i / 3][i % 3], c.own ? kStoredMatrix[i] : -1) << i;

    // The register is written either way; the entry only where the list is the display's own.
    // Elsewhere the value lasts until power-off, as on a display without a list.
    EXPECT_TRUE(engine().SetColorValue(0x44, 256));
    EXPECT_EQ(rig.display.Register(0x44), 0x8000);
    if (!c.own) {
        EXPECT_TRUE(rig.display.EepromWrites().empty());
        EXPECT_EQ(rig.display.EepromBytes(0xC900, 4 + 4 * 29), list);
        EXPECT_EQ(rig.display.EepromBytes(0x80, 4), flags);
        return;
    }
    // Entry 14 lies at 0xC904 + 56 = 0xC93C and holds a zero byte, the register number and the
    // value with its high byte first: 256 becomes 0x8000, hence 0x80 and 0.
    EXPECT_EQ(rig.display.EepromBytes(0xC93C, 4), (std::vector<int>{0, 0x44, 0x80, 0}));
    // Holds also where the case had set 0x81 to 0 and another flag made the list count: rewriting
    // the entry ends by setting this control byte to 1.
    EXPECT_EQ(rig.display.Eeprom(0x81), 1);
    // The restart proves that the entry is usable and not merely written. 0x44 comes back with the
    // new value, and 0x40 with its stored 0xF000 in place of the live 0x1111.
    rig.display.PowerCycle();
    EXPECT_EQ(rig.display.Register(0x44), 0x8000);
    EXPECT_EQ(rig.display.Register(0x40), kStoredMatrix[0]);
}

INSTANTIATE_TEST_SUITE_P(Lists, EngineStartUpList, ::testing::ValuesIn(kStartUpCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so everything else is dropped: "erased EEPROM" becomes
                             // "erasedEEPROM". Case names must therefore still differ once their
                             // spaces are gone.
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST_F(EngineDisplay, StoredMatrixWithAnEntryThatCannotBeReadIsNone) {
    StoreUserList(rig.display);
    // Every read of entry 14 (0x44's) goes unanswered, its repeats included.
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        // Covers the four bytes of the entry, so it hits whether they are read singly or as a
        // block.
        const bool hit = !a.IsWrite() && !a.IsFpga() && a.address >= 0xC93C && a.address < 0xC940;
        return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Silent : sim::Kind4RawFault::Kind::None};
    });
    double m[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    // Entries 10 to 13 can be read, yet no element may change. The stored matrix is handed over
    // whole or not at all, unlike ReadCCMatrix, which leaves the part it has read.
    EXPECT_FALSE(engine().ReadStoredCCMatrix(m));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i / 3][i % 3], -1) << i;
}

TEST_F(EngineDisplay, SetColorValueRefusesValuesOutsideTheGainScale) {
    rig.display.SetRegister(0x40, 0x1234);
    const std::size_t first = FramesSoFar();
    // The valid range is 0 to 512, so -1 and 513 are the nearest values outside. The largest int
    // would overflow if it were multiplied before the range check. Refusal has to come before any
    // frame is sent.
    for (int value : {-999, -1, 513, 1000, 0x7FFFFFFF}) {
        EXPECT_FALSE(engine().SetColorValue(0x40, value)) << value;
    }
    EXPECT_EQ(FramesSoFar(), first);
    EXPECT_EQ(rig.display.Register(0x40), 0x1234);
}

TEST_F(EngineDisplay, SetColorValueStopsAtTheFirstFailedEepromWrite) {
    // After this point: the register write, the flag read, the entry read, the control byte,
    // then the record's first byte: refuse that one (and its repetitions).
    const int first = static_cast<int>(FramesSoFar());
    // Counting from first, frame 0 is the register write and frame 3 sets the control byte to 0,
    // so the refusals start at frame 4. Using >= also catches the transport's repeats of the
    // refused frame.
    rig.display.SetRawFaultHook([first](const std::vector<std::uint8_t>&, int index) {
        return sim::Kind4RawFault{index >= first + 4 ? sim::Kind4RawFault::Kind::Refuse
                                                     : sim::Kind4RawFault::Kind::None};
    });
    rig.display.StoreRegisterList();
    EXPECT_FALSE(engine().SetColorValue(0x55, 4));
    EXPECT_EQ(rig.display.Register(0x55), 0x0200);
    // The closing 1 is never sent after a failure. The 0 left behind keeps a partly written entry
    // from passing as a stored list.
    EXPECT_EQ(rig.display.Eeprom(0x81), 0);  // the record is marked incomplete
}

TEST_F(EngineDisplay, IdentityMatrixGoesOutAsOneBlock) {
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Gives the off-diagonal registers a nonzero start, so their final 0 must come from the block
    // and not from the initial state.
    for (int i = 0; i < 9; ++i) rig.display.SetRegister(0x40 + i, 0x1111);
    const std::size_t first = FramesSoFar();
    EXPECT_EQ(engine().SetCCMatrix(identity), 1);
    const auto& frames = rig.display.RawFrames();
    // One frame for all nine registers: nine single writes would show the display mixed matrices
    // in between.
    ASSERT_EQ(frames.size(), first + 1);
    const sim::RegisterAccess& a = rig.display.RegisterAccesses().back();
    EXPECT_EQ(a.frame, first);
    EXPECT_EQ(a.values.size(), 9u);  // nine 16-bit values from the start address
    // 0x91 is the FPGA write in mode 1, where consecutive registers follow from one start address.
    EXPECT_EQ(a.sub, 0x91);
    EXPECT_EQ(a.address, 0x40);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(rig.display.Register(0x40 + i), i % 4 == 0 ? 0xFFFF : 0) << i;
    }
    // The engine's own copy of the matrix is not touched.
    EXPECT_EQ(engine().m_ccMatrix[0][0], 0u);
}

TEST_F(EngineDisplay, MatrixCoefficientsSaturateInsteadOfWrapping) {
    const double m[3][3] = {{1.5, 0.99999, 0.5}, {-0.25, 1.0000001, 0.0}, {2.0, 0.25, 1.0}};
    // Each coefficient is multiplied by 65535, cut to an integer and held within 0 and 0xFFFF. 0.5
    // gives 32767.5 and so 32767, and -0.25 gives 0. Without the limit, 1.5 would give 98302 and
    // wrap to 32766, a dimmer colour instead of a full one.
    const int expected[9] = {0xFFFF, 65534, 32767, 0, 0xFFFF, 0, 0xFFFF, 16383, 0xFFFF};
    EXPECT_EQ(engine().SetCCMatrix(m), 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.display.Register(0x40 + i), expected[i]) << i;
}

TEST_F(EngineDisplay, ReadAndRestoreMatrixRoundTrip) {
    const int original[9] = {0xF000, 0x0010, 0, 0x0100, 0xE000, 0x0001, 0, 0x0002, 0xFFFF};
    for (int i = 0; i < 9; ++i) rig.display.SetRegister(0x40 + i, original[i]);
    double saved[3][3] = {};
    ASSERT_TRUE(engine().ReadCCMatrix(saved));
    EXPECT_EQ(saved[1][1], 0xE000);
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_EQ(engine().SetCCMatrix(identity), 1);
    // The saved matrix holds raw register values such as 0xE000, so it has to go back through
    // RestoreCCMatrix. SetCCMatrix expects coefficients around 0..1 and would drive every saved
    // value of 1 or more to 0xFFFF.
    EXPECT_EQ(engine().RestoreCCMatrix(saved), 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.display.Register(0x40 + i), original[i]) << i;
}

TEST_F(EngineDisplay, ReadMatrixStopsAtTheFirstFailedRead) {
    for (int i = 0; i < 9; ++i) rig.display.SetRegister(0x40 + i, 100 + i);
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        // The registers are read one at a time with 0x10, row by row. 0x44 is element [1][1], so
        // the four before it are already stored as 100 to 103 when the read fails, and the rest
        // keep their -1. Callers must not use the matrix after false.
        const bool hit = a.sub == 0x10 && a.address == 0x44;
        return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Silent
                                      : sim::Kind4RawFault::Kind::None};
    });
    double cc[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    EXPECT_FALSE(engine().ReadCCMatrix(cc));
    EXPECT_EQ(cc[0][0], 100);
    EXPECT_EQ(cc[1][0], 103);
    EXPECT_EQ(cc[1][1], -1);
    EXPECT_EQ(cc[2][2], -1);
}

TEST(EngineClipIntensity, ClipsAndNormalises) {
    struct Case {
        std::array<double, 3> in, out;
        double max;
    };
    // Negative values become 0 first, and the largest remaining one is kept as m_maxIntensity.
    // Only if it exceeds 1 are all three divided by it: with 1.2, the 0.6 becomes 0.5. A maximum
    // of 0.8 leaves the values alone, and one of 0 must not be divided by.
    const Case cases[] = {
        {{1.2, -0.1, 0.6}, {1.0, 0.0, 0.5}, 1.2},
        {{0.8, 0.5, 0.3}, {0.8, 0.5, 0.3}, 0.8},
        {{-1.0, -2.0, -3.0}, {0.0, 0.0, 0.0}, 0.0},
        {{0.5, 2.0, 1.0}, {0.25, 1.0, 0.5}, 2.0},
    };
    auto engine = std::make_unique<CommonAlgoNuc>();
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) engine->Intensity_RGB[i] = c.in[static_cast<std::size_t>(i)];
        engine->ClipIntensity(engine->Intensity_RGB);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(engine->Intensity_RGB[i], c.out[static_cast<std::size_t>(i)]);
        }
        EXPECT_DOUBLE_EQ(engine->m_maxIntensity, c.max);
    }
}

// The codes are given on the 10-bit scale. For an input that is not 10-bit they are sent divided
// by 4 and rounded down, so 1023 becomes 255, 7 becomes 1 and 3 becomes 0; a 10-bit input gets
// them unchanged.
struct PatternCase {
    int tenBit;
    int mode;
    std::array<int, 3> codes;
    std::array<int, 3> sent;
};

// Does not build on EngineDisplay, because the input depth and the geometry must be in the
// display's settings before the rig initialises.
class EngineGenPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(EngineGenPattern, LeavesThePatternRegisters) {
    const PatternCase c = GetParam();
    sim::Kind4Settings display;
    display.inputTenBit = c.tenBit;
    display.hActive = 3840;
    display.vActive = 2160;
    MeterlessEngineRig rig({}, display);
    ASSERT_TRUE(rig.InitAndReadGeometry());
    ASSERT_TRUE(rig.engine->GenPattern(c.mode, c.codes[0], c.codes[1], c.codes[2], 100, 200, 300,
                                       400));
    EXPECT_EQ(rig.display.Register(0xE5), 100);
    EXPECT_EQ(rig.display.Register(0xE6), 200);
    EXPECT_EQ(rig.display.Register(0xE7), 300);
    EXPECT_EQ(rig.display.Register(0xE8), 400);
    EXPECT_EQ(rig.display.Register(0x51), c.sent[0]);
    EXPECT_EQ(rig.display.Register(0x5E), c.sent[1]);
    EXPECT_EQ(rig.display.Register(0x5F), c.sent[2]);
    EXPECT_EQ(rig.display.Register(0x50), c.mode);
    // The engine keeps what it sent in two lists of 4-byte entries: a zero byte, the register,
    // then the value with its high byte first. Entry 27 holds the pattern mode, and both lists
    // have to agree on it.
    const std::vector<std::uint8_t> entry27{0x00, 0x50, 0x00, static_cast<std::uint8_t>(c.mode)};
    EXPECT_EQ(Entry(rig.engine->m_regList, 27), entry27);
    EXPECT_EQ(Entry(rig.engine->m_regList2, 27), entry27);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EngineGenPattern,
    ::testing::Values(PatternCase{0, 14, {1020, 1023, 3}, {255, 255, 0}},
                      PatternCase{1, 14, {1020, 1023, 3}, {1020, 1023, 3}},
                      PatternCase{0, 13, {512, 4, 7}, {128, 1, 1}},
                      // The pattern off still carries the colour and the window.
                      PatternCase{1, 0, {10, 20, 30}, {10, 20, 30}}));

// The last argument selects the display; without it the set ID from the record is used. The frames
// are counted exactly: five unanswered ones for display 5 and one that is answered, 6 in total.
TEST_F(EngineDisplay, GenPatternIsOneListFrameAndAddressesTheGivenDisplay) {
    const std::size_t first = FramesSoFar();
    // Display 5 is not this display: it ignores the frames addressed to 5, which the transport
    // sends five times; the next pattern goes to the record's display, which answers.
    rig.engine->GenPattern(14, 0, 0, 0, 0, 1920, 0, 1080, 5);
    EXPECT_EQ(rig.display.Register(0x50), 0);
    rig.engine->GenPattern(14, 0, 0, 0, 0, 1920, 0, 1080);
    EXPECT_EQ(rig.display.Register(0x50), 14);
    const auto& frames = rig.display.RawFrames();
    ASSERT_EQ(frames.size(), first + 6);
    for (std::size_t i = first; i < first + 5; ++i) EXPECT_EQ(frames[i][2], 5) << i;
    EXPECT_EQ(frames[first + 5][2], rig.record.GetSetID());
    EXPECT_EQ(frames[first][4], 0x90);
    // Byte 3 gives the length: eight registers of four bytes each, plus one for the sub-command,
    // 33 in all. This shows that window, colour and mode travel together in a single frame.
    EXPECT_EQ(frames[first][3], 4 * 8 + 1);
}

TEST_F(EngineDisplay, GenPatternFailureStillRecordsTheMode) {
    rig.handler.Faults().OnCommand(0xE1, sim::Fault{sim::Fault::Kind::Refuse, 0});
    EXPECT_FALSE(engine().GenPattern(13, 0, 0, 0, 0, 10, 0, 10));
    // The list holds the mode that was asked for even though the display refused it, so after a
    // failure it can differ from the display's register 0x50.
    EXPECT_EQ(Entry(engine().m_regList, 27), (std::vector<std::uint8_t>{0x00, 0x50, 0x00, 13}));
    EXPECT_NE(rig.display.Register(0x50), 13);
}

TEST_F(EngineDisplay, GenPatternOnModel4EKeepsTheSecondList) {
    // Changed only after initialisation, so just the call under test sees the model code. For 0x4E
    // the second list is left out, and its entry stays all zero.
    rig.record.Settings().modelCode = 0x4E;
    ASSERT_TRUE(engine().GenPattern(14, 0, 0, 0, 0, 10, 0, 10));
    EXPECT_EQ(Entry(engine().m_regList, 27), (std::vector<std::uint8_t>{0x00, 0x50, 0x00, 14}));
    EXPECT_EQ(Entry(engine().m_regList2, 27), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(EngineDisplay, SetWindowWritesBothGroupsAndTheList) {
    const std::size_t first = FramesSoFar();
    ASSERT_TRUE(engine().SetWindow(0, 1920, 0, 1080));
    const std::vector<Access> writes = rig.Accesses(first);
    // The same window goes to two register groups. All of 0x5A to 0x5D is written before 0x60 to
    // 0x63 begins, and the order of the accesses is checked as well as the result.
    const int order[8][2] = {{0x5A, 0},    {0x5B, 1920}, {0x5C, 0},    {0x5D, 1080},
                             {0x60, 0},    {0x61, 1920}, {0x62, 0},    {0x63, 1080}};
    ASSERT_EQ(writes.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(writes[static_cast<std::size_t>(i)].address, order[i][0]);
        EXPECT_EQ(rig.display.Register(order[i][0]), order[i][1]);
    }
    // In the list the two groups alternate: the first takes the even entries 2 to 8 and the second
    // the odd ones 3 to 9. The list order thus differs from the write order. 1920 is 0x0780 and is
    // stored as 0x07, 0x80.
    const int entries[8][3] = {{2, 0x5A, 0},    {3, 0x60, 0},    {4, 0x5B, 1920}, {5, 0x61, 1920},
                               {6, 0x5C, 0},    {7, 0x62, 0},    {8, 0x5D, 1080}, {9, 0x63, 1080}};
    for (const auto& e : entries) {
        const std::vector<std::uint8_t> bytes{0x00, static_cast<std::uint8_t>(e[1]),
                                              static_cast<std::uint8_t>(e[2] >> 8),
                                              static_cast<std::uint8_t>(e[2] & 0xFF)};
        EXPECT_EQ(Entry(engine().m_regList, e[0]), bytes) << e[0];
    }
}

TEST_F(EngineDisplay, SetWindowStopsAtTheFirstFailedWrite) {
    // Writes of 0x5C are refused: 0x5A and 0x5B are recorded, nothing after.
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool hit = a.sub == 0x90 && a.address == 0x5C;
        return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse
                                      : sim::Kind4RawFault::Kind::None};
    });
    EXPECT_FALSE(engine().SetWindow(1, 2, 3, 4));
    EXPECT_EQ(Entry(engine().m_regList, 2), (std::vector<std::uint8_t>{0x00, 0x5A, 0x00, 1}));
    EXPECT_EQ(Entry(engine().m_regList, 4), (std::vector<std::uint8_t>{0x00, 0x5B, 0x00, 2}));
    EXPECT_EQ(Entry(engine().m_regList, 6), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Entry 3 is empty although entry 4 is filled, because it belongs to 0x60 in the second group,
    // which is not reached once the first group has failed.
    EXPECT_EQ(Entry(engine().m_regList, 3), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_NE(rig.display.Register(0x60), 1);
}

TEST_F(EngineDisplay, UpdateProgressReportsRemainingTime) {
    struct Case {
        int total, percent, stage;
        std::array<int, 3> reported;
    };
    // The time left is total * (100 - percent) / 100: 3 at 33 percent gives 2.01, reported as 2.
    // At 96 and 97 percent the report stays at 1 and 95, so the end is not shown early; only 100
    // gives 0. In the last case total * percent would exceed an int.
    const Case cases[] = {
        {20, 0, 1, {20, 0, 1}},    {20, 50, 2, {10, 50, 2}}, {20, 97, 3, {1, 95, 3}},
        {20, 100, 4, {0, 100, 4}}, {3, 33, 2, {2, 33, 2}},   {20, 96, 1, {1, 95, 1}},
        // A percentage beyond the ends never reports a negative or inflated time.
        {20, 150, 5, {0, 100, 5}}, {20, -10, 1, {20, 0, 1}}, {2000000000, 50, 1, {1000000000, 50, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(engine().UpdateProgress(c.total, c.percent, c.stage));
        ASSERT_FALSE(rig.gui.Progress().empty());
        EXPECT_EQ(rig.gui.Progress().back(), c.reported) << c.total << " " << c.percent;
    }
    engine().SetProgressEstimate(42);
    EXPECT_EQ(engine().m_expectedTotal, 42);
}

TEST_F(EngineDisplay, ColourEngineControlByTheDisplaysAnswer) {
    EXPECT_TRUE(engine().SendColorEngineControl(2, 0));
    ASSERT_EQ(rig.display.ColourEngineCommands().size(), 1u);
    EXPECT_EQ(rig.display.ColourEngineCommands()[0], (std::array<std::uint8_t, 2>{2, 0}));
    // The fault is limited to one command, so each failure below comes from its own fault, and the
    // final call shows that a refusal and a silence leave nothing behind that blocks the next
    // command.
    rig.handler.Faults().OnCommand(0xE3, sim::Fault{sim::Fault::Kind::Refuse, 0}, 1);
    EXPECT_FALSE(engine().SendColorEngineControl(2, 0));
    rig.handler.Faults().OnCommand(0xE3, sim::Fault{sim::Fault::Kind::NoReply, 0}, 1);
    EXPECT_FALSE(engine().SendColorEngineControl(4, 2));
    EXPECT_TRUE(engine().SendColorEngineControl(4, 3));
}

namespace {

// The kind-4 display, but answering setting 0x84 in the 0xFF start form.
class FFForm84Display : public sim::Kind4Display {
public:
    using Kind4Display::Kind4Display;
    // Empty data marks a query, and only that is answered differently. A set still reaches the
    // base class, so it would really change the setting and appear as a second call.
    sim::Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) override {
        if (command == 0x84 && data.empty()) return sim::FFReply(1);
        return Kind4Display::OnCommand(command, data);
    }
};

}  // namespace

TEST(EngineVideoWallStatus, ClearsSetting84OnlyWhereAllowed) {
    struct Case {
        int setting84;
        bool hasFeatureInfo;
        int videoWallMode;
        bool cleared;
    };
    // The setting is cleared only if it reads 1, the record has feature information and the video
    // wall mode is 0. Each further case breaks one of these conditions.
    const Case cases[] = {
        {1, true, 0, true}, {0, true, 0, false}, {1, false, 0, false}, {1, true, 2, false},
    };
    for (const Case& c : cases) {
        sim::RecordSettings record;
        record.hasFeatureInfo = c.hasFeatureInfo;
        record.videoWallMode = c.videoWallMode;
        sim::Kind4Settings display;
        display.setting84 = static_cast<std::uint8_t>(c.setting84);
        MeterlessEngineRig rig(record, display);
        rig.Init();
        rig.engine->SetVideoWallStatus();
        EXPECT_EQ(rig.display.Setting84(), c.cleared ? 0 : c.setting84) << c.setting84;
        // The query is sent in every case and a set follows only when clearing. The count is
        // needed for the case that starts at 0, where the setting alone could not reveal a
        // needless set.
        EXPECT_EQ(rig.handler.CallsOf(0x84).size(), c.cleared ? 2u : 1u);
    }
    // A silent display: nothing more is sent.
    MeterlessEngineRig silent;
    silent.Init();
    silent.handler.Faults().OnCommand(0x84, sim::Fault{sim::Fault::Kind::NoReply, 0});
    silent.engine->SetVideoWallStatus();
    // Exactly one call: silence is neither followed by another query nor taken as a value to
    // clear.
    EXPECT_EQ(silent.handler.CallsOf(0x84).size(), 1u);
}

TEST(EngineVideoWallStatus, FFStartFormNeverClears) {
    sim::RecordSettings record;
    record.hasFeatureInfo = true;
    FFForm84Display display;
    sim::DisplayRecord rec(record);
    // Handler, record and clock are put together by hand around the special display. The clock
    // must be installed before the engine is used, so that any wait runs in virtual time.
    sim::CommandHandler handler(&display);
    auto engine = std::make_unique<CommonAlgoNuc>();
    orvane::VirtualClock clock;
    orvane::ScopedClock scoped(clock);
    engine->Initialize(nullptr, nullptr, &handler, &rec, nullptr, 0, 0);
    engine->SetVideoWallStatus();
    EXPECT_EQ(handler.CallsOf(0x84).size(), 1u);
}

// A reply that does not answer the 0x84 query with an accepted value is no reason to clear the
// user's setting, whatever its value byte holds.
TEST(EngineVideoWallStatus, StrayRepliesLeaveTheUsersSetting) {
    for (const stray_query::StrayCase& c : stray_query::kStrays) {
        SCOPED_TRACE(c.name);
        sim::RecordSettings record;
        record.hasFeatureInfo = true;
        sim::Kind4Settings settings;
        // The display really holds 2 while the stray reply carries 1, the value that would
        // normally be cleared. If the reply were believed, the setting would end up as 0.
        settings.setting84 = 2;
        MeterlessEngineRig rig(record, settings);
        stray_query::StrayQueryDisplay<sim::Kind4Display> display(settings, 0x84, c.stray, 1);
        rig.handler.SetModel(&display);
        rig.Init();
        rig.engine->SetVideoWallStatus();
        EXPECT_EQ(display.Setting84(), 2);
        // The local display is declared after the rig and so is destroyed first. Pointing the
        // handler back at the rig's own display keeps it from holding a dangling pointer while the
        // rig is torn down.
        rig.handler.SetModel(&rig.display);
    }
}

TEST(EngineDisplayState, PictureModeFirstModels) {
    auto engine = std::make_unique<CommonAlgoNuc>();
    // Below 80 only single codes count, and their neighbours are listed in the second loop. From
    // 80 on the tested codes all count, up to 255; 0x4F + 1 is 80 again, written as the step past
    // the refused 79.
    for (int code : {70, 73, 74, 77, 80, 81, 0x4F + 1, 255}) {
        EXPECT_TRUE(engine->IsPictureModeFirstModel(code)) << code;
    }
    for (int code : {0, 69, 71, 72, 75, 76, 78, 79}) {
        EXPECT_FALSE(engine->IsPictureModeFirstModel(code)) << code;
    }
}

TEST(EngineDisplayState, PanelType19or21NeedsFeatureInfo) {
    struct Case {
        bool hasFeatureInfo;
        int panelType;
        bool expected;
    };
    // Type 20 lies between the two accepted ones and must be refused, so the values are compared
    // singly and not as a range. Without feature information the panel type is not relied on, even
    // if it would match.
    const Case cases[] = {{true, 19, true}, {true, 21, true}, {true, 20, false},
                          {false, 19, false}, {false, 21, false}};
    for (const Case& c : cases) {
        sim::RecordSettings settings;
        settings.hasFeatureInfo = c.hasFeatureInfo;
        settings.panelType = c.panelType;
        MeterlessEngineRig rig(settings);
        // Asked before Init() has given the engine its record, the question must be answered with
        // false and not by reading through a missing record.
        EXPECT_FALSE(rig.engine->IsPanelType19or21(0));  // no record yet
        rig.Init();
        EXPECT_EQ(rig.engine->IsPanelType19or21(0x70), c.expected) << c.panelType;
    }
}
