// The TQL calibration class: set-up, the display preparation around the run and its undo,
// progress and the stop and disconnection checks.
#include "orvane/adjust/TQLCalibration.h"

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

// Picture mode 5 (for modes 5 and below) or 0x16, from a query repeated once when the echo is
// wrong; nothing is set without a reply, and a second reply that still echoes another command is
// no reply.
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
    m_pWorkflow = COrvaneWorkflow::GetInstance();
    m_commonAlgo.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                            currentCalibDevice, 0);

    orvane::LogSetUp(m_commonAlgo.m_pLogger, L"TQLCalibration::Initialize", m_pCommandHandler, m_pLFDData,
                     videoWallIndex, currentCalibDevice);
    return true;
}

void TQLCalibration::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

void TQLCalibration::SetHDMIBlackLevelSettings(bool enabled) { hdmiBlackLevel = enabled; }

bool TQLCalibration::UnInitialize() { return true; }

bool TQLCalibration::ExecuteCalibration() {
    // The run reports to the GUI helper and talks through the handler at every step: without
    // them it cannot run at all.
    if (lfdUtility == nullptr || m_pLFDData == nullptr || m_pCommandHandler == nullptr ||
        m_pGUIHelper == nullptr)
        return false;

    m_commonAlgo.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                            currentCalibDevice, videoWallIndex);
    ILogger* logger = m_commonAlgo.m_pLogger;
    orvane::LogAlways(logger, L"TQLCalibration::ExecuteCalibration");

    IVexlCommandHandler* handler = m_pCommandHandler;
    ILFDData* record = m_pLFDData;
    const int modelCode = record->GetModelCode();
    const std::string modelName = record->GetModelName();
    bool unusedFlag = false;
    const int kind = lfdUtility->GetDisplayKind(modelCode, StringToWString(modelName), &unusedFlag);

    // Screen preparation: lift bit 3 of 0xA3 while the run lasts.
    const bool a3BitSet = orvane::QueryLock(handler, record);
    if (a3BitSet) orvane::SendLockCommand(handler, record, 0);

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
    bool haveSaved94 = false;
    unsigned char saved94 = 0;
    if (hdmiBlackLevel) {
        unsigned char id = static_cast<unsigned char>(record->GetSetID());
        unsigned char* reply = handler->GetCommandCopy(record, 0x94, 0, &id, 0);
        if (reply != nullptr) {
            if (reply[4] != 'N') {
                haveSaved94 = true;
                saved94 = reply[6];
            }
            IVexlCommandHandler::ReleaseCommandCopy(reply);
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

    bool result = false;
    try {
        result = RunMeasureForWarm2();
        progress = 100;
        UpdateProgress(4);
    } catch (...) {
        orvane::LogAlways(logger, L"TQLCalibration::ExecuteCalibration Exception Caught");
        result = false;
    }

    const bool early94 = orvane::IsRestoreFirstOr68(modelCode);
    if (early94 && haveSaved94) handler->SendCommand(record, 0x94, 1, &saved94, m_pCommand, 0);

    ShowPattern(5, -1);

    orvane::SourceStatusAfterSuccess(handler, record, modelCode, sourceStatus);

    if (workingDataAllocated) ReleaseWorkingData();

    if (a3BitSet) orvane::SendLockCommand(handler, record, 1);

    if (!early94 && haveSaved94) handler->SendCommand(record, 0x94, 1, &saved94, m_pCommand, 0);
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
