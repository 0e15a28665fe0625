// Storing the IDG tables and their register list in the display's EEPROM, judged from the
// simulated display's EEPROM contents and the order in which its bytes arrived.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/core/EngineTest.h"
#include "tests/gamma/IdgWritesRig.h"

using enginetest::Model;
using enginetest::MeterlessEngineRig;
using idg_writes_rig::Access;

namespace {

// Each test starts from an engine whose images and register lists hold known bytes, calls
// WriteIDGToEEPROM and compares the display's EEPROM with those bytes. The default model 0x70
// stores m_regList2; the derived fixture picks the model that stores m_regList.
class IdgEeprom : public ::testing::Test {
protected:
    explicit IdgEeprom(int model = 0x70) : rig(Model(model)) {}
    void SetUp() override {
        ASSERT_TRUE(rig.InitAndReadGeometry());
        CommonAlgoNuc& e = *rig.engine;
        for (int i = 0; i < 8192; ++i) {
            // The odd factors take each image through all 256 byte values before it repeats, and
            // the channels differ at the same index: entry 1 is 7, 12 and 15. Swapped images, or a
            // chunk stored a few bytes off, would not compare equal.
            e.m_idgEepromR[i] = static_cast<std::uint8_t>(i * 7);
            e.m_idgEepromG[i] = static_cast<std::uint8_t>(i * 11 + 1);
            e.m_idgEepromB[i] = static_cast<std::uint8_t>(i * 13 + 2);
        }
        // The two copies differ, so the test sees which one was stored.
        for (int i = 0; i < FpgaRegisterList::kEntries; ++i) {
            for (int b = 0; b < 4; ++b) {
                // Over the 29 stored entries the first list stays within 0x10 to 0x2F and the
                // second within 0x80 to 0x9F, so no byte value occurs in both.
                e.m_regList.entry[i][b] = static_cast<std::uint8_t>(0x10 + i + b);
                e.m_regList2.entry[i][b] = static_cast<std::uint8_t>(0x80 + i + b);
            }
        }
        e.m_regList.bluControlReg = 61;
        e.m_regList2.bluControlReg = 100;
        e.m_regList.targetGammaR = 0x24;
        e.m_regList2.targetGammaR = 0x22;
        // Green and blue gammas are the same in both lists, so in the header only the red gamma
        // and the backlight byte tell which list was stored.
        e.m_regList.targetGammaG = e.m_regList2.targetGammaG = 0x21;
        e.m_regList.targetGammaB = e.m_regList2.targetGammaB = 0x18;
    }
    CommonAlgoNuc& engine() { return *rig.engine; }
    sim::Kind4Display& display() { return rig.display; }
    static std::vector<int> Bytes(const std::uint8_t* image, int count) { return std::vector<int>(image, image + count); }
    // 116 bytes are 29 entries of 4. The read runs on past the first entry, so it relies on the
    // entries lying directly one after the other.
    static std::vector<int> ListBytes(const FpgaRegisterList& list) { return Bytes(&list.entry[0][0], 116); }

    MeterlessEngineRig rig;
};

class IdgEeprom4E : public IdgEeprom {
protected:
    IdgEeprom4E() : IdgEeprom(0x4E) {}
};

TEST_F(IdgEeprom, StoresTheImagesAndTheSecondListByteByByte) {
    ASSERT_TRUE(engine().WriteIDGToEEPROM());
    // The images lie end to end: 0x0178 + 0x2000 = 0x2178, and 0x2000 more gives 0x4178.
    EXPECT_EQ(display().EepromBytes(0x0178, 0x2000), Bytes(engine().m_idgEepromR, 0x2000));
    EXPECT_EQ(display().EepromBytes(0x2178, 0x2000), Bytes(engine().m_idgEepromG, 0x2000));
    EXPECT_EQ(display().EepromBytes(0x4178, 0x2000), Bytes(engine().m_idgEepromB, 0x2000));
    // The whole header: the target gammas the display rebuilds its T-gamma tables from, and the
    // backlight byte.
    EXPECT_EQ(display().EepromBytes(0xC900, 4), (std::vector<int>{0x22, 0x21, 0x18, 100}));
    EXPECT_EQ(display().EepromBytes(0xC904, 116), ListBytes(engine().m_regList2));
    EXPECT_EQ(display().Eeprom(0xC904 + 116), 0xFF);  // entries from 29 on stay as they were

    // The marker brackets everything, and the list went as 116 single byte writes.
    const auto& writes = display().EepromWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().address, 0x80);
    EXPECT_EQ(writes.front().value, 0);
    EXPECT_EQ(writes.back().address, 0x80);
    EXPECT_EQ(writes.back().value, 1);
    EXPECT_EQ(idg_writes_rig::Count(display(), [](const sim::RegisterAccess& a) {
                  return idg_writes_rig::IsAccess(a, 0x80) && a.address >= 0xC904 && a.address < 0xC904 + 116;
              }),
              116);
}

TEST_F(IdgEeprom4E, StoresTheFirstListAsOneBlock) {
    ASSERT_TRUE(engine().WriteIDGToEEPROM());
    EXPECT_EQ(display().EepromBytes(0xC900, 4), (std::vector<int>{0x24, 0x21, 0x18, 61}));
    EXPECT_EQ(display().EepromBytes(0xC904, 116), ListBytes(engine().m_regList));
    // The marker at 0x80 and the header up to 0xC903 lie below this range, so a count of 0 means
    // that no list byte went as a single write.
    EXPECT_EQ(idg_writes_rig::Count(display(), [](const sim::RegisterAccess& a) { return idg_writes_rig::IsAccess(a, 0x80) && a.address >= 0xC904; }), 0);
    EXPECT_EQ(display().Eeprom(0x80), 1);
}

TEST_F(IdgEeprom, AFailedWriteEndsTheSequenceWithTheMarkerCleared) {
    struct Case {
        const char* what;
        std::function<bool(const sim::RegisterAccess&)> pick;
        bool redStored;
        // Stands for the blue image too, which is sent after the green one: a refused green block
        // leaves both unwritten.
        bool greenStored;
    };
    const Case cases[] = {
        {"header byte", [](const sim::RegisterAccess& a) { return idg_writes_rig::IsAccess(a, 0x80) && a.address == 0xC903; }, false, false},
        {"green block",
         [](const sim::RegisterAccess& a) { return idg_writes_rig::IsAccess(a, 0x81) && a.address >= 0x2178 && a.address < 0x4178; },
         true, false},
        {"list entry 28", [](const sim::RegisterAccess& a) { return idg_writes_rig::IsAccess(a, 0x80) && a.address == 0xC904 + 4 * 28 + 3; },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig per case starts with an unwritten EEPROM (0xFF) and without the previous
        // case's refusal.
        MeterlessEngineRig local(Model(0x70));
        ASSERT_TRUE(local.InitAndReadGeometry());
        CommonAlgoNuc& e = *local.engine;
        for (int i = 0; i < 8192; ++i) e.m_idgEepromR[i] = e.m_idgEepromG[i] = e.m_idgEepromB[i] = 0x42;
        idg_writes_rig::Refuse(local.display, c.pick);
        EXPECT_FALSE(e.WriteIDGToEEPROM());
        EXPECT_EQ(local.display.Eeprom(0x80), 0);
        // The last byte of red shows that its block was completed; the first byte of green shows
        // that a refused block leaves nothing behind.
        EXPECT_EQ(local.display.Eeprom(0x0178 + 0x1FFF), c.redStored ? 0x42 : 0xFF);
        EXPECT_EQ(local.display.Eeprom(0x2178), c.greenStored ? 0x42 : 0xFF);
        EXPECT_EQ(local.display.Eeprom(0x4178 + 0x1FFF), c.greenStored ? 0x42 : 0xFF);
        // This is the list's last byte, 0xC977. It is either the refused write itself or comes
        // after the failure, so it stays unwritten in each case.
        EXPECT_EQ(local.display.Eeprom(0xC904 + 4 * 28 + 3), 0xFF);
    }
}

}  // namespace
