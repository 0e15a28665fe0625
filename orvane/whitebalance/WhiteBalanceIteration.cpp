// The white balance proper of kind-4 displays: the primary-matrix solve, the brightness probe of
// the backlight search, the white-balance iteration and the final FPGA write.
//
// The solve maps red, green and blue drives (0..1 on the matrix diagonal) to XYZ from the measured
// primaries and white; its inverse gives the drives of a target white.
#include <cmath>
#include <sstream>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CalibrationException.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/whitebalance/Kind4WhiteBalance.h"

namespace {

// Finds the red, green and blue drives that give the target white, first by a matrix solve and
// then by correcting with measured readings. The backlight probe and wt_main both work this way on
// the fields of one CommonAlgoNuc, and each call does a single step. m_bIterating picks the step:
// false solves afresh from the primaries, true corrects the previous result. Both runs keep the
// drives with the smallest colour difference in m_l; wt_main finally turns them into m_finalCC and
// hands over to FinalFPGAWrite. Since the runs share these fields, one must have finished
// iterating before the other begins.
constexpr double kProbeTargetDE = 0.3;
constexpr double kDriveFitLimit = 1.0;
// Used by FirstProbe only, and only when all three drives lie below it: the backlight then gives
// clearly more light than the target needs.
constexpr double kDriveLowLimit = 0.85;
constexpr double kLostWhiteDE = 10.0;
constexpr double kMinBestDrive = 0.005;

bool Enabled(ILogger* logger) { return logger != nullptr && logger->IsEnabled(0); }

using orvane::AllFinite;

// The rows of a 3x3 array lie one after another in memory, so the matrix can be checked as nine
// values in one run.
bool AllFinite(const double m[3][3]) { return AllFinite(&m[0][0], 9); }

// Header, a run of blanks, then name[row][column]=value three per line.
void LogMatrix(ILogger* logger, const wchar_t* header, const wchar_t* name, const double m[3][3],
               const wchar_t* linePrefix) {
    if (!Enabled(logger)) return;
    std::wostringstream out;
    out << header << L"          ";
    for (int r = 0; r < 3; ++r) {
        out << L"\n" << linePrefix;
        for (int c = 0; c < 3; ++c) {
            wchar_t value[96];
            std::swprintf(value, 96, L"%ls[%d][%d]=%lf%ls", name, r, c, m[r][c], c < 2 ? L", " : L"");
            out << value;
        }
    }
    logger->LogStream(0, out);
}

// PanelRGB, its inverse and the rows of m_DXYZ for the white W.
bool SolvePrimaries(CommonAlgoNuc& e, const float W[3], bool logSteps) {
    const float* primaries[3] = {e.m_red, e.m_green, e.m_blue};
    for (int i = 0; i < 3; ++i) {
        const float* p = primaries[i];
        // Must precede the divisions by p[1] below.
        if (!orvane::IsUsableReading(p)) return false;
        // Column i becomes the X, Y, Z of primary i scaled to luminance 1. A primary at x = 0.64,
        // y = 0.33 gives 1.939, 1 and 0.0909.
        e.PanelRGB[0][i] = static_cast<double>(p[0] / p[1]);
        e.PanelRGB[1][i] = 1.0;
        e.PanelRGB[2][i] = static_cast<double>((1.0f - p[0] - p[1]) / p[1]);
    }
    if (logSteps) LogMatrix(e.m_pLogger, L"***Panel RGB***", L"PanelRGB", e.PanelRGB, L"");
    // Primaries whose chromaticities coincide or lie on one line give a matrix without an inverse,
    // and then no drives can be worked out.
    if (!AllFinite(e.PanelRGB) || !M_InverseQ7(e.PanelRGB, e.Inv_PanelRGB)) return false;
    if (logSteps) {
        LogMatrix(e.m_pLogger, L"***M_Inverse Inverse Panel RGB***", L"Inv_PanelRGB",
                  e.Inv_PanelRGB, L"");
    }

    if (!orvane::IsUsableReading(W)) return false;
    const double wx = W[0];
    const double wy = W[1];
    const double wY = W[2];
    const double wz = static_cast<double>(1.0f - W[0] - W[1]);
    for (int i = 0; i < 3; ++i) {
        // S is the luminance primary i contributes to the white: row i of the inverse times the
        // white's X, Y, Z. Because the middle row of PanelRGB is all 1, the three S add up to wY.
        // With sRGB primaries and a D65 white of 500 they are about 106, 358 and 36.
        const double S = wY * (wx * e.Inv_PanelRGB[i][0] / wy + e.Inv_PanelRGB[i][1] +
                               wz * e.Inv_PanelRGB[i][2] / wy);
        e.m_DXYZ[i][0] = e.PanelRGB[0][i] * S;
        e.m_DXYZ[i][1] = S;
        e.m_DXYZ[i][2] = e.PanelRGB[2][i] * S;
    }
    if (logSteps) LogMatrix(e.m_pLogger, L"***DXYZ***", L"m_DXYZ", e.m_DXYZ, L"");
    return AllFinite(e.Inv_PanelRGB) && AllFinite(e.m_DXYZ);
}

// DigitalWhite, the target (capped at the white's luminance) and the inverse of the transposed
// m_DXYZ.
bool SolveTarget(CommonAlgoNuc& e, const float W[3], bool logSteps, const wchar_t* linePrefix) {
    for (int c = 0; c < 3; ++c) {
        // Adds the three primaries at full drive, which gives back the white itself; DeltaE76
        // later gets it as first argument. It needs one primary per row, so it has to run before
        // the transpose below.
        e.DigitalWhite[c] = e.m_DXYZ[0][c] + e.m_DXYZ[1][c] + e.m_DXYZ[2][c];
    }
    if (logSteps) {
        orvane::EngineLogf(e.m_pLogger, 0,
                           L"***DigitalWhite*** \nDigitalWhite[0]=%lf \nDigitalWhite[1]=%lf "
                           L"\nDigitalWhite[2]=%lf",
                           e.DigitalWhite[0], e.DigitalWhite[1], e.DigitalWhite[2]);
    }

    const double whiteY = W[2];
    // A target above the white cannot be reached by lowering drives, so it is cut to the white: a
    // target of 600 on a white of 450 becomes 450.
    const double TY = e.m_targetLum > whiteY ? whiteY : e.m_targetLum;
    // Stops only a zero divisor. A NaN gets past this test and is caught by the AllFinite checks
    // at the end.
    if (!(e.m_targetY != 0.0)) return false;
    e.m_targetXYZ[0] = e.m_targetX / e.m_targetY * TY;
    e.m_targetXYZ[1] = TY;
    e.m_targetXYZ[2] = (1.0 - e.m_targetX - e.m_targetY) / e.m_targetY * TY;
    orvane::EngineLogf(e.m_pLogger, 0, L"Target white\n%lf,%lf,%lf", e.m_targetXYZ[0],
                       e.m_targetXYZ[1], e.m_targetXYZ[2]);

    // From here on m_DXYZ has one primary per column, so that matrix times drives gives X, Y, Z.
    // It stays that way, and TheoreticalWhite relies on it. Each call therefore needs a fresh
    // SolvePrimaries before it; a second call alone would turn the matrix back.
    MTranspose(e.m_DXYZ, e.m_DXYZ);
    LogMatrix(e.m_pLogger, L"***Transpose DXYZ***", L"m_DXYZ", e.m_DXYZ, linePrefix);
    if (!M_InverseQ7(e.m_DXYZ, e.Inv_DXYZ)) return false;
    LogMatrix(e.m_pLogger, L"***M_Inverse Inverse DXYZ***", L"Inv_DXYZ", e.Inv_DXYZ, linePrefix);
    return AllFinite(e.DigitalWhite, 3) && AllFinite(e.m_targetXYZ, 3) && AllFinite(e.Inv_DXYZ);
}

// Drives for the aim; false when they are not finite.
bool DrivesFor(CommonAlgoNuc& e, const double aim[3]) {
    double drives[3];
    MMULTQ7(e.Inv_DXYZ, aim, drives);
    for (int i = 0; i < 3; ++i) e.Intensity_RGB[i] = drives[i];
    return AllFinite(e.Intensity_RGB, 3);
}

// The reverse of DrivesFor: predicts the X, Y, Z that the current drives should produce. Called
// after clipping, it shows what the display can really reach, which may be less than the target.
bool TheoreticalWhite(CommonAlgoNuc& e) {
    MMULTQ7(e.m_DXYZ, e.Intensity_RGB, e.Theoretical_TW);
    return AllFinite(e.Theoretical_TW, 3);
}

void SendDrives(CommonAlgoNuc& e) {
    double matrix[3][3];
    orvane::DiagonalMatrix(e.Intensity_RGB, matrix);
    e.SetCCMatrix(matrix);
}

void LogDrives(CommonAlgoNuc& e, const wchar_t* format) {
    orvane::EngineLogf(e.m_pLogger, 0, format, e.Intensity_RGB[0], e.Intensity_RGB[1],
                       e.Intensity_RGB[2]);
}

void LogWindowPattern(CommonAlgoNuc& e, const wchar_t* format, int mode) {
    // A channel count of 0 is taken as 1 to avoid dividing by zero. Only the horizontal edges are
    // divided: a window at 960, 1920 wide, on 2 channels is logged as 480 to 1440.
    const int channels = e.m_ch_count != 0 ? e.m_ch_count : 1;
    orvane::EngineLogf(e.m_pLogger, 0, format, mode, reg_read_wht_red, reg_read_wht_grn,
                       reg_read_wht_blu, e.m_win_x / channels, (e.m_win_x + e.m_win_w) / channels,
                       e.m_win_y, e.m_win_y + e.m_win_h);
}

// Keeps the target chromaticity and changes only the luminance. For x = 0.3127, y = 0.3290 and Y =
// 100 the result is about 95.05, 100, 108.9. m_targetY must not be zero; SolveTarget has checked
// that before FirstProbe gets here.
void SetTargetAt(CommonAlgoNuc& e, double Y) {
    e.m_targetXYZ[0] = e.m_targetX / e.m_targetY * Y;
    e.m_targetXYZ[1] = Y;
    e.m_targetXYZ[2] = (1.0 - e.m_targetX - e.m_targetY) / e.m_targetY * Y;
}

// White at the current level, shown and read in x, y, Y and kept as X, Y, Z. False on a zero or
// non-finite reading.
bool MeasureProbeWhite(CommonAlgoNuc& e) {
    orvane::ShowWhite(e, orvane::kPatternModeMeasure);
    LogWindowPattern(e, L"wt_brightness-PATTERN(%d, %d, %d, %d, %d, %d, %d, %d)",
                     orvane::kPatternModeMeasure);
    e.only_measure_noncounting();
    // The reading is taken as x, y, Y and converted below, unlike in WtMainStepBody, which stores
    // its reading unconverted.
    const float x = e.m_alTristimulus[0];
    const float y = e.m_alTristimulus[1];
    const float Y = e.m_alTristimulus[2];
    if (!(y != 0.0f)) return false;
    // A reading of x = 0.3, y = 0.3, Y = 300 becomes 300, 300, 400.
    e.Measured_White[0] = static_cast<double>(x / y * Y);
    e.Measured_White[1] = static_cast<double>(Y);
    e.Measured_White[2] = static_cast<double>((1.0f - x - y) / y * Y);
    return AllFinite(e.Measured_White, 3);
}

bool FirstProbe(CommonAlgoNuc& e, bool askOnShortfall) {
    const int savedY = orvane::TruncToInt(e.m_targetWhite[2]);
    int theoMax = 0;

    // Pass 0 solves with the white luminance at full backlight, to learn what the display could
    // reach at most. Pass 1 solves with the white of the current level. It has to be last, because
    // the drives, matrices and theoretical white it leaves behind are used by everything after the
    // loop.
    for (int pass = 0; pass < 2; ++pass) {
        e.m_targetWhite[2] = pass == 0 ? static_cast<float>(e.m_maxLumAt100)
                                       : static_cast<float>(savedY);
        const float* W = e.m_targetWhite;
        if (!SolvePrimaries(e, W, true) || !SolveTarget(e, W, true, L"")) return false;
        const double TY = e.m_targetXYZ[1];
        int boostY = orvane::TruncToInt(TY);

        // Clipping can cost luminance, so pass 0 may raise its aim and try again, up to four
        // times; pass 1 solves once.
        const int attempts = pass == 0 ? 4 : 1;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (!DrivesFor(e, e.m_targetXYZ)) return false;
            LogDrives(e, L"***MMULT Intensity_RGB*** \nIntensity_RGB[0]=%lf,Intensity_RGB[1]=%lf,"
                         L"Intensity_RGB[2]=%lf");
            const double* d = e.Intensity_RGB;
            const bool over = d[0] > kDriveFitLimit || d[1] > kDriveFitLimit || d[2] > kDriveFitLimit;
            const bool allLow = d[0] < kDriveLowLimit && d[1] < kDriveLowLimit && d[2] < kDriveLowLimit;
            // Judged on the unclipped drives, since clipping would hide the excess. Drives of 1.1,
            // 0.9, 0.8 do not fit and need more light; 0.8, 0.8, 0.8 do not fit either but need no
            // more; 0.9, 0.8, 0.7 fit.
            e.m_bIntensityFits = over || allLow ? 0 : 1;
            e.m_bNeedMoreLight = over ? 1 : 0;

            e.ClipIntensity(e.Intensity_RGB);
            LogDrives(e, L"***Clip Intensity_RGB*** \nIntensity_RGB[0]=%lf,Intensity_RGB[1]=%lf,"
                         L"Intensity_RGB[2]=%lf");
            LogDrives(e, L"***Setting CCMatrix*** \nCC[0][0]=%lf,CC[1][1]=%lf,CC[2][2]=%lf");
            SendDrives(e);
            if (!TheoreticalWhite(e)) return false;

            if (pass != 0) continue;
            theoMax = orvane::TruncToInt(e.Theoretical_TW[1]);
            if (TY <= theoMax) break;
            // The target equals the white's own luminance, so a higher aim has nothing left to
            // gain.
            if (static_cast<double>(W[2]) == TY) break;
            // Summed in double: an absurd target or reading must not overflow the int.
            boostY = orvane::TruncToInt(static_cast<double>(boostY) + 10.0 +
                                        2.0 * orvane::TruncToInt(TY - theoMax));
            SetTargetAt(e, boostY);
        }
    }
    e.m_reachableAt100 = theoMax;
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"***MMULT Theoretical_TW*** \nTheoretical_TW[0]=%lf,Theoretical_TW[1]=%lf,"
                       L"Theoretical_TW[2]=%lf",
                       e.Theoretical_TW[0], e.Theoretical_TW[1], e.Theoretical_TW[2]);

    const int targetLum = orvane::TruncToInt(e.m_targetLum);
    const int theoretical = orvane::TruncToInt(e.Theoretical_TW[1]);
    // One percent of the target, cut to a whole number: 3 for a target of 350, and 0 for anything
    // below 100.
    const int tol = orvane::TruncToInt(e.m_targetLum * 1.0 / 100.0);
    if (Enabled(e.m_pLogger)) {
        const std::wstring stars(109, L'*');
        wchar_t line[256];
        std::swprintf(line, 256,
                      L"\ntarget lum :: %d, theoretical white :: %d, iLum_Tolerance :: %d \n",
                      targetLum, theoretical, tol);
        std::wostringstream out;
        out << stars << line << L"\n " << stars;
        e.m_pLogger->LogStream(0, out);
    }

    e.CheckCancel();
    if (orvane::IsTooDarkForBright(theoretical)) e.OnDeviceMisplaced();

    const long long shortfall = static_cast<long long>(targetLum) - theoMax;  // no int overflow
    // The question comes up once, as m_bLumAsked remembers it. For a target of 500 the tolerance
    // is 5: reaching 480 asks, reaching 496 goes on without asking.
    if (askOnShortfall && !e.m_bLumAsked && shortfall > tol) {
        // In a maximum-luminance pass the shortfall ends the run instead of raising the question.
        if (e.m_bMaxLumPass) throw CalibrationException(6);
        if (e.m_pWorkflow != nullptr) {
            e.m_pWorkflow->SetMaxPossibleValues(targetLum, theoMax,
                                                orvane::TruncToInt(e.m_targetCCT));
        }
        const int w = e.reg_h_active_size;
        const int h = e.reg_v_active_size;
        // The pattern is switched off and the window set to the whole active area before the
        // question appears.
        e.GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, w, 0, h, -1);
        e.SetWindow(0, w, 0, h);
        if (e.m_pGUIHelper != nullptr) {
            e.m_pGUIHelper->ReportError(e.videoWallIndex, 0, orvane::kErrorAboveMaximum);
            // A refusal leaves by throwing the plain int 1, not a CalibrationException, so a
            // caller has to catch both. Without a GUI helper the run continues as if the answer
            // had been yes.
            if (!e.m_pGUIHelper->AskContinue()) throw 1;
        }
        e.m_bLumAsked = true;
    }

    // new_TW starts as the white predicted for the clipped drives; the later gain steps multiply
    // it further and never reset it.
    for (int c = 0; c < 3; ++c) e.new_TW[c] = e.Theoretical_TW[c];
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"*** new target white *** \nnew_TW[0]=%lf \nnew_TW[1]=%lf \nnew_TW[2]=%lf",
                       e.new_TW[0], e.new_TW[1], e.new_TW[2]);
    if (!MeasureProbeWhite(e)) return false;

    e.m_DE = e.DeltaE76(e.DigitalWhite, e.new_TW, e.Measured_White);
    // The first reading is the best so far by definition. Later steps replace m_l only when they
    // beat it, so these drives can remain the final choice.
    e.m_min_DE = e.m_DE;
    for (int c = 0; c < 3; ++c) e.m_l[c] = e.Intensity_RGB[c];
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"***Measured_White***\nWx=%lf \nWy=%lf \nWY=%lf \n***Compute DE Delta E*** "
                       L"\nmin_DE=%lf,  DE = %lf",
                       e.Measured_White[0], e.Measured_White[1], e.Measured_White[2], e.m_min_DE,
                       e.m_DE);
    if (!std::isfinite(e.m_DE)) return false;

    // Only fitting drives are worth correcting. Otherwise the flag stays false and the next call
    // starts over with FirstProbe.
    e.m_bIterating = e.m_bIntensityFits == 1;
    e.m_bDEReached = e.m_DE <= kProbeTargetDE ? 1 : 0;
    return true;
}

// One gain step of an iteration: the gain is target over the measured white, the new target white
// is scaled by it, and both are logged, each value line starting with "wt_main" in wt_main's own
// steps. False when a component was read as zero, which leaves no ratio to correct by.
bool ScaleNewTargetWhite(CommonAlgoNuc& e, const double target[3], bool wtMainLines) {
    for (int c = 0; c < 3; ++c) {
        // Guards the division that follows; a NaN reading is left to the callers, which check
        // new_TW for finite values.
        if (!(e.Measured_White[c] != 0.0)) return false;
        e.Gain[c] = target[c] / e.Measured_White[c];
        // The corrections build up from step to step. With a target of 300, a reading of 290
        // raises new_TW from 300 to about 310.3; a following reading of 299 raises it to about
        // 311.4.
        e.new_TW[c] = e.new_TW[c] * e.Gain[c];
    }
    if (Enabled(e.m_pLogger)) {
        std::wostringstream out;
        out << L"***Gain***";
        wchar_t line[64];
        for (int c = 0; c < 3; ++c) {
            std::swprintf(line, 64, wtMainLines ? L"\nwt_main Gain[%d]=%lf" : L"\nGain[%d]=%lf", c, e.Gain[c]);
            out << line;
        }
        out << L"\n*** new target white ***";
        for (int c = 0; c < 3; ++c) {
            std::swprintf(line, 64, wtMainLines ? L"\nwt_main new_TW[%d]=%lf" : L"\nnew_TW[%d]=%lf", c,
                          e.new_TW[c]);
            out << line;
        }
        e.m_pLogger->LogStream(0, out);
    }
    return true;
}

// One gain step of the probe's own iteration. Result: the iteration ended. ok is cleared when the
// step could not be computed.
bool ProbeIterationStep(CommonAlgoNuc& e, bool* ok) {
    *ok = false;
    if (!ScaleNewTargetWhite(e, e.m_targetXYZ, false)) return false;

    if (!AllFinite(e.new_TW, 3) || !DrivesFor(e, e.new_TW)) return false;
    LogDrives(e, L"***MMULT Intensity_RGB*** \nIntensity_RGB[0]=%lf,Intensity_RGB[1]=%lf,"
                 L"Intensity_RGB[2]=%lf");
    for (double& d : e.Intensity_RGB) {
        // A strongly shifted new_TW can ask for negative light from a channel; 0 is the lowest
        // drive there is.
        if (d < 0.0) d = 0.0;
    }
    const double* d = e.Intensity_RGB;
    // Only the upper limit counts here, and it is tested before clipping; the 0.85 limit plays no
    // part once the iteration runs.
    const bool fits = !(d[0] > kDriveFitLimit || d[1] > kDriveFitLimit || d[2] > kDriveFitLimit);
    e.m_bIntensityFits = fits ? 1 : 0;
    e.ClipIntensity(e.Intensity_RGB);
    LogDrives(e, L"***Clip Intensity_RGB*** \nIntensity_RGB[0]=%lf,Intensity_RGB[1]=%lf,"
                 L"Intensity_RGB[2]=%lf");
    LogDrives(e, L"***Setting CCMatrix*** \nCC[0][0]=%lf,CC[1][1]=%lf,CC[2][2]=%lf");
    SendDrives(e);

    if (!MeasureProbeWhite(e)) return false;
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"***Measured_White*** \nMeasured_White[0]=%lf \nMeasured_White[1]=%lf "
                       L"\nMeasured_White[2]=%lf",
                       e.Measured_White[0], e.Measured_White[1], e.Measured_White[2]);

    // Compared with the white FirstProbe predicted, which stays the same through all steps, and
    // not with new_TW, which moves with every correction.
    e.m_DE = e.DeltaE76(e.DigitalWhite, e.Theoretical_TW, e.Measured_White);
    if (!std::isfinite(e.m_DE)) return false;
    if (e.m_DE < e.m_min_DE) {
        e.m_min_DE = e.m_DE;
        for (int c = 0; c < 3; ++c) e.m_l[c] = e.Intensity_RGB[c];
    }
    orvane::EngineLogf(e.m_pLogger, 0, L"wt_brightness iteration = %d, m_min_DE=%lf,  m_DE = %lf",
                       e.m_iteration, e.m_min_DE, e.m_DE);
    e.m_iteration += 1;
    *ok = true;

    // The step is not the last one while the difference exceeds 0.3 and iterations remain. If the
    // drives no longer fit, the iteration is broken off all the same and m_bStepUp asks for more
    // backlight; the result is still false, with ok set.
    if (e.m_DE > kProbeTargetDE && e.m_iteration < e.m_max_iteration) {
        if (!fits) {
            e.m_bIterating = false;
            e.m_bStepUp = 1;
        }
        return false;
    }
    // Reached when the difference is small enough or the iterations are used up. With fitting
    // drives both cases set m_bDEReached, so the flag also means that no further step is to be
    // expected.
    if (fits) {
        e.m_iteration = 1;
        e.m_bIterating = false;
        e.m_bDEReached = 1;
    } else {
        e.m_bIterating = false;
        e.m_bStepUp = 1;
    }
    return true;
}

// Shared body of the steps of wt_main: send the drives, show white, read it as X, Y, Z.
void WtMainStepBody(CommonAlgoNuc& e, bool first) {
    e.CheckCancel();
    // The correction matrix has to be in place before white is shown and read below, or the
    // reading would belong to the previous drives.
    SendDrives(e);
    LogDrives(e, L"***Setting CCMatrix*** \nwt_main CC[0][0]=%lf,CC[1][1]=%lf,CC[2][2]=%lf");
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"wt_main: m_Linear_RGB[0] = %.3f, m_Linear_RGB[1] = %.3f, "
                       L"m_Linear_RGB[2] = %.3f",
                       e.Intensity_RGB[0], e.Intensity_RGB[1], e.Intensity_RGB[2]);
    // The result is not tested here; WtMainFirstStep checks Theoretical_TW itself once this body
    // returns. Later steps keep the first prediction as their fixed reference.
    if (first) TheoreticalWhite(e);
    e.m_dR1 = 255;
    e.m_dG1 = 255;
    e.m_dB1 = 255;
    orvane::EngineLogf(e.m_pLogger, 0, L"wt_main: m_dR1 = %d ,m_dG1 = %d, m_dB1 = %d\n", e.m_dR1,
                       e.m_dG1, e.m_dB1);
    if (first) {
        for (int c = 0; c < 3; ++c) e.new_TW[c] = e.Theoretical_TW[c];
    }
    e.CheckCancel();
    // Has to come before the reading, because the three values are stored below as X, Y, Z without
    // conversion.
    if (e.m_pWorkflow != nullptr) e.m_pWorkflow->SetColSpace(1);
    orvane::ShowWhite(e, orvane::kPatternModeWindow);
    LogWindowPattern(e, L"wt_main-PATTERN(%d, %d, %d, %d, %d, %d, %d, %d)", orvane::kPatternModeWindow);
    e.only_measure(false);
    for (int c = 0; c < 3; ++c) e.Measured_White[c] = static_cast<double>(e.m_alTristimulus[c]);
}

void LogWtMainDrives(CommonAlgoNuc& e) {
    LogDrives(e, L"***MMULT Intensity_RGB*** \nwt_main Intensity_RGB[0]=%lf,Intensity_RGB[1]=%lf,"
                 L"Intensity_RGB[2]=%lf");
}

void LogWtMainClipped(CommonAlgoNuc& e) {
    LogDrives(e, L"***Clip Intensity_RGB*** \nwt_main Intensity_RGB[0]=%lf,Intensity_RGB[1]=%lf,"
                 L"Intensity_RGB[2]=%lf");
}

// Solves again from the primaries and m_targetWhite instead of reusing the probe's matrices, then
// takes the first reading. No correction happens yet: m_bIterating is set so that the next wt_main
// call makes one.
bool WtMainFirstStep(CommonAlgoNuc& e) {
    const float* W = e.m_targetWhite;
    if (!SolvePrimaries(e, W, false)) return false;
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"wt_main: Wx = %.3f, Wy = %.3f, WY = %.3f \nwt_main: Rx = %.3f, Ry = %.3f "
                       L"\nwt_main: Gx = %.3f, Gy = %.3f \nwt_main: Bx = %.3f, By = %.3f "
                       L"\nwt_main: m_DXYZ[0][1] = %.3f, m_DXYZ[1][1] = %.3f, m_DXYZ[2][1] = %.3f",
                       W[0], W[1], W[2], e.m_red[0], e.m_red[1], e.m_green[0], e.m_green[1],
                       e.m_blue[0], e.m_blue[1], e.m_DXYZ[0][1], e.m_DXYZ[1][1], e.m_DXYZ[2][1]);
    if (!SolveTarget(e, W, false, L"wt_main ")) return false;
    if (!DrivesFor(e, e.m_targetXYZ)) return false;
    LogWtMainDrives(e);
    e.ClipIntensity(e.Intensity_RGB);
    LogWtMainClipped(e);

    WtMainStepBody(e, true);
    if (!AllFinite(e.Theoretical_TW, 3)) return false;

    e.m_DE = e.DeltaE76(e.DigitalWhite, e.new_TW, e.Measured_White);
    e.m_min_DE = e.m_DE;
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"***Measured_White*** \nWx=%lf \nWy=%lf \nWY=%lf \n***Compute DE Delta E*** "
                       L"\nwt_main min_DE=%lf,  DE = %lf",
                       e.Measured_White[0], e.Measured_White[1], e.Measured_White[2], e.m_min_DE,
                       e.m_DE);
    for (int c = 0; c < 3; ++c) e.m_l[c] = e.Intensity_RGB[c];
    // Set whatever the difference is, so at least one correction step follows even a very good
    // first reading.
    e.m_bIterating = true;
    return true;
}

// True means the run is in order, not that it is finished: while steps remain m_bIterating stays
// true, and on the last step it is cleared and the result is that of FinalFPGAWrite.
bool WtMainIterationStep(CommonAlgoNuc& e) {
    // Aims at the white predicted for the clipped first drives, which the display can reach, and
    // not at m_targetXYZ.
    if (!ScaleNewTargetWhite(e, e.Theoretical_TW, true)) return false;

    if (!AllFinite(e.new_TW, 3) || !DrivesFor(e, e.new_TW)) return false;
    LogWtMainDrives(e);
    for (double& d : e.Intensity_RGB) {
        if (d < 0.0) d = 0.0;
    }
    e.ClipIntensity(e.Intensity_RGB);
    LogWtMainClipped(e);

    WtMainStepBody(e, false);

    e.m_DE = e.DeltaE76(e.DigitalWhite, e.Theoretical_TW, e.Measured_White);
    if (!std::isfinite(e.m_DE)) return false;
    // The meter no longer sees the white the drives make.
    if (e.m_DE > kLostWhiteDE) e.OnDeviceMisplaced();
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"***Measured_White*** \nMeasured_White[0]=%lf \nMeasured_White[1]=%lf "
                       L"\nMeasured_White[2]=%lf",
                       e.Measured_White[0], e.Measured_White[1], e.Measured_White[2]);
    if (e.m_DE < e.m_min_DE) {
        e.m_min_DE = e.m_DE;
        for (int c = 0; c < 3; ++c) e.m_l[c] = e.Intensity_RGB[c];
    }
    orvane::EngineLogf(e.m_pLogger, 0, L"wt_main iteration = %d, m_min_DE=%lf,  m_DE = %lf",
                       e.m_iteration, e.m_min_DE, e.m_DE);
    e.m_iteration += 1;

    // The counter was raised just above. Starting from 1 with a maximum of 10, at most nine
    // correction steps are made.
    if (e.m_DE > e.m_target_DE && e.m_iteration < e.m_max_iteration) return true;

    orvane::EngineLogf(e.m_pLogger, 0,
                       L"wt_main: m_l[0] = %f, m_l[1] = %f, m_l[2] = %f, m_DE = %f", e.m_l[0],
                       e.m_l[1], e.m_l[2], e.m_DE);
    // A nearly switched-off channel means the readings were not of this display's white.
    if (e.m_l[0] <= kMinBestDrive || e.m_l[1] <= kMinBestDrive || e.m_l[2] <= kMinBestDrive) {
        e.OnDeviceMisplaced();
    }
    // Takes the best drives seen, not the last ones: a late step may have made the white worse.
    orvane::DiagonalMatrix(e.m_l, e.m_finalCC);
    e.m_iteration = 1;
    e.m_bIterating = false;
    e.CheckCancel();
    return e.FinalFPGAWrite();
}

}  // namespace

namespace orvane {

// The result depends on the step: after a first probe true means it worked, after a correction
// step true means the iteration has ended. A false from a correction step may just mean that more
// steps are due, and failed is what tells this from an unusable reading.
bool BrightnessProbe(CommonAlgoNuc& e, bool askOnShortfall, bool* failed) {
    if (failed != nullptr) *failed = false;
    if (!e.m_bIterating) {
        if (FirstProbe(e, askOnShortfall)) return true;
        if (failed != nullptr) *failed = true;
        return false;
    }
    bool ok = false;
    const bool ended = ProbeIterationStep(e, &ok);
    if (!ok && failed != nullptr) *failed = true;
    return ended;
}

}  // namespace orvane

bool CommonAlgoNuc::wt_brightness(bool askOnShortfall) {
    // Without the failed flag, a caller of this method gets the same false for an unfinished
    // iteration and for an unusable reading.
    return orvane::BrightnessProbe(*this, askOnShortfall, nullptr);
}

bool CommonAlgoNuc::wt_main() {
    // Expects m_bIterating to be false when a run begins. Left true by the probe, it would skip
    // the solve and correct from the probe's state.
    if (!m_bIterating) return WtMainFirstStep(*this);
    return WtMainIterationStep(*this);
}

bool CommonAlgoNuc::FinalFPGAWrite() {
    m_progressPercent = 90;
    m_progressRemaining = 1;
    CheckCancel();
    MeasureWithCT(0);

    // Bulk mode ends on every way out, also when the stop below throws: the revert that follows a
    // stop must not go out in bulk mode.
    int ok = 0;
    {
        orvane::BulkModeScope bulk(m_pCalibHelper);
        // A stop here can throw; the scope object's destructor then ends bulk mode while the
        // exception passes through.
        CheckCancel();
        const double offsets[3] = {0.0, 0.0, 0.0};
        ok = AllSend(m_finalCC, offsets);
    }
    orvane::EngineLog(m_pLogger, 0,
                      ok == 1 ? L"Calibration Complete Writing data to FPGA !!!"
                              : L"Failed to Write data in FPGA !!!");

    // Only the low eight bits go into the register: a level of 0x164 would be written as 0x64.
    const auto level = static_cast<std::uint8_t>(m_backlightLevel & 0xFF);
    m_regList.bluControlReg = level;
    // Models with block write get the level in the first register list only. Missing display data
    // counts as a model without block write.
    if (m_pLFDData == nullptr || !orvane::IsBlockWriteModel(m_pLFDData->GetModelCode())) {
        m_regList2.bluControlReg = level;
    }

    CheckCancel();
    // Runs after the bulk scope has closed, and also when the matrix write failed: ok affects only
    // the log line and the result.
    SendToFPGA();
    orvane::EngineLog(m_pLogger, 0, L"Final FPGA Writing for Auto Calibration ");

    m_loopMode = 5;
    if (m_pWorkflow != nullptr) m_pWorkflow->SetColSpace(1);
    // Puts the run state back for a next calibration, on a failed matrix write too: the
    // measurement count restarts, the primaries no longer count as done and the iteration counter
    // returns to 1.
    m_measureCount = 0;
    m_bPrimariesDone = false;
    m_iteration = 1;
    // The display does not hold the calibration when the matrix write failed; the run must not
    // report it as done.
    return ok == 1;
}
