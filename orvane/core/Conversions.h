#pragma once
// Numeric helpers that several subsystems share: a double-to-int conversion that stays defined for
// every input, and the tests that decide whether a meter reading or a solved value can be used.

namespace orvane {

// Truncation toward zero that cannot overflow: NaN gives 0, values beyond int saturate. Readings
// and solved values pass through here before any integer comparison.
int TruncToInt(double value);

// True when each of the n values is finite.
bool AllFinite(const double* values, int n);

// A reading (or chromaticity) later steps can divide by: every value finite and a positive second
// value (y in colour space 0, Y in colour space 1). Anything else would turn into a division by
// zero or a not-a-number that ends up in a register.
bool IsUsableReading(const float values[3]);

}  // namespace orvane
