// Verification of the DICOM curve: 18 grey levels of the corrected display, their contrast per JND
// step compared with the contrast the Grayscale Standard Display Function gives for the same steps.
#include <cmath>
#include <sstream>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Windows.h"

namespace {

// The two constants belong together: 17 * 15 = 255, so the last reading is full white, which the
// JND range and the final progress step rely on.
constexpr int kLevels = 18;
constexpr int kLevelStep = 15;
constexpr double kMaxError = 10.0;

}  // namespace

// Measures the levels, spreads JND indices evenly between the darkest and brightest reading and
// compares each step's contrast with the standard's. The flag is only ever set to 1, so the caller
// clears it first. A curve beyond the limit gives false without an error report.
bool CommonAlgoNuc::VerifyDicomCurve(int* misplaced) {
    auto report = [this](int code) {
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, code);
    };
    const bool logging = m_pLogger != nullptr && m_pLogger->IsEnabled(0);

    for (int i = 0; i < kLevels; ++i) {
        const int level = kLevelStep * i;
        m_progressPercent += 1;
        // Progress jumps to 100 whatever it had reached, since the ramp's step size decides where
        // the count starts.
        if (level == 255) {
            m_progressPercent = 100;
            dicomStage = 4;
        }
        UpdateProgress(m_expectedTotal, m_progressPercent, dicomStage);
        const int code = 4 * level;
        if (!GenPattern(orvane::kPatternModeMeasure, code, code, code, 0, reg_h_active_size, 0, reg_v_active_size)) {
            report(orvane::kErrorNotAnswering);
            return false;
        }
        Sleep(100);
        only_measure(false);
        const double Y = m_alTristimulus[2];
        orvane::EngineLogf(m_pLogger, 0, L"%lf\n", Y);
        dicomVerifyLuminance[i] = Y;
        orvane::EngineLogf(m_pLogger, 0, L"Gray(%d, %d, %d)   Lumaniance is: %0.4f", level, level, level, Y);
        if (level > 200 && orvane::IsTooDarkForBright(Y)) {
            if (misplaced != nullptr) *misplaced = 1;
            SetWindow(0, reg_h_active_size, 0, reg_v_active_size);
            GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, reg_h_active_size, 0, reg_v_active_size);
            report(orvane::kErrorLowLight);
            return false;
        }
    }
    orvane::EngineLogf(m_pLogger, 0, L"Measured Color Temperature :: %d ", dicomColourTemperature);

    const double* L = dicomVerifyLuminance;
    double jMin = 0.0;
    double jMax = 0.0;
    GsdfLuminanceToJnd(L[0], &jMin);
    GsdfLuminanceToJnd(L[kLevels - 1], &jMax);
    // JND indices per grey level. With indices 50 and 560 at the ends this is 2, so neighbouring
    // readings lie 30 apart and the last comes out at 50 + 255 * 2 = 560.
    const double jp = (jMax - jMin) / 255.0;
    orvane::EngineLogf(m_pLogger, 0, L"min_jnd = %lf, max_jnd = %lf, jp = %lf", jMin, jMax, jp);

    double J[kLevels];
    for (int i = 0; i < kLevels; ++i) J[i] = jMin + kLevelStep * i * jp;
    for (double& v : dicomJndMidpoint) v = 0.0;
    // Entry 0 of the contrast and error arrays stays 0, because a step needs a reading before it.
    for (int i = 0; i < kLevels; ++i) {
        dicomMeasuredContrast[i] = 0.0;
        dicomGsdfLuminance[i] = 0.0;
        dicomGsdfContrast[i] = 0.0;
        dicomErrorPercent[i] = 0.0;
    }
    // Entry i - 1 belongs to the step ending at reading i, so 18 readings give 17 midpoints;
    // indices 50 and 80 give 65.
    for (int i = 1; i < kLevels; ++i) dicomJndMidpoint[i - 1] = (J[i - 1] + J[i]) / 2.0;
    // Light below the curve's first JND index is as dark as the curve can describe (its index is
    // held at 1): its contrast is judged from that index's luminance.
    double lowest = 0.0;
    GsdfJndToLuminance(1.0, &lowest);
    double C[kLevels];
    // A NaN reading is not raised, as the comparison is false for it; it carries through to the
    // finite check at the end.
    for (int i = 0; i < kLevels; ++i) C[i] = L[i] < lowest ? lowest : L[i];
    for (int i = 1; i < kLevels; ++i) {
        // Luminance difference over mean luminance, per JND. From 1.0 to 1.2 across 30 indices it
        // is 0.4 / (2.2 * 30), about 0.006. Equal end readings make the index difference 0 and the
        // result undefined.
        dicomMeasuredContrast[i] = 2.0 * (C[i] - C[i - 1]) / ((C[i] + C[i - 1]) * (J[i] - J[i - 1]));
    }
    for (int i = 0; i < kLevels; ++i) GsdfJndToLuminance(J[i], &dicomGsdfLuminance[i]);
    const double* G = dicomGsdfLuminance;
    for (int i = 1; i < kLevels; ++i) {
        dicomGsdfContrast[i] = 2.0 * (G[i] - G[i - 1]) / ((G[i] + G[i - 1]) * (J[i] - J[i - 1]));
    }
    for (int i = 1; i < kLevels; ++i) {
        // Positive where the display's step is stronger than the standard's: 0.0063 against 0.0060
        // is 5 percent. The log below is written before the signs are dropped.
        dicomErrorPercent[i] = (dicomMeasuredContrast[i] - dicomGsdfContrast[i]) / dicomGsdfContrast[i] * 100.0;
    }
    if (logging) {
        std::wostringstream stream;
        stream << L"Percentage of sigma : ";
        for (int i = 1; i < kLevels; ++i) stream << orvane::FormatLog(L"\n%lf", dicomErrorPercent[i]);
        m_pLogger->LogStream(0, stream);
    }

    // A negative first value is replaced in the first pass by its own magnitude. A NaN in a later
    // entry never wins the comparison, so the maximum alone cannot show it.
    dicomMaxError = dicomErrorPercent[1];
    for (int i = 1; i < kLevels; ++i) {
        if (dicomErrorPercent[i] < 0.0) dicomErrorPercent[i] = -dicomErrorPercent[i];
        if (dicomErrorPercent[i] > dicomMaxError) dicomMaxError = dicomErrorPercent[i];
    }
    orvane::EngineLogf(m_pLogger, 0, L"MAX = %lf", dicomMaxError);

    // A step without a defined contrast (a flat or black ramp) is no pass.
    bool defined = true;
    for (int i = 1; i < kLevels; ++i) defined = defined && std::isfinite(dicomErrorPercent[i]);
    // An error of exactly 10 percent passes. The negated comparison also refuses a NaN maximum.
    if (!defined || !(dicomMaxError <= kMaxError)) return false;

    // Even a curve within the limit fails the run when the display does not answer this last
    // command.
    if (!GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, reg_h_active_size, 0, reg_v_active_size)) {
        report(orvane::kErrorNotAnswering);
        return false;
    }
    return true;
}
