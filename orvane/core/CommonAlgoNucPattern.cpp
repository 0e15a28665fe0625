// The display's pattern generator and window registers.
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ICalibrationHelper.h"

namespace {

// Sends pattern and window settings to the display and mirrors them in the register list.
// GenPattern writes its eight registers as one list, while SetWindow writes one at a time and
// stops at the first failure. Both use the sub-command from MakeSubCommand(1, 1, 0), which is
// 0x90, and both return false without a calibration helper.
constexpr int kPatternTimeoutMs = 2000;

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
    // The two arrays are paired by index, so an entry added or moved in one needs the same change
    // in the other.
    const int regs[8] = {0xE5, 0xE6, 0xE7, 0xE8, 0x51, 0x5E, 0x5F, orvane::kPatternModeRegister};
    const int values[8] = {hStart, hEnd, vStart, vEnd, red, green, blue, mode};
    const bool ok = m_pCalibHelper != nullptr &&
                    m_pCalibHelper->WriteRegisterList(regs, sub, values, 8, kPatternTimeoutMs,
                                                      setId);
    // The start-up image re-creates the mode last asked for, shown or not.
    SetRegisterListEntry(orvane::ListEntryOf(orvane::kPatternModeRegister), orvane::kPatternModeRegister, mode);
    return ok;
}

// Gives both windows the same rectangle.
bool CommonAlgoNuc::SetWindow(int hStart, int hEnd, int vStart, int vEnd) {
    orvane::EngineLogf(m_pLogger, 0, L"window set called : %d,%d,%d,%d\n", hStart, hEnd, vStart,
                       vEnd);
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    struct Write {
        int reg;
        int value;
    };
    using orvane::kWindow1;
    using orvane::kWindow2;
    const Write writes[8] = {
        {kWindow1.xStart, hStart}, {kWindow1.xEnd, hEnd}, {kWindow1.yStart, vStart}, {kWindow1.yEnd, vEnd},
        {kWindow2.xStart, hStart}, {kWindow2.xEnd, hEnd}, {kWindow2.yStart, vStart}, {kWindow2.yEnd, vEnd},
    };
    for (const Write& w : writes) {
        // The list entry follows a successful write, so after a failure the list holds just the
        // values that were accepted, and the registers already written are not rolled back.
        if (!m_pCalibHelper->WriteRegister(w.reg, sub, w.value, false)) return false;
        SetRegisterListEntry(orvane::ListEntryOf(w.reg), w.reg, w.value);
    }
    return true;
}
