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

constexpr std::uint8_t kEnergyReset = 0x92;
constexpr std::uint8_t kColourReset = 0x9F;
constexpr std::uint8_t kPictureMode = 0x71;
constexpr std::uint8_t kBacklight = 0x58;
constexpr std::uint8_t kService = 0xFE;

void SendOneByte(WhiteBalanceAlgo& algo, std::uint8_t command, std::uint8_t value) {
    if (algo.m_pCommandHandler == nullptr) return;
    unsigned char data[1] = {value};
    algo.m_pCommandHandler->SendCommand(algo.m_pLFDData, command, 1, data, algo.m_pCommand, 0);
}

void SendService(WhiteBalanceAlgo& algo, std::uint8_t subCommand, int value) {
    SendServiceCommand(kService, subCommand, value, algo.m_pLFDData, algo.m_pCommandHandler, algo.m_pCommand,
                       algo.m_displayKind);
}

// Move the display to mode 5 or 0x16, whichever family its current mode is in.
void ConditionalPictureMode(WhiteBalanceAlgo& algo) {
    if (algo.m_pCommandHandler == nullptr) return;
    if (SetPictureModeFromQuery(algo.m_pCommandHandler, algo.m_pLFDData, algo.m_pCommand, 0x0F)) Sleep(100);
}

void PictureStepKind3(WhiteBalanceAlgo& algo, int modelCode) {
    switch (modelCode) {
        case 0x53:
            SendOneByte(algo, kPictureMode, 0x16);
            break;
        case 0x5C:
        case 0x60:
        case 0x63:
        case 0x67:
        case 0x68:
            ConditionalPictureMode(algo);
            break;
        case 0x51:
            break;
        default:
            SendOneByte(algo, kPictureMode, 0x15);
            break;
    }
}

bool KeepsOffsetsKind3(int modelCode) { return IsRestoreFirstOr68(modelCode); }

}  // namespace

bool IsPlausibleWhiteTarget(double x, double y, double luminance) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(luminance)) return false;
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

bool WhiteBalanceAlgo::IsPanelType19or21() {
    if (m_pLFDData == nullptr || !m_pLFDData->HasFeatureInfo()) return false;
    const int panelType = m_pLFDData->GetPanelType();
    return panelType == 19 || panelType == 21;
}

bool WhiteBalanceAlgo::IsPictureModeFirstModel(int modelCode) {
    return modelCode == 0x46 || modelCode == 0x49 || modelCode == 0x4A || modelCode == 0x4D || modelCode > 0x4F;
}

void WhiteBalanceAlgo::SetGains128() {
    orvane::SendService(*this, 0x81, 128);
    orvane::SendService(*this, 0x91, 128);
    orvane::SendService(*this, 0xA1, 128);
}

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
    bool panel78 = utility->IsPanelType78(modelCode, modelName);
    if (recordKind && !panel78) {
        const int panelType = m_pLFDData->GetPanelType();
        if (panelType == 7 || panelType == 8) panel78 = true;
    }
    m_displayKind = kind;
    m_bKSeries = utility->IsKSeriesModel(wideName);
    delete utility;

    const bool pmf = IsPictureModeFirstModel(modelCode);
    auto energyReset = [this] { SendOneByte(*this, kEnergyReset, 0); };
    auto backlightFull = [this] { SendOneByte(*this, kBacklight, 100); };
    auto pictureMode = [this](std::uint8_t mode) { SendOneByte(*this, kPictureMode, mode); };
    // Picture-mode-first models take the mode before the colour reset, the others after it.
    auto modeAndColour = [&](std::uint8_t mode, int white) {
        if (pmf) {
            pictureMode(mode);
            ResetColour(white);
        } else {
            ResetColour(white);
            pictureMode(mode);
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
        if (modelCode == 0x41 && modelName == "Kestrava400QZ") {
            colourAndEnergy();
        } else if (m_bKSeries) {
            modeAndColour(0x10, 4000);
            energyReset();
        } else {
            const std::uint8_t p1 = panel78 ? 0x16 : 0x10;
            const int w1 = (modelCode == 0x52 || modelCode == 0x5D || modelCode == 0x62) ? 5000 : 4000;
            energyReset();
            modeAndColour(p1, w1);
        }
    } else if (kind == 3) {
        if (m_bKSeries) {
            modeAndColour(0x15, 4000);
        } else if (pmf) {
            PictureStepKind3(*this, modelCode);
            ResetColour(6000);
        } else {
            ResetColour(6000);
            PictureStepKind3(*this, modelCode);
        }
        energyReset();
    } else {
        // Kind 2, and any kind the display-set library should not have given here.
        colourAndEnergy();
    }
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
        SendService(*this, 0x81, 0);
        SendService(*this, 0x91, 0);
        SendService(*this, 0xA1, 0);
    } else if (kind == 1) {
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
