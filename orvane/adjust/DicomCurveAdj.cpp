// DICOM curve adjustment: display preparation and its undo, the initial values a revert needs, the
// engine's DICOM run and the EEPROM store of a successful result.
#include "orvane/adjust/DicomCurveAdj.h"

#include <initializer_list>
#include <memory>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {

constexpr int kKind4 = 4;
constexpr int kDefaultSteps = 128;
constexpr int kWhiteCode = 1020;

void ClearRecord(ILFDInitialData& d) {
    std::int32_t* const fields[] = {&d.m_command14Value, &d.m_redGain,    &d.m_greenGain, &d.m_blueGain,
                                    &d.m_redOffset,      &d.m_greenOffset, &d.m_blueOffset, &d.m_valueF1,
                                    &d.m_valueE1,        &d.m_backlight,   &d.m_command96Value};
    for (std::int32_t* f : fields) *f = 0;
}


// A level step the grey ramp can walk: positive, and one that reaches level 255 or 256 exactly.
bool IsValidNumberOfSteps(int steps) {
    if (steps < 1 || steps > 256) return false;
    const int step = 256 / steps;
    return step > 0 && (256 % step == 0 || 255 % step == 0);
}

void Log(ILogger* logger, const wchar_t* text) { EngineLog(logger, 0, text); }

}  // namespace
}  // namespace orvane

// ---- Result record -----------------------------------------------------------------------------

DicomCurveAdjResultData::DicomCurveAdjResultData()
    : measuredLuminance{}, gsdfLuminance{}, errorPercent{}, measuredContrast{}, gsdfContrast{},
      jndMidpoint{}, maxErrorPercent(0.0), maxLuminance(0), whiteLuminance(0), minLuminance(0),
      blackLuminance(0), colourTemperature(0) {}

void DicomCurveAdjResultData::SetData(DicomCurveAdj& adjustment) {
    CommonAlgoNuc& e = adjustment.GetCommonAlgo();
    for (int i = 0; i < 18; ++i) {
        measuredLuminance[i] = e.dicomVerifyLuminance[i];
        gsdfLuminance[i] = e.dicomGsdfLuminance[i];
        errorPercent[i] = e.dicomErrorPercent[i];
        measuredContrast[i] = e.dicomMeasuredContrast[i];
        gsdfContrast[i] = e.dicomGsdfContrast[i];
        jndMidpoint[i] = i == 0 ? 0.0 : e.dicomJndMidpoint[i - 1];
    }
    maxErrorPercent = e.dicomMaxError;
    maxLuminance = orvane::TruncToInt(e.dicomMaxLuminance);
    whiteLuminance = orvane::TruncToInt(e.dicomLuminance[255]);
    minLuminance = orvane::TruncToInt(e.dicomMinLuminance);
    blackLuminance = orvane::TruncToInt(e.dicomLuminance[0]);
    colourTemperature = e.dicomColourTemperature;
}

// ---- The class ---------------------------------------------------------------------------------

DicomCurveAdj::DicomCurveAdj()
    : m_pCommandHandler(nullptr), m_pLFDData(nullptr), m_pCommand(IVexlCommandFactory::CreateInstance()),
      currentCalibDevice(0), m_pGUIHelper(nullptr), m_pWorkflow(nullptr), m_bSourceStatus(false),
      m_command14Value(0), m_numberOfSteps(orvane::kDefaultSteps), videoWallIndex(0) {}

DicomCurveAdj::~DicomCurveAdj() {
    delete m_pCommand;
    m_pCommand = nullptr;
}

bool DicomCurveAdj::Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData,
                               int currentCalibDeviceArg, int videoWallIndexArg, bool sourceStatus) {
    m_pCommandHandler = commandHandler;
    m_pLFDData = lfdData;
    currentCalibDevice = currentCalibDeviceArg;
    videoWallIndex = videoWallIndexArg;
    m_bSourceStatus = sourceStatus;
    m_pWorkflow = orvane::SetUpWorkflow();  // null: the run then has no meter
    return true;
}

void DicomCurveAdj::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

bool DicomCurveAdj::UnInitialize() { return true; }

void DicomCurveAdj::SetNumberOfSteps(int steps) { m_numberOfSteps = steps; }

CommonAlgoNuc& DicomCurveAdj::GetCommonAlgo() { return m_commonAlgo; }

void DicomCurveAdj::PatternOff() {
    m_commonAlgo.GenPattern(orvane::kPatternModeOff, orvane::kWhiteCode, orvane::kWhiteCode,
                            orvane::kWhiteCode, 0, m_commonAlgo.reg_h_active_size, 0,
                            m_commonAlgo.reg_v_active_size);
}

bool DicomCurveAdj::IsDisplayResponding() {
    return orvane::DisplayAnswers(m_pCommandHandler, m_pLFDData, m_pCommand);
}

bool DicomCurveAdj::RestoreInitialDisplaySettings() {
    bool all = true;
    if (m_savedBacklight.Reported() && m_pCommandHandler != nullptr) {
        all = m_savedBacklight.Restore(m_pCommandHandler, m_pLFDData, m_pCommand) != 0;
    }
    Sleep(100);
    // The registers' own contents, not the gain scale: a gain or offset of 0x7F must not come back
    // as 0. The stored register list follows them only where the display keeps one.
    orvane::ColourState saved;
    if (m_matrixSaved) saved.SetMatrix(m_commonAlgo.m_dicomSavedCC);
    const int diagonal[3] = {0, 4, 8};
    for (int i = 0; i < 3; ++i) {
        if (m_rawColour[i] >= 0) saved.matrix[diagonal[i]] = m_rawColour[i];
        saved.offsets[i] = m_rawColour[3 + i];
    }
    return orvane::RestoreColourState(m_commonAlgo.m_pCalibHelper, saved) && all;
}

bool DicomCurveAdj::RemoveDicomAdjustment() {
    try {
        // Before a run there is neither a saved matrix nor a read value to put back.
        if (!m_recorded) return false;
        bool all = true;
        if (m_matrixSaved) all = m_commonAlgo.RestoreCCMatrix(m_commonAlgo.m_dicomSavedCC) != 0;
        return RestoreInitialDisplaySettings() && all;
    } catch (...) {
        return false;  // nothing leaves an exported member
    }
}

bool DicomCurveAdj::ExecuteCalibration() {
    try {
        return RunCalibration();
    } catch (...) {
        return false;  // nothing leaves an exported member
    }
}

bool DicomCurveAdj::RunCalibration() {
    using namespace orvane;
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    // A step count whose level step is not positive would never end the grey ramp, and one that
    // misses level 255 would leave white unmeasured.
    if (!IsValidNumberOfSteps(m_numberOfSteps)) return false;

    bool allSourceSupported = false;
    int modelCode = 0;
    {
        std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
        if (!utility) return false;
        modelCode = m_pLFDData->GetModelCode();
        const std::string name = m_pLFDData->GetModelName();
        const int kind = DisplayKind(*utility, *m_pLFDData);
        allSourceSupported = utility->IsAllSourceSupported(modelCode, name);
        if (kind != kKind4) return false;
    }

    CommonAlgoNuc& engine = m_commonAlgo;
    RunPreparation prep({m_pCommandHandler, m_pLFDData, m_pCommand, modelCode, allSourceSupported, m_bSourceStatus});
    // Every exit puts the lock back; the source status and the colours go back in the run's own steps.
    prep.OnExit({RunPreparation::Undo::Lock});
    bool success = false;
    try {
        // Display preparation.
        prep.LiftLock();
        prep.SourceStatusBeforeRun();

        engine.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                          currentCalibDevice, videoWallIndex);
        Log(engine.m_pLogger, L"DiCom::ExecuteCalibration: Init completed");
        engine.ResetDicomState();
        engine.SetVideoWallStatus();

        // Initial values: a value that cannot be read stays 0 in the records and is not restored.
        Log(engine.m_pLogger, L"DiCom::ExecuteCalibration: Getting Initial Data");
        ClearRecord(m_initialData);
        ClearRecord(m_backupData);
        m_savedBacklight = {};
        m_matrixSaved = false;
        for (int& raw : m_rawColour) raw = -1;
        m_recorded = true;
        if (m_savedBacklight.Query(m_pCommandHandler, m_pLFDData, m_pCommand)) {
            m_initialData.m_backlight = m_savedBacklight.level;
        }
        m_command14Value = m_pLFDData->GetCommand14Value();
        m_initialData.m_command14Value = m_command14Value;
        ColourState found;
        SaveColourState(engine.m_pCalibHelper, kColourRegisters, found, OnReadFailure::GoOn);
        found.ColourValuesInto(m_initialData);
        for (int i = 0; i < 6; ++i) m_rawColour[i] = found.ColourRaw(i);
        m_pLFDData->SetInitialData(&m_initialData);

        Log(engine.m_pLogger, L"DiCom::ExecuteCalibration: Setting PictureMode");
        prep.SetPictureMode(kAdjustPictureMode);

        m_backupData = m_initialData;

        engine.dicomLevelStep = 256 / m_numberOfSteps;
        engine.m_dicomMode = 1;
        engine.EstimateDicomDuration();

        engine.InitializeParameter();
        Log(engine.m_pLogger, L"DiCom::ExecuteCalibration: Completed InitializeParameters.");
        m_matrixSaved = engine.ReadCCMatrix(engine.m_dicomSavedCC);
        Log(engine.m_pLogger, L"DiCom::ExecuteCalibration: Initial CC matrix is stored.");
        engine.UpdateProgress(0, 0, 3);

        success = engine.ExecuteDicom();

        if (success) {
            Log(engine.m_pLogger, L"DiCom::ExecuteCalibration: SUCCESS, writing the data to EEPROM.");
        } else {
            Log(engine.m_pLogger, L"DiCom::ExecuteCalibration: FAILED!! reverting.");
            PatternOff();
        }
        if (IsDisplayResponding()) {
            // A table that did not reach the EEPROM is lost at the next power-off: no success.
            if (success && !engine.WriteEEPROMDicomData()) {
                ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorNotAnswering);
                success = false;
            }
            // A lock that does not go back here does not keep the source status from going back.
            Quietly([&] { prep.RestoreLock(); });
            if (success) {
                prep.SourceStatusAfterSuccess();
            } else {
                prep.SourceStatusAfterFailure(FailedRunSource::StatusModelsOnly);
            }
        } else if (success) {
            // The table was never stored: a display that went away cannot count as calibrated.
            ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorNotAnswering);
            success = false;
        }
    } catch (...) {
        success = false;
        try {
            Log(engine.m_pLogger, L"DiCom::ExecuteCalibration: Problem with the execution and reverting.");
            if (!IsDisplayResponding()) {
                ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorNotAnswering);
            } else {
                prep.SourceStatusAfterFailure(FailedRunSource::FeatureInfo);
                PatternOff();
                if (m_matrixSaved) engine.RestoreCCMatrix(engine.m_dicomSavedCC);
                RestoreInitialDisplaySettings();
            }
        } catch (...) {
            // The restore itself failed; the run has already failed.
        }
    }
    return success;
}
