#pragma once
// Numeric helpers that several subsystems share: a double-to-int conversion that stays defined for
// every input, and the tests that decide whether a meter reading or a solved value can be used.

namespace orvane {

// Truncation toward zero that cannot overflow: NaN gives 0, values beyond int saturate. Readings
// and solved values pass through here before any integer comparison.
int TruncToInt(double value);

// True when each of the n values is finite.
bool AllFinite(const double* values, int n);

// A reading the meter delivered with every value finite. A y (or Y) of 0 is a normal answer for
// black: the steps that divide by it or take its logarithm guard themselves.
bool IsUsableReading(const float values[3]);

// Luminance (cd/m2) far above any display: a meter that reports more has not read a display.
constexpr double kMaxMeterLuminance = 100000.0;

// A luminance a meter reports from a display: finite and not above kMaxMeterLuminance. Near black
// its noise may take it a little below 0.
bool IsMeterLuminance(double Y);

// How far x + y of a reading may pass 1: a saturated primary lies on the spectral locus, and the
// meter's noise puts it a little beyond.
constexpr double kLocusNoise = 0.02;

// An x, y, Y reading of a lit display: some light (Y above 0, a meter luminance) with a
// chromaticity (x and y above 0, x + y up to 1 + kLocusNoise).
bool IsPlausibleLitReading(double x, double y, double Y);

}  // namespace orvane
