// The TQL calibration class: set-up, the display preparation around the run and its undo,
// progress and the stop and disconnection checks.
#include "orvane/adjust/TQLCalibration.h"

#include "orvane/adjust/TQLPictureMode.h"
#include <sstream>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {

void TqlPictureModeStep(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command, bool wait) {
    unsigned char* reply = handler->GetCommand(record, 0x71, 0, nullptr, command);
    if (reply != nullptr && reply[5] != 0x71) {
        Sleep(500);
        reply = handler->GetCommand(record, 0x71, 0, nullptr, command);
    }
    if (reply == nullptr || reply[5] != 0x71) return;
    const unsigned char value = reply[6];
    unsigned char wanted = value <= 5 ? 5 : 0x16;
    if (reply[4] == 'A' && value != wanted) handler->SendCommand(record, 0x71, 1, &wanted, command, 0);
    if (wait) Sleep(100);
}

}  // namespace orvane

TQLCalibration::TQLCalibration() {
    m_pCommand = IVexlCommandFactory::CreateInstance();
    lfdUtility = ILFDUtilityFactory::CreateInstance();
}

TQLCalibration::~TQLCalibration() {
    // A run releases its working data itself; this only catches a run that never got there.
    if (workingDataAllocated) ReleaseWorkingData();
    delete blackPoint;
    delete blackPointXYZ;
    for (ColorTriple*& t : greyTolerances) delete t;
    delete m_pCommand;
    delete lfdUtility;
}

bool TQLCalibration::Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice_,
                                int videoWallIndex_, bool sourceStatus_) {
    m_pCommandHandler = commandHandler;
    m_pLFDData = lfdData;
    currentCalibDevice = currentCalibDevice_;
    videoWallIndex = videoWallIndex_;
    sourceStatus = sourceStatus_;
    m_pWorkflow = orvane::SetUpWorkflow();
    try {
        m_commonAlgo.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                                currentCalibDevice, 0);
        orvane::LogSetUp(m_commonAlgo.m_pLogger, L"TQLCalibration::Initialize", m_pCommandHandler, m_pLFDData,
                         videoWallIndex, currentCalibDevice);
    } catch (...) {
        // A host logger that throws costs its log lines only: the set-up is stored by then.
    }
    return true;
}

void TQLCalibration::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

void TQLCalibration::SetHDMIBlackLevelSettings(bool enabled) { hdmiBlackLevel = enabled; }

bool TQLCalibration::UnInitialize() { return true; }

namespace orvane {
namespace {

// Undoes one run's display preparation (pattern off, source status, working data, the 0xA3 lock
// and the saved 0x94 value) on every way out of ExecuteCalibration. Each step runs on its own:
// one that throws (a GUI helper, a handler) must not skip the others.
class TqlRunUndo {
public:
    TqlRunUndo(TQLCalibration& cal, IVexlCommandHandler* handler, ILFDData* record, int modelCode)
        : m_cal(cal), m_handler(handler), m_record(record), m_modelCode(modelCode) {}
    TqlRunUndo(const TqlRunUndo&) = delete;
    TqlRunUndo& operator=(const TqlRunUndo&) = delete;
    ~TqlRunUndo() { Restore(); }

    bool lockLifted = false;
    bool haveSaved94 = false;
    unsigned char saved94 = 0;

    void Restore() noexcept {
        if (m_done) return;
        m_done = true;
        const bool early94 = IsRestoreFirstOr68(m_modelCode);
        Step([&] {
            if (early94) Restore94();
        });
        Step([&] { m_cal.ShowPattern(5, -1); });
        Step([&] { SourceStatusAfterSuccess(m_handler, m_record, m_modelCode, m_cal.sourceStatus); });
        Step([&] {
            if (m_cal.workingDataAllocated) m_cal.ReleaseWorkingData();
            m_cal.workingDataAllocated = false;
        });
        Step([&] {
            if (lockLifted) SendLockCommand(m_handler, m_record, 1);
        });
        Step([&] {
            if (!early94) Restore94();
        });
    }

private:
    template <class F>
    static void Step(F&& step) noexcept {
        try {
            step();
        } catch (...) {
        }
    }
    void Restore94() {
        if (haveSaved94) m_handler->SendCommand(m_record, 0x94, 1, &saved94, m_cal.m_pCommand, 0);
    }

    TQLCalibration& m_cal;
    IVexlCommandHandler* m_handler;
    ILFDData* m_record;
    int m_modelCode;
    bool m_done = false;
};

}  // namespace
}  // namespace orvane

bool TQLCalibration::ExecuteCalibration() {
    // The run reports to the GUI helper and talks through the handler at every step: without
    // them it cannot run at all.
    if (lfdUtility == nullptr || m_pLFDData == nullptr || m_pCommandHandler == nullptr ||
        m_pGUIHelper == nullptr)
        return false;

    IVexlCommandHandler* handler = m_pCommandHandler;
    ILFDData* record = m_pLFDData;
    bool result = false;
    try {
        const int modelCode = record->GetModelCode();
        // From here on every exit undoes what the preparation did.
        orvane::TqlRunUndo undo(*this, handler, record, modelCode);

        m_commonAlgo.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                                currentCalibDevice, videoWallIndex);
        ILogger* logger = m_commonAlgo.m_pLogger;
        orvane::LogAlways(logger, L"TQLCalibration::ExecuteCalibration");

        const std::string modelName = record->GetModelName();
        bool unusedFlag = false;
        const int kind = lfdUtility->GetDisplayKind(modelCode, StringToWString(modelName), &unusedFlag);

        // Screen preparation: lift bit 3 of 0xA3 while the run lasts.
        if (orvane::QueryLock(handler, record)) {
            undo.lockLifted = true;
            orvane::SendLockCommand(handler, record, 0);
        }

        // Source status before the run.
        {
            bool send = false;
            if (modelCode == 0x52 || modelCode == 0x62) {
                send = true;
            } else if (record->HasFeatureInfo()) {
                send = record->GetAllSourceSupport() == 1 && !record->IsAllSourceDeferred();
            } else {
                send = lfdUtility->IsAllSourceSupported(modelCode, modelName);
            }
            if (send) {
                unsigned char status = sourceStatus ? 1 : 0;
                handler->SendCommand(record, 0xC3, 1, &status, m_pCommand, 0);
            }
        }

        // HDMI black level, saved for the undo.
        if (hdmiBlackLevel) {
            unsigned char id = static_cast<unsigned char>(record->GetSetID());
            orvane::CommandReplyCopy copy;
            copy.reply = handler->GetCommandCopy(record, 0x94, 0, &id, 0);
            // A reply that answers another command carries another value: writing it back as the
            // black level would change the display's setting.
            if (copy.reply != nullptr && copy.reply[4] != 'N' && copy.reply[5] == 0x94) {
                undo.haveSaved94 = true;
                undo.saved94 = copy.reply[6];
            }
        }

        auto colourStep = [&]() {
            if (m_commonAlgo.IsPanelType19or21(modelCode)) {
                SendServiceCommand(0xFE, 0x81, 128, record, handler, m_pCommand, kind);
                SendServiceCommand(0xFE, 0x91, 128, record, handler, m_pCommand, kind);
                SendServiceCommand(0xFE, 0xA1, 128, record, handler, m_pCommand, kind);
                unsigned char full = 100;
                handler->SendCommand(record, 0x58, 1, &full, m_pCommand, 0);
            } else {
                unsigned char zero = 0;
                handler->SendCommand(record, 0x9F, 1, &zero, m_pCommand, 0);
                const bool slow = modelCode == 0x52 || modelCode == 0x5D || modelCode == 0x62;
                Sleep(slow ? 5000 : 4000);
            }
        };
        if (m_commonAlgo.IsPictureModeFirstModel(modelCode)) {
            orvane::TqlPictureModeStep(handler, record, m_pCommand, true);
            colourStep();
        } else {
            colourStep();
            orvane::TqlPictureModeStep(handler, record, m_pCommand, true);
        }

        try {
            result = RunMeasureForWarm2();
            progress = 100;
            UpdateProgress(4);
        } catch (...) {
            orvane::LogAlways(logger, L"TQLCalibration::ExecuteCalibration Exception Caught");
            result = false;
        }
        undo.Restore();
    } catch (...) {
        // The preparation or the log itself failed; the undo has run on the way out.
        result = false;
    }
    return result;
}

void TQLCalibration::UpdateProgress(int stage) {
    int remaining = static_cast<int>(6.0 - (6 * progress) / 100.0);
    if (progress >= 100) progress = 100;
    if (remaining < 1 && progress < 100) remaining = 1;
    if (progress > 95 && progress < 100) progress = 95;
    m_pGUIHelper->ReportProgress(remaining, progress, stage);
}

void TQLCalibration::CheckStopRequest() {
    if (m_pGUIHelper->IsCancelRequested()) throw 1;
}

void TQLCalibration::CheckCancelRequest() {
    if (m_pGUIHelper->IsCalibratorDisconnected()) {
        m_pGUIHelper->ReportError(videoWallIndex, 0, 2);
        throw 1;
    }
}
