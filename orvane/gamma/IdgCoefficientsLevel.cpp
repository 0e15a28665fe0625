// The per-level white balance of the IDG gamma correction: one sampled grey level per call of
// WB_Calib (first search, and the second search when it misses), and the final stage that builds
// the gamma tables and sends them to the display.
#include <algorithm>
#include <cmath>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GammaSampling.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/gamma/IdgCoefficients.h"
#include "orvane/gamma/IdgLut.h"

namespace orvane {
// Luminance in cd/m2 taken off the white in the target of every level. WB_Calib sets it from the
// shortfall of level 255 and raises it while that level stays out of reach. It is a global, so it
// belongs to no single engine and keeps its value until it is written again.
double idgSubtractValue = 0.0;
}

namespace {

// Large enough to survive truncation: 3.1e-05 x 65535 is 2.03, which becomes 2 and not 0.
constexpr double kSmallestCoefficient = 3.1e-05;

// Only tells the user interface, and does nothing without a helper. Stopping the scheduler is left
// to the caller.
void ReportError(CommonAlgoNuc& e, int code) {
    if (e.m_pGUIHelper != nullptr) e.m_pGUIHelper->ReportError(e.videoWallIndex, 0, code);
}

void PatternOffFullWindow(CommonAlgoNuc& e) {
    e.GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, e.reg_h_active_size, 0, e.reg_v_active_size);
    e.SetWindow(0, e.reg_h_active_size, 0, e.reg_v_active_size);
}

// Advances the progress once per level counter. Level 255 can run several times with the same
// counter, and those repeats must not add up. With 128 steps the counter falls by 2 and every
// fourth level adds 1 percent; step counts without a case leave the percentage alone.
void ProgressStep(CommonAlgoNuc& e, int counter) {
    if (counter == e.m_progressLastLevel) return;
    e.m_progressLastLevel = counter;
    int& percent = e.m_progressPercent;
    switch (e.m_numberOfSteps) {
        case 128:
            if (counter % 8 == 0) percent += 1;
            break;
        case 64:
            if (percent < 95 && (counter % 8 == 0 || counter % 6 == 0)) percent += 1;
            break;
        case 32:
            if (percent < 95) percent += (counter % 8 == 0 && counter <= 40) ? 2 : 1;
            break;
        default:
            break;
    }
}

// The 16-bit order of a level that passed the first search, then its 8-bit collision check.
void CheckPassedLevel(CommonAlgoNuc& e, int level, int step) {
    // Levels in an open collision run are skipped when looking for the upper neighbour: with a
    // step of 2 and 3 collisions the distance is 8. Interpolation later derives the 3 levels to
    // fill from the same number.
    e.m_upperOffset = step * (1 + e.m_collisionCount);
    // The window search starts from these members, so they must be set from the level's entries
    // before PreventCoeffInversion16bit can be called.
    e.m_coeffR = orvane::TruncToInt(e.m_pCoefR[level] * 65535.0);
    e.m_coeffG = orvane::TruncToInt(e.m_pCoefG[level] * 65535.0);
    e.m_coeffB = orvane::TruncToInt(e.m_pCoefB[level] * 65535.0);
    const int coeff[3] = {e.m_coeffR, e.m_coeffG, e.m_coeffB};
    e.m_code16R = orvane::IdgCodeOf(e.m_coeffR, e.m_lutFullScale).code16;
    e.m_code16G = orvane::IdgCodeOf(e.m_coeffG, e.m_lutFullScale).code16;
    e.m_code16B = orvane::IdgCodeOf(e.m_coeffB, e.m_lutFullScale).code16;
    if (orvane::IdgInsideWindow(e, level, coeff)) {
        orvane::LogAlways(e.m_pLogger, L"CC Matrix 역전 없음");
    } else {
        orvane::LogAlways(e.m_pLogger, L"CC Matrix 역전 발생");
        orvane::LogWhenEnabled(
            e.m_pLogger,
            L"coeff_Rx65535, coeff_Gx65535, coeff_Bx65535 :%5d  %5d  %5d       0 level coeff_Rx65535, G, B : "
            L"%5d  %5d  %5d   previous level coeff_Rx65535, G, B : %5d  %5d  %5d\n",
            coeff[0], coeff[1], coeff[2], e.m_level0Coeff[0], e.m_level0Coeff[1], e.m_level0Coeff[2],
            e.m_upperCoeff[0], e.m_upperCoeff[1], e.m_upperCoeff[2]);
        // Rewrites the level's entries and 8-bit codes when the coefficients are not strictly
        // inside the window, for example when a level needs more red than the brighter one above
        // it.
        e.PreventCoeffInversion16bit(level, e.m_inversionTryLimit);
    }
    // Comes last because it expects final entries: a repair after this check would change the
    // codes it has compared.
    orvane::IdgCheckCodeCollision(e, level, step);
}

void LogTry(CommonAlgoNuc& e, int n, const double c[3], double x, double y, double Y, double targetLum,
            double dx, double dy, double dE, double dY, double percent) {
    if (!orvane::LogEnabled(e.m_pLogger)) return;
    int v16[3];
    int q[3];
    for (int k = 0; k < 3; ++k) {
        v16[k] = orvane::TruncToInt(c[k] * 65535.0);
        q[k] = orvane::IdgCodeOf(v16[k], e.m_lutFullScale).code16;
    }
    orvane::LogWhenEnabled(
        e.m_pLogger,
        L"%3d  %8.6lf %8.6lf %8.6lf  %3d %3d %3d  %5d %5d %5d  %5d %5d %5d  %7.4lf %7.4lf %8.3lf %8.3lf  "
        L"%7.4lf %7.4lf  %7.4lf  %8.4lf  %7.3lf\n",
        n, c[0], c[1], c[2], q[0] / 256, q[1] / 256, q[2] / 256, v16[0], v16[1], v16[2], q[0], q[1],
        q[2], x, y, Y, targetLum, dx, dy, dE, dY, percent);
}

}  // namespace

// Finds the three coefficients that bring full white, seen through the colour matrix, to the
// level's target. It solves a linear model of the primaries for a first estimate, measures it, and
// then corrects the aim by the ratio of predicted to measured XYZ until the colour difference is
// small enough or the tries run out. The result goes to the tables at this level, and WB_Calib
// reads the verdict from m_DE.
void CommonAlgoNuc::FirstAlgorithm(int level, double x, double y, double lum, double targetX,
                                   double targetY, double targetLum, double whiteX, double whiteY,
                                   double whiteLum) {
    if (m_pCoefR == nullptr || m_pCoefG == nullptr || m_pCoefB == nullptr) return;
    const orvane::GammaSampling sampling(m_numberOfSteps);
    if (!sampling.Usable() || level < 0 || level > 255) return;
    const int step = sampling.Step();

    // Reference white: the grey reading split into its primaries' shares and summed again.
    CalcPrimaryTargets(x, y, lum);
    // Must be summed before the next CalcPrimaryTargets call, which overwrites m_DXYZ with the
    // shares of full white.
    for (int k = 0; k < 3; ++k) DigitalWhite[k] = m_DXYZ[0][k] + m_DXYZ[1][k] + m_DXYZ[2][k];
    // The target in XYZ, from its chromaticity and luminance; targetY must not be zero.
    double target[3] = {targetX / targetY * targetLum, targetLum,
                        (1.0 - targetX - targetY) / targetY * targetLum};
    for (int k = 0; k < 3; ++k) m_levelTargetXYZ[k] = target[k];

    // Mixing matrix of the full white: one column per primary.
    CalcPrimaryTargets(whiteX, whiteY, whiteLum);
    // The sums above read one primary per row. After the transposition m_DXYZ times the
    // coefficients gives XYZ, and the inverse leads from XYZ back to coefficients.
    MTranspose(m_DXYZ, m_DXYZ);
    M_InverseQ7(m_DXYZ, Inv_DXYZ);

    double c[3];
    // Each coefficient is the fraction of a primary's full output. A target with the chromaticity
    // of full white and 20 percent of its luminance gives 0.2 for all three.
    MMULTQ7(Inv_DXYZ, target, c);
    // Preset from the last stored result, so the early exit for an unreachable level 255 writes
    // back what the previous pass found.
    double best[3] = {m_firstBestCoef[0], m_firstBestCoef[1], m_firstBestCoef[2]};
    const bool level255 = level == 255;

    // Common exit of all paths: stores the best try in the tables and keeps it for the next call.
    // The negated comparison also treats a NaN colour difference as a miss. A missed level skips
    // the order and collision checks here, since WB_Calib hands it to SecondAlgorithm.
    auto finish = [&]() {
        m_pCoefR[level] = best[0];
        m_pCoefG[level] = best[1];
        m_pCoefB[level] = best[2];
        for (int k = 0; k < 3; ++k) m_firstBestCoef[k] = best[k];
        if (!(m_DE < m_deThreshold)) {
            if (level255 && m_level255Passes == 0) {
                // The first pass of level 255 only finds how much white is reachable.
                m_DE = 0.0;
                // For a target of 300 cd/m2 and a best try of 287 the shortfall is 13. The zero
                // written to m_DE lets WB_Calib treat the pass as successful and use this number.
                m_lumShortfall = targetLum - m_firstBestY;
            }
            return;
        }
        // Level 255 has no brighter neighbour to be compared with, so it is left out.
        if (!level255) CheckPassedLevel(*this, level, step);
    };

    // A coefficient above 1.0 asks a primary for more than its full output. From the second pass
    // on this ends the try without a measurement. The value 1.0 counts as a miss only while
    // m_deThreshold is not above 1.0.
    if (level255 && m_level255Passes >= 1 && (c[0] > 1.0 || c[1] > 1.0 || c[2] > 1.0)) {
        m_DE = 1.0;  // out of reach: WB_Calib lowers the target
        finish();
        return;
    }

    ClipIntensity(c);
    double matrix[3][3];
    orvane::IdgDiagonal(c, matrix);
    SetCCMatrix(matrix);
    double predicted[3];
    // Predicted from the coefficients after ClipIntensity, so the measurement is compared with
    // what the applied gains should give and not with the original target. The window search uses
    // the same prediction through Theoretical_TW.
    MMULTQ7(m_DXYZ, c, predicted);
    for (int k = 0; k < 3; ++k) Theoretical_TW[k] = predicted[k];
    double aim[3] = {predicted[0], predicted[1], predicted[2]};

    // Rates the latest reading, so it has to follow MeasureWhiteXYZ directly. The colour
    // difference is taken against the prediction, the luminance error against the level's target.
    auto judge = [&](double& dx, double& dy, double& dY, double& percent) {
        const double mx = m_alTristimulus[0];
        const double my = m_alTristimulus[1];
        const double mY = m_alTristimulus[2];
        m_DE = DeltaE76(DigitalWhite, predicted, Measured_White);
        dx = targetWhiteXy[0] - mx;
        dy = targetWhiteXy[1] - my;
        dY = targetLum - mY;
        percent = targetLum != 0.0 ? dY / targetLum * 100.0 : 0.0;
    };

    MeasureWhiteXYZ();
    double dx = 0.0, dy = 0.0, dY = 0.0, percent = 0.0;
    judge(dx, dy, dY, percent);
    m_firstBestDE = m_DE;
    // The first estimate is the best try until a later one improves on it.
    for (int k = 0; k < 3; ++k) best[k] = c[k];
    m_firstBestY = m_alTristimulus[2];
    if (orvane::LogEnabled(m_pLogger)) {
        orvane::LogAlways(m_pLogger, L"-------------------------------------------------------------------");
        orvane::LogAlways(m_pLogger,
                          L"try  coeff_R  coeff_G  coeff_B  R8 G8 B8  Rx65535 Gx65535 Bx65535  R16 G16 B16  "
                          L"x y Y  target Y  Δx Δy  DE  ΔY  percent Y");
        orvane::LogAlways(m_pLogger, L"-------------------------------------------------------------------");
    }
    LogTry(*this, 0, c, m_alTristimulus[0], m_alTristimulus[1], m_alTristimulus[2], targetLum, dx, dy,
           m_DE, dY, percent);

    // The first estimate is good enough and no correction round runs. Level 255 still records its
    // shortfall, which WB_Calib needs after the first pass.
    if (m_DE <= m_deThreshold) {
        if (level255) m_lumShortfall = targetLum - m_alTristimulus[2];
        finish();
        return;
    }
    double fallback[3] = {0.0, 0.0, 0.0};
    // Keeps the errors of the first estimate as those of the best try, and its coefficients for
    // the case that the first correction drives one of them to zero.
    if (!level255) {
        m_first_delta_x = dx;
        m_first_delta_y = dy;
        m_first_deltaLum = dY;
        for (int k = 0; k < 3; ++k) fallback[k] = c[k];
    }

    for (int n = 1;; ++n) {
        for (int k = 0; k < 3; ++k) {
            // The correction accumulates in aim. With a prediction of 100 and a reading of 95 the
            // aim goes from 100 to 105.26; a following reading of 99 takes it to 106.33. A zero
            // reading makes the ratio infinite or NaN, and that component then keeps its aim.
            const double ratio = predicted[k] / Measured_White[k];
            if (std::isfinite(ratio)) aim[k] *= ratio;
        }
        MMULTQ7(Inv_DXYZ, aim, c);
        // The inverse can yield negative amounts for an aim outside the primaries' range; no
        // display gain can be negative.
        for (int k = 0; k < 3; ++k) {
            if (c[k] < 0.0) c[k] = 0.0;
        }
        // Tested before ClipIntensity, since it has to judge the solution itself and not the
        // limited values.
        const bool reachable255 = level255 && c[0] <= 1.0 && c[1] <= 1.0 && c[2] <= 1.0;
        ClipIntensity(c);
        orvane::IdgDiagonal(c, matrix);
        SetCCMatrix(matrix);
        const int v16[3] = {orvane::TruncToInt(c[0] * 65535.0), orvane::TruncToInt(c[1] * 65535.0),
                            orvane::TruncToInt(c[2] * 65535.0)};
        // A coefficient below 1/65535 truncates to 0 and would leave a channel dark.
        if (v16[0] == 0 || v16[1] == 0 || v16[2] == 0) {
            orvane::LogAlways(m_pLogger, L"One of R,G,B Digital Coefficient is zero. Stop iteration");
            for (int k = 0; k < 3; ++k) {
                // The first round returns to the first estimate, later rounds keep the current
                // values, and both are raised to the minimum. In round 3, {0.2, 0.1, 0.00001} is
                // stored as {0.2, 0.1, 0.000031}.
                best[k] = (n == 1) ? fallback[k] : c[k];
                if (best[k] < kSmallestCoefficient) best[k] = kSmallestCoefficient;
            }
            break;
        }
        MeasureWhiteXYZ();
        if (reachable255) m_lumShortfall = targetLum - m_alTristimulus[2];
        judge(dx, dy, dY, percent);
        LogTry(*this, n, c, m_alTristimulus[0], m_alTristimulus[1], m_alTristimulus[2], targetLum, dx,
               dy, m_DE, dY, percent);
        // The errors and the luminance are saved together with the coefficients, so they always
        // describe the same try.
        if (m_DE < m_firstBestDE) {
            m_firstBestDE = m_DE;
            for (int k = 0; k < 3; ++k) best[k] = c[k];
            m_first_delta_x = dx;
            m_first_delta_y = dy;
            m_first_deltaLum = dY;
            m_firstBestY = m_alTristimulus[2];
        }
        // The first pass of level 255 only explores, so it gets a short limit. The first estimate
        // counts as a try: a limit of 3 ends the loop at n = 2, after three measurements.
        if (level255) m_firstIterLimit = (m_level255Passes == 0) ? 3 : m_normalIterLimit;
        if (m_DE <= m_deThreshold || n >= m_firstIterLimit - 1) {
            if (level255) m_lumShortfall = targetLum - m_alTristimulus[2];
            break;
        }
    }
    finish();
}

// Handles one sampled level per call, from bright to dark, while the scheduler keeps calling as
// long as bKeepRunning is true. m_currentLevel carries the position between calls: 256 stands for
// level 255, and a value below 24 starts the final stage, so darker levels are not measured here.
// Level 255 repeats until its target is reachable, because all lower targets depend on the
// luminance it settles.
void CommonAlgoNuc::WB_Calib() {
    const orvane::GammaSampling sampling(m_numberOfSteps);
    if (m_pCoefR == nullptr || m_pCoefG == nullptr || m_pCoefB == nullptr || !sampling.Usable()) {
        // Nothing to calibrate into: stop the scheduler rather than index past the tables.
        bKeepRunning = false;
        return;
    }
    const int step = sampling.Step();

    if (m_currentLevel < 24) {
        // Level 0 is not measured in this stage; its entries are put in place before the table
        // builders run.
        m_pCoefR[0] = m_level0Coef[0];
        m_pCoefG[0] = m_level0Coef[1];
        m_pCoefB[0] = m_level0Coef[2];
        BuildSampledCoeffTables();
        if (!m_bIDGImprovement) BuildWholeCoeffTables();
        orvane::LogWhenEnabled(m_pLogger, L"255 level Subtract value %lf cd\n", orvane::idgSubtractValue);
        m_progressStage = 2;
        // During the search the matrix carried the gains that now go into the gamma tables. Left
        // as it was, it would apply them a second time.
        const double unit[3] = {1.0, 1.0, 1.0};
        double identity[3][3];
        orvane::IdgDiagonal(unit, identity);
        SetCCMatrix(identity);
        orvane::LogAlways(m_pLogger, L"Gamma::WB calibration set the CC matrix ");
        m_patternR = m_patternG = m_patternB = 1020;
        // Measures once before anything is written, so a run whose measurement fails ends here
        // without sending tables.
        if (!Meas_new_Y(1020, 1020, 1020)) {
            ReportError(*this, orvane::kErrorNotAnswering);
            bKeepRunning = false;
            return;
        }
        orvane::LogAlways(m_pLogger, L"Gamma::WB calibration: Starting FPGA Writing. ");
        bool written = false;
        if (m_bIDGImprovement) {
            orvane::LogAlways(m_pLogger, L"Gamma::WB calibration IDG Improvement sending all IDG ");
            // A missing helper counts as a failed write and is reported as such below. The loop
            // likewise stops at the first channel that fails.
            written = m_pCalibHelper != nullptr;
            const std::int32_t* tables[3] = {m_code16TableR, m_code16TableG, m_code16TableB};
            for (int c = 0; c < 3 && written; ++c) {
                written = m_pCalibHelper->WriteGammaTable(c, tables[c], m_requestedSteps);
            }
            Sleep(200);
        } else if (m_pCalibHelper != nullptr) {
            // The scope object lives until the end of this branch and so covers the second attempt
            // too.
            orvane::BulkModeScope bulk(m_pCalibHelper);
            orvane::LogAlways(m_pLogger, L"Gamma::WB calibration NON-IDG Improvement sending IDG ");
            written = AllIDGSend(m_lutR, m_lutG, m_lutB, orvane::kIdgLutEntries);
            if (!written) {
                orvane::LogAlways(m_pLogger,
                                  L"Gamma::WB calibration NON-IDG Improvement sending IDG FAILED!! Sending again..");
                // The complete set is sent again, once; a second failure ends the run with an
                // error.
                written = AllIDGSend(m_lutR, m_lutG, m_lutB, orvane::kIdgLutEntries);
            }
        }
        orvane::LogAlways(m_pLogger, L"Gamma::WB calibration: FPGA Writing completed. ");
        // Set before the result is examined, so the scheduler stops after a success as well as
        // after a failure.
        bKeepRunning = false;
        if (!written) {
            PatternOffFullWindow(*this);
            ReportError(*this, orvane::kErrorNotAnswering);
            orvane::LogAlways(m_pLogger,
                              L"Gamma::WB calibration returning after error MESSAGE_TYPE_COMMUNICATION_FAILED");
            return;
        }
        // Reached only when the tables were written; m_bCalibComplete therefore tells a finished
        // run from one that merely stopped.
        m_lutSent = 1;
        m_progressPercent += 7;
        UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);
        m_bCalibComplete = true;
        return;
    }

    int level = m_currentLevel;
    // The pattern scale ends at level 255, so 256 is measured as 255. With 256 steps the counter
    // is also moved to 255, otherwise the next call would repeat that level; with 128 steps, 256 -
    // 2 already leads to 254.
    if (m_currentLevel == 256) {
        if (m_numberOfSteps == 256) m_currentLevel = 255;
        level = 255;
    }
    if (level > 255) level = 255;
    // Lowered before any measurement, so a repeat of level 255 has to set the counter back to 256
    // explicitly.
    m_currentLevel -= step;

    const double whiteY = whiteXyY[2];
    const double blackY = blackXyY[2];
    // Gamma curve between black and the reduced white. With white 300, black 0.3, a subtract value
    // of 5 and gamma 2.2, level 255 aims at 295 cd/m2 and level 128 at about 65.
    m_levelTargetY =
        std::pow(level / 255.0, m_deviceGamma) * (whiteY - orvane::idgSubtractValue - blackY) + blackY;
    orvane::LogWhenEnabled(m_pLogger,
                           L"******************Display with Sampling Level = %d ******************\n", level);
    if (m_pWorkflow != nullptr) m_pWorkflow->SetColSpace(0);

    m_patternR = m_patternG = m_patternB = 4 * level;
    if (!Meas_new_Y(4 * level, 4 * level, 4 * level)) {
        ReportError(*this, orvane::kErrorNotAnswering);
        bKeepRunning = false;
        orvane::LogAlways(m_pLogger, L"CommonAlgoNuc::WB_Calib: bKeepRunning false");
        return;
    }
    // Copied because later measurements in this call overwrite m_alTristimulus, and FirstAlgorithm
    // needs the grey reading.
    const double greyX = m_alTristimulus[0];
    const double greyY = m_alTristimulus[1];
    const double greyLum = m_alTristimulus[2];

    // Only bright levels are examined, as a low reading is normal for dark ones. Unchanging
    // readings count against the meter only with m_bNativeWhite set, and a too dark reading only
    // above level 200.
    if (level > 150) {
        const int needed = m_numberOfSteps == 128 ? 15 : 5;
        const bool steady = orvane::StoreAndCheckStuck(m_lumHistory, m_histCount, greyLum, needed);
        const bool stuck = m_bNativeWhite && steady;
        const bool dark = level > 200 && orvane::IsTooDarkForBright(greyLum);
        if (stuck || dark) {
            SetWindow(0, reg_h_active_size, 0, reg_v_active_size);
            GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, reg_h_active_size, 0, reg_v_active_size);
            ReleaseCapture();
            ReportError(*this, orvane::kErrorMeasurement);
            // A misplaced meter aborts the run as a whole, whereas a failed measurement elsewhere
            // in this method only stops the scheduler.
            m_bAbort = 1;
            bKeepRunning = false;
            orvane::LogAlways(m_pLogger, L"CommonAlgoNuc::WB_Calib: DEVICE MISPLACED");
            return;
        }
    }
    orvane::LogWhenEnabled(m_pLogger, L"%d level : Y = %7.3lf x = %.4lf y = %.4lf\n", level, greyLum,
                           greyX, greyY);

    CalcPrimaryXYZ();
    M_InverseQ7(PanelRGB, Inv_PanelRGB);

    if (!m_bIDGImprovement) {
        m_patternR = m_patternG = m_patternB = 1020;
        if (!Meas_new_Y(1020, 1020, 1020)) {
            ReportError(*this, orvane::kErrorNotAnswering);
            bKeepRunning = false;
            orvane::LogAlways(m_pLogger, L"Gamma::WB calibration returning aftr eror detected ");
            return;
        }
    }

    // Uses the counter already lowered above, which is the same for every repeat of level 255.
    ProgressStep(*this, m_currentLevel);
    UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);

    if (orvane::IsTooDarkForBright(whiteY)) {
        ReportError(*this, orvane::kErrorMeasurement);
        m_bAbort = 1;
        bKeepRunning = false;
        orvane::LogAlways(m_pLogger, L"Gamma::WB calibration returning aftr lum less than min lum detected ");
        return;
    }

    // The searches aim at the run's target white under its older name.
    m_idgTargetX = targetWhiteXy[0];
    m_idgTargetY = targetWhiteXy[1];
    // Returns its verdict in m_DE; for a level below 255 that passed, the order and collision
    // checks are already done on return.
    FirstAlgorithm(level, greyX, greyY, greyLum, targetWhiteXy2[0], targetWhiteXy2[1], m_levelTargetY,
                   whiteXyY[0], whiteXyY[1], whiteXyY[2]);

    const bool passed = m_DE < m_deThreshold;
    if (level != 255) {
        if (!passed) {
            orvane::LogWhenEnabled(m_pLogger, L" %d 레벨 1st 알고리즘에서 Delta E 조건을 만족 못함\n", level);
            // Only levels below 255 get the second search; level 255 reacts to a miss by lowering
            // the target instead.
            SecondAlgorithm(level);
        }
        return;
    }
    if (!passed) {
        // Out of reach: aim 1 cd/m2 lower and run level 255 again.
        orvane::idgSubtractValue += 1.0;
        // Together with the raised subtract value this makes the next call run level 255 again, 1
        // cd/m2 lower, and so on until it passes.
        m_currentLevel = 256;
        m_level255Passes += 1;
        return;
    }
    if (m_level255Passes == 0) {
        // Level 255 runs a second time, now aiming at the white the first pass reached.
        orvane::idgSubtractValue = m_lumShortfall;
        m_level255Passes = 1;
        m_currentLevel = 256;
    }
}
