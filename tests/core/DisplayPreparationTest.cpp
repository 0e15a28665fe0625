// Display-preparation steps the calibrations share, judged from the display's own state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "companions/Clock.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/ClassicDisplay.h"
#include "sim/StrayLockReply.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayRecord.h"
#include "sim/Kind4Display.h"

namespace {

class AdjustPictureMode : public ::testing::Test {
protected:
    void Use(std::uint8_t mode) {
        sim::Kind4Settings settings;
        settings.pictureMode = mode;
        m_handler.SetModel(nullptr);
        m_display = std::make_unique<sim::Kind4Display>(settings);
        m_handler.SetModel(m_display.get());
    }

    void Run() { orvane::SetAdjustPictureMode(&m_handler, &m_record, m_command.get()); }

    bool Waited(unsigned ms) const {
        const auto waits = m_clock.WaitLengths();
        return std::find(waits.begin(), waits.end(), ms) != waits.end();
    }

    orvane::VirtualClock m_clock;
    orvane::ScopedClock m_installed{m_clock};
    sim::DisplayRecord m_record;
    std::unique_ptr<sim::Kind4Display> m_display;  // outlives the handler that routes to it
    sim::CommandHandler m_handler;
    std::unique_ptr<IVexlCommand> m_command{IVexlCommandFactory::CreateInstance()};
};

TEST_F(AdjustPictureMode, ModeFollowsTheReportedMode) {
    struct Case {
        std::uint8_t reported;
        std::uint8_t after;
    };
    const Case cases[] = {{0, 5}, {4, 5}, {5, 0x16}, {0x10, 0x16}, {0x16, 0x16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reported));
        Use(c.reported);
        Run();
        EXPECT_EQ(m_display->PictureMode(), c.after);
    }
}

TEST_F(AdjustPictureMode, ReplyThatKeepsEchoingAnotherCommandIsNoReply) {
    // A display in mode 0x10, which the step turns into 0x16. A query reply cut before its echo
    // byte reads as mode 0, which would turn it into 5.
    struct Case {
        int wrongEchoes;  // query replies cut before their echo byte
        std::uint8_t after;
        std::size_t calls71;  // queries and sets of 0x71
    };
    const Case cases[] = {{0, 0x16, 2}, {1, 0x16, 3}, {2, 0x10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrongEchoes);
        Use(0x10);
        m_handler.ClearLog();
        m_handler.Faults().Clear();
        m_clock.ClearWaits();
        if (c.wrongEchoes > 0)
            m_handler.Faults().OnCommand(0x71, sim::Fault{sim::Fault::Kind::Short, 5}, c.wrongEchoes);
        Run();
        EXPECT_EQ(m_display->PictureMode(), c.after);
        EXPECT_EQ(m_handler.CallsOf(0x71).size(), c.calls71);
        EXPECT_EQ(Waited(500), c.wrongEchoes > 0);
    }
}

using stray_lock::OtherEchoA3Display;

TEST(DisplayLock, ReplyThatAnswersAnotherCommandLeavesTheLockAlone) {
    orvane::VirtualClock clock;
    orvane::ScopedClock installed{clock};
    sim::DisplayRecord record;
    struct Case {
        bool otherEcho;
        std::uint8_t value;
        bool locked;
    };
    const Case cases[] = {{false, 0x08, true}, {false, 0x01, false}, {true, 0x00, false}, {true, 0x08, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.otherEcho << " " << int(c.value));
        sim::ClassicSettings settings;
        settings.valueA3 = c.value;
        std::unique_ptr<sim::ClassicDisplay> display = c.otherEcho ? std::make_unique<OtherEchoA3Display>(settings)
                                                                   : std::make_unique<sim::ClassicDisplay>(settings);
        sim::CommandHandler handler(display.get());
        EXPECT_EQ(orvane::QueryLock(&handler, &record), c.locked);
        EXPECT_EQ(handler.OutstandingCopies(), 0);
    }
}

}  // namespace
