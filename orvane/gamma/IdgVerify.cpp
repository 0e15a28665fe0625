// Verification of a gamma (IDG) run: the display shows grey levels from 24 up through its new
// tables, one reading each, and two checks judge the readings: the average gamma against the
// target, and the colour difference of every level against the target curve.
#include <cmath>
#include <sstream>
#include <vector>

#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Windows.h"

namespace {

constexpr int kFirstLevel = 24;
constexpr int kFullCode = 1020;
constexpr int kNoTemperature = -999;
constexpr double kMaxDeltaE = 1.5;
constexpr int kErrorMisplaced = 1;
constexpr int kErrorDisplay = 10;

// Robertson's isotemperature lines: reciprocal temperature (mired), u, v and slope t.
struct Isotherm {
    double mired;
    double u;
    double v;
    double t;
};
constexpr Isotherm kIsotherms[31] = {
    {0, 0.18006, 0.26352, -0.24341},    {10, 0.18066, 0.26589, -0.25479},
    {20, 0.18133, 0.26846, -0.26876},   {30, 0.18208, 0.27119, -0.28539},
    {40, 0.18293, 0.27407, -0.30470},   {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},   {70, 0.18611, 0.28342, -0.37915},
    {80, 0.18740, 0.28668, -0.40955},   {90, 0.18880, 0.28997, -0.44278},
    {100, 0.19032, 0.29326, -0.47888},  {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471},  {175, 0.20525, 0.31647, -0.84901},
    {200, 0.21142, 0.32312, -1.0182},   {225, 0.21807, 0.32909, -1.2168},
    {250, 0.22511, 0.33439, -1.4512},   {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},   {325, 0.24792, 0.34655, -2.4681},
    {350, 0.25591, 0.34951, -2.9641},   {375, 0.26400, 0.35200, -3.5814},
    {400, 0.27218, 0.35407, -4.3633},   {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},   {475, 0.29685, 0.35823, -8.5955},
    {500, 0.30505, 0.35907, -11.324},   {525, 0.31320, 0.35968, -15.628},
    {550, 0.32129, 0.36011, -23.325},   {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45}};

// Reciprocal temperature in 1/K; the 0-mired line stands for 10,000,000 K.
double Reciprocal(int i) { return i == 0 ? 1.0e-7 : kIsotherms[i].mired * 1.0e-6; }

// Correlated colour temperature of CIE 1960 (u, v) by Robertson's method; none outside the table.
int RobertsonCct(double u, double v) {
    auto distance = [&](int i) {
        const Isotherm& l = kIsotherms[i];
        return ((v - l.v) - (u - l.u) * l.t) / std::sqrt(1.0 + l.t * l.t);
    };
    for (int i = 0; i < 30; ++i) {
        const double di = distance(i);
        const double dn = distance(i + 1);
        if (di * dn <= 0.0) {
            const double r = Reciprocal(i) + (Reciprocal(i + 1) - Reciprocal(i)) * di / (di - dn);
            return orvane::TruncToInt(1.0 / r);
        }
    }
    return kNoTemperature;
}

// Grey levels the verification samples: 0, step, 2 step, ... below 256, and 255 once.
std::vector<int> IdgSampledLevels(int step) {
    std::vector<int> levels;
    for (int l = 0; l < 256; l += step) levels.push_back(l);
    if (levels.back() != 255) levels.push_back(255);
    return levels;
}

// Level distance of the verification: 8 with the IDG improvement, else 256 / steps. A step count
// outside 1..256 (which no completed run has) is taken as the default 128 rather than divided by.
int IdgVerifyStep(bool idgImprovement, int steps) {
    if (idgImprovement) return 8;
    return (steps >= 1 && steps <= 256) ? 256 / steps : 2;
}

}  // namespace

double CommonAlgoNuc::LabF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.13793103448275862;
}

void CommonAlgoNuc::IDG_Verify() {
    const int step = IdgVerifyStep(m_bIDGImprovement, m_numberOfSteps);
    const int level = m_verifyStartLevel;
    const int full = reg_h_active_size;
    const int high = reg_v_active_size;

    if (level > 255) {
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
        GenPattern(0, kFullCode, kFullCode, kFullCode, 0, full, 0, high);
        return;
    }

    m_progressStage = 3;
    orvane::LogWhenEnabled(m_pLogger, L"Gray(%d, %d, %d)", level, level, level);
    m_patternR = m_patternG = m_patternB = 4 * level;
    if (!Meas_new_Y(m_patternR, m_patternG, m_patternB)) {
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, kErrorDisplay);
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

    if (level > 150) {
        const int newest = orvane::AppendLuminance(m_lumHistory, m_histCount, orvane::TruncToInt(Y));
        const bool stuck = newest > 5 && IsLuminanceStuck(m_lumHistory, newest);
        const bool dark = level > 200 && Y < 50.0;
        if (stuck || dark) {
            SetWindow(0, full, 0, high);
            GenPattern(0, 0, 0, 0, 0, full, 0, high);
            ReleaseCapture();
            m_bAbort = 1;
            bKeepRunning = false;
            if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, kErrorMisplaced);
            orvane::LogAlways(m_pLogger, L"Gamma::IDG_Verify less than low grey level!!");
            return;
        }
    }

    const bool everyEighth = level % 8 == 0;
    if (m_bIDGImprovement || m_numberOfSteps == 32) {
        m_progressPercent += (everyEighth && level < 41) ? 2 : 1;
    } else if ((m_numberOfSteps == 128 || m_numberOfSteps == 64) && everyEighth) {
        m_progressPercent += 1;
    }
    UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);

    int next = level + step;
    if (next == 256) {
        m_progressPercent = 100;
        UpdateProgress(m_expectedTotal, 100, m_progressStage);
        Sleep(100);
        if (level != 255) next = 255;
    }
    m_verifyStartLevel = next;
}

int CommonAlgoNuc::Algorithm1() {
    orvane::LogAlways(m_pLogger, L"Calculating Gamma for sampling values");
    const int step = IdgVerifyStep(m_bIDGImprovement, m_numberOfSteps);
    const double black = m_verifyY[0];
    const double span = m_verifyY[255] - black;
    double sum = 0.0;
    int counted = 0;
    for (int l = step; l < 255; l += step) {
        const double rise = m_verifyY[l] - black;
        double g = 0.0;
        // A white no brighter than black has no curve to measure a gamma on.
        if (rise > 0.0 && span > 0.0) {
            g = std::log(rise / span) / std::log(l / 255.0);
            sum += g;
            ++counted;
        }
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %lf\n", l, g);
    }
    m_verifyAvgGamma = counted > 0 ? sum / counted : 0.0;
    orvane::LogWhenEnabled(m_pLogger, L"Average Gamma is : %lf", m_verifyAvgGamma);
    return (m_verifyAvgGamma >= 0.95 * m_e_gamma_r && m_verifyAvgGamma <= 1.05 * m_e_gamma_r) ? 1 : 0;
}

bool CommonAlgoNuc::Algorithm2() {
    orvane::LogAlways(m_pLogger, L"Calcualting DeltaE");
    const int step = IdgVerifyStep(m_bIDGImprovement, m_numberOfSteps);
    const std::vector<int> levels = IdgSampledLevels(step);
    const double x255 = m_verifyTable1[255];
    const double y255 = m_verifyTable2[255];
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
        const double Yt = std::pow(l / 255.0, m_e_gamma_r) * span + black;
        targetY[i] = Yt;
        targetX[i] = x255 / y255 * Yt;
        targetZ[i] = (1.0 - x255 - y255) / y255 * Yt;
        if (l >= kFirstLevel) {
            double measured[3];
            double target[3];
            lab(x / y * Y, Y, (1.0 - x - y) / y * Y, measured);
            lab(targetX[i], Yt, targetZ[i], target);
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
        if (!std::isfinite(d)) {
            ++failures;
            continue;
        }
        if (d > maxDeltaE) maxDeltaE = d;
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
        const double d = -2.0 * x + 12.0 * y + 3.0;
        if (l >= kFirstLevel && d != 0.0) cct[i] = RobertsonCct(4.0 * x / d, 6.0 * y / d);
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %d\n", l, cct[i]);
    }

    orvane::LogAlways(m_pLogger, L"Target Y ");
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const int l = levels[i];
        m_verifyCCT[l] = cct[i];
        m_verifyDeltaE[l] = deltaE[i];
        m_verifyTable3[l] = targetY[i];
        orvane::LogWhenEnabled(m_pLogger, L"%d\t\t %lf\n", l, targetY[i]);
    }
    orvane::LogAlways(m_pLogger, L"Target x");
    for (std::size_t i = 0; i < levels.size(); ++i) {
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
