// The transport's burst writes (packets, chunks, timings, repairs from the missing list, full
// resends) and its gamma-table (0xE2) packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TransportTestRig.h"
#include "orvane/core/CalibrationHelper.h"

namespace {

using transport_test::Data;
using transport_test::Fault;
using transport_test::Frame;
using transport_test::Length;
using transport_test::Ramp;
using transport_test::Sub;
using Table = sim::Kind4Display::Table;

constexpr std::uint8_t kFpgaWrite = 0x90;
constexpr int kSelect = 0x01;

std::vector<int> Sequences(const std::vector<Frame>& frames, std::size_t from = 0) {
    std::vector<int> s;
    for (std::size_t i = from; i < frames.size(); ++i) s.push_back(Data(frames[i], 0));
    return s;
}

class TransportBurst : public ::testing::Test, protected transport_test::ConnectedRig {
protected:
    // Select, burst, deselect: how the engine writes a table RAM.
    bool WriteTable(int select, int port, const std::vector<int>& values, bool flag = false) {
        if (!helper.WriteRegister(kSelect, kFpgaWrite, select, false)) return false;
        const bool ok = helper.WriteRegisterBurst(port, values.data(), static_cast<int>(values.size()), flag);
        return helper.WriteRegister(kSelect, kFpgaWrite, 0, false) && ok;
    }
    std::vector<Frame> BurstFrames() const {
        std::vector<Frame> out;
        for (const auto& f : Frames())
            if (f.command == 0xE1 && Sub(f) == 0x92) out.push_back(f);
        return out;
    }
};

TEST_F(TransportBurst, TGammaTableOf1024LandsWholeInThirtyTwoPackets) {
    const std::vector<int> values = Ramp(1024, 64, 1);
    ASSERT_TRUE(WriteTable(0x01, 0x21, values));
    EXPECT_EQ(display.TableData(Table::TGamma, 0, 0), values);
    EXPECT_EQ(display.Register(0x21), 0);
    EXPECT_EQ(display.Register(kSelect), 0);

    const auto frames = BurstFrames();
    ASSERT_EQ(frames.size(), 32u);
    std::vector<int> expected = {0x9F};
    for (int s = 30; s >= 0; --s) expected.push_back(s);
    EXPECT_EQ(Sequences(frames), expected);
    EXPECT_EQ(Length(frames[0]), 68);
    EXPECT_EQ((Data(frames[0], 1) << 8) | Data(frames[0], 2), 0x21);
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(Length(frames[i]), 66) << i;
}

struct BurstTimingCase {
    bool flag;
    int middleTimeout;
    int lastTimeout;
    std::uint32_t pause;
};

TEST_F(TransportBurst, TimingsFollowTheTransportFlag) {
    const BurstTimingCase cases[] = {{false, 50, 2500, 500}, {true, 2000, 2000, 2000}};
    const std::vector<int> values = Ramp(100);
    for (const auto& c : cases) {
        Clear();
        ASSERT_TRUE(helper.WriteRegisterBurst(0x30, values.data(), 100, c.flag));
        ASSERT_EQ(Frames().size(), 4u);
        EXPECT_EQ(Frames()[0].timeoutMs, 2000);
        EXPECT_EQ(Frames()[1].timeoutMs, c.middleTimeout);
        EXPECT_EQ(Frames()[2].timeoutMs, c.middleTimeout);
        EXPECT_EQ(Frames()[3].timeoutMs, c.lastTimeout);
        EXPECT_EQ(clock.WaitLengths(), (std::vector<std::uint32_t>{c.pause, 80})) << c.flag;
        // Only the first and the last packet are answered; each middle packet costs its whole
        // timeout before the pause.
        std::vector<bool> answered;
        for (const auto& f : Frames()) answered.push_back(f.answered);
        EXPECT_EQ(answered, (std::vector<bool>{true, false, false, true}));
        EXPECT_EQ(Frames()[3].timeMs - Frames()[2].timeMs, c.middleTimeout + c.pause);
    }
}

TEST_F(TransportBurst, ThirtyThreeValuesGiveTwoPackets) {
    const std::vector<int> values = Ramp(33, 1000, 5);
    ASSERT_TRUE(WriteTable(0x02, 0x23, values));
    const auto frames = BurstFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Sequences(frames), (std::vector<int>{0x81, 0}));
    EXPECT_EQ(Length(frames[0]), 68);
    EXPECT_EQ(Length(frames[1]), 4);
    const auto& table = display.TableData(Table::TGamma, 1, 0);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), table.begin()));
    EXPECT_EQ(table[33], 0);
}

TEST_F(TransportBurst, FourThousandNinetySixValuesGoInTwoChunksToTheSamePort) {
    const std::vector<int> values = Ramp(4096, 16, 3);
    ASSERT_TRUE(WriteTable(0x08, 0x81, values));
    EXPECT_EQ(display.TableData(Table::Idg, 0, 0), values);
    const auto frames = BurstFrames();
    ASSERT_EQ(frames.size(), 128u);
    EXPECT_EQ(Data(frames[0], 0), 0xFD);
    EXPECT_EQ(Data(frames[125], 0), 0);
    EXPECT_EQ(Data(frames[126], 0), 0x81);
    EXPECT_EQ((Data(frames[126], 1) << 8) | Data(frames[126], 2), 0x81);
    // The second chunk starts at value 4032.
    EXPECT_EQ((Data(frames[126], 3) << 8) | Data(frames[126], 4), values[4032]);
    EXPECT_EQ(display.BurstsCompleted(), 2);
}

TEST_F(TransportBurst, LostPacketsAreRepairedFromTheMissingList) {
    Faults().LoseBurstPacket(1);
    Faults().LoseBurstPacket(9);
    const std::vector<int> values = Ramp(1024, 61, 2);
    ASSERT_TRUE(WriteTable(0x04, 0x25, values));
    EXPECT_EQ(display.TableData(Table::TGamma, 2, 0), values);
    const auto frames = BurstFrames();
    ASSERT_EQ(frames.size(), 35u);
    // Both listed packets come from one missing-list reply (copied before the resends overwrite
    // the buffer), then the last packet; resent packets carry no address.
    EXPECT_EQ(Sequences(frames, 32), (std::vector<int>{30, 22, 0}));
    EXPECT_EQ(Length(frames[32]), 66);
    for (std::size_t i = 32; i < 35; ++i) EXPECT_EQ(frames[i].timeoutMs, 2000);
    const auto waits = clock.WaitLengths();
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(waits[waits.size() - 2], 1000u);
    EXPECT_EQ(waits.back(), 1000u);
}

// A lost last packet leaves no reply; the 'A' of packet 0 still in the buffer must not
// count, so the chunk is written again in full.
TEST_F(TransportBurst, SilentLastPacketLeadsToAFullResend) {
    Faults().LoseBurstPacket(1);
    const std::vector<int> values = Ramp(64, 9, 1);
    ASSERT_TRUE(WriteTable(0x08, 0x81, values));
    EXPECT_EQ(Sequences(BurstFrames()), (std::vector<int>{0x81, 0, 0x81, 0}));
    const auto& table = display.TableData(Table::Idg, 0, 0);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), table.begin()));
}

// A chunk that stays incomplete after three repairs fails the write.
TEST_F(TransportBurst, ChunkStillIncompleteAfterRepairsFailsTheWrite) {
    Faults().LoseBurstPacket(5, 100);
    const std::vector<int> values = Ramp(1024);
    EXPECT_FALSE(WriteTable(0x01, 0x21, values));
    EXPECT_EQ(BurstFrames().size(), 32u + 3u * 2u);
    EXPECT_EQ(display.TableData(Table::TGamma, 0, 0), std::vector<int>(1024, 0));
}

TEST_F(TransportBurst, RefusedLastPacketIsRewrittenInFull) {
    Faults().AtCall(32, {Fault::Kind::Refuse});  // call 0 selects the table, 1..32 the packets
    const std::vector<int> values = Ramp(1024, 7, 11);
    ASSERT_TRUE(WriteTable(0x10, 0x85, values));
    EXPECT_EQ(BurstFrames().size(), 64u);
    EXPECT_EQ(display.TableData(Table::Idg, 1, 0)[1023], values[1023]);
    EXPECT_EQ(std::vector<int>(display.TableData(Table::Idg, 1, 0).begin(),
                               display.TableData(Table::Idg, 1, 0).begin() + 1024),
              values);
}

// Four full re-sends that all fail make the write false; each call has its own four.
TEST_F(TransportBurst, FourFailedFullResendsFailTheWrite) {
    // Three packets a burst: every third call carries a last packet.
    for (int i = 2; i < 2 * 15; i += 3) Faults().AtCall(i, {Fault::Kind::Refuse});
    const std::vector<int> values = Ramp(96);
    for (int call = 0; call < 2; ++call) {
        Clear();
        EXPECT_FALSE(helper.WriteRegisterBurst(0x30, values.data(), 96, false));
        EXPECT_EQ(Frames().size(), 5u * 3u) << call;
    }
    EXPECT_EQ(display.BurstsCompleted(), 0);
}

TEST_F(TransportBurst, RefusedFirstPacketIsTriedFiveTimes) {
    Faults().OnCommand(0xE1, {Fault::Kind::Refuse});
    const std::vector<int> values = Ramp(1024);
    EXPECT_FALSE(helper.WriteRegisterBurst(0x21, values.data(), 1024, false));
    EXPECT_EQ(Frames().size(), 5u);
    EXPECT_EQ(clock.WaitLengths(), (std::vector<std::uint32_t>{1000, 1000, 1000, 1000}));
}

// The list is read no further than the reply buffer and the chunk's packets.
TEST_F(TransportBurst, MissingListIsBoundedByBufferAndPacketCount) {
    std::uint8_t reply[CalibrationHelper::kReplySize];
    std::fill(std::begin(reply), std::end(reply), 0xFF);
    reply[3] = 0xFF;  // announces 252 list bytes, more than the buffer holds
    reply[4] = 'N';
    reply[6] = 2;
    const std::vector<int> values = Ramp(64);
    EXPECT_FALSE(helper.ResendBurstPackets(0x21, values.data(), 64, reply));
    // Packets 0 and 1 exist: both go out as later packets (no address), the last one included.
    ASSERT_EQ(Frames().size(), 2u);
    EXPECT_EQ(Sequences(Frames()), (std::vector<int>{1, 0}));
    EXPECT_EQ(Length(Frames()[0]), 66);
}

TEST_F(TransportBurst, RepairOfAListByteNamingPacketOne) {
    const std::vector<int> values = Ramp(100);
    std::uint8_t reply[CalibrationHelper::kReplySize] = {};
    reply[3] = 4;
    reply[4] = 'N';
    reply[6] = 2;
    reply[7] = 0x40;
    helper.ResendBurstPackets(0x21, values.data(), 100, reply);
    EXPECT_EQ(Sequences(Frames()), (std::vector<int>{2, 0}));
    EXPECT_EQ(Length(Frames()[1]), 10);  // the last packet carries the four remaining values
}

// ---- Gamma tables (command 0xE2)

std::vector<int> Table256() { return Ramp(256, 251, 13); }

struct GammaCase {
    int channel;
    int points;
    int model;
    std::vector<int> subs;
    int length;
    int timeout;
};

TEST_F(TransportBurst, GammaTablePacketsAndSampling) {
    const GammaCase cases[] = {
        {0, 64, 0x50, {0x18}, 129, 2000},
        {0, 256, 97, {0x28, 0x2A, 0x2C, 0x2E}, 129, 30000},
        {2, 256, 86, {0xA8, 0xAA, 0xAC, 0xAE}, 129, 30000},
        {1, 8, 0x50, {0x40}, 17, 2000},
        {1, 128, 0x50, {0x60, 0x62}, 129, 2000},
        {2, 32, 0x50, {0x90}, 65, 2000},
    };
    const std::vector<int> table = Table256();
    for (const auto& c : cases) {
        Clear();
        record.Settings().modelCode = c.model;
        ASSERT_TRUE(helper.WriteGammaTable(c.channel, table.data(), c.points)) << c.points;
        ASSERT_EQ(Frames().size(), c.subs.size());
        for (std::size_t j = 0; j < c.subs.size(); ++j) {
            EXPECT_EQ(Frames()[j].data[1], 0xE2);
            EXPECT_EQ(Sub(Frames()[j]), c.subs[j]);
            EXPECT_EQ(Length(Frames()[j]), c.length);
            EXPECT_EQ(Frames()[j].timeoutMs, c.timeout);
        }
        const auto& got = display.GammaTable(c.channel);
        ASSERT_EQ(got.points, c.points);
        const int step = 256 / c.points;
        for (int i = 0; i < c.points; ++i) {
            const int index = std::min((i + 1) * step, 255);
            EXPECT_EQ(got.values[static_cast<std::size_t>(i)], table[static_cast<std::size_t>(index)])
                << c.points << " point " << i;
        }
    }
}

// Point counts the display does not know are refused before anything is sent.
TEST_F(TransportBurst, GammaTableRefusesUnknownPointCounts) {
    const std::vector<int> table = Table256();
    for (int points : {0, -8, 1, 7, 100, 255, 512}) {
        EXPECT_FALSE(helper.WriteGammaTable(0, table.data(), points)) << points;
    }
    EXPECT_FALSE(helper.WriteGammaTable(0, nullptr, 64));
    EXPECT_TRUE(Frames().empty());
}

TEST_F(TransportBurst, RefusedGammaPacketEndsTheTable) {
    for (int i = 1; i <= 5; ++i) Faults().AtCall(i, {Fault::Kind::Refuse});
    const std::vector<int> table = Table256();
    EXPECT_FALSE(helper.WriteGammaTable(0, table.data(), 256));
    EXPECT_EQ(Frames().size(), 6u);
    EXPECT_EQ(clock.WaitLengths(), (std::vector<std::uint32_t>{80, 80, 80, 80}));
    EXPECT_EQ(display.GammaTable(0).packets, 1);
}

}  // namespace
