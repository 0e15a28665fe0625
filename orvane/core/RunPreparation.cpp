/*
 * Prepares a display for a run and puts it back by a plan of undo steps. The preparing methods
 * record what they changed: the lifted lock, the black level read, the power features switched
 * off. Exit hands the plan's steps in order to Perform, whose lock, black level and power restores
 * consult that record and send nothing when there is nothing to undo. The model and the plan must
 * therefore be set before the exit.
 */
#include "orvane/core/RunPreparation.h"

#include "orvane/core/DisplayKind.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/IVexlCommandHandler.h"

namespace orvane {

// A second call finds an empty plan and returns true, so the destructor repeats nothing after an
// explicit Exit unless OnExit has set a new plan.
bool RunPreparation::Exit() noexcept {
    // The plan is taken first: a step cannot start the plan again.
    std::vector<Step> plan;
    plan.swap(m_plan);
    bool ranThrough = true;
    for (const Step& step : plan) {
        // Caught step by step: one failure must not skip the remaining steps, and an exception
        // leaving this noexcept function would end the program.
        try {
            Perform(step);
        } catch (...) {
            ranThrough = false;
        }
    }
    return ranThrough;
}

void RunPreparation::Perform(const Step& step) {
    // m_answered is false until an AnswerTest step has run, so a conditional step placed ahead of
    // the test is treated as if the display were silent.
    if (step.when == When::IfAnswered && !m_answered) return;
    if (step.when == When::IfSilent && m_answered) return;
    switch (step.undo) {
        case Undo::Lock:
            RestoreLock();
            break;
        case Undo::LockAgain:
            SetLockAgain();
            break;
        case Undo::BlackLevel:
            // Restores when place and model agree: Early with a restore-first model, or Late with
            // another one. A plan that names both places thus restores once.
            if ((step.blackLevel == BlackLevel::Early) == m_restoresFirst(m_display.modelCode)) RestoreBlackLevel();
            break;
        case Undo::SourceAfterSuccess:
            SourceStatusAfterSuccess();
            break;
        case Undo::SourceAfterFailure:
            SourceStatusAfterFailure();
            break;
        case Undo::Power:
            RestorePower();
            break;
        case Undo::AnswerTest:
            // Without a test function the display counts as silent.
            m_answered = m_answerTest && m_answerTest();
            break;
        case Undo::Action:
            if (step.action) step.action();
            break;
    }
}

void RunPreparation::LiftLock() {
    a3Flag = QueryLock(m_display.handler, m_display.record) ? 0x08 : 0;
    if (a3Flag != 0) SendLockCommand(m_display.handler, m_display.record, 0);
}

void RunPreparation::RestoreLock() {
    if (a3Flag == 0) return;
    a3Flag = 0;
    SendLockCommand(m_display.handler, m_display.record, 1);
}

void RunPreparation::SetLockAgain() {
    if (a3Flag != 0) SendLockCommand(m_display.handler, m_display.record, 1);
}

void RunPreparation::SourceStatusBeforeRun(bool withCommandObject) {
    orvane::SourceStatusBeforeRun(m_display.handler, m_display.record, m_display.modelCode, m_display.tableSupport,
                                  m_display.sourceStatus, withCommandObject ? m_display.command : nullptr);
}

void RunPreparation::SourceStatusAfterSuccess() {
    orvane::SourceStatusAfterSuccess(m_display.handler, m_display.record, m_display.modelCode,
                                     m_display.sourceStatus);
}

void RunPreparation::SourceStatusAfterFailure(FailedRunSource which) {
    switch (which) {
        case FailedRunSource::AllSources:
            orvane::SourceStatusAfterFailure(m_display.handler, m_display.record, m_display.tableSupport);
            break;
        case FailedRunSource::FeatureInfo:
            orvane::SourceStatusAfterFailure(m_display.handler, m_display.record, false);
            break;
        case FailedRunSource::StatusModelsOnly:
            if (IsSourceStatusModel(m_display.modelCode)) SendSourceStatus(m_display.handler, m_display.record, false);
            break;
    }
}

void RunPreparation::SaveBlackLevel(bool (*restoresFirst)(int modelCode)) {
    m_restoresFirst = restoresFirst;
    CommandReplyCopy copy;
    copy.reply = m_display.handler->GetCommandCopy(m_display.record, 0x94, 0, nullptr, 0);
    // A reply that answers another command, or ends before its value, carries no black level:
    // writing it back would change the display's setting. A refusal says there is none.
    if (!AnswersQuery(copy.reply, 0x94, 0)) return;
    if (copy.reply[4] == 'N') {
        // A refusal also drops a value saved earlier, while the early return above leaves it as it
        // was.
        savedBlackLevel = kNoBlackLevel;
    } else if (AnswersQuery(copy.reply, 0x94)) {
        // The value is byte 6 of the reply, read only after the check has accepted the reply.
        savedBlackLevel = copy.reply[6];
    }
}

void RunPreparation::RestoreBlackLevel() {
    // Must come before the cast below, which would turn the -1 marker into 255 and send it as a
    // level.
    if (savedBlackLevel == kNoBlackLevel) return;
    SendBytes(m_display.handler, m_display.record, 0x94, {static_cast<std::uint8_t>(savedBlackLevel)},
              m_display.command);
}

void RunPreparation::SetPictureMode(const PictureModeRule& rule) {
    orvane::SetPictureMode(m_display.handler, m_display.record, m_display.command, rule);
}

void RunPreparation::SwitchPowerOff() {
    SetPowerFeatures(false);
    m_powerOff = true;
}

void RunPreparation::SwitchPowerOnNow() {
    if (m_powerOff) SetPowerFeatures(true);
}

void RunPreparation::RestorePower() {
    if (!m_powerOff) return;
    // Cleared first, so that a later call does not switch the features on a second time.
    m_powerOff = false;
    SetPowerFeatures(true);
}

}  // namespace orvane
