#pragma once
// The display preparation of one calibration run and its undo: the 0xA3 lock, the 0xC3 source
// status, the saved 0x94 black level, the picture mode and the computer's power features. What
// each exit undoes, and in which order, is a plan the calibration class passes; the preparation
// carries the plan out when the run's scope ends, however it ends.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"

class ILFDData;
class IVexlCommand;
class IVexlCommandHandler;

namespace orvane {

// Runs one undo step; a step that throws must not keep the next one from putting the display back.
template <class F>
void Quietly(F&& action) noexcept {
    try {
        action();
    } catch (...) {
    }
}

// The display a run prepares, as its class knows it.
struct RunDisplay {
    IVexlCommandHandler* handler = nullptr;
    ILFDData* record = nullptr;
    IVexlCommand* command = nullptr;  // the class's command object: 0x71 and the 0x94 restore
    int modelCode = 0;
    bool tableSupport = false;  // the display-set library takes the status for all sources at once
    bool sourceStatus = false;  // the host's source status
};

// Which displays get the 0xC3 {0} of a run that did not succeed.
enum class FailedRunSource {
    AllSources,      // those that take the status for all sources, by feature information or library
    FeatureInfo,     // those whose feature information says so
    StatusModelsOnly  // the models whose status is always set around a run
};

class RunPreparation {
public:
    static constexpr int kNoBlackLevel = -1;
    // One step of an exit's undo: one of the preparation's own, an answer test of the display
    // that later steps may depend on, or an action of the class.
    // LockAgain sets the lock again and keeps the lift on record (SetLockAgain), where Lock counts
    // it as back (RestoreLock).
    enum class Undo { Lock, LockAgain, BlackLevel, SourceAfterSuccess, SourceAfterFailure, Power, AnswerTest,
                      Action };
    // The saved black level goes back once in an exit, at one of the two places its plan names:
    // the restore-first models take it back at the early one, all others at the late one.
    enum class BlackLevel { Early, Late };
    enum class When { Always, IfAnswered, IfSilent };
    struct Step {
        // Implicit, so that a plan lists the preparation's steps by name and the class's actions
        // as they are.
        Step(Undo u) : undo(u) {}
        Step(BlackLevel place) : undo(Undo::BlackLevel), blackLevel(place) {}
        template <class F, class = std::enable_if_t<std::is_invocable_r_v<void, F&>>>
        Step(F&& a) : undo(Undo::Action), action(std::forward<F>(a)) {}
        Undo undo;
        BlackLevel blackLevel = BlackLevel::Late;
        When when = When::Always;
        std::function<void()> action;
    };

    explicit RunPreparation(const RunDisplay& display) : m_display(display) {}
    // Carries out the plan of the exit being taken.
    ~RunPreparation() { Exit(); }
    RunPreparation(const RunPreparation&) = delete;
    RunPreparation& operator=(const RunPreparation&) = delete;

    // The display's model and table support, for a class that learns them after the preparation began.
    void Identify(int modelCode, bool tableSupport) {
        m_display.modelCode = modelCode;
        m_display.tableSupport = tableSupport;
    }
    // The undo steps of the exit being taken; replaces the plan chosen before.
    void OnExit(std::initializer_list<Step> plan) { m_plan.assign(plan.begin(), plan.end()); }
    // Carries out the plan now, once; each step on its own. True when no step failed.
    bool Exit() noexcept;
    // The answer test of the AnswerTest step.
    void SetAnswerTest(std::function<bool()> test) { m_answerTest = std::move(test); }

    // 0xA3: lifts the display's lock for the run when it holds one.
    void LiftLock();
    // Sets the lock again when the run lifted it; it then counts as back, even if the send fails.
    void RestoreLock();
    // Sets the lock again when the run lifted it; the lift stays on record until ForgetLock.
    void SetLockAgain();
    void ForgetLock() { a3Flag = 0; }

    // 0xC3 before the run; with the class's command object when `withCommandObject`.
    void SourceStatusBeforeRun(bool withCommandObject = false);
    void SourceStatusAfterSuccess();
    void SourceStatusAfterFailure(FailedRunSource which = FailedRunSource::AllSources);

    // 0x94: the display's black level, kept for the restore unless it refused the query or the
    // reply answers another command. `restoresFirst` names the models that take it back at the
    // early place of an exit.
    void SaveBlackLevel(bool (*restoresFirst)(int modelCode) = IsRestoreFirstModel);
    void RestoreBlackLevel();

    // 0x71 by the class's rule.
    void SetPictureMode(const PictureModeRule& rule);

    // The computer's power features: off for the run; the Power step switches them on again.
    void SwitchPowerOff();
    // The run's own steps switched them on again (the calibration loop's normal end): the Power
    // step leaves them.
    void PowerRestoredElsewhere() { m_powerOff = false; }
    // On at once while they are off for the run (a misplaced meter ends it); the Power step of the
    // exit switches them on once more.
    void SwitchPowerOnNow();
    void RestorePower();

private:
    void Perform(const Step& step);

    RunDisplay m_display;
    std::vector<Step> m_plan;
    std::function<bool()> m_answerTest;
    bool m_answered = false;
    // Bit 3 (0x08) of the display's 0xA3 value while the run has the lock lifted, else 0.
    std::uint8_t a3Flag = 0;
    bool m_powerOff = false;
    // The display's 0x94 value, kNoBlackLevel until a reply reported one.
    int savedBlackLevel = kNoBlackLevel;
    bool (*m_restoresFirst)(int modelCode) = IsRestoreFirstModel;
};

// A step of a plan that runs only when the answer test found the display answering, or silent.
inline RunPreparation::Step IfAnswered(RunPreparation::Step s) {
    s.when = RunPreparation::When::IfAnswered;
    return s;
}
inline RunPreparation::Step IfSilent(RunPreparation::Step s) {
    s.when = RunPreparation::When::IfSilent;
    return s;
}

}  // namespace orvane
