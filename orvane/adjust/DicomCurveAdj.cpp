// DICOM curve adjustment. A run goes through named steps: the display is identified and
// prepared, its initial values saved, the engine set up and run, a successful result stored in
// the EEPROM and the preparation undone; after an exception the saved values go back.
#include "orvane/adjust/DicomCurveAdj.h"

#include <functional>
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

// What one run works on: the class's display, engine and records, what the run keeps for the
// restore, and the class's own operations that the steps call.
struct DicomRun {
    DicomCurveAdj& d;
    SavedColourState& saved;
    bool& recorded;  // `saved` belongs to a run
    std::function<void()> patternOff;
    std::function<bool()> displayResponds;
    std::function<bool()> restoreInitialSettings;
    int modelCode = 0;
    bool allSourceSupported = false;

    CommonAlgoNuc& Engine() { return d.m_commonAlgo; }
    void ReportError(int code) { orvane::ReportError(d.m_pGUIHelper, d.videoWallIndex, code); }
};

// A kind-4 display, and whether the display-set library takes its source status for all sources.
// False before the display is touched.
bool IdentifyDisplay(DicomRun& run) {
    ILFDData* record = run.d.m_pLFDData;
    std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
    if (!utility) return false;
    run.modelCode = record->GetModelCode();
    const std::string name = record->GetModelName();
    const int kind = DisplayKind(*utility, *record);
    run.allSourceSupported = utility->IsAllSourceSupported(run.modelCode, name);
    return kind == kKind4;
}

// The display made ready for the run: lock and source status.
void PrepareDisplay(RunPreparation& prep) {
    prep.LiftLock();
    prep.SourceStatusBeforeRun();
}

// The engine on the run's display, with its DICOM state cleared.
void StartEngine(DicomRun& run) {
    DicomCurveAdj& d = run.d;
    CommonAlgoNuc& e = run.Engine();
    e.Initialize(d.m_pGUIHelper, d.m_pWorkflow, d.m_pCommandHandler, d.m_pLFDData, d.m_pCommand,
                 d.currentCalibDevice, d.videoWallIndex);
    Log(e.m_pLogger, L"DiCom::ExecuteCalibration: Init completed");
    e.ResetDicomState();
    e.SetVideoWallStatus();
}

// The display's initial values into the record and the host's record, and the backlight and the
// raw gains and offsets into the saved state. A value that cannot be read stays 0 in the records
// and is not restored.
void SaveInitialData(DicomRun& run) {
    DicomCurveAdj& d = run.d;
    CommonAlgoNuc& e = run.Engine();
    Log(e.m_pLogger, L"DiCom::ExecuteCalibration: Getting Initial Data");
    ClearRecord(d.m_initialData);
    ClearRecord(d.m_backupData);
    run.saved = {};
    run.recorded = true;
    if (run.saved.backlight.Query(d.m_pCommandHandler, d.m_pLFDData, d.m_pCommand)) {
        d.m_initialData.m_backlight = run.saved.backlight.level;
    }
    d.m_command14Value = d.m_pLFDData->GetCommand14Value();
    d.m_initialData.m_command14Value = d.m_command14Value;
    SaveColourState(e.m_pCalibHelper, kColourRegisters, run.saved.registers, OnReadFailure::GoOn);
    run.saved.registers.ColourValuesInto(d.m_initialData);
    d.m_pLFDData->SetInitialData(&d.m_initialData);
}

// The matrix as the run found it, into the engine's saved matrix and the saved state. The gains
// go back as read with the initial values; the rest of the matrix only when all of it was read.
void SaveColourMatrix(DicomRun& run) {
    CommonAlgoNuc& e = run.Engine();
    ColourState& registers = run.saved.registers;
    const ColourState initial = registers;
    if (!run.saved.ReadMatrix(e.m_pCalibHelper, e.m_dicomSavedCC)) {
        registers = initial;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (initial.ColourRaw(i) >= 0) registers.matrix[4 * i] = initial.ColourRaw(i);
    }
}

void SetPictureMode(DicomRun& run, RunPreparation& prep) {
    Log(run.Engine().m_pLogger, L"DiCom::ExecuteCalibration: Setting PictureMode");
    prep.SetPictureMode(kAdjustPictureMode);
}

// The backup of the initial values, the engine's run parameters and the matrix as the run found it.
void SetUpEngine(DicomRun& run) {
    DicomCurveAdj& d = run.d;
    CommonAlgoNuc& e = run.Engine();
    d.m_backupData = d.m_initialData;

    e.dicomLevelStep = 256 / d.m_numberOfSteps;
    e.m_dicomMode = 1;
    e.EstimateDicomDuration();

    e.InitializeParameter();
    Log(e.m_pLogger, L"DiCom::ExecuteCalibration: Completed InitializeParameters.");
    SaveColourMatrix(run);
    Log(e.m_pLogger, L"DiCom::ExecuteCalibration: Initial CC matrix is stored.");
    e.UpdateProgress(0, 0, 3);
}

// The engine's DICOM run: set-up, grey ramp, table and verification.
bool Calibrate(DicomRun& run) { return run.Engine().ExecuteDicom(); }

// The end of a run the engine came back from: the pattern goes off after a failure; on a display
// that still answers, a success is stored in the EEPROM and the preparation undone. That undo
// stays part of the run: an exception in it still ends in the exception's undo. Whether the run
// counts as a success.
bool EndRun(DicomRun& run, RunPreparation& prep, bool success) {
    CommonAlgoNuc& e = run.Engine();
    if (success) {
        Log(e.m_pLogger, L"DiCom::ExecuteCalibration: SUCCESS, writing the data to EEPROM.");
    } else {
        Log(e.m_pLogger, L"DiCom::ExecuteCalibration: FAILED!! reverting.");
        run.patternOff();
    }
    if (run.displayResponds()) {
        // A table that did not reach the EEPROM is lost at the next power-off: no success.
        if (success && !e.WriteEEPROMDicomData()) {
            run.ReportError(kErrorNotAnswering);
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
        run.ReportError(kErrorNotAnswering);
        success = false;
    }
    return success;
}

// Undo after an exception: on a display that still answers, the source status, the pattern and
// the saved colour values go back; else error 10. One undo step: once a part of it throws, the
// rest is not sent.
void UndoAfterException(DicomRun& run, RunPreparation& prep) {
    CommonAlgoNuc& e = run.Engine();
    Log(e.m_pLogger, L"DiCom::ExecuteCalibration: Problem with the execution and reverting.");
    if (!run.displayResponds()) {
        run.ReportError(kErrorNotAnswering);
        return;
    }
    prep.SourceStatusAfterFailure(FailedRunSource::FeatureInfo);
    run.patternOff();
    run.restoreInitialSettings();
}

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
    // The block is the matrix as the run read it; the gains then go back as read with the initial
    // values. The registers' own contents, not the gain scale: a gain or offset of 0x7F must not
    // come back as 0. The stored register list follows them only where the display keeps one. The
    // display gets 100 ms after the backlight, also when none goes back.
    orvane::ColourState block;
    block.SetMatrix(m_commonAlgo.m_dicomSavedCC);
    orvane::ColourRestoreSteps steps;
    steps.backlightWait = orvane::BacklightWait::Always;
    steps.matrixBlock = block.matrix;
    const orvane::ColourRestoreResult restored = orvane::RestoreSavedColourState(
        {m_commonAlgo.m_pCalibHelper, m_pCommandHandler, m_pLFDData, m_pCommand}, m_saved, steps);
    return restored.matrix && restored.backlight && restored.registers;
}

bool DicomCurveAdj::RemoveDicomAdjustment() {
    try {
        // Before a run there is neither a saved matrix nor a read value to put back.
        if (!m_recorded) return false;
        return RestoreInitialDisplaySettings();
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

// Steps of one run. Every exit puts the lock back; an exception ends in the undo of the saved
// colour values before that.
bool DicomCurveAdj::RunCalibration() {
    using namespace orvane;
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    // A step count whose level step is not positive would never end the grey ramp, and one that
    // misses level 255 would leave white unmeasured.
    if (!IsValidNumberOfSteps(m_numberOfSteps)) return false;
    DicomRun run{*this,
                 m_saved,
                 m_recorded,
                 [this] { PatternOff(); },
                 [this] { return IsDisplayResponding(); },
                 [this] { return RestoreInitialDisplaySettings(); }};
    if (!IdentifyDisplay(run)) return false;

    RunPreparation prep({m_pCommandHandler, m_pLFDData, m_pCommand, run.modelCode, run.allSourceSupported,
                         m_bSourceStatus});
    prep.OnExit({RunPreparation::Undo::Lock});
    try {
        PrepareDisplay(prep);
        StartEngine(run);
        SaveInitialData(run);
        SetPictureMode(run, prep);
        SetUpEngine(run);
        const bool success = Calibrate(run);
        return EndRun(run, prep, success);
    } catch (...) {
        prep.OnExit({[&run, &prep] { UndoAfterException(run, prep); }, RunPreparation::Undo::Lock});
    }
    return false;
}
