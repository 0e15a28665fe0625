#pragma once
// A kind-4 display whose colour matrix and offsets are kept, as an earlier calibration left them,
// in the register list the display loads from its EEPROM at start-up.
#include <array>
#include <cstdint>

#include "sim/Kind4Display.h"

namespace stored_colours {

// Registers 0x40..0x48 and 0x55..0x57, and their entries in the stored list.
constexpr std::array<int, 12> kRegisters = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x55, 0x56, 0x57};
constexpr std::array<int, 12> kEntries = {10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24};

// Puts `values` (matrix row by row, then the offsets) into the registers and their stored entries;
// `listStored` sets the flag that says the display keeps the list.
inline void Load(sim::Kind4Display& d, const std::array<int, 12>& values, bool listStored) {
    for (std::size_t i = 0; i < kRegisters.size(); ++i) {
        d.SetRegister(kRegisters[i], values[i]);
        const int at = 0xC904 + 4 * kEntries[i];
        const int bytes[4] = {0, kRegisters[i], values[i] >> 8, values[i] & 0xFF};
        for (int b = 0; b < 4; ++b) d.SetEeprom(at + b, bytes[b]);
    }
    d.SetEeprom(0x81, listStored ? 1 : 0);
}

// No calibration stored yet: the flags of the register list (0x81), the uniformity image (0x82)
// and the DICOM image (0x83) read 0, so the display loads no list at start-up.
inline void NothingStored(sim::Kind4Display& d) {
    for (int flag : {0x81, 0x82, 0x83}) d.SetEeprom(flag, 0);
}

// The values of the twelve registers as the display holds them now.
inline std::array<int, 12> Registers(const sim::Kind4Display& d) {
    std::array<int, 12> out{};
    for (std::size_t i = 0; i < kRegisters.size(); ++i) out[i] = d.Register(kRegisters[i]);
    return out;
}

// From now on the display takes register writes but refuses every EEPROM write.
inline void RefuseEepromWrites(sim::Kind4Display& d) {
    d.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool eeprom = a.IsWrite() && !a.IsFpga();
        return sim::Kind4RawFault{eeprom ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
}

}  // namespace stored_colours
