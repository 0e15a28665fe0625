#pragma once
// The colour-engine gain and offset registers and the register-list entries in the display's EEPROM
// that mirror them.
#include <functional>

class ICalibrationHelper;

namespace orvane {

// EEPROM address of the register-list entry that mirrors a gain or offset register, 0 for others.
inline int ColourRecordAddress(int reg) {
    switch (reg) {
        case 0x40: return 0xC92C;
        case 0x44: return 0xC93C;
        case 0x48: return 0xC94C;
        case 0x55: return 0xC954;
        case 0x56: return 0xC95C;
        case 0x57: return 0xC964;
        default: return 0;
    }
}

// Writes one colour-engine register (`writeRegister` sends the 16-bit content `raw`) and keeps the
// register list the display reloads at start-up in step with it. EEPROM byte 0x81 says whether a
// list is stored (0: none). Its entry for the register is rewritten, between 0x81 = 0 and
// 0x81 = 1, only when a list is stored: marking an absent list as stored would have the display
// and the next calibration load whatever the erased EEPROM holds. Without a stored list only the
// register is written. Registers without an entry are written and nothing else.
// False when the register write fails, when the flag cannot be read afterwards (no EEPROM byte is
// written then), or at the first failed EEPROM write.
bool WriteMirroredColourRegister(ICalibrationHelper* transport, int reg, int raw,
                                 const std::function<bool()>& writeRegister);

}  // namespace orvane
