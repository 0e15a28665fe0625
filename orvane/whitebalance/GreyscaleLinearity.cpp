// The greyscale linearity calibration class: display preparation and undo around the engine's
// greyscale run, the maximum-luminance pass, and the revert of the display's initial values.
#include "orvane/core/GuiErrors.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"

#include <memory>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/CalibrationException.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {

constexpr unsigned char kBacklight = 0x58;
constexpr unsigned char kCommand96 = 0x96;
constexpr unsigned char kService = 0xFE;
constexpr int kSamples = 16;
constexpr double kGamma = 2.2;

// Models whose 0xE1 and 0xF1 settings the greyscale revert leaves alone.
bool KeepsSettingsOnRevert(int modelCode) { return IsRestoreFirstOr68(modelCode); }

// The host's end notice of a calibration. A helper that throws here must not take the exit
// (and its result) with it.
void NotifyCalibrationEnd(ICalibrationGUIHelper* gui) {
    try {
        if (gui != nullptr) gui->NotifyUniformityEnd();
    } catch (...) {
    }
}

// In video-wall mode 2 the engine shows its colours as the display's internal patterns; none of
// them may stay on the screen after a run, whichever way it ends.
void VideoWallPatternOff(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command) {
    try {
        if (record->HasFeatureInfo() && record->GetVideoWallMode() == 2)
            SwitchInternalPatternOff(record, handler, command);
    } catch (...) {
    }
}

// A target the run can work with (the chromaticity follows the colour temperature).
bool PlausibleTarget(double x, double y, int luminance) { return IsPlausibleWhiteTarget(x, y, luminance); }

}  // namespace
}  // namespace orvane

GreyscaleLinearity::GreyscaleLinearity()
    : m_pCommandHandler(nullptr),
      m_pLFDData(nullptr),
      m_pCommand(IVexlCommandFactory::CreateInstance()),
      m_currentCalibDevice(0),
      m_pGUIHelper(nullptr),
      m_videoWallIndex(0),
      m_sourceStatus(false),
      m_targetLuminance(0),
      m_maxLuminance(0),
      m_targetCT(0),
      m_target_x(0.0),
      m_target_y(0.0) {}

GreyscaleLinearity::~GreyscaleLinearity() { delete m_pCommand; }

bool GreyscaleLinearity::Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                                    int videoWallIndex, bool sourceStatus) {
    m_pCommandHandler = commandHandler;
    m_pLFDData = lfdData;
    m_currentCalibDevice = currentCalibDevice;
    m_videoWallIndex = videoWallIndex;
    m_sourceStatus = sourceStatus;
    return true;
}

void GreyscaleLinearity::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) { m_pGUIHelper = guiHelper; }

bool GreyscaleLinearity::UnInitialize() { return true; }

bool GreyscaleLinearity::SetTargetValues(const CALIB& target) {
    m_targetCT = target.colourTemperature;
    CT2xy(static_cast<double>(m_targetCT), &m_target_x, &m_target_y);
    m_targetLuminance = target.luminance;
    m_maxLuminance = target.maxLuminance;
    return true;
}

CALIB& GreyscaleLinearity::GetResultData() { return m_whiteBalanceAlgo.m_result; }

bool GreyscaleLinearity::GetNetworkCommunicationStatus() { return AnswerTest(true); }

bool GreyscaleLinearity::AnswerTest(bool reportSilence) {
    const bool answered = orvane::DisplayAnswers(m_pCommandHandler, m_pLFDData, m_pCommand);
    if (!answered && reportSilence && m_pGUIHelper != nullptr) {
        m_pGUIHelper->ReportError(m_videoWallIndex, 0, orvane::kErrorNotAnswering);
    }
    return answered;
}

void GreyscaleLinearity::ClosingAnswerTest() { AnswerTest(!m_whiteBalanceAlgo.m_bNoAnswerReported); }

bool GreyscaleLinearity::GetLfdInitialData() {
    // No exception may reach the host: a failing host object counts as a failed operation.
    try {
        using namespace orvane;
        if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
        // Read into a copy: a read that fails half-way must not leave a mix of old and new values.
        if (m_pCommandHandler->SendCommand(m_pLFDData, kService, 0, nullptr, m_pCommand, 0) == 0) return false;
        const ILFDInitialData* current = m_pLFDData->GetCurrentData();
        if (current == nullptr) return false;
        ILFDInitialData read = *current;
        Sleep(100);
        ReportedBacklight backlight;
        if (!backlight.Query(m_pCommandHandler, m_pLFDData, m_pCommand)) return false;
        read.m_backlight = backlight.level;
        // Without a reply that answers the query the value counts as not read, whatever the host's
        // record holds: the revert writes back only what the display said it held.
        std::uint8_t value96 = 0;
        read.m_command96Value = QueryValue(m_pCommandHandler, m_pLFDData, kCommand96, value96)
                                    ? value96
                                    : ILFDInitialData::kNotRead;
        m_initialData = read;
        return true;
    } catch (...) {
        return false;
    }
}

bool GreyscaleLinearity::RevertAutoCalibrationGreyScale() {
    // No exception may reach the host: a failing host object counts as a failed operation.
    try {
        using namespace orvane;
        if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
        ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
        if (utility == nullptr) return false;
        const int modelCode = m_pLFDData->GetModelCode();
        const int kind = DisplayKind(*utility, *m_pLFDData);
        const bool libraryPanel78 = utility->IsPanelType78(modelCode, m_pLFDData->GetModelName());
        delete utility;
        const bool panelType78 = IsPanel78(libraryPanel78, *m_pLFDData);

        const ILFDInitialData& v = m_initialData;
        auto known = [](std::int32_t value) { return value != ILFDInitialData::kNotRead; };
        auto sendByte = [&](unsigned char command, std::int32_t value) {
            if (!known(value)) return;
            unsigned char data[1] = {static_cast<unsigned char>(value & 0xFF)};
            m_pCommandHandler->SendCommand(m_pLFDData, command, 1, data, m_pCommand, 0);
            Sleep(100);
        };
        auto sendService = [&](std::uint8_t subCommand, std::int32_t value) {
            if (!known(value)) return;
            SendServiceCommand(kService, subCommand, value, m_pLFDData, m_pCommandHandler, m_pCommand, kind);
            Sleep(100);
        };

        const ReportedBacklight backlight{v.m_backlight};
        if (backlight.Reported()) {
            backlight.Restore(m_pCommandHandler, m_pLFDData, m_pCommand);
            Sleep(100);
        }
        sendByte(kCommand96, v.m_command96Value);
        if (!panelType78 && !KeepsSettingsOnRevert(modelCode)) {
            sendService(0xE1, v.m_valueE1);
            sendService(0xF1, v.m_valueF1);
        }
        sendService(0x81, v.m_redGain);
        sendService(0x91, v.m_greenGain);
        sendService(0xA1, v.m_blueGain);
        sendService(0xB1, v.m_redOffset);
        sendService(0xC1, v.m_greenOffset);
        sendService(0xD1, v.m_blueOffset);

        // Read back what the display now holds. A re-read the display did not answer leaves the
        // record's earlier values in place, which must not pass for a successful revert.
        const bool readValues = m_pCommandHandler->SendCommand(m_pLFDData, kService, 0, nullptr, m_pCommand, 0) != 0;
        Sleep(100);
        const ILFDInitialData* now = m_pLFDData->GetCurrentData();
        if (now == nullptr) return false;
        ILFDInitialData current = *now;
        const bool readBacklight =
            m_pCommandHandler->SendCommand(m_pLFDData, kBacklight, 0, nullptr, m_pCommand, 0) != 0;
        now = m_pLFDData->GetCurrentData();
        if (now == nullptr) return false;
        current.m_backlight = now->m_backlight;
        Sleep(100);
        if (!readValues || !readBacklight) return false;

        return current.m_backlight == v.m_backlight && current.m_valueE1 == v.m_valueE1 &&
               current.m_valueF1 == v.m_valueF1 && current.m_redGain == v.m_redGain &&
               current.m_greenGain == v.m_greenGain && current.m_blueGain == v.m_blueGain &&
               current.m_redOffset == v.m_redOffset && current.m_greenOffset == v.m_greenOffset &&
               current.m_blueOffset == v.m_blueOffset;
    } catch (...) {
        return false;
    }
}

bool GreyscaleLinearity::ExecuteCalibration() {
    using namespace orvane;
    using Undo = RunPreparation::Undo;
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    // Host targets are outside input: refused before anything is sent.
    if (!PlausibleTarget(m_target_x, m_target_y, m_targetLuminance) ||
        !PlausibleTarget(m_target_x, m_target_y, m_maxLuminance)) {
        NotifyCalibrationEnd(m_pGUIHelper);
        return false;
    }
    ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
    if (utility == nullptr) return false;

    bool result = false;
    bool engineRan = false;
    // Every exit ends with the host's end notice.
    RunPreparation prep({m_pCommandHandler, m_pLFDData, m_pCommand, 0, false, m_sourceStatus});
    const RunPreparation::Step notifyEnd([this] { NotifyCalibrationEnd(m_pGUIHelper); });
    prep.OnExit({notifyEnd});
    prep.SetAnswerTest([this] { return AnswerTest(false); });
    const RunPreparation::Step patternOff([this, &engineRan] {
        if (engineRan) VideoWallPatternOff(m_pCommandHandler, m_pLFDData, m_pCommand);
    });
    int kind = 0;
    try {
        prep.LiftLock();
        kind = DisplayKind(*utility, *m_pLFDData);
        prep.Identify(m_pLFDData->GetModelCode(),
                      utility->IsAllSourceSupported(m_pLFDData->GetModelCode(), m_pLFDData->GetModelName()));
    } catch (...) {
        delete utility;
        return false;
    }
    delete utility;

    try {
        prep.SourceStatusBeforeRun();
        if (kind == 4) {
            // The lock goes back before the exception, and again on the exception's way out.
            prep.SetLockAgain();
            throw CalibrationException(9);
        }
        if (!GetLfdInitialData()) {
            // The report follows the undo inside the run's guard: a host that throws there takes
            // the exception's way out. The closing steps are not this exit's.
            prep.OnExit({Undo::LockAgain, Undo::SourceAfterFailure});
            prep.Exit();
            ReportError(m_pGUIHelper, m_videoWallIndex, orvane::kErrorNotAnswering);
            prep.OnExit({notifyEnd});
            return false;
        }
        m_pLFDData->SetInitialData(m_pLFDData->GetCurrentData());
        engineRan = true;

        {
            // The maximum-luminance pass runs on an engine of its own, so the calibration pass
            // starts from a clean one; the pass's verdict is not used.
            auto pass = std::make_unique<WhiteBalanceAlgo>();
            pass->Initialize(m_pGUIHelper, COrvaneWorkflow::GetInstance(), m_pLFDData, m_pCommandHandler, m_pCommand,
                             m_currentCalibDevice, 0.0, 0.0, 0, m_videoWallIndex);
            pass->DisableSetting84();
            pass->m_bMaxLuminancePass = true;
            try {
                pass->RunGreyscaleCalibration(kSamples, m_targetCT, m_target_x, m_target_y, m_maxLuminance, kGamma);
            } catch (const CalibrationException&) {
                // The maximum luminance is out of reach: that is what the pass was to find out.
            }
        }

        m_whiteBalanceAlgo.Initialize(m_pGUIHelper, COrvaneWorkflow::GetInstance(), m_pLFDData, m_pCommandHandler,
                                      m_pCommand, m_currentCalibDevice, 0.0, 0.0, 0, m_videoWallIndex);
        m_whiteBalanceAlgo.m_bMaxLuminancePass = false;
        result = m_whiteBalanceAlgo.RunGreyscaleCalibration(kSamples, m_targetCT, m_target_x, m_target_y,
                                                            m_targetLuminance, kGamma);
        // The closing steps; a step that fails there fails the run.
        prep.OnExit({patternOff, Undo::LockAgain, Undo::SourceAfterSuccess, [this] { ClosingAnswerTest(); },
                     notifyEnd});
    } catch (...) {
        result = false;
        // The display's initial values go back while it answers; the source status follows the
        // report of a silent display only when the report went through. Then the closing steps,
        // without the closing answer test.
        const RunPreparation::Step revert([this] { RevertAutoCalibrationGreyScale(); });
        const RunPreparation::Step reportThenSource([this, &prep] {
            ReportError(m_pGUIHelper, m_videoWallIndex, orvane::kErrorNotAnswering);
            prep.SourceStatusAfterFailure();
        });
        prep.OnExit({Undo::LockAgain, Undo::AnswerTest, IfAnswered(revert), IfAnswered(Undo::SourceAfterFailure),
                     IfSilent(reportThenSource), patternOff, Undo::LockAgain, Undo::SourceAfterSuccess, notifyEnd});
    }
    return prep.Exit() && result;
}

bool GreyscaleLinearity::GetMaxLuminance() {
    using namespace orvane;
    using Undo = RunPreparation::Undo;
    if (m_pLFDData == nullptr || m_pCommandHandler == nullptr) return false;
    if (!PlausibleTarget(m_target_x, m_target_y, m_targetLuminance)) {
        NotifyCalibrationEnd(m_pGUIHelper);
        return false;
    }
    bool result = false;
    bool engineRan = false;
    // The pass sends neither the lock nor the source status: its plans hold the answer test and
    // the class's own steps.
    RunPreparation prep({m_pCommandHandler, m_pLFDData, m_pCommand, 0, false, false});
    prep.SetAnswerTest([this] { return GetNetworkCommunicationStatus(); });
    const RunPreparation::Step revert([this] { RevertAutoCalibrationGreyScale(); });
    const RunPreparation::Step notifyEnd([this] { NotifyCalibrationEnd(m_pGUIHelper); });
    const RunPreparation::Step patternOff([this, &engineRan] {
        if (engineRan) VideoWallPatternOff(m_pCommandHandler, m_pLFDData, m_pCommand);
    });
    try {
        ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
        if (utility == nullptr) return false;
        const int kind = DisplayKind(*utility, *m_pLFDData);
        delete utility;
        if (kind == 4) throw CalibrationException(9);

        if (!GetLfdInitialData()) {
            if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(m_videoWallIndex, 0, orvane::kErrorNotAnswering);
            NotifyCalibrationEnd(m_pGUIHelper);
            return false;
        }
        m_pLFDData->SetInitialData(m_pLFDData->GetCurrentData());
        engineRan = true;
        m_whiteBalanceAlgo.Initialize(m_pGUIHelper, COrvaneWorkflow::GetInstance(), m_pLFDData, m_pCommandHandler,
                                      m_pCommand, m_currentCalibDevice, 0.0, 0.0, 0, m_videoWallIndex);
        m_whiteBalanceAlgo.DisableSetting84();
        m_whiteBalanceAlgo.m_bMaxLuminancePass = true;
        try {
            result = m_whiteBalanceAlgo.RunGreyscaleCalibration(kSamples, m_targetCT, m_target_x, m_target_y,
                                                                m_targetLuminance, kGamma);
        } catch (const CalibrationException&) {
            result = true;
        }
        // A closing answer test that fails fails the pass.
        prep.OnExit({revert, patternOff, [this] { ClosingAnswerTest(); }, notifyEnd});
    } catch (...) {
        result = false;
        prep.OnExit({Undo::AnswerTest, IfAnswered(revert), patternOff, notifyEnd});
    }
    return prep.Exit() && result;
}
