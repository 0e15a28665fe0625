// The white balance of kind-4 displays: the calibration loop that measures the five test colours,
// runs the backlight search and the white-balance iteration, then verifies the result.
//
// The loop is a state machine driven by the engine's count of counting readings: the colour shown
// in a cycle follows from the number of readings already taken.
#include <cmath>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/Firmware.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/whitebalance/Kind4WhiteBalance.h"

namespace {

// A normal run needs about 35 cycles (five readings, at most twenty iteration steps, five
// verification readings); far more means the state machine no longer moves.
constexpr int kMaxLoopCycles = 1000;

// MeasureColour treats every mode other than this one as a calibration pass, so its white,
// backlight and red checks also run for modes that are neither 1 nor 5.
constexpr int kVerificationPass = 5;
// Once all five colours are read, mode 1 leads into the white-balance iteration; any other mode
// leads to FinishRun.
constexpr int kCalibrationPass = 1;

// Firmware platforms whose T-gamma tables follow the second firmware family's version test.
constexpr const wchar_t* kSecondFamilyPrefixes[] = {L"T-HMOBZQNV-", L"T-HMOBPYXJ-",
                                                    L"T-HMOBK7ZQNV-", L"T-HMOBK7PYXJ-"};

// The rows hold pointers, not codes, because the registers get their values at run time from
// FillPatternLevelTable. Copied codes would freeze whatever the registers held when this table was
// initialised.
struct LoopColour {
    const int* red;
    const int* green;
    const int* blue;
};

// Rows of the pattern-level table by measurement state (white, green, blue, red, black).
const LoopColour kLoopColours[5] = {
    {&reg_read_wht_red, &reg_read_wht_grn, &reg_read_wht_blu},
    {&reg_read_grn_red, &reg_read_grn_grn, &reg_read_grn_blu},
    {&reg_read_blu_red, &reg_read_blu_grn, &reg_read_blu_blu},
    {&reg_read_red_red, &reg_read_red_grn, &reg_read_red_blu},
    {&reg_read_blk_red, &reg_read_blk_grn, &reg_read_blk_blu},
};

// Each value serves both as the number of readings already taken and as the row index into
// kLoopColours. Reordering one without the other would show one colour and store it as another;
// kBlack is also the upper bound of the range test in CalibrationLoop.
enum LoopState { kWhite = 0, kGreen = 1, kBlue = 2, kRed = 3, kBlack = 4 };

// True means PrepareRun leaves the display's T-gamma tables as they are. A null record yields
// false, so the tables are then written.
bool SkipInitialTGamma(ILFDData* record) {
    if (record == nullptr) return false;
    const std::wstring firmware = StringToWString(record->GetFirmwareVersion());
    if (record->HasFeatureInfo() && record->SupportsIDGImprovement()) {
        bool platformKnown = false;
        for (const wchar_t* prefix : kSecondFamilyPrefixes) {
            // The text is accepted anywhere in the firmware string, not just at its start.
            if (firmware.find(prefix) != std::wstring::npos) {
                platformKnown = true;
                break;
            }
        }
        // A display with the feature but on a platform outside the list skips the write without a
        // version test; listed platforms are decided by their version.
        if (!platformKnown) return true;
        return IsNewFirmwareVersion(firmware, true);
    }
    return IsNewFirmwareVersion(firmware, false);
}

void SwitchPowerFeaturesOn() {
    // Without SPIF_UPDATEINIFILE these calls announce the change to running programs but do not
    // store it in the user profile.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
    SystemParametersInfoW(SPI_SETLOWPOWERACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
    SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
}

void SetColourSpace(COrvaneWorkflow* workflow, int space) {
    if (workflow != nullptr) workflow->SetColSpace(space);
}

// Pattern log line of the loop: the codes shown and the centre window.
void LogLoopPattern(CommonAlgoNuc& e, const wchar_t* format, int mode, int r, int g, int b) {
    // Horizontal positions are divided by the channel count, and a count of 0 is replaced by 1 to
    // avoid dividing by zero. With 2 channels, a window at 960 that is 960 wide is logged as 480
    // to 960; vertical positions stay undivided.
    const int channels = e.m_ch_count != 0 ? e.m_ch_count : 1;
    orvane::EngineLogf(e.m_pLogger, 0, format, mode, r, g, b, e.m_win_x / channels,
                       (e.m_win_x + e.m_win_w) / channels, e.m_win_y, e.m_win_y + e.m_win_h);
}

// The preparation of a run: table, target gamma, initial T-gamma tables. False when the tables
// could not be written.
bool PrepareRun(CommonAlgoNuc& e) {
    orvane::FillPatternLevelTable(e.m_pLogger, true);

    // Set ahead of the skip test, so the engine holds 2.2 for all three channels whether or not
    // the tables are written.
    e.m_e_gamma_r = 2.2;
    e.m_e_gamma_g = 2.2;
    e.m_e_gamma_b = 2.2;
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"Writing RGB Gamma LUT m_e_gamma_r = %f, m_e_gamma_g = %f, m_e_gamma_b = "
                       L"%f\n\n",
                       e.m_e_gamma_r, e.m_e_gamma_g, e.m_e_gamma_b);

    if (SkipInitialTGamma(e.m_pLFDData)) return true;
    if (!e.WriteTGammaLUT()) {
        if (e.m_pGUIHelper != nullptr) e.m_pGUIHelper->ReportError(e.videoWallIndex, 0, orvane::kErrorNotAnswering);
        e.m_bRunning = false;
        orvane::EngineLog(e.m_pLogger, 0,
                          L"TGAM Write FAILED and hence returning from Orvane Auto calibration");
        return false;
    }
    orvane::EngineLog(e.m_pLogger, 0,
                      L"Initial Gamma LUT table Writing for Auto Calibration : Finished");
    return true;
}

// Last cycle of the verification pass: black over the whole area, full window, power features on.
bool FinishRun(CommonAlgoNuc& e) {
    const int w = e.reg_h_active_size;
    const int h = e.reg_v_active_size;
    e.m_bRunning = false;
    // The count selects the colour, so returning it to 0 makes white the next colour to be
    // measured. Clearing m_bRunning just above is what ends the loop after this cycle.
    e.m_measureCount = 0;
    SwitchPowerFeaturesOn();
    e.GenPattern(orvane::kPatternModeWindow, 0, 0, 0, 0, w, 0, h, -1);
    orvane::EngineLogf(e.m_pLogger, 0, L"OnTimer: PATTERN(%d, %d, %d, %d, %d, %d, %d, %d)", 13, 0,
                       0, 0, 0, w, 0, h);
    const bool result = e.SetWindow(0, w, 0, h);
    orvane::EngineLogf(e.m_pLogger, 0, L"OnTimer: WINDOW_SET(%d, %d, %d, %d)", 0, w, 0, h);
    return result;
}

// One colour of the measurement passes: pattern, reading and the colour's follow-up.
bool MeasureColour(CommonAlgoNuc& e, int state) {
    const bool calibrationPass = e.m_loopMode != kVerificationPass;
    const int w = e.reg_h_active_size;
    const int h = e.reg_v_active_size;

    // Three thresholds keep the two passes apart. In a calibration pass white sets 30 and the
    // other colours leave it there. In a verification pass entered at 90, white, green, blue, red
    // and black give 92, 94, 96, 98 and 100. Black needs more than 90, green, blue and red at
    // least 90.
    if (state == kWhite) {
        e.m_progressPercent += 2;
    } else if (state == kBlack) {
        if (e.m_progressPercent > 90) e.m_progressPercent += 2;
    } else if (e.m_progressPercent >= 90) {
        e.m_progressPercent += 2;
    }
    e.ReportLoopProgress(3, e.m_progressRemaining, e.m_progressPercent);

    if (state != kWhite) e.CheckCancel();
    SetColourSpace(e.m_pWorkflow, state == kBlack ? 1 : 0);
    e.CheckCancel();

    // The state must lie in 0 to 4, as there is no bounds check here; CalibrationLoop tests the
    // count before calling.
    const LoopColour& colour = kLoopColours[state];
    const int r = *colour.red;
    const int g = *colour.green;
    const int b = *colour.blue;
    const bool shown = e.GenPattern(orvane::kPatternModeMeasure, r, g, b, 0, w, 0, h, -1);
    LogLoopPattern(e, L"OnTimer-PATTERN(%d, %d, %d, %d, %d, %d, %d, %d)", 14, r, g, b);
    // Leaving before the reading keeps the previous red values in m_red and m_primaryXY.
    if (state == kRed && !shown) {
        e.m_bAbort = 1;
        return false;
    }

    e.only_measure(false);
    // These copies hold the reading of the pattern just shown, whatever later calls do to
    // m_alTristimulus.
    const float x = e.m_alTristimulus[0];
    const float y = e.m_alTristimulus[1];
    const float Y = e.m_alTristimulus[2];

    switch (state) {
        case kWhite:
            e.CheckCancel();
            if (calibrationPass) {
                if (!orvane::IsWhiteChromaticity(x, y)) e.OnDeviceMisplaced();
                // The backlight search belongs between the white reading and the primaries, so
                // that green, blue and red are measured at the level it settled on. A return of 0
                // means failure and aborts the run.
                if (e.AdjustBLU() == 0) {
                    e.m_bAbort = 1;
                    orvane::EngineLog(
                        e.m_pLogger, 0,
                        L"Adjust backlight failed and returning from the Auto calibration");
                    return false;
                }
                // An absolute value, not an increment: progress jumps from 2 to 30 in a run that
                // began at 0.
                e.m_progressPercent = 30;
                e.m_progressRemaining = 3;
                e.ReportLoopProgress(3, 3, 30);
            } else if (!orvane::IsPlausibleLitReading(x, y, Y)) {
                // The result of the run comes from this reading: one the display cannot have
                // made means the meter no longer sees it.
                e.OnDeviceMisplaced();
            }
            // Taken from the member rather than from x, y and Y, so a reading made during
            // AdjustBLU becomes the target instead of the one before it.
            for (int i = 0; i < 3; ++i) e.m_targetWhite[i] = e.m_alTristimulus[i];
            return true;
        case kGreen:
            // m_primaryXY is laid out red, green, blue (indices 0-1, 2-3, 4-5), although the
            // colours are measured green, blue, red.
            e.m_primaryXY[2] = x;
            e.m_primaryXY[3] = y;
            e.m_green[0] = x;
            e.m_green[1] = y;
            e.m_green[2] = Y;
            return true;
        case kBlue:
            e.m_primaryXY[4] = x;
            e.m_primaryXY[5] = y;
            e.m_blue[0] = x;
            e.m_blue[1] = y;
            e.m_blue[2] = Y;
            return true;
        case kRed:
            e.m_primaryXY[0] = x;
            e.m_primaryXY[1] = y;
            e.m_red[0] = x;
            e.m_red[1] = y;
            e.m_red[2] = Y;
            if (calibrationPass && orvane::IsTooDarkForRed(Y)) e.OnDeviceMisplaced();
            return true;
        // Black is the one state left here. Its reading goes to the workflow instead of a member,
        // and the result is that of the switch-off pattern.
        default: {
            if (e.m_pWorkflow != nullptr) {
                e.m_pWorkflow->DoCalibStage4ColorOper(e.currentCalibDevice, e.m_alTristimulus, 1);
            }
            const bool off = e.GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, w, 0, h, -1);
            LogLoopPattern(e, L"OnTimer: PATTERN(%d, %d, %d, %d, %d, %d, %d, %d)", 0, r, g, b);
            return off;
        }
    }
}

// One iteration step per loop cycle. From the 30 set after white, twenty steps bring progress to
// 70 if wt_main leaves it alone. This function does not decide when the iteration is over; it just
// passes on failure.
bool WhiteBalanceStep(CommonAlgoNuc& e) {
    e.CheckCancel();
    e.m_progressRemaining = 2;
    e.m_progressPercent += 2;
    e.ReportLoopProgress(3, 2, e.m_progressPercent);
    if (!e.wt_main()) {
        orvane::EngineLog(e.m_pLogger, 0, L"White calibration FAILED");
        return false;
    }
    return true;
}

}  // namespace

namespace orvane {

// The registers are shared globals, so this must run before anything reads kLoopColours or calls
// ShowWhite. The log flag affects the output alone, not the values.
void FillPatternLevelTable(ILogger* logger, bool log) {
    reg_read_wht_red = kFullCode;
    reg_read_wht_grn = kFullCode;
    reg_read_wht_blu = kFullCode;
    if (log) {
        EngineLogf(logger, 0,
                   L"reg_read_wht_red = %d, reg_read_wht_grn = %d, reg_read_wht_blu = %d",
                   reg_read_wht_red, reg_read_wht_grn, reg_read_wht_blu);
    }
    reg_read_grn_red = 0;
    reg_read_grn_grn = kFullCode;
    reg_read_grn_blu = 0;
    if (log) {
        EngineLogf(logger, 0,
                   L"reg_read_grn_red = %d, reg_read_grn_grn = %d, reg_read_grn_blu = %d",
                   reg_read_grn_red, reg_read_grn_grn, reg_read_grn_blu);
    }
    reg_read_blu_red = 0;
    reg_read_blu_grn = 0;
    reg_read_blu_blu = kFullCode;
    if (log) {
        EngineLogf(logger, 0,
                   L"reg_read_blu_red = %d, reg_read_blu_grn = %d, reg_read_blu_blu = %d",
                   reg_read_blu_red, reg_read_blu_grn, reg_read_blu_blu);
    }
    reg_read_red_red = kFullCode;
    reg_read_red_grn = 0;
    reg_read_red_blu = 0;
    if (log) {
        EngineLogf(logger, 0,
                   L"nreg_read_red_red = %d, reg_read_red_grn = %d, reg_read_red_blu = %d",
                   reg_read_red_red, reg_read_red_grn, reg_read_red_blu);
    }
    reg_read_blk_red = 0;
    reg_read_blk_grn = 0;
    reg_read_blk_blu = 0;
    if (log) {
        EngineLogf(logger, 0,
                   L"nreg_read_blk_red = %d, reg_read_blk_grn = %d, reg_read_blk_blu = %d",
                   reg_read_blk_red, reg_read_blk_grn, reg_read_blk_blu);
    }
}

// Drives of 0.9, 1.0 and 0.8 end up at [0][0], [1][1] and [2][2]; the other six cells are written
// as 0, so out needs no clearing beforehand.
void DiagonalMatrix(const double drives[3], double out[3][3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = i == j ? drives[i] : 0.0;
    }
}

bool ShowWhite(CommonAlgoNuc& e, int mode) {
    return e.GenPattern(mode, reg_read_wht_red, reg_read_wht_grn, reg_read_wht_blu, 0,
                        e.reg_h_active_size, 0, e.reg_v_active_size, -1);
}

}  // namespace orvane

// Each cycle does one thing. Counts 0 to 4 measure a colour; at 5, mode 1 sets m_bPrimariesDone
// and later cycles iterate, while another mode finishes the run. The loop never clears that flag
// itself, so measuring resumes only after a called method does.
bool CommonAlgoNuc::CalibrationLoop() {
    orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::CalibrationLoop: Auto calibration started");
    m_progressPercent = 0;
    m_progressRemaining = 4;
    m_bRunning = true;
    bool result = true;
    ReportLoopProgress(2, 4, 0);

    // Each run measures its own white at full backlight; a value left by an earlier run (or an
    // earlier display) must not stand in for it.
    m_maxLumAt100 = 0;
    m_reachableAt100 = 0;
    // Every pattern covers the active area; without it the loop would measure an empty window.
    if ((reg_h_active_size <= 0 || reg_v_active_size <= 0) && !InitializeParameter()) {
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorNotAnswering);
        orvane::EngineLog(m_pLogger, 2,
                          L"CommonAlgoNuc::CalibrationLoop: active size unreadable, returning");
        m_bRunning = false;
        result = false;
    }

    int cycles = 0;
    while (result && m_bRunning) {
        // Incrementing before the comparison lets cycle 1000 run and stops at 1001.
        if (++cycles > kMaxLoopCycles) {
            orvane::EngineLog(m_pLogger, 2,
                              L"CommonAlgoNuc::CalibrationLoop: cycle limit reached, returning");
            m_bRunning = false;
            result = false;
            break;
        }
        // The flag is an engine member, so a run that finds it already set goes straight to the
        // colours.
        if (m_tableInit == 0) {
            m_tableInit = 1;
            if (!PrepareRun(*this)) {
                result = false;
                break;
            }
        }

        if (m_bPrimariesDone) {
            result = WhiteBalanceStep(*this);
        } else {
            CheckCancel();
            if (m_measureCount >= 0 && m_measureCount <= kBlack) {
                result = MeasureColour(*this, m_measureCount);
            } else if (m_loopMode == kCalibrationPass) {
                // Only the flag changes in this cycle; the first iteration step comes with the
                // next one.
                m_bPrimariesDone = true;
            } else {
                result = FinishRun(*this);
            }
        }
        if (!result) break;
        CheckCancel();
    }

    // Reached after failures as well as successes, so stage 4 marks the end of the loop, not its
    // outcome.
    ReportLoopProgress(4, m_progressRemaining, m_progressPercent);
    return result;
}

// Works on its own copies, so m_progressPercent may exceed 100 while the host sees at most 100. A
// percent of 104 with 2 remaining is reported as 100 and 0; 70 with 0 remaining becomes 70 and 1,
// since unfinished work never shows nothing left.
bool CommonAlgoNuc::ReportLoopProgress(int stage, int remaining, int percent) {
    if (percent >= 100) {
        percent = 100;
        remaining = 0;
    }
    if (remaining <= 1 && percent < 100) remaining = 1;
    if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportProgress(remaining, percent, stage);
    return true;
}
