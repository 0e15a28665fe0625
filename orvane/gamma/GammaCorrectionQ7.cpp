// Gamma correction of kind-4 displays. A run goes through named steps: the display and its
// sampling are validated, the display prepared, its values saved, the engine set up and run, the
// result stored in the display, and the preparation undone; after an exception the saved values
// go back.
#include "orvane/core/GuiErrors.h"
#include "orvane/gamma/GammaCorrectionQ7.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/GammaSampling.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/NUCAutoCalibException.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {


void Log(ILogger* logger, const wchar_t* text) { EngineLog(logger, 0, text); }

// Elapsed time of the run in seconds, on the clock the run's waits use.
double SecondsSince(std::uint64_t startMs) { return static_cast<double>(GetTickCount64() - startMs) / 1000.0; }

void ClearRecord(ILFDInitialData& d) {
    d.m_command14Value = d.m_redGain = d.m_greenGain = d.m_blueGain = 0;
    d.m_redOffset = d.m_greenOffset = d.m_blueOffset = 0;
    d.m_valueF1 = d.m_valueE1 = d.m_backlight = d.m_command96Value = 0;
}

// Host targets are outside input: only those every step of the run can compute with go on.
// The gamma goes into the register list as two BCD digits of tenths, hence below 10.
constexpr double kMaxGamma = 10.0;
constexpr double kMaxLuminance = kLuminanceCeiling;

bool TargetsUsable(const IDGGammaTargetData& t) {
    // The engine steps through the levels by 256 / steps.
    if (!GammaSampling(t.numberOfSteps).Usable()) return false;
    if (!std::isfinite(t.gamma) || !(t.gamma > 0.0) || !(t.gamma < kMaxGamma)) return false;
    if (!std::isfinite(t.targetX) || !std::isfinite(t.targetY)) return false;
    if (t.fastAlgorithm && (t.targetLuminance < 0 || t.targetLuminance > kMaxLuminance ||
                            t.luminanceTolerance < 0 || t.luminanceTolerance > kMaxLuminance)) {
        return false;
    }
    return true;
}

// A white target, and the fast algorithm's check in any case, divide by y: without a white that
// lies in the diagram such a run cannot aim anywhere.
bool WhiteUsable(const IDGGammaTargetData& t) {
    if (!t.useTargetWhite && !t.fastAlgorithm) return true;
    return t.targetX > 0.0 && t.targetY > 0.0 && t.targetX + t.targetY < 1.0;
}

// What one run works on: the class's display, engine and records, and the class's own
// operations that the steps call.
struct GammaRun {
    GammaCorrectionQ7& q;
    SavedColourState& saved;  // complete (the matrix read) once the run saved all it restores
    bool& tableSupport;       // all-source support by the display-set table
    std::function<void()> setExpectedDuration;
    std::function<void()> resetPatternAndWindow;
    std::function<bool()> displayAnswers;
    std::function<bool()> revertInitialData;
    ILogger* logger = nullptr;
    std::uint64_t start = 0;
    int modelCode = 0;

    CommonAlgoNuc& Engine() { return q.m_commonAlgo; }
    void ReportError(int code) {
        if (q.m_pGUIHelper != nullptr) q.m_pGUIHelper->ReportError(q.videoWallIndex, 0, code);
    }
};

// Targets the run can aim at; checked before anything of the run starts.
bool TargetsValid(const IDGGammaTargetData& t) { return TargetsUsable(t) && WhiteUsable(t); }

// A fresh engine on the run's display; what an earlier run saved is not this run's to restore.
void StartRun(GammaRun& run) {
    GammaCorrectionQ7& q = run.q;
    CommonAlgoNuc& e = run.Engine();
    run.saved = {};
    e.ResetWorkData();
    e.Initialize(q.m_pGUIHelper, q.m_pWorkflow, q.m_pCommandHandler, q.m_pLFDData, q.m_pCommand,
                 q.currentCalibDevice, q.videoWallIndex);
    run.logger = e.m_pLogger;
    run.start = GetTickCount64();
    if (q.targets.fastAlgorithm) Log(run.logger, L"Fast Algo Execution: ExecuteCalibration() Start");
}

// A kind-4 display, and a sampling its tables can be built and sent with. False before the
// display is touched.
bool ValidateDisplay(GammaRun& run) {
    ILFDData* record = run.q.m_pLFDData;
    run.modelCode = record->GetModelCode();
    {
        std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
        if (!utility) return false;
        const int kind = DisplayKind(*utility, *record);
        run.tableSupport = utility->IsAllSourceSupported(run.modelCode, record->GetModelName());
        if (kind != 4) return false;
    }
    // The levels are measured from 255 down by the step and the tables are built from 0 up by it:
    // the two meet only when the step divides 256, else the tables come from levels never
    // measured. A display that takes its tables through the gamma-table command knows a few
    // table sizes only (a table of another count would go out labelled as 8 points and be
    // misread). Refuse before the display is touched, as the other unusable targets are, rather
    // than store a wrong table or fail at the end as a dead display.
    const GammaSampling sampling(run.q.targets.numberOfSteps);
    if (!sampling.StepDividesLevels() || (run.Engine().m_bIDGImprovement && !sampling.HasTableSizeCode())) {
        Log(run.logger, L"Gamma::ExecuteCalibration: number of steps has no gamma table size");
        return false;
    }
    return true;
}

// The display made ready for the run: lock, source status, video-wall status and picture mode,
// and the expected duration for the progress reports. The run never switches the PC's power
// features off, so it leaves them as it found them.
void PrepareDisplay(GammaRun& run, RunPreparation& prep) {
    prep.LiftLock();
    prep.SourceStatusBeforeRun();

    run.setExpectedDuration();
    run.Engine().SetVideoWallStatus();
    prep.SetPictureMode(kAdjustPictureMode);
}

// The display's initial values into both records and the host's record. False after a colour
// value that could not be read (reported).
bool SaveInitialData(GammaRun& run) {
    GammaCorrectionQ7& q = run.q;
    CommonAlgoNuc& e = run.Engine();
    ILFDData* record = q.m_pLFDData;

    ClearRecord(q.initialData);
    ClearRecord(q.initialDataBackup);
    run.saved.backlight.Query(q.m_pCommandHandler, record, q.m_pCommand);
    q.initialData.m_command14Value = record->GetCommand14Value();
    q.initialData.m_backlight = run.saved.backlight.level;
    ColourState found;
    const bool valuesRead = SaveColourState(e.m_pCalibHelper, kColourRegisters, found);
    found.ColourValuesInto(q.initialData);
    if (!valuesRead) {
        run.ReportError(orvane::kErrorNotAnswering);
        return false;
    }
    q.initialDataBackup = q.initialData;
    record->SetInitialData(&q.initialData);
    return true;
}

// The engine's start state and targets, and the display's parameters. False when these could
// not be read.
bool SetUpEngine(GammaRun& run) {
    const IDGGammaTargetData& targets = run.q.targets;
    CommonAlgoNuc& e = run.Engine();
    e.firstPhase = true;
    e.wbCallCount = 0;
    e.measureCase = 0;
    e.m_verifyStartLevel = 0;
    e.m_bAbort = 0;
    e.m_lutSent = 0;
    e.m_bCalibComplete = false;
    e.m_requestedSteps = targets.numberOfSteps;
    e.SetTargetGamma(targets.gamma);
    e.m_bNativeWhite = !targets.useTargetWhite;
    if (targets.useTargetWhite) {
        e.m_idgTargetX = targets.targetX;
        e.m_idgTargetY = targets.targetY;
    }

    if (!e.InitializeParameter()) {
        e.m_bFastMode = targets.fastAlgorithm;
        Log(run.logger, L"Gamma:: InitializeParameters Failed.");
        return false;
    }
    e.m_bFastMode = targets.fastAlgorithm;
    return true;
}

// The colour-correction matrix and the raw offsets as the run found them. Once the matrix is
// read the saved values are complete; an offset whose raw read fails goes back as far as the
// colour value saved before carries it.
bool SaveColourMatrix(GammaRun& run) {
    GammaCorrectionQ7& q = run.q;
    CommonAlgoNuc& e = run.Engine();
    for (auto& row : q.initialCCMatrix) {
        for (double& v : row) v = 0.0;
    }
    if (!run.saved.ReadMatrix(e.m_pCalibHelper, q.initialCCMatrix)) return false;
    ColourState found;
    SaveColourState(e.m_pCalibHelper, kOffsetRegisters, found, OnReadFailure::GoOn);
    const std::int32_t values[3] = {q.initialDataBackup.m_redOffset, q.initialDataBackup.m_greenOffset,
                                    q.initialDataBackup.m_blueOffset};
    for (int i = 0; i < 3; ++i) {
        run.saved.registers.offsets[i] = found.offsets[i] >= 0 ? found.offsets[i] : RawFromGain(values[i]);
    }
    return true;
}

// Full backlight, the run's targets and the engine's IDG run; the pattern goes off afterwards.
// The engine's result.
bool Calibrate(GammaRun& run) {
    GammaCorrectionQ7& q = run.q;
    const IDGGammaTargetData& targets = q.targets;
    CommonAlgoNuc& e = run.Engine();

    EngineLogf(run.logger, 0, L"***Number of steps called = %d", targets.numberOfSteps);
    SendBytes(q.m_pCommandHandler, q.m_pLFDData, 0x58, {100}, q.m_pCommand);

    e.m_targetX = targets.targetX;
    e.m_targetY = targets.targetY;
    e.m_targetLum = static_cast<double>(targets.targetLuminance);
    e.m_lumTolerance = static_cast<double>(targets.luminanceTolerance);
    e.m_bFastMode = targets.fastAlgorithm;

    const bool ok = e.DoGammaCorrectionQ7(targets.runVerification);
    if (targets.fastAlgorithm) {
        EngineLogf(run.logger, 0, L"Fast Algo Running Time: %lf",
                   orvane::SecondsSince(run.start));
    }
    run.resetPatternAndWindow();
    return ok;
}

// Stores a successful run in the display: by the display itself with the IDG improvement, else
// in its EEPROM, and with the fast algorithm the register list as well. Whether the run counts
// as a success.
bool StoreResult(GammaRun& run, bool ok) {
    const IDGGammaTargetData& targets = run.q.targets;
    CommonAlgoNuc& e = run.Engine();
    ILogger* logger = run.logger;

    bool success = ok && e.m_lutSent != 0;
    // A display that holds the tables in its registers but not in its EEPROM loses the
    // calibration at power-off: a store that fails is no success.
    bool stored = true;
    if (success) {
        Log(logger, L"Gamma::ExecuteCalibration: SUCCESS, writing the data to EEPROM");
        // The fast run's list brings back the gamma path with the white balance the backlight
        // search left in the display's matrix (the tables' own list holds the identity, and a
        // display that made its tables itself left no list in the engine). That matrix is read
        // before anything is stored: without it the display keeps what it has stored, whole.
        if (targets.fastAlgorithm && !e.RecordShownGammaPathList(orvane::kProcModeStandard)) {
            Log(logger, L"Gamma::ExecuteCalibration: the shown matrix could not be read, nothing written to EEPROM");
            run.ReportError(orvane::kErrorNotAnswering);
            return false;
        }
        if (e.m_bIDGImprovement) {
            if (!e.SendColorEngineControl(0, 1)) {
                run.ReportError(orvane::kErrorColourEngine);
                throw NUCAutoCalibException(true);
            }
        } else {
            stored = e.WriteIDGToEEPROM();
        }
        if (targets.fastAlgorithm) {
            // The list goes under 0x81 too (an IDG image write brackets it with 0x80 only); its
            // entries 0 and 1 hold the standard mode already.
            e.SetRegisterListEntry(orvane::ListEntryOf(orvane::kProcMode), orvane::kProcMode,
                                   orvane::kProcModeStandard);
            e.SetRegisterListEntry(orvane::ListEntryOf(orvane::kProcWindowMode), orvane::kProcWindowMode,
                                   orvane::kProcModeStandard);
            stored = e.WriteEEPROMCalibData() && stored;
            EngineLogf(logger, 0, L"Fast Algo Calibration + EEPROM Writing  Time: %lf",
                       orvane::SecondsSince(run.start));
        }
        if (!stored) {
            Log(logger, L"Gamma::ExecuteCalibration: EEPROM writing FAILED");
            run.ReportError(orvane::kErrorNotAnswering);
            success = false;
        }
    } else {
        Log(logger, L"Gamma::ExecuteCalibration: FAILED, nothing written to EEPROM");
    }
    return success;
}

// In a catch handler: the log line of the exception.
void LogException(GammaRun& run) {
    try {
        throw;
    } catch (const NUCAutoCalibException&) {
        Log(run.logger, L"Gamma::ExecuteCalibration: Problem with the execution and reverting the initial data");
    } catch (...) {
        Log(run.logger, L"Gamma::ExecuteCalibration: Problem with the execution.. reverting");
    }
}

// What an exception leaves behind: the saved colour values and the source status go back when
// the display still answers, else the report. Lets nothing out.
void UndoException(GammaRun& run, RunPreparation& prep) {
    try {
        if (run.displayAnswers()) {
            run.resetPatternAndWindow();
            // Until the saved values are complete the run has changed nothing in the colour
            // engine, and what the records hold is no value to write back.
            if (run.saved.matrixRead) run.revertInitialData();
            prep.SourceStatusAfterFailure();
        } else {
            run.ReportError(orvane::kErrorNotAnswering);
        }
    } catch (...) {
    }
}

using Undo = RunPreparation::Undo;

// The exit plans; each puts the lock back. `run` outlives the preparation.

// The report of error 10 in an exit plan. A report that throws is an exception of the run: its
// undo follows at once.
RunPreparation::Step ReportStep(GammaRun& run, RunPreparation& prep) {
    return RunPreparation::Step([&run, &prep] {
        try {
            run.ReportError(orvane::kErrorNotAnswering);
        } catch (...) {
            LogException(run);
            UndoException(run, prep);
        }
    });
}

// A run that stopped while it saved the initial values (reported there): the lock only.
void PlanSaveFailedExit(RunPreparation& prep) { prep.OnExit({Undo::Lock}); }

// A run that stops before the colour engine changed: the lock, the source status of a failed run,
// the report; false.
bool PlanEarlyExit(GammaRun& run, RunPreparation& prep) {
    prep.OnExit({Undo::Lock, Undo::SourceAfterFailure, ReportStep(run, prep)});
    return false;
}

// A display that stopped answering after the engine's run: the report, then the lock.
void PlanSilentExit(GammaRun& run, RunPreparation& prep) { prep.OnExit({ReportStep(run, prep), Undo::Lock}); }

// A run that reached the display to the end: the lock and the source status of a finished run.
void PlanEndExit(RunPreparation& prep) { prep.OnExit({Undo::Lock, Undo::SourceAfterSuccess}); }

// An exception (logged in its handler): its undo, then the lock.
void PlanExceptionExit(GammaRun& run, RunPreparation& prep) {
    prep.OnExit({[&run, &prep] { UndoException(run, prep); }, Undo::Lock});
}

}  // namespace
}  // namespace orvane

IDGGammaTargetData::IDGGammaTargetData()
    : runVerification(false), useTargetWhite(false), targetLuminance(0), luminanceTolerance(0),
      numberOfSteps(128), targetX(0.0), targetY(0.0), gamma(2.2), fastAlgorithm(false) {}

GammaCorrectionQ7::GammaCorrectionQ7()
    : initialCCMatrix{}, m_pCommandHandler(nullptr), m_pLFDData(nullptr),
      m_pCommand(IVexlCommandFactory::CreateInstance()), currentCalibDevice(0), m_pGUIHelper(nullptr),
      m_pWorkflow(nullptr), sourceStatus(false), videoWallIndex(0) {
    targets.numberOfSteps = 128;
}

GammaCorrectionQ7::~GammaCorrectionQ7() {
    delete m_pCommand;
    m_pCommand = nullptr;
}

bool GammaCorrectionQ7::Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData,
                                   int currentCalibDeviceArg, int videoWallIndexArg, bool sourceStatusArg) {
    m_pCommandHandler = commandHandler;
    m_pLFDData = lfdData;
    currentCalibDevice = currentCalibDeviceArg;
    videoWallIndex = videoWallIndexArg;
    sourceStatus = sourceStatusArg;
    m_pWorkflow = orvane::SetUpWorkflow(L"GammaCorrectionQ7::Initialize: m_pCommandHandler {", commandHandler,
                                        lfdData, videoWallIndex, currentCalibDevice);
    return true;
}

void GammaCorrectionQ7::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

void GammaCorrectionQ7::SetTargetValues(const IDGGammaTargetData& target) { targets = target; }

CommonAlgoNuc& GammaCorrectionQ7::GetCommonAlgo() { return m_commonAlgo; }

bool GammaCorrectionQ7::UnInitialize() { return true; }

bool GammaCorrectionQ7::RevertGammaCorrectionQ7() {
    // Before a run saved anything the records hold -999 or zeros, which must not reach the display;
    // after an Initialize without handler or record there is no display to write to.
    if (!m_saved.matrixRead || m_commonAlgo.m_pCalibHelper == nullptr || m_pCommandHandler == nullptr ||
        m_pLFDData == nullptr)
        return false;
    try {
        return RevertInitialData();
    } catch (...) {
        return false;  // nothing leaves an exported member
    }
}

void GammaCorrectionQ7::SetExpectedDuration() {
    static const int kSerial[3][3] = {{31, 37, 43}, {27, 33, 39}, {23, 29, 37}};
    static const int kOther[3][3] = {{19, 33, 30}, {16, 27, 29}, {14, 21, 27}};
    const int row = orvane::GammaSampling(targets.numberOfSteps).DurationRow();
    const int column = currentCalibDevice == 4 ? 0 : currentCalibDevice == 2 ? 1 : 2;
    const bool serial = m_pLFDData->GetConnectionType() == 2;
    m_commonAlgo.SetProgressEstimate(serial ? kSerial[row][column] : kOther[row][column]);
}

void GammaCorrectionQ7::ResetPatternAndWindow() {
    CommonAlgoNuc& e = m_commonAlgo;
    e.GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, e.reg_h_active_size, 0, e.reg_v_active_size, -1);
    e.SetWindow(0, e.reg_h_active_size, 0, e.reg_v_active_size);
}

bool GammaCorrectionQ7::RevertInitialData() {
    // The matrix as one block, the backlight the display reported (then 100 ms in any case), and
    // the registers' own contents as the run found them, in register and stored list alike, in
    // bulk mode on the models whose transport needs it. The backlight's result does not count.
    orvane::ColourRestoreSteps steps;
    steps.backlightWait = orvane::BacklightWait::Always;
    steps.bulkMode = true;
    const orvane::ColourRestoreResult restored = orvane::RestoreSavedColourState(
        {m_commonAlgo.m_pCalibHelper, m_pCommandHandler, m_pLFDData, m_pCommand}, m_saved, steps);
    return restored.matrix && restored.registers;
}

bool GammaCorrectionQ7::GetNetworkCommunicationStatus() {
    return orvane::DisplayAnswers(m_pCommandHandler, m_pLFDData, m_pCommand);
}

bool GammaCorrectionQ7::ExecuteCalibration() {
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    if (!orvane::TargetsValid(targets)) return false;
    try {
        return RunSteps();
    } catch (...) {
        return false;  // nothing leaves an exported member
    }
}

// Steps of one run; every exception after the display-kind test ends in the undo.
bool GammaCorrectionQ7::RunSteps() {
    using namespace orvane;
    GammaRun run{*this,
                 m_saved,
                 m_tableSupport,
                 [this] { SetExpectedDuration(); },
                 [this] { ResetPatternAndWindow(); },
                 [this] { return GetNetworkCommunicationStatus(); },
                 [this] { return RevertInitialData(); }};

    StartRun(run);
    if (!ValidateDisplay(run)) return false;

    // Each way out below hands the preparation its plan, carried out when the preparation ends. The
    // run never switches the PC's power features off, so it leaves them as it found them.
    RunPreparation prep({m_pCommandHandler, m_pLFDData, m_pCommand, run.modelCode, m_tableSupport, sourceStatus});
    try {
        PrepareDisplay(run, prep);
        if (!SaveInitialData(run)) {
            PlanSaveFailedExit(prep);
            return false;
        }
        if (!SetUpEngine(run) || !SaveColourMatrix(run)) return PlanEarlyExit(run, prep);
        const bool ok = Calibrate(run);
        if (!GetNetworkCommunicationStatus()) {
            // The tables did not reach the EEPROM: the run cannot count as a success.
            PlanSilentExit(run, prep);
            return false;
        }
        const bool success = StoreResult(run, ok);
        PlanEndExit(prep);
        return success;
    } catch (...) {
        LogException(run);
    }
    PlanExceptionExit(run, prep);
    return false;
}

GreyScaleAdjResultData::GreyScaleAdjResultData()
    : targetLuminance{}, luminance{}, cct{}, averageGamma(0.0), maxDeltaE(0.0), backlightAdjusted(0),
      targetWhite{}, maxLuminance(0.0f), primaries{} {}

void GreyScaleAdjResultData::SetData(GammaCorrectionQ7& calibration) {
    const CommonAlgoNuc& e = calibration.GetCommonAlgo();
    for (int i = 0; i < 256; ++i) {
        targetLuminance[i] = e.m_verifyTable3[i];
        luminance[i] = e.m_verifyY[i];
        cct[i] = e.m_verifyCCT[i];
    }
    averageGamma = e.m_verifyAvgGamma;
    maxDeltaE = e.m_verifyMaxDeltaE;
    for (int i = 0; i < 3; ++i) targetWhite[i] = e.m_targetWhite[i];
    maxLuminance = static_cast<float>(e.m_maxLumAt100);
    backlightAdjusted = e.m_backlightAdjusted;
    for (int i = 0; i < 6; ++i) primaries[i] = e.m_primaryXY[i];
}
