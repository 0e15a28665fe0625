// The IDG initial set-up and the final LUT send, judged from the simulated display's registers and
// table banks and from the engine's register list and EEPROM images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "companions/Logger.h"
#include "tests/core/EngineTest.h"
#include "tests/gamma/IdgWritesRig.h"

using enginetest::Model;
using enginetest::MeterlessEngineRig;
using idg_writes_rig::Access;
using Table = sim::Kind4Display::Table;

namespace {

// The colour path that changes nothing, which both the set-up and the LUT send must leave behind;
// they differ only in the mode value, 0x39 after the set-up and 0x3B after the send.
void ExpectNeutralPath(const sim::Kind4Display& d, int mode) {
    EXPECT_EQ(d.Register(0x68), mode);
    EXPECT_EQ(d.Register(0x69), mode);
    // The 3 x 3 matrix is stored row by row from 0x40, so i % 4 == 0 picks the diagonal: 0x40,
    // 0x44 and 0x48.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.Register(0x40 + i), i % 4 == 0 ? 0xFFFF : 0) << "matrix " << i;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.Register(0x52 + i), 0x400) << "slope " << i;
        EXPECT_EQ(d.Register(0x55 + i), 0) << "offset " << i;
    }
}

// Gives each test an initialised engine and a display whose colour registers hold wrong values, so
// that a neutral reading afterwards can only come from the engine's own writes. The default model
// 0x70 sends tables as bursts and keeps both register lists; the derived fixture covers the model
// that uses block writes and the first list.
class IdgFpga : public ::testing::Test {
protected:
    explicit IdgFpga(int model = 0x70) : rig(Model(model)) {}
    void SetUp() override {
        ASSERT_TRUE(rig.InitAndReadGeometry());
        engine().m_e_gamma_r = engine().m_e_gamma_g = engine().m_e_gamma_b = 2.2;
        // A colour path far from neutral, so that the set-up has to move every register.
        for (int r = 0x40; r <= 0x48; ++r) rig.display.SetRegister(r, 0x1234);
        for (int r = 0x52; r <= 0x57; ++r) rig.display.SetRegister(r, 0x77);
        // Both start at 1, so that a 0 found after a failed set-up or send proves that the engine
        // cleared them before it failed.
        rig.display.SetRegister(0x80, 1);
        rig.display.SetRegister(0x20, 1);
    }
    CommonAlgoNuc& engine() { return *rig.engine; }
    sim::Kind4Display& display() { return rig.display; }

    // LUTs with a different, recognisable content per channel.
    static std::vector<int> Lut(int channel, int count = 4096) {
        std::vector<int> lut(static_cast<std::size_t>(count));
        // The last hex digit names the channel and the steps of 16 make each entry of a full table
        // unique. Entry 100 is 0x0640 for red, 0x1751 for green and 0x2862 for blue; the mask
        // wraps the sums that pass 0xFFFF.
        for (int i = 0; i < count; ++i) lut[static_cast<std::size_t>(i)] = (i * 16 + channel * 0x1111) & 0xFFFF;
        return lut;
    }
    bool Send(int count = 4096) {
        // The tables stay in the member after the call, so that a test can compare the display's
        // banks and the engine's images with exactly what was sent.
        luts = {Lut(0, count), Lut(1, count), Lut(2, count)};
        return engine().AllIDGSend(luts[0].data(), luts[1].data(), luts[2].data(), count);
    }
    std::vector<std::vector<int>> luts;
    MeterlessEngineRig rig;
};

class IdgFpga4E : public IdgFpga {
protected:
    IdgFpga4E() : IdgFpga(0x4E) {}
};

// ---- InitialIDGSend ------------------------------------------------------------------------------

TEST_F(IdgFpga, InitialSetUpLeavesTheDisplayInItsStartingState) {
    display().SetRegister(0x58, 1920);
    engine().m_ccMatrix[0][0] = 0x2222;  // the engine's own matrix is not the display's
    ASSERT_TRUE(engine().InitialIDGSend());

    ExpectNeutralPath(display(), 0x39);
    EXPECT_EQ(display().Register(0x20), 1);
    EXPECT_EQ(display().Register(0x80), 1);
    // 0x01 selects the table that the following transfer fills; 0 means that no table is left
    // selected.
    EXPECT_EQ(display().Register(0x01), 0);
    EXPECT_EQ(display().Backlight(), 100);
    EXPECT_EQ(engine().m_ccMatrix[0][0], 0x2222u);
    EXPECT_EQ(engine().m_regList.bluControlReg, 100);
    EXPECT_EQ(engine().m_regList2.bluControlReg, 100);

    // T-gamma of the target gamma shown and enabled; the initial IDG LUT in the bank now read.
    EXPECT_TRUE(display().TGammaEnabled());
    // 0xFFC0 is 1023 x 64. The failure test below uses the same entry to tell a written T-gamma
    // table from an untouched one, which holds 0 there.
    EXPECT_EQ(display().ShownTGamma(0)[1023], 0xFFC0);
    EXPECT_EQ(display().ShownTGamma(2)[0], 1);
    // The bank is read from the display instead of assumed, because the set-up picks it from the
    // one shown before.
    const int bank = display().Register(0x10B);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const std::vector<int>& t = display().TableData(Table::Idg, c, bank);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[1], 423);
        // Entry and value of the table's fixed exponent 0.45454; each is one less with 1/2.2.
        const int rows[][2] = {{1215, 12760}, {1651, 17381}, {2163, 23672}, {2789, 35481}};
        for (const auto& r : rows) EXPECT_EQ(t[static_cast<std::size_t>(r[0])], r[1]) << "entry " << r[0];
        // A falling entry ends the test at once, so that one bad table does not report thousands
        // of failures.
        for (std::size_t k = 1; k < t.size(); ++k) ASSERT_GE(t[k], t[k - 1]) << k;
        // Codes from 0xFF00 on are evaluated at the cap: the last four entries (codes 65343 on).
        EXPECT_LT(t[4090], t[4092]);
        EXPECT_EQ(t[4092], t[4095]);
        // Because of the cap, even the top entry stays short of full scale.
        EXPECT_LT(t[4095], 65535);
        EXPECT_EQ(t, display().TableData(Table::Idg, 0, bank));
    }
    // 3 T-gamma bursts and 8 bursts of 512 per colour.
    EXPECT_EQ(display().BurstsCompleted(), 3 + 24);
}

// 0xF6 and 0x10B select the bank that is read, 0xF5 and 0x10C the one that is written. The set-up
// fills the bank not in use and then turns the read select to it, so a table is never shown half
// written.
TEST_F(IdgFpga, BothSetUpsWriteTheBankThatIsNotShown) {
    struct Case {
        int shown;
        int other;
    };
    // Bank 0 leads to bank 1, and the other two values lead to bank 0: the choice is not a plain
    // toggle, as the 2 shows.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
        SCOPED_TRACE(c.shown);
        display().SetRegister(0xF6, c.shown);
        display().SetRegister(0x10B, c.shown);
        ASSERT_TRUE(engine().InitialIDGSend());
        EXPECT_EQ(display().Register(0xF5), c.other);
        EXPECT_EQ(display().Register(0xF6), c.other);
        EXPECT_EQ(display().Register(0x10C), c.other);
        EXPECT_EQ(display().Register(0x10B), c.other);
        EXPECT_EQ(display().TableData(Table::Idg, 1, c.other)[1], 423);
    }
}

TEST_F(IdgFpga4E, InitialSetUpGoesByBlockWritesAndTheFirstListOnly) {
    ASSERT_TRUE(engine().InitialIDGSend());
    EXPECT_EQ(display().BurstsCompleted(), 0);
    EXPECT_EQ(engine().m_regList.bluControlReg, 100);
    // Still 0, its value before the call: on this model the set-up leaves the second list alone.
    EXPECT_EQ(engine().m_regList2.bluControlReg, 0);
    EXPECT_EQ(display().TableData(Table::Idg, 2, display().Register(0x10B))[1], 423);
}

TEST_F(IdgFpga, InitialSetUpStopsAtTheFirstFailure) {
    // Green T-gamma table: red written and the write bank switched, nothing after it.
    display().SetRegister(0xF6, 0);
    // The hook looks at the current selection to know which table a burst belongs to: 2 is the
    // green T-gamma table, 0x10 the green D-gamma table.
    idg_writes_rig::Refuse(display(), [this](const sim::RegisterAccess& a) {
        return display().Register(0x01) == 2 && a.sub == 0x92;
    });
    EXPECT_FALSE(engine().InitialIDGSend());
    EXPECT_EQ(display().Register(0xF5), 1);
    // The read select has not moved, so the display goes on showing its old T-gamma bank although
    // red is already in the new one.
    EXPECT_EQ(display().Register(0xF6), 0);
    EXPECT_EQ(display().TableData(Table::TGamma, 0, 1)[1023], 0xFFC0);
    EXPECT_EQ(display().TableData(Table::TGamma, 2, 1)[1023], 0);
    EXPECT_EQ(display().Register(0x10C), 0);
    // Entry 1 would be 423 had the D-gamma tables been started.
    EXPECT_EQ(display().TableData(Table::Idg, 0, 1)[1], 0);
    EXPECT_EQ(display().Register(0x20), 0);

    // The final 0x20 write: 0x80 stays off.
    display().SetRawFaultHook({});
    // The second failure starts with no table selected, whatever the first one left in 0x01.
    display().SetRegister(0x01, 0);
    idg_writes_rig::Refuse(display(), [](const sim::RegisterAccess& a) { return idg_writes_rig::SingleWrite(a, 0x20, 1); });
    EXPECT_FALSE(engine().InitialIDGSend());
    // The register was 1 before the set-ups, so it was switched off on the way. Its return to 1
    // comes after the 0x20 write and is never reached.
    EXPECT_EQ(display().Register(0x80), 0);
    EXPECT_EQ(idg_writes_rig::Count(display(), [](const sim::RegisterAccess& a) { return idg_writes_rig::SingleWrite(a, 0x80, 1); }), 0);
}

// ---- AllIDGSend ----------------------------------------------------------------------------------

TEST_F(IdgFpga, LutSendStoresTablesNeutralPathAndTheRegisterList) {
    display().SetRegister(0x10B, 0);
    ASSERT_TRUE(Send());

    // The send started with bank 0 shown, so the tables belong in bank 1; the next check shows
    // that bank 0 was not touched.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(display().TableData(Table::Idg, c, 1), luts[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(display().TableData(Table::Idg, 0, 0), std::vector<int>(4096, 0));
    // Started on bank 0: the read select stays on bank 1, which holds the new tables.
    EXPECT_EQ(display().Register(0x10B), 1);
    EXPECT_EQ(display().Register(0x10C), 0);
    ExpectNeutralPath(display(), 0x3B);
    EXPECT_EQ(display().Register(0x80), 1);
    EXPECT_EQ(display().Register(0x20), 1);
    // 4096 entries in bursts of 512 make 8 per colour. The set-up needs three more for its T-gamma
    // tables, which the send does not write.
    EXPECT_EQ(display().BurstsCompleted(), 24);

    // Engine: neutral stored values, EEPROM images high byte first, register list in both copies.
    EXPECT_EQ(engine().m_ccMatrix[1][1], 0xFFFFu);
    EXPECT_EQ(engine().m_ccMatrix[0][1], 0u);
    EXPECT_EQ(engine().m_slope_g, 0x400u);
    EXPECT_EQ(engine().m_offset_b, 0u);
    const std::uint8_t* images[3] = {engine().m_idgEepromR, engine().m_idgEepromG, engine().m_idgEepromB};
    for (int c = 0; c < 3; ++c) {
        // Entry i takes bytes 2i and 2i + 1. Green entry 100 is 0x1751, so byte 200 is 0x17 and
        // byte 201 is 0x51; the sample includes both ends of the table.
        for (int i : {0, 1, 100, 4095}) {
            const int v = luts[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
            EXPECT_EQ(images[c][2 * i], v >> 8) << c << " " << i;
            EXPECT_EQ(images[c][2 * i + 1], v & 0xFF) << c << " " << i;
        }
    }
    // Register and value in stored order; the position counts, since the entries are compared by
    // index. The last pair holds 0 for 0x10B although the live register is 1 after this send.
    const int want[29][2] = {{0x68, 0x3B}, {0x69, 0x3B}, {0x5A, 0},      {0x60, 0},      {0x5B, 1920},
                             {0x61, 1920}, {0x5C, 0},    {0x62, 0},      {0x5D, 1080},   {0x63, 1080},
                             {0x40, 0xFFFF}, {0x41, 0},  {0x42, 0},      {0x43, 0},      {0x44, 0xFFFF},
                             {0x45, 0},    {0x46, 0},    {0x47, 0},      {0x48, 0xFFFF}, {0x52, 0x400},
                             {0x55, 0},    {0x53, 0x400}, {0x56, 0},     {0x54, 0x400},  {0x57, 0},
                             {0x20, 1},    {0x80, 1},    {0x50, 0},      {0x10B, 0}};
    for (int i = 0; i < 29; ++i) {
        // Both halves go high byte first: {0x5B, 1920} becomes 00 5B 07 80 and {0x10B, 0} becomes
        // 01 0B 00 00.
        const std::vector<std::uint8_t> entry = {static_cast<std::uint8_t>(want[i][0] >> 8),
                                                 static_cast<std::uint8_t>(want[i][0] & 0xFF),
                                                 static_cast<std::uint8_t>(want[i][1] >> 8),
                                                 static_cast<std::uint8_t>(want[i][1] & 0xFF)};
        EXPECT_EQ(enginetest::Entry(engine().m_regList, i), entry) << i;
        EXPECT_EQ(enginetest::Entry(engine().m_regList2, i), entry) << i;
    }
}

TEST_F(IdgFpga, LutSendWithANonZeroShownBankWritesZeroToBothSelects) {
    for (int shown : {1, 7}) {
        SCOPED_TRACE(shown);
        display().SetRegister(0x10B, shown);
        // Frames before this point belong to the previous pass and must not be counted.
        const std::size_t first = display().RawFrames().size();
        ASSERT_TRUE(Send());
        EXPECT_EQ(display().TableData(Table::Idg, 2, 0), luts[2]);
        auto selectWrite = [](const sim::RegisterAccess& a) { return idg_writes_rig::SingleWrite(a, 0x10B) || idg_writes_rig::SingleWrite(a, 0x10C); };
        auto zeroWrite = [](const sim::RegisterAccess& a) { return idg_writes_rig::SingleWrite(a, 0x10B, 0) || idg_writes_rig::SingleWrite(a, 0x10C, 0); };
        EXPECT_EQ(idg_writes_rig::Count(display(), selectWrite, first), 4);
        // The same count as for writes of any value, so none of the four carried anything but 0.
        EXPECT_EQ(idg_writes_rig::Count(display(), zeroWrite, first), 4);
    }
}

TEST_F(IdgFpga, ModeReadBackOtherThan3BStopsBeforeTheSecondModeRegister) {
    // The display keeps 0x3F in 0x68 whatever it is told.
    display().SetAccessFaultHook([this](const sim::RegisterAccess& a) {
        // The register changes just before the read is answered and the read itself succeeds, so
        // what stops the send is the wrong value and not a failed access.
        if (idg_writes_rig::SingleRead(a, 0x68)) display().SetRegister(0x68, 0x3F);
        return sim::Kind4RawFault{};
    });
    EXPECT_FALSE(Send());
    EXPECT_EQ(idg_writes_rig::Count(display(), [](const sim::RegisterAccess& a) { return idg_writes_rig::SingleWrite(a, 0x69); }), 0);
    EXPECT_EQ(idg_writes_rig::Count(display(), [](const sim::RegisterAccess& a) { return a.sub == 0x92; }), 0);
}

TEST_F(IdgFpga, AWriteRefusedOnceGoesThroughOnItsRepeat) {
    struct Case {
        const char* what;
        std::function<bool(const sim::RegisterAccess&)> pick;
    };
    // The refused writes are spread over the send: the colour path before the tables, the bank
    // select, the table data and the closing enable.
    const Case cases[] = {
        {"gain", [](const sim::RegisterAccess& a) { return idg_writes_rig::SingleWrite(a, 0x52); }},
        {"write bank", [](const sim::RegisterAccess& a) { return idg_writes_rig::SingleWrite(a, 0x10C, 1); }},
        {"red burst", [](const sim::RegisterAccess& a) { return a.sub == 0x92; }},
        {"enable", [](const sim::RegisterAccess& a) { return idg_writes_rig::SingleWrite(a, 0x20, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each completed send leaves bank 1 shown. Without this reset the next one would fill bank
        // 0, so the case that waits for 0x10C = 1 would never match and the check of bank 1 would
        // see old data.
        display().SetRegister(0x10B, 0);
        // The transport tries a frame five times, so 5 refusals use up the first call and the
        // repeat succeeds; the 10 further down use up the repeat as well.
        idg_writes_rig::Refuse(display(), c.pick, 5);  // one whole transport call fails
        ASSERT_TRUE(Send());
        EXPECT_EQ(display().TableData(Table::Idg, 0, 1), luts[0]);
        EXPECT_EQ(display().Register(0x52), 0x400);
        EXPECT_EQ(display().Register(0x20), 1);
    }
    // Refused on its repeat as well: the send fails.
    idg_writes_rig::Refuse(display(), cases[0].pick, 10);
    EXPECT_FALSE(Send());
}

TEST_F(IdgFpga, FailureInTheGreenTableLeavesOnlyTheRedImage) {
    // The fill values show what the failed send left alone. They differ from what a finished send
    // would store at the places checked: byte 11 would be 0x61 for green and 0x72 for blue.
    std::memset(engine().m_idgEepromG, 0xAA, sizeof engine().m_idgEepromG);
    std::memset(engine().m_idgEepromB, 0xAA, sizeof engine().m_idgEepromB);
    std::memset(engine().m_regList.entry, 0x5C, sizeof engine().m_regList.entry);
    idg_writes_rig::Refuse(display(), [this](const sim::RegisterAccess& a) {
        return display().Register(0x01) == 0x10 && a.sub == 0x92;
    });
    EXPECT_FALSE(Send());
    // Red passed before the failure. Byte 11 is the low byte of entry 5, whose value is 5 x 16 =
    // 0x50.
    EXPECT_EQ(engine().m_idgEepromR[2 * 5 + 1], luts[0][5] & 0xFF);
    EXPECT_EQ(engine().m_idgEepromG[11], 0xAA);
    EXPECT_EQ(engine().m_idgEepromB[11], 0xAA);
    EXPECT_EQ(engine().m_regList.entry[0][0], 0x5C);
    // Switched off before the tables and not switched on again after a failure.
    EXPECT_EQ(display().Register(0x80), 0);
}

// A D-gamma table that does not go through still ends its selection, in the set-up and in the LUT
// send alike; `transferSub` picks the table's transfer (burst 0x92, block 0x91).
void ExpectAFailedGreenTableDeselected(sim::Kind4Display& display, std::uint8_t transferSub,
                                       const std::function<bool(bool lutSend)>& run) {
    for (const bool lutSend : {false, true}) {
        SCOPED_TRACE(lutSend ? "LUT send" : "set-up");
        display.SetRegister(0x01, 0);
        // Only the transfer of the green table is refused. The write of 0 to 0x01 still gets
        // through, so the check below tests whether the engine sends it on its failure path.
        idg_writes_rig::Refuse(display, [&display, transferSub](const sim::RegisterAccess& a) {
            return display.Register(0x01) == 0x10 && idg_writes_rig::IsAccess(a, transferSub);
        });
        EXPECT_FALSE(run(lutSend));
        EXPECT_EQ(display.Register(0x01), 0);
        // The refusal is lifted so that the next pass can get as far as the green table under its
        // own hook.
        display.SetAccessFaultHook({});
    }
}

TEST_F(IdgFpga, AFailedBurstTableStillEndsItsSelection) {
    ExpectAFailedGreenTableDeselected(display(), 0x92,
                                      [this](bool lutSend) { return lutSend ? Send() : engine().InitialIDGSend(); });
}

TEST_F(IdgFpga4E, AFailedBlockTableStillEndsItsSelection) {
    ExpectAFailedGreenTableDeselected(display(), 0x91,
                                      [this](bool lutSend) { return lutSend ? Send() : engine().InitialIDGSend(); });
}

TEST_F(IdgFpga, ShortTablesGoAsFullBlocksAndTheRest) {
    std::memset(engine().m_idgEepromR, 0xAA, sizeof engine().m_idgEepromR);
    display().SetRegister(0x10B, 0);
    ASSERT_TRUE(Send(1000));
    // 1000 entries go as 512 and 488, two bursts for each of the three colours.
    EXPECT_EQ(display().BurstsCompleted(), 6);
    const std::vector<int>& red = display().TableData(Table::Idg, 0, 1);
    EXPECT_EQ(std::vector<int>(red.begin(), red.begin() + 1000), luts[0]);
    EXPECT_EQ(red[1000], 0);
    // Entry 999 ends at byte 1999. The next byte keeps its fill value, so the image is not padded
    // beyond the entries sent.
    EXPECT_EQ(engine().m_idgEepromR[1999], luts[0][999] & 0xFF);
    EXPECT_EQ(engine().m_idgEepromR[2000], 0xAA);
}

TEST_F(IdgFpga, CountsOutsideOneTableSendNothing) {
    // One entry more than a table holds, so that the largest count tried still lies within the
    // buffer.
    std::vector<int> lut(4097, 0);
    for (int count : {0, -1, 4097}) {
        // An unchanged frame count shows that the count is checked before anything is sent, even
        // before the mode registers.
        const std::size_t before = display().RawFrames().size();
        EXPECT_FALSE(engine().AllIDGSend(lut.data(), lut.data(), lut.data(), count)) << count;
        EXPECT_EQ(display().RawFrames().size(), before) << count;
    }
}

TEST_F(IdgFpga4E, LutSendGoesByBlockWritesAndTheFirstListOnly) {
    display().SetRegister(0x10B, 0);
    // The fill value must survive: on this model the register list goes to the first copy only.
    std::memset(engine().m_regList2.entry, 0x5C, sizeof engine().m_regList2.entry);
    ASSERT_TRUE(Send());
    EXPECT_EQ(display().BurstsCompleted(), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(display().TableData(Table::Idg, c, 1), luts[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(enginetest::Entry(engine().m_regList, 0), (std::vector<std::uint8_t>{0, 0x68, 0, 0x3B}));
    EXPECT_EQ(engine().m_regList2.entry[0][0], 0x5C);
}

TEST_F(IdgFpga4E, ABlockRepeatStartsTheTableOver) {
    // The 40th packet of the green block fails for good on the first attempt: 39 packets are
    // already in the table when the repeat comes.
    display().SetRegister(0x10B, 0);
    int packets = 0;
    int refusals = 0;
    display().SetAccessFaultHook([&](const sim::RegisterAccess& a) {
        // Only block packets of the green D-gamma table are counted; the rest passes without
        // touching the counters.
        if (display().Register(0x01) != 0x10 || !idg_writes_rig::IsAccess(a, 0x91)) return sim::Kind4RawFault{};
        // A refused packet is taken off the count again, so each retry is the 40th once more until
        // five have been refused. The repeated table then starts at count 40 with the refusals
        // used up, and passes.
        if (++packets == 40 && refusals < 5) {
            ++refusals;
            --packets;
            return sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse};
        }
        return sim::Kind4RawFault{};
    });
    ASSERT_TRUE(Send());
    EXPECT_EQ(refusals, 5);
    // A repeat that carried on behind the 39 packets already stored would leave the table shifted;
    // equality shows that it began again at entry 0.
    EXPECT_EQ(display().TableData(Table::Idg, 1, 1), luts[1]);
}

}  // namespace

namespace {

TEST_F(IdgFpga, SetUpAndSendTraceTheirWritesWhenLoggingIsOn) {
    orvane::LogCapture log;
    ASSERT_TRUE(engine().InitialIDGSend());
    // The address is logged in decimal and the data in hex: 104 is register 0x68, and 39 is the
    // set-up's mode.
    EXPECT_TRUE(log.Contains(L"FPGA Writing Address (unsigned) = 104 , Data (hex)= 39 \n"));
    EXPECT_TRUE(log.Contains(L"FPGA Writing Address (unsigned) = 1 , Data (hex)= 16 \n"));  // flag 0x10
    EXPECT_TRUE(log.Contains(L"\nGamma::InitialIDGSend: Duration = "));
    ASSERT_TRUE(Send());
    EXPECT_TRUE(log.Contains(L"FPGA Writing Address (unsigned) = 129 , Data (hex)= Below:FPGA Writing Data (hex)= 0\n"));
    EXPECT_TRUE(log.Contains(L"Gamma::AllIDGSend complete"));
    // Has to follow the send, which fills the register list that is stored and traced here.
    ASSERT_TRUE(engine().WriteIDGToEEPROM());
    EXPECT_TRUE(log.Contains(L" data low i = 1c, value = 00 \n "));  // entry 28: 0x10B = 0
    EXPECT_TRUE(log.Contains(L"EEPROM Writing for IDG: Finished"));
}

}  // namespace
