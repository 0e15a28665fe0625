// The second coefficient search of one grey level of the IDG gamma correction, its step table, and
// the helpers that the first search, the inversion repairs and the table builders share.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GammaSampling.h"
#include "orvane/core/LogFormat.h"
#include "orvane/gamma/IdgCoefficients.h"

namespace orvane {

// Moves the red, green and blue coefficients of one grey level in small integer steps until
// measured white lands within m_xyTolerance of the target chromaticity. SecondAlgorithm starts
// from the table entry and the errors left by the first search, then repeats step, clamp, matrix,
// measurement and comparison. An accepted try is checked against level 0 and a higher level, and
// goes to PreventCoeffInversion16bit if it breaks their order. When the tries run out, the closest
// one is kept. Last comes a check for equal 8-bit codes, whose collision count carries over to
// later calls through CommonAlgoNuc.
IdgCode IdgCodeOf(int coeff, int fullScale) {
    // The product is unsigned on purpose: near 1.0 it passes the signed range.
    const std::uint32_t product = static_cast<std::uint32_t>(fullScale) * static_cast<std::uint32_t>(coeff);
    // Division by 65536 rounds down, so full scale is not quite reached: with fullScale and coeff
    // both 65535, linear is 65534, code16 is 65534 and code8 is 255.
    const std::uint32_t linear = product / 65536u;
    const int code16 = TruncToInt(std::pow(static_cast<double>(linear) / 65535.0, 0.45454) * 65535.0);
    return {code16, code16 / 256};
}

IdgCode IdgCodeOfEntry(double entry, int fullScale) {
    return IdgCodeOf(TruncToInt(entry * 65535.0), fullScale);
}

// Cuts toward zero, for either sign: 0.00019 becomes 0.0001 and -0.00019 becomes -0.0001. Errors
// smaller than 0.0001 count as zero.
double IdgTruncTo4(double d) { return std::trunc(d * 10000.0) / 10000.0; }

void IdgDiagonal(const double c[3], double m[3][3]) {
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) m[r][k] = (r == k) ? c[r] : 0.0;
    }
}

// Both bounds are strict, so a coefficient equal to its neighbour's counts as an inversion. The
// caller must set m_upperOffset first. The loop does not stop at the first failing channel,
// because callers log m_upperCoeff and m_level0Coeff for all three.
bool IdgInsideWindow(CommonAlgoNuc& e, int level, const int coeff[3]) {
    const int upper = std::min(level + e.m_upperOffset, 255);
    const double* tables[3] = {e.m_pCoefR, e.m_pCoefG, e.m_pCoefB};
    bool inside = true;
    for (int c = 0; c < 3; ++c) {
        e.m_upperCoeff[c] = TruncToInt(tables[c][upper] * 65535.0);
        e.m_level0Coeff[c] = TruncToInt(tables[c][0] * 65535.0);
        if (!(e.m_level0Coeff[c] < coeff[c] && coeff[c] < e.m_upperCoeff[c])) inside = false;
    }
    return inside;
}

// Works on the table entries, so the level's final coefficients must be stored before the call. A
// run of colliding levels stays pending across calls; the first level without a collision closes
// it and becomes the bottom of the interpolation.
void IdgCheckCodeCollision(CommonAlgoNuc& e, int level, int step) {
    const double* tables[3] = {e.m_pCoefR, e.m_pCoefG, e.m_pCoefB};
    const int upper = std::min(level + e.m_upperOffset, 255);
    for (int c = 0; c < 3; ++c) {
        e.m_nowCode8[c] = IdgCodeOfEntry(tables[c][level], e.m_lutFullScale).code8;
        e.m_upperCode8[c] = IdgCodeOfEntry(tables[c][upper], e.m_lutFullScale).code8;
        e.m_level0Code8[c] = IdgCodeOfEntry(tables[c][0], e.m_lutFullScale).code8;
    }
    const int* now = e.m_nowCode8;
    const int* up = e.m_upperCode8;
    const int* zero = e.m_level0Code8;
    // Green alone is enough for a collision, while red and blue must match together. Codes 100,
    // 120, 90 against 100, 121, 91 pass: red is equal, but green and blue differ.
    const bool collision = now[1] == up[1] || (now[0] == up[0] && now[2] == up[2]) ||
                           now[1] == zero[1] || (now[0] == zero[0] && now[2] == zero[2]);
    int bottom = level;
    if (collision) {
        e.m_collisionPending = 1;
        e.m_collisionRunEnded = 0;
        e.m_collisionCount += 1;
        LogAlways(e.m_pLogger, L"8bit R, G, B data 역전 발생");
        if (level == step) {
            // Nothing is sampled below: the run closes here with level 0 as its bottom.
            e.m_collisionRunEnded = 1;
            // The bottom moves down from level step to level 0, so the offset grows by one step to
            // keep pointing at the same upper level. With step 8 and offset 16, 8 + 16 and 0 + 24
            // both give 24.
            e.m_upperOffset += step;
            bottom = 0;
        }
    } else {
        // Set even when no run was open; m_collisionPending decides whether there is anything to
        // interpolate.
        e.m_collisionRunEnded = 1;
        e.m_collisionCount = 0;
        LogAlways(e.m_pLogger, L"8bit R, G, B data 역전 없음");
    }
    if (e.m_collisionRunEnded == 1 && e.m_collisionPending == 1) {
        LogWhenEnabled(e.m_pLogger,
                       L"previous 8 bit of R, G, B : %d, %d, %d   now 8 bit of R, G, B : %d, %d, %d\n",
                       up[0], up[1], up[2], now[0], now[1], now[2]);
        e.InterpolateToPreventInversion(bottom);
        e.m_collisionPending = 0;
        e.m_collisionCount = 0;
    }
}

}  // namespace orvane

namespace {

// Step magnitude of one chromaticity error component.
int StepMagnitude(double d, double tol) {
    // The bands include their lower edge: 0.007 gives 5, and exactly 0.01 gives 10. The tolerance
    // matters just below 0.001; from there upward a step is taken whatever its value.
    const double a = std::fabs(d);
    if (a >= 0.01) return 10;
    if (a >= 0.005) return 5;
    if (a >= 0.001) return 2;
    if (a > tol && a < 0.001) return 1;
    return 0;
}

int SignedStep(double d, int coeff, double tol) {
    const int magnitude = StepMagnitude(d, tol);
    // A zero coefficient is never stepped downward.
    return (d > 0.0 || coeff == 0) ? magnitude : -magnitude;
}

const wchar_t kRuler[] =
    L"---- -------- -------- -------- \t-------------  -------------  ------------- --------- "
    L"--------- --------- ------- ------- ------- --------- --------- \n";
const wchar_t kHeader[] =
    L"iter dR(8bit) dG(8bit) dB(8bit) \tcoeff_Rx65535  coeff_Gx65535  coeff_Bx65535  dR(16bit) "
    L"dG(16bit) dB(16bit)    DE      x       y       Y    target Y   Δx   Δy  |Δx|+|Δy|   "
    L"(Δx^2+Δy^2)^(1/2)\t\tΔY\t\tpercent Y\n";
const wchar_t kRowFirst[] =
    L"%4d  %3d        %3d      %3d        %5d       %5d       %5d\t\t%5d       %5d       %5d\t\t%6.4lf\t";
const wchar_t kWindowList[] =
    L"coeff_Rx65535, coeff_Gx65535, coeff_Bx65535 :%5d  %5d  %5d       0 level coeff_Rx65535, G, B : "
    L"%5d  %5d  %5d   previous level coeff_Rx65535, G, B : %5d  %5d  %5d\n";

}  // namespace

// Red answers to the x error and green to the y error. Either pointer may be null when that step
// isn't wanted.
void CommonAlgoNuc::GetStepFromDeltaXY(double dx, double dy, int coeffR, int coeffG, int* stepR,
                                       int* stepG) {
    if (stepR != nullptr) *stepR = SignedStep(dx, coeffR, m_xyTolerance);
    if (stepG != nullptr) *stepG = SignedStep(dy, coeffG, m_xyTolerance);
}

namespace {

// One step of the search: blue rises when the reading lies above and right of the target and the
// next level above leaves room, otherwise red and green follow the step table.
void StepCoefficients(CommonAlgoNuc& e, int level, int step, bool oscillationRule) {
    const double dx = e.m_delta_x;
    const double dy = e.m_delta_y;
    // Raising blue pulls x and y down together, which red and green steps can't do as directly.
    // Both errors must be beyond -0.01: -0.015 and -0.012 add 2 to blue, while -0.025 and -0.012
    // add 3.
    if (dx < 0.0 && dy < 0.0 && std::fabs(dx) > 0.01 && std::fabs(dy) > 0.01) {
        // Room is judged against the entry one step up, not against m_upperOffset. Without it the
        // try falls through to the red and green steps.
        const int ceiling = orvane::TruncToInt(e.m_pCoefB[std::min(level + step, 255)] * 65535.0);
        if (ceiling > e.m_coeffB + 1) {
            e.m_coeffB += (std::fabs(dx) > 0.02 || std::fabs(dy) > 0.02) ? 3 : 2;
            return;
        }
    }
    e.GetStepFromDeltaXY(dx, dy, e.m_coeffR, e.m_coeffG, &e.m_stepR, &e.m_stepG);
    e.m_coeffR += e.m_stepR;
    e.m_coeffG += e.m_stepG;
    if (!oscillationRule) return;
    // Coming back to the value of two tries ago: take the step back and go half as far.
    if (e.m_coeffR == e.m_prevPrevCoeff[0]) {
        // Breaks a swing between two values. From 40000 to 40005, a step of -5 would return to
        // 40000; it is undone and -2 is used, giving 40003. A step of 1 halves to 0, so the
        // coefficient stays where it was.
        e.m_coeffR -= e.m_stepR;
        e.m_stepR /= 2;
        e.m_coeffR += e.m_stepR;
    }
    if (e.m_coeffG == e.m_prevPrevCoeff[1]) {
        e.m_coeffG -= e.m_stepG;
        e.m_stepG /= 2;
        e.m_coeffG += e.m_stepG;
    }
}

void ClampAndCode8(CommonAlgoNuc& e) {
    // Must come before the codes are computed: a coefficient of 3 stepped by -5 is -2, which the
    // unsigned product in IdgCodeOf would turn into a huge value.
    e.ClampToZero(&e.m_coeffR);
    e.ClampToZero(&e.m_coeffG);
    e.ClampToZero(&e.m_coeffB);
    e.m_dR1 = orvane::IdgCodeOf(e.m_coeffR, e.m_lutFullScale).code8;
    e.m_dG1 = orvane::IdgCodeOf(e.m_coeffG, e.m_lutFullScale).code8;
    e.m_dB1 = orvane::IdgCodeOf(e.m_coeffB, e.m_lutFullScale).code8;
    e.ClampToZero(&e.m_dR1);
    e.ClampToZero(&e.m_dG1);
    e.ClampToZero(&e.m_dB1);
}

// Writes the try's diagonal, measures full white and derives the errors of the reading.
void MeasureTry(CommonAlgoNuc& e) {
    e.m_coeffD[0] = e.m_coeffR / 65535.0;
    e.m_coeffD[1] = e.m_coeffG / 65535.0;
    e.m_coeffD[2] = e.m_coeffB / 65535.0;
    e.ClipAndNormalize3(e.m_coeffD);
    double m[3][3];
    orvane::IdgDiagonal(e.m_coeffD, m);
    // The matrix has to be in place before the measurement, or the reading would belong to the
    // previous try.
    e.SetCCMatrix(m);
    e.MeasureWhiteXYZ();
    e.m_DE = e.DeltaE76(e.DigitalWhite, e.Theoretical_TW, e.Measured_White);
    e.m_code16R = orvane::IdgCodeOf(e.m_coeffR, e.m_lutFullScale).code16;
    e.m_code16G = orvane::IdgCodeOf(e.m_coeffG, e.m_lutFullScale).code16;
    e.m_code16B = orvane::IdgCodeOf(e.m_coeffB, e.m_lutFullScale).code16;
    e.ClampToZero(&e.m_code16R);
    e.ClampToZero(&e.m_code16G);
    e.ClampToZero(&e.m_code16B);
    // Despite its name, m_alTristimulus is read here as x, y and luminance, not as X, Y and Z.
    e.m_meas_x = e.m_alTristimulus[0];
    e.m_meas_y = e.m_alTristimulus[1];
    e.m_measLum = e.m_alTristimulus[2];
    e.m_delta_x = orvane::IdgTruncTo4(e.m_idgTargetX - e.m_meas_x);
    e.m_delta_y = orvane::IdgTruncTo4(e.m_idgTargetY - e.m_meas_y);
    // Built from the truncated errors, so 0.0003 and 0.0004 give 0.0005. This distance decides
    // both acceptance and which try is best.
    e.m_xyDistance = std::sqrt(e.m_delta_x * e.m_delta_x + e.m_delta_y * e.m_delta_y);
    e.m_deltaLum = e.m_levelTargetY - e.m_measLum;
    e.m_percent_Y = e.m_levelTargetY != 0.0 ? e.m_deltaLum / e.m_levelTargetY * 100.0 : 0.0;
}

void LogRow(CommonAlgoNuc& e, int n, const wchar_t* second) {
    // The second format must take ten doubles in the order passed below; its spacing differs
    // between the first row and the later ones.
    if (!orvane::LogEnabled(e.m_pLogger)) return;
    std::wstring row = orvane::FormatLog(kRowFirst, n, e.m_dR1, e.m_dG1, e.m_dB1, e.m_coeffR,
                                         e.m_coeffG, e.m_coeffB, e.m_code16R, e.m_code16G,
                                         e.m_code16B, e.m_DE);
    row += orvane::FormatLog(second, e.m_meas_x, e.m_meas_y, e.m_measLum, e.m_levelTargetY,
                             e.m_delta_x, e.m_delta_y, std::fabs(e.m_delta_x) + std::fabs(e.m_delta_y),
                             e.m_xyDistance, e.m_deltaLum, e.m_percent_Y);
    orvane::LogAlways(e.m_pLogger, row.c_str());
}

// Copies the codes that MeasureTry derived, so it must follow it. The distance isn't stored here;
// the caller keeps m_bestXyDistance.
void StoreBest(CommonAlgoNuc& e, int level) {
    e.m_bestCoeff[0] = e.m_coeffR;
    e.m_bestCoeff[1] = e.m_coeffG;
    e.m_bestCoeff[2] = e.m_coeffB;
    e.m_bestCoefR[level] = e.m_coeffR / 65535.0;
    e.m_bestCoefG[level] = e.m_coeffG / 65535.0;
    e.m_bestCoefB[level] = e.m_coeffB / 65535.0;
    e.m_bestCode16[0] = e.m_code16R;
    e.m_bestCode16[1] = e.m_code16G;
    e.m_bestCode16[2] = e.m_code16B;
}

// A try within the tolerance: stored when it keeps the order of the levels, otherwise repaired by
// the inversion search.
void AcceptTry(CommonAlgoNuc& e, int level, int step, bool firstTry) {
    // Skips the levels of an open collision run. With step 8, if 80 and 72 have just collided, the
    // count is 2 and level 64 is compared with 64 + 24 = 88.
    e.m_upperOffset = step * (1 + e.m_collisionCount);
    const int coeff[3] = {e.m_coeffR, e.m_coeffG, e.m_coeffB};
    // Checked before the table is written: at level 255 the upper entry is the level's own, and it
    // must still hold the old value.
    const bool inside = orvane::IdgInsideWindow(e, level, coeff);
    e.m_pCoefR[level] = e.m_coeffR / 65535.0;
    e.m_pCoefG[level] = e.m_coeffG / 65535.0;
    e.m_pCoefB[level] = e.m_coeffB / 65535.0;
    if (inside) {
        if (firstTry) {
            orvane::LogWhenEnabled(e.m_pLogger, L"CC Matrix 역전 없음\n");
            orvane::LogWhenEnabled(
                e.m_pLogger,
                L"again write final data is delta_1st time (Δx, Δy, (Δx^2+Δy^2)^(1/2), coeff_Rx65535, "
                L"coeff_Gx65535, coeff_Bx65535)                      %6.4f\t %6.4f\t %6.4f\t %5d\t %5d\t %5d\n",
                e.m_delta_x, e.m_delta_y, e.m_xyDistance, e.m_coeffR, e.m_coeffG, e.m_coeffB);
        } else {
            orvane::LogWhenEnabled(e.m_pLogger, L"CC Matrix 역전 없음\nFinal Data\n");
            orvane::LogWhenEnabled(
                e.m_pLogger,
                L"again write final data (Δx, Δy, (Δx^2+Δy^2)^(1/2), coeff_Rx65535, coeff_Gx65535, "
                L"coeff_Bx65535)                          %6.4f, %6.4f,  %6.4f,%5d, %5d, %5d\n",
                e.m_delta_x, e.m_delta_y, e.m_xyDistance, e.m_coeffR, e.m_coeffG, e.m_coeffB);
        }
        e.m_secondSearchActive = false;
        return;
    }
    if (orvane::LogEnabled(e.m_pLogger)) {
        const std::wstring list = orvane::FormatLog(
            kWindowList, e.m_coeffR, e.m_coeffG, e.m_coeffB, e.m_level0Coeff[0], e.m_level0Coeff[1],
            e.m_level0Coeff[2], e.m_upperCoeff[0], e.m_upperCoeff[1], e.m_upperCoeff[2]);
        if (firstTry) {
            orvane::LogAlways(e.m_pLogger, L"CC Matrix 역전 발생\n");
            orvane::LogAlways(e.m_pLogger, list.c_str());
        } else {
            orvane::LogAlways(e.m_pLogger, (L"CC Matrix 역전 발생\n" + list).c_str());
        }
    }
    // The rejected try is already in the tables when the repair starts. The search ends
    // afterwards, whatever the repair achieved.
    e.PreventCoeffInversion16bit(level, e.m_inversionTryLimit);
    e.m_secondSearchActive = false;
}

}  // namespace

void CommonAlgoNuc::SecondAlgorithm(int level) {
    // Without tables or with a level or step count outside the run's range there is nothing to
    // search (and the step would divide by zero or index past the tables).
    if (m_pCoefR == nullptr || m_pCoefG == nullptr || m_pCoefB == nullptr) return;
    const orvane::GammaSampling sampling(m_numberOfSteps);
    if (!sampling.Usable() || level < 0 || level > 255) return;
    const int step = sampling.Step();

    int n = 9;
    // The first step uses the errors of the first search; the measurement below refreshes x, y and
    // luminance, but not these two.
    m_delta_x = orvane::IdgTruncTo4(m_first_delta_x);
    m_delta_y = orvane::IdgTruncTo4(m_first_delta_y);
    m_deltaLum = m_first_deltaLum;
    m_coeffR = orvane::TruncToInt(m_pCoefR[level] * 65535.0);
    m_coeffG = orvane::TruncToInt(m_pCoefG[level] * 65535.0);
    m_coeffB = orvane::TruncToInt(m_pCoefB[level] * 65535.0);
    ClampToZero(&m_coeffR);
    ClampToZero(&m_coeffG);
    ClampToZero(&m_coeffB);
    m_coeffD[0] = m_pCoefR[level];
    m_coeffD[1] = m_pCoefG[level];
    m_coeffD[2] = m_pCoefB[level];
    ClipAndNormalize3(m_coeffD);
    double matrix[3][3];
    orvane::IdgDiagonal(m_coeffD, matrix);
    SetCCMatrix(matrix);

    m_patternR = 1020;
    m_patternG = 1020;
    m_patternB = 1020;
    if (!Meas_new_Y(1020, 1020, 1020)) return;
    m_meas_x = m_alTristimulus[0];
    m_meas_y = m_alTristimulus[1];
    m_measLum = m_alTristimulus[2];
    m_deltaLum = m_levelTargetY - m_measLum;

    orvane::LogWhenEnabled(m_pLogger,
                           L"CC : %5d %5d %5d\nThis is the last result for 1st algorithm (CC Matrix)\n",
                           orvane::TruncToInt(m_coeffD[0] * 65535.0),
                           orvane::TruncToInt(m_coeffD[1] * 65535.0),
                           orvane::TruncToInt(m_coeffD[2] * 65535.0));
    orvane::LogWhenEnabled(m_pLogger, L"△Y (1st algorithm) : %6.4lf (now) : %6.4lf\n",
                           m_first_deltaLum, m_deltaLum);

    for (int c = 0; c < 3; ++c) {
        // Zero stands for no history yet. In the first pass of the loop the swing rule can
        // therefore match just a coefficient that has stepped to 0.
        m_prevCoeff[c] = 0;
        m_prevPrevCoeff[c] = 0;
    }
    StepCoefficients(*this, level, step, false);
    ClampAndCode8(*this);
    // Tries are numbered from 10, and m_iterLimit counts on the same scale: a limit of 30 allows
    // tries 11 to 30 in the loop.
    n = 10;

    if (orvane::LogEnabled(m_pLogger)) {
        std::wstring head = L"\nSecond Algorithm Use!\n";
        head += kRuler;
        head += kHeader;
        head += kRuler;
        orvane::LogAlways(m_pLogger, head.c_str());
    }

    MeasureTry(*this);
    // Stored unconditionally, so there is a best try to fall back on even if later ones are all
    // worse.
    StoreBest(*this, level);
    LogRow(*this, n,
           L"      %lf\t %lf\t %lf\t %lf\t %6.4f\t %6.4f\t\t%6.4f\t\t   %6.4f\t\t  %6.4f\t\t %6.4f\n");

    if (m_xyDistance > m_xyTolerance) {
        m_bestXyDistance = m_xyDistance;
        m_secondSearchActive = true;
    } else {
        AcceptTry(*this, level, step, true);
    }

    while (m_secondSearchActive) {
        // The older history must be shifted before m_prevCoeff is overwritten, or both would hold
        // the same try.
        for (int c = 0; c < 3; ++c) m_prevPrevCoeff[c] = m_prevCoeff[c];
        m_prevCoeff[0] = m_coeffR;
        m_prevCoeff[1] = m_coeffG;
        m_prevCoeff[2] = m_coeffB;

        const int blueBefore = m_coeffB;
        StepCoefficients(*this, level, step, true);
        const bool redGreenStepped = m_coeffB == blueBefore;
        if (redGreenStepped && m_coeffR == m_prevPrevCoeff[0] && m_coeffG == m_prevPrevCoeff[1] &&
            m_coeffB == m_prevPrevCoeff[2]) {
            m_coeffR -= m_stepR;
            m_coeffG -= m_stepG;
            m_stepR /= 2;
            m_stepG /= 2;
            m_coeffR += m_stepR;
            m_coeffG += m_stepG;
        }
        ClampAndCode8(*this);
        n += 1;

        MeasureTry(*this);
        LogRow(*this, n,
               L"       %lf\t %lf\t %lf\t %lf\t %6.4f\t %6.4f\t %6.4f\t\t%6.4f\t  %6.4f\t\t%6.4f\n");

        // Strictly smaller, so of two equally close tries the earlier one stays.
        if (m_xyDistance < m_bestXyDistance) {
            m_bestXyDistance = m_xyDistance;
            StoreBest(*this, level);
            m_best_delta_x = m_delta_x;
            m_best_delta_y = m_delta_y;
        }

        // Tested before the limit, so a last try within tolerance is still accepted and checked
        // for inversion.
        if (m_xyDistance <= m_xyTolerance) {
            AcceptTry(*this, level, step, false);
        } else if (n >= m_iterLimit) {
            // Out of tries: the best one stays; an inversion it may have is only reported.
            m_secondSearchActive = false;
            // Coefficients, table entries and codes go back together, so that the checks below see
            // one and the same try.
            m_coeffR = m_bestCoeff[0];
            m_coeffG = m_bestCoeff[1];
            m_coeffB = m_bestCoeff[2];
            m_pCoefR[level] = m_bestCoefR[level];
            m_pCoefG[level] = m_bestCoefG[level];
            m_pCoefB[level] = m_bestCoefB[level];
            m_code16R = m_bestCode16[0];
            m_code16G = m_bestCode16[1];
            m_code16B = m_bestCode16[2];
            m_xyDistance = m_bestXyDistance;
            // AcceptTry doesn't run on this path, and the collision check after the loop needs
            // this offset.
            m_upperOffset = step * (1 + m_collisionCount);
            const int coeff[3] = {m_coeffR, m_coeffG, m_coeffB};
            const bool inside = orvane::IdgInsideWindow(*this, level, coeff);
            if (orvane::LogEnabled(m_pLogger)) {
                std::wstring text;
                if (inside) {
                    text = orvane::FormatLog(
                        L"CC Matrix 역전 없음\nFinal Data\nabs(delta Y) : %6.4f, coeff_Rx65535, coeff_Gx65535, "
                        L"coeff_Bx65535 :%5d  %5d  %5d       0 level coeff_Rx65535, G, B : %5d  %5d  %5d   "
                        L"previous level coeff_Rx65535, G, B : %5d  %5d  %5d\n",
                        m_deltaLum, m_coeffR, m_coeffG, m_coeffB, m_level0Coeff[0], m_level0Coeff[1],
                        m_level0Coeff[2], m_upperCoeff[0], m_upperCoeff[1], m_upperCoeff[2]);
                } else {
                    text = L"CC Matrix 역전 발생\n" +
                           orvane::FormatLog(kWindowList, m_coeffR, m_coeffG, m_coeffB, m_level0Coeff[0],
                                             m_level0Coeff[1], m_level0Coeff[2], m_upperCoeff[0],
                                             m_upperCoeff[1], m_upperCoeff[2]);
                }
                orvane::LogAlways(m_pLogger, text.c_str());
            }
        }
    }

    orvane::IdgCheckCodeCollision(*this, level, step);

    // Puts the identity matrix back, so that later measurements don't carry this level's
    // coefficients.
    const double unit[3] = {1.0, 1.0, 1.0};
    orvane::IdgDiagonal(unit, matrix);
    SetCCMatrix(matrix);
}
