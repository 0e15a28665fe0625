// The 0xC2 greyscale-table frames: page layout, checksums, the commit frame, retries and waits,
// and what counts as a frame that went through.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "companions/Clock.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"
#include "sim/ClassicDisplay.h"
#include "sim/LostCommitDisplay.h"
#include "sim/World.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins a simulated world, the display placed in it and the algorithm under test. Member order
// matters: `display` is initialised from `world`, and `algo` is handed addresses of members of
// `world`, so `world` has to be declared first and is destroyed last.
struct GreyscaleTableRig {
    sim::World world;
    sim::ClassicDisplay* display = &world.Emplace<sim::ClassicDisplay>();
    WhiteBalanceAlgo algo;
    GreyscaleTableRig() {
        algo.Initialize(&world.gui, nullptr, &world.record, &world.handler, nullptr, 0, 0.0, 0.0, 0, 2);
    }
    // Copies the payloads out of the handler's log in the order they were sent. A resend is a call
    // of its own, so it shows up here as one more frame.
    std::vector<Bytes> Frames() const {
        std::vector<Bytes> out;
        for (const auto& c : world.handler.CallsOf(0xC2)) out.push_back(c.data);
        return out;
    }
};

// Integer division rounds down, so the steps are uneven: entry 1 is 16, entry 128 is 2055 and
// entry 255 is 4095. The divisor is fixed at 255, so only a count of 256 ends exactly at 4095.
std::vector<int> Ramp(int count) {
    std::vector<int> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = (i * 4095) / 255;
    return v;
}

TEST(GreyscaleTables, FullTablePagesAsTheDisplayStoresThem) {
    const struct {
        int startPage;
        int channel;
    } channels[] = {{0, 0}, {40, 1}, {80, 2}};
    // A page carries seven values, so 256 values need 37 pages, the last one partly filled. Start
    // page 40 therefore covers pages 40 to 76 and stays clear of the next channel's range at 80.
    for (const auto& ch : channels) {
        SCOPED_TRACE(ch.startPage);
        GreyscaleTableRig b;
        const auto table = Ramp(256);
        ASSERT_EQ(b.algo.SendGreyscaleTable(ch.startPage, table.data(), 256), 1);
        const auto frames = b.Frames();
        ASSERT_EQ(frames.size(), 37u);
        for (std::size_t p = 0; p < frames.size(); ++p) {
            const Bytes& f = frames[p];
            ASSERT_EQ(f.size(), 20u);
            EXPECT_EQ(f[0], 0xAA);
            EXPECT_EQ(f[1], 0xC2);
            EXPECT_EQ(f[2], 1);
            EXPECT_EQ(f[3], 15);
            EXPECT_EQ(f[4], ch.startPage + static_cast<int>(p));
            unsigned sum = 0;
            // The sum starts at byte 1 because the start byte 0xAA is left out, and it stops
            // before byte 19, which holds the sum itself.
            for (int i = 1; i < 19; ++i) sum += f[static_cast<std::size_t>(i)];
            EXPECT_EQ(f[19], sum & 0xFF);
        }
        // The last page holds values 252..255, then six zero bytes.
        const Bytes& last = frames.back();
        // Each value takes two bytes, high byte first, starting at byte 5. Entry 252 is 4046, or
        // 0x0FCE, so bytes 5 and 6 are 0x0F and 0xCE.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ((last[5 + 2 * k] << 8) | last[6 + 2 * k], table[static_cast<std::size_t>(252 + k)]);
        }
        for (int i = 13; i < 19; ++i) EXPECT_EQ(last[static_cast<std::size_t>(i)], 0) << i;
        // The display took every value into the channel's table, and nothing is stored yet.
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(b.display->LiveTables()[static_cast<std::size_t>(ch.channel)][static_cast<std::size_t>(i)],
                      table[static_cast<std::size_t>(i)]);
        EXPECT_EQ(b.display->CommitCount(), 0);
        for (const auto& c : b.world.handler.CallsOf(0xC2)) {
            EXPECT_EQ(c.timeoutMs, 2000);
            EXPECT_FALSE(c.bulk);
            EXPECT_FALSE(c.hadCommandObject);
        }
        // No wait between pages that went through.
        EXPECT_TRUE(b.world.clock.Waits().empty());
    }
}

TEST(GreyscaleTables, PageCountsAndValueEncoding) {
    const struct {
        int count;
        std::size_t frames;
    } cases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 2}, {14, 2}, {15, 3}};
    // The page count is the value count divided by seven, rounded up: 7 values fit one page, 8
    // need two and 15 need three. A count of zero sends nothing yet still returns 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        GreyscaleTableRig b;
        // The extra element keeps `data()` from being null when the count is 0. An empty vector
        // may return null there, and a null table is refused with 0 instead of 1.
        std::vector<int> values(static_cast<std::size_t>(c.count) + 1, 4095);
        EXPECT_EQ(b.algo.SendGreyscaleTable(0, values.data(), c.count), 1);
        const auto frames = b.Frames();
        ASSERT_EQ(frames.size(), c.frames);
        if (!frames.empty()) {
            EXPECT_EQ(frames[0][5], 0x0F);
            EXPECT_EQ(frames[0][6], 0xFF);
        }
    }
    // Display ID 1, page 0, seven zero values.
    GreyscaleTableRig b;
    const std::vector<int> zeros(7, 0);
    ASSERT_EQ(b.algo.SendGreyscaleTable(0, zeros.data(), 7), 1);
    // With a zero page number and zero values, only 0xC2, 0x01 and 0x0F add to the checksum, which
    // gives 0xD2.
    const Bytes expected = {0xAA, 0xC2, 0x01, 0x0F, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xD2};
    EXPECT_EQ(b.Frames().at(0), expected);
}

TEST(GreyscaleTables, NullTableOrNegativeCountSendsNothing) {
    GreyscaleTableRig b;
    const std::vector<int> values(7, 1);
    EXPECT_EQ(b.algo.SendGreyscaleTable(0, nullptr, 7), 0);
    EXPECT_EQ(b.algo.SendGreyscaleTable(0, values.data(), -1), 0);
    // Checks the whole log, not just 0xC2, so a refused argument must not cause any other command
    // either.
    EXPECT_TRUE(b.world.handler.Calls().empty());
}

TEST(GreyscaleTables, CommitFrameMakesTheDisplayKeepTheTables) {
    GreyscaleTableRig b;
    const auto table = Ramp(256);
    // The table sent has to differ from the identity table, or the checks after a power cycle
    // could not tell a lost table from a kept one.
    std::vector<int> half(256);
    for (int i = 0; i < 256; ++i) half[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(i)] / 2;
    ASSERT_EQ(b.algo.SendGreyscaleTable(40, half.data(), 256), 1);
    // Uncommitted pages shape the light but do not survive a power cycle.
    b.display->PowerCycle();
    EXPECT_EQ(b.display->LiveTables()[1], sim::ClassicDisplay::IdentityTable());

    // The power cycle dropped the first upload, so the table is sent again before the commit.
    // Clearing the log and the waits then leaves only what the commit itself adds.
    ASSERT_EQ(b.algo.SendGreyscaleTable(40, half.data(), 256), 1);
    b.world.handler.ClearLog();
    b.world.clock.ClearWaits();
    EXPECT_TRUE(b.algo.CommitGreyscaleTables());
    // The commit frame has 0xFF where a page frame has its page number. Its checksum is the low
    // byte of 0xC2 + 0x01 + 0x01 + 0xFF = 0x1C3.
    EXPECT_EQ(b.Frames(), (std::vector<Bytes>{{0xAA, 0xC2, 0x01, 0x01, 0xFF, 0xC3}}));
    EXPECT_EQ(b.world.clock.WaitLengths(), (std::vector<std::uint32_t>{500, 80}));
    b.display->PowerCycle();
    EXPECT_EQ(b.display->LiveTables()[1][255], half[255]);
    EXPECT_EQ(b.display->CommittedTables()[1][128], half[128]);
}

// A frame lost the first `losses` times: how many sends, which waits and what result.
TEST(GreyscaleTables, RetriesAndWaits) {
    // A refusal ('N') is retried as silence is.
    using Kind = sim::Fault::Kind;
    // Both kinds of frame get at most five sends. The first failure adds no wait; each later one
    // adds 80 ms for a page or 1000 ms for a commit, the fifth included, so five losses give four
    // such waits. A commit also has its fixed 500 and 80 whether or not it succeeds.
    const struct {
        bool commit;
        Kind kind;
        int losses;
        std::size_t sends;
        std::vector<std::uint32_t> waits;
        bool ok;
    } cases[] = {
        {false, Kind::NoReply, 0, 1, {}, true},
        {false, Kind::NoReply, 1, 2, {}, true},
        {false, Kind::NoReply, 2, 3, {80}, true},
        {false, Kind::NoReply, 5, 5, {80, 80, 80, 80}, false},
        {true, Kind::NoReply, 0, 1, {500, 80}, true},
        {true, Kind::NoReply, 2, 3, {500, 80, 1000}, true},
        {true, Kind::NoReply, 5, 5, {500, 80, 1000, 1000, 1000, 1000}, false},
        {false, Kind::Refuse, 1, 2, {}, true},
        {false, Kind::Refuse, 2, 3, {80}, true},
        {false, Kind::Refuse, 5, 5, {80, 80, 80, 80}, false},
        {true, Kind::Refuse, 2, 3, {500, 80, 1000}, true},
        {true, Kind::Refuse, 5, 5, {500, 80, 1000, 1000, 1000, 1000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.commit ? "commit" : "page") << (c.kind == Kind::Refuse ? " refused " : " lost ")
                                        << c.losses);
        GreyscaleTableRig b;
        if (c.losses > 0) b.world.handler.Faults().OnCommand(0xC2, sim::Fault{c.kind, 0}, c.losses);
        // Fourteen values make two pages, and the faults hit the first. With two losses, page one
        // takes three sends and page two one, so four frames are logged; with five losses the log
        // stops at five.
        const std::vector<int> values(14, 100);
        bool ok = false;
        if (c.commit) {
            ok = b.algo.CommitGreyscaleTables();
        } else {
            ok = b.algo.SendGreyscaleTable(0, values.data(), 14) == 1;
        }
        EXPECT_EQ(ok, c.ok);
        const auto frames = b.Frames();
        // A page that failed five times ends the transfer: the second page is not sent.
        const std::size_t expectedFrames = c.commit || !c.ok ? c.sends : c.sends + 1;
        EXPECT_EQ(frames.size(), expectedFrames);
        // A retry must repeat the first frame byte for byte.
        for (std::size_t i = 1; i < c.sends; ++i) EXPECT_EQ(frames[i], frames[0]);
        EXPECT_EQ(b.world.clock.WaitLengths(), c.waits);
    }
}

// A handler that answers every frame with a full reply buffer of seeded random bytes, byte 4 of
// its choosing, and a result of its choosing.
class RawOnlyHandler : public IVexlCommandHandler {
public:
    RawOnlyHandler(unsigned char result, unsigned char ack) : m_result(result), m_ack(ack) {}
    // This and the two getters are inert and leave `sends` alone, so the counter covers raw
    // packets only.
    int SendCommand(ILFDData*, unsigned char, int, unsigned char*, IVexlCommand*, int) override { return 1; }
    unsigned char* GetCommand(ILFDData*, unsigned char, int, unsigned char*, IVexlCommand*) override { return nullptr; }
    unsigned char* GetCommandCopy(ILFDData*, unsigned char, int, unsigned char*, int) override { return nullptr; }
    unsigned char SendRawPacket(ILFDData*, IVexlCommand*, unsigned char*, int, unsigned char* reply, int, int,
                                bool) override {
        ++sends;
        // Fills all `kRawReplySize` bytes, so the caller's buffer must be at least that long. The
        // acknowledge byte is written afterwards, or the random fill would overwrite it.
        for (std::size_t i = 0; i < kRawReplySize; ++i) reply[i] = static_cast<unsigned char>(m_random() & 0xFF);
        reply[4] = m_ack;
        return m_result;
    }
    int sends = 0;

private:
    unsigned char m_result;
    unsigned char m_ack;
    // The fixed seed makes the reply bytes the same on each run.
    std::mt19937 m_random{7};
};

TEST(GreyscaleTables, OnlyAnAcknowledgedReplyCountsAndTheWholeReplyBufferIsAvailable) {
    // There is no `sim::World` here to bring a clock, so the test sets up its own for the waits of
    // the failing rows. It is declared before the scope object that refers to it.
    orvane::VirtualClock clock;
    orvane::ScopedClock scoped(clock);
    // Success needs both a result of exactly 1 and 'A' in reply byte 4. The row with result 2
    // shows that a merely non-zero result is not enough.
    const struct {
        unsigned char result;
        unsigned char ack;
        bool ok;
    } cases[] = {{1, 'A', true}, {1, 'N', false}, {1, 0x3C, false}, {0, 'A', false}, {2, 'A', false}};
    for (const auto& c : cases) {
        // The `int` conversion prints the bytes as numbers; an `unsigned char` would be streamed
        // as a character.
        SCOPED_TRACE(testing::Message() << int{c.result} << " " << int{c.ack});
        RawOnlyHandler handler(c.result, c.ack);
        WhiteBalanceAlgo algo;
        algo.Initialize(nullptr, nullptr, nullptr, &handler, nullptr, 0, 0.0, 0.0, 0, 0);
        const std::vector<int> values(14, 7);
        EXPECT_EQ(algo.SendGreyscaleTable(0, values.data(), 14) == 1, c.ok);
        // Two sends are the two pages of 14 values. On failure the first page uses up its five
        // tries and the second is never sent.
        EXPECT_EQ(handler.sends, c.ok ? 2 : 5);
        handler.sends = 0;
        EXPECT_EQ(algo.CommitGreyscaleTables(), c.ok);
        EXPECT_EQ(handler.sends, c.ok ? 1 : 5);
    }
}

using lost_commit::LostCommitDisplay;

TEST(GreyscaleTables, CommitAnsweredByRandomBytesIsNotTaken) {
    sim::World world;
    auto& display = world.Emplace<LostCommitDisplay>();
    WhiteBalanceAlgo algo;
    algo.Initialize(&world.gui, nullptr, &world.record, &world.handler, nullptr, 0, 0.0, 0.0, 0, 2);
    const auto table = Ramp(256);
    std::vector<int> half(256);
    for (int i = 0; i < 256; ++i) half[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(i)] / 2;
    ASSERT_EQ(algo.SendGreyscaleTable(0, half.data(), 256), 1);
    EXPECT_FALSE(algo.CommitGreyscaleTables());
    // The 37 pages go through at the first try, then the commit is sent five times before it is
    // given up.
    EXPECT_EQ(world.handler.CallsOf(0xC2).size(), 37u + 5u);
    display.PowerCycle();
    EXPECT_EQ(display.LiveTables()[0], sim::ClassicDisplay::IdentityTable());
}

TEST(GreyscaleTables, AppendChecksumSumsAllButTheStartByte) {
    WhiteBalanceAlgo algo;
    // Including the start byte would give 0x6D instead of 0xC3, so this packet shows that it is
    // skipped. The output needs one byte more than the packet length, for the checksum.
    const std::uint8_t packet[5] = {0xAA, 0xC2, 0x01, 0x01, 0xFF};
    std::uint8_t out[6] = {};
    algo.AppendChecksum(packet, out, 5);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xAA, 0xC2, 0x01, 0x01, 0xFF, 0xC3}));
    const std::uint8_t big[4] = {0x00, 0xFF, 0xFF, 0x03};
    std::uint8_t out2[5] = {};
    algo.AppendChecksum(big, out2, 4);
    // The sum is 0x201, so only 0x01 is kept: the carry out of the low byte is dropped.
    EXPECT_EQ(out2[4], (0xFF + 0xFF + 0x03) & 0xFF);
}

}  // namespace
