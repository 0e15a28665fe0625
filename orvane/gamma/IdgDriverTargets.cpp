// What the gamma driver builds on: the target gamma, the parameters of the per-level white balance,
// the full-area measuring primitive, the black level and the fast algorithm's check of the
// luminance the display can reach at the target chromaticity.
#include <cmath>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/Orvmath.h"

namespace orvane {
namespace {

// Thrown as a plain int, so only a handler for int, or a catch-all, receives it.
constexpr int kAbort = 1;

void LogMatrix(ILogger* logger, const wchar_t* name, const double m[3][3]) {
    EngineLogf(logger, 0, L"%ls = [%lf %lf %lf; %lf %lf %lf; %lf %lf %lf]", name, m[0][0], m[0][1], m[0][2],
               m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

void LogVector(ILogger* logger, const wchar_t* name, const double v[3]) {
    EngineLogf(logger, 0, L"%ls = [%lf %lf %lf]", name, v[0], v[1], v[2]);
}

// Converts chromaticity and luminance to XYZ; y must not be zero. For x = 0.3, y = 0.3 and Y = 90
// the result is 90, 90, 120.
void XyToXYZ(double x, double y, double Y, double out[3]) {
    out[0] = x / y * Y;
    out[1] = Y;
    out[2] = (1.0 - x - y) / y * Y;
}

}  // namespace
}  // namespace orvane

// InitWBCalib copies the red value into m_deviceGamma, so a new gamma reaches the target tables
// only if it is set before the first phase begins. The verification reads m_e_gamma_r directly.
void CommonAlgoNuc::SetTargetGamma(double gamma) { m_e_gamma_r = m_e_gamma_g = m_e_gamma_b = gamma; }

void CommonAlgoNuc::InitWBCalib() {
    m_currentLevel = 256;
    m_firstIterLimit = 10;
    m_normalIterLimit = 10;
    m_iterLimit = 29;
    m_iterLimitEnd = 50;
    m_deviceGamma = m_e_gamma_r;
    m_xyTolerance = 0.0021;
    // The high speed path accepts a larger colour difference per level.
    m_deThreshold = m_bIDGImprovement ? 0.5 : 0.3;
    m_numberOfSteps = m_requestedSteps;
    m_level255Passes = 0;
    m_collisionCount = 0;
    orvane::EngineLogf(m_pLogger, 0, L"Device Gamma : %lf", m_deviceGamma);
    orvane::EngineLogf(m_pLogger, 0, L"ΔE threshold : %lf", m_deThreshold);
    // The buffers are shared with the uniformity run, which sizes them by its grid.
    delete[] m_pCoefR;
    delete[] m_pCoefG;
    delete[] m_pCoefB;
    // The parentheses zero the buffers. There is one entry per grey level, 0 to 255, so position
    // 256 must not be used as an index.
    m_pCoefR = new double[256]();
    m_pCoefG = new double[256]();
    m_pCoefB = new double[256]();
}

// Has three outcomes: true with x, y and Y in m_alTristimulus; false with m_bAbort set when the
// pattern could not be shown; or a thrown int when the luminance is implausible. Callers must
// check for false before using the reading.
bool CommonAlgoNuc::Meas_new_Y(int r, int g, int b) {
    if (!GenPattern(orvane::kPatternModeMeasure, r, g, b, 0, reg_h_active_size, 0, reg_v_active_size, -1)) {
        orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::Meas_new_Y:: GenPattern ret false");
        m_bAbort = 1;
        return false;
    }
    only_measure(false);
    // A luminance no meter reports from a display is a failed reading: one such value would steer
    // every level's coefficients below it. Noise near black and on the spectral locus is a reading.
    if (!orvane::IsMeterLuminance(m_alTristimulus[2])) {
        orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::Meas_new_Y:: reading out of range");
        // Reported before the throw, because nothing between here and the caller of
        // DoGammaCorrectionQ7 catches the exception to report it.
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorMeterFailed);
        throw orvane::kAbort;
    }
    return true;
}

void CommonAlgoNuc::MeasureBlackLevel() {
    orvane::EngineLog(m_pLogger, 0, L"When H/W 3x3 matrix is all zero (black patch), measure Y");
    if (m_pWorkflow != nullptr) m_pWorkflow->SetColSpace(0);
    m_patternR = m_patternG = m_patternB = 0;
    if (!Meas_new_Y(0, 0, 0)) return;
    orvane::EngineLogf(m_pLogger, 0, L"0 level x, y, Y = %lf %lf %lf\n", static_cast<double>(m_alTristimulus[0]),
                       static_cast<double>(m_alTristimulus[1]), static_cast<double>(m_alTristimulus[2]));
    // Level 0 gets zero coefficients without a search, as black needs no drive in any channel.
    if (m_pCoefR != nullptr && m_pCoefG != nullptr && m_pCoefB != nullptr) {
        m_pCoefR[0] = m_pCoefG[0] = m_pCoefB[0] = 0.0;
        orvane::EngineLogf(m_pLogger, 0, L"0 level CC Matrix Coefficient R, G, B = %lf %lf %lf\n", m_pCoefR[0],
                           m_pCoefG[0], m_pCoefB[0]);
    }
    for (int i = 0; i < 3; ++i) blackXyY[i] = m_alTristimulus[i];
}

// Predicts the white the display can reach at the target chromaticity. The primaries and the
// measured white give a matrix from channel intensities to XYZ; its inverse gives the intensities
// for the target, and multiplying these back gives the predicted white. Returns true or throws.
bool CommonAlgoNuc::CheckMaxLuminance() {
    using namespace orvane;
    const float* primaries[3] = {m_red, m_green, m_blue};
    // The check divides by every primary's y and by the white's: a reading without chromaticity
    // cannot say what the display reaches, and the run cannot go on from it.
    bool usable = HasChromaticity(whiteXyY[0], whiteXyY[1], whiteXyY[2]);
    for (const float* p : primaries) usable = usable && HasChromaticity(p[0], p[1]);
    if (!usable) {
        EngineLog(m_pLogger, 0, L"CheckMaxLuminance: unusable white or primary reading");
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorMeterFailed);
        throw kAbort;
    }
    int predicted = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int c = 0; c < 3; ++c) {
            const double x = primaries[c][0];
            const double y = primaries[c][1];
            // Each column is one primary's XYZ at a luminance of 1. A red of x = 0.64, y = 0.33
            // gives 1.939, 1 and 0.091.
            PanelRGB[0][c] = x / y;
            PanelRGB[1][c] = 1.0;
            PanelRGB[2][c] = (1.0 - x - y) / y;
        }
        M_InverseQ7(PanelRGB, Inv_PanelRGB);
        LogMatrix(m_pLogger, L"PanelRGB", PanelRGB);
        LogMatrix(m_pLogger, L"Inv_PanelRGB", Inv_PanelRGB);

        for (int i = 0; i < 3; ++i) m_targetWhite[i] = static_cast<float>(whiteXyY[i]);
        const double xw = m_targetWhite[0];
        const double yw = m_targetWhite[1];
        const double Yw = m_targetWhite[2];
        for (int c = 0; c < 3; ++c) {
            // Row c of the inverse times the white's XYZ: the luminance primary c contributes to
            // the measured white. The three shares add up to Yw.
            const double share = Yw * (xw * Inv_PanelRGB[c][0] / yw + Inv_PanelRGB[c][1] +
                                       (1.0 - xw - yw) * Inv_PanelRGB[c][2] / yw);
            m_DXYZ[c][0] = PanelRGB[0][c] * share;
            m_DXYZ[c][1] = share;
            m_DXYZ[c][2] = PanelRGB[2][c] * share;
        }
        LogMatrix(m_pLogger, L"DXYZ", m_DXYZ);

        // The target cannot exceed the measured white: a target of 500 on a white of 450 is worked
        // out for 450.
        const double L = m_targetLum < Yw ? m_targetLum : Yw;
        XyToXYZ(m_targetX, m_targetY, L, m_targetWhiteXYZ);
        LogVector(m_pLogger, L"Target XYZ", m_targetWhiteXYZ);

        // m_DXYZ was filled with one primary per row; multiplying it by an intensity vector needs
        // one per column.
        double transposed[3][3];
        MTranspose(m_DXYZ, transposed);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m_DXYZ[i][j] = transposed[i][j];
        }
        M_InverseQ7(m_DXYZ, Inv_DXYZ);
        LogMatrix(m_pLogger, L"Inv_DXYZ", Inv_DXYZ);

        int requested = TruncToInt(L);
        // The first pass may raise the requested luminance up to three times. The second starts
        // again from L and evaluates once, so the colour matrix and Theoretical_TW it leaves
        // belong to the unraised target, while predicted keeps the first pass's value.
        const int iterations = pass == 0 ? 4 : 1;
        for (int it = 0; it < iterations; ++it) {
            MMULTQ7(Inv_DXYZ, m_targetWhiteXYZ, Intensity_RGB);
            ClipIntensity(Intensity_RGB);
            LogVector(m_pLogger, L"Intensity_RGB", Intensity_RGB);
            const double cc[3][3] = {{Intensity_RGB[0], 0.0, 0.0}, {0.0, Intensity_RGB[1], 0.0},
                                     {0.0, 0.0, Intensity_RGB[2]}};
            SetCCMatrix(cc);
            MMULTQ7(m_DXYZ, Intensity_RGB, Theoretical_TW);
            LogVector(m_pLogger, L"Theoretical_TW", Theoretical_TW);
            if (pass != 0) break;
            predicted = TruncToInt(Theoretical_TW[1]);
            if (L <= predicted) break;
            // Here the target is already the full measured white, so asking for more luminance is
            // pointless.
            if (Yw == L) break;
            // Overshoots to make up for the shortfall: with L = 300 and predicted = 290, the next
            // try asks for 300 + 10 + 2 * 10 = 330 at the same chromaticity.
            requested = TruncToInt(static_cast<double>(requested) + 10.0 + 2.0 * TruncToInt(L - predicted));
            XyToXYZ(m_targetX, m_targetY, requested, m_targetWhiteXYZ);
            LogVector(m_pLogger, L"Target XYZ", m_targetWhiteXYZ);
        }
    }
    m_predictedMaxLum = predicted;
    // One percent of the target, cut to a whole number: 350 allows 3, and a target below 100
    // allows none.
    m_iLumTolerance = TruncToInt(m_targetLum * 1.0 / 100.0);
    const int target = TruncToInt(m_targetLum);
    EngineLogf(m_pLogger, 0, L"\ntarget lum :: %d, theoretical white :: %d, iLum_Tolerance :: %d \n", target,
               predicted, m_iLumTolerance);
    // Widened so that the subtraction cannot overflow an int. A target of 500 allows 5, so a
    // prediction of 494 is reported and 495 is not.
    if (static_cast<long long>(target) - predicted > m_iLumTolerance) {
        if (m_pWorkflow != nullptr) {
            m_pWorkflow->SetMaxPossibleValues(target, predicted, TruncToInt(m_lumTolerance));
        }
        if (m_pGUIHelper != nullptr) {
            m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorAboveMaximum);
            // Declining ends the run with the same thrown value as kAbort. Without a GUI helper
            // nobody is asked and the run goes on.
            if (!m_pGUIHelper->AskContinue()) throw 1;
        }
    }
    for (int i = 0; i < 3; ++i) new_TW[i] = Theoretical_TW[i];
    LogVector(m_pLogger, L"new_TW", new_TW);
    return true;
}
