/*
 * Keeps NaN and oversized values out of integer casts, where they would be undefined behaviour.
 */
#include "orvane/core/Conversions.h"

#include <cmath>
#include <limits>

namespace orvane {

int TruncToInt(double value) {
    if (std::isnan(value)) return 0;
    // Compared before the cast, since the cast itself must stay in range: 3e9 gives 2147483647.
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

bool AllFinite(const double* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace orvane
