// Stores the IDG tables of a finished gamma run, with the register list that goes with them, in
// the display's EEPROM, so that the display re-applies them after power-off.
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/Windows.h"

namespace {

constexpr int kBlockTimeoutMs = 2000;

}  // namespace

bool CommonAlgoNuc::WriteIDGToEEPROM() {
    orvane::LogAlways(m_pLogger, L"Writing IDG to EEPROM");
    if (m_pCalibHelper == nullptr) return false;
    ICalibrationHelper& io = *m_pCalibHelper;
    const std::uint8_t single = MakeSubCommand(0, 1, 0);
    const std::uint8_t block = MakeSubCommand(0, 1, 1);
    const bool firstListOnly = m_pLFDData != nullptr && orvane::IsBlockWriteModel(m_pLFDData->GetModelCode());
    const FpgaRegisterList& list = firstListOnly ? m_regList : m_regList2;

    if (!io.WriteRegister(orvane::kIdgImageFlag, single, 0x00, false)) return false;
    // The header's target gammas go with the tables: the display rebuilds its T-gamma tables from
    // them at start-up, and the tables only fit T-gamma tables of the run's gamma.
    const std::uint8_t gammas[3] = {list.targetGammaR, list.targetGammaG, list.targetGammaB};
    for (int i = 0; i < 3; ++i) {
        if (!io.WriteRegister(orvane::kListHeader + i, single, gammas[i], false)) return false;
    }
    if (!io.WriteRegister(orvane::kListHeaderBacklight, single, list.bluControlReg, false)) return false;

    const std::uint8_t* images[3] = {m_idgEepromR, m_idgEepromG, m_idgEepromB};
    for (int c = 0; c < 3; ++c) {
        Sleep(100);
        if (!io.WriteRegisterBlock(orvane::kIdgImages[c], block, images[c], orvane::kIdgImageBytes, kBlockTimeoutMs))
            return false;
    }

    Sleep(100);
    if (firstListOnly) {
        const int bytes = orvane::kStoredListEntries * orvane::kListEntryBytes;
        if (!io.WriteRegisterBlock(orvane::kRegisterList, block, &list.entry[0][0], bytes, kBlockTimeoutMs))
            return false;
    } else {
        static const wchar_t* const kByteLog[4] = {L"add high i = %x, value = %02x \n ",
                                                   L" add low i = %x, value = %02x \n ",
                                                   L" data high i = %x, value = %02x \n ",
                                                   L" data low i = %x, value = %02x \n "};
        for (int i = 0; i < orvane::kStoredListEntries; ++i) {
            for (int b = 0; b < 4; ++b) {
                const int value = list.entry[i][b];
                orvane::LogWhenEnabled(m_pLogger, kByteLog[b], static_cast<unsigned>(i), static_cast<unsigned>(value));
                if (!io.WriteRegister(orvane::ListEntryAddress(i) + b, single, value, false)) return false;
            }
        }
    }

    const bool done = io.WriteRegister(orvane::kIdgImageFlag, single, 0x01, false);
    orvane::LogAlways(m_pLogger, L"EEPROM Writing for IDG: Finished");
    return done;
}
