#include "orvane/core/Conversions.h"

#include <cmath>
#include <limits>

namespace orvane {

int TruncToInt(double value) {
    if (std::isnan(value)) return 0;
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

bool IsUsableReading(const float values[3]) {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

bool IsMeterLuminance(double Y) { return std::isfinite(Y) && Y <= kMaxMeterLuminance; }

bool IsPlausibleLitReading(double x, double y, double Y) {
    if (!std::isfinite(x) || !std::isfinite(y) || !IsMeterLuminance(Y)) return false;
    return x > 0.0 && y > 0.0 && x + y <= 1.0 + kLocusNoise && Y > 0.0;
}

}  // namespace orvane
