// The engine's EEPROM images: the register list refreshed from the engine's values, the calibration
// image and the DICOM image, each bracketed by its valid byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "companions/Logger.h"
#include "tests/core/EngineTest.h"

using enginetest::Entry;
using enginetest::Model;
using enginetest::MeterlessEngineRig;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets the engine store its calibration and DICOM images in a simulated EEPROM and checks the
// bytes, their order and the kind of frame used. Both images follow one protocol: clear the
// image's valid byte, write the contents, then set the byte to 1, so an interrupted write leaves
// it at 0. They share the register-list area, which is why writing a calibration image also
// invalidates the DICOM one. Which of the engine's two lists is stored depends on the model code,
// so the fixture fills them differently and has a variant for model 0x4E.
constexpr int kCalibBracket = 0x81;
constexpr int kDicomBracket = 0x83;
constexpr int kHeader = 0xC900;
// The entries follow directly on the four header bytes at 0xC900 to 0xC903.
constexpr int kEntries = 0xC904;
// 29 entries (0 to 28) of four bytes each.
constexpr int kListBytes = 116;

// An engine whose two lists hold different, recognisable contents, on a display whose EEPROM holds
// a previous valid image (both bracket bytes 1).
class EngineEeprom : public ::testing::Test {
protected:
    explicit EngineEeprom(int model = 0x70) : rig(Model(model)) {}
    void SetUp() override {
        ASSERT_TRUE(rig.InitAndReadGeometry());
        // SetEeprom plants the byte without adding to EepromWrites, so tests can compare the
        // complete list of writes with what the engine did.
        rig.display.SetEeprom(kCalibBracket, 1);
        rig.display.SetEeprom(kDicomBracket, 1);
        // At every position the two lists differ, in the header as well as in the entries, so a
        // byte taken from the wrong list is noticed.
        FillList(engine().m_regList, 0x10, 0x22, 0x24, 0x18, 0x64);
        FillList(engine().m_regList2, 0x80, 0x19, 0x21, 0x23, 0x50);
        // Three different ramps, so that swapped colour tables would not match. The values wrap
        // every 256 entries.
        for (int i = 0; i < 2048; ++i) {
            engine().m_dicomLutR[i] = static_cast<std::uint8_t>(i);
            engine().m_dicomLutG[i] = static_cast<std::uint8_t>(i * 3);
            engine().m_dicomLutB[i] = static_cast<std::uint8_t>(255 - i % 256);
        }
    }

    // Gives byte k of entry i the value base + 4 * i + k. With base 0x10, entry 25 starts at 0x10
    // + 100 = 0x74.
    static void FillList(FpgaRegisterList& list, int base, int r, int g, int b, int blu) {
        list.targetGammaR = static_cast<std::uint8_t>(r);
        list.targetGammaG = static_cast<std::uint8_t>(g);
        list.targetGammaB = static_cast<std::uint8_t>(b);
        list.bluControlReg = static_cast<std::uint8_t>(blu);
        for (int i = 0; i < FpgaRegisterList::kEntries; ++i) {
            for (int k = 0; k < 4; ++k) list.entry[i][k] = static_cast<std::uint8_t>(base + 4 * i + k);
        }
    }
    static std::vector<int> Header(const FpgaRegisterList& l) {
        return {l.targetGammaR, l.targetGammaG, l.targetGammaB, l.bluControlReg};
    }
    // The entries lie in memory as consecutive rows of four, so the first 116 bytes are entries 0
    // to 28 in the order the EEPROM holds them.
    static std::vector<int> StoredEntries(const FpgaRegisterList& l) {
        return std::vector<int>(&l.entry[0][0], &l.entry[0][0] + kListBytes);
    }

    // Refuses every EEPROM write (single or block) that covers this address.
    void RefuseEepromAt(int address) {
        // The address is captured by value because the hook outlives this call. Setting a new hook
        // replaces the one before, which lets the table-driven tests refuse a different address in
        // each case.
        rig.display.SetAccessFaultHook([address](const sim::RegisterAccess& a) {
            if ((a.sub != 0x80 && a.sub != 0x81)) return sim::Kind4RawFault{};
            const int start = a.address;
            // A single write (0x80) covers one byte, a block packet (0x81) as many as it carries.
            // Refusing 0xC944 therefore lets the packet for 0xC904 to 0xC943 pass and stops the
            // next one.
            const int bytes = a.sub == 0x80 ? 1 : static_cast<int>(a.values.size());
            if (address >= start && address < start + bytes) return sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse};
            return sim::Kind4RawFault{};
        });
    }
    // EepromWrites has one item per stored byte whatever the frame, so this gives the order of
    // bytes; the two counters below tell single writes from blocks.
    std::vector<int> WrittenAddresses() const {
        std::vector<int> out;
        for (const auto& w : rig.display.EepromWrites()) out.push_back(w.address);
        return out;
    }
    std::size_t SingleEepromWrites(int from, int to) const {
        std::size_t n = 0;
        for (const sim::RegisterAccess& a : rig.display.RegisterAccesses()) {
            if (a.sub == 0x80 && a.address >= from && a.address < to) ++n;
        }
        return n;
    }
    std::size_t BlockFramesAt(int address) const {
        std::size_t n = 0;
        for (const sim::RegisterAccess& a : rig.display.RegisterAccesses()) {
            if (a.sub == 0x81 && a.address == address) ++n;
        }
        return n;
    }

    CommonAlgoNuc& engine() { return *rig.engine; }
    MeterlessEngineRig rig;
};

// The same set-up with model code 0x4E, for which both images are built from the first list alone.
class EngineEeprom4E : public EngineEeprom {
protected:
    EngineEeprom4E() : EngineEeprom(0x4E) {}
};

}  // namespace

TEST_F(EngineEeprom, FillRefreshesTheListFromTheEngineValues) {
    // Each value has a different high and low byte, so swapped bytes show: i = 3 gives 0x3003,
    // stored as {0, 0x43, 0x30, 0x03} in entry 13.
    for (int i = 0; i < 9; ++i) engine().m_ccMatrix[i / 3][i % 3] = static_cast<std::uint32_t>(0x1000 * i + i);
    engine().m_slope_r = 0x3C0;
    engine().m_offset_r = 0x0FFF;
    engine().m_slope_g = 0x401;
    engine().m_offset_g = 0x12;
    engine().m_slope_b = 0xFFF;
    engine().m_offset_b = 0x3FFF;
    const std::size_t frames = rig.display.RawFrames().size();

    EXPECT_TRUE(engine().FillEEPROMCalibData());

    for (int i = 0; i < 9; ++i) {
        const int v = 0x1000 * i + i;
        EXPECT_EQ(Entry(engine().m_regList, 10 + i),
                  (Bytes{0, static_cast<std::uint8_t>(0x40 + i), static_cast<std::uint8_t>(v >> 8),
                         static_cast<std::uint8_t>(v)}));
    }
    // Slope and offset alternate per colour, so the register numbers run 0x52, 0x55, 0x53, 0x56,
    // 0x54, 0x57 instead of rising.
    const Bytes expected[] = {{0, 0x52, 0x03, 0xC0}, {0, 0x55, 0x0F, 0xFF}, {0, 0x53, 0x04, 0x01},
                              {0, 0x56, 0x00, 0x12}, {0, 0x54, 0x0F, 0xFF}, {0, 0x57, 0x3F, 0xFF}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Entry(engine().m_regList, 19 + i), expected[i]) << 19 + i;
    EXPECT_EQ(Entry(engine().m_regList, 28), (Bytes{0x01, 0x0B, 0x00, 0x00}));
    // The second list must receive the same refreshed entries, 10 to 24 and 28. Entries 25 to 27
    // are left out because they are not refreshed and the lists still differ there.
    for (int i = 10; i <= 28; ++i) {
        if (i <= 24 || i == 28) {
            EXPECT_EQ(Entry(engine().m_regList2, i), Entry(engine().m_regList, i)) << i;
        }
    }
    // Entries outside the refreshed ones keep what they held.
    EXPECT_EQ(Entry(engine().m_regList, 25), (Bytes{0x74, 0x75, 0x76, 0x77}));
    // No new frame was sent: the refresh works in memory, and storing the result takes a separate
    // WriteEEPROMCalibData call.
    EXPECT_EQ(rig.display.RawFrames().size(), frames);
}

// ---- Calibration image ---------------------------------------------------------------------------

TEST_F(EngineEeprom, CalibrationImageTakesTheHeaderFromTheSecondListAndTheEntriesFromTheFirst) {
    ASSERT_TRUE(engine().WriteEEPROMCalibData());
    EXPECT_EQ(rig.display.EepromBytes(kHeader, 4), Header(engine().m_regList2));
    EXPECT_EQ(rig.display.EepromBytes(kEntries, kListBytes), StoredEntries(engine().m_regList));
    // Entry 29 on is never stored.
    EXPECT_EQ(rig.display.Eeprom(kEntries + kListBytes), 0xFF);
    EXPECT_EQ(rig.display.Eeprom(kCalibBracket), 1);
    // SetUp had marked the DICOM image valid. Its list entries lie at the addresses just
    // overwritten, so it can no longer count as valid.
    EXPECT_EQ(rig.display.Eeprom(kDicomBracket), 0);
    // One block (two packets of at most 64 bytes) for the list.
    EXPECT_EQ(BlockFramesAt(kEntries), 1u);
    // The 116 bytes split into packets of 64 and 52, so the second starts at offset 64.
    EXPECT_EQ(BlockFramesAt(kEntries + 64), 1u);
    EXPECT_EQ(SingleEepromWrites(kEntries, kEntries + kListBytes), 0u);
}

TEST_F(EngineEeprom4E, CalibrationImageTakesEverythingFromTheFirstList) {
    ASSERT_TRUE(engine().WriteEEPROMCalibData());
    EXPECT_EQ(rig.display.EepromBytes(kHeader, 4), Header(engine().m_regList));
    EXPECT_EQ(rig.display.EepromBytes(kEntries, kListBytes), StoredEntries(engine().m_regList));
    EXPECT_EQ(rig.display.Eeprom(kCalibBracket), 1);
}

TEST_F(EngineEeprom, CalibrationImageIsBracketedByItsValidByte) {
    ASSERT_TRUE(engine().WriteEEPROMCalibData());
    // Writing 0 to the valid byte comes first and writing 1 comes last, after the DICOM byte has
    // been cleared. Moving either would open a moment in which a half-written image counts as
    // valid.
    std::vector<int> expected = {kCalibBracket, kHeader, kHeader + 1, kHeader + 2, kHeader + 3};
    for (int i = 0; i < kListBytes; ++i) expected.push_back(kEntries + i);
    expected.push_back(kDicomBracket);
    expected.push_back(kCalibBracket);
    EXPECT_EQ(WrittenAddresses(), expected);
    EXPECT_EQ(rig.display.EepromWrites().front().value, 0);
    EXPECT_EQ(rig.display.EepromWrites().back().value, 1);
}

TEST_F(EngineEeprom, TargetGammaHeaderOfAFinishedWhiteBalance) {
    // SetUp left 0x19, 0x21 and 0x23 as the second list's gamma bytes, so the 0x22 expected in the
    // header has to come from these values by way of the calls below.
    engine().m_e_gamma_r = engine().m_e_gamma_g = engine().m_e_gamma_b = 2.2;
    engine().m_regList2.bluControlReg = 100;
    ASSERT_TRUE(engine().SendToFPGA());
    ASSERT_TRUE(engine().FillEEPROMCalibData());
    ASSERT_TRUE(engine().WriteEEPROMCalibData());
    EXPECT_EQ(rig.display.EepromBytes(kHeader, 4), (std::vector<int>{0x22, 0x22, 0x22, 0x64}));
    // The colour registers' records lie where the in-place updates expect them.
    EXPECT_EQ(rig.display.EepromBytes(0xC92C, 2), (std::vector<int>{0x00, 0x40}));
    // 0xC964 is 0xC904 + 96, the start of entry 24, just as 0xC92C is the start of entry 10.
    // Shifting the list would break updates that address these records directly.
    EXPECT_EQ(rig.display.EepromBytes(0xC964, 2), (std::vector<int>{0x00, 0x57}));
}

TEST_F(EngineEeprom, CalibrationImageFailingPartWayStaysMarkedInvalid) {
    struct Case {
        int refused;
        int lastAddress;  // the last EEPROM byte stored before the refusal
    };
    const Case cases[] = {
        {kHeader + 2, kHeader + 1},            // the header
        {kEntries, kHeader + 3},               // the list's first packet
        {kEntries + 64, kEntries + 63},        // the list's second packet
        {kDicomBracket, kEntries + kListBytes - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.refused);
        // Set back to 1 for each case, because the failed write before it left 0 and the check
        // below would pass without the engine doing anything.
        rig.display.SetEeprom(kCalibBracket, 1);
        // The write list keeps growing across the cases, so this index marks the first write of
        // the current one.
        const std::size_t before = rig.display.EepromWrites().size();
        RefuseEepromAt(c.refused);
        EXPECT_FALSE(engine().WriteEEPROMCalibData());
        EXPECT_EQ(rig.display.Eeprom(kCalibBracket), 0);
        const auto& writes = rig.display.EepromWrites();
        ASSERT_GT(writes.size(), before);
        EXPECT_EQ(writes[before].address, kCalibBracket);
        // A refused packet stores none of its bytes and ends the routine, so the last stored byte
        // is the one just before the refusal.
        EXPECT_EQ(writes.back().address, c.lastAddress);
    }
}

TEST_F(EngineEeprom, CalibrationImageRefusedAtItsFirstByteWritesNothing) {
    RefuseEepromAt(kCalibBracket);
    // When the valid byte cannot be cleared, the routine stops before touching the contents, so
    // the previous image stays whole and valid.
    EXPECT_FALSE(engine().WriteEEPROMCalibData());
    EXPECT_TRUE(rig.display.EepromWrites().empty());
}

TEST_F(EngineEeprom, CalibrationImageFinalBracketFailureIsReported) {
    // Only the second write of 0x81 (the one that marks the image valid) is refused.
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        // Testing the value as well as the address lets the opening write of 0 pass and refuses
        // just the closing write of 1.
        const bool bracketOne = a.sub == 0x80 && a.address == kCalibBracket && a.Value() == 1;
        return bracketOne ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
    });
    EXPECT_FALSE(engine().WriteEEPROMCalibData());
    EXPECT_EQ(rig.display.Eeprom(kCalibBracket), 0);
    EXPECT_EQ(rig.display.EepromBytes(kEntries, kListBytes), StoredEntries(engine().m_regList));
}

// ---- DICOM image ---------------------------------------------------------------------------------

TEST_F(EngineEeprom, DicomImageWritesTablesAndTheSecondListByteByByte) {
    ASSERT_TRUE(engine().WriteEEPROMDicomData());
    EXPECT_EQ(rig.display.Eeprom(kDicomBracket), 1);
    // The calibration image's bracket and gamma header are not the DICOM image's.
    EXPECT_EQ(rig.display.Eeprom(kCalibBracket), 1);
    // The three gamma bytes still read 0xFF, the state of cells that were not written.
    EXPECT_EQ(rig.display.EepromBytes(kHeader, 3), (std::vector<int>{0xFF, 0xFF, 0xFF}));
    // The second list holds 0x50 (80) as its bluControlReg, so the 100 stored here does not come
    // from that list even though the entries do.
    EXPECT_EQ(rig.display.Eeprom(kHeader + 3), 100);
    const std::uint8_t* luts[3] = {engine().m_dicomLutR, engine().m_dicomLutG, engine().m_dicomLutB};
    // The tables are 2048 bytes long and 0x800 apart, so they follow one another without a gap.
    const int at[3] = {0xD000, 0xD800, 0xE000};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(rig.display.EepromBytes(at[c], 2048), std::vector<int>(luts[c], luts[c] + 2048)) << c;
    }
    EXPECT_EQ(rig.display.EepromBytes(kEntries, kListBytes), StoredEntries(engine().m_regList2));
    // One single-byte frame per list byte, in contrast to the block used for the calibration image
    // and for model 0x4E.
    EXPECT_EQ(SingleEepromWrites(kEntries, kEntries + kListBytes), static_cast<std::size_t>(kListBytes));

    // The order is: valid byte cleared, header byte 0xC903, the tables from 0xD000 on, the list,
    // and the valid byte set again at the end.
    const auto addresses = WrittenAddresses();
    EXPECT_EQ(addresses.front(), kDicomBracket);
    EXPECT_EQ(rig.display.EepromWrites().front().value, 0);
    EXPECT_EQ(addresses.back(), kDicomBracket);
    EXPECT_EQ(addresses[1], kHeader + 3);
    EXPECT_EQ(addresses[2], 0xD000);
}

TEST_F(EngineEeprom4E, DicomImageWritesTheFirstListAsOneBlock) {
    ASSERT_TRUE(engine().WriteEEPROMDicomData());
    EXPECT_EQ(rig.display.EepromBytes(kEntries, kListBytes), StoredEntries(engine().m_regList));
    EXPECT_EQ(SingleEepromWrites(kEntries, kEntries + kListBytes), 0u);
    EXPECT_EQ(BlockFramesAt(kEntries), 1u);
    EXPECT_EQ(rig.display.Eeprom(kDicomBracket), 1);
}

TEST_F(EngineEeprom, DicomImageFailingPartWayStaysMarkedInvalid) {
    struct Case {
        int refused;
        int lastAddress;
    };
    // The list goes out byte by byte here, so a refusal at offset 20 leaves offsets 0 to 19
    // stored. In the tables a refused packet costs up to 64 bytes at once.
    const Case cases[] = {
        {kHeader + 3, kDicomBracket},
        {0xD800 + 64, 0xD800 + 63},  // second packet of the green table
        {0xE000, 0xD800 + 2047},
        {kEntries + 20, kEntries + 19},  // first byte of entry 5: entries 0 to 4 are stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.refused);
        rig.display.SetEeprom(kDicomBracket, 1);
        const std::size_t before = rig.display.EepromWrites().size();
        RefuseEepromAt(c.refused);
        EXPECT_FALSE(engine().WriteEEPROMDicomData());
        EXPECT_EQ(rig.display.Eeprom(kDicomBracket), 0);
        EXPECT_EQ(rig.display.EepromWrites()[before].address, kDicomBracket);
        EXPECT_EQ(rig.display.EepromWrites().back().address, c.lastAddress);
    }
}

TEST_F(EngineEeprom4E, DicomImageWithARefusedListStaysMarkedInvalid) {
    // For this model the list is sent as a block, so the refusal hits its second packet after the
    // first 64 bytes have been stored.
    RefuseEepromAt(kEntries + 64);
    EXPECT_FALSE(engine().WriteEEPROMDicomData());
    EXPECT_EQ(rig.display.Eeprom(kDicomBracket), 0);
}

TEST_F(EngineEeprom, DicomTableDumpIsBuiltOnlyForAnEnabledLogger) {
    {
        // A capture made with false still records the ordinary messages; it is the detailed dump
        // of tables and list that must be missing. The inner scope ends this capture before the
        // detailed one starts.
        orvane::LogCapture quiet(false);
        ASSERT_TRUE(engine().WriteEEPROMDicomData());
        EXPECT_TRUE(quiet.Contains(L"Writing DICOM Data to EEPROM"));
        EXPECT_TRUE(quiet.Contains(L"EEPROM Writing for DICOM : Finished"));
        EXPECT_EQ(quiet.Count(L"R data"), 0u);
        EXPECT_EQ(quiet.Count(L"add high"), 0u);
    }
    orvane::LogCapture verbose(true);
    ASSERT_TRUE(engine().WriteEEPROMDicomData());
    // These are the tables' first entries as SetUp filled them: 0, 0 and 255.
    EXPECT_EQ(verbose.Count(L"R data = 00 \nG data = 00 \nB data = ff"), 1u);
    EXPECT_EQ(verbose.Count(L"\n Finished DICOM LUT writing"), 1u);
    // One line per list entry, 29 in all, the last of them with the index 28, printed as 1c.
    EXPECT_EQ(verbose.Count(L"add high "), 29u);
    EXPECT_TRUE(verbose.Contains(L"add low i = 1c, value = "));
}
