// The TQL calibration class: set-up, the display preparation around the run and its undo,
// progress and the stop and disconnection checks.
#include "orvane/adjust/TQLCalibration.h"

#include "orvane/adjust/TQLPictureMode.h"
#include <sstream>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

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
        orvane::LogSetUp(m_commonAlgo.m_pLogger, L"TQLCalibration::Initialize: m_pCommandHandler {",
                         m_pCommandHandler, m_pLFDData, videoWallIndex, currentCalibDevice);
    } catch (...) {
        // A host logger that throws costs its log lines only: the set-up is stored by then.
    }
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

    IVexlCommandHandler* handler = m_pCommandHandler;
    ILFDData* record = m_pLFDData;
    bool result = false;
    try {
        const int modelCode = record->GetModelCode();
        orvane::RunPreparation prep({handler, record, m_pCommand, modelCode, false, sourceStatus});
        // Every exit: pattern off, the source status of a finished run, the working data, the
        // lock; the black level before the pattern goes off or at the very end, by model.
        using Undo = orvane::RunPreparation::Undo;
        using BlackLevel = orvane::RunPreparation::BlackLevel;
        prep.OnExit({BlackLevel::Early, [this] { ShowPattern(5, -1); }, Undo::SourceAfterSuccess,
                     [this] {
                         if (workingDataAllocated) ReleaseWorkingData();
                         workingDataAllocated = false;
                     },
                     Undo::Lock, BlackLevel::Late});

        m_commonAlgo.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                                currentCalibDevice, videoWallIndex);
        ILogger* logger = m_commonAlgo.m_pLogger;
        orvane::LogAlways(logger, L"TQLCalibration::ExecuteCalibration");

        const std::string modelName = record->GetModelName();
        prep.Identify(modelCode, lfdUtility->IsAllSourceSupported(modelCode, modelName));
        // The library's kind as it is, without the display-kind step's record kind: it serves only
        // as the range type of the colour step's service values.
        bool unusedFlag = false;
        const int kind = lfdUtility->GetDisplayKind(modelCode, StringToWString(modelName), &unusedFlag);

        // Screen preparation: lift bit 3 of 0xA3 while the run lasts.
        prep.LiftLock();
        prep.SourceStatusBeforeRun(true);
        // HDMI black level, saved for the undo. Model 0x68 takes it back early here as well.
        if (hdmiBlackLevel) prep.SaveBlackLevel(orvane::IsRestoreFirstOr68);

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
                Sleep(orvane::TakesLongColourReset(modelCode) ? 5000 : 4000);
            }
        };
        if (m_commonAlgo.IsPictureModeFirstModel(modelCode)) {
            prep.SetPictureMode(orvane::kTqlPictureMode);
            colourStep();
        } else {
            colourStep();
            prep.SetPictureMode(orvane::kTqlPictureMode);
        }

        try {
            result = RunMeasureForWarm2();
            progress = 100;
            UpdateProgress(4);
        } catch (...) {
            orvane::LogAlways(logger, L"TQLCalibration::ExecuteCalibration Exception Caught");
            result = false;
        }
        prep.Exit();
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
        m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorMeterFailed);
        throw 1;
    }
}
