// Verification of a gamma (IDG) run: the display shows grey levels from 24 up through its new
// tables, one reading each, and two checks judge the readings: the average gamma against the
// target, and the colour difference of every level against the target curve.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GammaSampling.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"

namespace {

// The driver starts the cursor here and Algorithm2 judges no level below it, so this value and the
// 24 set in DoGammaCorrectionQ7 have to change together.
constexpr int kFirstLevel = 24;
constexpr int kFullCode = 1020;
// Marks a level without a colour temperature, either because it lies below the first judged level
// or because its point falls outside the table.
constexpr int kNoTemperature = -999;
constexpr double kMaxDeltaE = 1.5;

// Correlated colour temperature of CIE 1960 (u, v) by Robertson's method, over the colour-math
// library's table of his lines; none outside the table.
int RobertsonCct(double u, double v) {
    int count = 0;
    const RobertsonIsotemperature* lines = RobertsonIsotemperatureLines(&count);
    // Reciprocal temperature in 1/K; the 0-mired line stands for 10,000,000 K.
    auto Reciprocal = [&](int i) { return lines[i].mired == 0.0 ? 1.0e-7 : lines[i].mired * 1.0e-6; };
    // Signed distance of the point from line i, measured at right angles to it; t is the line's
    // slope. The sign tells on which side the point lies.
    auto distance = [&](int i) {
        const RobertsonIsotemperature& l = lines[i];
        return ((v - l.v) - (u - l.u) * l.t) / std::sqrt(1.0 + l.t * l.t);
    };
    for (int i = 0; i + 1 < count; ++i) {
        const double di = distance(i);
        const double dn = distance(i + 1);
        // Opposite signs, or a zero, mean the point lies between these two neighbours; the first
        // such pair decides.
        if (di * dn <= 0.0) {
            // Interpolates in reciprocal temperature, not in kelvin. Between lines at 150 and 175
            // mired, distances of 0.002 and -0.003 put the point 0.4 of the way along: 160 mired,
            // about 6250 K.
            const double r = Reciprocal(i) + (Reciprocal(i + 1) - Reciprocal(i)) * di / (di - dn);
            return orvane::TruncToInt(1.0 / r);
        }
    }
    return kNoTemperature;
}

// Grey levels the verification samples: 0, step, 2 step, ... below 256, and 255 once.
std::vector<int> IdgSampledLevels(int step) {
    std::vector<int> levels;
    // The step must be positive or the loop never ends. A step of 8 gives 0 to 248 and then 255; a
    // step of 1 already ends on 255, which is not added twice.
    for (int l = 0; l < 256; l += step) levels.push_back(l);
    if (levels.back() != 255) levels.push_back(255);
    return levels;
}

}  // namespace

// The CIE L*a*b* transfer function: a cube root, with a straight line near zero where the root
// would be too steep. The branches meet at about 0.2069, and the constant 16/116 makes a ratio of
// 0 give a lightness of 0.
double CommonAlgoNuc::LabF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.13793103448275862;
}

// Measures one grey level per call, stores it under its own level number and moves
// m_verifyStartLevel on. The call that finds the cursor beyond 255 measures nothing: it runs both
// checks, stores their flags and stops the driver's loop.
void CommonAlgoNuc::IDG_Verify() {
    // Both checks derive the step in the same way, so they read the very table entries this method
    // fills.
    const int step = orvane::GammaSampling(m_numberOfSteps).VerifyStep(m_bIDGImprovement);
    // The checks judge the sampled levels from 24 up; a sampling without level 24 (8 or 16 steps)
    // starts at its first sampled level above, else it would judge levels it never measured.
    if (m_verifyStartLevel == kFirstLevel && kFirstLevel % step != 0) {
        // Rounds 24 up to a multiple of the step: for a step of 32, (24 + 31) / 32 * 32 = 32. For
        // a step of 16 it is also 32, and a step of 8 keeps 24.
        m_verifyStartLevel = std::min(255, (kFirstLevel + step - 1) / step * step);
    }
    const int level = m_verifyStartLevel;
    const int full = reg_h_active_size;
    const int high = reg_v_active_size;

    if (level > 255) {
        // Clearing the flag lets the driver's loop end after this call; the checks below still
        // finish first, so their flags are ready when the driver reads them.
        bKeepRunning = false;
        m_progressStage = 4;
        if (orvane::LogEnabled(m_pLogger) && m_pLFDData != nullptr) {
            std::wostringstream block;
            block << L"Gray Scale Adjustment \n"
                  << orvane::FormatLog(L"LFD model Code : %x, model Name  : %ls",
                                       static_cast<unsigned>(m_pLFDData->GetModelCode()),
                                       StringToWString(m_pLFDData->GetModelName()).c_str())
                  << orvane::FormatLog(L"\nFirmware Version  : %ls\n",
                                       StringToWString(m_pLFDData->GetFirmwareVersion()).c_str());
            m_pLogger->LogStream(0, block);
        }
        m_verifyFlag1 = Algorithm1();
        m_verifyFlag2 = Algorithm2() ? 1 : 0;
        orvane::LogWhenEnabled(m_pLogger, L"Algorithm1() result is %d\nAlgorithm2() result is %d", m_verifyFlag1,
                               m_verifyFlag2);
        GenPattern(orvane::kPatternModeOff, kFullCode, kFullCode, kFullCode, 0, full, 0, high);
        return;
    }

    m_progressStage = 3;
    orvane::LogWhenEnabled(m_pLogger, L"Gray(%d, %d, %d)", level, level, level);
    m_patternR = m_patternG = m_patternB = 4 * level;
    if (!Meas_new_Y(m_patternR, m_patternG, m_patternB)) {
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorNotAnswering);
        bKeepRunning = false;
        orvane::LogAlways(m_pLogger, L"Gamma::IDG_Verify return unsuccessful from measure!!");
        return;
    }
    const double x = m_alTristimulus[0];
    const double y = m_alTristimulus[1];
    const double Y = m_alTristimulus[2];
    m_verifyTable1[level] = x;
    m_verifyTable2[level] = y;
    m_verifyY[level] = Y;
    orvane::LogWhenEnabled(m_pLogger, L"x = %lf\t y = %lf\t Y = %lf\n", x, y, Y);

    // Darker levels are left out of the history, and a low luminance counts as an error only above
    // level 200, since a dim reading is normal further down.
    if (level > 150) {
        const bool stuck = orvane::StoreAndCheckStuck(m_lumHistory, m_histCount, Y, 5);
        const bool dark = level > 200 && orvane::IsTooDarkForBright(Y);
        if (stuck || dark) {
            SetWindow(0, full, 0, high);
            GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, full, 0, high);
            ReleaseCapture();
            // Returning here leaves the cursor where it is and the checks unrun.
            m_bAbort = 1;
            bKeepRunning = false;
            if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorMeasurement);
            orvane::LogAlways(m_pLogger, L"Gamma::IDG_Verify less than low grey level!!");
            return;
        }
    }

    const bool everyEighth = level % 8 == 0;
    if (m_bIDGImprovement || m_numberOfSteps == 32) {
        // Levels 24, 32 and 40 advance the bar by two points, the others by one.
        m_progressPercent += (everyEighth && level < 41) ? 2 : 1;
    } else if ((m_numberOfSteps == 128 || m_numberOfSteps == 64) && everyEighth) {
        // The finer samplings count only multiples of 8, so the additional levels between them do
        // not push the bar ahead.
        m_progressPercent += 1;
    }
    UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);

    int next = level + step;
    if (next == 256) {
        m_progressPercent = 100;
        UpdateProgress(m_expectedTotal, 100, m_progressStage);
        Sleep(100);
        // Full white has to be measured because both checks take it as their reference. A step of
        // 8 goes from 248 to 255 instead of 256. Coming from 255 with a step of 1, 256 is kept,
        // which sends the next call to the checks.
        if (level != 255) next = 255;
    }
    m_verifyStartLevel = next;
}

// Works out a gamma for each sampled level from its luminance above black, relative to white, and
// passes if the average is within 5 percent of the target: 2.09 to 2.31 for 2.2.
int CommonAlgoNuc::Algorithm1() {
    orvane::LogAlways(m_pLogger, L"Calculating Gamma for sampling values");
    const int step = orvane::GammaSampling(m_numberOfSteps).VerifyStep(m_bIDGImprovement);
    const double black = m_verifyY[0];
    const double span = m_verifyY[255] - black;
    double sum = 0.0;
    int counted = 0;
    // Levels 0 and 255 are left out: the logarithm of 0 is not finite, and that of 255/255 is zero
    // and would be the divisor.
    for (int l = step; l < 255; l += step) {
        const double rise = m_verifyY[l] - black;
        double g = 0.0;
        // A white no brighter than black has no curve to measure a gamma on.
        if (rise > 0.0 && span > 0.0) {
            // For level 128 at 22 percent of the span, ln 0.22 / ln 0.502 = -1.514 / -0.689, about
            // 2.20.
            g = std::log(rise / span) / std::log(l / 255.0);
            sum += g;
            ++counted;
        }
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %lf\n", l, g);
    }
    // With no usable level the average is 0, which fails the check for a positive target gamma.
    m_verifyAvgGamma = counted > 0 ? sum / counted : 0.0;
    orvane::LogWhenEnabled(m_pLogger, L"Average Gamma is : %lf", m_verifyAvgGamma);
    return (m_verifyAvgGamma >= 0.95 * m_e_gamma_r && m_verifyAvgGamma <= 1.05 * m_e_gamma_r) ? 1 : 0;
}

// Compares each measured level with a target that has the chromaticity of the measured level 255
// and a luminance on the gamma curve between measured black and white. It therefore judges how
// well the greys follow the display's white, not how near that white is to the configured target.
// One failing level fails the check.
bool CommonAlgoNuc::Algorithm2() {
    orvane::LogAlways(m_pLogger, L"Calcualting DeltaE");
    const int step = orvane::GammaSampling(m_numberOfSteps).VerifyStep(m_bIDGImprovement);
    const std::vector<int> levels = IdgSampledLevels(step);
    const double x255 = m_verifyTable1[255];
    const double y255 = m_verifyTable2[255];
    // The reference luminance is the white read in the first phase, while its chromaticity comes
    // from the verification's level 255.
    const double Yn = whiteXyY[2];
    const double Xn = x255 / y255 * Yn;
    const double Zn = (1.0 - x255 - y255) / y255 * Yn;
    const double black = m_verifyY[0];
    const double span = m_verifyY[255] - black;

    auto lab = [&](double X, double Y, double Z, double out[3]) {
        out[0] = 116.0 * LabF(Y / Yn) - 16.0;
        out[1] = 500.0 * (LabF(X / Xn) - LabF(Y / Yn));
        out[2] = 200.0 * (LabF(Y / Yn) - LabF(Z / Zn));
    };

    // Levels below 24 are never measured: they keep no colour difference and no temperature.
    std::vector<double> deltaE(levels.size(), 0.0);
    std::vector<double> targetY(levels.size(), 0.0);
    std::vector<double> targetX(levels.size(), 0.0);
    std::vector<double> targetZ(levels.size(), 0.0);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const int l = levels[i];
        const double x = m_verifyTable1[l];
        const double y = m_verifyTable2[l];
        const double Y = m_verifyY[l];
        // At level 255 the power is 1 and the target is the measured white itself, so that level's
        // difference is zero apart from rounding.
        const double Yt = std::pow(l / 255.0, m_e_gamma_r) * span + black;
        targetY[i] = Yt;
        targetX[i] = x255 / y255 * Yt;
        targetZ[i] = (1.0 - x255 - y255) / y255 * Yt;
        if (l >= kFirstLevel) {
            double measured[3];
            double target[3];
            lab(x / y * Y, Y, (1.0 - x - y) / y * Y, measured);
            lab(targetX[i], Yt, targetZ[i], target);
            // The plain Euclidean distance in L*a*b*.
            deltaE[i] = std::sqrt((measured[0] - target[0]) * (measured[0] - target[0]) +
                                  (measured[1] - target[1]) * (measured[1] - target[1]) +
                                  (measured[2] - target[2]) * (measured[2] - target[2]));
        }
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %lf", l, deltaE[i]);
    }

    // A difference that is not a number (a reference or reading the maths cannot use) is no pass.
    double maxDeltaE = 0.0;
    int failures = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] < kFirstLevel) continue;
        const double d = deltaE[i];
        // NaN compares false with any number, so without this test it would slip past the limit
        // below. Such levels count as failures but do not enter the maximum.
        if (!std::isfinite(d)) {
            ++failures;
            continue;
        }
        if (d > maxDeltaE) maxDeltaE = d;
        // A difference of exactly 1.5 still passes.
        if (d > kMaxDeltaE) ++failures;
    }
    m_verifyMaxDeltaE = maxDeltaE;
    orvane::LogWhenEnabled(m_pLogger, L"\nMaximum DeltaE : %lf\ndelta E값이 spec NG인 경우 : %d회", maxDeltaE, failures);

    orvane::LogAlways(m_pLogger, L"x,y values of Color Temperature for each Sampling levels.. ");
    for (int l : levels) {
        const double x = m_verifyTable1[l];
        const double y = m_verifyTable2[l];
        if (x > 0.0 && y > 0.0) orvane::LogWhenEnabled(m_pLogger, L"%d\t\t x: %lf\t\t y: %lf\n", l, x, y);
    }

    orvane::LogAlways(m_pLogger, L"Calculating Color Temperature for each Sampling levels.. ");
    std::vector<int> cct(levels.size(), kNoTemperature);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const int l = levels[i];
        const double x = m_verifyTable1[l];
        const double y = m_verifyTable2[l];
        // The common denominator of the conversion from CIE 1931 x, y to CIE 1960 u, v. For x =
        // 0.3127, y = 0.3290 it is 6.3226, giving u = 0.1978 and v = 0.3122.
        const double d = -2.0 * x + 12.0 * y + 3.0;
        if (l >= kFirstLevel && d != 0.0) cct[i] = RobertsonCct(4.0 * x / d, 6.0 * y / d);
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %d\n", l, cct[i]);
    }

    orvane::LogAlways(m_pLogger, L"Target Y ");
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const int l = levels[i];
        // The result tables are indexed by grey level, not by position in levels, so entries
        // between the sampled levels are not written here. Sampled levels below 24 receive -999
        // and a difference of 0.
        m_verifyCCT[l] = cct[i];
        m_verifyDeltaE[l] = deltaE[i];
        m_verifyTable3[l] = targetY[i];
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %lf\n", l, targetY[i]);
    }
    orvane::LogAlways(m_pLogger, L"Target x");
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Dividing by X + Y + Z turns the target back into chromaticity; as each target was built
        // from level 255's x and y, the logged values repeat that white.
        const double sum = targetX[i] + targetY[i] + targetZ[i];
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %lf\n", levels[i], targetX[i] / sum);
    }
    orvane::LogAlways(m_pLogger, L"Target y");
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double sum = targetX[i] + targetY[i] + targetZ[i];
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %lf\n", levels[i], targetY[i] / sum);
    }
    return failures == 0;
}
