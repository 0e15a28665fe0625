// Local uniformity of kind-4 displays. A run goes through named steps: the display is identified
// and prepared, its colour state saved, the engine set up, the grid swept and verified, the
// correction stored in the EEPROM and the preparation undone; each exit hands its undo to the
// run's preparation. Also the members around the run.
#include "orvane/adjust/LocalUniformityNuc.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace {

constexpr int kKind4 = 4;
constexpr int kMaxGrid = 7;
constexpr double kPassDeltaE = 4.0;

using orvane::ReportError;
using orvane::RunPreparation;
using orvane::SendBytes;

struct DisplayFacts {
    int modelCode = 0;
    int kind = 0;
    bool mirrored = false;
    bool allSource = false;
};

void NotifyEnd(ICalibrationGUIHelper* gui) {
    if (gui != nullptr) gui->NotifyUniformityEnd();
}

void Zero(ILFDInitialData& data) {
    std::int32_t* fields[11] = {&data.m_command14Value, &data.m_redGain,    &data.m_greenGain,
                                &data.m_blueGain,       &data.m_redOffset,  &data.m_greenOffset,
                                &data.m_blueOffset,     &data.m_valueF1,    &data.m_valueE1,
                                &data.m_backlight,      &data.m_command96Value};
    for (std::int32_t* f : fields) *f = 0;
}

// -1.0 selects the default share. Others must be a share of the centre's white that the cells can
// be brought to: above it no cell gets there (a cell is never brought above its own white) and
// the automatic placement, which waits for three quarters of it, may never see it.
bool UsableLuminanceFactor(double factor) {
    if (factor == -1.0) return true;
    return std::isfinite(factor) && factor > 0.0 && factor <= 1.0;
}

// What one uniformity run works on: the class, what the display-kind test found, the run's
// state that the undo steps read, and the run's preparation. Every exit chooses its plan.
class UniformityRun {
public:
    using Step = RunPreparation::Step;

    UniformityRun(LocalUniformityNuc& cal, const DisplayFacts& found)
        : c(cal), e(cal.m_commonAlgo), facts(found),
          prep({cal.m_pCommandHandler, cal.m_pLFDData, cal.m_pCommand, found.modelCode, found.allSource,
                cal.m_bSourceStatus}) {}
    UniformityRun(const UniformityRun&) = delete;
    UniformityRun& operator=(const UniformityRun&) = delete;

    // An exit before the run could change the colour state: the preparation undone, the error
    // reported, the colour-engine mode left and the end notice sent. False.
    bool Fail(int code) {
        prep.OnExit({RunPreparation::Undo::Lock, RunPreparation::Undo::SourceAfterFailure, Report(code),
                     LeaveEngineMode(), NotifyEnd()});
        return false;
    }
    // An exit once the run may have changed the colour state: the saved colour state goes back
    // first. False.
    bool FailAndRestore(int code) {
        prep.OnExit({RemoveAdjustment(), RunPreparation::Undo::Lock, RunPreparation::Undo::SourceAfterFailure,
                     Report(code), LeaveEngineMode(), NotifyEnd()});
        return false;
    }
    // The exit of an exception, wherever it came from: what the run read of the colour state goes
    // back; the routine that threw has made its own report.
    void Aborted() {
        prep.OnExit({RemoveAdjustment(), RunPreparation::Undo::Lock, RunPreparation::Undo::SourceAfterFailure,
                     LeaveEngineMode(), NotifyEnd()});
    }
    // The display keeps what the run did.
    void Completed() { prep.OnExit({LeaveEngineMode(), NotifyEnd()}); }

    LocalUniformityNuc& c;
    CommonAlgoNuc& e;
    const DisplayFacts facts;
    bool engineEntered = false;

private:
    // The class's own undo steps.
    Step RemoveAdjustment() {
        return Step([this] { c.RemoveAdjustment(); });
    }
    Step Report(int code) {
        return Step([this, code] { ReportError(c.m_pGUIHelper, c.videoWallIndex, code); });
    }
    Step LeaveEngineMode() {
        return Step([this] {
            if (!engineEntered) return;
            e.SendColorEngineControl(4, 3);
            Sleep(1000);
        });
    }
    Step NotifyEnd() {
        return Step([this] { ::NotifyEnd(c.m_pGUIHelper); });
    }

public:
    // Last: its exit plan reads the state above.
    RunPreparation prep;
};

// What the display-kind test needs: the model, its kind, its layout and source support. False
// when the display-set library gives no object.
bool IdentifyDisplay(ILFDData* record, DisplayFacts& facts) {
    std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
    if (!utility) return false;
    facts.modelCode = record->GetModelCode();
    const std::string name = record->GetModelName();
    facts.kind = orvane::DisplayKind(*utility, *record);
    facts.mirrored = utility->IsMirroredLayout(facts.modelCode, StringToWString(name));
    facts.allSource = utility->IsAllSourceSupported(facts.modelCode, name);
    return true;
}

// A kind-4 display and targets the run can meet. The result record and the padded coefficient
// tables hold at most 7 x 7 cells; a luminance factor that no cell can meet would leave the
// automatic placement waiting for ever.
bool RunUsable(const DisplayFacts& facts, const LocalUniformityTargetData& t) {
    return facts.kind == kKind4 && t.rows >= 1 && t.rows <= kMaxGrid && t.columns >= 1 && t.columns <= kMaxGrid &&
           UsableLuminanceFactor(t.luminanceFactor);
}

// The display made ready for the run: lock and source status.
void PrepareDisplay(UniformityRun& run) {
    run.prep.LiftLock();
    run.prep.SourceStatusBeforeRun();
}

// A fresh engine on the run's display, cleared records, and the colour engine in its
// uniformity mode.
void StartEngine(UniformityRun& run) {
    LocalUniformityNuc& c = run.c;
    if (c.m_pGUIHelper != nullptr) c.m_pGUIHelper->ReportProgress(0, 0, 1);
    run.e.ResetWorkData();
    run.e.Initialize(c.m_pGUIHelper, c.m_pWorkflow, c.m_pCommandHandler, c.m_pLFDData, c.m_pCommand,
                     c.currentCalibDevice, c.videoWallIndex);
    Zero(c.m_lfdInitialData);
    Zero(c.m_lfdBackupData);
    run.engineEntered = true;
    run.e.SendColorEngineControl(4, 2);
    Sleep(1000);
}

// The display's initial values into the record, then into the host's record. False after a
// colour value that could not be read.
bool SaveInitialData(UniformityRun& run) {
    LocalUniformityNuc& c = run.c;
    ILFDData* record = c.m_pLFDData;
    c.m_saved.backlight.Query(c.m_pCommandHandler, record, c.m_pCommand);
    c.m_command14Value = record->GetCommand14Value();
    c.m_lfdInitialData.m_command14Value = c.m_command14Value;
    c.m_lfdInitialData.m_backlight = c.m_saved.backlight.level;
    orvane::ColourState found;
    const bool valuesRead = orvane::SaveColourState(run.e.m_pCalibHelper, orvane::kColourRegisters, found);
    found.ColourValuesInto(c.m_lfdInitialData);
    if (!valuesRead) return false;
    record->SetInitialData(&c.m_lfdInitialData);
    return true;
}

// The matrix, the raw offsets and the backlight as the run found them, into the saved state, and
// the backup record. Only a matrix read whole and all three offsets go back. False after an
// offset that could not be read.
bool SaveColourValues(UniformityRun& run) {
    LocalUniformityNuc& c = run.c;
    orvane::SavedColourState& saved = c.m_saved;
    if (!saved.ReadMatrix(run.e.m_pCalibHelper, c.m_savedCCMatrix)) saved.registers = {};
    c.m_lfdBackupData.m_redGain = static_cast<std::int32_t>(c.m_savedCCMatrix[0][0]);
    c.m_lfdBackupData.m_greenGain = static_cast<std::int32_t>(c.m_savedCCMatrix[1][1]);
    c.m_lfdBackupData.m_blueGain = static_cast<std::int32_t>(c.m_savedCCMatrix[2][2]);
    orvane::ColourState offsets;
    const bool offsetsRead = orvane::SaveColourState(run.e.m_pCalibHelper, orvane::kOffsetRegisters, offsets);
    offsets.ColourValuesInto(c.m_lfdBackupData);
    if (!offsetsRead) return false;
    for (int i = 0; i < 3; ++i) saved.registers.offsets[i] = offsets.offsets[i];
    // A display that does not answer again keeps the level it reported first.
    saved.backlight.Query(c.m_pCommandHandler, c.m_pLFDData, c.m_pCommand);
    c.m_lfdBackupData.m_backlight = saved.backlight.level;
    return true;
}

// The engine's sweep settings from the targets and the display's layout.
void SetUpEngine(UniformityRun& run) {
    const LocalUniformityTargetData& t = run.c.m_targetData;
    CommonAlgoNuc& e = run.e;
    e.m_unifTolerance = 3.0;
    e.m_bMirrored = run.facts.mirrored ? 1 : 0;
    e.m_bCenterPending = true;
    e.m_unifState = 1;
    e.m_gridRows = t.rows;
    e.m_gridCols = t.columns;
    e.m_targetX = t.targetX;
    e.m_targetY = t.targetY;
    e.m_unifLowCCT = t.lowCCT;
    e.m_unifLumFactor = t.luminanceFactor;
    e.m_nucVerify = t.verify;
    e.m_nucManualPlacement = t.manualPlacement;
    e.m_gridOrder = 1;
    e.m_nucDirectionBack = false;
    e.m_nucRetry = false;
    e.m_nucSecondStep = false;
}

// The colour engine set up for the sweep: the initial FPGA send in bulk mode (left on every way
// out), or, with the IDG improvement, the display's own set-up. Whether it succeeded.
bool InitialSetUp(UniformityRun& run) {
    CommonAlgoNuc& e = run.e;
    if (e.m_bIDGImprovement) {
        const bool setUp = e.SendColorEngineControl(1, 0);
        e.InitializeParameter();
        return setUp;
    }
    orvane::BulkModeScope bulk(e.m_pCalibHelper);
    return e.InitialNUCSend();
}

// The sweep over the grid, with the coefficient send and the verification. Its own result.
bool Sweep(UniformityRun& run) {
    CommonAlgoNuc& e = run.e;
    e.CheckCancel();
    const bool swept = e.NUCCalibrationLoop();
    e.CheckCancel();
    if (run.c.m_pGUIHelper != nullptr) run.c.m_pGUIHelper->ReportProgress(0, 0, 4);
    return swept;
}

// Whether the run passes: the sweep succeeded (a cell the verification could not show was never
// judged, so it cannot pass), no cell lies beyond the tolerance, and some cell got a difference.
bool Verdict(const CommonAlgoNuc& e, bool swept) {
    bool anyDifference = false;
    for (double d : e.m_unifCellDeltaE) anyDifference = anyDifference || d != 0.0;
    return swept && e.m_unifMaxDeltaE <= kPassDeltaE && anyDifference;
}

// The end of a completed run: the lock set again, the result, the source status. This undo stays
// part of the run: an exception in it still ends in the exception's undo.
void EndRun(UniformityRun& run) {
    LocalUniformityNuc& c = run.c;
    run.prep.SetLockAgain();
    run.prep.ForgetLock();
    c.m_result.maxDeltaE = run.e.m_unifMaxDeltaE;
    for (int i = 0; i < 49; ++i) c.m_result.deltaE[i] = run.e.m_unifCellDeltaE[i];
    c.m_result.luminanceUniformity = run.e.m_unifLumUniformity;
    run.prep.SourceStatusAfterSuccess();
}

}  // namespace

LocalUniformityTargetData::LocalUniformityTargetData()
    : lowCCT(false), rows(0), columns(0), reserved1(0), reserved2(0), targetX(0.0), targetY(0.0),
      luminanceFactor(-1.0), verify(true), manualPlacement(true) {}

LocalUniformityResult::LocalUniformityResult() : luminanceUniformity(0), maxDeltaE(0.0), deltaE{} {}

LocalUniformityNuc::LocalUniformityNuc()
    : m_pCommandHandler(nullptr), m_pLFDData(nullptr), m_pCommand(IVexlCommandFactory::CreateInstance()),
      currentCalibDevice(0), m_pGUIHelper(nullptr), m_pWorkflow(nullptr), m_bSourceStatus(false),
      m_command14Value(0), m_savedCCMatrix{}, videoWallIndex(-1) {}

LocalUniformityNuc::~LocalUniformityNuc() {
    delete m_pCommand;
    m_pCommand = nullptr;
}

bool LocalUniformityNuc::Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData,
                                    int currentCalibDeviceArg, int videoWallIndexArg, bool sourceStatus) {
    m_pCommandHandler = commandHandler;
    m_pLFDData = lfdData;
    currentCalibDevice = currentCalibDeviceArg;
    videoWallIndex = videoWallIndexArg;
    m_bSourceStatus = sourceStatus;
    m_pWorkflow = orvane::SetUpWorkflow();
    return true;
}

void LocalUniformityNuc::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

bool LocalUniformityNuc::UnInitialize() { return true; }

void LocalUniformityNuc::SetTargetValues(const LocalUniformityTargetData& target) { m_targetData = target; }

LocalUniformityResult& LocalUniformityNuc::GetResultData() { return m_result; }

bool LocalUniformityNuc::ExecuteCalibration() {
    // Host objects may throw anywhere; none of it may reach the host.
    try {
        return RunCalibration();
    } catch (...) {
        return false;
    }
}

// Steps of one run; each exit chooses the undo its run preparation carries out.
bool LocalUniformityNuc::RunCalibration() {
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    DisplayFacts facts;
    if (!IdentifyDisplay(m_pLFDData, facts)) return false;
    if (!RunUsable(facts, m_targetData)) {
        NotifyEnd(m_pGUIHelper);
        return false;
    }

    UniformityRun run(*this, facts);
    m_saved = {};
    try {
        PrepareDisplay(run);
        StartEngine(run);
        if (!SaveInitialData(run)) return run.Fail(orvane::kErrorNotAnswering);
        run.prep.SetPictureMode(orvane::kAdjustPictureMode);
        if (!SaveColourValues(run)) return run.Fail(orvane::kErrorNotAnswering);
        SetUpEngine(run);
        // From here on the run changes the colour state.
        run.e.CheckCancel();
        if (!InitialSetUp(run)) return run.FailAndRestore(orvane::kErrorColourEngine);
        const bool swept = Sweep(run);
        // A correction the display did not store is lost at power-off: no success, and the
        // display gets its colour state back.
        if (!run.e.WriteNUCCoeffToEEPROM()) return run.FailAndRestore(orvane::kErrorNotAnswering);
        const bool verdict = Verdict(run.e, swept);
        EndRun(run);
        run.Completed();
        return verdict;
    } catch (...) {
        run.Aborted();
    }
    return false;
}

int LocalUniformityNuc::MeasureUniformity(bool drawPatches) {
    if (m_pLFDData == nullptr) return 0;
    CommonAlgoNuc& engine = m_commonAlgo;
    int result = 0;
    try {
        engine.ResetWorkData();
        engine.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                          currentCalibDevice, videoWallIndex);
        engine.m_gridRows = m_targetData.rows;
        engine.m_gridCols = m_targetData.columns;
        if (drawPatches) {
            std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
            if (!utility) return 0;
            engine.m_bMirrored = utility->IsMirroredLayout(m_pLFDData->GetModelCode(),
                                                           StringToWString(m_pLFDData->GetModelName()))
                                     ? 1
                                     : 0;
            engine.InitializeParameter();
        }
        result = engine.MeasureFivePointUniformity(drawPatches);
    } catch (...) {
        result = 0;
        if (drawPatches) {
            try {
                engine.ShowGridCellPattern(0, 0, orvane::kCellOff, false);
            } catch (...) {
            }
        }
    }
    m_result.maxDeltaE = engine.m_unifMaxDeltaE;
    for (int i = 0; i < 5; ++i) m_result.deltaE[i] = engine.m_unifPointDeltaE[i];
    m_result.luminanceUniformity = engine.m_unifLumUniformity;
    return result;
}

bool LocalUniformityNuc::RemoveAdjustment() {
    // Only what the last run read goes back: an empty matrix or backlight would black the screen.
    // The offsets are kept all three or none.
    const bool anything = m_saved.matrixRead || m_saved.registers.offsets[0] >= 0 || m_saved.backlight.Reported();
    if (m_pCommandHandler == nullptr || !anything) return true;
    try {
        // The matrix block, the backlight, then the registers' own contents, not the colour-value
        // scale, which drops the low seven bits; the stored register list follows them where the
        // display keeps one. In bulk mode on the models whose transport needs it.
        orvane::ColourRestoreSteps steps;
        steps.bulkMode = true;
        const orvane::ColourRestoreResult restored = orvane::RestoreSavedColourState(
            {m_commonAlgo.m_pCalibHelper, m_pCommandHandler, m_pLFDData, m_pCommand}, m_saved, steps);
        // False when a value did not go back: the host must not take the display for restored.
        return restored.matrix && restored.registers;
    } catch (...) {
        return false;  // what was written stays; nothing leaves the library
    }
}

void LocalUniformityNuc::ResetUniformityResult() {
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return;
    CommonAlgoNuc& engine = m_commonAlgo;
    try {
        engine.ResetWorkData();
        engine.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                          currentCalibDevice, videoWallIndex);
        for (int i = 0; i < 0xF2; ++i) {
            engine.m_unifTableR[i] = 0xFF;
            engine.m_unifTableG[i] = 0xFF;
            engine.m_unifTableB[i] = 0xFF;
        }
        for (int e = 0; e < 39; ++e) {
            for (int b = 0; b < 4; ++b) engine.m_regList.entry[e][b] = 0xFF;
        }
        engine.NucAllSendReset(1, 5, 3);
        // The stored register list is erased below, so its flag says that none is stored. The
        // uniformity image still has the display load the erased entries at start-up; those never
        // count as its own list (orvane::ReadStartUpList).
        if (engine.m_pCalibHelper != nullptr) {
            engine.m_pCalibHelper->WriteRegister(orvane::kRegisterListFlag, engine.MakeSubCommand(0, 1, 0), 0, false);
        }
        engine.WriteNUCCoeffToEEPROM();
        SendBytes(m_pCommandHandler, m_pLFDData, 0x71, {0x16}, m_pCommand);
        if (engine.m_pCalibHelper != nullptr) {
            const std::uint8_t byteWrite = engine.MakeSubCommand(0, 1, 0);
            for (int address : {0xCCEC, 0xCCED, 0xCCF0, 0xCCF1}) {
                engine.m_pCalibHelper->WriteRegister(address, byteWrite, 0, false);
            }
        }
    } catch (...) {
        // No exception leaves the library; what was written stays.
    }
}
