#pragma once
// The rules by which the library judges the colour meter's answers: whether a reading can be used
// at all, whether it can come from a lit display, whether the meter still sees the screen, and the
// luminance ceiling that bounds readings and host targets alike; with the two ways the runs take a
// reading through COrvaneWorkflow and the end of a run whose reading fails. A new rule for
// readings belongs in this file.
#include <cstdint>

class COrvaneWorkflow;
class ICalibrationGUIHelper;
class ILogger;

namespace orvane {

// Luminance (cd/m2) far above any display: a meter that reports more has not read a display, and
// a host that asks for more asks for nothing a display can reach.
constexpr double kLuminanceCeiling = 100000.0;

// How far x + y of a reading may pass 1: a saturated primary lies on the spectral locus, and the
// meter's noise puts it a little beyond.
constexpr double kLocusNoise = 0.02;

// Least luminance (cd/m2) of a bright patch (full white, full green, a grey above level 200, a lit
// grid cell) with the meter on the screen: less means it reads something else.
constexpr double kMinBrightLuminance = 50.0;

// The same for full red, which gives less light than white or green.
constexpr double kMinRedLuminance = 30.0;

// Chromaticity range (x and y alike) of a white the meter can plausibly be looking at.
constexpr double kMinWhiteXY = 0.2;
constexpr double kMaxWhiteXY = 0.6;

// A reading the meter delivered with every value finite. A y (or Y) of 0 is a normal answer for
// black: the steps that divide by it or take its logarithm guard themselves.
bool IsUsableReading(const float values[3]);
bool IsUsableReading(double x, double y, double Y);

// A luminance a meter reports from a display: finite and not above kLuminanceCeiling. Near black
// its noise may take it a little below 0.
bool IsMeterLuminance(double Y);

// An x, y, Y reading of a lit display: some light (Y above 0, a meter luminance) with a
// chromaticity (x and y above 0, x + y up to 1 + kLocusNoise).
bool IsPlausibleLitReading(double x, double y, double Y);

// A chromaticity the conversion to XYZ can divide by: y above 0 and x finite. An infinite y
// passes (no reading the gate lets through has one).
bool HasChromaticity(double x, double y);

// The same, and a finite luminance.
bool HasChromaticity(double x, double y, double Y);

// A bright patch read below kMinBrightLuminance: the meter is not on the screen. A value that is
// not a number is no light either; the same floor bounds the white a display is found to reach.
bool IsTooDarkForBright(double Y);

// Full red read below kMinRedLuminance (or not a number): the meter is not on the screen.
bool IsTooDarkForRed(double Y);

// A white's x and y both within kMinWhiteXY..kMaxWhiteXY (a value that is not a number is not).
bool IsWhiteChromaticity(double x, double y);

// X, Y and Z each finite and above 0: light in every component, so that each can be divided by.
bool HasLightInEach(const double XYZ[3]);

// A reading after a pattern change into values[0..2]: true when the meter delivered one and it
// can be used. No workflow gives no reading.
bool ReadAfterPatternChange(COrvaneWorkflow* workflow, int deviceType, float values[3]);

// A plain reading in the given colour space (0: x, y, Y; 1: X, Y, Z), selected first because the
// meter keeps the one chosen last: true when the meter delivered one and it can be used.
bool ReadInColourSpace(COrvaneWorkflow* workflow, int deviceType, int colourSpace, float values[3]);

// The end of a run whose reading the meter did not deliver or no step can compute with: the host
// hears that the meter failed (error 2), the log says where, and the run unwinds with 1.
[[noreturn]] void FailReading(ICalibrationGUIHelper* gui, int videoWallIndex, ILogger* logger, int logLevel,
                              const wchar_t* line);

// Entries of a luminance history kept to see a meter that no longer follows the screen.
constexpr int kLuminanceHistorySize = 50;

// Stores one whole-number luminance in a kLuminanceHistorySize-entry history and returns the index
// of the newest entry. A full history drops its oldest entry, so it always holds the latest
// readings and is never written past its end.
int AppendLuminance(std::int32_t* history, std::int32_t& count, int value);

// True when the eleven readings ending at history[n] (at the last entry for an n beyond it) are
// all the same whole number: a meter that reads a screen changing its grey sees the light move.
bool IsLuminanceStuck(const std::int32_t* history, int n);

// Stores Y (truncated) in the history and tells whether the meter is stuck: more than
// `storedBefore` readings came before this one and the newest eleven stand still.
bool StoreAndCheckStuck(std::int32_t* history, std::int32_t& count, double Y, int storedBefore);

}  // namespace orvane
