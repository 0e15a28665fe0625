// The backlight search of kind-4 displays: the backlight level at which the white, once balanced
// through the colour-correction matrix, reaches the target luminance.
#include <algorithm>
#include <cmath>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/whitebalance/Kind4WhiteBalance.h"

namespace {

// Also the length of the up array in RunSearch, and the value that loop gives k to end itself
// early.
constexpr int kMaxProbes = 10;
// Time the panel gets after each backlight command before the meter reads; a shorter wait risks a
// reading taken while the light is still changing.
constexpr int kLevelWaitMs = 500;
constexpr int kForcedStep = 10;

const double kIdentity[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

// The level goes out as one byte, so callers must bring it into 0..100 first. Without a command
// handler nothing is sent, and the callers still wait and measure.
void SendLevel(CommonAlgoNuc& e, int level) {
    if (e.m_pCommandHandler == nullptr) return;
    unsigned char data[1] = {static_cast<unsigned char>(level)};
    e.m_pCommandHandler->SendCommand(e.m_pLFDData, 0x58, 1, data, e.m_pCommand, 0);
}

// Far outside 0..100 either way, and well inside the int range.
constexpr double kLevelBound = 1.0e6;

// Level of the linear model, 100 - excess / slope, truncated. A display that ignores the
// backlight command has a slope of 0: every level of the model then counts as below 0, and the
// rules after the formula decide. The quotient is bounded before truncation so that a tiny slope
// cannot overflow the conversion.
int LevelFrom(double excess, double slope) {
    if (slope == 0.0) return orvane::TruncToInt(-kLevelBound);
    // With 400 cd/m2 at level 100, a target of 250 and a slope of 3.5 per level, the excess is 150
    // and the level 100 - 42.86 = 57.14, truncated to 57.
    const double level = 100.0 - excess / slope;
    // NaN passes through std::clamp unchanged, and converting it to int is undefined, so it is
    // caught before the clamp.
    if (std::isnan(level)) return orvane::TruncToInt(-kLevelBound);
    return orvane::TruncToInt(std::clamp(level, -kLevelBound, kLevelBound));
}

enum class SearchEnd { Done, Failed };

// State carried from the end readings through the probes to the closing reading. slope is cd/m2
// per backlight level, Lcur the white luminance last read at the current level without correction.
// level is the one last chosen, prevLevel the one the latest probe judged.
struct Search {
    float L100 = 0.0f;
    float slope = 0.0f;
    float Lcur = 0.0f;
    int level = 0;
    int prevLevel = 0;
};

// Must run before RunSearch: its loop is entered only while one of the first two verdicts is 0, so
// values left from an earlier search would skip the probing altogether.
void ResetVerdicts(CommonAlgoNuc& e) {
    e.m_bIntensityFits = 0;
    e.m_bDEReached = 0;
    e.m_bStepUp = 0;
    e.m_bNeedMoreLight = 1;
}

void LogSearchFailure(CommonAlgoNuc& e) {
    orvane::EngineLog(e.m_pLogger, 2,
                      L"CommonAlgoNuc::AdjustBLU: white balance could not be solved from the "
                      L"readings, returning from Adjust backlight");
}

// White at full backlight and at level 0; the slope between them drives the search. A meter that
// does not see the backlight move (stuck, or looking at something else) gives no slope to search
// with and is handled as a misplaced meter.
void MeasureEnds(CommonAlgoNuc& e, Search& s, bool clearBeforeDark, bool keepWhiteAt100) {
    SendLevel(e, 100);
    Sleep(kLevelWaitMs);
    e.only_measure_noncounting();
    s.L100 = e.m_alTristimulus[2];
    // Only AdjustBLU asks for this; the second search leaves the value of the first in place.
    if (keepWhiteAt100) e.m_whiteAt100 = s.L100;
    if (orvane::IsTooDarkForBright(s.L100)) e.OnDeviceMisplaced();
    // Filled once: a positive value from an earlier measurement is kept.
    if (e.m_maxLumAt100 <= 0) e.m_maxLumAt100 = orvane::TruncToInt(s.L100);

    // Without this, a dark measurement that delivered nothing would leave the full-backlight white
    // in the array and give a slope of 0.
    if (clearBeforeDark) {
        for (float& v : e.m_alTristimulus) v = 0.0f;
    }
    SendLevel(e, 0);
    Sleep(kLevelWaitMs);
    e.only_measure_noncounting();
    const float L0 = e.m_alTristimulus[2];
    // Luminance per backlight level: 400 at level 100 and 50 at level 0 give 3.5.
    s.slope = (s.L100 - L0) / 100.0f;
    // Readings too large for their difference: nothing the meter can see on a display.
    if (!std::isfinite(s.slope)) {
        orvane::EngineLog(e.m_pLogger, 2,
                          L"CommonAlgoNuc::AdjustBLU: white luminance does not follow the "
                          L"backlight");
        e.OnDeviceMisplaced();
    }
}

// The probes of the search, shared by both members. Failed when a colour-correction write fails
// or a probe cannot be solved (m_bAbort is then set).
SearchEnd RunSearch(CommonAlgoNuc& e, Search& s, bool ask, bool secondSearch) {
    // Bracket of the levels judged so far: bestBelow is the lowest one found too bright, bestAbove
    // the highest one found too dim. usedBelow is needed because the starting 100 could also be a
    // level that was really probed.
    int bestBelow = 100;
    int bestAbove = 0;
    bool usedBelow = false;
    int up[kMaxProbes] = {};
    int penalty = 0;
    int k = 0;

    // Both verdicts have to hold. When the intensity fits but the colour verdict does not, the
    // level stays as it is and the next pass probes it again, which still uses up one of the
    // passes.
    while ((e.m_bIntensityFits == 0 || e.m_bDEReached == 0) && k < kMaxProbes) {
        e.CheckCancel();
        bool failed = false;
        orvane::BrightnessProbe(e, ask, &failed);
        if (failed) {
            e.m_bAbort = 1;
            LogSearchFailure(e);
            return SearchEnd::Failed;
        }

        if (e.m_bIntensityFits == 0) {
            const bool needMore = e.m_bNeedMoreLight != 0;
            // A request for more light adds the luminance of one backlight level to the estimate,
            // so the model aims one level higher than the plain ratio would.
            const double off = needMore ? s.slope : 0.0;
            const double Yc = e.Measured_White[1];
            // Yc is the divisor of the estimate. Zero fails the first test; NaN compares unequal
            // to zero and is caught by the second.
            if (!(Yc != 0.0) || !std::isfinite(Yc)) {
                e.m_bAbort = 1;
                LogSearchFailure(e);
                return SearchEnd::Failed;
            }
            // Uncorrected luminance needed, assuming the correction keeps costing the same share
            // of light. At level 70 with Lcur 295, Yc 236 and target 250 the ratio gives 312.5,
            // plus 3.5 makes 316. With L100 at 400 the excess is 84, and 84 / 3.5 = 24 leads to
            // level 76.
            const float est = static_cast<float>(s.Lcur * e.m_targetLum / Yc) + static_cast<float>(off);
            if (!std::isfinite(est)) {
                e.m_bAbort = 1;
                LogSearchFailure(e);
                return SearchEnd::Failed;
            }
            const float excess = s.L100 - est;

            int level = e.m_bStepUp != 0 ? s.prevLevel + 1 : LevelFrom(excess, s.slope);
            if (needMore) {
                up[k] = 1;
                // Each return to "more light" after a pass that did not ask for it shortens the
                // forced step by 2, which damps swinging around the target. Within ten passes this
                // happens at most four times, so the step stays between 10 and 2.
                if (k >= 2 && up[k - 1] == 0) penalty += 2;
                // The model may answer with a level no higher than the one just found too dim; the
                // search then climbs anyway. From 70 with a penalty of 2 it goes to 78.
                if (s.prevLevel >= level) level = s.prevLevel + kForcedStep - penalty;
            }
            level = std::clamp(level, 0, 100);
            // The mirror case: too bright must lead to a lower level. This follows the clamp, so
            // from level 0 it yields -1, which the end-stop test below turns back into 0 before
            // anything is sent.
            if (!needMore && s.prevLevel <= level) level = s.prevLevel - 1;
            bool last = false;
            // The search wants to go beyond an end of the range it already stands on. That end is
            // set and measured once more, and no further probe follows.
            if (level >= 100 && s.prevLevel >= 100) {
                level = 100;
                last = true;
            } else if (level <= 0 && s.prevLevel <= 0) {
                level = 0;
                last = true;
            }

            // The verdict belongs to prevLevel, the level the probe ran at; level already holds
            // the next one.
            if (!needMore && s.prevLevel <= bestBelow) {
                bestBelow = s.prevLevel;
                usedBelow = true;
            }
            if (needMore && s.prevLevel >= bestAbove) bestAbove = s.prevLevel;

            // Lcur must be read without correction, because the next estimate relates it to the
            // corrected white of the probe.
            if (e.SetCCMatrix(kIdentity) == 0) {
                e.m_bAbort = 1;
                return SearchEnd::Failed;
            }
            SendLevel(e, level);
            Sleep(kLevelWaitMs);
            e.only_measure_noncounting();
            s.Lcur = e.m_alTristimulus[2];
            for (int i = 0; i < 3; ++i) e.m_targetWhite[i] = e.m_alTristimulus[i];
            if (secondSearch) {
                orvane::EngineLogf(e.m_pLogger, 0,
                                   L"***Measured_White*** \nWx=%lf \nWy=%lf \nWY=%lf. AdjustBLU2 "
                                   L"osd_level = %d",
                                   e.m_targetWhite[0], e.m_targetWhite[1], e.m_targetWhite[2],
                                   level);
            } else {
                orvane::EngineLogf(e.m_pLogger, 0,
                                   L"***Measured_White*** \nWx=%lf \nWy=%lf \nWY=%lf",
                                   e.m_targetWhite[0], e.m_targetWhite[1], e.m_targetWhite[2]);
            }
            s.level = level;
            if (last) k = kMaxProbes;
        }
        k += 1;
        s.prevLevel = s.level;
    }

    if (e.m_bIntensityFits == 0 || e.m_bDEReached == 0) {
        // When no pass met both verdicts, a level that was too bright wins over one that was too
        // dim. After too bright at 80 and 76 and too dim at 74, the result is 76.
        s.level = usedBelow ? bestBelow : bestAbove;
        SendLevel(e, s.level);
        Sleep(kLevelWaitMs);
    }
    return SearchEnd::Done;
}

void StartSearch(CommonAlgoNuc& e) {
    ResetVerdicts(e);
    e.m_progressPercent = 20;
    orvane::EngineLog(e.m_pLogger, 0, L"Going to the Adjust backlight");
    e.m_bLumAsked = false;
}

// The closing white reading with the level and correction of the search in place.
int FinishSearch(CommonAlgoNuc& e, const Search& s) {
    e.only_measure_noncounting();
    for (int i = 0; i < 3; ++i) e.m_targetWhite[i] = e.m_alTristimulus[i];
    e.m_bIterating = false;
    // The level found is handed on through this member; the return value reports only that the
    // search was completed.
    e.m_backlightLevel = s.level;
    orvane::EngineLogf(e.m_pLogger, 0,
                       L"setprf_bt : %d \n***Measured_White*** \nWx=%lf \nWy=%lf \nWY=%lf",
                       s.level, e.m_targetWhite[0], e.m_targetWhite[1], e.m_targetWhite[2]);
    return 1;
}

// The search's correction matrix goes to the display before the closing reading; a refused write
// aborts the run.
int FinishWithMatrix(CommonAlgoNuc& e, const Search& s, const double m[3][3]) {
    // Written before the closing reading so that m_targetWhite describes the white with this
    // matrix in effect.
    if (e.SetCCMatrix(m) == 0) {
        e.m_bAbort = 1;
        orvane::EngineLog(e.m_pLogger, 2, L"CCMatrix write fail, reverting from Adjust backlight Auto Calibration");
        return 0;
    }
    return FinishSearch(e, s);
}

void LogCentreWindowPattern(CommonAlgoNuc& e, int r, int g, int b) {
    // A channel count of 0 is taken as 1 to avoid dividing by zero. Only the horizontal limits are
    // divided: 960 with two channels is logged as 480.
    const int channels = e.m_ch_count != 0 ? e.m_ch_count : 1;
    orvane::EngineLogf(e.m_pLogger, 0, L"AdjustBLU-PATTERN(%d, %d, %d, %d, %d, %d, %d, %d)", 14, r,
                       g, b, e.m_win_x / channels, (e.m_win_x + e.m_win_w) / channels, e.m_win_y,
                       e.m_win_y + e.m_win_h);
}

}  // namespace

// First search: measures the ends, picks a start level, reads the primaries there, then probes. It
// finishes with the identity matrix, so the level, not a correction, is what it leaves on the
// display. Returns 0 with m_bAbort set when a pattern, a matrix write or a probe fails.
int CommonAlgoNuc::AdjustBLU() {
    Search s;
    MeasureEnds(*this, s, true, true);

    const double excess = static_cast<double>(s.L100) - m_targetLum;
    // Starts 30 levels above the model, which knows only uncorrected white: 57 becomes 87. The
    // clamp comes after the addition, so a model level far below 0 still starts at 0.
    s.level = std::clamp(LevelFrom(excess, s.slope) + 30, 0, 100);
    s.prevLevel = s.level;
    SendLevel(*this, s.level);
    CheckCancel();
    Sleep(kLevelWaitMs);
    only_measure_noncounting();
    s.Lcur = m_alTristimulus[2];

    // The primaries at this level, then white again.
    struct Colour {
        const int* r;
        const int* g;
        const int* b;
        float* into;
    };
    // The order matters: the switch below picks its log text and checks by index, and white comes
    // last so that it is on the screen again when the probing starts.
    const Colour colours[4] = {
        {&reg_read_grn_red, &reg_read_grn_grn, &reg_read_grn_blu, m_green},
        {&reg_read_blu_red, &reg_read_blu_grn, &reg_read_blu_blu, m_blue},
        {&reg_read_red_red, &reg_read_red_grn, &reg_read_red_blu, m_red},
        {&reg_read_wht_red, &reg_read_wht_grn, &reg_read_wht_blu, m_targetWhite},
    };
    for (int c = 0; c < 4; ++c) {
        const Colour& colour = colours[c];
        const bool shown = GenPattern(orvane::kPatternModeMeasure, *colour.r, *colour.g, *colour.b, 0,
                                      reg_h_active_size, 0, reg_v_active_size, -1);
        LogCentreWindowPattern(*this, *colour.r, *colour.g, *colour.b);
        if (!shown) {
            m_bAbort = 1;
            if (c == 0) {
                orvane::EngineLog(m_pLogger, 0, L"Pattern cretaion failed for adjust backlight");
            }
            return 0;
        }
        only_measure_noncounting();
        // Copied at once, as the next measurement overwrites m_alTristimulus.
        for (int i = 0; i < 3; ++i) colour.into[i] = m_alTristimulus[i];
        switch (c) {
            case 0:
                orvane::EngineLogf(m_pLogger, 0,
                                   L"***Measured_Green*** \nm_Gx=%lf \nm_Gy=%lf \nm_GY=%lf",
                                   m_green[0], m_green[1], m_green[2]);
                CheckCancel();
                break;
            case 1:
                orvane::EngineLogf(m_pLogger, 0,
                                   L"***Measured_Blue*** \nm_Bx=%lf \nm_By=%lf \nm_BY=%lf",
                                   m_blue[0], m_blue[1], m_blue[2]);
                break;
            case 2:
                orvane::EngineLogf(m_pLogger, 0,
                                   L"***Measured_Red*** \nm_Rx=%lf \nm_Ry=%lf \nm_RY=%lf",
                                   m_red[0], m_red[1], m_red[2]);
                break;
            default:
                CheckCancel();
                // Only white is tested for darkness; the primaries are taken as read.
                if (orvane::IsTooDarkForBright(m_targetWhite[2])) OnDeviceMisplaced();
                orvane::EngineLogf(m_pLogger, 0, L"***Measured_White***\nWx=%lf \nWy=%lf \nWY=%lf",
                                   m_targetWhite[0], m_targetWhite[1], m_targetWhite[2]);
                break;
        }
    }

    StartSearch(*this);
    if (RunSearch(*this, s, true, false) == SearchEnd::Failed) return 0;

    CheckCancel();
    return FinishWithMatrix(*this, s, kIdentity);
}

// Second search: no primaries are measured, and the start level is the model's own without the
// extra 30. Both mode registers must accept the standard mode before anything is measured.
int CommonAlgoNuc::AdjustBLU2() {
    if (m_pCalibHelper == nullptr) return 0;
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    if (!m_pCalibHelper->WriteRegister(orvane::kProcMode, sub, orvane::kProcModeStandard, false)) return 0;
    if (!m_pCalibHelper->WriteRegister(orvane::kProcWindowMode, sub, orvane::kProcModeStandard, false)) return 0;

    orvane::FillPatternLevelTable(m_pLogger, false);

    Search s;
    MeasureEnds(*this, s, false, false);

    const double excess = static_cast<double>(s.L100) - m_targetLum;
    s.level = std::clamp(LevelFrom(excess, s.slope), 0, 100);
    s.prevLevel = s.level;
    SendLevel(*this, s.level);
    CheckCancel();
    Sleep(kLevelWaitMs);
    only_measure_noncounting();
    s.Lcur = m_alTristimulus[2];
    // White is already on the screen, so the start-level reading serves as the white that
    // AdjustBLU measures separately.
    for (int i = 0; i < 3; ++i) m_targetWhite[i] = m_alTristimulus[i];
    CheckCancel();
    if (orvane::IsTooDarkForBright(m_targetWhite[2])) OnDeviceMisplaced();
    orvane::EngineLogf(m_pLogger, 0, L"***Measured_White***\nWx=%lf \nWy=%lf \nWY=%lf",
                       m_targetWhite[0], m_targetWhite[1], m_targetWhite[2]);

    StartSearch(*this);
    if (RunSearch(*this, s, false, true) == SearchEnd::Failed) return 0;
    CheckCancel();

    // The search writes the identity between its probes, so the final correction is built and sent
    // after it; otherwise the closing reading could show uncorrected white.
    orvane::DiagonalMatrix(m_l, m_finalCC);
    return FinishWithMatrix(*this, s, m_finalCC);
}
