// The DICOM look-up table: the measured grey ramp completed to every level, the Grayscale Standard
// Display Function target spaced evenly in JND index between black and white, and for every input
// level the output code at which the display gives the target luminance.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

#include "orvane/adjust/DicomSampleSearch.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/platform/ILogger.h"

namespace {

constexpr double kExponent = 2.2;  // the gamma-2.2 set-up the ramp is measured through
constexpr int kLevels = 256;
constexpr int kSub = 256;          // spline samples per grey level
constexpr int kLastSample = 65280;  // grey level 255
constexpr int kSamples = 65536;
constexpr double kGsdfFirstJnd = 1.0;
// Well below the first index's luminance (about 0.05 cd/m2), where the fit still rises with the
// luminance.
constexpr double kGsdfLowestLuminance = 0.001;
// The fit of the index rises up to about 60 000 cd/m2 and turns back beyond; brighter light keeps
// the peak's index, and the luminance function rises up to that index.
constexpr double kGsdfPeakLuminance = 60534.0;

double GsdfFitJnd(double L) {
    static const double c[9] = {71.498068,   94.593053,   41.912053,  9.8247004,  0.28175407,
                                -1.1878455,  -0.18014349, 0.14710899, -0.017046845};
    const double x = std::log10(L);
    double sum = 0.0;
    for (int i = 8; i >= 0; --i) sum = sum * x + c[i];
    return sum;
}

}  // namespace

namespace orvane {

DicomSampleSearch::DicomSampleSearch(const double* samples, int last) : m_samples(samples), m_last(last) {
    m_sorted.reserve(static_cast<std::size_t>(last + 1));
    for (int i = 0; i <= last; ++i) {
        if (std::isnan(samples[i])) m_scan = true;
        m_sorted.push_back({samples[i], i});
    }
    if (!m_scan) std::sort(m_sorted.begin(), m_sorted.end());
}

int DicomSampleSearch::Closest(double target, int previous) const {
    if (m_scan) return Scan(target, previous);
    if (std::isnan(target)) return previous;
    using It = std::vector<Entry>::const_iterator;
    const It begin = m_sorted.begin();
    const It end = m_sorted.end();
    auto firstOf = [&](double v) { return std::lower_bound(begin, end, Entry{v, -1}); };
    const It above = firstOf(target);

    // Below the target the difference grows as the value falls, above it as the value rises, so
    // equally close samples form runs next to the target's position.
    double best = kNoMatch;
    int index = previous;
    auto consider = [&](double d, int i) {
        if (d < best || (d == best && i < index && best < kNoMatch)) {
            best = d;
            index = i;
        }
    };
    if (above != begin) {
        const double d = std::fabs((above - 1)->value - target);
        It run = firstOf((above - 1)->value);
        consider(d, run->index);
        while (run != begin && std::fabs((run - 1)->value - target) == d) {
            run = firstOf((run - 1)->value);
            consider(d, run->index);
        }
    }
    if (above != end) {
        const double d = std::fabs(above->value - target);
        It run = above;
        consider(d, run->index);
        for (;;) {
            const It next = std::upper_bound(run, end, Entry{run->value, m_last + 1});
            if (next == end || std::fabs(next->value - target) != d) break;
            run = next;
            consider(d, run->index);
        }
    }
    return index;
}

int DicomSampleSearch::Scan(double target, int previous) const {
    double best = kNoMatch;
    int k = previous;
    for (int i = 0; i <= m_last; ++i) {
        const double d = std::fabs(m_samples[i] - target);
        if (d < best) {
            best = d;
            k = i;
        }
    }
    return k;
}

}  // namespace orvane

void CommonAlgoNuc::GsdfLuminanceToJnd(double L, double* j) {
    // Below about 0.05 cd/m2 the fit gives indices under 1, whose luminance has no finite value:
    // the index is held at 1 there (also for no light at all). Above the published table the
    // functions apply as they stand, up to the fit's peak.
    if (!(L >= kGsdfLowestLuminance)) {
        *j = kGsdfFirstJnd;
        return;
    }
    *j = std::max(GsdfFitJnd(std::min(L, kGsdfPeakLuminance)), kGsdfFirstJnd);
}

void CommonAlgoNuc::GsdfJndToLuminance(double j, double* L) {
    // Only indices from 1 have a luminance (the logarithm of an index of 0 or less has none); NaN
    // counts as the first index. No luminance maps beyond the peak's index.
    static const double peakJnd = GsdfFitJnd(kGsdfPeakLuminance);
    if (!(j >= kGsdfFirstJnd)) j = kGsdfFirstJnd;
    if (j > peakJnd) j = peakJnd;
    const double a = -1.3011877, b = -2.5840191e-2, c = 8.0242636e-2, d = -1.0320229e-1,
                 e = 1.3646699e-1, f = 2.8745620e-2, g = -2.5468404e-2, h = -3.1978977e-3,
                 k = 1.2992634e-4, m = 1.3635334e-3;
    const double x = std::log(j);
    const double x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x;
    const double logL = (a + c * x + e * x2 + g * x3 + m * x4) / (1.0 + b * x + d * x2 + f * x3 + h * x4 + k * x5);
    *L = std::pow(10.0, logL);
}

void CommonAlgoNuc::CubicBSpline(int sub, int count, const double* points, double* samples) {
    for (int i = 0; i < count; ++i) {
        const int up2 = std::min(i + 2, count);
        const int up1 = std::min(i + 1, count);
        const int prev = std::max(i - 1, 0);
        for (int s = 0; s < sub; ++s) {
            const double t = static_cast<double>(s) / sub;
            const double a = 2.0 - t;
            const double w2 = ((-0.16666666 * a + 1.0) * a - 2.0) * a + 1.33333;
            const double b = 1.0 - t;
            const double w1 = (0.5 * b - 1.0) * b * b + 0.666666667;
            const double w0 = (0.5 * t - 1.0) * t * t + 0.66666667;
            const double wm = 1.0 - w2 - w1 - w0;
            samples[i * sub + s] = w2 * points[up2] + w1 * points[up1] + w0 * points[i] + wm * points[prev];
        }
        if (sub == 1) samples[i] = points[i];
    }
    if (count > 0 && sub > 0) samples[0] = points[0];
}

void CommonAlgoNuc::FillDicomGaps(double g, int first, int step, int count, const double* measured,
                                  double* table) {
    if (count < 2 || step < 1) return;
    std::vector<double> ideal(static_cast<std::size_t>(count));
    const double low = measured[0];
    const double span = measured[count - 1] - low;
    for (int i = 0; i < count; ++i) ideal[static_cast<std::size_t>(i)] = std::pow(static_cast<double>(i) / (count - 1), g) * span + low;
    for (int j = 0; j < count; j += step) {
        const int lo = (j == 0 && step > first) ? first : j;
        const int hi = j + step >= count ? count - 1 : j + step;
        if (hi <= lo) continue;
        const double dLo = measured[lo] - ideal[static_cast<std::size_t>(lo)];
        const double dHi = measured[hi] - ideal[static_cast<std::size_t>(hi)];
        for (int m = lo; m < hi; ++m) {
            table[m] = ideal[static_cast<std::size_t>(m)] + ((hi - m) * dLo + (m - lo) * dHi) / (hi - lo);
        }
    }
}

void CommonAlgoNuc::KeepDicomEndLevels(int first, int last, const double* head, const double* tail,
                                       double* table) {
    for (int i = 0; i < first; ++i) table[i] = head[i];
    for (int i = kLevels - last; i < kLevels; ++i) table[i] = tail[i];
}

void CommonAlgoNuc::BuildDicomTarget(int points, double maxLuminance, double minLuminance, double* target) {
    if (points < 1) return;
    double jMin = 0.0;
    double jMax = 0.0;
    GsdfLuminanceToJnd(minLuminance, &jMin);
    GsdfLuminanceToJnd(maxLuminance, &jMax);
    const double delta = points > 1 ? (jMax - jMin) / (points - 1) : 0.0;
    double j = jMin;
    for (int t = 0; t < points; ++t) {
        GsdfJndToLuminance(j, &target[t]);
        j += delta;
    }
    target[0] = minLuminance;
    target[points - 1] = maxLuminance;
}

bool CommonAlgoNuc::GenerateDicomLut(int inputTenBit) {
    std::unique_ptr<double[]> target(new (std::nothrow) double[1024]);
    std::unique_ptr<double[]> spline(new (std::nothrow) double[kSamples]);
    std::unique_ptr<double[]> measured(new (std::nothrow) double[257]);
    if (!target || !spline || !measured) return false;

    double* lum = dicomLuminance;
    const int s = dicomLevelStep;
    if (s == 256) {
        // Black and white only: the pure power curve through them.
        const double black = lum[0];
        const double span = lum[255] - black;
        for (int i = 0; i < kLevels; ++i) lum[i] = std::pow(i / 255.0, kExponent) * span + black;
    } else {
        for (int i = 0; i <= kLevels; ++i) measured[i] = 0.0;
        for (int i = 0; i <= 8; ++i) measured[i] = lum[i];
        for (int i = 247; i < kLevels; ++i) measured[i] = lum[i];
        for (int i = 0; s > 0 && i < kLevels; i += s) measured[i] = lum[i];
        measured[255] = lum[255];
        FillDicomGaps(kExponent, 8, s, kLevels, measured.get(), lum);
        KeepDicomEndLevels(9, 9, measured.get(), measured.get(), lum);
    }

    if (m_pLogger != nullptr && m_pLogger->IsEnabled(0)) {
        std::wostringstream stream;
        stream << L"Debug : \n";
        for (int i = 0; i < kLevels; ++i) stream << orvane::FormatLog(L"%f\n", lum[i]);
        m_pLogger->LogStream(0, stream);
    }

    for (int i = 0; i < 1024; ++i) dicomLut[i] = 0;
    dicomMinLuminance = lum[0];
    dicomMaxLuminance = lum[255];
    for (int i = 0; i < kLevels - 1; ++i) {
        if (lum[i] > lum[i + 1]) lum[i + 1] = lum[i];
    }

    const int points = inputTenBit == 1 ? 1021 : 256;
    const int entries = inputTenBit == 1 ? 1024 : 256;
    BuildDicomTarget(points, dicomMaxLuminance, dicomMinLuminance, target.get());
    if (m_pLogger != nullptr && m_pLogger->IsEnabled(0)) {
        std::wostringstream stream;
        stream << L"gsdf_equation : \n";
        for (int t = 0; t < points; ++t) stream << orvane::FormatLog(L"%f\n", target[t]);
        m_pLogger->LogStream(0, stream);
    }

    lum[256] = lum[255];
    CubicBSpline(kSub, kLevels, lum, spline.get());
    spline[kLastSample] = lum[256];
    if (m_pLogger != nullptr && m_pLogger->IsEnabled(0)) {
        std::wostringstream stream;
        stream << L"Debug : \n";
        for (int i = 0; i < kSamples; ++i) stream << orvane::FormatLog(L"%lf\n", spline[i]);
        m_pLogger->LogStream(0, stream);
    }

    const orvane::DicomSampleSearch search(spline.get(), kLastSample);
    int k = 0;
    for (int i = 0; i < entries; ++i) {
        const int t = i < points ? i : points - 1;
        k = search.Closest(target[t], k);
        const double code = 65280.0 * std::pow(static_cast<double>(k) / kLastSample, kExponent) + 0.5;
        dicomLut[i] = orvane::TruncToInt(code) + 2;
    }

    if (m_pLogger != nullptr && m_pLogger->IsEnabled(0)) {
        std::wostringstream stream;
        stream << L"Dicom_lut : \n";
        for (int i = 0; i < entries; ++i) stream << orvane::FormatLog(L"%d\n", dicomLut[i]);
        stream << L"gsdf_generation : \n";
        const int every = std::max(entries / 256, 1);
        for (int i = 0; i < entries; i += every) {
            const double back = 65280.0 * std::pow((dicomLut[i] - 2) / 65280.0, 1.0 / kExponent);
            const int index = std::clamp(orvane::TruncToInt(back), 0, kSamples - 1);
            stream << orvane::FormatLog(L"%lf\n", spline[index]);
        }
        m_pLogger->LogStream(0, stream);
    }
    return true;
}
