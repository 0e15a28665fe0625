// The transport against the simulated kind-4 display: table ports and banks, the port's frame
// rules, reads, display commands and the pattern registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TransportTestRig.h"
#include "orvane/core/CalibrationHelper.h"

namespace {

using transport_test::Fault;
using transport_test::Ramp;
using Table = sim::Kind4Display::Table;

// Sub-command for a single register write and for an FPGA list write; block writes in this file
// pass 0x91 instead.
constexpr std::uint8_t kWrite = 0x90;

// googletest builds a new fixture for each TEST_F, so registers, tables and faults that one test
// sets are gone before the next. Tests that count frames or expect zeros rely on this.
class TransportKind4Display : public ::testing::Test, protected transport_test::ConnectedRig {
protected:
    // Writes one table by select, burst and deselect, stopping at the first failure. If the burst
    // fails, the deselect is not sent and register 1 keeps `select`, so callers must treat false
    // as the end of the test.
    bool Burst(int select, int port, const std::vector<int>& v) {
        return helper.WriteRegister(1, kWrite, select, false) &&
               helper.WriteRegisterBurst(port, v.data(), static_cast<int>(v.size()), false) &&
               helper.WriteRegister(1, kWrite, 0, false);
    }
};

// A table write lands only where register 1 and the data port name the same table; a port of
// another channel or family than the one selected is refused and writes nothing.
TEST(TransportKind4DisplayPorts, SelectAndPortMustNameTheSameTable) {
    struct Case {
        int select;
        int port;
        Table table;
        int channel;  // -1: refused
    };
    // The first nine rows pair each select bit with its own port, three channels per family. Then
    // come rows with the right family but a wrong channel, rows with a port of another family, and
    // one with nothing selected. In a refused row `table` names the family that is checked for
    // staying empty.
    const Case cases[] = {
        {0x01, 0x21, Table::TGamma, 0},  {0x02, 0x23, Table::TGamma, 1},  {0x04, 0x25, Table::TGamma, 2},
        {0x08, 0x81, Table::Idg, 0},     {0x10, 0x85, Table::Idg, 1},     {0x20, 0x89, Table::Idg, 2},
        {0x40, 0x101, Table::Nuc, 0},    {0x80, 0x104, Table::Nuc, 1},    {0x100, 0x107, Table::Nuc, 2},
        {0x01, 0x25, Table::TGamma, -1}, {0x04, 0x21, Table::TGamma, -1}, {0x08, 0x89, Table::Idg, -1},
        {0x20, 0x81, Table::Idg, -1},    {0x40, 0x107, Table::Nuc, -1},   {0x100, 0x101, Table::Nuc, -1},
        {0x01, 0x81, Table::TGamma, -1}, {0x08, 0x104, Table::Idg, -1},   {0x40, 0x23, Table::Nuc, -1},
        {0x00, 0x101, Table::Nuc, -1},
    };
    const int values[3] = {7, 8, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "select " << c.select << ", port " << c.port);
        // A new rig for each row: with a shared display, the 7, 8, 9 that the first row writes to
        // T-gamma channel 0 would break the all-zero check of the later refused T-gamma rows.
        transport_test::ConnectedRig rig;
        CalibrationHelper& helper = rig.helper;
        ASSERT_TRUE(helper.WriteRegister(1, kWrite, c.select, false));
        EXPECT_EQ(helper.WriteRegisterBlock(c.port, 0x91, values, 3, 2000), c.channel >= 0);
        for (int channel = 0; channel < 3; ++channel) {
            const auto& t = rig.display.TableData(c.table, channel);
            const std::vector<int> head(t.begin(), t.begin() + 3);
            // With channel -1 no loop index matches, so all three channels must read zero. In an
            // accepted row this also proves that the other two channels were left alone.
            const std::vector<int> expected = channel == c.channel ? std::vector<int>{7, 8, 9} : std::vector<int>(3, 0);
            EXPECT_EQ(head, expected) << channel;
        }
        // Holds for both outcomes: an accepted value goes to the table and a refused one nowhere,
        // so neither may show up as a plain register at the port's address.
        EXPECT_EQ(rig.display.Register(c.port), 0);
    }
}

TEST_F(TransportKind4Display, OneBlockWriteContinuesItsTableAndSelectingRestarts) {
    ASSERT_TRUE(helper.WriteRegister(1, kWrite, 0x80, false));  // green NUC RAM
    // 70 values go as three packets, addressed 0x104, 0x124 and 0x144: one table from 0x104. The
    // answer to the second is lost, so it comes twice and overwrites what it wrote.
    const std::vector<int> values = Ramp(70, 5, 1);
    // NextCall() is the first of the three packets, so adding 1 puts the fault on the second. The
    // display still takes in a packet whose reply is lost, which is what makes the repeat a real
    // duplicate.
    Faults().AtCall(NextCall() + 1, {Fault::Kind::LostReply});
    ASSERT_TRUE(helper.WriteRegisterBlock(0x104, 0x91, values.data(), 70, 2000));
    // One select, three packets (32 + 32 + 6 values) and one repeat.
    ASSERT_EQ(Frames().size(), 5u);
    // The repeat of 32 values must not advance the position: counting it would give 102 instead of
    // 70.
    EXPECT_EQ(display.TableWritePosition(), 70);
    // Kept as a reference, so the checks further down see the table as it is after the later
    // writes.
    const auto& nuc = display.TableData(Table::Nuc, 1);
    EXPECT_EQ(std::vector<int>(nuc.begin(), nuc.begin() + 70), values);
    EXPECT_EQ(nuc[70], 0);
    EXPECT_EQ(display.Register(0x124), 0);
    // A register that is no port stays a register while a table is selected.
    ASSERT_TRUE(helper.WriteRegister(0x999, kWrite, 10, false));
    EXPECT_EQ(display.Register(0x999), 10);
    EXPECT_EQ(display.TableWritePosition(), 70);
    // Selecting again starts the table over.
    ASSERT_TRUE(helper.WriteRegister(1, kWrite, 0x80, false));
    // Here 70 is the value, not a count. It replaces entry 0 only, and the check below finds
    // entries 1 and 2 unchanged: selecting resets the write position but does not clear the table.
    ASSERT_TRUE(helper.WriteRegister(0x104, kWrite, 70, false));
    ASSERT_TRUE(helper.WriteRegister(1, kWrite, 0, false));
    EXPECT_EQ(std::vector<int>(nuc.begin(), nuc.begin() + 3), (std::vector<int>{70, values[1], values[2]}));
    // With nothing selected a port takes nothing.
    EXPECT_FALSE(helper.WriteRegister(0x104, kWrite, 0x55, false));
    EXPECT_EQ(nuc[0], 70);
}

// Each family has its own bank register: 0xF5 for T-gamma and 0x10C for D-gamma. It is set before
// the burst, and bank 0 must stay zero in both.
TEST_F(TransportKind4Display, BanksFollowTheirWriteSelects) {
    const std::vector<int> a = Ramp(1024, 3, 1);
    const std::vector<int> b = Ramp(1024, 5, 2);
    ASSERT_TRUE(helper.WriteRegister(0xF5, kWrite, 1, false));
    ASSERT_TRUE(Burst(0x02, 0x23, a));
    ASSERT_TRUE(helper.WriteRegister(0x10C, kWrite, 1, false));
    ASSERT_TRUE(Burst(0x20, 0x89, b));
    EXPECT_EQ(display.TableData(Table::TGamma, 1, 1), a);
    EXPECT_EQ(display.TableData(Table::TGamma, 1, 0), std::vector<int>(1024, 0));
    // A D-gamma table has 4096 entries, so only the 1024 written ones are compared; the T-gamma
    // table has exactly 1024 and is compared whole.
    const auto& idg = display.TableData(Table::Idg, 2, 1);
    EXPECT_EQ(std::vector<int>(idg.begin(), idg.begin() + 1024), b);
    EXPECT_EQ(display.TableData(Table::Idg, 2, 0)[0], 0);
}

TEST_F(TransportKind4Display, MalformedFramesAreNotAnswered) {
    const std::vector<std::vector<std::uint8_t>> frames = {
        {},
        {0xAA, 0xE1, 0x01},
        {0x55, 0xE1, 0x01, 0x03, 0x10, 0x00, 0x40, 0x35},  // wrong start byte
        {0xAA, 0xE1, 0x01, 0x09, 0x10, 0x00, 0x40, 0x3A},  // L beyond the frame
        {0xAA, 0xC2, 0x01, 0x01, 0x10, 0xD4},              // not a kind-4 command
    };
    // The frames go straight to the display, without the transport and its retries. An empty
    // result means silence, which differs from a refusal, where a reply with 'N' comes back.
    for (const auto& f : frames) EXPECT_FALSE(display.OnRawPacket(f).has_value()) << f.size();
}

// A whole frame: AA, command, set ID, length, sub-command, data, checksum.
std::vector<std::uint8_t> Frame(std::uint8_t id, std::uint8_t sub, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> f = {0xAA, 0xE1, id, static_cast<std::uint8_t>(data.size() + 1), sub};
    for (std::uint8_t b : data) f.push_back(b);
    unsigned sum = 0;
    for (std::size_t i = 1; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<std::uint8_t>(sum));
    return f;
}

// Address bytes, then n entries or values of `size` bytes.
std::vector<std::uint8_t> Entries(int n, int size, bool address = true) {
    std::vector<std::uint8_t> d;
    if (address) d = {0x02, 0x00};
    for (int i = 0; i < n * size; ++i) d.push_back(static_cast<std::uint8_t>(i % 7));
    return d;
}

// What the display's port takes in: frames for another display, of a wrong length or over 200
// bytes get no reply; packets beyond the block and list limits are refused.
TEST_F(TransportKind4Display, FrameRulesOfTheDisplaysPort) {
    enum Outcome { Silent, Refused, Accepted };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        Outcome outcome;
    };
    // The byte is appended after the checksum, so length and checksum still fit the shorter frame
    // and only the total size is wrong.
    auto extra = Frame(1, 0x90, {0x00, 0x52, 0x04, 0x00});
    extra.push_back(0x00);
    // n list entries of `size` bytes: address 0x0200 + i, value i.
    auto list = [](int n, int size) {
        std::vector<std::uint8_t> d;
        for (int i = 0; i < n; ++i) {
            d.push_back(0x02);
            d.push_back(static_cast<std::uint8_t>(i));
            for (int b = 3; b < size; ++b) d.push_back(0);
            d.push_back(static_cast<std::uint8_t>(i));
        }
        return d;
    };
    // Most limits are tested in pairs, the largest allowed count and one more. In the last two
    // rows 2 address bytes, 192 values and 6 framing bytes make 200: the display reads that frame
    // and refuses it for its block size, while one more value makes 201 and gets silence.
    const Case cases[] = {
        {"own set ID", Frame(1, 0x90, {0x00, 0x52, 0x04, 0x00}), Accepted},
        {"another set ID", Frame(2, 0x90, {0x00, 0x52, 0x04, 0x00}), Silent},
        {"a byte beyond its length", extra, Silent},
        {"32 FPGA registers in a block", Frame(1, 0x91, Entries(32, 2)), Accepted},
        {"33 FPGA registers in a block", Frame(1, 0x91, Entries(33, 2)), Refused},
        {"64 EEPROM bytes in a block", Frame(1, 0x81, Entries(64, 1)), Accepted},
        {"65 EEPROM bytes in a block", Frame(1, 0x81, Entries(65, 1)), Refused},
        {"16 FPGA list entries", Frame(1, 0x90, list(16, 4)), Accepted},
        {"17 FPGA list entries", Frame(1, 0x90, list(17, 4)), Refused},
        {"32 EEPROM list entries", Frame(1, 0x80, list(32, 3)), Accepted},
        {"33 EEPROM list entries", Frame(1, 0x80, list(33, 3)), Refused},
        {"block read of 32 registers", Frame(1, 0x11, {0x02, 0x00, 32}), Accepted},
        {"block read of 33 registers", Frame(1, 0x11, {0x02, 0x00, 33}), Refused},
        {"block read of 64 EEPROM bytes", Frame(1, 0x01, {0x02, 0x00, 64}), Accepted},
        {"block read of 65 EEPROM bytes", Frame(1, 0x01, {0x02, 0x00, 65}), Refused},
        {"a 200-byte frame", Frame(1, 0x81, Entries(192, 1)), Refused},
        {"a 201-byte frame", Frame(1, 0x81, Entries(193, 1)), Silent},
    };
    for (const Case& c : cases) {
        const sim::Reply reply = display.OnRawPacket(c.frame);
        ASSERT_EQ(reply.has_value(), c.outcome != Silent) << c.name;
        if (reply) {
            EXPECT_EQ((*reply)[4], c.outcome == Accepted ? 'A' : 'N') << c.name;
        }
    }
    EXPECT_EQ(display.Register(0x52), 0x0400);
    // 0x220 is the 33rd register from 0x200, so no accepted row reaches it. The refused block
    // carried 0x0102 for it, so a partial write would show.
    EXPECT_EQ(display.Register(0x220), 0);  // the refused block of 33 wrote nothing
}

TEST_F(TransportKind4Display, ReadsAnswerAsTheTransportReadsThem) {
    display.SetRegister(0x59, 1080);
    const std::vector<std::uint8_t> read = {0xAA, 0xE1, 0x01, 0x03, 0x10, 0x00, 0x59, 0x4E};
    const sim::Reply r = display.OnRawPacket(read);
    ASSERT_TRUE(r.has_value());
    ASSERT_GE(r->size(), 10u);
    // Length 5 covers bytes 4 to 8, and the checksum after them makes the 10 bytes required above.
    // The value comes high byte first: 1080 is 0x04, 0x38.
    EXPECT_EQ((*r)[3], 5);
    EXPECT_EQ((*r)[4], 'A');
    EXPECT_EQ((*r)[6], 0);
    EXPECT_EQ((*r)[7] << 8 | (*r)[8], 1080);
}

TEST_F(TransportKind4Display, DisplayCommandsAreAnsweredAndKept) {
    std::uint8_t backlight = 42;
    EXPECT_EQ(handler.SendCommand(&record, 0x58, 1, &backlight, nullptr, 0), 1);
    EXPECT_EQ(display.Backlight(), 42);
    display.SetRegister(0x40, 0xFFFF);
    display.SetRegister(0x57, 0x80);
    display.SetRegister(0xF1, 3);
    // The registers were set directly in the display, so the record can only get these values
    // through the reply to 0xFE.
    EXPECT_EQ(handler.SendCommand(&record, 0xFE, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(handler.SendCommand(&record, 0x58, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(record.Current().m_redGain, 0xFFFF);
    EXPECT_EQ(record.Current().m_blueOffset, 0x80);
    EXPECT_EQ(record.Current().m_valueF1, 3);
    EXPECT_EQ(record.Current().m_backlight, 42);

    std::uint8_t id[3] = {1, 0, 3};
    // Sends just the first byte of `id`; the call with all three bytes below is the one that
    // leaves bit 0x08 clear. Each copy is handed back through ReleaseCommandCopy, even when its
    // content is not looked at.
    unsigned char* a3 = handler.GetCommandCopy(&record, 0xA3, 1, id, 0);
    ASSERT_NE(a3, nullptr);
    EXPECT_EQ(a3[6] & 0x08, 0x08);
    IVexlCommandHandler::ReleaseCommandCopy(a3);
    IVexlCommandHandler::ReleaseCommandCopy(handler.GetCommandCopy(&record, 0xA3, 3, id, 0));
    EXPECT_EQ(display.ValueA3() & 0x08, 0);

    std::uint8_t mode = 0x16;
    EXPECT_EQ(handler.SendCommand(&record, 0x71, 1, &mode, nullptr, 0), 1);
    unsigned char* pm = handler.GetCommand(&record, 0x71, 0, nullptr, nullptr);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm[5], 0x71);
    EXPECT_EQ(pm[6], 0x16);

    std::uint8_t e3[2] = {2, 1};
    unsigned char* ce = handler.GetCommand(&record, 0xE3, 2, e3, nullptr);
    ASSERT_NE(ce, nullptr);
    EXPECT_EQ(ce[4], 'A');
    // Unlike LostReply, NoReply keeps the command from the display, so the count below stays at
    // the one command that was answered.
    Faults().OnCommand(0xE3, {Fault::Kind::NoReply}, 1);
    EXPECT_EQ(handler.GetCommand(&record, 0xE3, 2, e3, nullptr), nullptr);
    EXPECT_EQ(display.ColourEngineCommands().size(), 1u);  // silence came from the host side
}

TEST_F(TransportKind4Display, DriveFollowsThePatternRegisters) {
    EXPECT_EQ(display.DriveAt(0.5, 0.5).r, 0.0);  // pattern off: black
    // 0xE5 to 0xE8 bound the window (0 to 960 across, 0 to 1080 down), 0x51, 0x5E and 0x5F hold
    // red, green and blue, and a nonzero 0x50 turns the pattern on. The edge at 960 lies between
    // the sampled positions 0.25 and 0.75.
    const int regs[8] = {0xE5, 0xE6, 0xE7, 0xE8, 0x51, 0x5E, 0x5F, 0x50};
    const int values[8] = {0, 960, 0, 1080, 1023, 0, 512, 14};
    ASSERT_TRUE(helper.WriteRegisterList(regs, kWrite, values, 8, 2000, -1));
    const sim::Drive in = display.DriveAt(0.25, 0.5);
    EXPECT_DOUBLE_EQ(in.r, 1.0);
    EXPECT_DOUBLE_EQ(in.g, 0.0);
    EXPECT_NEAR(in.b, 512.0 / 1023.0, 1e-12);
    EXPECT_DOUBLE_EQ(display.DriveAt(0.75, 0.5).r, 0.0);  // outside the window
    // Full scale drops from 1023 to 255, so the 255 written next reads as 1.0; on the 10-bit scale
    // it would be about 0.25.
    ASSERT_TRUE(helper.WriteRegister(0xF2, kWrite, 0, false));  // 8-bit input
    ASSERT_TRUE(helper.WriteRegister(0x5F, kWrite, 255, false));
    EXPECT_DOUBLE_EQ(display.DriveAt(0.1, 0.1).b, 1.0);
    ASSERT_TRUE(helper.WriteRegister(0x50, kWrite, 0, false));
    EXPECT_DOUBLE_EQ(display.DriveAt(0.1, 0.1).b, 0.0);
}

}  // namespace
