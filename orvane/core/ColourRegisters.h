#pragma once
// The colour-engine gain and offset registers and the register-list entries in the display's EEPROM
// that mirror them.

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

}  // namespace orvane
