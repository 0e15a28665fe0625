#pragma once
// Helpers shared by the kind-4 white balance: the calibration loop, the backlight search and the
// white-balance iteration. Internal to the library.
#include <cstdint>

#include "orvane/core/Conversions.h"

class CommonAlgoNuc;
class ILogger;

namespace orvane {

// Full drive of a 10-bit pattern code.
constexpr int kFullCode = 1020;

// Writes the drive codes of white, green, blue, red and black into the process-wide pattern-level
// table; with log set, one line per colour when the logger is enabled.
void FillPatternLevelTable(ILogger* logger, bool log);

// A diagonal colour correction with the three drives, zeros elsewhere.
void DiagonalMatrix(const double drives[3], double out[3][3]);

// Shows the full-screen pattern `mode` with the white codes of the pattern-level table.
bool ShowWhite(CommonAlgoNuc& engine, int mode);

// One probe of the backlight search (the body of CommonAlgoNuc::wt_brightness). failed (may be
// null) is set when the readings gave no usable solution: a zero reading or a non-finite value.
bool BrightnessProbe(CommonAlgoNuc& engine, bool askOnShortfall, bool* failed);

}  // namespace orvane
