// Inversion prevention of the IDG per-level coefficients: the measured search inside a level's
// window, the interpolation of a run of levels whose 8-bit codes collide, and the full-white
// measurement every try of the coefficient searches uses.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GammaSampling.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/gamma/IdgCoefficients.h"

// Shows full white and turns the x, y, Y reading into XYZ in Measured_White. 1020 is level 255 on
// the pattern scale of four per level. The method returns nothing: after a failed measurement, or
// a reading without chromaticity, Measured_White keeps its previous value and the caller goes on
// with it.
void CommonAlgoNuc::MeasureWhiteXYZ() {
    m_patternR = 1020;
    m_patternG = 1020;
    m_patternB = 1020;
    if (!Meas_new_Y(m_patternR, m_patternG, m_patternB)) return;
    const double x = m_alTristimulus[0];
    const double y = m_alTristimulus[1];
    const double Y = m_alTristimulus[2];
    // A reading without chromaticity cannot be turned into XYZ; the previous white stays.
    if (!orvane::HasChromaticity(x, y, Y)) return;
    // Standard xyY to XYZ conversion. For x = 0.3127, y = 0.3290, Y = 200 it gives X = 190.09, Y =
    // 200, Z = 217.81. The division by y is why the chromaticity check has to come first.
    Measured_White[0] = x / y * Y;
    Measured_White[1] = Y;
    Measured_White[2] = (1.0 - x - y) / y * Y;
}

namespace {

// Working state of one window search. The candidate and its bounds are integers on the x 65535
// scale, while readings, best try and history live in the engine, so they outlast this object.
// Only red and green follow the colour error; blue changes solely through LowerBlue and the repair
// at the start.
struct InversionSearch {
    CommonAlgoNuc& e;
    int level;
    int cand[3];
    int lower[3];
    int upper[3];
    // Starts at zero for each search, so entries an earlier search left in the engine's history
    // arrays are never compared.
    int historyCount = 0;

    double& x() { return e.m_invMeas[0]; }
    double& y() { return e.m_invMeas[1]; }
    double& Y() { return e.m_invMeas[2]; }
    double& dx() { return e.m_invMeas[3]; }
    double& dy() { return e.m_invMeas[4]; }
    double& dE() { return e.m_invMeas[5]; }

    // Tries the candidate as the gains of the colour matrix in front of a full white, so the grey
    // level comes from the matrix and not from the pattern. A candidate of 13107 is a gain of 0.2.
    // Each call counts as one try against m_inversionTryLimit.
    void Measure() {
        const double c[3] = {cand[0] / 65535.0, cand[1] / 65535.0, cand[2] / 65535.0};
        double m[3][3];
        orvane::IdgDiagonal(c, m);
        e.SetCCMatrix(m);
        e.MeasureWhiteXYZ();
        // Compared with the Theoretical_TW that FirstAlgorithm predicted for the level. This value
        // is only logged by the search; the decision rests on the chromaticity distance.
        dE() = e.DeltaE76(e.DigitalWhite, e.Theoretical_TW, e.Measured_White);
        x() = e.m_alTristimulus[0];
        y() = e.m_alTristimulus[1];
        Y() = e.m_alTristimulus[2];
        // The distance is formed from the truncated errors, so an error of 0.00129 enters as
        // 0.0012 and the tolerance is effectively judged in steps of 0.0001.
        dx() = orvane::IdgTruncTo4(e.m_idgTargetX - x());
        dy() = orvane::IdgTruncTo4(e.m_idgTargetY - y());
        e.m_xyDistance = std::sqrt(dx() * dx() + dy() * dy());
        e.m_percent_Y =
            e.m_levelTargetY != 0.0 ? (e.m_levelTargetY - Y()) / e.m_levelTargetY * 100.0 : 0.0;
        e.m_invTryCount += 1;
        for (int c2 = 0; c2 < 3; ++c2) e.m_invCoeff[c2] = cand[c2];
    }

    void LogTryStream() {
        if (!orvane::LogEnabled(e.m_pLogger)) return;
        std::wostringstream s;
        s << L"No : " << e.m_invTryCount << L", CC_R, G, B = (" << cand[0] << L", " << cand[1]
          << L", " << cand[2] << L"), x, y, Y, Target Y = (" << x() << L"\t, " << y() << L"\t, "
          << Y() << L"\t, " << e.m_levelTargetY << L"\t), Δx, Δy, abs_sum = (" << dx() << L", "
          << dy() << L", " << std::fabs(dx()) + std::fabs(dy()) << L"), (Δx^2+Δy^2)^(1/2) = "
          << e.m_xyDistance << L", DE = " << dE() << L", percent_Y = " << e.m_percent_Y << L"\n";
        orvane::LogAlways(e.m_pLogger, s.str().c_str());
    }

    void LogTryText(bool blankBeforeDelta) {
        orvane::LogWhenEnabled(
            e.m_pLogger,
            blankBeforeDelta
                ? L"No : %d, CC_R, G, B = (%d, %d, %d), x, y, Y, Target Y = (%lf\t, %lf\t, %lf\t, %lf\t), "
                  L"Δx, Δy, abs_sum = (%6.4f, %6.4f, %6.4f), (Δx^2+Δy^2)^(1/2) = %6.4lf, DE = %6.4lf, "
                  L"percent_Y = %6.4lf\n"
                : L"No : %d, CC_R, G, B = (%d, %d, %d), x, y, Y, Target Y = (%lf\t, %lf\t, %lf\t, %lf\t),"
                  L"Δx, Δy, abs_sum = (%6.4f, %6.4f, %6.4f), (Δx^2+Δy^2)^(1/2) = %6.4lf, DE = %6.4lf, "
                  L"percent_Y = %6.4lf\n",
            e.m_invTryCount, cand[0], cand[1], cand[2], x(), y(), Y(), e.m_levelTargetY, dx(), dy(),
            std::fabs(dx()) + std::fabs(dy()), e.m_xyDistance, dE(), e.m_percent_Y);
    }

    void LogFinalText() {
        orvane::LogWhenEnabled(e.m_pLogger,
                               L"final CC_Coefficient R, G, B : (%5d, %5d, %5d), final 16bit R, G, B : "
                               L"(%5d, %5d, %5d), final 8bit R, G, B : (%5d, %5d, %5d)\n",
                               cand[0], cand[1], cand[2], e.m_code16R, e.m_code16G, e.m_code16B,
                               e.m_nowCode8[0], e.m_nowCode8[1], e.m_nowCode8[2]);
    }

    // Table entries are fractions of full white; the division undoes the x 65535 scale used by the
    // search.
    void StoreEntries() {
        e.m_pCoefR[level] = cand[0] / 65535.0;
        e.m_pCoefG[level] = cand[1] / 65535.0;
        e.m_pCoefB[level] = cand[2] / 65535.0;
    }

    // Derives the output codes from the candidate. The 8-bit code is the top byte of the 16-bit
    // one: 40000 / 256 gives 156. The collision check that follows the search compares levels at
    // this coarser resolution, so the codes must match the entries just stored.
    void StoreCodes() {
        int* code16[3] = {&e.m_code16R, &e.m_code16G, &e.m_code16B};
        for (int c = 0; c < 3; ++c) {
            *code16[c] = orvane::IdgCodeOf(cand[c], e.m_lutFullScale).code16;
            e.ClampToZero(code16[c]);
            e.m_nowCode8[c] = *code16[c] / 256;
        }
    }

    // Makes the candidate the level's result. It must follow a Measure of that same candidate,
    // because the errors it records are those of the latest reading.
    void Accept() {
        StoreEntries();
        StoreCodes();
        e.m_delta_x = dx();
        e.m_delta_y = dy();
    }

    // Falls back to the closest try: the candidate, the table entries, the recorded errors and the
    // codes all return to it together, without a new measurement.
    void RestoreBest() {
        for (int c = 0; c < 3; ++c) cand[c] = e.m_bestCoeff[c];
        StoreEntries();
        e.m_delta_x = e.m_best_delta_x;
        e.m_delta_y = e.m_best_delta_y;
        StoreCodes();
    }

    // Only notes the try as the best so far; the tables stay untouched until RestoreBest or
    // Accept.
    void TakeBest() {
        e.m_bestXyDistance = e.m_xyDistance;
        for (int c = 0; c < 3; ++c) e.m_bestCoeff[c] = cand[c];
        e.m_best_delta_x = dx();
        e.m_best_delta_y = dy();
    }

    // The history holds 100 candidates. Later ones are dropped, so from then on a repeat is
    // recognised only against the stored entries.
    void Remember() {
        if (historyCount >= 100) return;
        e.m_invHistoryR[historyCount] = cand[0];
        e.m_invHistoryG[historyCount] = cand[1];
        e.m_invHistoryB[historyCount] = cand[2];
        ++historyCount;
    }

    // Whether the candidate equals one of the history entries before the newest.
    bool Repeats() const {
        // The newest entry is the candidate itself, which Remember has just added, so the loop
        // stops one short of it. Otherwise every candidate would count as a repeat.
        for (int i = 0; i + 1 < historyCount; ++i) {
            if (e.m_invHistoryR[i] == cand[0] && e.m_invHistoryG[i] == cand[1] &&
                e.m_invHistoryB[i] == cand[2]) {
                return true;
            }
        }
        return false;
    }

    // All three channels must lie strictly between the bounds: a value equal to a neighbour's
    // would no longer give a strictly rising table.
    bool Inside() const {
        for (int c = 0; c < 3; ++c) {
            if (!(lower[c] < cand[c] && cand[c] < upper[c])) return false;
        }
        return true;
    }

    // Red and green return to their repaired start values and blue drops by one, which begins a
    // new red and green walk. Blue never rises again, and that drives the search towards its end.
    void LowerBlue() {
        cand[0] = e.m_invSaved[0];
        cand[1] = e.m_invSaved[1];
        cand[2] -= 1;
    }

    bool WithinTolerance() const { return e.m_xyDistance <= e.m_inversionTolerance; }
};

}  // namespace

// Finds coefficients for a level that is not strictly between level 0 and its upper neighbour. It
// repairs the start values into the window, then steps red and green by the measured colour error,
// and takes blue down when that walk repeats or leaves the window. The caller must have set
// m_coeffR, m_coeffG and m_coeffB, and the upper level must already have its final entries.
void CommonAlgoNuc::PreventCoeffInversion16bit(int level, int /*tries*/) {
    if (m_pCoefR == nullptr || m_pCoefG == nullptr || m_pCoefB == nullptr) return;
    const orvane::GammaSampling sampling(m_numberOfSteps);
    if (!sampling.Usable() || level < 0 || level > 255) return;
    const int step = sampling.Step();
    // Put back at the end, because the collision check run after this method needs the distance to
    // the upper neighbour.
    const int savedOffset = m_upperOffset;

    InversionSearch s{*this, level, {m_coeffR, m_coeffG, m_coeffB}, {}, {}};
    m_invTryCount = 0;
    const double* tables[3] = {m_pCoefR, m_pCoefG, m_pCoefB};
    // Capped at the last table index: with a step of 2, level 254 would otherwise look at 256.
    const int upperLevel = std::min(level + step, 255);
    for (int c = 0; c < 3; ++c) {
        // Levels are calibrated from bright to dark, so the next lower level has no result yet.
        // Level 0 serves as the lower bound instead.
        s.upper[c] = orvane::TruncToInt(tables[c][upperLevel] * 65535.0);
        s.lower[c] = orvane::TruncToInt(tables[c][0] * 65535.0);
    }

    if (orvane::LogEnabled(m_pLogger)) {
        std::wostringstream log;
        log << L"0 level coefficient for CC matrix   R : " << s.lower[0] << L"  G : " << s.lower[1]
            << L"  B : " << s.lower[2] << L"\n"
            << level << L" level coefficient for CC matrix   R : " << s.cand[0] << L"  G : "
            << s.cand[1] << L"  B : " << s.cand[2] << L"\n"
            << level + step << L" level coefficient for CC matrix   R : " << s.upper[0] << L"  G : "
            << s.upper[1] << L"  B : " << s.upper[2] << L"\n"
            << L"CC Matrix 역전 발생";
        orvane::LogAlways(m_pLogger, log.str().c_str());
    }

    // Window repair: into the window from above, and a value at level 0's also just below the top.
    s.StoreEntries();
    // A coefficient at or above the brighter level's goes just below it: with an upper bound of
    // 30000, 30500 becomes 29999.
    for (int c = 0; c < 3; ++c) {
        if (s.cand[c] >= s.upper[c]) s.cand[c] = s.upper[c] - 1;
    }
    // A value at or under level 0's is also moved to the top of the window: with bounds 2000 and
    // 30000, 1800 becomes 29999. The search therefore starts next to the brighter neighbour.
    for (int c = 0; c < 3; ++c) {
        if (s.cand[c] <= s.lower[c]) s.cand[c] = s.upper[c] - 1;
    }
    // Catches an upper bound of 0, where the repair above yields -1.
    for (int c = 0; c < 3; ++c) {
        if (s.cand[c] < 0) s.cand[c] = 0;
    }
    // Taken after the repair, so that LowerBlue restarts red and green from the repaired values
    // and not from the inverted ones.
    m_invSaved[0] = s.cand[0];
    m_invSaved[1] = s.cand[1];

    // The repaired start is itself a try. It gives the first colour error to step from, the first
    // history entry and the first best, so RestoreBest has something valid to return to.
    s.Measure();
    s.LogTryStream();
    s.Remember();
    s.TakeBest();

    if (s.WithinTolerance()) {
        s.Accept();
        if (orvane::LogEnabled(m_pLogger)) {
            std::wostringstream log;
            log << L"final CC_Coefficient R, G, B : (" << s.cand[0] << L", " << s.cand[1] << L", "
                << s.cand[2] << L"), final 16bit R, G, B : (" << m_code16R << L", " << m_code16G
                << L", " << m_code16B << L"), final 8bit R, G, B : (" << m_nowCode8[0] << L", "
                << m_nowCode8[1] << L", " << m_nowCode8[2] << L")";
            orvane::LogAlways(m_pLogger, log.str().c_str());
        }
    } else {
        bool open = true;
        while (open) {
            // Checked once per round, and a round can measure twice, so the try count may end one
            // above the limit. The closest try is then stored although it misses the tolerance.
            if (m_invTryCount >= m_inversionTryLimit) {
                s.RestoreBest();
                s.LogFinalText();
                break;
            }
            int stepR = 0;
            int stepG = 0;
            // Steps come from the colour error of the latest measurement; blue is held while red
            // and green move.
            GetStepFromDeltaXY(s.dx(), s.dy(), s.cand[0], s.cand[1], &stepR, &stepG);
            s.cand[0] += stepR;
            s.cand[1] += stepG;
            if (s.cand[0] < 0) s.cand[0] = 0;
            if (s.cand[1] < 0) s.cand[1] = 0;
            // Must precede Repeats, which leaves out the newest entry on the assumption that it is
            // this candidate.
            s.Remember();

            if (s.Repeats()) {
                // Back where it was before: a little less blue and start red and green again.
                s.LowerBlue();
                // The lowered candidate is measured at once but not entered in the history; the
                // window test below then applies to it.
                s.Measure();
                s.LogTryStream();
                if (s.WithinTolerance()) {
                    s.Accept();
                    s.LogFinalText();
                }
            }

            if (s.Inside()) {
                s.Measure();
                s.LogTryText(false);
                // Strictly smaller, so of two equally close tries the earlier one stays the best.
                if (m_xyDistance < m_bestXyDistance) s.TakeBest();
                if (s.WithinTolerance()) {
                    s.Accept();
                    s.LogTryText(true);
                    open = false;
                }
            } else if (s.lower[2] < s.cand[2] && s.cand[2] < s.upper[2]) {
                // Red or green has left the window while blue still has room. With bounds 2000 and
                // 30000, a red of 30000 fails the strict test; red and green go back to their
                // start and a blue of 25000 becomes 24999.
                s.LowerBlue();
                s.Measure();
                s.LogTryText(true);
                if (s.WithinTolerance()) {
                    s.Accept();
                    s.LogFinalText();
                    open = false;
                }
            } else {
                // Blue has no room left either, so no further restart is possible and the closest
                // try is kept.
                s.RestoreBest();
                s.LogFinalText();
                open = false;
            }
        }
    }

    orvane::LogAlways(m_pLogger,
                      m_xyDistance <= m_inversionTolerance
                          ? L"16bit 계수 역전방지 Success, and delta_x, delta_y value also success \n"
                          : L"16bit 계수 역전방지 Success, but delta_x, delta_y value Fail \n");
    m_secondSearchActive = false;
    m_upperOffset = savedOffset;
}

// Fills the levels strictly between bottom and bottom + m_upperOffset with a straight line through
// the entries of both ends, taken over the target codes. Both ends must be final. Each filled
// level is then measured for the log and the engine's reading fields; the reading does not correct
// the entry.
void CommonAlgoNuc::InterpolateToPreventInversion(int bottom) {
    if (m_pCoefR == nullptr || m_pCoefG == nullptr || m_pCoefB == nullptr) return;
    const orvane::GammaSampling sampling(m_numberOfSteps);
    if (!sampling.Usable() || bottom < 0 || bottom > 255) return;
    const int step = sampling.Step();
    const int top = std::min(bottom + m_upperOffset, 255);
    // Number of levels between the ends: an offset of 8 with a step of 2 gives 3. An offset of one
    // step gives 0 and nothing is changed.
    const int inside = m_upperOffset / step - 1;
    double* tables[3] = {m_pCoefR, m_pCoefG, m_pCoefB};
    const std::int32_t* T = m_sampleTargetCode;
    // Turns a grey level into its sample index, for example level 40 with a step of 2 into 20. The
    // clamp allows index 256, so the array needs 257 entries.
    const auto sample = [&](int lvl) { return T[std::clamp(lvl / step, 0, 256)]; };

    for (int i = 1; i <= inside; ++i) {
        const int l = bottom + i * step;
        // Needed when top was capped at 255, where the count alone could reach or pass it.
        if (l >= top || l > 255) break;
        // The level just below 255 is interpolated against level 255's own sample.
        const double codeTop = (l == 256 - step) ? T[std::clamp(m_numberOfSteps, 0, 256)] : sample(top);
        const double codeBottom = sample(bottom);
        if (codeTop == codeBottom) continue;  // no line through two equal target codes
        double entry[3];
        for (int c = 0; c < 3; ++c) {
            // Example: bottom has code 1000 and entry 0.10, top has code 3000 and entry 0.32. The
            // slope is 0.00011 and the intercept -0.01, so a level with code 1500 gets 0.155.
            const double slope = (tables[c][top] - tables[c][bottom]) / (codeTop - codeBottom);
            const double intercept = tables[c][top] - codeTop * slope;
            tables[c][l] = sample(l) * slope + intercept;
            entry[c] = tables[c][l];
        }

        double m[3][3];
        orvane::IdgDiagonal(entry, m);
        SetCCMatrix(m);
        MeasureWhiteXYZ();
        m_DE = DeltaE76(DigitalWhite, Theoretical_TW, Measured_White);
        m_meas_x = m_alTristimulus[0];
        m_meas_y = m_alTristimulus[1];
        m_measLum = m_alTristimulus[2];
        m_percent_Y = m_levelTargetY != 0.0 ? (m_levelTargetY - m_measLum) / m_levelTargetY * 100.0 : 0.0;
        // These fields are overwritten for each filled level, so after the call they describe the
        // last one, not bottom.
        m_delta_x = orvane::IdgTruncTo4(m_idgTargetX - m_meas_x);
        m_delta_y = orvane::IdgTruncTo4(m_idgTargetY - m_meas_y);
        m_xyDistance = std::sqrt(m_delta_x * m_delta_x + m_delta_y * m_delta_y);
        int code16[3];
        for (int c = 0; c < 3; ++c) {
            const orvane::IdgCode code = orvane::IdgCodeOfEntry(entry[c], m_lutFullScale);
            code16[c] = code.code16;
            m_nowCode8[c] = code.code8;
        }
        orvane::LogWhenEnabled(
            m_pLogger,
            L" %d Level of 8bit R, G, B  = %d  %d  %d,  16 bit R, G, B = %d  %d  %d  x = %lf\t y = %lf\t "
            L"Y = %lf\t Target Y = %lf\t delta_x = %6.4f\t delta_y = %6.4f (Δx^2+Δy^2)^(1/2) = %6.4lf "
            L"DE = %6.4lf, percent_Y = %6.4lf\n",
            l, m_nowCode8[0], m_nowCode8[1], m_nowCode8[2], code16[0], code16[1], code16[2], m_meas_x,
            m_meas_y, m_measLum, m_levelTargetY, m_delta_x, m_delta_y, m_xyDistance, m_DE, m_percent_Y);
        // The interpolated entry stays in the tables in both cases; the tolerance only selects the
        // message.
        orvane::LogAlways(m_pLogger, m_xyDistance <= m_inversionTolerance
                                         ? L"delta x, delta y 만족, interpolation으로 역전 방지 성공\n"
                                         : L"delta x, delta y 맞추지 못함. interpolation으로 역전 방지 완료\n");
    }
}
