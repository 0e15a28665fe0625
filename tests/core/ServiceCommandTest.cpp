// The service command sender: the range check by display kind, the byte sent and a failed send.
#include <gtest/gtest.h>

#include <memory>

#include "companions/Clock.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/ClassicDisplay.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayRecord.h"

namespace {

constexpr std::uint8_t kService = 0xFE;

// A classic display of one kind behind the simulated host.
class ServiceCommandTest : public ::testing::Test {
protected:
    void Use(int kind) {
        sim::ClassicSettings settings;
        settings.kind = kind;
        m_handler.SetModel(nullptr);
        m_display = std::make_unique<sim::ClassicDisplay>(settings);
        m_handler.SetModel(m_display.get());
    }

    bool Send(std::uint8_t subCommand, int value, int displayKind) {
        return SendServiceCommand(kService, subCommand, value, &m_record, &m_handler, m_command.get(), displayKind);
    }

    std::size_t Sent() const { return m_handler.CallsOf(kService).size(); }

    orvane::VirtualClock m_clock;
    orvane::ScopedClock m_installed{m_clock};
    sim::DisplayRecord m_record;
    std::unique_ptr<sim::ClassicDisplay> m_display;  // outlives the handler that routes to it
    sim::CommandHandler m_handler;
    std::unique_ptr<IVexlCommand> m_command{IVexlCommandFactory::CreateInstance()};
};

struct RangeCase {
    int kind;
    int value;
    bool sent;
};

// The range test by kind: kind 1 0..255, kind 2 0..200, other kinds anything.
constexpr RangeCase kRangeCases[] = {
    {1, 0, true},   {1, 255, true},   {1, 128, true}, {1, 256, false}, {1, -1, false},
    {2, 0, true},   {2, 200, true},   {2, 201, false}, {2, -1, false}, {2, 255, false},
    {3, -128, true}, {3, 127, true},  {3, 300, true},  {4, 300, true}, {4, -1, true},
    {0, 1000, true},
};

TEST_F(ServiceCommandTest, RangeByKindDecidesWhetherAnythingIsSent) {
    for (const RangeCase& c : kRangeCases) {
        // Kind 4 and odd kinds have no classic display of their own; a kind-3 one receives them.
        Use(c.kind >= 1 && c.kind <= 3 ? c.kind : 3);
        const std::size_t before = Sent();
        const bool result = Send(0x81, c.value, c.kind);
        EXPECT_EQ(result, c.sent) << "kind " << c.kind << " value " << c.value;
        ASSERT_EQ(Sent(), before + (c.sent ? 1u : 0u)) << "kind " << c.kind << " value " << c.value;
        if (!c.sent) continue;
        const sim::HandlerCall call = m_handler.CallsOf(kService).back();
        // Two data bytes: the sub-command and the low byte of the value, with the command object.
        EXPECT_EQ(call.data, (std::vector<std::uint8_t>{0x81, static_cast<std::uint8_t>(c.value & 0xFF)}));
        EXPECT_TRUE(call.hadCommandObject);
        EXPECT_EQ(call.op, sim::HandlerCall::Op::Send);
    }
}

TEST_F(ServiceCommandTest, DisplayTakesTheLowByteOfTheValue) {
    Use(3);
    ASSERT_TRUE(Send(0x91, 300, 3));  // 300 = 0x12C: the display gets 44
    EXPECT_EQ(m_display->Gain(1), 44);
    ASSERT_TRUE(Send(0xA1, -20, 3));  // a signed kind-3 code
    EXPECT_EQ(m_display->Gain(2), -20);

    Use(1);
    ASSERT_TRUE(Send(0xB1, 140, 1));
    EXPECT_EQ(m_display->Offset(0), 140);
}

TEST_F(ServiceCommandTest, SettingsE1AndF1AreNeverRangeTested) {
    for (int kind : {1, 2}) {
        Use(kind);
        EXPECT_TRUE(Send(0xE1, -1, kind)) << kind;
        EXPECT_EQ(m_handler.CallsOf(kService).back().data, (std::vector<std::uint8_t>{0xE1, 0xFF}));
        EXPECT_TRUE(Send(0xF1, 300, kind)) << kind;
        EXPECT_EQ(m_handler.CallsOf(kService).back().data, (std::vector<std::uint8_t>{0xF1, 44}));
    }
}

TEST_F(ServiceCommandTest, FailedSendIsReported) {
    const sim::Fault faults[] = {{sim::Fault::Kind::Refuse, 0}, {sim::Fault::Kind::NoReply, 0},
                                 {sim::Fault::Kind::LostReply, 0}};
    for (const sim::Fault& fault : faults) {
        Use(1);
        m_handler.Faults().OnCommand(kService, fault, 1);
        EXPECT_FALSE(Send(0x81, 100, 1)) << static_cast<int>(fault.kind);
        EXPECT_TRUE(Send(0x81, 100, 1)) << static_cast<int>(fault.kind);
        EXPECT_EQ(m_display->Gain(0), 100);
    }
    // The display itself refuses a code it cannot take (kind 2 above 200), while kind 3 limits pass.
    Use(2);
    EXPECT_FALSE(Send(0x81, 230, 3));
    EXPECT_EQ(m_display->Gain(0), m_display->NeutralCode());
}

}  // namespace
