#pragma once
// What a user checks on a display after a calibration, measured with the simulated meter on the
// display as the run left it. These are the user's own checks, not the library's: the curves
// come from their published definitions.
#include <array>

#include "demo/Calibrations.h"
#include "sim/Rigs.h"

namespace demo {

// Full-screen grey of an 8-bit level from the display's pattern generator, as the meter in the
// screen centre reads it; the display's pattern is put back after.
sim::XYZ Kind4Grey(sim::Kind4Rig& rig, int level);

// Gamma: the grey ramp's average gamma and its worst dE*ab at levels >= 24 against the curve of
// targetGamma at the display's white.
Figures GammaCheck(sim::Kind4Rig& rig, double targetGamma);
// DICOM: worst deviation (percent) of the contrast per JND from the GSDF's over the levels
// 0, 15, ..., 255, and the black and white luminance.
Figures DicomCheck(sim::Kind4Rig& rig);
// Uniformity: full white read at the centre of every grid cell: worst dE*ab against the screen
// centre and smallest over largest luminance (percent).
Figures UniformityCheck(sim::Kind4Rig& rig, int rows, int columns);
// TQL: each grey level 10 % to 90 % of the display's own grey patterns, from the display's light
// at the meter: its target (made from the display's white with the library's offsets and target
// gammas), what the display shows, the errors and whether they lie within the library's
// tolerances; and how many levels do.
Figures TqlCheck(sim::ClassicRig& rig);
// Manual: the red, green and blue gains the display holds (512 is full gain).
std::array<int, 3> HeldGains(const sim::Kind4Display& display);
Figures GainFigures(const std::array<int, 3>& gains);

}  // namespace demo
