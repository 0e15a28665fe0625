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

// EEPROM address of the register-list entry of any colour-matrix register (0x40..0x48, entries
// 10..18) or offset register, 0 for others.
inline int MatrixRecordAddress(int reg) {
    if (reg >= 0x40 && reg <= 0x48) return 0xC904 + 4 * (10 + reg - 0x40);
    return ColourRecordAddress(reg);
}

// The colour-engine registers a run read before it changed them, as raw 16-bit contents; a
// negative value was not read.
struct SavedColours {
    int matrix[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};  // 0x40..0x48, row by row
    int offsets[3] = {-1, -1, -1};                          // 0x55..0x57
    // The matrix as the engine reads it (raw values as doubles).
    void SetMatrix(const double raw[3][3]);
};

// Whether a restore rewrites the display's stored register list.
enum class StoredList {
    FollowRegisters,  // where the display keeps one (EEPROM 0x81 not 0)
    Leave,
};

// Puts back the colour state a run found, to the last bit: the gains (the matrix diagonal) and
// the offsets go to their registers one by one, 100 ms apart; then, while a register list is
// stored, the list's entries of every saved register, the off-diagonal matrix entries included,
// are rewritten within one 0x81 = 0 ... 1 bracket, so that the display comes up with the same
// values after a power cycle. The matrix registers themselves go as one block beforehand
// (`CommonAlgoNuc::RestoreCCMatrix`). Values not read are left alone everywhere.
// False when a register write fails (the list is then not touched), when the flag cannot be read
// or at the first failed EEPROM write.
bool RestoreSavedColours(ICalibrationHelper* transport, const SavedColours& saved,
                         StoredList list = StoredList::FollowRegisters);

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
