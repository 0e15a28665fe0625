// The verification of the greyscale run: the grey ramp measured through the new tables, judged
// by its average gamma and by its colour difference from the ideal 2.2 curve.
#include <cmath>
#include <cwchar>
#include <sstream>
#include <string>

#include "orvane/core/LogFormat.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"

namespace orvane {
namespace {

// Measures one grey level per call of GreyScaleVerificationStep and, once white has been read,
// judges the stored ramp in a further call. The readings pass to Algorithm1 and Algorithm2 through
// the m_verify arrays, indexed by grey level, and both must see the same N that was used for
// measuring. Before the first call the caller sets m_verifyIndex to 0 and puts a white reading in
// m_gs_white, which Algorithm2 uses as its reference luminance.
constexpr double kGammaLow = 2.09;
// The two limits lie five per cent either side of 2.2.
constexpr double kGammaHigh = 2.31;
constexpr double kIdealGamma = 2.2;
constexpr double kMaxLevelDE = 3.0;
constexpr int kFirstJudgedLevel = 64;
constexpr int kNoTemperature = -999;

// Robertson's isotemperature lines: temperature, u, v and slope of each.
struct Isotemperature {
    double temperature;
    double u;
    double v;
    double t;
};

constexpr Isotemperature kIsotemperature[31] = {
    {10000000, 0.18006, 0.26352, -0.24341}, {100000, 0.18066, 0.26589, -0.25479},
    {50000, 0.18133, 0.26846, -0.26876},    {33333, 0.18208, 0.27119, -0.28539},
    {25000, 0.18293, 0.27407, -0.30470},    {20000, 0.18388, 0.27709, -0.32675},
    {16667, 0.18494, 0.28021, -0.35156},    {14286, 0.18611, 0.28342, -0.37915},
    {12500, 0.18740, 0.28668, -0.40955},    {11111, 0.18880, 0.28997, -0.44278},
    {10000, 0.19032, 0.29326, -0.47888},    {8000, 0.19462, 0.30141, -0.58204},
    {6667, 0.19962, 0.30921, -0.70471},     {5714, 0.20525, 0.31647, -0.84901},
    {5000, 0.21142, 0.32312, -1.0182},      {4444, 0.21807, 0.32909, -1.2168},
    {4000, 0.22511, 0.33439, -1.4512},      {3636, 0.23247, 0.33904, -1.7298},
    {3333, 0.24010, 0.34308, -2.0637},      {3077, 0.24702, 0.34655, -2.4681},
    {2857, 0.25591, 0.34951, -2.9641},      {2667, 0.26400, 0.35200, -3.5841},
    {2500, 0.27218, 0.35407, -4.3633},      {2353, 0.28039, 0.35577, -5.3762},
    {2222, 0.28863, 0.35714, -6.7262},      {2105, 0.29685, 0.35823, -8.5955},
    {2000, 0.30505, 0.35907, -11.324},      {1905, 0.31320, 0.35968, -15.628},
    {1818, 0.32129, 0.36011, -23.325},      {1739, 0.32931, 0.36038, -40.770},
    {1667, 0.33724, 0.36051, -116.45},
};

// Signed distance of a colour from one line in the u, v plane. The sign tells the side, so a
// colour between two neighbouring lines gives distances of opposite sign.
double LineDistance(int row, double u, double v) {
    const Isotemperature& r = kIsotemperature[row];
    return ((v - r.v) - r.t * (u - r.u)) / std::sqrt(1.0 + r.t * r.t);
}

// Converts x, y to u, v and looks for the pair of neighbouring lines that enclose the colour.
// Without such a pair the answer is kNoTemperature; a reading of x = y = 0 ends that way, as it
// lies on the same side of every line.
int Temperature(double x, double y) {
    const double denominator = -2.0 * x + 12.0 * y + 3.0;
    const double u = 4.0 * x / denominator;
    const double v = 6.0 * y / denominator;
    if (!std::isfinite(u) || !std::isfinite(v)) return kNoTemperature;
    for (int i = 0; i < 30; ++i) {
        const double d0 = LineDistance(i, u, v);
        const double d1 = LineDistance(i + 1, u, v);
        if (d0 * d1 > 0.0) continue;
        const double t0 = kIsotemperature[i].temperature;
        const double t1 = kIsotemperature[i + 1].temperature;
        if (d1 == 0.0) return static_cast<int>(t1);
        if (d0 == 0.0) return static_cast<int>(t0);
        // Interpolates the reciprocal of the temperature, not the temperature. Halfway between the
        // lines of 6667 and 5714 this gives 6153, where a plain mean would give 6190.
        const double mired = 1.0 / t0 + (1.0 / t1 - 1.0 / t0) * d0 / (d0 - d1);
        // A hair above the value, so that a colour on a table line is not truncated one kelvin low.
        return static_cast<int>(1.0 / mired + 1e-6);
    }
    return kNoTemperature;
}

// The verification levels: 0, s, 2s, ..., 256 - s and 255 in place of 256.
template <class F>
void ForEachVerificationLevel(int N, F f) {
    const int s = 256 / N;
    for (int l = 0; l <= 256; l += s) f(l == 256 ? 255 : l);
}

}  // namespace
}  // namespace orvane

// The straight branch near black keeps the curve finite in slope and defined at 0: LabF(0) is 16 /
// 116, which makes the lightness 116 * LabF(0) - 16 exactly black.
double WhiteBalanceAlgo::LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// The state between calls is m_verifyIndex: below 256 it is the level to measure next, from 256 on
// the call judges. An N that does not divide 256 is ignored without moving the index.
void WhiteBalanceAlgo::GreyScaleVerificationStep(int N) {
    using namespace orvane;
    if (N <= 0 || N > 256 || 256 % N != 0) return;
    if (m_verifyIndex < 256) {
        const int level = m_verifyIndex;
        if (level == 0) {
            // The meter settles on black before the darkest reading counts.
            Measure(0, 0, 0, 0);
            Sleep(1000);
        }
        LogWhenEnabled(m_pLogger, L"Gray(%d, %d, %d)", level, level, level);
        Measure(level, level, level, 0);
        m_verify_x[level] = m_lastMeasurement[0];
        m_verify_y[level] = m_lastMeasurement[1];
        m_verify_Y[level] = m_lastMeasurement[2];
        LogWhenEnabled(m_pLogger, L"only_measure: m_alTristimulus: x = %6.4lf, y = %6.4lf Y = %6.4lf\n", m_lastMeasurement[0],
                  m_lastMeasurement[1], m_lastMeasurement[2]);
        m_verifyIndex += 256 / N;
        // White is stored at 255, not 256. With N = 16 the index goes 240, 256, and so 255; after
        // white is read it becomes 271, which makes the next call judge.
        if (m_verifyIndex == 256) m_verifyIndex = 255;
        return;
    }
    if (LogEnabled(m_pLogger) && m_pLFDData != nullptr) {
        LogWhenEnabled(m_pLogger, L"Gray Scale Adjustment \nLFD model Code : %x, model Name  : %ls", m_pLFDData->GetModelCode(),
                  StringToWString(m_pLFDData->GetModelName()).c_str());
    }
    m_algorithm1Result = Algorithm1(N);
    m_algorithm2Result = Algorithm2(N);
    LogWhenEnabled(m_pLogger, L"Algorithm1() result is %d \nAlgorithm2() result is %d", m_algorithm1Result,
              m_algorithm2Result);
}

// Averages the exponent that each level between black and white implies, with black subtracted
// from the level and from white. With a span of 300, a rise of 65.9 at level 128 gives about 2.2.
// An average can hide levels that deviate in opposite directions; Algorithm2 looks at levels one
// by one.
int WhiteBalanceAlgo::Algorithm1(int N) {
    using namespace orvane;
    LogAlways(m_pLogger, L"Calculating Gamma for sampling values");
    if (N <= 0 || N > 256 || 256 % N != 0) {
        m_averageGamma = 0.0;
        return 0;
    }
    const int s = 256 / N;
    const double black = m_verify_Y[0];
    const double span = m_verify_Y[255] - black;
    double sum = 0.0;
    int counted = 0;
    std::wostringstream stream;
    // Black and white are left out: their logarithms would be infinite and 0, and the latter is
    // the divisor.
    for (int level = s; level < 255; level += s) {
        double gamma = 0.0;
        const double rise = m_verify_Y[level] - black;
        // A level no brighter than black has no logarithm to take. It is logged as 0 but kept out
        // of the average.
        if (rise > 0.0 && span > 0.0) {
            gamma = std::log(rise / span) / std::log(level / 255.0);
            sum += gamma;
            ++counted;
        }
        stream << FormatLog(L"%d\t\t %lf\n", level, gamma);
    }
    if (LogEnabled(m_pLogger)) m_pLogger->LogStream(0, stream);
    // With nothing counted the average is 0, which is below the lower limit and fails.
    m_averageGamma = counted > 0 ? sum / counted : 0.0;
    LogWhenEnabled(m_pLogger, L"Average Gamma is : %lf", m_averageGamma);
    // A ramp whose white is no brighter than its black gives no gamma at all: that fails.
    if (!std::isfinite(m_averageGamma)) return 0;
    return (m_averageGamma >= kGammaLow && m_averageGamma <= kGammaHigh) ? 1 : 0;
}

// Compares each measured level with an ideal one in Lab and passes if no judged level is off by
// more than kMaxLevelDE. The ideal has the chromaticity of the measured white at every level, so a
// tint in the greys counts as well as a wrong luminance.
int WhiteBalanceAlgo::Algorithm2(int N) {
    using namespace orvane;
    if (N <= 0 || N > 256 || 256 % N != 0) return 0;
    const int s = 256 / N;
    const double wx = m_verify_x[255];
    const double wy = m_verify_y[255];
    const double Yn = m_gs_white[2];
    const double ref[3] = {wx / wy * Yn, Yn, (1.0 - wx - wy) / wy * Yn};
    const double black = m_verify_Y[0];
    const double span = m_verify_Y[255] - black;
    LogAlways(m_pLogger, L"Calcualting DeltaE");

    auto lab = [&](const double c[3], double out[3]) {
        const double fx = LabF(c[0] / ref[0]);
        const double fy = LabF(c[1] / ref[1]);
        const double fz = LabF(c[2] / ref[2]);
        out[0] = 116.0 * fy - 16.0;
        out[1] = 500.0 * (fx - fy);
        out[2] = 200.0 * (fy - fz);
    };

    double deltaE[256] = {};
    double ideal[256] = {};
    ForEachVerificationLevel(N, [&](int level) {
        const double x = m_verify_x[level];
        const double y = m_verify_y[level];
        const double Y = m_verify_Y[level];
        // Light the meter did not see (y = 0 for black) has no chromaticity: X and Z are 0.
        const double measured[3] = {y > 0.0 ? x / y * Y : 0.0, Y, y > 0.0 ? (1.0 - x - y) / y * Y : 0.0};
        // The ideal curve is fitted between the measured ends: level 0 gives the measured black
        // and level 255 the measured white, so these two cannot miss in luminance.
        const double T = std::pow(level / 255.0, orvane::kIdealGamma) * span + black;
        const double target[3] = {wx / wy * T, T, (1.0 - wx - wy) / wy * T};
        double a[3];
        double b[3];
        lab(measured, a);
        lab(target, b);
        ideal[level] = T;
        deltaE[level] = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                  (a[2] - b[2]) * (a[2] - b[2]));
    });
    if (LogEnabled(m_pLogger)) {
        std::wostringstream stream;
        ForEachVerificationLevel(N, [&](int level) { stream << FormatLog(L"%d\t\t %lf\n", level, deltaE[level]); });
        m_pLogger->LogStream(0, stream);
    }

    m_maxDeltaE = 0.0;
    int failures = 0;
    // With N = 16 the judged levels are 64, 80, ..., 240 and 255. Darker levels are computed and
    // logged but do not affect the verdict.
    for (int l = kFirstJudgedLevel; l <= 256; l += s) {
        const int level = l == 256 ? 255 : l;
        const double d = deltaE[level];
        // A NaN compares false here and leaves the maximum alone, so the maximum by itself does
        // not show that the ramp passed.
        if (d > m_maxDeltaE) m_maxDeltaE = d;
        // A level whose difference cannot be computed has not been shown to be within limits.
        if (!std::isfinite(d) || d > kMaxLevelDE) ++failures;
    }
    LogWhenEnabled(m_pLogger, L"nMaximum DeltaE : %lf\ndelta E?? spec NG? ?? : %d?", m_maxDeltaE, failures);

    LogAlways(m_pLogger, L"Calculating Color Temperature for each Sampling levels..");
    int temperature[256] = {};
    // The temperatures are for the log and m_cct; the verdict does not depend on them.
    ForEachVerificationLevel(N, [&](int level) {
        temperature[level] = Temperature(m_verify_x[level], m_verify_y[level]);
    });
    if (LogEnabled(m_pLogger)) {
        std::wostringstream stream;
        ForEachVerificationLevel(N, [&](int level) { stream << FormatLog(L"%d\t\t %d\n", level, temperature[level]); });
        m_pLogger->LogStream(0, stream);
    }
    // Entries between the verification levels are not written and keep what they held before.
    ForEachVerificationLevel(N, [&](int level) {
        m_cct[level] = temperature[level];
        m_deltaE[level] = deltaE[level];
        m_target_Y_level[level] = ideal[level];
    });
    if (LogEnabled(m_pLogger)) {
        std::wostringstream stream;
        stream << L"Target Y \n";
        ForEachVerificationLevel(N, [&](int level) { stream << FormatLog(L"%d\t\t %lf\n", level, ideal[level]); });
        m_pLogger->LogStream(0, stream);
    }
    return failures == 0 ? 1 : 0;
}
