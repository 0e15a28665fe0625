#pragma once
// Numeric helpers that several subsystems share: a double-to-int conversion that stays defined for
// every input, and the test that decides whether solved values can be used.

namespace orvane {

// Truncation toward zero that cannot overflow: NaN gives 0, values beyond int saturate. Readings
// and solved values pass through here before any integer comparison.
int TruncToInt(double value);

// True when each of the n values is finite.
bool AllFinite(const double* values, int n);

}  // namespace orvane
