// Progress reports, the colour-engine control command and small display-state helpers.
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/IVexlCommandHandler.h"

void CommonAlgoNuc::SetProgressEstimate(int expectedTotal) { m_expectedTotal = expectedTotal; }

bool CommonAlgoNuc::UpdateProgress(int expectedTotal, int percent, int stage) {
    // A percentage outside 0..100 would report more time left than the run has, or less than none.
    if (percent > 100) percent = 100;
    if (percent < 0) percent = 0;
    const long long product = static_cast<long long>(expectedTotal) * percent;
    int remaining = static_cast<int>(expectedTotal - product / 100.0);
    if (remaining < 0) remaining = 0;
    // The host never sees 0 before the end.
    if (remaining < 1 && percent < 100) remaining = 1;
    if (percent >= 96 && percent <= 99) percent = 95;
    if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportProgress(remaining, percent, stage);
    return true;
}

bool CommonAlgoNuc::SendColorEngineControl(std::uint8_t block, std::uint8_t action) {
    if (m_pCommandHandler == nullptr) return false;
    unsigned char data[2] = {block, action};
    const unsigned char* reply = m_pCommandHandler->GetCommand(m_pLFDData, 0xE3, 2, data, nullptr);
    if (reply == nullptr) return false;
    return reply[4] != 'N';
}

void CommonAlgoNuc::SetVideoWallStatus() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return;
    orvane::ClearSetting84(m_pCommandHandler, m_pLFDData, m_pCommand);
}

bool CommonAlgoNuc::IsPanelType19or21(int /*modelCode*/) { return orvane::IsPanel1921(m_pLFDData); }

bool CommonAlgoNuc::IsPictureModeFirstModel(int modelCode) { return orvane::TakesPictureModeFirst(modelCode); }
