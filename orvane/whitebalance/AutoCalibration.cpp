// White balance of classic displays: the run, its exits and undo steps, the revert, the
// maximum-luminance measurement and the backlight adjustment.
#include "orvane/core/GuiErrors.h"
#include "orvane/whitebalance/AutoCalibration.h"

#include <cmath>
#include <cstdarg>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CalibrationException.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {

constexpr std::uint8_t kCommand14 = 0x14;
constexpr std::uint8_t kBacklight = 0x58;
constexpr std::uint8_t kSourceStatus = 0xC3;
constexpr std::uint8_t kService = 0xFE;
constexpr int kWhite = 255;

ILogger* Logger() { return CLoggerFactory::GetLogger(); }

// A fixed line, written whether or not the logger is enabled.
void LogFixed(const wchar_t* text) { LogAlways(Logger(), text); }

// A formatted line, built only when the logger wants it.
void LogOptional(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogv(Logger(), 0, format, args);
    va_end(args);
}

// What the display-kind test finds out about the display.
struct DisplayClass {
    int modelCode = 0;
    std::string modelName;
    int kind = 0;
    bool allSourceSupported = false;
    bool panel78 = false;
};

// The display-kind test: false when the display-set library gives no object.
bool Classify(ILFDData* record, DisplayClass& out, bool wantAllSource, bool wantPanel78) {
    ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
    if (utility == nullptr) return false;
    out.modelCode = record->GetModelCode();
    out.modelName = record->GetModelName();
    out.kind = DisplayKind(*utility, *record);
    if (wantAllSource) out.allSourceSupported = utility->IsAllSourceSupported(out.modelCode, out.modelName);
    if (wantPanel78) out.panel78 = utility->IsPanelType78(out.modelCode, out.modelName);
    delete utility;
    return true;
}

void Progress(ICalibrationGUIHelper* gui, int remaining, int percent, int stage) {
    if (gui != nullptr) gui->ReportProgress(remaining, percent, stage);
}

// The panel reset and what the white point is computed from: the white after the reset, the
// primaries, the target and the reachable white. Too dark a white, or primaries the matrix cannot
// stand on, throw CalibrationException 5. `progress` (remaining, percent, stage) gets the run's
// reports.
template <class Progress>
void MeasureFromReset(WhiteBalanceAlgo& e, Progress progress) {
    e.ResetPanel();
    Sleep(4000);
    progress(4, 23, 2);
    e.CheckUserCancel();

    e.Measure(kWhite, kWhite, kWhite, 0);
    e.m_resetWhiteY = TruncToInt(e.m_lastMeasurement[2]);
    if (IsTooDarkForBright(e.m_resetWhiteY)) throw CalibrationException(5);

    progress(3, 25, 3);
    e.CheckUserCancel();
    e.MeasureMonitorColorsRGBW();
    // A primary or white without a chromaticity or light gives the matrix nothing to stand on.
    if (!PrimariesArePlausible(e)) throw CalibrationException(5);
    e.CalcCalibrationTarget();
    e.CalcInitialIntensity();
    // A primary or white read with y = 0 leaves the reachable white without a value: that is no
    // white of 50 cd/m2 either.
    if (IsTooDarkForBright(e.Theoretical_TW[1])) throw CalibrationException(5);
    progress(3, 31, 3);
}

}  // namespace

// The steps of one run and of the maximum-luminance pass. Each exit chooses its undo plan on the
// run's preparation, which carries it out when the run's scope ends, so no exit can forget a step.
class AutoCalibrationSteps {
public:
    using Step = RunPreparation::Step;
    using Undo = RunPreparation::Undo;
    using BlackLevel = RunPreparation::BlackLevel;

    AutoCalibrationSteps(AutoCalibration& owner, RunPreparation& preparation)
        : c(owner), e(owner.m_whiteBalanceAlgo), prep(preparation) {
        AutoCalibration* const cal = &c;
        prep.SetAnswerTest([cal] { return cal->GetNetworkCommunicationStatus(); });
    }
    AutoCalibrationSteps(const AutoCalibrationSteps&) = delete;
    AutoCalibrationSteps& operator=(const AutoCalibrationSteps&) = delete;

    bool Execute();
    bool ExecuteMaxLuminance();

    // One procedure (Execute or ExecuteMaxLuminance) on a fresh engine. An exception chooses the
    // exit's plan by `onCalibrationException(steps, code)` or, for any other, `onOtherException(steps)`.
    template <class OnCalibrationException, class OnOtherException>
    static bool Run(AutoCalibration& owner, bool (AutoCalibrationSteps::*procedure)(),
                    OnCalibrationException onCalibrationException, OnOtherException onOtherException) {
        try {
            // A fresh engine: nothing of an earlier run (best gains, differences, kind) carries over.
            owner.m_whiteBalanceAlgo = WhiteBalanceAlgo();
            RunPreparation prep({owner.m_pCommandHandler, owner.m_pLFDData, owner.m_pCommand, 0, false,
                                 owner.m_sourceStatus});
            AutoCalibrationSteps steps(owner, prep);
            try {
                return (steps.*procedure)();
            } catch (const CalibrationException& ex) {
                onCalibrationException(steps, ex.GetErrorCode());
            } catch (...) {
                onOtherException(steps);
            }
        } catch (...) {
            // Only an allocation failure of the engine could come here; the host sees a failed run.
        }
        return false;
    }

    // The class's own undo steps. They hold the class, not these steps, which end before the plan runs.
    Step PatternOff() const {
        AutoCalibration* const cal = &c;
        return Step([cal] { SwitchPatternOff(*cal); });
    }
    Step Report(int code) const {
        AutoCalibration* const cal = &c;
        return Step([cal, code] { ReportError(cal->m_pGUIHelper, cal->m_videoWallIndex, code); });
    }
    Step Revert() const {
        AutoCalibration* const cal = &c;
        return Step([cal] { cal->RevertAutoCalibration(); });
    }
    static Step Log(const wchar_t* text) {
        return Step([text] { LogFixed(text); });
    }
    static Step LogIfEnabled(const wchar_t* text) {
        return Step([text] { LogOptional(L"%ls", text); });
    }

    static void SwitchPatternOff(AutoCalibration& cal) {
        SwitchInternalPatternOff(cal.m_pLFDData, cal.m_pCommandHandler, cal.m_pCommand);
    }

    AutoCalibration& c;
    WhiteBalanceAlgo& e;
    RunPreparation& prep;
    DisplayClass display;
    // What the run's steps hand on: a correction pass recorded its gains as the best, and the
    // white's luminance before the top-up.
    bool bestRecorded = false;
    double luminanceBefore = 0.0;

private:
    // The start both procedures share: the display-kind test (a kind-4 display throws), the
    // initial values and the 0x14 value sent back; with `reportProgress` the run's progress. False,
    // with error 10 where the display did not answer, when the procedure ends there.
    bool Begin(bool wantAllSource, bool reportProgress);
    // What the display-kind test found, for the preparation's steps.
    void Identified() { prep.Identify(display.modelCode, display.allSourceSupported); }

    // The steps of a run, in their order. A step that returns false ends the run; it has chosen
    // the exit's plan.
    void PrepareDisplay();
    void CheckReach();
    bool AdjustBacklight();
    bool SetInitialGains();
    bool CorrectGains();
    void ApplyBestGains();
    void MeasureFinalWhite();
    void TopUpLuminance();
    void StoreResult();
    bool Finish();

    void Progress(int remaining, int percent, int stage) const {
        orvane::Progress(c.m_pGUIHelper, remaining, percent, stage);
    }
    // Reports at once; Report is the same as a step of an exit's plan.
    void ReportNow(int code) const { ReportError(c.m_pGUIHelper, c.m_videoWallIndex, code); }
};

namespace {

using Steps = AutoCalibrationSteps;
using Undo = RunPreparation::Undo;
using BlackLevel = RunPreparation::BlackLevel;

constexpr const wchar_t* kRunSuccess = L"AutoCalibration::ExecuteCalibration : Success";
constexpr const wchar_t* kRunFailed = L"AutoCalibration::ExecuteCalibration : Failed";
constexpr const wchar_t* kMaxSuccess = L"AutoCalibration::GetMaxLuminance : Success";
constexpr const wchar_t* kMaxFailed = L"AutoCalibration::GetMaxLuminance : Failed";
constexpr const wchar_t* kReturnFail = L"Autocalibration::ExecuteCalibration. return fail.";

}  // namespace

bool AutoCalibrationSteps::Begin(bool wantAllSource, bool reportProgress) {
    ILFDData* record = c.m_pLFDData;
    // Display-kind test.
    if (!Classify(record, display, wantAllSource, false)) return false;
    Identified();
    if (display.kind == 4) throw CalibrationException(9);

    if (!c.GetLfdInitialData()) {
        ReportNow(orvane::kErrorNotAnswering);
        return false;
    }
    record->SetInitialData(record->GetCurrentData());
    if (reportProgress) Progress(4, 1, 2);

    unsigned char value14[1] = {static_cast<unsigned char>(record->GetCommand14Value() & 0xFF)};
    if (c.m_pCommandHandler->SendCommand(record, kCommand14, 1, value14, c.m_pCommand, 0) == 0) {
        ReportNow(orvane::kErrorNotAnswering);
        return false;
    }
    Sleep(1000);
    if (reportProgress) Progress(4, 3, 2);
    return true;
}

bool AutoCalibrationSteps::Execute() {
    if (!Begin(true, true)) return false;
    PrepareDisplay();
    MeasureFromReset(e, [this](int remaining, int percent, int stage) { Progress(remaining, percent, stage); });
    CheckReach();
    if (!AdjustBacklight() || !SetInitialGains() || !CorrectGains()) return false;
    ApplyBestGains();
    MeasureFinalWhite();
    TopUpLuminance();
    StoreResult();
    return Finish();
}

// The lock lifted, the source status set, the engine started and the black level saved.
void AutoCalibrationSteps::PrepareDisplay() {
    prep.LiftLock();
    prep.SourceStatusBeforeRun();

    e.Initialize(c.m_pGUIHelper, COrvaneWorkflow::GetInstance(), c.m_pLFDData, c.m_pCommandHandler, c.m_pCommand,
                 c.m_currentCalibDevice, c.m_target.x, c.m_target.y, c.m_target.luminance, c.m_videoWallIndex);
    e.CheckUserCancel();
    e.DisableSetting84();
    Progress(4, 20, 2);
    Progress(4, 21, 2);
    e.CheckUserCancel();

    if (c.m_hdmiBlackLevel) prep.SaveBlackLevel();
}

// The target lies more than 1 % above what the panel reaches at the target chromaticity: the host
// learns the reachable values and decides whether the run goes on.
void AutoCalibrationSteps::CheckReach() {
    const int reach = TruncToInt(e.Theoretical_TW[1]);
    const int targetLuminance = c.m_target.luminance;
    if (static_cast<long long>(targetLuminance) - reach > targetLuminance / 100) {
        if (COrvaneWorkflow* workflow = COrvaneWorkflow::GetInstance())
            workflow->SetMaxPossibleValues(targetLuminance, reach, c.m_target.colourTemperature);
        SwitchPatternOff(c);
        ReportNow(orvane::kErrorAboveMaximum);
        if (c.m_pGUIHelper == nullptr || !c.m_pGUIHelper->AskContinue()) throw 1;
    }
}

// The backlight that puts the white just above the target.
bool AutoCalibrationSteps::AdjustBacklight() {
    Progress(3, 33, 3);
    e.CheckUserCancel();
    if (c.LuminanceAdjustment(false, 0.0f)) return true;
    prep.OnExit({BlackLevel::Early, PatternOff(), Undo::Lock, Undo::SourceAfterFailure, BlackLevel::Late});
    return false;
}

// The initial gains and the first difference. Gains the engine could not set end the run only
// when the display no longer answers.
bool AutoCalibrationSteps::SetInitialGains() {
    Progress(3, 35, 3);
    e.CheckUserCancel();
    e.Measure(kWhite, kWhite, kWhite, 0);
    Progress(3, 36, 3);

    e.Measure(kWhite, kWhite, kWhite, 0);
    if (!e.CalcAndSetInitialIntensity()) {
        if (!c.GetNetworkCommunicationStatus()) {
            prep.OnExit({PatternOff(), Report(orvane::kErrorNotAnswering)});
            return false;
        }
    } else {
        e.CheckUserCancel();
        e.CheckMinimumIntensity();
    }

    Progress(3, 38, 3);
    e.CheckUserCancel();
    Progress(3, 40, 3);
    e.ComputeMinimumDE();
    Progress(3, 41, 3);
    return true;
}

// Correction passes. A pass that lowers the smallest difference records its gains as the best.
bool AutoCalibrationSteps::CorrectGains() {
    for (int pass = 1; pass <= 30; ++pass) {
        e.CheckUserCancel();
        if (e.m_DE_threshold > e.min_DE && e.m_DE_threshold > e.DE) break;
        if (!e.CalcWhiteIntensity()) {
            LogOptional(L"Autocalibration::ExecuteCalibration. CalcWhiteIntensity failed.");
            // A display that no longer answers is left as it is: this exit's plan is empty.
            if (!c.GetNetworkCommunicationStatus()) {
                LogOptional(L"Autocalibration::ExecuteCalibration. GetNetworkCommunicationStatus failed.");
                ReportNow(orvane::kErrorNotAnswering);
                LogOptional(L"%ls", kReturnFail);
                return false;
            }
            prep.OnExit({BlackLevel::Early, PatternOff(), Undo::Lock, Undo::SourceAfterFailure,
                         BlackLevel::Late, LogIfEnabled(kReturnFail)});
            return false;
        }
        e.CheckMinimumIntensity();
        e.Measure(kWhite, kWhite, kWhite, 1);
        for (int i = 0; i < 3; ++i) e.m_white[i] = e.m_lastMeasurement[i];
        if (IsTooDarkForBright(e.m_white[1])) {
            e.Measure(kWhite, kWhite, kWhite, 1);
            for (int i = 0; i < 3; ++i) e.m_white[i] = e.m_lastMeasurement[i];
            if (IsTooDarkForBright(e.m_white[1])) throw CalibrationException(5);
        }
        const double minBefore = e.min_DE;
        e.ComputeDE();
        if (e.min_DE < minBefore) bestRecorded = true;
        Progress(3, (pass + 25) * 100 / 60, 3);
    }
    return true;
}

void AutoCalibrationSteps::ApplyBestGains() {
    Progress(2, 91, 3);
    e.CheckUserCancel();
    // Kind-3 codes lie at or below 0, so "recorded in this run" stands for "all above 0".
    if (!e.m_bFailed && !e.m_bGainLimit && bestRecorded)
        e.SetRGBGain(e.m_bestGain[0], e.m_bestGain[1], e.m_bestGain[2]);
}

// The white's luminance before the top-up, and the difference the gains reach.
void AutoCalibrationSteps::MeasureFinalWhite() {
    Sleep(100);
    Progress(2, 93, 3);
    e.Measure(kWhite, kWhite, kWhite, 0);
    luminanceBefore = e.m_lastMeasurement[2];
    Sleep(100);
    Progress(2, 95, 3);
    e.CheckUserCancel();

    e.Measure(kWhite, kWhite, kWhite, 1);
    e.DE = e.CalcDeltaE(e.DigitalWhite, e.Theoretical_TW, e.m_lastMeasurement);
    Progress(1, 96, 4);
    e.CheckUserCancel();
}

// Luminance top-up: the gains cost light; win it back with the backlight.
void AutoCalibrationSteps::TopUpLuminance() {
    const int margin = TruncToInt(e.m_targetXYZ[1] * 1.0 / 100.0);
    if (e.m_bFailed || e.m_bGainLimit || !(e.m_targetXYZ[1] - luminanceBefore > margin)) return;
    LogOptional(L"Autocalibration::ExecuteCalibration. calling LuminanceAdjustment");
    c.LuminanceAdjustment(true, static_cast<float>(luminanceBefore));
    if (e.DE > 1.0) {
        Sleep(100);
        e.Measure(kWhite, kWhite, kWhite, 1);
        for (int i = 0; i < 3; ++i) e.m_white[i] = e.m_lastMeasurement[i];
        e.ComputeDE();
        if (e.DE > 1.0) {
            e.MeasureMonitorColorsRGBW();
            e.CalcInitialIntensity();
            e.Measure(kWhite, kWhite, kWhite, 1);
            e.DE = e.CalcDeltaE(e.DigitalWhite, e.Theoretical_TW, e.m_lastMeasurement);
        }
    }
}

// The result record, filled whether or not the run succeeds.
void AutoCalibrationSteps::StoreResult() {
    Progress(1, 98, 4);
    e.CheckUserCancel();
    e.Measure(kWhite, kWhite, kWhite, 0);
    AutoCalibTargetData& result = c.m_result;
    result.x = e.m_lastMeasurement[0];
    result.y = e.m_lastMeasurement[1];
    result.colourTemperature = xy2CT(result.x, result.y);
    result.luminance = TruncToInt(e.m_lastMeasurement[2]);
    result.deltaE = e.DE;
    Progress(1, 100, 4);
    LogOptional(L"Autocalibration::ExecuteCalibration. Result: x:%f,y:%f,Y:%d", result.x, result.y, result.luminance);
}

// The run's end: a difference below 1.0 is a success.
bool AutoCalibrationSteps::Finish() {
    if (e.DE < 1.0) {
        prep.OnExit({Undo::Lock, BlackLevel::Early, PatternOff(), Log(kRunSuccess), Undo::SourceAfterSuccess,
                     BlackLevel::Late});
        return true;
    }
    prep.OnExit({Undo::Lock, Undo::SourceAfterSuccess, BlackLevel::Early, PatternOff(), BlackLevel::Late,
                 Log(kRunFailed)});
    return false;
}

bool AutoCalibrationSteps::ExecuteMaxLuminance() {
    ILFDData* record = c.m_pLFDData;
    IVexlCommandHandler* handler = c.m_pCommandHandler;
    if (!Begin(false, false)) return false;

    e.Initialize(c.m_pGUIHelper, COrvaneWorkflow::GetInstance(), record, handler, c.m_pCommand,
                 c.m_currentCalibDevice, c.m_target.x, c.m_target.y, c.m_target.maxLuminance, c.m_videoWallIndex);
    e.CheckUserCancel();
    e.DisableSetting84();

    if (c.m_hdmiBlackLevel) prep.SaveBlackLevel();

    if (!c.CalculateMaxLuminance(e)) {
        prep.OnExit({BlackLevel::Early, PatternOff(), BlackLevel::Late});
        return false;
    }
    if (IsTooDarkForBright(c.m_result.maxLuminance)) {
        prep.OnExit(
            {BlackLevel::Early, PatternOff(), BlackLevel::Late, Report(kErrorLowLight), Log(kMaxFailed)});
        return false;
    }
    prep.OnExit({BlackLevel::Early, PatternOff(), Log(kMaxSuccess), Revert(), BlackLevel::Late});
    return true;
}

}  // namespace orvane

AutoCalibTargetData::AutoCalibTargetData()
    : maxLuminance(0), luminance(0), colourTemperature(0), x(0.0), y(0.0), deltaE(0.0) {}

AutoCalibration::AutoCalibration()
    : m_pCommandHandler(nullptr),
      m_pLFDData(nullptr),
      m_pCommand(IVexlCommandFactory::CreateInstance()),
      m_currentCalibDevice(0),
      m_pGUIHelper(nullptr),
      m_videoWallIndex(0),
      m_sourceStatus(false),
      m_hdmiBlackLevel(false) {}

AutoCalibration::~AutoCalibration() {
    delete m_pCommand;
    m_pCommand = nullptr;
}

bool AutoCalibration::Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                                 int videoWallIndex, bool /*sourceStatus: SetSourceStatus sets the flag*/) {
    m_pCommandHandler = commandHandler;
    m_pLFDData = lfdData;
    m_currentCalibDevice = currentCalibDevice;
    m_videoWallIndex = videoWallIndex;
    m_result = AutoCalibTargetData();
    return true;
}

void AutoCalibration::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

bool AutoCalibration::UnInitialize() { return true; }

bool AutoCalibration::SetTargetValues(const AutoCalibTargetData& target) {
    m_target = target;
    if (m_target.x == 0.0 || m_target.y == 0.0) {
        CT2xy(static_cast<double>(m_target.colourTemperature), &m_target.x, &m_target.y);
    }
    return true;
}

void AutoCalibration::SetSourceStatus(bool sourceStatus) { m_sourceStatus = sourceStatus; }

void AutoCalibration::SetHDMIBlackLevelSettings(bool enabled) { m_hdmiBlackLevel = enabled; }

AutoCalibTargetData& AutoCalibration::GetResultData() { return m_result; }

bool AutoCalibration::GetNetworkCommunicationStatus() {
    return orvane::DisplayAnswers(m_pCommandHandler, m_pLFDData, m_pCommand);
}

bool AutoCalibration::GetLfdInitialData() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
    try {
        if (m_pCommandHandler->SendCommand(m_pLFDData, orvane::kService, 0, nullptr, m_pCommand, 0) == 0) return false;
        const ILFDInitialData* current = m_pLFDData->GetCurrentData();
        if (current == nullptr) return false;
        m_initialData = *current;
        Sleep(100);
        // The record's level from before is not the display's: without a report none is kept.
        orvane::ReportedBacklight backlight;
        const bool reported = backlight.Query(m_pCommandHandler, m_pLFDData, m_pCommand);
        m_initialData.m_backlight = backlight.level;
        return reported;
    } catch (...) {
        return false;
    }
}

bool AutoCalibration::ExecuteCalibration() {
    // Without a record or a handler nothing can be sent; nothing is reported either.
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    // Host targets are outside input: one no display can show is refused before anything is sent.
    if (!orvane::IsPlausibleWhiteTarget(m_target.x, m_target.y, m_target.luminance)) return false;
    using namespace orvane;
    return Steps::Run(
        *this, &Steps::Execute,
        [](Steps& run, int code) {
            run.prep.OnExit({Undo::Lock, Undo::AnswerTest, IfAnswered(run.Report(code)), IfAnswered(run.Revert()),
                             IfSilent(run.Report(kErrorNotAnswering)), BlackLevel::Early, run.PatternOff(),
                             BlackLevel::Late, Steps::Log(kRunFailed)});
        },
        [](Steps& run) {
            run.prep.OnExit({Undo::Lock, BlackLevel::Early, run.PatternOff(), Undo::AnswerTest,
                             IfAnswered(run.Revert()), IfSilent(run.Report(kErrorNotAnswering)), BlackLevel::Late,
                             Steps::Log(kRunFailed)});
        });
}

bool AutoCalibration::GetMaxLuminance() {
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    if (!orvane::IsPlausibleWhiteTarget(m_target.x, m_target.y, m_target.maxLuminance)) return false;
    using namespace orvane;
    return Steps::Run(
        *this, &Steps::ExecuteMaxLuminance,
        [](Steps& run, int code) {
            run.prep.OnExit({BlackLevel::Early, run.PatternOff(), Undo::AnswerTest,
                             IfSilent(run.Report(kErrorNotAnswering)),
                             IfAnswered(run.Report(code)), IfAnswered(run.Revert()), IfAnswered(BlackLevel::Late),
                             Steps::Log(kMaxFailed)});
        },
        [](Steps& run) {
            run.prep.OnExit({BlackLevel::Early, run.PatternOff(), Undo::AnswerTest,
                             IfSilent(run.Report(kErrorNotAnswering)),
                             IfAnswered(run.Revert()), IfAnswered(BlackLevel::Late), Steps::Log(kMaxFailed)});
        });
}

bool AutoCalibration::CalculateMaxLuminance(WhiteBalanceAlgo& algo) {
    algo.CheckUserCancel();
    unsigned char full[1] = {100};
    if (m_pCommandHandler->SendCommand(m_pLFDData, orvane::kBacklight, 1, full, m_pCommand, 0) == 0) {
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(m_videoWallIndex, 0, orvane::kErrorNotAnswering);
        return false;
    }
    algo.CheckUserCancel();
    // The pass reports no progress of its own.
    orvane::MeasureFromReset(algo, [](int, int, int) {});

    m_result.maxLuminance = orvane::TruncToInt(algo.Theoretical_TW[1]);
    orvane::LogOptional(L"CalculateMaxLuminance: max luma calculated : %d", m_result.maxLuminance);
    return true;
}

bool AutoCalibration::LuminanceAdjustment(bool afterWhitePoint, float luminanceBefore) {
    using orvane::kWhite;
    WhiteBalanceAlgo& algo = m_whiteBalanceAlgo;
    auto setLevel = [this](std::uint8_t level) {
        unsigned char data[1] = {level};
        m_pCommandHandler->SendCommand(m_pLFDData, orvane::kBacklight, 1, data, m_pCommand, 0);
    };
    auto measureWhite = [&algo]() {
        algo.Measure(kWhite, kWhite, kWhite, 0);
        return static_cast<float>(algo.m_lastMeasurement[2]);
    };
    auto queryLevel = [this]() {
        m_pCommandHandler->SendCommand(m_pLFDData, orvane::kBacklight, 0, nullptr, m_pCommand, 0);
        const ILFDInitialData* current = m_pLFDData->GetCurrentData();
        return current != nullptr ? current->m_backlight : 0;
    };

    if (afterWhitePoint) {
        orvane::LogFixed(L"*********************After point adjustment");
        std::uint8_t level = static_cast<std::uint8_t>(queryLevel());
        if (level == 100) {
            orvane::LogFixed(L"previous osd level full. returning.");
            return false;
        }
        const double targetY = algo.m_targetXYZ[1];
        const int margin = orvane::TruncToInt(targetY / 100.0);
        if (!(targetY - luminanceBefore > margin)) return false;
        float lum = luminanceBefore;
        while (level < 100 && targetY - lum > margin) {
            ++level;
            setLevel(level);
            lum = measureWhite();
            orvane::LogOptional(L"current luma: %f", static_cast<double>(lum));
        }
        return true;
    }

    // Initial mode: two fixed levels give the slope of luminance over backlight, from which the
    // level that puts the white a little above the target follows.
    setLevel(100);
    Sleep(500);
    const float br100 = measureWhite();
    m_result.maxLuminance = orvane::TruncToInt(br100);
    orvane::LogOptional(L"Current OSD Value: %d \nbr100: %f", 100, static_cast<double>(br100));
    if (orvane::IsTooDarkForBright(br100)) throw CalibrationException(5);

    setLevel(30);
    Sleep(500);
    const float br30 = measureWhite();
    orvane::LogOptional(L"OSD Value: %d \nbr0: %f", 30, static_cast<double>(br30));

    const float targetY = static_cast<float>(algo.m_target_Y);
    const float tolerance = static_cast<float>(algo.iLum_Tolerance);
    int level = 30;
    if (br100 != br30) {
        const float slope = (br100 - br30) / 70.0f;
        float diff = br100 - targetY;
        if (orvane::TruncToInt(std::fabs(diff)) > 0) diff -= tolerance;
        // Limited before the conversion, so that a nearly flat slope cannot overflow the int.
        const float raw = 100.0f - diff / slope;
        if (raw > 100.0f) {
            level = 100;
        } else if (raw >= 30.0f) {
            level = static_cast<int>(raw);
        }
    }
    orvane::LogOptional(L"calculated OSD Value: %d", level);

    setLevel(static_cast<std::uint8_t>(level));
    Sleep(500);
    float lum = measureWhite();

    while (level < 100 && lum - targetY < tolerance) {
        level = level + 2 > 100 ? 100 : level + 2;
        setLevel(static_cast<std::uint8_t>(level));
        orvane::LogOptional(L"Loop: osd val: %d", level);
        lum = measureWhite();
        orvane::LogOptional(L"Loop: final luma: %f", static_cast<double>(lum));
        if (orvane::IsTooDarkForBright(lum)) throw CalibrationException(5);
    }
    while (level < 100 && lum - targetY > tolerance + 10.0f) {
        if (level < 2) break;
        level -= 2;
        setLevel(static_cast<std::uint8_t>(level));
        orvane::LogOptional(L"Loop: osd val: %d", level);
        lum = measureWhite();
        orvane::LogOptional(L"Loop: final luma: %f", static_cast<double>(lum));
    }

    if (queryLevel() == 0) return false;
    orvane::LogOptional(L"After backlight adjustment: backlight value: %d \nAfter backlight adjustment: luminance: %f",
                        level, static_cast<double>(lum));
    return true;
}

bool AutoCalibration::RevertAutoCalibration() {
    using namespace orvane;
    try {
        LogFixed(L"AutoCalibration::RevertAutoCalibration : Start");
        if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
        DisplayClass display;
        if (!Classify(m_pLFDData, display, false, true)) return false;
        ILFDData* record = m_pLFDData;
        const bool skipOffsets = IsPanel78(display.panel78, *record);
        const bool allSource = record->HasFeatureInfo() && record->GetAllSourceSupport() == 1;
        auto sendSource = [&](std::uint8_t value) {
            unsigned char data[1] = {value};
            m_pCommandHandler->SendCommand(record, kSourceStatus, 1, data, nullptr, 0);
        };

        if (allSource) sendSource(m_sourceStatus ? 1 : 0);

        const ILFDInitialData& initial = m_initialData;
        constexpr std::int32_t kNotRead = ILFDInitialData::kNotRead;
        const orvane::ReportedBacklight backlight{initial.m_backlight};
        if (backlight.Reported()) {
            backlight.Restore(m_pCommandHandler, record, m_pCommand);
            Sleep(100);
        }
        const bool writeSettings =
            !skipOffsets && !IsSourceStatusModel(display.modelCode) && !IsRestoreFirstModel(display.modelCode);
        const struct {
            std::uint8_t subCommand;
            std::int32_t value;
            bool write;
        } values[] = {
            {0xE1, initial.m_valueE1, writeSettings},    {0xF1, initial.m_valueF1, writeSettings},
            {0x81, initial.m_redGain, true},             {0x91, initial.m_greenGain, true},
            {0xA1, initial.m_blueGain, true},            {0xB1, initial.m_redOffset, !skipOffsets},
            {0xC1, initial.m_greenOffset, !skipOffsets}, {0xD1, initial.m_blueOffset, !skipOffsets},
        };
        for (const auto& v : values) {
            if (!v.write || v.value == kNotRead) continue;
            SendServiceCommand(kService, v.subCommand, v.value, record, m_pCommandHandler, m_pCommand, display.kind);
            Sleep(100);
        }

        // Read back what the display now holds. A display that does not answer leaves the
        // record's earlier values in place, which must not pass for a successful revert.
        const bool readValues = m_pCommandHandler->SendCommand(record, kService, 0, nullptr, m_pCommand, 0) != 0;
        Sleep(100);
        ILFDInitialData current;
        if (const ILFDInitialData* data = record->GetCurrentData()) current = *data;
        const bool readBacklight = m_pCommandHandler->SendCommand(record, kBacklight, 0, nullptr, m_pCommand, 0) != 0;
        if (const ILFDInitialData* data = record->GetCurrentData()) current.m_backlight = data->m_backlight;
        Sleep(100);

        if (allSource) sendSource(0);
        LogFixed(L"AutoCalibration::RevertAutoCalibration : Finished");

        if (!readValues || !readBacklight) return false;
        bool same = current.m_backlight == initial.m_backlight && current.m_redGain == initial.m_redGain &&
                    current.m_greenGain == initial.m_greenGain && current.m_blueGain == initial.m_blueGain;
        if (skipOffsets) return same;
        same = same && current.m_redOffset == initial.m_redOffset && current.m_greenOffset == initial.m_greenOffset &&
               current.m_blueOffset == initial.m_blueOffset;
        if (IsSourceStatusModel(display.modelCode)) return same;
        return same && current.m_valueE1 == initial.m_valueE1 && current.m_valueF1 == initial.m_valueF1;
    } catch (...) {
        return false;
    }
}
