#pragma once
// The Grayscale Standard Display Function as DICOM PS3.14 publishes it, for judging the DICOM
// engine and runs against the published curve rather than the library's own.
#include <cmath>

namespace gsdf {

// JND index of a luminance (cd/m2).
inline double StandardJnd(double L) {
    static const double c[9] = {71.498068,  94.593053,   41.912053,  9.8247004,   0.28175407,
                                -1.1878455, -0.18014349, 0.14710899, -0.017046845};
    const double x = std::log10(L);
    double j = 0.0;
    for (int i = 8; i >= 0; --i) j = j * x + c[i];
    return j;
}

// Luminance (cd/m2) of a JND index.
inline double StandardLuminance(double j) {
    const double x = std::log(j);
    const double num = -1.3011877 + 8.0242636e-2 * x + 1.3646699e-1 * x * x - 2.5468404e-2 * x * x * x +
                       1.3635334e-3 * x * x * x * x;
    const double den = 1.0 - 2.5840191e-2 * x - 1.0320229e-1 * x * x + 2.8745620e-2 * x * x * x -
                       3.1978977e-3 * x * x * x * x + 1.2992634e-4 * x * x * x * x * x;
    return std::pow(10.0, num / den);
}

}  // namespace gsdf
