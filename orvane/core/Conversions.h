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

}  // namespace orvane
