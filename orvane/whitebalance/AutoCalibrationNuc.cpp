// White balance of kind-4 displays: display preparation, the engine's calibration loop, saving the
// result to the display's EEPROM, and the restore of what a run changed.
#include "orvane/core/GuiErrors.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "orvane/core/CalibrationException.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/Firmware.h"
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
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/whitebalance/Kind4WhiteBalance.h"

namespace orvane {
namespace {

constexpr int kKind4 = 4;

const wchar_t* const kRunPrefix = L"AutoCalibrationNuc::ExecuteCalibration: ";
const wchar_t* const kMaxPrefix = L"AutoCalibrationNuc::GetMaxLuminance: ";

const wchar_t* const kPlatformPrefixes[4] = {L"T-HMOBZQNV-", L"T-HMOBPYXJ-", L"T-HMOBK7ZQNV-",
                                             L"T-HMOBK7PYXJ-"};

void Log(ILogger* logger, const wchar_t* prefix, const wchar_t* text) {
    EngineLog(logger, 0, (std::wstring(prefix) + text).c_str());
}

// What the display-set library says about the display.
struct DisplayFacts {
    int modelCode = 0;
    int kind = 0;
    bool kSeries = false;
    bool tableSupport = false;
};

// False when no display-set utility object can be made.
bool ReadDisplayFacts(ILFDData* record, bool askTableSupport, DisplayFacts& facts) {
    std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
    if (!utility) return false;
    facts.modelCode = record->GetModelCode();
    const std::string name = record->GetModelName();
    facts.kind = DisplayKind(*utility, *record);
    facts.kSeries = utility->IsKSeriesModel(StringToWString(name));
    if (askTableSupport) facts.tableSupport = utility->IsAllSourceSupported(facts.modelCode, name);
    return true;
}

// Picture mode 5 for modes 5 and below, else 0x16; 100 ms to settle after a reply.
constexpr PictureModeRule kNucPictureMode{5, 100};

void ColourResetAndPictureMode(CommonAlgoNuc& engine, RunPreparation& prep, IVexlCommandHandler* handler,
                               ILFDData* record, IVexlCommand* commandObject, int modelCode, DWORD resetWaitMs) {
    if (engine.IsPictureModeFirstModel(modelCode)) {
        prep.SetPictureMode(kNucPictureMode);
        SendBytes(handler, record, 0x9F, {0}, commandObject);
        Sleep(resetWaitMs);
    } else {
        SendBytes(handler, record, 0x9F, {0}, commandObject);
        Sleep(resetWaitMs);
        prep.SetPictureMode(kNucPictureMode);
    }
}

bool ContainsPlatformPrefix(const std::wstring& firmware) {
    for (const wchar_t* prefix : kPlatformPrefixes) {
        if (firmware.find(prefix) != std::wstring::npos) return true;
    }
    return false;
}

// New colour engine: the neutral start state is one colour-engine command instead of register writes.
bool IsNewColourEngine(ILFDData* record) {
    const std::wstring firmware = StringToWString(record->GetFirmwareVersion());
    if (record->HasFeatureInfo() && record->SupportsIDGImprovement()) {
        if (!ContainsPlatformPrefix(firmware)) return true;
        return IsNewFirmwareVersion(firmware, true);
    }
    return IsNewFirmwareVersion(firmware, false);
}

bool IsNewColourEngineForMaxPass(ILFDData* record) {
    const std::wstring firmware = StringToWString(record->GetFirmwareVersion());
    if (record->HasFeatureInfo() && record->SupportsIDGImprovement() && record->IsAllSourceDeferred()) {
        return IsNewFirmwareVersion(firmware, true) || IsNewFirmwareVersion(firmware, false);
    }
    return IsNewFirmwareVersion(firmware, false);
}

void SetIdentity(double m[3][3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
    }
}

void PatternOff(CommonAlgoNuc& engine) {
    engine.GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, engine.reg_h_active_size, 0, engine.reg_v_active_size, -1);
}

void FullWindow(CommonAlgoNuc& engine) {
    engine.SetWindow(0, engine.reg_h_active_size, 0, engine.reg_v_active_size);
}

// The achieved white of the loop (x, y, Y) into the result record.
void StoreAchievedWhite(const float white[3], AutoCalibNucTargetData& result) {
    const double x = white[0];
    const double y = white[1];
    double u = 0.0;
    double v = 0.0;
    xy2uv(x, y, &u, &v);
    int cct = 0;
    uv2CT(u, v, &cct);
    result.colourTemperature = cct;
    result.x = x;
    result.y = y;
    result.luminance = orvane::TruncToInt(white[2]);
}

using Undo = RunPreparation::Undo;

// What a procedure that threw leaves behind, after the lock and the power features. A display that
// stopped answering is only reported; otherwise the run's own values go back when asked, the
// pattern goes off and the black level returns. A null log text is left out.
void UndoThrownRun(AutoCalibrationNuc& run, CommonAlgoNuc& engine, bool answering, bool revert, RunPreparation& prep,
                   const wchar_t* prefix, const wchar_t* noAnswerText, const wchar_t* revertText) {
    if (!answering) {
        ReportError(run.m_pGUIHelper, run.videoWallIndex, orvane::kErrorNotAnswering);
        if (noAnswerText != nullptr) Log(engine.m_pLogger, prefix, noAnswerText);
        return;
    }
    if (revertText != nullptr) Log(engine.m_pLogger, prefix, revertText);
    if (revert) run.RevertAutoCalibrationNuc();
    PatternOff(engine);
    FullWindow(engine);
    prep.RestoreBlackLevel();
}

// The plan of a procedure's exit by an exception, chosen in its catch handler: the lock and the
// power features, then, in one step, what the exception calls for (UndoThrownRun).
// `nucNoAnswerText` is the log line of a display that stopped answering after a
// NUCAutoCalibException.
template <class AnswerTest>
void PlanThrownExit(AutoCalibrationNuc& run, RunPreparation& prep, AnswerTest answering, const wchar_t* prefix,
                    const wchar_t* nucNoAnswerText) {
    bool revert = true;
    const wchar_t* noAnswerText = L"bad NetworkRetStaus";
    const wchar_t* revertText = L"reverting";
    try {
        throw;
    } catch (const NUCAutoCalibException& e) {
        revert = e.IsRevertRequired();
        noAnswerText = nucNoAnswerText;
        revertText = nullptr;
    } catch (...) {
    }
    prep.OnExit({Undo::Lock, Undo::Power, [&run, &prep, answering, revert, prefix, noAnswerText, revertText] {
                     UndoThrownRun(run, run.m_commonAlgo, answering(), revert, prep, prefix, noAnswerText, revertText);
                 }});
}

// The plan of the exit after a failed initial colour send: the source status of a failed run, the
// report, pattern off, full window, the black level, then the lock and the power features. A
// report that throws is an exception of the run: the thrown run's plan is carried out at once
// instead of the rest of this one, as the run's catch handler would have.
template <class AnswerTest>
void PlanInitialSendFailure(AutoCalibrationNuc& run, RunPreparation& prep, AnswerTest answering) {
    CommonAlgoNuc& engine = run.m_commonAlgo;
    prep.OnExit({Undo::SourceAfterFailure,
                 [&run, &engine, &prep, answering] {
                     try {
                         ReportError(run.m_pGUIHelper, run.videoWallIndex, orvane::kErrorNotAnswering);
                     } catch (...) {
                         PlanThrownExit(run, prep, answering, kRunPrefix, L"bad NetworkRetStaus");
                         prep.Exit();
                         Log(engine.m_pLogger, kRunPrefix, L"finished");
                         return;
                     }
                     PatternOff(engine);
                     FullWindow(engine);
                     prep.RestoreBlackLevel();
                     Log(engine.m_pLogger, kRunPrefix, L"Initial CC send FAILED, returning from Auto Calibration");
                 },
                 Undo::Lock, Undo::Power});
}

// What a revert needs, taken right after the initial values were read (initialRead): those values
// in the host's record and the colour matrix. Without either the run ends with nothing to revert.
void CaptureRevertState(AutoCalibrationNuc& run, bool initialRead, const wchar_t* prefix) {
    CommonAlgoNuc& engine = run.m_commonAlgo;
    ILFDData* const record = run.m_pLFDData;
    ILFDInitialData* const current = record->GetCurrentData();
    if (initialRead && current != nullptr) {
        // The host's record keeps its earlier backlight when the display did not report one; the
        // host is handed only the level the run took.
        ILFDInitialData handed = *current;
        handed.m_backlight = run.m_lfdInitialData.m_backlight;
        record->SetInitialData(&handed);
    } else {
        record->SetInitialData(current);
    }
    if (!initialRead) throw NUCAutoCalibException(false);
    Log(engine.m_pLogger, prefix, L"Initial Data for Orvane Lfd stored in case of revert required");
    engine.SetVideoWallStatus();
    // The matrix read completes the saved state (a revert needs it whole); its diagonal takes the
    // place of the gains read with the initial values.
    const bool ok = run.m_saved.ReadMatrix(engine.m_pCalibHelper, run.m_savedCCMatrix);
    Log(engine.m_pLogger, prefix, L"CCMatrix initialized");
    if (!ok) throw NUCAutoCalibException(false);
}

// The neutral start of a run: the energy reset (after the colour reset on K-series displays), the
// black level saved when the host asked for it, the colour reset and the picture mode. The black
// level is saved as soon as it is read, so an abort later in the step still puts it back.
void NeutralStart(AutoCalibrationNuc& run, RunPreparation& prep, const DisplayFacts& facts, const wchar_t* prefix,
                  DWORD settleMs, DWORD resetWaitMs) {
    CommonAlgoNuc& engine = run.m_commonAlgo;
    IVexlCommandHandler* const handler = run.m_pCommandHandler;
    ILFDData* const record = run.m_pLFDData;
    if (!facts.kSeries) {
        SendBytes(handler, record, 0x92, {0}, run.m_pCommand);
        Log(engine.m_pLogger, prefix, L"Energy reset complete");
    }
    if (settleMs != 0) Sleep(settleMs);
    if (run.m_bHDMIBlackLevel) prep.SaveBlackLevel();
    ColourResetAndPictureMode(engine, prep, handler, record, run.m_pCommand, facts.modelCode, resetWaitMs);
    if (facts.kSeries) {
        SendBytes(handler, record, 0x92, {0}, run.m_pCommand);
        Log(engine.m_pLogger, prefix, L"LFD is K-Series LFD and Energy reset done");
    }
}

// The engine's calibration loop set up for the host's target, aiming at `luminance`; the
// maximum-luminance pass looks for the most light at the target white.
void SetLoopTargets(CommonAlgoNuc& engine, const AutoCalibNucTargetData& target, std::int32_t luminance,
                    bool maxLuminancePass) {
    engine.m_targetX = target.x;
    engine.m_targetY = target.y;
    engine.m_targetLum = luminance;
    engine.m_targetCCT = target.colourTemperature;
    engine.m_e_gamma_r = target.gammaR;
    engine.m_e_gamma_g = target.gammaG;
    engine.m_e_gamma_b = target.gammaB;
    engine.m_tableInit = 0;
    engine.m_measureCount = 0;
    engine.m_bMaxLumPass = maxLuminancePass;
}

// The display a procedure can run on (kind 4, with a record and a handler), and its facts.
bool ReadKind4Facts(AutoCalibrationNuc& run, bool askTableSupport, DisplayFacts& facts) {
    if (run.m_pLFDData == nullptr || run.m_pCommandHandler == nullptr) return false;
    return ReadDisplayFacts(run.m_pLFDData, askTableSupport, facts) && facts.kind == kKind4;
}

// The display as a procedure's preparation knows it.
RunDisplay NucRunDisplay(AutoCalibrationNuc& run, const DisplayFacts& facts) {
    return {run.m_pCommandHandler, run.m_pLFDData, run.m_pCommand, facts.modelCode, facts.tableSupport,
            run.m_bSourceStatus};
}

// How the calibration and the maximum-luminance pass prepare the display. Only the calibration
// lifts the lock and sets the source status; the pass always asks for the engine's parameters and
// gives the display longer to settle.
struct NucPreparation {
    const wchar_t* prefix;
    bool lockAndSourceStatus;
    bool parametersAlways;  // else only while the active size is unknown
    DWORD settleMs;         // after the energy reset
    DWORD resetWaitMs;      // after the colour reset
};
const NucPreparation kCalibrationPreparation{kRunPrefix, true, false, 0, 4000};
const NucPreparation kMaxPassPreparation{kMaxPrefix, false, true, 500, 7000};

// The preparation both procedures share: the lock and source status when the plan says so, the
// engine, the values a revert needs (read by the class's own reader), the engine's parameters,
// the power features off, the identity start matrix, the full-screen pattern and the neutral start.
template <class ReadInitialValues>
void PrepareDisplay(AutoCalibrationNuc& run, RunPreparation& prep, const DisplayFacts& facts,
                    const NucPreparation& plan, ReadInitialValues readInitialValues) {
    CommonAlgoNuc& engine = run.m_commonAlgo;
    if (plan.lockAndSourceStatus) {
        prep.LiftLock();
        prep.SourceStatusBeforeRun();
    }
    engine.Initialize(run.m_pGUIHelper, run.m_pWorkflow, run.m_pCommandHandler, run.m_pLFDData, run.m_pCommand,
                      run.currentCalibDevice, run.videoWallIndex);
    Log(engine.m_pLogger, plan.prefix, L"AutoCalibration for Orvane LFD, Init completed");

    run.m_saved = {};
    run.m_imageWritten = false;
    const bool read = readInitialValues();
    CaptureRevertState(run, read, plan.prefix);
    if (plan.parametersAlways || engine.reg_h_active_size == 0 || engine.reg_v_active_size == 0) {
        if (!engine.InitializeParameter()) throw NUCAutoCalibException(false);
    }
    engine.m_loopMode = 1;
    engine.m_bIterating = false;
    prep.SwitchPowerOff();
    SetIdentity(run.m_initialCCMatrix);
    if (!engine.GenPattern(orvane::kPatternModeWindow, 0, 0, 0, 0, engine.reg_h_active_size, 0,
                           engine.reg_v_active_size, -1)) {
        throw NUCAutoCalibException(false);
    }
    NeutralStart(run, prep, facts, plan.prefix, plan.settleMs, plan.resetWaitMs);
}

}  // namespace
}  // namespace orvane

AutoCalibNucTargetData::AutoCalibNucTargetData()
    : maxLuminance(0), luminance(0), colourTemperature(0), x(0.0), y(0.0), reserved(0.0), gammaR(0.0),
      gammaG(0.0), gammaB(0.0) {}

AutoCalibrationNuc::AutoCalibrationNuc()
    : m_bSourceStatus(false), m_pCommandHandler(nullptr), m_pLFDData(nullptr),
      m_pCommand(IVexlCommandFactory::CreateInstance()), currentCalibDevice(0), m_pGUIHelper(nullptr),
      m_pWorkflow(nullptr), m_savedCCMatrix{}, m_initialCCMatrix{}, m_bHDMIBlackLevel(false),
      videoWallIndex(-1) {}

AutoCalibrationNuc::~AutoCalibrationNuc() {
    delete m_pCommand;
    m_pCommand = nullptr;
}

bool AutoCalibrationNuc::Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData,
                                    int currentCalibDeviceArg, int videoWallIndexArg, bool sourceStatus) {
    m_pCommandHandler = commandHandler;
    m_pLFDData = lfdData;
    currentCalibDevice = currentCalibDeviceArg;
    videoWallIndex = videoWallIndexArg;
    m_bSourceStatus = sourceStatus;
    m_pWorkflow = orvane::SetUpWorkflow(L"AutoCalibrationNuc::Initialize: m_pCommandHandler {", commandHandler,
                                        lfdData, videoWallIndex, currentCalibDevice);
    return true;
}

void AutoCalibrationNuc::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

bool AutoCalibrationNuc::UnInitialize() { return true; }

void AutoCalibrationNuc::SetTargetValues(const AutoCalibNucTargetData& target) {
    m_targetData = target;
    if (m_targetData.x == 0.0 || m_targetData.y == 0.0) {
        CT2xy(m_targetData.colourTemperature, &m_targetData.x, &m_targetData.y);
    }
}

AutoCalibNucTargetData& AutoCalibrationNuc::GetResultData() { return m_resultData; }

void AutoCalibrationNuc::SetHDMIBlackLevelSettings(bool enabled) { m_bHDMIBlackLevel = enabled; }

double AutoCalibrationNuc::GetIccProfRx() { return m_commonAlgo.m_primaryXY[0]; }
double AutoCalibrationNuc::GetIccProfRy() { return m_commonAlgo.m_primaryXY[1]; }
double AutoCalibrationNuc::GetIccProfGx() { return m_commonAlgo.m_primaryXY[2]; }
double AutoCalibrationNuc::GetIccProfGy() { return m_commonAlgo.m_primaryXY[3]; }
double AutoCalibrationNuc::GetIccProfBx() { return m_commonAlgo.m_primaryXY[4]; }
double AutoCalibrationNuc::GetIccProfBy() { return m_commonAlgo.m_primaryXY[5]; }

int AutoCalibrationNuc::DrawPatterns(int pattern, bool off, int level, int setId) {
    try {
        if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return 0;
        m_commonAlgo.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                                currentCalibDevice, videoWallIndex);
        if (m_commonAlgo.reg_h_active_size <= 0 || m_commonAlgo.reg_v_active_size <= 0) {
            m_commonAlgo.InitializeParameter();
        }
        const int w = m_commonAlgo.reg_h_active_size;
        const int h = m_commonAlgo.reg_v_active_size;
        bool shown = false;
        if (off) {
            shown = m_commonAlgo.GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, w, 0, h, setId);
        } else {
            // An 8-bit grey level as a 10-bit code; a host value outside 0..255 is no grey level.
            const int code = pattern == orvane::kPatternModeWindow ? std::clamp(level, 0, 255) * 4 : orvane::kFullCode;
            shown = m_commonAlgo.GenPattern(pattern, code, code, code, 0, w, 0, h, setId);
        }
        return shown ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

bool AutoCalibrationNuc::GetLfdInitialData() {
    try {
        ICalibrationHelper* transport = m_commonAlgo.m_pCalibHelper;
        if (m_pLFDData == nullptr || m_pCommandHandler == nullptr || transport == nullptr) return false;
        ILFDInitialData* current = m_pLFDData->GetCurrentData();
        if (current == nullptr) return false;
        // One raw read per register: the record gets the gain scale, the revert the raw value.
        const bool read = orvane::SaveColourState(transport, orvane::kColourRegisters, m_saved.registers);
        m_saved.registers.ColourValuesInto(*current);
        if (!read) return false;
        m_saved.backlight = {};
        m_saved.backlight.Query(m_pCommandHandler, m_pLFDData, m_pCommand);
        m_lfdInitialData = *current;
        m_lfdInitialData.m_backlight = m_saved.backlight.level;
        return true;
    } catch (...) {
        return false;
    }
}

bool AutoCalibrationNuc::GetNetworkCommunicationStatus() {
    try {
        return orvane::DisplayAnswers(m_pCommandHandler, m_pLFDData, m_pCommand);
    } catch (...) {
        return false;
    }
}

bool AutoCalibrationNuc::SaveCalibrationSettings() {
    orvane::SendBytes(m_pCommandHandler, m_pLFDData, 0x58, {}, m_pCommand);
    orvane::StoreAchievedWhite(m_commonAlgo.m_targetWhite, m_resultData);
    m_commonAlgo.FillEEPROMCalibData();
    m_commonAlgo.SetSourceStatusFlags(m_bSourceStatus);
    // A display that kept its registers but not its EEPROM loses the calibration at power-off.
    m_imageWritten = m_commonAlgo.WriteEEPROMCalibData();
    if (!m_imageWritten) {
        orvane::ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorNotAnswering);
        orvane::Log(m_commonAlgo.m_pLogger, L"AutoCalibrationNuc::SaveCalibrationSettings: ",
                    L"EEPROM write FAILED");
        return false;
    }
    return true;
}

void AutoCalibrationNuc::ResetWindow() {
    orvane::PatternOff(m_commonAlgo);
    orvane::FullWindow(m_commonAlgo);
}

bool AutoCalibrationNuc::RestoreInitialGains() {
    ICalibrationHelper* transport = m_commonAlgo.m_pCalibHelper;
    if (transport == nullptr) return false;
    // The matrix block, the backlight the display reported and the raw gains and offsets; their
    // stored records follow only when the run wrote an image. Only the registers' result counts.
    orvane::ColourRestoreSteps steps;
    steps.list = m_imageWritten ? orvane::StoredList::FollowRegisters : orvane::StoredList::Leave;
    return orvane::RestoreSavedColourState({transport, m_pCommandHandler, m_pLFDData, m_pCommand}, m_saved, steps)
        .registers;
}

bool AutoCalibrationNuc::RevertAutoCalibrationNuc() {
    try {
        // Nothing captured yet (or the last capture failed): no value may reach the display. The
        // matrix is read only after the initial values, so a whole matrix means both were read.
        if (!m_saved.matrixRead || m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
        const bool result = RestoreInitialGains();
        if (!result && !GetNetworkCommunicationStatus()) {
            orvane::ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorNotAnswering);
            orvane::EngineLog(m_commonAlgo.m_pLogger, 0,
                              L"AutoCalibrationNuc::ExecuteCalibration: bad NetworkRetStaus");
        }
        return result;
    } catch (...) {
        return false;
    }
}

bool AutoCalibrationNuc::ExecuteCalibration() {
    try {
        orvane::DisplayFacts facts;
        if (!orvane::ReadKind4Facts(*this, true, facts)) return false;
        // Each way out of the steps below hands the preparation its plan: the initial-send failure,
        // the end of the run and an exception.
        orvane::RunPreparation prep(orvane::NucRunDisplay(*this, facts));
        const orvane::PreparedEngine prepared(m_commonAlgo, prep);

        CommonAlgoNuc& engine = m_commonAlgo;
        IVexlCommandHandler* const handler = m_pCommandHandler;
        ILFDData* const record = m_pLFDData;
        bool ok = false;
        try {
            orvane::PrepareDisplay(*this, prep, facts, orvane::kCalibrationPreparation,
                                   [this] { return GetLfdInitialData(); });
            ILogger* const logger = engine.m_pLogger;
            orvane::SendBytes(handler, record, 0x58, {100}, m_pCommand);

            // Initial colour correction.
            if (orvane::IsNewColourEngine(record)) {
                ok = engine.SendColorEngineControl(2, 0);
                if (!ok) orvane::ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorColourEngine);
            } else if (engine.m_pCalibHelper != nullptr) {
                orvane::BulkModeScope bulk(engine.m_pCalibHelper);
                ok = engine.InitialSend(m_initialCCMatrix);
            } else {
                ok = false;
            }
            orvane::Log(logger, orvane::kRunPrefix, L"Initial CC sending");
            if (!ok) {
                orvane::PlanInitialSendFailure(*this, prep, [this] { return GetNetworkCommunicationStatus(); });
                return false;
            }
            orvane::FullWindow(engine);

            // Calibration.
            orvane::SetLoopTargets(engine, m_targetData, m_targetData.luminance, false);
            ok = engine.CalibrationLoop();
            const bool loopSucceeded = ok;
            if (ok) prep.PowerRestoredElsewhere();
            ResetWindow();
            if (!ok) {
                orvane::Log(logger, orvane::kRunPrefix, L"Auto calibration for Orvane FAILED!!");
                orvane::StoreAchievedWhite(engine.m_targetWhite, m_resultData);
            } else {
                m_resultData.maxLuminance = orvane::TruncToInt(engine.m_whiteAt100);
                orvane::Log(logger, orvane::kRunPrefix, L"Auto calibration for Orvane PASSED!! Saving the settings");
                ok = SaveCalibrationSettings();
            }

            // End of the run. What a failed loop left (on old firmware the identity start state) is
            // not stored: the display gets its own values back first. The source status follows the
            // loop's result: a failed EEPROM write after a good loop fails the run but leaves the
            // display's picture as calibrated.
            m_bSourceStatus = false;
            using Undo = orvane::RunPreparation::Undo;
            prep.OnExit({[this, loopSucceeded] {
                             if (!loopSucceeded) RevertAutoCalibrationNuc();
                         },
                         Undo::Lock, loopSucceeded ? Undo::SourceAfterSuccess : Undo::SourceAfterFailure,
                         [&prep] { prep.RestoreBlackLevel(); }, Undo::Power});
            prep.Exit();
        } catch (...) {
            ok = false;
            orvane::PlanThrownExit(*this, prep, [this] { return GetNetworkCommunicationStatus(); }, orvane::kRunPrefix,
                                   L"bad NetworkRetStaus");
            prep.Exit();
        }
        orvane::Log(engine.m_pLogger, orvane::kRunPrefix, L"finished");
        return ok;
    } catch (...) {
        return false;
    }
}

bool AutoCalibrationNuc::CalculateMaxLuminance(CommonAlgoNuc& engine) {
    ILogger* const logger = engine.m_pLogger;
    orvane::SendBytes(m_pCommandHandler, m_pLFDData, 0x58, {100}, m_pCommand);
    bool ok = false;
    if (orvane::IsNewColourEngineForMaxPass(m_pLFDData)) {
        ok = engine.SendColorEngineControl(2, 0);
        if (!ok) orvane::ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorColourEngine);
    } else {
        ok = engine.InitialSend(m_initialCCMatrix);
    }
    orvane::Log(logger, L"", L"AutoCalibrationNuc::CalculateMaxLuminance: Initial CC sending");
    if (!ok) {
        orvane::ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorNotAnswering);
        orvane::PatternOff(engine);
        orvane::FullWindow(engine);
        orvane::Log(logger, L"",
                    L"AutoCalibrationNuc::CalculateMaxLuminance: Initial CC send FAILED, returning from Auto "
                    L"Calibration");
        return false;
    }
    orvane::FullWindow(engine);

    orvane::SetLoopTargets(engine, m_targetData, m_targetData.maxLuminance, true);
    try {
        ok = engine.CalibrationLoop();
        // Within reach: the loop balanced the white at the target; that luminance is the answer.
        if (ok) {
            m_resultData.maxLuminance = orvane::TruncToInt(engine.m_targetWhite[2]);
            m_resultData.colourTemperature = xy2CT(engine.m_targetX, engine.m_targetY);
        }
    } catch (const CalibrationException& e) {
        if (e.GetErrorCode() != 6) throw;
        // What full backlight reaches at the target white, not the white of the level the search
        // happened to start from.
        m_resultData.maxLuminance = engine.m_reachableAt100;
        m_resultData.colourTemperature = xy2CT(engine.m_targetX, engine.m_targetY);
        if (orvane::IsTooDarkForBright(m_resultData.maxLuminance)) {
            orvane::ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorLowLight);
            ok = false;
        } else {
            ok = true;
        }
    }
    ResetWindow();
    return ok;
}

bool AutoCalibrationNuc::GetMaxLuminance() {
    try {
        orvane::DisplayFacts facts;
        if (!orvane::ReadKind4Facts(*this, false, facts)) return false;
        // As in the calibration: the end of the pass and an exception hand their plans. The pass
        // never lifts the lock, so the Lock step finds nothing to put back.
        orvane::RunPreparation prep(orvane::NucRunDisplay(*this, facts));
        const orvane::PreparedEngine prepared(m_commonAlgo, prep);

        CommonAlgoNuc& engine = m_commonAlgo;
        bool ok = false;
        try {
            orvane::PrepareDisplay(*this, prep, facts, orvane::kMaxPassPreparation,
                                   [this] { return GetLfdInitialData(); });
            ok = CalculateMaxLuminance(engine);
            using Undo = orvane::RunPreparation::Undo;
            prep.OnExit({[this] { RevertAutoCalibrationNuc(); }, [&prep] { prep.RestoreBlackLevel(); }, Undo::Lock,
                         Undo::Power});
            prep.Exit();
        } catch (...) {
            ok = false;
            orvane::PlanThrownExit(*this, prep, [this] { return GetNetworkCommunicationStatus(); }, orvane::kMaxPrefix,
                                   nullptr);
            prep.Exit();
        }

        try {
            if (orvane::ClearsFrostAfterMaxLuminance(facts.modelCode)) {
                // The picture mode is set again to clear the frosty screen the pass leaves.
                const wchar_t* const text =
                    L"Get Picture Mode for VRA-K model to clear the frosty screen after measurement.";
                orvane::Log(engine.m_pLogger, orvane::kMaxPrefix, text);
                std::uint8_t ack = 0;
                std::uint8_t current = 0;
                if (orvane::ReadPictureMode(m_pCommandHandler, m_pLFDData, m_pCommand, ack, current)) {
                    orvane::Log(engine.m_pLogger, orvane::kMaxPrefix, text);
                    orvane::SendBytes(m_pCommandHandler, m_pLFDData, 0x71,
                                      {orvane::PictureModeFor(current, orvane::kNucPictureMode.highestForFive)},
                                      m_pCommand);
                }
            }
        } catch (...) {
        }
        orvane::Log(engine.m_pLogger, orvane::kMaxPrefix, L"finished");
        return ok;
    } catch (...) {
        return false;
    }
}
