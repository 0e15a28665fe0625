// The DICOM engine operations against a simulated colour-engine display and on their own: the initial
// and final FPGA writes (table banks, colour path, register list, EEPROM images, model 0x4E,
// transfer repeats and failures), the look-up-table construction and the GSDF.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/EngineTest.h"
#include "orvane/adjust/DicomSampleSearch.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "sim/GsdfReference.h"

namespace {

using enginetest::MeterlessEngineRig;

// This register picks which table RAM takes the data that follows. In the tests here value 2
// selects the green table, and 0 leaves no table selected.
constexpr int kSelect = 0x01;

using sim::gsdf::StandardJnd;

// The ramp rises by 63 an entry, so a shifted, dropped or byte-swapped entry shows up. Entry 1023
// is 2 + 1023 * 63 = 64451, or 0xFBC3, which still fits 16 bits. Entries from `filled` on stay 0,
// which is the expected tail of a 256-entry table.
std::vector<int> TestLut(int filled) {
    std::vector<int> lut(1024, 0);
    for (int i = 0; i < filled; ++i) lut[static_cast<std::size_t>(i)] = 2 + i * 63;
    return lut;
}

// Entries 10..18 of the display's stored list: registers 0x40..0x48 with `matrix`, row by row.
void StoreMatrixEntries(sim::Kind4Display& d, const int (&matrix)[9]) {
    for (int e = 0; e < 9; ++e) {
        // A stored entry is four bytes: register address, then value, both high byte first. For e
        // = 4 and a value of 0xE800 that gives 0, 0x44, 0xE8, 0x00.
        const int bytes[4] = {0, 0x40 + e, matrix[e] >> 8, matrix[e] & 0xFF};
        // 0xC92C is where entry 10 begins, so matrix element 4 lands at 0xC93C. The bytes are set
        // whether or not flag 0x81 says a list is stored; each test sets that flag itself.
        for (int b = 0; b < 4; ++b) d.SetEeprom(0xC92C + 4 * e + b, bytes[b]);
    }
}

// Sub-command 0x90 writes one register. Table data travels under 0x91 or 0x92, so this predicate
// matches a select or mode write without catching the table transfers.
bool IsSingleWrite(const sim::RegisterAccess& a, int reg, int value) {
    return a.sub == 0x90 && a.address == reg && a.Value() == value;
}

// ---- Final write --------------------------------------------------------------------------------

struct FinalCase {
    // 1 means a 1024-entry table, 0 a 256-entry one.
    int inputTenBit;
    // Starting content of register 0xF6, the bank being shown. The write has to fill the other
    // one.
    int bankInUse;
};

class DicomFinalWrite : public ::testing::TestWithParam<FinalCase> {};

TEST_P(DicomFinalWrite, LoadsTheOtherBankAndLeavesANeutralColourPath) {
    const FinalCase c = GetParam();
    sim::Kind4Settings ks;
    ks.inputTenBit = c.inputTenBit;
    MeterlessEngineRig rig({}, ks);
    ASSERT_TRUE(rig.InitAndReadGeometry());
    rig.display.SetRegister(0xF6, c.bankInUse);
    // With flag 0x81 at 0 no list counts as stored, so the write must fall back to the identity
    // matrix rather than read one from the EEPROM.
    rig.display.SetEeprom(0x81, 0);
    // A user matrix and offsets the write must replace.
    rig.display.SetRegister(0x41, 0x1234);
    rig.display.SetRegister(0x44, 0x8000);
    rig.display.SetRegister(0x55, 0x40);
    // 77 is a marker: the final check for 0 passes only if the window start was really written
    // again.
    rig.display.SetRegister(0x5A, 77);
    const int filled = c.inputTenBit == 1 ? 1024 : 256;
    const std::vector<int> lut = TestLut(filled);
    rig.engine->reg_in_bit = 1 - c.inputTenBit;  // stale: the write re-reads it

    ASSERT_TRUE(rig.engine->FinalDicomFPGAWrite(lut.data(), 1));

    // Loading the bank that is not shown keeps a half-written table off the screen. The switch has
    // to come after the data.
    const int written = c.bankInUse == 0 ? 1 : 0;
    EXPECT_EQ(rig.engine->reg_in_bit, c.inputTenBit);
    // Both bank registers must end on the bank just filled. If 0xF6 stayed behind, the display
    // would go on showing the old table.
    EXPECT_EQ(rig.display.Register(0xF5), written);
    EXPECT_EQ(rig.display.Register(0xF6), written);
    EXPECT_TRUE(rig.display.TGammaEnabled());
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rig.display.ShownTGamma(ch), lut) << "channel " << ch;
    EXPECT_EQ(rig.display.Register(kSelect), 0);
    // The nine registers hold a 3x3 matrix row by row, so e % 4 == 0 picks elements 0, 4 and 8,
    // the diagonal. 0xFFFF stands for full scale there.
    for (int e = 0; e < 9; ++e) EXPECT_EQ(rig.display.Register(0x40 + e), e % 4 == 0 ? 0xFFFF : 0);
    for (int i = 0; i < 3; ++i) {
        // 0x400 is the neutral value of the three registers from 0x52, and 0 that of the three
        // offsets from 0x55. The 0x40 planted in 0x55 above must be gone.
        EXPECT_EQ(rig.display.Register(0x52 + i), 0x400);
        EXPECT_EQ(rig.display.Register(0x55 + i), 0);
    }
    EXPECT_EQ(rig.display.Register(0x5A), 0);
    EXPECT_EQ(rig.display.Register(0x5B), 1920);
    EXPECT_EQ(rig.display.Register(0x61), 1920);
    EXPECT_EQ(rig.display.Register(0x5D), 1080);
    EXPECT_EQ(rig.display.Register(0x63), 1080);
    EXPECT_EQ(rig.display.Register(0x68), 0x3F);
    EXPECT_EQ(rig.display.Register(0x69), 0x3F);

    // EEPROM images: the filled entries big-endian in all three, zeros after them.
    const std::uint8_t* images[3] = {rig.engine->m_dicomLutR, rig.engine->m_dicomLutG, rig.engine->m_dicomLutB};
    for (const std::uint8_t* image : images) {
        // The loop runs over all 1024 entries for an 8-bit input too, so the zeros from entry 256
        // on are checked along with the data. Entry 255 is 16067, stored as 0x3E, 0xC3.
        for (int i = 0; i < 1024; ++i) {
            const int v = i < filled ? lut[static_cast<std::size_t>(i)] : 0;
            ASSERT_EQ(image[2 * i], (v >> 8) & 0xFF) << i;
            ASSERT_EQ(image[2 * i + 1], v & 0xFF) << i;
        }
    }

    // Register list entries 0..27 in both copies (the model is not 0x4E); entry 28 untouched.
    const int expected[28][2] = {{0x68, 0x3F}, {0x69, 0x3F}, {0x5A, 0},     {0x60, 0},     {0x5B, 1920},
                                 {0x61, 1920}, {0x5C, 0},    {0x62, 0},     {0x5D, 1080},  {0x63, 1080},
                                 {0x40, 0xFFFF}, {0x41, 0},  {0x42, 0},     {0x43, 0},     {0x44, 0xFFFF},
                                 {0x45, 0},    {0x46, 0},    {0x47, 0},     {0x48, 0xFFFF}, {0x52, 0x400},
                                 {0x55, 0},    {0x53, 0x400}, {0x56, 0},    {0x54, 0x400}, {0x57, 0},
                                 {0x20, 1},    {0x80, 1},    {0x50, 0}};
    // Matrix elements sit at entries 10 to 18. After them each 0x52-group register is followed by
    // its offset, so entries 19 to 24 alternate between the two groups. Code that patches an entry
    // by index relies on this order.
    for (const FpgaRegisterList* list : {&rig.engine->m_regList, &rig.engine->m_regList2}) {
        for (int i = 0; i < 28; ++i) {
            // The casts are needed because braces refuse a narrowing conversion from a run-time
            // int to a byte. Row 0 becomes 0, 0x68, 0, 0x3F.
            const std::vector<std::uint8_t> want = {
                static_cast<std::uint8_t>(expected[i][0] >> 8), static_cast<std::uint8_t>(expected[i][0] & 0xFF),
                static_cast<std::uint8_t>(expected[i][1] >> 8), static_cast<std::uint8_t>(expected[i][1] & 0xFF)};
            EXPECT_EQ(enginetest::Entry(*list, i), want) << "entry " << i;
        }
        // A non-zero entry 28 would mean the list had grown past the 28 entries expected here.
        EXPECT_EQ(enginetest::Entry(*list, 28), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(DicomInputAndBank, DicomFinalWrite,
                         ::testing::Values(FinalCase{1, 0}, FinalCase{1, 1}, FinalCase{0, 0}, FinalCase{0, 1}));

TEST(DicomFinalWriteMatrix, AStoredCalibrationKeepsItsMatrix) {
    MeterlessEngineRig rig;
    ASSERT_TRUE(rig.InitAndReadGeometry());
    // Every off-diagonal value differs from its mirror element (0x0100 against 0x0300, 0x0002
    // against 0x0010, 0x0000 against 0x0020), so a transposed matrix fails the checks.
    const int stored[9] = {0xF000, 0x0100, 0x0002, 0x0300, 0xE800, 0x0000, 0x0010, 0x0020, 0xFA00};
    // Flag 0x81 is what makes the write take the stored entries. Compare the test above, where 0
    // leads to the identity.
    rig.display.SetEeprom(0x81, 1);
    StoreMatrixEntries(rig.display, stored);
    const std::vector<int> lut = TestLut(1024);
    ASSERT_TRUE(rig.engine->FinalDicomFPGAWrite(lut.data(), 1));
    for (int e = 0; e < 9; ++e) {
        EXPECT_EQ(rig.display.Register(0x40 + e), stored[e]);
        EXPECT_EQ(rig.engine->m_ccMatrix[e / 3][e % 3], static_cast<std::uint32_t>(stored[e]));
        // The matrix must agree in three places: the registers, the engine's own copy and the list
        // image. If the list differed, the EEPROM would be given another matrix than the one in
        // use.
        const std::vector<std::uint8_t> entry = enginetest::Entry(rig.engine->m_regList2, 10 + e);
        EXPECT_EQ((entry[2] << 8) | entry[3], stored[e]);
    }
}

TEST(DicomFinalWriteModel, Model4ETakesBlockWritesAndOnlyTheFirstList) {
    for (const int model : {0x4E, 0x70}) {
        sim::RecordSettings rs;
        rs.modelCode = model;
        MeterlessEngineRig rig(rs);
        ASSERT_TRUE(rig.InitAndReadGeometry());
        rig.display.SetEeprom(0x81, 0);
        // Remembering the access count here keeps the traffic of the set-up out of the packet
        // counts below.
        const std::size_t first = rig.display.RegisterAccesses().size();
        const std::vector<int> lut = TestLut(1024);
        ASSERT_TRUE(rig.engine->FinalDicomFPGAWrite(lut.data(), 1));
        int block = 0;
        int burst = 0;
        const auto& accesses = rig.display.RegisterAccesses();
        for (std::size_t i = first; i < accesses.size(); ++i) {
            if (accesses[i].sub == 0x91) ++block;
            if (accesses[i].sub == 0x92) ++burst;
        }
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rig.display.ShownTGamma(ch), lut);
        if (model == 0x4E) {
            EXPECT_EQ(burst, 0);
            // Three tables of 1024 values at 32 values a packet make 3 * 1024 / 32 = 96 packets.
            EXPECT_EQ(block, 3 * 32);  // 32 values a packet
            EXPECT_EQ(enginetest::Entry(rig.engine->m_regList2, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
        } else {
            EXPECT_EQ(block, 0);
            EXPECT_GT(burst, 0);
            EXPECT_EQ(enginetest::Entry(rig.engine->m_regList2, 0), (std::vector<std::uint8_t>{0, 0x68, 0, 0x3F}));
        }
        EXPECT_EQ(enginetest::Entry(rig.engine->m_regList, 0), (std::vector<std::uint8_t>{0, 0x68, 0, 0x3F}));
    }
}

// Refuses every block packet to the red port while `refusing` is positive, counting it down.
struct RedBlockRefuser {
    int refusing;
    sim::Kind4RawFault operator()(const sim::RegisterAccess& a) {
        // The count is tested last and lowered only for a matching packet, so other traffic does
        // not use up refusals. Address 0x21 limits the fault to red; green and blue packets pass.
        if (a.sub == 0x91 && a.address == 0x21 && refusing > 0) {
            --refusing;
            return {sim::Kind4RawFault::Kind::Refuse};
        }
        return {};
    }
};

TEST(DicomFinalWriteRepeats, AFailedTableIsSentAgainAndTheSequenceGoesOn) {
    struct Case {
        int refusals;       // refused arrivals of the red table's first packet
        bool redArrives;    // whether a repeat gets the red table through
    };
    // One transfer gives up after five refused arrivals (its own four repeats); red has three more
    // transfers after the first.
    const Case cases[] = {{5, true}, {5 * 3, true}, {5 * 4, false}};
    // With 5 refusals the first repeat succeeds. With 15 the first three transfers fail and the
    // fourth, the last allowed, gets through. With 20 all four fail and red stays unloaded.
    for (const Case& c : cases) {
        sim::RecordSettings rs;
        // This model sends its tables as 0x91 packets, the kind the refuser matches. Another model
        // would use 0x92 and see no fault.
        rs.modelCode = 0x4E;
        MeterlessEngineRig rig(rs);
        ASSERT_TRUE(rig.InitAndReadGeometry());
        rig.display.SetEeprom(0x81, 0);
        rig.display.SetAccessFaultHook(RedBlockRefuser{c.refusals});
        const std::vector<int> lut = TestLut(1024);
        // The result is true even in the case where red never arrives: a table that fails to
        // transfer does not fail the write.
        EXPECT_TRUE(rig.engine->FinalDicomFPGAWrite(lut.data(), 1)) << c.refusals;
        EXPECT_EQ(rig.display.ShownTGamma(0) == lut, c.redArrives) << c.refusals;
        EXPECT_EQ(rig.display.ShownTGamma(1), lut);
        EXPECT_EQ(rig.display.ShownTGamma(2), lut);
        // The red EEPROM image is complete even when the transfer to the table RAM was not: the
        // last low byte is 0xC3 in all three cases.
        EXPECT_EQ(rig.engine->m_dicomLutR[2 * 1023 + 1], lut[1023] & 0xFF);
        if (c.refusals == 5) {
            // The 80 ms after the failed transfer, then a repeat that gets through: no 1000 ms
            // wait before the green table's own 80 ms.
            const std::vector<std::uint32_t> waits = rig.clock.WaitLengths();
            const auto red = std::find(waits.begin(), waits.end(), 80u);
            // Without this stop, `red + 1` would step past the end of the list if no 80 ms wait
            // was found.
            ASSERT_NE(red, waits.end());
            const auto green = std::find(red + 1, waits.end(), 80u);
            ASSERT_NE(green, waits.end());
            EXPECT_EQ(std::find(red, green, 1000u), green);
        }
    }
}

TEST(DicomFinalWriteFailure, TablesThatStillFailedAreDeselectedAndTheSequenceGoesOn) {
    for (const int model : {0x70, 0x4E}) {
        SCOPED_TRACE(model);
        sim::RecordSettings rs;
        rs.modelCode = model;
        MeterlessEngineRig rig(rs);
        ASSERT_TRUE(rig.InitAndReadGeometry());
        rig.display.SetEeprom(0x81, 0);
        // The two models send table data under different sub-commands, so the fault has to follow
        // the model or one of the two rounds would test nothing.
        const std::uint8_t transfer = model == 0x4E ? 0x91 : 0x92;
        rig.display.SetAccessFaultHook([transfer](const sim::RegisterAccess& a) {
            return a.sub == transfer ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
        });
        const std::vector<int> lut = TestLut(1024);
        EXPECT_TRUE(rig.engine->FinalDicomFPGAWrite(lut.data(), 1));
        // Left selected, the blue table RAM would take the colour path that follows as data.
        EXPECT_EQ(rig.display.Register(kSelect), 0);
        // 0x44 is a diagonal matrix element, so 0xFFFF here shows that the colour path was still
        // written after all three tables had failed.
        EXPECT_EQ(rig.display.Register(0x44), 0xFFFF);
    }
}

TEST(DicomFinalWriteFailure, AFailedDeselectEndsBeforeTheNextTable) {
    MeterlessEngineRig rig;
    ASSERT_TRUE(rig.InitAndReadGeometry());
    rig.display.SetEeprom(0x81, 0);
    // Refusing the value 0 on the select register lets the red table be selected and loaded but
    // blocks leaving it. The fault is installed after the set-up, which therefore runs
    // undisturbed.
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        return IsSingleWrite(a, kSelect, 0) ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse}
                                            : sim::Kind4RawFault{};
    });
    const int bankBefore = rig.display.Register(0xF6);
    const std::size_t first = rig.display.RegisterAccesses().size();
    const std::vector<int> lut = TestLut(1024);
    EXPECT_FALSE(rig.engine->FinalDicomFPGAWrite(lut.data(), 1));
    const auto& accesses = rig.display.RegisterAccesses();
    // A select with value 2 would start the green table. Going on with a table still selected
    // would send later data to the wrong place.
    for (std::size_t i = first; i < accesses.size(); ++i) EXPECT_FALSE(IsSingleWrite(accesses[i], kSelect, 2));
    // The bank is not switched on this path, so the picture keeps using the table it had before.
    EXPECT_EQ(rig.display.Register(0xF6), bankBefore);
}

// ---- Initial set-up -----------------------------------------------------------------------------

TEST(DicomInitialWrite, SetsGamma22TablesInTheOtherBankAndTheStoredOrIdentityMatrix) {
    const int stored[9] = {0xE000, 0x0101, 0, 0, 0xF100, 0, 0x0007, 0, 0xF800};
    for (const int bank : {0, 1}) {
        for (const bool haveList : {false, true}) {
            MeterlessEngineRig rig;
            rig.Init();
            rig.display.SetRegister(0xF6, bank);
            rig.display.SetEeprom(0x81, haveList ? 1 : 0);
            // The entries are stored in both rounds. When the flag is 0 they are still there to be
            // picked up by mistake, and the identity check would then fail.
            StoreMatrixEntries(rig.display, stored);
            // This value and the 0x22 below are markers in the gain and offset groups. The set-up
            // has to replace them with 0x400 and 0.
            rig.display.SetRegister(0x53, 0x300);
            rig.display.SetRegister(0x57, 0x22);
            // Reads done during Init must not count towards the block reads checked at the end, so
            // the frame position is taken here.
            const std::size_t first = rig.display.RawFrames().size();
            ASSERT_TRUE(rig.engine->InitialDicomFPGAWrite(1));

            const int other = bank == 0 ? 1 : 0;
            EXPECT_EQ(rig.display.Register(0xF5), other);
            EXPECT_EQ(rig.display.Register(0xF6), other);
            EXPECT_EQ(rig.display.Register(0x68), 0x3F);
            EXPECT_EQ(rig.display.Register(0x69), 0x3F);
            EXPECT_EQ(rig.display.Register(0x20), 1);
            EXPECT_EQ(rig.display.Register(0x80), 1);
            for (int e = 0; e < 9; ++e) {
                EXPECT_EQ(rig.display.Register(0x40 + e), haveList ? stored[e] : (e % 4 == 0 ? 0xFFFF : 0));
            }
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(rig.display.Register(0x52 + i), 0x400);
                EXPECT_EQ(rig.display.Register(0x55 + i), 0);
            }
            EXPECT_DOUBLE_EQ(rig.engine->m_e_gamma_g, 2.2);
            // A gamma-2.2 table per channel in the bank now shown.
            for (int ch = 0; ch < 3; ++ch) {
                const std::vector<int>& t = rig.display.ShownTGamma(ch);
                EXPECT_LE(t[0], 1);
                // The expected value is 65535 * (512 / 1023)^2.2, about 14294, and the tolerance
                // of 2 leaves room for rounding.
                EXPECT_NEAR(t[512], 65535.0 * std::pow(512.0 / 1023.0, 2.2), 2.0);
                // The top entry is exactly 0xFFC0 = 65472 = 1023 * 64, below the 65535 that the
                // power formula alone would give.
                EXPECT_EQ(t[1023], 0xFFC0);
            }
            // Without a stored list the EEPROM matrix is not read.
            int blockReads = 0;
            for (const auto& a : rig.Accesses(first)) blockReads += a.sub == 0x01 ? 1 : 0;
            // Nine block reads mean one per matrix element. Zero shows that the flag is respected
            // before the EEPROM is touched.
            EXPECT_EQ(blockReads, haveList ? 9 : 0);
        }
    }
}

TEST(DicomInitialWrite, AFailedGreenTableLeavesRedWrittenAndTheShownBank) {
    MeterlessEngineRig rig;
    rig.Init();
    rig.display.SetEeprom(0x81, 0);
    // With bank 0 shown, the tables go to bank 1, which is the last argument of the TableData
    // calls below.
    rig.display.SetRegister(0xF6, 0);
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        return IsSingleWrite(a, kSelect, 2) ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse}
                                            : sim::Kind4RawFault{};
    });
    EXPECT_FALSE(rig.engine->InitialDicomFPGAWrite(1));
    // A failed set-up must not switch banks, since bank 1 now holds a new red table beside an
    // unwritten green one.
    EXPECT_EQ(rig.display.Register(0xF6), 0);
    const auto& red = rig.display.TableData(sim::Kind4Display::Table::TGamma, 0, 1);
    const auto& green = rig.display.TableData(sim::Kind4Display::Table::TGamma, 1, 1);
    EXPECT_EQ(red[1023], 0xFFC0);
    EXPECT_EQ(green[1023], 0);
}

TEST(DicomInitialWrite, ARefusedModeRegisterStopsAtOnce) {
    MeterlessEngineRig rig;
    rig.Init();
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        return IsSingleWrite(a, 0x69, 0x3F) ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse}
                                            : sim::Kind4RawFault{};
    });
    // A marker in the matrix: it survives only if the sequence ends at the refused mode register,
    // before the colour path is written.
    rig.display.SetRegister(0x44, 0x1111);
    EXPECT_FALSE(rig.engine->InitialDicomFPGAWrite(1));
    // 0x68 is written before 0x69, so it already has its new value when the sequence stops.
    // Nothing is rolled back.
    EXPECT_EQ(rig.display.Register(0x68), 0x3F);
    EXPECT_EQ(rig.display.Register(0x44), 0x1111);
}

// ---- Look-up-table construction -----------------------------------------------------------------

// A display seen through the gamma-2.2 set-up: luminance of a T-gamma output code (0..65280).
struct SyntheticPanel {
    double black = 0.4;
    double white = 350.0;
    // This differs from the set-up's 2.2 on purpose or not, but the tests need the two kept apart:
    // 2.2 maps level to code, this one maps code to light.
    double gamma = 2.3;
    double AtCode(double code) const {
        // The clamp keeps a code outside 0..65280 at black or white. It also keeps a negative base
        // out of pow, which would give NaN with a fractional exponent.
        return black + (white - black) * std::pow(std::clamp(code / 65280.0, 0.0, 1.0), gamma);
    }
    // The two curves are chained. Level 128 gives code 65280 * (128 / 255)^2.2, about 14330, and
    // that code gives about 11.1 cd/m2.
    double AtLevel(int level) const { return AtCode(65280.0 * std::pow(level / 255.0, 2.2)); }
};

std::unique_ptr<CommonAlgoNuc> EngineWithRamp(int step, const SyntheticPanel& panel) {
    auto e = std::make_unique<CommonAlgoNuc>();
    e->ResetDicomState();
    e->dicomLevelStep = step;
    for (int l = 0; l < 256; l += step) e->dicomLuminance[l] = panel.AtLevel(l);
    // White is filled in separately because most steps do not land on 255: step 2 ends at 254, and
    // step 256 measures level 0 alone.
    e->dicomLuminance[255] = panel.AtLevel(255);
    return e;
}

TEST(DicomLut, TheTableGivesTheGsdfLuminanceAtEveryInput) {
    const SyntheticPanel panel;
    for (const int tenBit : {1, 0}) {
        auto e = EngineWithRamp(2, panel);
        ASSERT_TRUE(e->GenerateDicomLut(tenBit));
        // A 10-bit input reaches white at 1020 = 4 * 255, which makes 1021 points from black to
        // white. Inputs 1021 to 1023 repeat the white entry.
        const int points = tenBit == 1 ? 1021 : 256;
        const int entries = tenBit == 1 ? 1024 : 256;
        const double jMin = StandardJnd(panel.AtLevel(0));
        const double jMax = StandardJnd(panel.AtLevel(255));
        for (int i = 0; i < 1024; ++i) {
            const int v = e->dicomLut[i];
            if (i >= entries) {
                ASSERT_EQ(v, 0) << i;
                continue;
            }
            ASSERT_GE(v, 2);
            // Table values are the output code plus 2, so they run from 2 to 65282. The 2 is taken
            // off again before the panel model is asked for its light.
            ASSERT_LE(v, 65282);
            if (i > 0) {
                ASSERT_GE(v, e->dicomLut[i - 1]) << i;
            }
            const int t = std::min(i, points - 1);
            // Targets are evenly spaced in JND index, not in luminance; equal index steps are what
            // the GSDF calls equally visible. Input 510 of a 10-bit table aims at the middle
            // between jMin and jMax.
            const double wanted = jMin + (jMax - jMin) * t / (points - 1);
            // Within a few JNDs of the target (out of several hundred) above the darkest steps; the top
            // levels the ramp skips are flat in the completed table.
            if (i > entries / 50) {
                EXPECT_NEAR(StandardJnd(panel.AtCode(v - 2)), wanted, 2.5) << i;
            }
        }
        EXPECT_EQ(e->dicomLut[0], 2);
        EXPECT_EQ(e->dicomLut[points - 1], 65282);
        if (tenBit == 1) {
            EXPECT_EQ(e->dicomLut[1021], e->dicomLut[1020]);
            EXPECT_EQ(e->dicomLut[1023], e->dicomLut[1020]);
        }
        EXPECT_DOUBLE_EQ(e->dicomMinLuminance, panel.AtLevel(0));
        EXPECT_DOUBLE_EQ(e->dicomMaxLuminance, panel.AtLevel(255));
    }
}

TEST(DicomLut, CompletesTheRampPerLevelStep) {
    const SyntheticPanel panel;
    for (const int step : {1, 2, 4, 8, 16, 256}) {
        auto e = EngineWithRamp(step, panel);
        ASSERT_TRUE(e->GenerateDicomLut(1));
        const double* lum = e->dicomLuminance;
        for (int i = 1; i < 256; ++i) ASSERT_GE(lum[i], lum[i - 1]) << "step " << step << " level " << i;
        // The array has an element beyond level 255 that repeats white, so a calculation that
        // looks one level ahead finds a value there.
        EXPECT_EQ(lum[256], lum[255]);
        if (step == 256) {
            // Black and white only: the power curve through them.
            EXPECT_NEAR(lum[128], panel.AtLevel(0) + (panel.AtLevel(255) - panel.AtLevel(0)) *
                                                        std::pow(128 / 255.0, 2.2), 1e-9);
            continue;
        }
        // Measured levels keep their readings.
        for (int l = 0; l < 256; l += step) EXPECT_NEAR(lum[l], panel.AtLevel(l), 1e-9) << "step " << step;
        if (step == 2) {
            // Near both ends the skipped odd levels copy the level below instead of being
            // interpolated.
            for (int l : {1, 3, 5, 7, 247, 249, 251, 253}) EXPECT_EQ(lum[l], lum[l - 1]) << l;
        }
        if (step == 16) {
            // With readings 16 levels apart, the lower half of the first gap stays at black.
            // Levels 9 to 15 are required only not to fall below it.
            for (int l = 1; l <= 8; ++l) EXPECT_EQ(lum[l], lum[0]) << l;
            for (int l = 9; l < 16; ++l) EXPECT_GE(lum[l], lum[0]) << l;
        }
    }
}

TEST(DicomLut, ADipIsRaisedToTheLevelBelow) {
    const SyntheticPanel panel;
    auto e = EngineWithRamp(2, panel);
    const double before = e->dicomLuminance[100];
    // Both readings are set below level 100. Level 102 must rise to its neighbour, and 104, at
    // 0.95 of `before`, is then below the raised 102 and has to be lifted as well.
    e->dicomLuminance[102] = before * 0.9;
    e->dicomLuminance[104] = before * 0.95;
    ASSERT_TRUE(e->GenerateDicomLut(1));
    EXPECT_EQ(e->dicomLuminance[102], e->dicomLuminance[101]);
    EXPECT_EQ(e->dicomLuminance[104], e->dicomLuminance[102]);
    EXPECT_GE(e->dicomLuminance[101], before);
}

// The plain scan the search must agree with.
int ScanClosest(const std::vector<double>& s, double target, int previous) {
    // This start value is also a limit: a sample 10000 or more away from the target is not taken,
    // and `previous` is returned if none is nearer.
    double best = 10000.0;
    int k = previous;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double d = std::fabs(s[i] - target);
        // The strict comparison keeps the lowest index on a tie: for samples 1, 3, 1, 3 and target
        // 2 the first one wins. A NaN distance compares false, so that sample is passed over.
        if (d < best) {
            best = d;
            k = static_cast<int>(i);
        }
    }
    return k;
}

TEST(DicomSampleSearch, PicksWhatAnUpwardScanPicks) {
    // A fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Rising with plateaus, falling, plateaus of few values, values far away, and a NaN.
    std::vector<std::vector<double>> sets;
    std::vector<double> rising;
    double v = 0.3;
    for (int i = 0; i < 4000; ++i) {
        if (u(rng) > 0.3) v += u(rng);
        // Rounding down to quarters turns the rise into plateaus, where several indexes share one
        // value and the lowest must be chosen.
        rising.push_back(std::floor(v * 4.0) / 4.0);
    }
    sets.push_back(rising);
    sets.push_back(std::vector<double>(rising.rbegin(), rising.rend()));
    std::vector<double> coarse;
    // These samples take just eight values, 0 to 3.5 in halves and in no order, so nearly every
    // target has many equal candidates.
    for (int i = 0; i < 3000; ++i) coarse.push_back(std::floor(u(rng) * 8.0) / 2.0);
    sets.push_back(coarse);
    sets.push_back({50000.0, 60000.0, 1.0, 3.0, 1.0, 3.0});
    std::vector<double> withNan = coarse;
    withNan[100] = std::nan("");
    sets.push_back(withNan);
    for (const auto& set : sets) {
        // The second argument is the last valid index, not the number of samples.
        orvane::DicomSampleSearch search(set.data(), static_cast<int>(set.size()) - 1);
        int previous = 5;
        for (int t = 0; t < 600; ++t) {
            // Targets on samples, halfway between quarter steps, beyond both ends and far away.
            const double target = t % 5 == 0 ? 2.0 + t / 8.0 : t % 5 == 1 ? t / 4.0 + 0.125
                                  : t % 5 == 2 ? -3.0 : t % 5 == 3 ? u(rng) * 1200.0 : 1e9;
            // Target 1e9 lies beyond the 10000 limit for every set, so the answer there is
            // `previous`. Feeding each result into the next call tests that path with changing
            // values.
            const int want = ScanClosest(set, target, previous);
            ASSERT_EQ(search.Closest(target, previous), want) << "target " << target;
            previous = want;
        }
    }
}

// Luminance (cd/m2) at JND index j as the standard's table publishes it.
struct PublishedGsdf {
    double j;
    double luminance;
};
// The entries cover both ends of the curve. The allowed error is 0.00005 for the first ten, half
// of their last printed decimal, and about 0.4 cd/m2 at index 1023.
constexpr PublishedGsdf kPublishedGsdf[] = {
    {1, 0.0500}, {2, 0.0547}, {3, 0.0594}, {4, 0.0643}, {5, 0.0696}, {6, 0.0750},
    {7, 0.0807}, {8, 0.0866}, {9, 0.0927}, {10, 0.0991}, {1023, 3993.404},
};

TEST(DicomGsdf, MatchesThePublishedTableAndInvertsItself) {
    auto e = std::make_unique<CommonAlgoNuc>();
    for (const PublishedGsdf& p : kPublishedGsdf) {
        double L = 0.0;
        e->GsdfJndToLuminance(p.j, &L);
        // The table's four decimals at the bottom, its fit at the top.
        EXPECT_NEAR(L, p.luminance, std::max(0.00005, p.luminance * 0.0001)) << p.j;
        double j = 0.0;
        e->GsdfLuminanceToJnd(p.luminance, &j);
        // The two directions are separate fits and not exact inverses, so a round trip may miss
        // the index by up to 0.1, while each function alone is held to 1e-9 below.
        EXPECT_NEAR(j, p.j, 0.1) << p.j;
    }
    // Every index of the curve, against the published functions.
    for (int index = 1; index <= 1023; ++index) {
        double L = 0.0;
        e->GsdfJndToLuminance(index, &L);
        // Comparing the ratio makes the limit relative. An absolute one would be far too loose at
        // 0.05 cd/m2 or too tight near 4000.
        ASSERT_NEAR(L / sim::gsdf::StandardLuminance(index), 1.0, 1e-9) << index;
        double j = 0.0;
        e->GsdfLuminanceToJnd(L, &j);
        ASSERT_NEAR(j, StandardJnd(L), 1e-9) << index;
        ASSERT_NEAR(j, index, 0.1) << index;
    }
}

// Below the curve's first JND index (and for no light, or a reading that is not a number) the index
// is held at 1, so every luminance is finite. Above the published table the functions apply as they
// stand, up to the fit's peak near 60 000 cd/m2, whose index brighter light keeps.
TEST(DicomGsdf, StaysInsideItsDomain) {
    auto e = std::make_unique<CommonAlgoNuc>();
    double first = 0.0;
    e->GsdfJndToLuminance(1.0, &first);
    const double peakJnd = StandardJnd(60534.0);
    const double peakLuminance = sim::gsdf::StandardLuminance(peakJnd);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct ToJnd {
        double luminance;
        double j;
    };
    for (const ToJnd c : {ToJnd{0.04, 1}, ToJnd{0.02, 1}, ToJnd{0.0, 1}, ToJnd{-3.0, 1}, ToJnd{nan, 1},
                          ToJnd{5000.0, StandardJnd(5000.0)}, ToJnd{9000.0, StandardJnd(9000.0)},
                          ToJnd{50000.0, StandardJnd(50000.0)}, ToJnd{1e6, peakJnd}, ToJnd{1e12, peakJnd},
                          ToJnd{inf, peakJnd}}) {
        // The preset of -1 is outside the valid indexes, so a call that leaves the output
        // unwritten fails.
        double j = -1.0;
        e->GsdfLuminanceToJnd(c.luminance, &j);
        EXPECT_NEAR(j, c.j, 1e-3) << c.luminance;
    }
    // The index rises with the luminance all the way to the peak.
    double previous = 0.0;
    // Steps of 5 percent run past the peak near 60 000. The index stays level from there on, which
    // is why equal neighbours are allowed.
    for (double L = 3000.0; L <= 70000.0; L *= 1.05) {
        double j = 0.0;
        e->GsdfLuminanceToJnd(L, &j);
        EXPECT_GE(j, previous) << L;
        previous = j;
    }
    struct ToLuminance {
        double j;
        double luminance;
    };
    // Indexes under 1 and NaN give the luminance of index 1. Index 1500 and infinity lie beyond
    // the peak and give the peak's luminance.
    for (const ToLuminance c : {ToLuminance{0.5, first}, ToLuminance{0.0, first}, ToLuminance{-8.8, first},
                                ToLuminance{nan, first}, ToLuminance{1100.0, sim::gsdf::StandardLuminance(1100.0)},
                                ToLuminance{1500.0, peakLuminance}, ToLuminance{inf, peakLuminance}}) {
        double L = -1.0;
        e->GsdfJndToLuminance(c.j, &L);
        EXPECT_NEAR(L, c.luminance, c.luminance * 1e-6) << c.j;
    }
    // Just inside the lower end nothing is held.
    double j = 0.0;
    // 0.06 cd/m2 lies between indexes 3 (0.0594) and 4 (0.0643), inside the range, so the result
    // must match the plain function to 1e-9.
    e->GsdfLuminanceToJnd(0.06, &j);
    EXPECT_NEAR(j, StandardJnd(0.06), 1e-9);
    e->GsdfLuminanceToJnd(3900.0, &j);
    EXPECT_NEAR(j, StandardJnd(3900.0), 1e-9);
}

TEST(DicomCubicBSpline, ReproducesConstantsAndStraightLines) {
    auto e = std::make_unique<CommonAlgoNuc>();
    // 17 nodes enclose 16 intervals. At 8 outputs per interval that fills the 128 values of `out`.
    std::vector<double> constant(17, 3.5), line(17);
    for (int i = 0; i < 17; ++i) line[static_cast<std::size_t>(i)] = 10.0 * i;
    std::vector<double> out(16 * 8);
    e->CubicBSpline(8, 16, constant.data(), out.data());
    for (double v : out) EXPECT_NEAR(v, 3.5, 1e-4);
    e->CubicBSpline(8, 16, line.data(), out.data());
    EXPECT_EQ(out[0], 0.0);
    // Only intervals 1 to 13 are held to the straight line; of the rest, just the first output is
    // checked. For i = 3 and s = 4 the expected value is out[28] = 35.
    for (int i = 1; i < 14; ++i) {
        for (int s = 0; s < 8; ++s) EXPECT_NEAR(out[static_cast<std::size_t>(i * 8 + s)], 10.0 * (i + s / 8.0), 1e-3);
    }
    std::vector<double> copy(16);
    e->CubicBSpline(1, 16, line.data(), copy.data());
    // With one output per interval the nodes come back exactly, without the small error allowed
    // above.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy[static_cast<std::size_t>(i)], line[static_cast<std::size_t>(i)]);
}

TEST(DicomDuration, FollowsConnectionDeviceAndLevelStep) {
    struct Case {
        int connection, device, step, expected;
    };
    // The estimate does not simply shrink as the step grows: for connection 2 and device 0, step 2
    // expects 14 but step 256 expects 16.
    const Case cases[] = {{2, 2, 4, 7}, {2, 4, 8, 5}, {2, 0, 2, 14}, {1, 4, 2, 6},
                          {1, 2, 16, 10}, {1, 0, 1, 14}, {2, 0, 256, 16}, {1, 0, 8, 7}};
    for (const Case& c : cases) {
        sim::RecordSettings rs;
        rs.connectionType = c.connection;
        MeterlessEngineRig rig(rs);
        rig.engine->Initialize(&rig.gui, nullptr, &rig.handler, &rig.record, rig.command, c.device, 0);
        // The step has to be in place before the estimate is made, and it is set after Initialize
        // so that it is the value the estimate sees.
        rig.engine->dicomLevelStep = c.step;
        rig.engine->EstimateDicomDuration();
        EXPECT_EQ(rig.engine->m_expectedTotal, c.expected) << c.connection << " " << c.device << " " << c.step;
    }
}

}  // namespace
