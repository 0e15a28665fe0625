// Set-up of the classic-display engine and the display reset that precedes every measurement series.
#include "orvane/whitebalance/WhiteBalanceAlgo.h"

#include <cmath>
#include <string>

#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {

// Brings a classic display into a known neutral state and vets the numbers a run depends on.
// Initialize only stores connections and targets; ResetPanel then classifies the display and sends
// picture mode, colour reset, energy reset, full backlight and neutral gains and offsets, in an
// order set by kind and model. The small senders above it share the engine's handler, display data
// and m_displayKind, so the kind has to be stored before the first service command goes out. The
// two plausibility checks send nothing and can be called on their own.
constexpr std::uint8_t kEnergyReset = 0x92;
constexpr std::uint8_t kColourReset = 0x9F;
constexpr std::uint8_t kPictureMode = 0x71;
constexpr std::uint8_t kBacklight = 0x58;
constexpr std::uint8_t kService = 0xFE;

// Without a command handler this is a silent no-op, so the reset sequence can run through
// unconnected without a null check at each call.
void SendOneByte(WhiteBalanceAlgo& algo, std::uint8_t command, std::uint8_t value) {
    if (algo.m_pCommandHandler == nullptr) return;
    unsigned char data[1] = {value};
    algo.m_pCommandHandler->SendCommand(algo.m_pLFDData, command, 1, data, algo.m_pCommand, 0);
}

// The display kind travels with each service command, so m_displayKind must already be set;
// ResetPanel stores it before its first send.
void SendService(WhiteBalanceAlgo& algo, std::uint8_t subCommand, int value) {
    SendServiceCommand(kService, subCommand, value, algo.m_pLFDData, algo.m_pCommandHandler, algo.m_pCommand,
                       algo.m_displayKind);
}

// Move the display to mode 5 or 0x16, whichever family its current mode is in.
void ConditionalPictureMode(WhiteBalanceAlgo& algo, int highestForFive) {
    if (algo.m_pCommandHandler == nullptr) return;
    // The pause is taken only when SetPictureModeFromQuery returns true; otherwise the sequence
    // goes straight on.
    if (SetPictureModeFromQuery(algo.m_pCommandHandler, algo.m_pLFDData, algo.m_pCommand, highestForFive)) Sleep(100);
}

// Carries out the choice ClassicPictureMode made earlier: a fixed mode, one derived from the
// display's current mode, or nothing at all.
void PictureStep(WhiteBalanceAlgo& algo, const ClassicPictureStep& step) {
    switch (step.how) {
        case ClassicPictureStep::How::Send:
            SendOneByte(algo, kPictureMode, step.mode);
            break;
        case ClassicPictureStep::How::FromQuery:
            ConditionalPictureMode(algo, step.highestForFive);
            break;
        case ClassicPictureStep::How::None:
            break;
    }
}

bool KeepsOffsetsKind3(int modelCode) { return IsRestoreFirstOr68(modelCode); }

}  // namespace

bool IsPlausibleWhiteTarget(double x, double y, double luminance) {
    // This has to come first: each comparison on the next line is false for NaN, so a NaN x or y
    // would otherwise pass.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(luminance)) return false;
    // The sum must stay below 1 to leave a positive z. For example 0.3127 + 0.3290 = 0.6417
    // passes, while 0.6 + 0.4 leaves z = 0 and is refused.
    if (x <= 0.0 || y <= 0.0 || x + y >= 1.0) return false;
    return luminance > 0.0 && luminance <= kLuminanceCeiling;
}

bool PrimariesArePlausible(const WhiteBalanceAlgo& algo) {
    for (const auto& primary : algo.m_primaries)
        if (!IsPlausibleLitReading(primary[0], primary[1], primary[2])) return false;
    return IsPlausibleLitReading(algo.m_white[0], algo.m_white[1], algo.m_white[2]);
}

}  // namespace orvane

WhiteBalanceAlgo::WhiteBalanceAlgo() = default;

// Nothing is sent or checked here and the result is always true. A null pointer shows only later:
// ResetPanel returns false without display data, and the senders skip a missing handler. The pass,
// gain-limit and failure flags are cleared so that an engine used before starts without old
// results.
bool WhiteBalanceAlgo::Initialize(ICalibrationGUIHelper* guiHelper, COrvaneWorkflow* workflow, ILFDData* lfdData,
                                  IVexlCommandHandler* commandHandler, IVexlCommand* command,
                                  int currentCalibDevice_, double targetX, double targetY, int targetLuminance,
                                  int videoWallIndex_) {
    m_pGUIHelper = guiHelper;
    m_pWorkflow = workflow;
    m_pLFDData = lfdData;
    m_pCommandHandler = commandHandler;
    m_pCommand = command;
    currentCalibDevice = currentCalibDevice_;
    m_target_x = targetX;
    m_target_y = targetY;
    m_target_Y = targetLuminance;
    videoWallIndex = videoWallIndex_;
    m_pLogger = CLoggerFactory::GetLogger();
    m_bMaxLuminancePass = false;
    m_bGainLimit = false;
    m_bFailed = false;
    return true;
}

bool WhiteBalanceAlgo::IsPanelType19or21() { return orvane::IsPanel1921(m_pLFDData); }

bool WhiteBalanceAlgo::IsPictureModeFirstModel(int modelCode) { return orvane::TakesPictureModeFirst(modelCode); }

void WhiteBalanceAlgo::SetGains128() {
    orvane::SendService(*this, 0x81, 128);
    orvane::SendService(*this, 0x91, 128);
    orvane::SendService(*this, 0xA1, 128);
}

// Panel types 19 and 21 get the three gains at 128 in place of the reset command, and then return
// at once: waitMs has no effect for them.
void WhiteBalanceAlgo::ResetColour(int waitMs) {
    if (IsPanelType19or21()) {
        SetGains128();
        return;
    }
    orvane::SendOneByte(*this, orvane::kColourReset, 0);
    Sleep(static_cast<DWORD>(waitMs));
}

void WhiteBalanceAlgo::DisableSetting84() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return;
    orvane::ClearSetting84(m_pCommandHandler, m_pLFDData, m_pCommand);
}

// Returns false only before anything has been sent. Once the sequence has started it runs to the
// end and returns true, which says the commands were issued, not that the display confirmed them.
bool WhiteBalanceAlgo::ResetPanel() {
    using namespace orvane;
    if (m_pLFDData == nullptr) return false;
    ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
    // Without the display-set library the display cannot be classified; sending a reset of the
    // wrong family would be worse than sending none.
    if (utility == nullptr) return false;

    const int modelCode = m_pLFDData->GetModelCode();
    const std::string modelName = m_pLFDData->GetModelName();
    const std::wstring wideName = StringToWString(modelName);
    bool recordKind = false;
    const int kind = DisplayKind(*utility, *m_pLFDData, &recordKind);
    const bool libraryPanel78 = utility->IsPanelType78(modelCode, modelName);
    const bool panel78 = IsPanel78AfterRecordKind(libraryPanel78, recordKind, *m_pLFDData);
    m_displayKind = kind;
    m_bKSeries = utility->IsKSeriesModel(wideName);
    // Every answer needed from the utility has been copied into locals or fields by now; nothing
    // below may use it. That is why the lambda passed to ClassicPictureMode returns the stored
    // panel78.
    delete utility;

    const bool pmf = IsPictureModeFirstModel(modelCode);
    const ClassicPictureStep modeStep =
        ClassicPictureMode(kind, modelCode, modelName, m_bKSeries, [&] { return panel78; });
    auto energyReset = [this] { SendOneByte(*this, kEnergyReset, 0); };
    auto backlightFull = [this] { SendOneByte(*this, kBacklight, 100); };
    // Picture-mode-first models take the mode before the colour reset, the others after it.
    auto modeAndColour = [&](int white) {
        if (pmf) {
            PictureStep(*this, modeStep);
            ResetColour(white);
        } else {
            ResetColour(white);
            PictureStep(*this, modeStep);
        }
    };
    // K-series displays reset the colour before the energy settings, the others after them.
    auto colourAndEnergy = [&] {
        if (m_bKSeries) {
            ResetColour(4000);
            energyReset();
        } else {
            energyReset();
            ResetColour(4000);
        }
    };

    // Mode stage.
    if (kind == 1) {
        // These models receive no picture mode command, only the colour and energy resets.
        if (KeepsItsPictureMode(modelCode, modelName)) {
            colourAndEnergy();
        } else if (m_bKSeries) {
            modeAndColour(4000);
            energyReset();
        } else {
            const int w1 = TakesLongColourReset(modelCode) ? 5000 : 4000;
            energyReset();
            modeAndColour(w1);
        }
    } else if (kind == 3) {
        modeAndColour(m_bKSeries ? 4000 : 6000);
        energyReset();
    } else {
        // Kind 2, and any kind the display-set library should not have given here.
        colourAndEnergy();
    }
    // Follows the energy reset of every branch above, so 100 is the last backlight value this
    // method sends.
    backlightFull();

    // Gain and offset stage: neutral values of the family.
    if (kind == 3) {
        if (!KeepsOffsetsKind3(modelCode)) {
            SendService(*this, 0xE1, 128);
            SendService(*this, 0xF1, 128);
            SendService(*this, 0xB1, 0);
            SendService(*this, 0xC1, 0);
            SendService(*this, 0xD1, 0);
        }
        // Sent to all kind 3 models, including those that keep their offsets. On panel types 19
        // and 21 ResetColour has just set the same three to 128, so this later 0 is the value that
        // stays.
        SendService(*this, 0x81, 0);
        SendService(*this, 0x91, 0);
        SendService(*this, 0xA1, 0);
    } else if (kind == 1) {
        // Kind 1 mirrors kind 3: 0xE1 and 0xF1 go to 0 and the rest to 128. Panel type 78 skips
        // the first five and gets only the last three.
        if (!panel78) {
            SendService(*this, 0xE1, 0);
            SendService(*this, 0xF1, 0);
            SendService(*this, 0xB1, 128);
            SendService(*this, 0xC1, 128);
            SendService(*this, 0xD1, 128);
        }
        SendService(*this, 0x81, 128);
        SendService(*this, 0x91, 128);
        SendService(*this, 0xA1, 128);
    } else {
        SendService(*this, 0xE1, 0);
        SendService(*this, 0xF1, 0);
        SendService(*this, 0x81, 100);
        SendService(*this, 0x91, 100);
        SendService(*this, 0xA1, 100);
        SendService(*this, 0xB1, 100);
        SendService(*this, 0xC1, 100);
        SendService(*this, 0xD1, 100);
    }
    return true;
}
