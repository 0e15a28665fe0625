#pragma once
// The display's compressed IDG look-up table: 4096 entries over the 16-bit input codes, codes
// 0..1023 one entry each, then groups of 4, 16, 32 and 64 codes from 1024, 5120, 21504 and 43008
// on. Each entry stands for the last code of its group.
namespace orvane {

constexpr int kIdgLutEntries = 4096;

// Input code of LUT entry i.
constexpr int IdgLutEntryCode(int i) {
    if (i < 1024) return i;
    if (i < 2048) return 1024 + 4 * (i - 1024) + 3;
    if (i < 3072) return 5120 + 16 * (i - 2048) + 15;
    if (i < 3744) return 21504 + 32 * (i - 3072) + 31;
    return 43008 + 64 * (i - 3744) + 63;
}

// Fills the kIdgLutEntries entries of lut, each with valueOfCode(the entry's input code).
template <typename Entry, typename ValueOfCode>
void FillIdgLut(Entry* lut, ValueOfCode valueOfCode) {
    for (int i = 0; i < kIdgLutEntries; ++i) lut[i] = valueOfCode(IdgLutEntryCode(i));
}

}  // namespace orvane
