// Gamma correction of kind-4 displays: display preparation, the engine's IDG driver, storing the
// result in the display, and the restore of what an aborted run changed.
#include "orvane/gamma/GammaCorrectionQ7.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/LogFormat.h"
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

constexpr int kColourRegisters[6] = {0x40, 0x44, 0x48, 0x55, 0x56, 0x57};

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
constexpr std::int32_t kMaxLuminance = 100000;  // cd/m2, far above any display

bool TargetsUsable(const IDGGammaTargetData& t) {
    // The engine steps through the levels by 256 / steps.
    if (t.numberOfSteps < 1 || t.numberOfSteps > 256) return false;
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

// Table sizes the display's gamma-table command has a size code for; a table of any other
// count would go out labelled as 8 points and be misread.
bool GammaTableSize(int points) {
    return points == 8 || points == 16 || points == 32 || points == 64 || points == 128 || points == 256;
}

std::int32_t* ColourField(ILFDInitialData& d, int i) {
    std::int32_t* fields[6] = {&d.m_redGain, &d.m_greenGain, &d.m_blueGain,
                               &d.m_redOffset, &d.m_greenOffset, &d.m_blueOffset};
    return fields[i];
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
    m_pWorkflow = orvane::SetUpWorkflow(L"GammaCorrectionQ7::Initialize", commandHandler, lfdData, videoWallIndex,
                                        currentCalibDevice);
    return true;
}

void GammaCorrectionQ7::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

void GammaCorrectionQ7::SetTargetValues(const IDGGammaTargetData& target) { targets = target; }

CommonAlgoNuc& GammaCorrectionQ7::GetCommonAlgo() { return m_commonAlgo; }

bool GammaCorrectionQ7::UnInitialize() { return true; }

bool GammaCorrectionQ7::RevertGammaCorrectionQ7() {
    // Before a run saved anything the records hold -999 or zeros, which must not reach the display;
    // after an Initialize without handler or record there is no display to write to.
    if (!m_savedValid || m_commonAlgo.m_pCalibHelper == nullptr || m_pCommandHandler == nullptr ||
        m_pLFDData == nullptr)
        return false;
    try {
        const bool matrix = m_commonAlgo.RestoreCCMatrix(initialCCMatrix) != 0;
        return RevertInitialData() && matrix;
    } catch (...) {
        return false;  // nothing leaves an exported member
    }
}

void GammaCorrectionQ7::SetExpectedDuration() {
    static const int kSerial[3][3] = {{31, 37, 43}, {27, 33, 39}, {23, 29, 37}};
    static const int kOther[3][3] = {{19, 33, 30}, {16, 27, 29}, {14, 21, 27}};
    const int row = targets.numberOfSteps == 128 ? 0 : targets.numberOfSteps == 64 ? 1 : 2;
    const int column = currentCalibDevice == 4 ? 0 : currentCalibDevice == 2 ? 1 : 2;
    const bool serial = m_pLFDData->GetConnectionType() == 2;
    m_commonAlgo.SetProgressEstimate(serial ? kSerial[row][column] : kOther[row][column]);
}

void GammaCorrectionQ7::ResetPatternAndWindow() {
    CommonAlgoNuc& e = m_commonAlgo;
    e.GenPattern(0, 0, 0, 0, 0, e.reg_h_active_size, 0, e.reg_v_active_size, -1);
    e.SetWindow(0, e.reg_h_active_size, 0, e.reg_v_active_size);
}

bool GammaCorrectionQ7::RevertInitialData() {
    const int model = m_pLFDData->GetModelCode();
    const bool bulk = model == 0x56 || model == 0x61;
    // The record's backlight is the host's: one the display never reported (-999) or outside the
    // command's 0..100 is not sent, rather than cut to some other level.
    const std::int32_t backlight = initialDataBackup.m_backlight;
    if (backlight >= 0 && backlight <= 100) {
        orvane::SendBytes(m_pCommandHandler, m_pLFDData, 0x58, {static_cast<std::uint8_t>(backlight)}, m_pCommand);
    }
    Sleep(100);
    ICalibrationHelper* transport = m_commonAlgo.m_pCalibHelper;
    if (bulk && transport != nullptr) transport->SetBulkMode(true);
    // The registers' own contents as the run found them, in register and stored list alike: the
    // colour-value scale would drop their low seven bits. An offset whose raw read failed goes
    // back as far as the colour value carries it.
    orvane::SavedColours saved;
    saved.SetMatrix(initialCCMatrix);
    for (int i = 0; i < 3; ++i) {
        const std::int32_t value = *orvane::ColourField(initialDataBackup, 3 + i);
        saved.offsets[i] = m_rawOffsets[i] >= 0 ? m_rawOffsets[i] : value == 512 ? 0xFFFF : value << 7;
    }
    const bool restored = orvane::RestoreSavedColours(transport, saved);
    if (bulk && transport != nullptr) transport->SetBulkMode(false);
    return restored;
}

bool GammaCorrectionQ7::GetNetworkCommunicationStatus() {
    return m_pCommandHandler->SendCommand(m_pLFDData, 0x12, 0, nullptr, m_pCommand, 0) != 0;
}

bool GammaCorrectionQ7::ExecuteCalibration() {
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    if (!orvane::TargetsUsable(targets) || !orvane::WhiteUsable(targets)) return false;
    try {
        return RunSteps();
    } catch (...) {
        return false;  // nothing leaves an exported member
    }
}

// Steps of one run; every exception after the display-kind test ends in the restore below.
bool GammaCorrectionQ7::RunSteps() {
    using namespace orvane;
    CommonAlgoNuc& e = m_commonAlgo;
    ILFDData* record = m_pLFDData;
    IVexlCommandHandler* handler = m_pCommandHandler;

    // What an earlier run saved is not this run's to restore.
    m_savedValid = false;
    e.ResetWorkData();
    e.Initialize(m_pGUIHelper, m_pWorkflow, handler, record, m_pCommand, currentCalibDevice, videoWallIndex);
    ILogger* logger = e.m_pLogger;
    const std::uint64_t start = GetTickCount64();
    if (targets.fastAlgorithm) Log(logger, L"Fast Algo Execution: ExecuteCalibration() Start");

    const int modelCode = record->GetModelCode();
    {
        std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
        if (!utility) return false;
        const int kind = DisplayKind(*utility, *record);
        m_tableSupport = utility->IsAllSourceSupported(modelCode, record->GetModelName());
        if (kind != 4) return false;
    }
    // The levels are measured from 255 down by the step and the tables are built from 0 up by it:
    // the two meet only when the step divides 256, else the tables come from levels never
    // measured. A display that takes its tables through the gamma-table command knows a few
    // table sizes only. Refuse before the display is touched, as the other unusable targets are,
    // rather than store a wrong table or fail at the end as a dead display.
    if (256 % (256 / targets.numberOfSteps) != 0 ||
        (e.m_bIDGImprovement && !GammaTableSize(targets.numberOfSteps))) {
        Log(logger, L"Gamma::ExecuteCalibration: number of steps has no gamma table size");
        return false;
    }

    // Every exit puts the lock back. The run never switches the PC's power features off, so it
    // leaves them as it found them.
    RunPreparation prep({handler, record, m_pCommand, modelCode, m_tableSupport, sourceStatus});
    prep.OnExit({RunPreparation::Undo::Lock});
    auto failEarly = [&]() {
        prep.RestoreLock();
        prep.SourceStatusAfterFailure();
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, 10);
        return false;
    };

    try {
        prep.LiftLock();
        prep.SourceStatusBeforeRun();

        SetExpectedDuration();
        e.SetVideoWallStatus();
        prep.SetPictureMode(kAdjustPictureMode);

        // Saving the initial values.
        for (int& raw : m_rawOffsets) raw = -1;
        ClearRecord(initialData);
        ClearRecord(initialDataBackup);
        SendBytes(handler, record, 0x58, {}, m_pCommand);
        initialData.m_command14Value = record->GetCommand14Value();
        if (ILFDInitialData* current = record->GetCurrentData()) initialData.m_backlight = current->m_backlight;
        for (int i = 0; i < 6; ++i) {
            int value = 0;
            if (!e.GetColorValue(kColourRegisters[i], &value)) {
                if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, 10);
                return false;
            }
            *ColourField(initialData, i) = value;
        }
        initialDataBackup = initialData;
        record->SetInitialData(&initialData);

        // Engine set-up.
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
            Log(logger, L"Gamma:: InitializeParameters Failed.");
            return failEarly();
        }
        e.m_bFastMode = targets.fastAlgorithm;

        for (auto& row : initialCCMatrix) {
            for (double& v : row) v = 0.0;
        }
        if (!e.ReadCCMatrix(initialCCMatrix)) return failEarly();
        m_savedValid = true;
        for (int i = 0; i < 3; ++i) {
            std::uint8_t raw[2] = {0, 0};
            m_rawOffsets[i] = e.m_pCalibHelper != nullptr && e.m_pCalibHelper->ReadRegister(0x55 + i, 0x10, raw)
                                  ? (raw[0] << 8) | raw[1]
                                  : -1;
        }

        EngineLogf(logger, 0, L"***Number of steps called = %d", targets.numberOfSteps);
        SendBytes(handler, record, 0x58, {100}, m_pCommand);

        e.m_targetX = targets.targetX;
        e.m_targetY = targets.targetY;
        e.m_targetLum = static_cast<double>(targets.targetLuminance);
        e.m_lumTolerance = static_cast<double>(targets.luminanceTolerance);
        e.m_bFastMode = targets.fastAlgorithm;

        const bool ok = e.DoGammaCorrectionQ7(targets.runVerification);
        if (targets.fastAlgorithm) {
            EngineLogf(logger, 0, L"Fast Algo Running Time: %lf",
                       orvane::SecondsSince(start));
        }
        ResetPatternAndWindow();

        if (!GetNetworkCommunicationStatus()) {
            if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, 10);
            // The tables did not reach the EEPROM: the run cannot count as a success.
            return false;
        }
        bool success = ok && e.m_lutSent != 0;
        // A display that holds the tables in its registers but not in its EEPROM loses the
        // calibration at power-off: a store that fails is no success.
        bool stored = true;
        if (success) {
            Log(logger, L"Gamma::ExecuteCalibration: SUCCESS, writing the data to EEPROM");
            if (e.m_bIDGImprovement) {
                if (!e.SendColorEngineControl(0, 1)) {
                    if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, 8);
                    throw NUCAutoCalibException(true);
                }
            } else {
                stored = e.WriteIDGToEEPROM();
            }
            if (targets.fastAlgorithm) {
                e.SetRegisterListEntry(0, 0x68, 0x3F);
                e.SetRegisterListEntry(1, 0x69, 0x3F);
                stored = e.WriteEEPROMCalibData() && stored;
                EngineLogf(logger, 0, L"Fast Algo Calibration + EEPROM Writing  Time: %lf",
                           orvane::SecondsSince(start));
            }
            if (!stored) {
                Log(logger, L"Gamma::ExecuteCalibration: EEPROM writing FAILED");
                if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, 10);
                success = false;
            }
        } else {
            Log(logger, L"Gamma::ExecuteCalibration: FAILED, nothing written to EEPROM");
        }
        prep.RestoreLock();
        prep.SourceStatusAfterSuccess();
        return success;
    } catch (const NUCAutoCalibException&) {
        Log(logger, L"Gamma::ExecuteCalibration: Problem with the execution and reverting the initial data");
    } catch (...) {
        Log(logger, L"Gamma::ExecuteCalibration: Problem with the execution.. reverting");
    }
    try {
        // An exception inside a table transfer leaves the transport in bulk mode.
        if (e.m_pCalibHelper != nullptr) e.m_pCalibHelper->SetBulkMode(false);
        if (GetNetworkCommunicationStatus()) {
            ResetPatternAndWindow();
            // Until the saved values are complete the run has changed nothing in the colour
            // engine, and what the records hold is no value to write back.
            if (m_savedValid) {
                e.RestoreCCMatrix(initialCCMatrix);
                RevertInitialData();
            }
            prep.SourceStatusAfterFailure();
        } else if (m_pGUIHelper != nullptr) {
            m_pGUIHelper->ReportError(videoWallIndex, 0, 10);
        }
    } catch (...) {
    }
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
