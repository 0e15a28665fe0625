// The simulated command handler: replies, record refresh, its log, the fault plan and timeouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orvane/core/platform/Windows.h"
#include "sim/BasicDisplay.h"
#include "sim/Replies.h"
#include "sim/World.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A display that answers every command and frame with one reply the test sets, and refreshes the
// record with fixed values.
class ScriptedDisplay : public sim::DisplayModel {
public:
    // Given back unchanged for commands and frames alike; std::nullopt stands for a display that
    // stays silent.
    sim::Reply reply = sim::AckReply(0x12, true, {0});
    int commands = 0;
    int frames = 0;
    int refreshes = 0;
    // Points into the handler that attached it and is not owned here; null again once the handler
    // detaches this model.
    sim::FaultPlan* plan = nullptr;

    // The command byte is ignored, so the reply may echo another command: the log test sends 0x92,
    // 0x71 and 0xA3 against one reply built for 0x71.
    sim::Reply OnCommand(std::uint8_t, const Bytes&) override {
        ++commands;
        return reply;
    }
    sim::Reply OnRawPacket(const Bytes&) override {
        ++frames;
        return reply;
    }
    void OnHostPatch(int, int, int) override {}
    sim::Drive DriveAt(double, double) const override { return {}; }
    // Counts before looking at the command, so refreshes tells how often the handler asked for a
    // refresh, even when no field changes.
    void RefreshRecord(std::uint8_t command, ILFDInitialData& current) override {
        ++refreshes;
        if (command == 0xFE) current.m_redGain = 111;
        if (command == 0x58) current.m_backlight = 77;
    }
    void AttachFaultPlan(sim::FaultPlan* p) override { plan = p; }
};

// gtest builds a new fixture for each test, so the log, the counters, the fault plan's call
// indexes and the virtual clock all start from zero.
class HandlerTest : public ::testing::Test {
protected:
    sim::World world;
    // Has to stay below world: members are initialised in the order they are declared, and Emplace
    // needs a finished world.
    ScriptedDisplay& display = world.Emplace<ScriptedDisplay>();
    sim::CommandHandler& handler = world.handler;

    // Takes data by value because SendCommand wants a pointer to writable bytes. With empty data
    // the length is 0, and then the pointer may be null.
    int Send(std::uint8_t command, Bytes data) {
        return handler.SendCommand(&world.record, command, static_cast<int>(data.size()), data.data(), nullptr, 0);
    }
};

TEST_F(HandlerTest, SendCommandSucceedsOnlyOnAcceptance) {
    struct Case {
        const char* name;
        sim::Reply reply;
        int expected;
    };
    // The last two replies show that arrival is not enough: four bytes end at index 3, and the
    // other one has 'B' where acceptance needs 'A'.
    const Case cases[] = {
        {"accepted", sim::AckReply(0x92, true, {}), 1},
        {"refused", sim::AckReply(0x92, false, {}), 0},
        {"silent", std::nullopt, 0},
        {"too short to hold byte 4", Bytes{0xAA, 0xFF, 0x01, 0x02}, 0},
        {"0xFF form without 'A' in byte 4", Bytes{0xFF, 0xFF, 1, 1, 'B', 0}, 0},
    };
    for (const Case& c : cases) {
        display.reply = c.reply;
        EXPECT_EQ(Send(0x92, {0}), c.expected) << c.name;
        // The log entry must hold the same result the caller got, for the silent case as well.
        EXPECT_EQ(handler.Calls().back().result, c.expected) << c.name;
    }
}

TEST_F(HandlerTest, QueriesRefreshTheRecordWhenAnswered) {
    display.reply = sim::FFReply(0x42);  // no 'A' in byte 4, still an answer
    // Null data of length 0 makes this a query, and a query succeeds on an answer in the 0xFF
    // form.
    EXPECT_NE(handler.SendCommand(&world.record, 0xFE, 0, nullptr, nullptr, 0), 0);
    EXPECT_NE(handler.SendCommand(&world.record, 0x58, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(world.record.GetCurrentData()->m_redGain, 111);
    EXPECT_EQ(world.record.GetCurrentData()->m_backlight, 77);

    // A silent or refusing display leaves the record as it was and the query fails.
    world.record.Current() = ILFDInitialData{};
    display.reply = std::nullopt;
    EXPECT_EQ(handler.SendCommand(&world.record, 0xFE, 0, nullptr, nullptr, 0), 0);
    display.reply = sim::AckReply(0x58, false, {});
    EXPECT_EQ(handler.SendCommand(&world.record, 0x58, 0, nullptr, nullptr, 0), 0);
    // The record was set back to its defaults above, so a refresh made by either failed query
    // would show here as 111 or 77.
    EXPECT_EQ(world.record.GetCurrentData()->m_redGain, ILFDInitialData::kNotRead);
    EXPECT_EQ(world.record.GetCurrentData()->m_backlight, ILFDInitialData::kNotRead);
    // Still the two from the answered queries: neither silence nor a refusal may lead to
    // RefreshRecord.
    EXPECT_EQ(display.refreshes, 2);

    // With data it is a write, not a query: no refresh.
    display.reply = sim::AckReply(0x58, true, {});
    EXPECT_EQ(Send(0x58, {50}), 1);
    EXPECT_EQ(display.refreshes, 2);
}

TEST_F(HandlerTest, LogsEveryOperationWithVirtualTime) {
    display.reply = sim::AckReply(0x71, true, {5});
    Send(0x92, {0});
    // Moves the world's virtual clock on, so the next call must be stamped 250.
    Sleep(250);
    Bytes data = {0x71};
    // This pointer is only checked and not given back, while the one from GetCommandCopy below is
    // released by the caller.
    ASSERT_NE(handler.GetCommand(&world.record, 0x71, 0, nullptr, nullptr), nullptr);
    unsigned char* copy = handler.GetCommandCopy(&world.record, 0xA3, 1, data.data(), 0);
    IVexlCommandHandler::ReleaseCommandCopy(copy);
    // Byte 1, here 0xE1, is what the log reports as the command of a raw frame. The scripted
    // display does not look at the content.
    Bytes frame = {0xAA, 0xE1, 0x01, 0x03, 0x10, 0x00, 0x52, 0x67};
    unsigned char reply[IVexlCommandHandler::kRawReplySize] = {};
    handler.SendRawPacket(&world.record, nullptr, frame.data(), static_cast<int>(frame.size()), reply, 700, 0, true);

    const auto& calls = handler.Calls();
    ASSERT_EQ(calls.size(), 4u);
    using Op = sim::HandlerCall::Op;
    EXPECT_EQ(calls[0].op, Op::Send);
    EXPECT_EQ(calls[0].command, 0x92);
    EXPECT_EQ(calls[0].data, Bytes{0});
    EXPECT_EQ(calls[0].timeMs, 0u);
    EXPECT_EQ(calls[1].op, Op::Get);
    // Exactly the length of the Sleep: the answered call before it added no time of its own.
    EXPECT_EQ(calls[1].timeMs, 250u);
    EXPECT_TRUE(calls[1].data.empty());
    EXPECT_EQ(calls[2].op, Op::GetCopy);
    EXPECT_EQ(calls[2].command, 0xA3);
    EXPECT_EQ(calls[3].op, Op::Raw);
    EXPECT_EQ(calls[3].command, 0xE1);
    EXPECT_EQ(calls[3].data, frame);
    EXPECT_EQ(calls[3].timeoutMs, 700);
    EXPECT_TRUE(calls[3].bulk);
    for (const auto& c : calls) EXPECT_TRUE(c.answered);
    // The log keeps the reply as the display gave it.
    EXPECT_EQ(calls[1].reply, *display.reply);
    // Send, Get and GetCopy count as display commands and the raw frame is counted apart, so 3 and
    // 1 make up the four log entries.
    EXPECT_EQ(handler.DisplayCommands(), 3);
    EXPECT_EQ(handler.RawFrames(), 1);
    EXPECT_EQ(display.commands, 3);
    EXPECT_EQ(display.frames, 1);
}

TEST_F(HandlerTest, HandedOutRepliesArePaddedAndCopiesTracked) {
    display.reply = Bytes{0xFF, 0xFF, 0x01};  // shorter than any header
    unsigned char* held = handler.GetCommand(&world.record, 0x84, 0, nullptr, nullptr);
    ASSERT_NE(held, nullptr);
    // The three bytes that came, then zeros up to kMinReplyFrame. A caller reading header bytes
    // beyond a short reply thus finds 0 and not stray memory.
    const Bytes expected = {0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(held, held + IVexlCommandHandler::kMinReplyFrame), expected);

    // Two copies are held at once, so that the count can be seen to fall by one for each release.
    unsigned char* a = handler.GetCommandCopy(&world.record, 0x94, 0, nullptr, 0);
    unsigned char* b = handler.GetCommandCopy(&world.record, 0x96, 0, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bytes(a, a + IVexlCommandHandler::kMinReplyFrame), expected);
    EXPECT_EQ(handler.OutstandingCopies(), 2);
    // Release is called on the class and gets only the pointer, yet the count of the handler that
    // made the copy must go down.
    IVexlCommandHandler::ReleaseCommandCopy(a);
    EXPECT_EQ(handler.OutstandingCopies(), 1);
    IVexlCommandHandler::ReleaseCommandCopy(b);
    EXPECT_EQ(handler.OutstandingCopies(), 0);
    // The total does not fall on release: two handed out, none outstanding.
    EXPECT_EQ(handler.CopiesHandedOut(), 2);

    display.reply = std::nullopt;
    EXPECT_EQ(handler.GetCommand(&world.record, 0x84, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(handler.GetCommandCopy(&world.record, 0x94, 0, nullptr, 0), nullptr);
    // A null result is not a copy, so it is not counted and leaves nothing to release.
    EXPECT_EQ(handler.OutstandingCopies(), 0);
}

TEST_F(HandlerTest, RawReplyFillsOnlyWhatCameAndAtMost200Bytes) {
    Bytes frame = {0xAA, 0xE1, 0x01, 0x01, 0x10, 0xF2};
    struct Case {
        std::size_t replySize;
        std::size_t copied;
    };
    // A reply shorter than the buffer, one that just fills it, and one that is 60 bytes too long.
    for (const Case c : {Case{9, 9}, Case{200, 200}, Case{260, 200}}) {
        Bytes reply(c.replySize);
        // Bytes 0 to 199 become 1 to 200. None of them equals the 0xCC fill, which is 204, so a
        // copied byte cannot pass for an untouched one.
        for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i + 1);
        display.reply = reply;
        // One guard byte beyond the 200 the library provides.
        unsigned char buffer[IVexlCommandHandler::kRawReplySize + 1];
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(handler.SendRawPacket(&world.record, nullptr, frame.data(), 6, buffer, 100, 0, false), 1);
        for (std::size_t i = 0; i < sizeof buffer; ++i) {
            // For the 9-byte reply, indexes 0 to 8 hold 1 to 9 and the rest stays 0xCC. For 260
            // bytes, index 200 is the guard and must still be 0xCC.
            const unsigned char want = i < c.copied ? static_cast<unsigned char>(i + 1) : 0xCC;
            ASSERT_EQ(buffer[i], want) << "reply of " << c.replySize << " bytes, byte " << i;
        }
    }
    display.reply = std::nullopt;
    unsigned char buffer[IVexlCommandHandler::kRawReplySize] = {};
    EXPECT_EQ(handler.SendRawPacket(&world.record, nullptr, frame.data(), 6, buffer, 100, 0, false), 0);
}

TEST_F(HandlerTest, FaultPlanActsBeforeOrAfterTheDisplay) {
    using K = sim::Fault::Kind;
    const Bytes normal = sim::AckReply(0x92, true, {7, 8, 9});
    struct Case {
        const char* name;
        // The number beside the kind depends on it: for Short the bytes kept, for Announce the
        // value put in byte 3, for Long the total size. The other rows leave it 0.
        sim::Fault fault;
        // False when the fault takes the place of the display, true when it only changes or drops
        // an answer the display has already given.
        bool displaySees;
        sim::Reply expected;
    };
    const Case cases[] = {
        {"refuse", {K::Refuse, 0}, false, sim::AckReply(0x92, false, {})},
        {"no reply", {K::NoReply, 0}, false, std::nullopt},
        {"lost reply", {K::LostReply, 0}, true, std::nullopt},
        {"short", {K::Short, 5}, true, Bytes(normal.begin(), normal.begin() + 5)},
        {"announce", {K::Announce, 40}, true,
         [&] {
             Bytes b = normal;
             b[3] = 40;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        display.reply = normal;
        handler.Faults().Clear();
        // The final 1 limits the fault to one call. Without a count it stays in force, as the next
        // test relies on.
        handler.Faults().OnCommand(0x92, c.fault, 1);
        // The display's counter runs on through all cases, so only the difference belongs to this
        // one.
        const int before = display.commands;
        Send(0x92, {0});
        EXPECT_EQ(display.commands - before, c.displaySees ? 1 : 0) << c.name;
        // A refusal counts as answered; only a missing reply does not.
        EXPECT_EQ(handler.Calls().back().answered, c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_EQ(handler.Calls().back().reply, *c.expected) << c.name;
        }
        // Used up: the next call is normal again.
        Send(0x92, {0});
        EXPECT_EQ(handler.Calls().back().reply, normal) << c.name;
    }

    // Over-long raw reply: filler beyond the model's bytes, byte 3 untouched.
    handler.Faults().Clear();
    handler.Faults().OnCommand(0xE1, {K::Long, 230});
    Bytes frame = {0xAA, 0xE1, 0x01, 0x01, 0x10, 0xF2};
    unsigned char buffer[IVexlCommandHandler::kRawReplySize] = {};
    // The model still returns normal, left in display.reply by the last case of the loop.
    handler.SendRawPacket(&world.record, nullptr, frame.data(), 6, buffer, 100, 0, false);
    // The log holds all 230 bytes although the caller's buffer takes only 200, whose last byte is
    // already filler.
    EXPECT_EQ(handler.Calls().back().reply.size(), 230u);
    EXPECT_EQ(buffer[3], normal[3]);
    EXPECT_EQ(buffer[199], 0xEE);
}

TEST_F(HandlerTest, CallIndexWinsAndStopSilencesEverythingAfter) {
    using K = sim::Fault::Kind;
    handler.Faults().OnCommand(0x12, {K::Refuse, 0});  // every 0x12 refused...
    handler.Faults().AtCall(1, {K::None, 0});           // ...except call 1
    // Call indexes count from 0, so this silences the fourth Send and those after it.
    handler.Faults().StopFromCall(3);
    display.reply = sim::AckReply(0x12, true, {});
    std::vector<int> results;
    for (int i = 0; i < 5; ++i) results.push_back(Send(0x12, {}));
    // Call 0 is refused, call 1 is exempt and accepted, call 2 is refused again, and calls 3 and 4
    // get no answer.
    EXPECT_EQ(results, (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_TRUE(handler.Calls()[2].answered);   // refused, but answered
    EXPECT_FALSE(handler.Calls()[3].answered);  // stopped
    EXPECT_FALSE(handler.Calls()[4].answered);
    // Only call 1 reached the display; refused and stopped calls end before it.
    EXPECT_EQ(display.commands, 1);
}

// An unanswered call costs what the sender waits for an answer: a raw frame its own timeout, a
// display command the host's 2000 ms; an answer, even a refusal, costs nothing.
TEST_F(HandlerTest, SilenceCostsTheTimeout) {
    struct Case {
        const char* name;
        bool raw;
        sim::Reply reply;
        std::uint64_t cost;
    };
    const Case cases[] = {
        {"silent frame", true, std::nullopt, 1500},
        {"silent command", false, std::nullopt, 2000},
        {"refused frame", true, sim::RawReply(0xE1, false, 0, {}), 0},
        {"answered command", false, sim::AckReply(0x12, true, {0}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.reply = c.reply;
        // The clock is not reset between cases, so the cost is taken as a difference.
        const std::uint64_t before = world.clock.NowMs();
        if (c.raw) {
            Bytes frame = {0xAA, 0xE1, 0x01, 0x01, 0x10, 0xF3};
            unsigned char buffer[IVexlCommandHandler::kRawReplySize] = {};
            handler.SendRawPacket(&world.record, nullptr, frame.data(), static_cast<int>(frame.size()), buffer, 1500,
                                  0, false);
        } else {
            Send(0x12, {});
        }
        // The refused frame also carries a timeout of 1500 but costs 0: silence costs time, not
        // the call itself.
        EXPECT_EQ(world.clock.NowMs() - before, c.cost);
        EXPECT_TRUE(world.clock.Waits().empty());  // time passed, but nobody slept
    }
}

TEST_F(HandlerTest, ModelsSeeThePlanForBurstLosses) {
    // The fixture's Emplace has already attached the plan, before any command was sent.
    ASSERT_EQ(display.plan, &handler.Faults());
    // Packet 2 is to be lost twice. Asking about packet 1 uses nothing up, and the third question
    // about packet 2 finds no loss left.
    handler.Faults().LoseBurstPacket(2, 2);
    EXPECT_FALSE(display.plan->TakeBurstLoss(1));
    EXPECT_TRUE(display.plan->TakeBurstLoss(2));
    EXPECT_TRUE(display.plan->TakeBurstLoss(2));
    EXPECT_FALSE(display.plan->TakeBurstLoss(2));

    // Routing elsewhere detaches the plan from the former model.
    ScriptedDisplay other;
    handler.SetModel(&other);
    EXPECT_EQ(display.plan, nullptr);
    EXPECT_EQ(other.plan, &handler.Faults());
    // The local model dies at the end of this test, before the fixture's handler does, so the
    // handler must not be left pointing at it.
    handler.SetModel(nullptr);
    EXPECT_EQ(other.plan, nullptr);
}

}  // namespace
