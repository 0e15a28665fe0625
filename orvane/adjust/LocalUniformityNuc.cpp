// Local uniformity of kind-4 displays: display preparation and its undo, the saved colour state,
// the engine's sweep, verification and EEPROM write, and the members around the run.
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

using orvane::Quietly;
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

// One uniformity run's preparation and what its exits undo. Until the run completes, an exit
// also puts back the colour state (once the run may have touched it), the lock and the source
// status, and reports the run's error; every exit leaves bulk mode and the colour-engine mode and
// sends the end notice.
class UniformityRun {
public:
    UniformityRun(LocalUniformityNuc& cal, const orvane::RunDisplay& display) : m_cal(cal), prep(display) {
        prep.OnExit({[this] { LeaveBulkMode(); },
                     [this] {
                         if (restoreColours) m_cal.RemoveAdjustment();
                     },
                     RunPreparation::Undo::Lock, RunPreparation::Undo::SourceAfterFailure,
                     [this] {
                         if (errorCode != 0) ReportError(m_cal.m_pGUIHelper, m_cal.videoWallIndex, errorCode);
                     },
                     [this] { LeaveEngineMode(); }, [this] { NotifyEnd(m_cal.m_pGUIHelper); }});
    }
    UniformityRun(const UniformityRun&) = delete;
    UniformityRun& operator=(const UniformityRun&) = delete;

    // The display keeps what the run did.
    void Completed() {
        prep.OnExit({[this] { LeaveBulkMode(); }, [this] { LeaveEngineMode(); },
                     [this] { NotifyEnd(m_cal.m_pGUIHelper); }});
    }
    bool Fail(int code) {
        errorCode = code;
        return false;
    }

    bool engineEntered = false;
    bool restoreColours = false;
    bool bulk = false;  // the transport is in bulk mode for the set-up
    int errorCode = 0;

private:
    void LeaveBulkMode() {
        if (bulk) m_cal.m_commonAlgo.m_pCalibHelper->SetBulkMode(false);
    }
    void LeaveEngineMode() {
        if (!engineEntered) return;
        m_cal.m_commonAlgo.SendColorEngineControl(4, 3);
        Sleep(1000);
    }

    LocalUniformityNuc& m_cal;

public:
    // Last: its exit plan reads the state above.
    RunPreparation prep;
};

}  // namespace

LocalUniformityTargetData::LocalUniformityTargetData()
    : lowCCT(false), rows(0), columns(0), reserved1(0), reserved2(0), targetX(0.0), targetY(0.0),
      luminanceFactor(-1.0), verify(true), manualPlacement(true) {}

LocalUniformityResult::LocalUniformityResult() : luminanceUniformity(0), maxDeltaE(0.0), deltaE{} {}

LocalUniformityNuc::LocalUniformityNuc()
    : m_pCommandHandler(nullptr), m_pLFDData(nullptr), m_pCommand(IVexlCommandFactory::CreateInstance()),
      currentCalibDevice(0), m_pGUIHelper(nullptr), m_pWorkflow(nullptr), m_bSourceStatus(false),
      m_command14Value(0), m_savedCCMatrix{}, videoWallIndex(-1), m_matrixSaved(false),
      m_offsetsSaved(false), m_savedOffsetsRaw{} {}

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

bool LocalUniformityNuc::RunCalibration() {
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    ILFDData* record = m_pLFDData;
    IVexlCommandHandler* handler = m_pCommandHandler;
    CommonAlgoNuc& engine = m_commonAlgo;

    DisplayFacts facts;
    {
        std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
        if (!utility) return false;
        facts.modelCode = record->GetModelCode();
        const std::string name = record->GetModelName();
        facts.kind = orvane::DisplayKind(*utility, *record);
        facts.mirrored = utility->IsMirroredLayout(facts.modelCode, StringToWString(name));
        facts.allSource = utility->IsAllSourceSupported(facts.modelCode, name);
    }
    // The result record and the padded coefficient tables hold at most 7 x 7 cells; a luminance
    // factor that no cell can meet would leave the automatic placement waiting for ever.
    const int rows = m_targetData.rows;
    const int columns = m_targetData.columns;
    if (facts.kind != kKind4 || rows < 1 || rows > kMaxGrid || columns < 1 || columns > kMaxGrid ||
        !UsableLuminanceFactor(m_targetData.luminanceFactor)) {
        NotifyEnd(m_pGUIHelper);
        return false;
    }

    UniformityRun run(*this, {handler, record, m_pCommand, facts.modelCode, facts.allSource, m_bSourceStatus});
    RunPreparation& prep = run.prep;

    m_matrixSaved = m_offsetsSaved = false;
    m_savedBacklight = {};
    bool verdict = false;
    try {
        prep.LiftLock();
        prep.SourceStatusBeforeRun();

        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportProgress(0, 0, 1);
        engine.ResetWorkData();
        engine.Initialize(m_pGUIHelper, m_pWorkflow, handler, record, m_pCommand, currentCalibDevice,
                          videoWallIndex);
        Zero(m_lfdInitialData);
        Zero(m_lfdBackupData);
        run.engineEntered = true;
        engine.SendColorEngineControl(4, 2);
        Sleep(1000);

        m_savedBacklight.Query(handler, record, m_pCommand);
        m_command14Value = record->GetCommand14Value();
        m_lfdInitialData.m_command14Value = m_command14Value;
        m_lfdInitialData.m_backlight = m_savedBacklight.level;
        orvane::ColourState found;
        const bool valuesRead = orvane::SaveColourState(engine.m_pCalibHelper, orvane::kColourRegisters, found);
        found.ColourValuesInto(m_lfdInitialData);
        if (!valuesRead) return run.Fail(orvane::kErrorNotAnswering);
        record->SetInitialData(&m_lfdInitialData);

        prep.SetPictureMode(orvane::kAdjustPictureMode);

        m_matrixSaved = engine.ReadCCMatrix(m_savedCCMatrix);
        m_lfdBackupData.m_redGain = static_cast<std::int32_t>(m_savedCCMatrix[0][0]);
        m_lfdBackupData.m_greenGain = static_cast<std::int32_t>(m_savedCCMatrix[1][1]);
        m_lfdBackupData.m_blueGain = static_cast<std::int32_t>(m_savedCCMatrix[2][2]);
        orvane::ColourState offsets;
        const bool offsetsRead = orvane::SaveColourState(engine.m_pCalibHelper, orvane::kOffsetRegisters, offsets);
        offsets.ColourValuesInto(m_lfdBackupData);
        for (int i = 0; i < 3; ++i) {
            if (offsets.offsets[i] >= 0) m_savedOffsetsRaw[i] = offsets.offsets[i];
        }
        if (!offsetsRead) return run.Fail(orvane::kErrorNotAnswering);
        m_offsetsSaved = true;
        // A display that does not answer again keeps the level it reported first.
        m_savedBacklight.Query(handler, record, m_pCommand);
        m_lfdBackupData.m_backlight = m_savedBacklight.level;

        engine.m_unifTolerance = 3.0;
        engine.m_bMirrored = facts.mirrored ? 1 : 0;
        engine.m_bCenterPending = true;
        engine.m_unifState = 1;
        engine.m_gridRows = rows;
        engine.m_gridCols = columns;
        engine.m_targetX = m_targetData.targetX;
        engine.m_targetY = m_targetData.targetY;
        engine.m_unifLowCCT = m_targetData.lowCCT;
        engine.m_unifLumFactor = m_targetData.luminanceFactor;
        engine.m_nucVerify = m_targetData.verify;
        engine.m_nucManualPlacement = m_targetData.manualPlacement;
        engine.m_gridOrder = 1;
        engine.m_nucDirectionBack = false;
        engine.m_nucRetry = false;
        engine.m_nucSecondStep = false;
        // From here on the run changes the colour state.
        run.restoreColours = true;
        engine.CheckCancel();

        bool setUp = false;
        if (!engine.m_bIDGImprovement) {
            if (engine.m_pCalibHelper != nullptr) {
                run.bulk = true;
                engine.m_pCalibHelper->SetBulkMode(true);
            }
            setUp = engine.InitialNUCSend();
            if (engine.m_pCalibHelper != nullptr) engine.m_pCalibHelper->SetBulkMode(false);
            run.bulk = false;
        } else {
            setUp = engine.SendColorEngineControl(1, 0);
            engine.InitializeParameter();
        }
        if (!setUp) return run.Fail(orvane::kErrorColourEngine);

        engine.CheckCancel();
        const bool swept = engine.NUCCalibrationLoop();
        engine.CheckCancel();
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportProgress(0, 0, 4);
        // A correction the display did not store is lost at power-off: no success, and the
        // display gets its colour state back.
        if (!engine.WriteNUCCoeffToEEPROM()) return run.Fail(orvane::kErrorNotAnswering);

        bool anyDifference = false;
        for (double d : engine.m_unifCellDeltaE) anyDifference = anyDifference || d != 0.0;
        // A cell the verification could not show was never judged, so it cannot pass.
        verdict = swept && engine.m_unifMaxDeltaE <= kPassDeltaE && anyDifference;

        prep.SetLockAgain();
        prep.ForgetLock();
        m_result.maxDeltaE = engine.m_unifMaxDeltaE;
        for (int i = 0; i < 49; ++i) m_result.deltaE[i] = engine.m_unifCellDeltaE[i];
        m_result.luminanceUniformity = engine.m_unifLumUniformity;

        prep.SourceStatusAfterSuccess();
        run.Completed();
    } catch (...) {
        run.restoreColours = true;
        verdict = false;
    }
    return verdict;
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
    if (m_pCommandHandler == nullptr || (!m_matrixSaved && !m_offsetsSaved && !m_savedBacklight.Reported())) {
        return true;
    }
    CommonAlgoNuc& engine = m_commonAlgo;
    bool bulk = false;
    // False when a value did not go back: the host must not take the display for restored.
    bool restored = false;
    try {
        const int modelCode = m_pLFDData != nullptr ? m_pLFDData->GetModelCode() : 0;
        bulk = orvane::IsBulkTransportModel(modelCode) && engine.m_pCalibHelper != nullptr;

        restored = !m_matrixSaved || engine.RestoreCCMatrix(m_savedCCMatrix) != 0;
        if (m_savedBacklight.Reported()) {
            m_savedBacklight.Restore(m_pCommandHandler, m_pLFDData, m_pCommand);
            Sleep(100);
        }
        if (bulk) engine.m_pCalibHelper->SetBulkMode(true);
        // The registers' own contents, not the colour-value scale, which drops the low seven bits;
        // the stored register list follows them where the display keeps one.
        orvane::ColourState saved;
        if (m_matrixSaved) saved.SetMatrix(m_savedCCMatrix);
        if (m_offsetsSaved) {
            for (int i = 0; i < 3; ++i) saved.offsets[i] = m_savedOffsetsRaw[i];
        }
        restored = orvane::RestoreColourState(engine.m_pCalibHelper, saved) && restored;
    } catch (...) {
        // What was written stays; nothing leaves the library.
        restored = false;
    }
    Quietly([&] {
        if (bulk) engine.m_pCalibHelper->SetBulkMode(false);
    });
    return restored;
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
