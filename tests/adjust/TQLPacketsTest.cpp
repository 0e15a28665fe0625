// Gain-table and service frames as the display receives them, and the one retry of the sender.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "orvane/adjust/TQLCalibration.h"
#include "sim/ClassicDisplay.h"
#include "sim/World.h"

namespace {

// Drives a calibration object against one simulated display. Each test can judge a send from two
// sides: the handler's log holds what was sent, and the display model holds what it accepted.
class TqlPackets : public ::testing::Test {
protected:
    void SetUp() override {
        display = &world.Emplace<sim::ClassicDisplay>();
        cal = std::make_unique<TQLCalibration>();
        // Initialisation gets the handler too, so the log is emptied afterwards and the tests
        // count only their own frames.
        cal->Initialize(&world.handler, &world.record, 0, 0, false);
        world.handler.ClearLog();
    }

    // Keeps only the raw sends, in call order. The frames are copies, so they outlive a later
    // ClearLog.
    std::vector<std::vector<std::uint8_t>> RawFrames() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& c : world.handler.Calls())
            if (c.op == sim::HandlerCall::Op::Raw) out.push_back(c.data);
        return out;
    }

    // Rows are the channels red, green and blue. All ten levels of a row get the same gain.
    static void Fill(std::int32_t gains[3][10], int r, int g, int b) {
        for (int k = 0; k < 10; ++k) {
            gains[0][k] = r;
            gains[1][k] = g;
            gains[2][k] = b;
        }
    }

    sim::World world;
    sim::ClassicDisplay* display = nullptr;
    // Declared after the world, so it is destroyed first: it was initialised with pointers to the
    // world's handler and record.
    std::unique_ptr<TQLCalibration> cal;
};

TEST_F(TqlPackets, GainFramesCarryTheTableAndItsChecksum) {
    struct Case {
        int r, g, b;
        std::uint8_t checksum;
    };
    // The checksum is the low byte of the sum of all bytes before it except the leading 0xAA. 0xE5
    // + 0x01 + 0x1E is 260; 30 gains of 128 add 3840, and 4100 leaves 0x04. In the second case 10
    // * (128 + 127 + 144) makes 4250, which leaves 0x9A.
    const Case cases[] = {{128, 128, 128, 0x04}, {128, 127, 144, 0x9A}};
    for (const Case& c : cases) {
        world.handler.ClearLog();
        std::int32_t gains[3][10];
        Fill(gains, c.r, c.g, c.b);
        ASSERT_TRUE(cal->SendTQLGains(gains));
        const auto frames = RawFrames();
        ASSERT_EQ(frames.size(), 1u);
        const auto& f = frames[0];
        // Four header bytes, 30 gains (0x1E) and the checksum. The assertion stops the test before
        // f[34] could be read past the end.
        ASSERT_EQ(f.size(), 35u);
        EXPECT_EQ(f[0], 0xAA);
        EXPECT_EQ(f[1], 0xE5);
        EXPECT_EQ(f[2], 0x01);
        EXPECT_EQ(f[3], 0x1E);
        EXPECT_EQ(f[34], c.checksum);
        // The display took the table in channel and level order.
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(display->Tql().Gains()[0][static_cast<std::size_t>(k)], c.r);
            EXPECT_EQ(display->Tql().Gains()[1][static_cast<std::size_t>(k)], c.g);
            EXPECT_EQ(display->Tql().Gains()[2][static_cast<std::size_t>(k)], c.b);
        }
        const auto& call = world.handler.Calls().back();
        EXPECT_EQ(call.timeoutMs, 2000);
        EXPECT_FALSE(call.bulk);
        EXPECT_TRUE(call.hadCommandObject);
    }
    EXPECT_EQ(display->Tql().RejectedFrames(), 0);

    // Levels keep their places: a ramp of distinct gains arrives as sent.
    std::int32_t ramp[3][10];
    // Gains run from 100 to 129, each used once (channel 1, level 3 gets 113). A swap of two
    // levels would pass with the flat tables above, and a sum checksum cannot notice it either.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 10; ++k) ramp[c][k] = 100 + c * 10 + k;
    ASSERT_TRUE(cal->SendTQLGains(ramp));
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(display->Tql().Gains()[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)], ramp[c][k]);
}

TEST_F(TqlPackets, ServiceFrameGetsItsBitCountAndXorChecksum) {
    // No operand: the opcode is followed by the checksum alone.
    auto* buffer = new std::uint8_t[4]{0, 0, 0x37, 0x5C};
    // The last byte passed in, 0x5C, is only room for the checksum and gets overwritten. In the
    // five-byte frame below the same value is an operand and survives.
    EXPECT_EQ(cal->SendServicePacket(buffer, 4), 1);
    const auto frames = RawFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], 0x1F);
    EXPECT_EQ(frames[0][1], 0x00);
    EXPECT_EQ(frames[0][3], static_cast<std::uint8_t>(0x00 ^ 0x37));

    world.handler.ClearLog();
    auto* one = new std::uint8_t[5]{0, 0, 0x37, 0x5C, 0};
    EXPECT_EQ(cal->SendServicePacket(one, 5), 1);
    const auto f = RawFrames().at(0);
    // One operand byte gives a bit count of 8. The XOR runs from the count to the operand, without
    // the leading 0x1F: 0x08 ^ 0x37 ^ 0x5C = 0x63.
    const std::vector<std::uint8_t> expected = {0x1F, 0x08, 0x37, 0x5C, static_cast<std::uint8_t>(0x08 ^ 0x37 ^ 0x5C)};
    EXPECT_EQ(f, expected);
    // ClearLog empties the handler's log but not the display's own list, so both frames are
    // counted here.
    ASSERT_EQ(display->Tql().ServiceFrames().size(), 2u);
    EXPECT_EQ(display->Tql().RejectedFrames(), 0);
}

TEST_F(TqlPackets, OneRetryAtOnceAndOnlyAfterAFailure) {
    using Kind = sim::Fault::Kind;
    struct Case {
        const char* what;
        Kind fault;
        // Length to which a Short fault cuts the answer; the other kinds leave it at 0.
        int bytes;
        int times;  // of the next gain frames
        std::size_t frames;
        bool taken;
    };
    const Case cases[] = {
        {"answered at once", Kind::None, 0, 0, 1, true},
        {"first silent", Kind::NoReply, 0, 1, 2, true},
        {"both silent", Kind::NoReply, 0, 2, 2, false},
        {"first refused", Kind::Refuse, 0, 1, 2, true},
        {"both refused", Kind::Refuse, 0, 2, 2, false},
        // Taken by the display, but the answers are cut before their acknowledgement or echo.
        {"both answers without acknowledgement", Kind::Short, 4, 2, 2, false},
        {"both answers without echo", Kind::Short, 5, 2, 2, false},
    };
    std::int32_t neutral[3][10];
    Fill(neutral, 128, 128, 128);
    std::int32_t gains[3][10];
    Fill(gains, 140, 120, 130);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the display back to 128, so that a table left over from the previous case cannot
        // pass for a new one. It needs the faults cleared at the end of each round.
        ASSERT_TRUE(cal->SendTQLGains(neutral));
        world.handler.ClearLog();
        world.clock.ClearWaits();
        world.handler.Faults().Clear();
        if (c.fault != Kind::None) world.handler.Faults().OnCommand(0xE5, sim::Fault{c.fault, c.bytes}, c.times);
        EXPECT_EQ(cal->SendTQLGains(gains), c.taken);
        // The log counts attempts, including those refused or left unanswered.
        EXPECT_EQ(RawFrames().size(), c.frames);
        EXPECT_TRUE(world.clock.Waits().empty());
        // A refused table never reached the display.
        if (c.fault == Kind::Refuse || c.fault == Kind::NoReply) {
            // Short answers are left out: there the display has taken the new table although the
            // sender reports failure.
            EXPECT_EQ(display->Tql().Gains()[0][0], c.taken ? 140 : 128);
        }
        world.handler.Faults().Clear();
    }
}

TEST_F(TqlPackets, FramesTooShortForTheirHeaderAreNotSent) {
    EXPECT_EQ(cal->SendServicePacket(nullptr, 35), 0);
    struct Case {
        std::uint8_t length;
        std::uint8_t byte1;
    };
    // Shorter than the fields the sender completes (id, count, checksum; or bit count, checksum).
    const Case cases[] = {{0, 0xE5}, {1, 0x00}, {2, 0xE5}, {34, 0xE5}, {3, 0x00}};
    for (const Case& c : cases) {
        // Length 0 still gets one byte, so the pointer refers to real storage. The parentheses
        // zero the buffer.
        auto* buffer = new std::uint8_t[c.length == 0 ? 1 : c.length]();
        if (c.length >= 2) buffer[1] = c.byte1;
        EXPECT_EQ(cal->SendServicePacket(buffer, c.length), 0) << int(c.length);
    }
    EXPECT_TRUE(RawFrames().empty());
}

}  // namespace
