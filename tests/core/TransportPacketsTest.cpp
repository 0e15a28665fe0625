// The transport's register-access frames: exact single writes and reads, set ID and checksum,
// repeats and waits, reply lengths, lists and block writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "TransportTestRig.h"
#include "orvane/core/CalibrationHelper.h"

namespace {

using transport_test::Address;
using transport_test::Data;
using transport_test::Fault;
using transport_test::Length;
using transport_test::Ramp;

// Drives a connected helper against a simulated display and checks both ends: the raw bytes logged
// at the handler and the registers or EEPROM cells that changed. A frame is 0xAA, 0xE1, set ID,
// length, sub-command, payload and checksum, where the length counts the sub-command and payload
// only. Faults are armed before the call under test, by frame index or by command byte, and the
// log then shows how many frames were sent. The clock is virtual, so retry waits are compared as
// recorded lengths.
constexpr std::uint8_t kFpgaRead = 0x10;
constexpr std::uint8_t kFpgaBlockRead = 0x11;
constexpr std::uint8_t kFpgaWrite = 0x90;
constexpr std::uint8_t kFpgaBlockWrite = 0x91;
constexpr std::uint8_t kEepromRead = 0x00;
constexpr std::uint8_t kEepromBlockRead = 0x01;
constexpr std::uint8_t kEepromWrite = 0x80;
constexpr std::uint8_t kEepromBlockWrite = 0x81;

// GoogleTest builds a new fixture for each test, so display contents, fault plan, frame log and
// recorded waits never carry over from one test to the next.
class TransportPackets : public ::testing::Test, protected transport_test::ConnectedRig {
protected:
    // 0xE1 is the command byte of the register frames, so the fault hits first attempts and
    // repeats alike. The byte count matters to Announce, where it is the length the reply claims;
    // Refuse leaves it at 0.
    void FaultEveryFrame(Fault::Kind kind, int bytes = 0) { Faults().OnCommand(0xE1, {kind, bytes}); }
};

TEST_F(TransportPackets, SingleFpgaWriteFrameIsExactAndLandsInTheRegister) {
    ASSERT_TRUE(helper.WriteRegister(0x52, kFpgaWrite, 0x0400, false));
    ASSERT_EQ(Frames().size(), 1u);
    // Length 5 covers the sub-command, two address bytes and two data bytes, high byte first. The
    // checksum is the low byte of the sum from 0xE1 to the last data byte: 0xE1 + 0x01 + 0x05 +
    // 0x90 + 0x00 + 0x52 + 0x04 + 0x00 = 0x1CD, giving 0xCD.
    const std::vector<std::uint8_t> expected = {0xAA, 0xE1, 0x01, 0x05, 0x90, 0x00, 0x52, 0x04, 0x00, 0xCD};
    EXPECT_EQ(Frames()[0].data, expected);
    EXPECT_EQ(Frames()[0].timeoutMs, 2000);
    EXPECT_EQ(display.Register(0x52), 0x0400);
    EXPECT_TRUE(Waits().empty());
}

TEST_F(TransportPackets, FramesCarryTheRecordSetIdAndAValidChecksum) {
    record.Settings().setId = 0x7E;
    // The frames take their ID from the record, so the display has to be given the same one.
    display.SetSetId(0x7E);
    ASSERT_TRUE(helper.WriteRegister(0x1234, kFpgaWrite, 0xBEEF, false));
    ASSERT_TRUE(helper.WriteRegister(0xC901, kEepromWrite, 0x1A5, false));  // low 8 bits only
    const auto& f = Frames()[0].data;
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[2], 0x7E);
    unsigned sum = 0;
    // The sum skips the leading 0xAA at index 0 and stops before the checksum itself.
    for (std::size_t i = 1; i + 1 < f.size(); ++i) sum += f[i];
    EXPECT_EQ(f.back(), sum & 0xFF);
    // An EEPROM cell holds one byte, so the length is 1 + 2 + 1, one less than for an FPGA write.
    EXPECT_EQ(Length(Frames()[1]), 4);
    EXPECT_EQ(display.Register(0x1234), 0xBEEF);
    EXPECT_EQ(display.Eeprom(0xC901), 0xA5);
}

TEST_F(TransportPackets, DisplayRejectsFrameWithBadChecksum) {
    // The data is 0x0401 but the checksum still belongs to 0x0400. The sum is now 0x1CE, so the
    // same frame is accepted once its last byte becomes 0xCE.
    std::vector<std::uint8_t> frame = {0xAA, 0xE1, 0x01, 0x05, 0x90, 0x00, 0x52, 0x04, 0x01, 0xCD};
    EXPECT_FALSE(display.OnRawPacket(frame).has_value());
    EXPECT_EQ(display.Register(0x52), 0x400);
    frame.back() = 0xCE;
    const sim::Reply reply = display.OnRawPacket(frame);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[4], 'A');
    EXPECT_EQ(display.Register(0x52), 0x401);
}

// Expected waits of a write that is refused to the end; the transport flag adds 80 to each of
// them.
struct WriteRetryCase {
    bool transportFlag;
    std::vector<std::uint32_t> waits;
};

TEST_F(TransportPackets, RefusedSingleWriteSendsFiveFramesWithItsWaits) {
    const WriteRetryCase cases[] = {
        {false, {1000, 1000, 1000, 1000}},
        {true, {1080, 1080, 1080, 1080}},
    };
    FaultEveryFrame(Fault::Kind::Refuse);
    for (const auto& c : cases) {
        // Clears the log and the waits but not the fault plan, so the refusal armed before the
        // loop also holds for the second case.
        Clear();
        EXPECT_FALSE(helper.WriteRegister(0x52, kFpgaWrite, 0x777, c.transportFlag));
        EXPECT_EQ(Frames().size(), 5u) << c.transportFlag;
        // Five frames give four waits because a wait follows each failed repetition, the last one
        // included, and none follows the first attempt.
        EXPECT_EQ(Waits(), c.waits) << c.transportFlag;
        // The first repetition follows the first attempt at once.
        EXPECT_EQ(Frames()[1].timeMs, Frames()[0].timeMs);
    }
    EXPECT_EQ(display.Register(0x52), 0x400);
}

TEST_F(TransportPackets, WriteSucceedsWhenALaterRepetitionIsAccepted) {
    Faults().AtCall(0, {Fault::Kind::Refuse});
    // Frame 0 is refused and repeated at once, frame 1 gets no answer and costs one wait of 1000,
    // and frame 2 is accepted. A refusal and a silence are thus both repeated.
    Faults().AtCall(1, {Fault::Kind::NoReply});
    EXPECT_TRUE(helper.WriteRegister(0x44, kFpgaWrite, 0x1234, false));
    EXPECT_EQ(Frames().size(), 3u);
    EXPECT_EQ(Waits(), (std::vector<std::uint32_t>{1000}));
    EXPECT_EQ(display.Register(0x44), 0x1234);
}

TEST_F(TransportPackets, ReadRegisterReturnsTheDisplaysValue) {
    display.SetRegister(0xF2, 0x0102);
    display.SetEeprom(0xC903, 0x64);
    std::uint8_t fpga[2] = {};
    std::uint8_t eeprom[1] = {};
    ASSERT_TRUE(helper.ReadRegister(0xF2, kFpgaRead, fpga));
    ASSERT_TRUE(helper.ReadRegister(0xC903, kEepromRead, eeprom));
    EXPECT_EQ(fpga[0], 0x01);
    EXPECT_EQ(fpga[1], 0x02);
    EXPECT_EQ(eeprom[0], 0x64);
    // A read request carries only the sub-command and the address; the width of the answer follows
    // from the sub-command.
    EXPECT_EQ(Length(Frames()[0]), 3);
    EXPECT_EQ(Address(Frames()[1]), 0xC903);
}

TEST_F(TransportPackets, SilentDisplayGetsSixReadFrames) {
    // The fault plan counts handler calls from the start of the rig, so the next index is asked
    // for rather than assumed.
    Faults().StopFromCall(NextCall());
    std::uint8_t out[2] = {0x5A, 0x5A};
    EXPECT_FALSE(helper.ReadRegister(0x58, kFpgaRead, out));
    EXPECT_EQ(Frames().size(), 6u);
    // A read gets one more attempt than a write, and its waits end with a shorter one of 350.
    EXPECT_EQ(Waits(), (std::vector<std::uint32_t>{1000, 1000, 1000, 1000, 350}));
    // The marker bytes must survive: a failed read leaves the caller's buffer as it was.
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[1], 0x5A);
}

// A reply whose length byte does not announce exactly one value is a failed attempt and
// never writes past the caller's room.
TEST_F(TransportPackets, ReadRegisterRefusesRepliesOfTheWrongLength) {
    struct Case {
        std::uint8_t sub;
        Fault::Kind kind;
        int bytes;
    };
    // A good reply announces 3 plus the data bytes: 5 for an FPGA register, 4 for an EEPROM cell.
    // The cases lie on both sides of that, and 5, right for FPGA, is wrong for EEPROM.
    const Case cases[] = {
        {kFpgaRead, Fault::Kind::Announce, 4},   {kFpgaRead, Fault::Kind::Announce, 6},
        {kFpgaRead, Fault::Kind::Announce, 200}, {kFpgaRead, Fault::Kind::Announce, 0},
        {kEepromRead, Fault::Kind::Announce, 5}, {kEepromRead, Fault::Kind::Announce, 3},
    };
    display.SetRegister(0x40, 0xABCD);
    for (const Case& c : cases) {
        Clear();
        FaultEveryFrame(c.kind, c.bytes);
        // The room is larger than any single value, so a write beyond one or two bytes shows up as
        // a changed 0x77 instead of damaging other memory.
        std::array<std::uint8_t, 8> room;
        room.fill(0x77);
        EXPECT_FALSE(helper.ReadRegister(0x40, c.sub, room.data())) << int(c.sub) << " " << c.bytes;
        EXPECT_EQ(Frames().size(), 6u);
        for (std::uint8_t b : room) EXPECT_EQ(b, 0x77);
    }
}

TEST_F(TransportPackets, ReadRegisterTakesAGoodReplyAfterAWrongLengthOne) {
    display.SetRegister(0x40, 0xABCD);
    Faults().AtCall(0, {Fault::Kind::Announce, 63});
    std::array<std::uint8_t, 4> room{};
    ASSERT_TRUE(helper.ReadRegister(0x40, kFpgaRead, room.data()));
    EXPECT_EQ(Frames().size(), 2u);
    // The two zeros behind the value show that the claimed length of 63 from the first reply had
    // no effect on what was copied.
    EXPECT_EQ(room, (std::array<std::uint8_t, 4>{0xAB, 0xCD, 0, 0}));
}

// Silence after an accepted frame of the same operation is no acceptance; the rig's
// handler, like a host's, leaves the reply buffer as it was when nothing came.
TEST_F(TransportPackets, SilenceAfterAnAcceptedChunkIsAFailure) {
    // Call 0 carries registers 0x100 to 0x11F and is accepted; from call 1 on the display is
    // silent. The second chunk then uses up its five attempts, which makes six frames in all.
    Faults().StopFromCall(1);
    const std::vector<int> values = Ramp(40, 5, 9);
    EXPECT_FALSE(helper.WriteRegisterBlock(0x100, kFpgaBlockWrite, values.data(), 40, 2000));
    EXPECT_EQ(Frames().size(), 6u);
    EXPECT_EQ(display.Register(0x100), values[0]);
    EXPECT_EQ(display.Register(0x120), 0);

    std::vector<std::uint8_t> out(80, 0);
    // Register 0x100 now holds 9, so an all-zero buffer shows that nothing was delivered, not that
    // the display held zeros.
    EXPECT_FALSE(helper.ReadRegisterBlock(0x100, kFpgaBlockRead, out.data(), 40, false));
    for (std::uint8_t b : out) EXPECT_EQ(b, 0);
}

TEST_F(TransportPackets, RegisterListLimitsAndFrames) {
    const std::vector<int> regs = Ramp(32, 1, 0x200);
    const std::vector<int> values = Ramp(32, 0x101, 7);
    // One frame holds at most 16 FPGA or 32 EEPROM entries. A longer list is refused whole, before
    // anything is sent, and not split as block writes are.
    EXPECT_FALSE(helper.WriteRegisterList(regs.data(), kFpgaWrite, values.data(), 17, 2000, -1));
    EXPECT_FALSE(helper.WriteRegisterList(regs.data(), kEepromWrite, values.data(), 33, 2000, -1));
    EXPECT_TRUE(Frames().empty());

    ASSERT_TRUE(helper.WriteRegisterList(regs.data(), kFpgaWrite, values.data(), 16, 1500, -1));
    ASSERT_EQ(Frames().size(), 1u);
    // Each FPGA entry takes two address and two data bytes: 1 + 16 x 4 = 65. An EEPROM entry has
    // one data byte: 1 + 32 x 3 = 97.
    EXPECT_EQ(Length(Frames()[0]), 65);
    EXPECT_EQ(Frames()[0].timeoutMs, 1500);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(display.Register(regs[i]), values[i]) << i;

    display.SetSetId(9);
    ASSERT_TRUE(helper.WriteRegisterList(regs.data(), kEepromWrite, values.data(), 32, 2000, 9));
    EXPECT_EQ(Length(Frames()[1]), 97);
    EXPECT_EQ(Frames()[1].data[2], 9);  // the caller's set ID
    // Only the low byte reaches the EEPROM: entry 1 is 0x108 and is stored as 0x08.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(display.Eeprom(regs[i]), values[i] & 0xFF) << i;
}

TEST_F(TransportPackets, RefusedListIsRepeatedFourTimes) {
    FaultEveryFrame(Fault::Kind::Refuse);
    const int regs[2] = {0x50, 0x51};
    const int values[2] = {14, 1020};
    EXPECT_FALSE(helper.WriteRegisterList(regs, kFpgaWrite, values, 2, 2000, -1));
    // The whole list travels in one frame, so a refusal repeats all of it, with the same count and
    // waits as a single write.
    EXPECT_EQ(Frames().size(), 5u);
    EXPECT_EQ(Waits(), (std::vector<std::uint32_t>{1000, 1000, 1000, 1000}));
}

TEST_F(TransportPackets, BlockWriteOfSeventyRegistersGoesInThreeChunks) {
    const std::vector<int> values = Ramp(70, 0x0123, 0x10000);  // bits above 15 are dropped
    ASSERT_TRUE(helper.WriteRegisterBlock(0x100, kFpgaBlockWrite, values.data(), 70, 2000));
    ASSERT_EQ(Frames().size(), 3u);
    const int addresses[3] = {0x100, 0x120, 0x140};
    // A chunk holds up to 32 registers, so 70 split into 32, 32 and 6. The lengths are 3 + 2 x 32
    // = 67 and 3 + 2 x 6 = 15, and each chunk's address moves on by 0x20.
    const int lengths[3] = {67, 67, 15};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Address(Frames()[i]), addresses[i]);
        EXPECT_EQ(Length(Frames()[i]), lengths[i]);
    }
    for (int i = 0; i < 70; ++i) EXPECT_EQ(display.Register(0x100 + i), values[i] & 0xFFFF) << i;
    // 0x100 + 70 is 0x146, the first register past the block, which must stay untouched.
    EXPECT_EQ(display.Register(0x146), 0);
    EXPECT_EQ(Waits(), (std::vector<std::uint32_t>{100, 100, 100}));
}

TEST_F(TransportPackets, BlockWriteStopsAtARefusedChunk) {
    // Frame 0 is the first chunk; frames 1..5 every attempt of the second.
    for (int i = 1; i <= 5; ++i) Faults().AtCall(i, {Fault::Kind::Refuse});
    const std::vector<int> values = Ramp(70, 3, 1);
    EXPECT_FALSE(helper.WriteRegisterBlock(0x100, kFpgaBlockWrite, values.data(), 70, 2000));
    EXPECT_EQ(Frames().size(), 6u);
    EXPECT_EQ(Address(Frames().back()), 0x120);
    EXPECT_EQ(display.Register(0x100), values[0]);
    EXPECT_EQ(display.Register(0x120), 0);
    EXPECT_EQ(display.Register(0x140), 0);
    // Each chunk that is sent costs one wait of 100, and the second adds four of 1000 for its
    // repetitions. The third chunk is never sent, so a failed block write leaves the earlier
    // chunks in the display.
    EXPECT_EQ(Waits(), (std::vector<std::uint32_t>{100, 100, 1000, 1000, 1000, 1000}));
}

TEST_F(TransportPackets, EepromBlockOfSixtyFourIsOneChunkWithoutWait) {
    std::vector<std::uint8_t> bytes(64);
    for (int i = 0; i < 64; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3);
    // For EEPROM the source is read as bytes, while the FPGA block writes pass an array of int.
    // The sub-command decides which, so pointer and sub-command must match.
    ASSERT_TRUE(helper.WriteRegisterBlock(0xC904, kEepromBlockWrite, bytes.data(), 64, 2000));
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Length(Frames()[0]), 67);
    EXPECT_TRUE(Waits().empty());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(display.Eeprom(0xC904 + i), i * 3);
}

TEST_F(TransportPackets, EepromBlockReadOfHundredBytesIsSixtyFourAndThirtySix) {
    for (int i = 0; i < 100; ++i) display.SetEeprom(0x0178 + i, 0xFF - i);
    std::array<std::uint8_t, 101> out{};
    // One element past the requested 100 holds a marker that would reveal a copy running too far.
    out[100] = 0x33;
    ASSERT_TRUE(helper.ReadRegisterBlock(0x0178, kEepromBlockRead, out.data(), 100, false));
    ASSERT_EQ(Frames().size(), 2u);
    EXPECT_EQ(Address(Frames()[0]), 0x0178);
    // The third payload byte of a block read is the number of items wanted, here bytes.
    EXPECT_EQ(Data(Frames()[0], 2), 64);
    EXPECT_EQ(Address(Frames()[1]), 0x0178 + 64);
    EXPECT_EQ(Data(Frames()[1], 2), 36);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0xFF - i) << i;
    EXPECT_EQ(out[100], 0x33);
    EXPECT_EQ(Waits(), (std::vector<std::uint32_t>{100, 100}));
}

TEST_F(TransportPackets, FpgaBlockReadGivesTwoBytesPerRegister) {
    for (int i = 0; i < 40; ++i) display.SetRegister(0x40 + i, 0x1000 + i);
    std::vector<std::uint8_t> out(80);
    ASSERT_TRUE(helper.ReadRegisterBlock(0x40, kFpgaBlockRead, out.data(), 40, true));
    ASSERT_EQ(Frames().size(), 2u);
    // For FPGA the count is in registers, not bytes: 40 registers go as 32 and 8, and the 8 bring
    // back 16 bytes.
    EXPECT_EQ(Data(Frames()[1], 2), 8);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(out[static_cast<std::size_t>(2 * i)] << 8 | out[static_cast<std::size_t>(2 * i + 1)], 0x1000 + i);
    }
}

// A chunk answered with the wrong length fails the read, and the later chunks are still read.
TEST_F(TransportPackets, BlockReadChecksEveryChunkAndTriesThemAll) {
    for (int i = 0; i < 100; ++i) display.SetEeprom(i, i + 1);
    // Every attempt of the first chunk (frames 0..5) announces a byte too many.
    for (int i = 0; i <= 5; ++i) Faults().AtCall(i, {Fault::Kind::Announce, 3 + 65});
    std::vector<std::uint8_t> out(100, 0);
    EXPECT_FALSE(helper.ReadRegisterBlock(0, kEepromBlockRead, out.data(), 100, false));
    // Six attempts are spent on the first chunk and one on the second. Unlike a block write, a
    // block read goes on after a failed chunk, so a false result can come with a partly filled
    // buffer.
    EXPECT_EQ(Frames().size(), 7u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0) << i;
    for (int i = 64; i < 100; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i + 1) << i;
}

TEST_F(TransportPackets, BlockReadFailsWhenAnEarlierChunkWasRefused) {
    for (int i = 0; i <= 5; ++i) Faults().AtCall(i, {Fault::Kind::Refuse});
    std::vector<std::uint8_t> out(200, 0);
    EXPECT_FALSE(helper.ReadRegisterBlock(0x10, kEepromBlockRead, out.data(), 100, false));
    EXPECT_EQ(Frames().size(), 7u);
    // The first chunk takes 100, then the read's retry waits; the second adds its own 100. Its
    // success must not hide the earlier failure, so the result stays false.
    EXPECT_EQ(Waits(), (std::vector<std::uint32_t>{100, 1000, 1000, 1000, 1000, 350, 100}));
}

// Counts of 0 or below never reach the display.
TEST_F(TransportPackets, NonPositiveCountsAreRefusedBeforeSending) {
    const std::vector<int> values = Ramp(64);
    std::vector<std::uint8_t> out(256);
    std::uint8_t reply[200] = {};
    for (int count : {0, -1, -64}) {
        EXPECT_FALSE(helper.WriteRegisterBlock(0x100, kFpgaBlockWrite, values.data(), count, 2000));
        EXPECT_FALSE(helper.WriteRegisterList(values.data(), kFpgaWrite, values.data(), count, 2000, -1));
        EXPECT_FALSE(helper.ReadRegisterBlock(0x100, kFpgaBlockRead, out.data(), count, false));
        EXPECT_FALSE(helper.WriteRegisterBurst(0x21, values.data(), count, false));
        EXPECT_FALSE(helper.ResendBurstPackets(0x21, values.data(), count, reply));
    }
    // A null data pointer is refused in the same way, even with a valid count.
    EXPECT_FALSE(helper.WriteRegisterBlock(0x100, kFpgaBlockWrite, nullptr, 4, 2000));
    EXPECT_FALSE(helper.ReadRegisterBlock(0x100, kFpgaBlockRead, nullptr, 4, false));
    EXPECT_FALSE(helper.WriteRegisterBurst(0x21, nullptr, 4, false));
    EXPECT_TRUE(Frames().empty());
}

TEST(TransportSubCommand, DecodeAndSequenceHelpers) {
    struct Case {
        std::uint8_t sub;
        bool write, fpga;
        int mode;
    };
    // Bit 7 marks a write, bit 4 the FPGA, and the low bits give modes 0 to 2. The last case,
    // 0x93, has low bits of 3 and falls back to mode 0.
    const Case cases[] = {{0x10, false, true, 0}, {0x11, false, true, 1}, {0x90, true, true, 0},
                          {0x91, true, true, 1},  {0x92, true, true, 2},  {0x00, false, false, 0},
                          {0x01, false, false, 1}, {0x80, true, false, 0}, {0x81, true, false, 1},
                          {0x93, true, true, 0}};
    for (const Case& c : cases) {
        const auto f = CalibrationHelper::DecodeSubCommand(c.sub);
        EXPECT_EQ(f.isWrite, c.write) << int(c.sub);
        EXPECT_EQ(f.isFpga, c.fpga) << int(c.sub);
        EXPECT_EQ(f.mode, c.mode) << int(c.sub);
    }
    // With 0 as first argument bit 7 is set on top of the second: 0x80 | 31 = 0x9F. With 5 the 26
    // passes unchanged, and a negative second argument gives 0.
    EXPECT_EQ(CalibrationHelper::MakeSequenceByte(0, 31), 0x9F);
    EXPECT_EQ(CalibrationHelper::MakeSequenceByte(5, 26), 26);
    EXPECT_EQ(CalibrationHelper::MakeSequenceByte(3, -1), 0);
    // Positions count from the most significant bit: 0x40 is 0100 0000, so its set bit is at
    // position 1, and the four bits from position 0 of 0xB0 are 1011, or 0x0B.
    EXPECT_EQ(CalibrationHelper::ExtractBits(0x40, 1, 1), 1);
    EXPECT_EQ(CalibrationHelper::ExtractBits(0x40, 0, 1), 0);
    EXPECT_EQ(CalibrationHelper::ExtractBits(0xB0, 0, 4), 0x0B);
}

}  // namespace
