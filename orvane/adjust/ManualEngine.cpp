// The two engine operations of the manual adjustments: a single colour-engine register written with
// one frame of our own (and mirrored into the register list the display keeps in its EEPROM), and
// the picture mode a display must be in before its values are adjusted by hand.
#include <cstdint>
#include <string>

#include "orvane/adjust/ManualCalibration.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace {

constexpr std::uint8_t kRegisterAccess = 0xE1;
constexpr std::uint8_t kPictureMode = 0x71;
constexpr int kFrameLength = 10;
constexpr int kFrameTimeoutMs = 2000;
constexpr int kFrameSends = 5;
constexpr DWORD kRetryWaitMs = 200;

// 16-bit register content of an engine value. Values above full scale saturate: letting the
// product wrap would store a far smaller gain than asked (600 would become 0x2C00).
int ScaledValue(int value) {
    if (value < 0) return 0;
    return orvane::RawFromGain(value < orvane::kFullGain ? value : orvane::kFullGain);
}

void SendPictureMode(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command,
                     std::uint8_t mode) {
    unsigned char data[1] = {mode};
    handler->SendCommand(record, kPictureMode, 1, data, command, 0);
}

}  // namespace

bool CommonAlgoNuc::SetColorValueDirect(int reg, int value) {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
    const int scaled = ScaledValue(value);

    unsigned char frame[kFrameLength] = {
        0xAA,
        kRegisterAccess,
        static_cast<unsigned char>(m_pLFDData->GetSetID() & 0xFF),
        5,
        MakeSubCommand(1, 1, 0),
        static_cast<unsigned char>((reg >> 8) & 0xFF),
        static_cast<unsigned char>(reg & 0xFF),
        static_cast<unsigned char>((scaled >> 8) & 0xFF),
        static_cast<unsigned char>(scaled & 0xFF),
        0,
    };
    unsigned sum = 0;
    for (int i = 1; i < kFrameLength - 1; ++i) sum += frame[i];
    frame[kFrameLength - 1] = static_cast<unsigned char>(sum & 0xFF);

    auto sendFrame = [&] {
        bool accepted = false;
        for (int send = 0; send < kFrameSends && !accepted; ++send) {
            // A display that answers 'N' has not stored the value.
            accepted = orvane::SendRawFrame(m_pCommandHandler, m_pLFDData, m_pCommand, frame, kFrameLength,
                                            kFrameTimeoutMs);
            if (!accepted && send > 0) Sleep(kRetryWaitMs);
        }
        return accepted;
    };
    return orvane::WriteMirroredColourRegister(m_pCalibHelper, reg, scaled, sendFrame);
}

void CommonAlgoNuc::SetPictureModeForModel() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return;
    ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
    // Without the display-set library the display's class is unknown: leave its mode alone.
    if (utility == nullptr) return;

    ILFDData& record = *m_pLFDData;
    const int modelCode = record.GetModelCode();
    const std::string modelName = record.GetModelName();
    const int kind = orvane::DisplayKind(*utility, record);
    const bool kSeries = utility->IsKSeriesModel(StringToWString(modelName));

    IVexlCommandHandler* handler = m_pCommandHandler;
    IVexlCommand* command = m_pCommand;
    using Step = orvane::ClassicPictureStep;
    const Step step = orvane::ClassicPictureMode(kind, modelCode, modelName, kSeries, [&] {
        return orvane::IsPanel78(utility->IsPanelType78(modelCode, modelName), record);
    });
    switch (kind) {
        case 1:
        case 3:
            if (step.how == Step::How::Send) {
                SendPictureMode(handler, &record, command, step.mode);
            } else if (step.how == Step::How::FromQuery) {
                orvane::SetPictureModeFromQuery(handler, &record, command, step.highestForFive);
                Sleep(100);
            }
            break;
        case 4:
            orvane::SetPictureModeFromQuery(handler, &record, command, 5);
            Sleep(100);
            break;
        default:  // kind 2 keeps its mode
            break;
    }
    delete utility;
}
