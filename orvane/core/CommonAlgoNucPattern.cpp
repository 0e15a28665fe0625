// The display's pattern generator and window registers.
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ICalibrationHelper.h"

namespace {

constexpr int kPatternTimeoutMs = 2000;
constexpr int kEntryPatternMode = 27;

}  // namespace

bool CommonAlgoNuc::GenPattern(int mode, int red, int green, int blue, int hStart, int hEnd,
                               int vStart, int vEnd, int setId) {
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    // An 8-bit input takes the top eight bits of the 10-bit codes.
    if (reg_in_bit == 0) {
        red /= 4;
        green /= 4;
        blue /= 4;
    }
    const int regs[8] = {0xE5, 0xE6, 0xE7, 0xE8, 0x51, 0x5E, 0x5F, 0x50};
    const int values[8] = {hStart, hEnd, vStart, vEnd, red, green, blue, mode};
    const bool ok = m_pCalibHelper != nullptr &&
                    m_pCalibHelper->WriteRegisterList(regs, sub, values, 8, kPatternTimeoutMs,
                                                      setId);
    // The start-up image re-creates the mode last asked for, shown or not.
    SetRegisterListEntry(kEntryPatternMode, 0x50, mode);
    return ok;
}

bool CommonAlgoNuc::SetWindow(int hStart, int hEnd, int vStart, int vEnd) {
    orvane::EngineLogf(m_pLogger, 0, L"window set called : %d,%d,%d,%d\n", hStart, hEnd, vStart,
                       vEnd);
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    struct Write {
        int reg;
        int value;
        int entry;
    };
    const Write writes[8] = {
        {0x5A, hStart, 2}, {0x5B, hEnd, 4}, {0x5C, vStart, 6}, {0x5D, vEnd, 8},
        {0x60, hStart, 3}, {0x61, hEnd, 5}, {0x62, vStart, 7}, {0x63, vEnd, 9},
    };
    for (const Write& w : writes) {
        if (!m_pCalibHelper->WriteRegister(w.reg, sub, w.value, false)) return false;
        SetRegisterListEntry(w.entry, w.reg, w.value);
    }
    return true;
}
