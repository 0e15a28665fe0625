#pragma once
// The Grayscale Standard Display Function as DICOM PS3.14 publishes it, for judging the DICOM
// engine and runs against the published curve rather than the library's own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace sim::gsdf {

// JND index of a luminance (cd/m2).
inline double StandardJnd(double luminance) {
    static const double c[9] = {71.498068,  94.593053,   41.912053,  9.8247004,   0.28175407,
                                -1.1878455, -0.18014349, 0.14710899, -0.017046845};
    const double x = std::log10(luminance);
    double j = 0.0;
    for (int i = 8; i >= 0; --i) j = j * x + c[i];
    return j;
}

// Luminance (cd/m2) of a JND index.
inline double StandardLuminance(double jnd) {
    const double x = std::log(jnd);
    const double num = -1.3011877 + x * (8.0242636e-2 + x * (1.3646699e-1 + x * (-2.5468404e-2 + x * 1.3635334e-3)));
    const double den =
        1.0 + x * (-2.5840191e-2 + x * (-1.0320229e-1 + x * (2.8745620e-2 + x * (-3.1978977e-3 + x * 1.2992634e-4))));
    return std::pow(10.0, num / den);
}

// Luminances (cd/m2) of the grey levels 0, 15, ..., 255.
using GreyRamp = std::array<double, 18>;

// Largest deviation (percent) of the ramp's contrast per JND from the GSDF's, the GSDF running
// between the ramp's own black and white spread evenly over the 255 levels.
inline double WorstDeviation(const GreyRamp& L) {
    const double j0 = StandardJnd(L[0]);
    const double perLevel = (StandardJnd(L[17]) - j0) / 255.0;
    double worst = 0.0;
    for (std::size_t i = 1; i < L.size(); ++i) {
        const double ja = j0 + 15.0 * static_cast<double>(i - 1) * perLevel;
        const double jb = j0 + 15.0 * static_cast<double>(i) * perLevel;
        const double ga = StandardLuminance(ja);
        const double gb = StandardLuminance(jb);
        const double measured = 2.0 * (L[i] - L[i - 1]) / ((L[i] + L[i - 1]) * (jb - ja));
        const double gsdf = 2.0 * (gb - ga) / ((gb + ga) * (jb - ja));
        worst = std::max(worst, std::fabs((measured - gsdf) / gsdf) * 100.0);
    }
    return worst;
}

}  // namespace sim::gsdf
