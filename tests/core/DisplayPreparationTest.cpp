// Display-preparation steps the calibrations share, judged from the display's own state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "companions/Clock.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/ClassicDisplay.h"
#include "sim/StrayLockReply.h"
#include "tests/sim/StrayQueryReply.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayRecord.h"
#include "sim/Kind4Display.h"

namespace {

// Each test loads a simulated kind-4 display in a chosen picture mode, sends it the picture-mode
// step through the handler, and then asks the display itself which mode it ended in. Waits go to
// the virtual clock, so a test can tell whether the step paused.
class AdjustPictureMode : public ::testing::Test {
protected:
    // The handler lets go of the old display before the assignment destroys it; otherwise it would
    // hold a dangling pointer until the new model is set. The handler, record and clock are kept,
    // so faults, logs and waits carry over from one call to the next unless a test clears them.
    void Use(std::uint8_t mode) {
        sim::Kind4Settings settings;
        settings.pictureMode = mode;
        m_handler.SetModel(nullptr);
        m_display = std::make_unique<sim::Kind4Display>(settings);
        m_handler.SetModel(m_display.get());
    }

    void Run() { orvane::SetPictureMode(&m_handler, &m_record, m_command.get(), orvane::kAdjustPictureMode); }

    // Looks for one wait of exactly this length; several shorter waits that add up to it do not
    // count.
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
    // Modes 0 and 4 lead to 5, while 5 and 0x10 lead to 0x16. The last case starts at 0x16 and
    // must stay there, so running the step twice does not move the mode on.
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
    // With no fault there is one query and one set, 2 calls. One cut reply costs a second query,
    // so 3 calls. Two cut replies use up both queries and no set follows: again 2 calls, but the
    // mode stays 0x10.
    const Case cases[] = {{0, 0x16, 2}, {1, 0x16, 3}, {2, 0x10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrongEchoes);
        Use(0x10);
        // Handler and clock outlive the loop pass, so calls, unused faults and waits of the
        // previous case would otherwise be counted in this one.
        m_handler.ClearLog();
        m_handler.Faults().Clear();
        m_clock.ClearWaits();
        if (c.wrongEchoes > 0)
            m_handler.Faults().OnCommand(0x71, sim::Fault{sim::Fault::Kind::Short, 5}, c.wrongEchoes);
        Run();
        EXPECT_EQ(m_display->PictureMode(), c.after);
        EXPECT_EQ(m_handler.CallsOf(0x71).size(), c.calls71);
        // The 500 ms pause belongs to the failed reply: it must appear as soon as one query was
        // cut, and must not slow down a display that answers at once.
        EXPECT_EQ(Waited(500), c.wrongEchoes > 0);
    }
}

TEST_F(AdjustPictureMode, AcknowledgementThatEndsBeforeTheModeIsNoReply) {
    // A display in mode 0x10, which the step turns into 0x16; the 0 where the mode would stand
    // would turn it into 5.
    sim::Kind4Settings settings;
    settings.pictureMode = 0x10;
    // The same detach, replace and attach order as in Use(), which cannot serve here because it
    // builds a plain Kind4Display.
    m_handler.SetModel(nullptr);
    m_display = std::make_unique<stray_query::StrayQueryDisplay<sim::Kind4Display>>(
        settings, std::uint8_t{0x71}, stray_query::Stray::Short, std::uint8_t{0});
    m_handler.SetModel(m_display.get());
    Run();
    EXPECT_EQ(m_display->PictureMode(), 0x10);
}

using stray_lock::OtherEchoA3Display;

// QueryLock may report a lock only from a reply that echoes 0xA3 and really contains the value
// byte. Any other reply has to read as not locked, even if 0x08 stands where the value would be.
TEST(DisplayLock, ReplyThatAnswersAnotherCommandLeavesTheLockAlone) {
    orvane::VirtualClock clock;
    orvane::ScopedClock installed{clock};
    sim::DisplayRecord record;
    struct Case {
        bool otherEcho;
        bool endsBeforeValue;  // byte 3 counts the acknowledgement and the echo only
        std::uint8_t value;
        bool locked;
    };
    // In a proper reply 0x08 means locked and 0x01 does not, so a bit is tested rather than any
    // nonzero value. The last three cases spoil the echo or the announced length and expect false
    // throughout.
    const Case cases[] = {{false, false, 0x08, true}, {false, false, 0x01, false}, {true, false, 0x00, false},
                          {true, false, 0x08, false}, {false, true, 0x08, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.otherEcho << " " << c.endsBeforeValue << " " << int(c.value));
        sim::ClassicSettings settings;
        settings.valueA3 = c.value;
        std::unique_ptr<sim::ClassicDisplay> display = c.otherEcho ? std::make_unique<OtherEchoA3Display>(settings)
                                                                   : std::make_unique<sim::ClassicDisplay>(settings);
        sim::CommandHandler handler(display.get());
        if (c.endsBeforeValue) handler.Faults().OnCommand(0xA3, sim::Fault{sim::Fault::Kind::Announce, 2});
        EXPECT_EQ(orvane::QueryLock(&handler, &record), c.locked);
        // Rejected replies must be released as well as accepted ones, so the count has to be back
        // at zero on every path through the query.
        EXPECT_EQ(handler.OutstandingCopies(), 0);
    }
}

// A run's preparation on a classic display that holds its lock and a black level of 0x20; the
// "run" then changes the black level to 0x05.
class RunPreparationExit : public ::testing::Test {
protected:
    using Prep = orvane::RunPreparation;
    using Undo = Prep::Undo;

    // The handler takes its pointer from m_display, which works because members are initialised in
    // declaration order and m_display is declared first. Swapping the two declarations would hand
    // over an unset pointer.
    RunPreparationExit() : m_display(std::make_unique<sim::ClassicDisplay>()), m_handler(m_display.get()) {}

    void Fresh() {
        m_handler.SetModel(nullptr);
        m_display = std::make_unique<sim::ClassicDisplay>();
        m_handler.SetModel(m_display.get());
    }
    // The default model 0x4B is not restore-first under IsRestoreFirstModel, so in the tests that
    // do not pass a model the black level comes back at the Late step.
    orvane::RunDisplay Display(int modelCode = 0x4B) {
        return {&m_handler, &m_record, m_command.get(), modelCode, false, false};
    }
    // The order matters: the level must be saved while the display still reports 0x20. Saved after
    // SetBlackLevel, it would be 0x05, and restoring it would change nothing.
    void Prepare(Prep& prep, bool (*restoresFirst)(int) = orvane::IsRestoreFirstModel) {
        prep.LiftLock();
        prep.SaveBlackLevel(restoresFirst);
        SetBlackLevel(0x05);
    }
    void SetBlackLevel(std::uint8_t value) { orvane::SendBytes(&m_handler, &m_record, 0x94, {value}, nullptr); }
    bool Locked() const { return (m_display->ValueA3() & 0x08) != 0; }
    // Takes the step by value and returns it with its condition set, so that a plain Undo or
    // BlackLevel value can be made conditional inside a plan's list.
    static Prep::Step When(Prep::When when, Prep::Step step) {
        step.when = when;
        return step;
    }

    orvane::VirtualClock m_clock;
    orvane::ScopedClock m_installed{m_clock};
    sim::DisplayRecord m_record;
    std::unique_ptr<sim::ClassicDisplay> m_display;
    sim::CommandHandler m_handler;
    std::unique_ptr<IVexlCommand> m_command{IVexlCommandFactory::CreateInstance()};
};

TEST_F(RunPreparationExit, EveryStepOfThePlanRunsWhenAnEarlierOneThrows) {
    {
        Prep prep(Display());
        Prepare(prep);
        ASSERT_FALSE(Locked());
        // The plan runs when prep leaves the block. A throwing step stands before each of the two
        // restoring ones, so both the lock and the level come back only if every exception is
        // caught step by step and none escapes the destructor.
        prep.OnExit({[] { throw 1; }, Undo::Lock, [] { throw 2; }, Prep::BlackLevel::Late});
    }
    EXPECT_TRUE(Locked());
    EXPECT_EQ(m_display->Value94(), 0x20);
}

TEST_F(RunPreparationExit, ExitTellsWhetherAStepFailed) {
    struct Case {
        bool throws;
        bool ranThrough;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.throws);
        Fresh();
        Prep prep(Display());
        Prepare(prep);
        const bool throws = c.throws;
        prep.OnExit({[throws] {
                         if (throws) throw 1;
                     },
                     Undo::Lock});
        // The return value reports the throw, yet the lock step behind the throwing one has still
        // run, as the next check shows. The plan is thereby spent before prep is destroyed at the
        // end of the pass.
        EXPECT_EQ(prep.Exit(), c.ranThrough);
        EXPECT_TRUE(Locked());
    }
}

TEST_F(RunPreparationExit, LockAgainKeepsTheLiftOnRecordAndLockDoesNot) {
    struct Case {
        Undo undo;
        std::size_t sets;
    };
    // The same step is planned twice. Lock takes the lift off the record, so the second one finds
    // nothing to do: 1 set. LockAgain leaves it there and sends again: 2 sets.
    for (const Case& c : {Case{Undo::Lock, 1u}, Case{Undo::LockAgain, 2u}}) {
        SCOPED_TRACE(static_cast<int>(c.undo));
        Fresh();
        {
            Prep prep(Display());
            Prepare(prep);
            // Cleared after Prepare, because lifting the lock also uses 0xA3 and would be counted
            // among the sets of the exit.
            m_handler.ClearLog();
            prep.OnExit({c.undo, c.undo});
        }
        EXPECT_EQ(m_handler.CallsOf(0xA3).size(), c.sets);
        EXPECT_TRUE(Locked());
    }
}

TEST_F(RunPreparationExit, APlanCarriedOutBeforeTheEndIsNotCarriedOutAgain) {
    {
        Prep prep(Display());
        Prepare(prep);
        prep.OnExit({Prep::BlackLevel::Late});
        // The level goes 0x20, 0x05, then back to 0x20 here. The destructor must not repeat the
        // plan, or the 0x07 set afterwards would be overwritten with 0x20.
        prep.Exit();
        EXPECT_EQ(m_display->Value94(), 0x20);
        SetBlackLevel(0x07);  // the user's own setting after the run
    }
    EXPECT_EQ(m_display->Value94(), 0x07);
}

TEST_F(RunPreparationExit, TheAnswerTestChoosesTheStepsOfTheExit) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        Fresh();
        {
            Prep prep(Display());
            Prepare(prep);
            prep.SetAnswerTest([answered] { return answered; });
            // The first step puts the question and the other two depend on its result. With an
            // answer only the lock returns and the level stays 0x05; with silence only the level
            // returns to 0x20 and the lock stays lifted.
            prep.OnExit({Undo::AnswerTest, When(Prep::When::IfAnswered, Undo::Lock),
                         When(Prep::When::IfSilent, Prep::BlackLevel::Late)});
        }
        EXPECT_EQ(Locked(), answered);
        EXPECT_EQ(m_display->Value94(), answered ? 0x05 : 0x20);
    }
}

TEST_F(RunPreparationExit, TheBlackLevelGoesBackAtThePlaceItsModelTakesIt) {
    struct Case {
        int modelCode;
        bool (*restoresFirst)(int);
        bool early;
    };
    // Model 0x68 appears twice, showing that the predicate handed to SaveBlackLevel decides the
    // place and not the model code alone.
    const Case cases[] = {{0x4A, orvane::IsRestoreFirstModel, true},
                          {0x4B, orvane::IsRestoreFirstModel, false},
                          {0x68, orvane::IsRestoreFirstModel, false},
                          {0x68, orvane::IsRestoreFirstOr68, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modelCode << " " << c.early);
        Fresh();
        {
            Prep prep(Display(c.modelCode));
            Prepare(prep, c.restoresFirst);
            m_handler.ClearLog();
            // The plan names both places for the level, but just one of them may send it. That is
            // why exactly one 0x94 call is required below, and its index relative to the 0xA3 call
            // tells which place was used.
            prep.OnExit({Prep::BlackLevel::Early, Undo::Lock, Prep::BlackLevel::Late});
        }
        const auto sets94 = m_handler.CallsOf(0x94);
        const auto setsA3 = m_handler.CallsOf(0xA3);
        ASSERT_EQ(sets94.size(), 1u);
        ASSERT_EQ(setsA3.size(), 1u);
        EXPECT_EQ(sets94[0].index < setsA3[0].index, c.early);
        EXPECT_EQ(m_display->Value94(), 0x20);
        EXPECT_TRUE(Locked());
    }
}

TEST_F(RunPreparationExit, OnlyABlackLevelTheDisplayReportedGoesBack) {
    struct Case {
        sim::Fault::Kind fault;
        int bytes;
        std::uint8_t after;
    };
    // A refused query, a reply that echoes another command, one whose byte 3 ends before the
    // value and silence report nothing.
    const Case cases[] = {{sim::Fault::Kind::None, 0, 0x20},
                          {sim::Fault::Kind::WrongEcho, 0, 0x05},
                          {sim::Fault::Kind::Refuse, 0, 0x05},
                          {sim::Fault::Kind::Announce, 2, 0x05},
                          {sim::Fault::Kind::NoReply, 0, 0x05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.fault));
        Fresh();
        m_handler.Faults().Clear();
        // The fault lasts for one 0x94 call, which is the query in SaveBlackLevel. The later set
        // of 0x05 gets through, so a result of 0x05 means that nothing was saved and nothing sent
        // back.
        m_handler.Faults().OnCommand(0x94, sim::Fault{c.fault, c.bytes}, 1);
        {
            Prep prep(Display());
            Prepare(prep);
            prep.OnExit({Prep::BlackLevel::Late});
        }
        EXPECT_EQ(m_display->Value94(), c.after);
        EXPECT_EQ(m_handler.OutstandingCopies(), 0);
    }
}

TEST_F(RunPreparationExit, ALockRestoredDuringTheRunIsNotSetAgainOnTheWayOut) {
    // The user lifts the lock after the run set it back; only a lift still on record goes back.
    struct Case {
        bool restore;  // RestoreLock, else SetLockAgain
        bool lockedAfter;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.restore);
        Fresh();
        {
            Prep prep(Display());
            Prepare(prep);
            prep.OnExit({Undo::Lock});
            // RestoreLock settles the lift, so the planned Undo::Lock does nothing and the later
            // unlock stands. SetLockAgain also locks but keeps the lift on record, so the exit
            // locks once more.
            if (c.restore) {
                prep.RestoreLock();
            } else {
                prep.SetLockAgain();
            }
            EXPECT_TRUE(Locked());
            orvane::SendLockCommand(&m_handler, &m_record, 0);
        }
        EXPECT_EQ(Locked(), c.lockedAfter);
    }
}

}  // namespace
