// The greyscale linearity run of the classic-display engine: backlight search, per-level drive
// iteration, the three correction tables and the run's verdict.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <sstream>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/CalibrationException.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"

namespace orvane {
namespace {

// Finds a backlight at which the target white is within reach, corrects the drive of each sampled
// grey level against the meter, and turns the drives into three 256-entry tables that are sent,
// verified and stored. One GreyscaleRun object serves one call and holds that run's working data;
// the matrices, the last reading and the results sit in the WhiteBalanceAlgo it refers to. The
// stages build on what earlier ones left there, so their order is fixed. A failed reading ends the
// run by an exception, a display that refuses the tables by a false return.
constexpr std::uint8_t kBacklightCommand = 0x58;
constexpr std::uint8_t kCommand96 = 0x96;
constexpr int kMaxSearchAttempts = 10;
constexpr int kSearchStep = 10;
constexpr int kSearchReduction = 5;
constexpr int kBacklightMargin = 10;
// Turns a linear light share into a drive: 0.5 becomes about 0.73, code 186. The gamma passed in
// by the caller shapes the luminance targets instead.
constexpr double kDriveExponent = 1.0 / 2.2;
constexpr double kLevelDEGoal = 0.7;
constexpr int kMaxCorrectionSteps = 8;
constexpr int kLowRampEnd = 48;
constexpr double kTableScale = 4095.0;

// An 8-bit grey code from a drive value (a drive that is not a number shows black).
int Code8(double v) { return std::clamp(TruncToInt(v), 0, 255); }

void ToXYZ(double x, double y, double Y, double out[3]) {
    out[0] = x / y * Y;
    out[1] = Y;
    out[2] = (1.0 - x - y) / y * Y;
}

// A reading as X, Y, Z. A meter that sees no light reports y = 0 (and Y = 0) for black and the
// darkest greys: that light has no chromaticity, so X and Z are 0 rather than 0 / 0.
void ReadingToXYZ(const double reading[3], double out[3]) {
    if (reading[1] > 0.0) {
        ToXYZ(reading[0], reading[1], reading[2], out);
    } else {
        out[0] = 0.0;
        out[1] = reading[2];
        out[2] = 0.0;
    }
}

void Copy3(const double in[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
}

double Largest(const double v[3]) { return std::max({v[0], v[1], v[2]}); }

class GreyscaleRun {
public:
    GreyscaleRun(WhiteBalanceAlgo& algo, int sampleCount, int colourTemperature, double x, double y,
                 double targetLuminance, double gamma)
        : a(algo), N(sampleCount), s(256 / sampleCount), ct(colourTemperature), tx(x), ty(y),
          targetY(targetLuminance), g(gamma) {}

    bool Run();

private:
    void Checks() {
        a.CheckUserCancel();
        a.CheckCalibratorConnected();
    }
    // A reading of the run, after the cancel checks.
    void MeasureGrey(int r, int gr, int b) {
        Checks();
        a.Measure(r, gr, b, 0);
    }
    // Drives run from 0 to 1. With rounding, a drive of 0.5 is shown as code 128, without it as
    // 127.
    void MeasureDrive(const double d[3], bool rounded) {
        const double add = rounded ? 0.5 : 0.0;
        MeasureGrey(Code8(d[0] * 255.0 + add), Code8(d[1] * 255.0 + add), Code8(d[2] * 255.0 + add));
    }
    [[noreturn]] void FailMeasurement() {
        if (a.m_pGUIHelper != nullptr) a.m_pGUIHelper->ReportError(a.videoWallIndex, 0, orvane::kErrorMeasurement);
        LogAlways(a.m_pLogger, L"Measure Operation FAILED!! Calibrator failed to read correctly.");
        throw 1;
    }
    // The value is remembered because later stages advance by 5 from where the bar stands. With 16
    // samples the levels take it from 10 to 50, transfer and verification to 95, and Results sets
    // 100.
    void Progress(int percent) {
        m_percent = percent;
        if (a.m_pGUIHelper != nullptr) a.m_pGUIHelper->ReportProgress(0, percent, 0);
    }
    void SendBacklight(int value) {
        if (a.m_pCommandHandler == nullptr) return;
        // The display takes 0 to 100; anything else it would clip or misread.
        unsigned char data[1] = {static_cast<unsigned char>(std::clamp(value, 0, 100))};
        a.m_pCommandHandler->SendCommand(a.m_pLFDData, kBacklightCommand, 1, data, a.m_pCommand, 0);
    }
    // BuildGreyscaleMatrices reads this flat float copy, not m_primaries, so the copy has to
    // follow a new measurement of the primaries and come before the matrices are built.
    void CopyPrimaries() {
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) a.m_primariesF[k * 3 + i] = static_cast<float>(a.m_primaries[k][i]);
    }

    void Prepare();
    void CheckReachability();
    void SearchBacklight();
    void IterateLevels();
    void BuildTables();
    bool TransferAndVerify();
    // A table transfer or the commit that the display did not take: error 10.
    void DisplayFailed();
    bool Results();

    WhiteBalanceAlgo& a;
    const int N;
    const int s;
    const int ct;
    const double tx;
    const double ty;
    const double targetY;
    const double g;

    int m_percent = 0;
    int m_backlight = 100;
    double m_blackY = 0.0;
    // Luminance of the best white drive found; the targets of the lower levels are scaled to it.
    double m_Y255 = 0.0;
    double m_levelX[256] = {};
    double m_levelY[256] = {};
    double m_levelLum[256] = {};
    // Best drive per channel and level, 0 to 1, filled at the sampled levels.
    double m_drive[3][256] = {};
    int m_table[3][256] = {};
    // Target and reachable white of level 255 in XYZ. They are kept here because the engine's
    // copies are overwritten by the levels that follow, and Results judges the final white against
    // them.
    double m_startWhiteTarget[3] = {};
    double m_startTheoretical[3] = {};
};

// Resets the panel and takes the readings the later stages build on: white after the reset, the
// primaries and white at backlight 100, and black.
void GreyscaleRun::Prepare() {
    ILogger* log = a.m_pLogger;
    if (LogEnabled(log) && a.m_pLFDData != nullptr) {
        std::wostringstream stream;
        stream << L"********** Gamma Correction  ************\n";
        stream << FormatLog(L"LFD model Code : %x, model Name  : %ls\nFirmware Version  : %ls\n",
                         a.m_pLFDData->GetModelCode(), StringToWString(a.m_pLFDData->GetModelName()).c_str(),
                         StringToWString(a.m_pLFDData->GetFirmwareVersion()).c_str());
        log->LogStream(0, stream);
    }
    LogWhenEnabled(log, L"Sample_Num : %d, TG_WB_x : %f, TG_WB_y:%f, TG_WB_Y:%f , TG_Gamma:%f, CT :: %d \n", N, tx, ty,
              targetY, g, ct);

    if (a.m_pCommandHandler != nullptr) {
        orvane::QueryValue(a.m_pCommandHandler, a.m_pLFDData, kCommand96, a.m_value96);
    }

    a.m_target = CALIB();
    a.m_result = CALIB();
    m_backlight = 100;

    a.ResetPanel();
    Sleep(4000);
    Progress(5);

    LogAlways(log, L"*********************Maximum Luminance");
    MeasureGrey(255, 255, 255);
    const double whiteY = a.m_lastMeasurement[2];
    LogWhenEnabled(log, L"********** After Panel reset \nWY - %f\n", whiteY);
    a.m_resetWhiteY = TruncToInt(whiteY);
    a.m_result.maxLuminance = a.m_resetWhiteY;
    a.m_target_Y = TruncToInt(targetY);

    // The search starts from m_backlight = 100, so the primaries below must be measured at that
    // level.
    SendBacklight(100);
    if (LogEnabled(log) && a.m_pLFDData != nullptr && a.m_pLFDData->GetCurrentData() != nullptr) {
        LogWhenEnabled(log, L"Backlight - %d\n", a.m_pLFDData->GetCurrentData()->m_backlight);
    }
    if (IsTooDarkForBright(whiteY)) FailMeasurement();

    Progress(10);
    Checks();
    a.MeasureMonitorColorsRGBW();
    // The matrices divide by the primaries' y: a reading without a chromaticity is a failed one.
    if (!PrimariesArePlausible(a)) FailMeasurement();
    CopyPrimaries();
    MeasureGrey(0, 0, 0);
    m_blackY = a.m_lastMeasurement[2];
}

// Works out the brightest white of the target's chromaticity that the panel can give: the
// intensities are solved, clipped to full drive and multiplied back into light. If a target of 300
// needs 1.2, 1.0 and 0.9, they are divided by 1.2 and the theoretical white is 250. That is 50
// short with a tolerance of 3, so the target counts as out of reach.
void GreyscaleRun::CheckReachability() {
    a.BuildGreyscaleMatrices(a.m_white[0], a.m_white[1], a.m_white[2]);
    ToXYZ(tx, ty, targetY, a.m_gs_targetXYZ);
    MMULTQ7(a.m_gs_Inv_DXYZ, a.m_gs_targetXYZ, a.m_gs_Intensity);
    a.ClipGreyscaleIntensity(a.m_gs_Intensity);
    MMULTQ7(a.m_gs_DXYZ, a.m_gs_Intensity, a.m_gs_Theoretical_TW);

    // One per cent in whole units: 2 for a target of 250, and 0 below 100, where a shortfall of
    // one unit already counts.
    const int tolerance = TruncToInt(targetY / 100.0);
    const int target = TruncToInt(targetY);
    const int theoretical = TruncToInt(a.m_gs_Theoretical_TW[1]);
    LogWhenEnabled(a.m_pLogger,
              L"*************************************************************************************************************"
              L"\n \t\ttarget lum :: %d, theoretical white :: %d, iLum_Tolerance :: %d \n \t\t"
              L"*************************************************************************************************************",
              target, theoretical, tolerance);
    if (IsTooDarkForBright(theoretical)) FailMeasurement();

    if (target - theoretical > tolerance) {
        if (a.m_bMaxLuminancePass) throw CalibrationException(6);
        if (a.m_pWorkflow != nullptr) a.m_pWorkflow->SetMaxPossibleValues(target, theoretical, ct);
        SwitchInternalPatternOff(a.m_pLFDData, a.m_pCommandHandler, a.m_pCommand);
        if (a.m_pGUIHelper != nullptr) {
            a.m_pGUIHelper->ReportError(a.videoWallIndex, 0, orvane::kErrorAboveMaximum);
            // If the host goes on, targetY stays as it was and clipping holds the drives to what
            // the panel can give. Without a GUI helper the run goes on unasked.
            if (!a.m_pGUIHelper->AskContinue()) throw 1;
        }
    }
}

// Looks for a backlight at which the target needs no channel above full drive but at least one at
// 0.85 or more. An attempt measures white at the present backlight, rescales the matrices to it,
// solves the intensities again and steps the backlight. At the end the matrices are rebuilt from
// primaries measured at the chosen level.
void GreyscaleRun::SearchBacklight() {
    double target[3];
    ToXYZ(tx, ty, targetY, target);
    Copy3(target, a.m_gs_targetXYZ);
    MMULTQ7(a.m_gs_Inv_DXYZ, target, a.m_gs_Intensity);

    // The panel at the drive that gives the target's chromaticity with the strongest channel full.
    auto measureNormalised = [&] {
        const double largest = Largest(a.m_gs_Intensity);
        double drive[3];
        for (int i = 0; i < 3; ++i) drive[i] = a.m_gs_Intensity[i] / largest;
        MeasureDrive(drive, false);
        return a.m_lastMeasurement[2];
    };

    int attempt = 0;
    int reduction = 0;
    int direction[kMaxSearchAttempts] = {};
    int backlightAt[kMaxSearchAttempts] = {};
    bool made[kMaxSearchAttempts] = {};
    int lastDirection = -1;
    // Even at backlight 100 the panel falls short of the target, so lowering it cannot help: the
    // loop is skipped and 100 stays.
    if (targetY > measureNormalised()) attempt = kMaxSearchAttempts;

    auto needsSearch = [&] {
        const double* v = a.m_gs_Intensity;
        // Intensities 0.9, 0.7, 0.6 end the search. 0.8, 0.7, 0.6 continue it because the
        // backlight is stronger than needed, and 1.1, 0.9, 0.8 because it is too weak.
        const bool over = v[0] > 1.0 || v[1] > 1.0 || v[2] > 1.0;
        const bool under = v[0] < 0.85 && v[1] < 0.85 && v[2] < 0.85;
        return over || under;
    };

    while (needsSearch() && attempt < kMaxSearchAttempts) {
        // When the panel falls short of the target at this backlight, the pass becomes the last
        // one and settles on a level.
        if (targetY > measureNormalised()) attempt = kMaxSearchAttempts - 1;

        MeasureGrey(255, 255, 255);
        if (IsTooDarkForBright(a.m_lastMeasurement[2]) ||
            !IsPlausibleLitReading(a.m_lastMeasurement[0], a.m_lastMeasurement[1], a.m_lastMeasurement[2]))
            FailMeasurement();
        a.BuildGreyscaleMatrices(a.m_lastMeasurement[0], a.m_lastMeasurement[1], a.m_lastMeasurement[2]);
        MMULTQ7(a.m_gs_Inv_DXYZ, target, a.m_gs_Intensity);

        const double* v = a.m_gs_Intensity;
        const int up = (v[0] > 1.0 || v[1] > 1.0 || v[2] > 1.0) ? 1 : 0;
        // From the third attempt on, a change of direction means that a fitting level was stepped
        // over. A turn upwards at 70 then leads to 75, and later steps stay at 5.
        if (attempt >= 2 && lastDirection >= 0 && up != lastDirection) reduction = kSearchReduction;
        // Kept within the display's range: the raw step arithmetic would leave it.
        m_backlight = std::clamp(up ? m_backlight + kSearchStep - reduction : m_backlight - kSearchStep + reduction,
                                 0, 100);
        direction[attempt] = up;
        backlightAt[attempt] = m_backlight;
        made[attempt] = true;
        lastDirection = up;

        if (attempt == kMaxSearchAttempts - 1) {
            // The last attempt settles on the latest level that was still bright enough to step
            // down from; slots of attempts never made are passed over.
            for (int i = attempt; i >= 1; --i) {
                if (made[i] && direction[i] == 0) {
                    m_backlight = backlightAt[i];
                    break;
                }
            }
            // A level of 15 becomes 30, and 40 with the margin added below.
            if (m_backlight < 20) m_backlight = 30;
        }
        SendBacklight(m_backlight);
        ++attempt;
    }

    // Adds headroom, and gives back the step of a pass that found its level good: at 70 with a
    // largest intensity of 0.9 the pass still steps down to 60 before the loop ends, and 60 + 10
    // is 70 again.
    m_backlight = std::min(m_backlight + kBacklightMargin, 100);
    SendBacklight(m_backlight);
    Checks();
    // The levels are computed for the final backlight, so primaries, white and matrices are taken
    // afresh at it.
    a.MeasureMonitorColorsRGBW();
    if (!PrimariesArePlausible(a)) FailMeasurement();
    CopyPrimaries();
    a.BuildGreyscaleMatrices(a.m_white[0], a.m_white[1], a.m_white[2]);
}

// Finds, for each sampled level, the drive whose measured light comes closest to the target. White
// goes first, because its measured luminance sets the scale of the others. The first drive comes
// from the matrices; while the difference is above the goal, the requested light is scaled by the
// error of the reading and solved again.
void GreyscaleRun::IterateLevels() {
    int counter = 0;
    for (int l = 255; l > 0; l -= s) {
        // With s = 16, l runs 255, 239, ..., 15 and the levels are 255, 240, ..., 16. Level 0 is
        // not measured; BuildTables gives it no drive.
        const int level = l == 255 ? 255 : l + 1;
        const bool top = level == 255;
        // With white at 300, black at 0.3 and a gamma of 2.2, level 128 aims at about 66.
        const double lum = top ? targetY : std::pow(level / 255.0, g) * (m_Y255 - m_blackY) + m_blackY;
        m_levelX[level] = tx;
        m_levelY[level] = ty;
        m_levelLum[level] = lum;

        ToXYZ(tx, ty, lum, a.m_gs_targetXYZ);
        Copy3(a.m_gs_targetXYZ, a.m_gs_DigitalWhite);
        if (top) Copy3(a.m_gs_targetXYZ, m_startWhiteTarget);

        double drive[3];
        MMULTQ7(a.m_gs_Inv_DXYZ, a.m_gs_targetXYZ, a.m_gs_Intensity);
        // Clipping also removes negative intensities, which the fractional power below would turn
        // into NaN.
        a.ClipGreyscaleIntensity(a.m_gs_Intensity);
        for (int i = 0; i < 3; ++i) drive[i] = std::pow(a.m_gs_Intensity[i], kDriveExponent);
        MMULTQ7(a.m_gs_DXYZ, a.m_gs_Intensity, a.m_gs_Theoretical_TW);
        Copy3(a.m_gs_Theoretical_TW, a.m_gs_new_TW);
        if (top) Copy3(a.m_gs_Theoretical_TW, m_startTheoretical);

        MeasureDrive(drive, true);
        ReadingToXYZ(a.m_lastMeasurement, a.m_MW);
        const bool strong = drive[0] * 255.0 + 0.5 > 200.0 || drive[1] * 255.0 + 0.5 > 200.0 ||
                            drive[2] * 255.0 + 0.5 > 200.0;
        // A strong drive that the meter hardly sees: it is not looking at the screen.
        if (strong && IsTooDarkForBright(a.m_lastMeasurement[2])) FailMeasurement();

        a.m_DE = a.CalcDeltaE(a.m_gs_DigitalWhite, a.m_gs_Theoretical_TW, a.m_MW);
        a.m_gs_min_DE = a.m_DE;
        for (int c = 0; c < 3; ++c) m_drive[c][level] = drive[c];
        if (top) m_Y255 = a.m_lastMeasurement[2];

        // A level that misses the goal after eight corrections keeps its best drive and does not
        // fail the run here.
        for (int step = 0; step < kMaxCorrectionSteps && a.m_DE > kLevelDEGoal; ++step) {
            for (int i = 0; i < 3; ++i) {
                // A component the meter did not see gives no ratio to correct by.
                a.m_gs_Gain[i] = a.m_MW[i] > 0.0 ? a.m_gs_Theoretical_TW[i] / a.m_MW[i] : 1.0;
                // The corrections accumulate: if 50 is wanted and 40 is read, the gain is 1.25 and
                // 62.5 is requested. If that gives 48, the next request is 62.5 * 50 / 48, about
                // 65.1.
                a.m_gs_new_TW[i] *= a.m_gs_Gain[i];
            }
            MMULTQ7(a.m_gs_Inv_DXYZ, a.m_gs_new_TW, a.m_gs_Intensity);
            a.ClipGreyscaleIntensity(a.m_gs_Intensity);
            for (int i = 0; i < 3; ++i) drive[i] = std::pow(a.m_gs_Intensity[i], kDriveExponent);
            MeasureDrive(drive, true);
            ReadingToXYZ(a.m_lastMeasurement, a.m_MW);
            a.m_DE = a.CalcDeltaE(a.m_gs_DigitalWhite, a.m_gs_Theoretical_TW, a.m_MW);
            // A correction can make the match worse, so the best drive is kept rather than the
            // last. For white, m_Y255 has to follow the same choice.
            if (a.m_DE < a.m_gs_min_DE) {
                a.m_gs_min_DE = a.m_DE;
                for (int c = 0; c < 3; ++c) m_drive[c][level] = drive[c];
                if (top) m_Y255 = a.m_lastMeasurement[2];
            }
        }

        LogWhenEnabled(a.m_pLogger,
                  L"Level=%d :\tR=%d,\tG=%d,\tB=%d,\tm_DE=%lf \nlevel=%d,     tg_x=%lf,     tg_y=%lf,     tg_Y=%lf     |     "
                  L"ms_x=%lf,     ms_y=%lf,     ms_Y=%lf     |     m_DE=%lf\n",
                  level, Code8(m_drive[0][level] * 255.0), Code8(m_drive[1][level] * 255.0),
                  Code8(m_drive[2][level] * 255.0), a.m_DE, level, m_levelX[level], m_levelY[level], m_levelLum[level],
                  a.m_lastMeasurement[0], a.m_lastMeasurement[1], a.m_lastMeasurement[2], a.m_DE);
        if (counter % 2 == 0) Progress(m_percent + 5);
        ++counter;
    }
}

// Spreads the drives IterateLevels left in m_drive over 256 levels, redraws the dark end and
// converts the result to 12-bit codes.
void GreyscaleRun::BuildTables() {
    ILogger* log = a.m_pLogger;
    const bool logging = LogEnabled(log);
    std::wostringstream samples;
    std::wostringstream entries;
    std::wostringstream codes;
    double t[3][257] = {};
    for (int c = 0; c < 3; ++c) {
        double* T = t[c];
        m_drive[c][0] = 0.0;
        for (int i = 0; i < 256; i += s) T[i] = m_drive[c][i];
        T[256] = m_drive[c][255];
        // Works in place, because j = 0 writes a sample back unchanged and T[256] closes the last
        // segment. With s = 16, T[16] = 0.3 and T[32] = 0.4, T[24] becomes 0.35.
        for (int i = 0; i < 256; i += s)
            for (int j = 0; j < s; ++j) T[i + j] = ((s - j) * T[i] + j * T[i + s]) / s;
        // Samples below level 48 give way to a straight line from black: for T[48] = 0.48, T[12]
        // is 0.12. T[48] itself is not touched by the loop.
        for (int i = 0; i < kLowRampEnd; ++i)
            T[i] = ((kLowRampEnd - i) * T[0] + i * T[kLowRampEnd]) / kLowRampEnd;
        // Rounded to the nearest code: a drive of 0.5 becomes 2048.
        for (int i = 0; i < 256; ++i) m_table[c][i] = std::clamp(TruncToInt(T[i] * kTableScale + 0.5), 0, 4095);
    }
    if (!logging) return;
    for (int i = 0; i < 256; i += s) {
        samples << FormatLog(L"Level=%d :\tR=%lf,\tG=%lf,\tB=%lf \nLevel=%d :\tR=%lf,\tG=%lf,\tB=%lf", i, m_drive[0][i],
                          m_drive[1][i], m_drive[2][i], i, t[0][i], t[1][i], t[2][i]);
    }
    for (int i = 0; i < 256; ++i) {
        entries << FormatLog(L"Level=%d :\tR=%lf,\tG=%lf,\tB=%lf\n", i, t[0][i], t[1][i], t[2][i]);
        codes << FormatLog(L"%d        %d        %d\n", m_table[0][i], m_table[1][i], m_table[2][i]);
    }
    log->LogStream(0, samples);
    log->LogStream(0, entries);
    log->LogStream(0, codes);
}

void GreyscaleRun::DisplayFailed() {
    if (a.m_pGUIHelper != nullptr) a.m_pGUIHelper->ReportError(a.videoWallIndex, 0, orvane::kErrorNotAnswering);
    a.m_bNoAnswerReported = true;
    LogAlways(a.m_pLogger, L"RunGreyscaleCalibration: the display did not take the greyscale tables");
}

// True means that the tables were sent and judged, not that they passed; the verdicts are in
// m_algorithm1Result and m_algorithm2Result.
bool GreyscaleRun::TransferAndVerify() {
    // A channel that did not go through ends the run: the display no longer takes what is sent,
    // and a verdict on half-sent tables would judge tables the display does not hold.
    bool sent = a.SendGreyscaleTable(0, m_table[0], 256) == 1;
    Sleep(200);
    if (sent) {
        // A table of 256 values takes 37 pages, so the three occupy pages 0 to 36, 40 to 76 and 80
        // to 116 without overlap.
        sent = a.SendGreyscaleTable(40, m_table[1], 256) == 1;
        Sleep(200);
    }
    if (sent) sent = a.SendGreyscaleTable(80, m_table[2], 256) == 1;
    if (!sent) {
        DisplayFailed();
        return false;
    }
    Progress(m_percent + 5);
    Sleep(500);
    a.m_sampleCount = N;
    a.m_gs_x = tx;
    a.m_gs_y = ty;
    a.m_verifyIndex = 0;
    // Verdicts of an earlier run must not stand for this one.
    a.m_algorithm1Result = 0;
    a.m_algorithm2Result = 0;
    Progress(m_percent + 5);

    MeasureGrey(255, 255, 255);
    // Its luminance is the reference white of Algorithm2, so it must be read through the new
    // tables and before the judging step.
    Copy3(a.m_lastMeasurement, a.m_gs_white);
    if (IsTooDarkForBright(a.m_gs_white[2])) FailMeasurement();
    Progress(m_percent + 5);

    // One step per verification level (N + 1 of them) and one that judges; 256 / N + 2 agrees
    // with this only for N = 16 and would leave other counts unjudged.
    const int calls = N + 2;
    for (int call = 1; call <= calls; ++call) {
        Checks();
        a.GreyScaleVerificationStep(N);
        if ((call - 1) % 3 == 0) Progress(m_percent + 5);
    }
    return true;
}

// Measures white once more through the tables, fills the engine's result and stores the tables if
// both verdicts are good. The result is filled before the commit, so it is there even when the
// commit fails.
bool GreyscaleRun::Results() {
    ILogger* log = a.m_pLogger;
    a.m_target.x = tx;
    a.m_target.y = ty;
    a.m_target.luminance = TruncToInt(targetY);

    MeasureGrey(255, 255, 255);
    ReadingToXYZ(a.m_lastMeasurement, a.m_MW);
    a.DE = a.CalcDeltaE(m_startWhiteTarget, m_startTheoretical, a.m_MW);
    if (LogEnabled(log)) {
        std::wostringstream stream;
        stream << L"********** Delta Calculation for Algo ****************";
        for (int i = 0; i < 3; ++i) stream << FormatLog(L"\nm_MW[%d] = %lf", i, a.m_MW[i]);
        for (int i = 0; i < 3; ++i) stream << FormatLog(L"\n m_DW_Start[%d] = %lf", i, m_startWhiteTarget[i]);
        for (int i = 0; i < 3; ++i) stream << FormatLog(L"\n m_Theoretical_TW_Start[%d] = %lf", i, m_startTheoretical[i]);
        stream << FormatLog(L"\n Delta E for Algo =  %lf", a.DE);
        log->LogStream(0, stream);
    }

    a.m_result.x = a.m_lastMeasurement[0];
    a.m_result.y = a.m_lastMeasurement[1];
    a.m_result.luminance = TruncToInt(a.m_lastMeasurement[2]);
    a.m_result.deltaE = a.DE;
    for (double& r : a.m_result.reserved) r = 0.0;
    // The achieved colour temperature, so the host sees what the log reports.
    a.m_result.colourTemperature = xy2CT(a.m_result.x, a.m_result.y);

    const bool passed = a.m_algorithm1Result != 0 && a.m_algorithm2Result != 0;
    LogWhenEnabled(log,
              L"Achieved x =  %lf \nAchieved y =  %lf \nAchieved Y =  %d \nAchieved DE =  %lf \nMaximum Luminance =  %d "
              L"\nAchieved CT =  %d \nAuto Calibration Result =  %d",
              a.m_result.x, a.m_result.y, a.m_result.luminance, a.m_result.deltaE, a.m_result.maxLuminance,
              a.m_result.colourTemperature, passed ? 1 : 0);
    // Tables that were judged good but not stored are lost at the next power cycle.
    if (passed && !a.CommitGreyscaleTables()) {
        DisplayFailed();
        return false;
    }
    // Reached on a failed verdict as well: the run is over, but the tables have not been
    // committed.
    Progress(100);
    return passed;
}

bool GreyscaleRun::Run() {
    Prepare();
    CheckReachability();
    Checks();
    SearchBacklight();
    IterateLevels();
    BuildTables();
    if (!TransferAndVerify()) return false;
    return Results();
}

}  // namespace
}  // namespace orvane

// True means that the tables passed both verdicts and were stored. False covers refused arguments,
// a display that did not take the tables or the commit, and a failed verdict. Failed readings and
// a declined target come out as exceptions, which are not caught here.
bool WhiteBalanceAlgo::RunGreyscaleCalibration(int sampleCount, int colourTemperature, double x, double y,
                                               double targetLuminance, double gamma) {
    // The tables are sampled on a grid of 256 / N levels; any other count would put the samples
    // off that grid (and a count above 256 gives no grid at all).
    if (sampleCount <= 0 || sampleCount > 256 || 256 % sampleCount != 0) {
        orvane::LogWhenEnabled(m_pLogger, L"RunGreyscaleCalibration: sample count %d does not divide 256", sampleCount);
        return false;
    }
    // Targets come from the host: one that no display can show, or that the arithmetic of the
    // run cannot carry (a curve exponent of 0 or below flattens or inverts the ramp), is refused
    // before anything is sent.
    if (!orvane::IsPlausibleWhiteTarget(x, y, targetLuminance) || !std::isfinite(gamma) || gamma <= 0.0) {
        orvane::LogAlways(m_pLogger, L"RunGreyscaleCalibration: target refused");
        return false;
    }
    m_bNoAnswerReported = false;
    orvane::GreyscaleRun run(*this, sampleCount, colourTemperature, x, y, targetLuminance, gamma);
    return run.Run();
}

// Builds the matrix from linear channel intensities to XYZ, and its inverse, for a panel whose
// full drive gives the white x, y, Y. It needs current primaries in m_primariesF; their y and that
// of the white must not be 0.
void WhiteBalanceAlgo::BuildGreyscaleMatrices(double x, double y, double Y) {
    for (int k = 0; k < 3; ++k) {
        const double px = static_cast<double>(m_primariesF[k * 3 + 0]);
        const double py = static_cast<double>(m_primariesF[k * 3 + 1]);
        m_gs_PanelRGB[0][k] = px / py;
        m_gs_PanelRGB[1][k] = 1.0;
        m_gs_PanelRGB[2][k] = (1.0 - px - py) / py;
    }
    // Left at zero when the primaries do not span the colour space, so every later drive is 0.
    for (auto& row : m_gs_Inv_PanelRGB)
        for (double& v : row) v = 0.0;
    M_InverseQ7(m_gs_PanelRGB, m_gs_Inv_PanelRGB);

    double white[3];
    orvane::ToXYZ(x, y, Y, white);
    double scale[3];
    // The luminance each primary contributes to the white. The middle row of the panel matrix is
    // all ones, so the three shares add up to Y.
    MMULTQ7(m_gs_Inv_PanelRGB, white, scale);
    for (int k = 0; k < 3; ++k) {
        m_gs_DXYZ[k][0] = m_gs_PanelRGB[0][k] * scale[k];
        m_gs_DXYZ[k][1] = scale[k];
        m_gs_DXYZ[k][2] = m_gs_PanelRGB[2][k] * scale[k];
    }
    // Summed while each primary still occupies a row. The transpose below turns the primaries into
    // columns, the form that the products with an intensity vector need.
    for (int i = 0; i < 3; ++i) m_gs_DigitalWhite[i] = m_gs_DXYZ[0][i] + m_gs_DXYZ[1][i] + m_gs_DXYZ[2][i];
    MTranspose(m_gs_DXYZ, m_gs_DXYZ);
    for (auto& row : m_gs_Inv_DXYZ)
        for (double& v : row) v = 0.0;
    M_InverseQ7(m_gs_DXYZ, m_gs_Inv_DXYZ);
}

// Negative intensities become 0. If the largest is above 1, the three are scaled down together,
// which keeps their ratio and so the colour: 1.2, 0.9, -0.1 becomes 1, 0.75, 0. Values from 0 to 1
// pass unchanged.
void WhiteBalanceAlgo::ClipGreyscaleIntensity(double v[3]) {
    for (int i = 0; i < 3; ++i)
        if (v[i] < 0.0) v[i] = 0.0;
    const double largest = orvane::Largest(v);
    if (largest > 1.0)
        for (int i = 0; i < 3; ++i) v[i] /= largest;
}
