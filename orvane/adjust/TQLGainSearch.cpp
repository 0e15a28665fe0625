// The TQL run: primaries and white measured, targets and characteristics built, then the grey
// levels 90 % down to 10 % adjusted one by one through the gain table.
#include <cmath>
#include <memory>
#include <sstream>

#include "orvane/adjust/TQLCalibration.h"
#include "orvane/adjust/TQLPictureMode.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {

constexpr int kCodePerLevel = 408;
constexpr int kFullCode = 4080;

double RoundHalfUp(double v) { return std::floor(v + 0.5); }

// Gain byte of a 12-bit code at level number n, not limited: 128 when the code is the level's own.
double RawGain(int gainScale, int code, int levelNumber) {
    return RoundHalfUp(((static_cast<double>(gainScale) * code / kCodePerLevel) / levelNumber - 256.0) / 2.0);
}

void ConvertCodes(int gainScale, const std::int32_t codes[3][10], std::int32_t gains[3][10]) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 10; ++i) {
            double g = RawGain(gainScale, codes[c][i], i + 1);
            if (g < 0.0) g = 0.0;
            if (g > 255.0) g = 255.0;
            gains[c][i] = static_cast<std::int32_t>(g);
        }
}

double MaxOf(const double* values, int n) {
    double m = -999.0;
    for (int i = 0; i < n; ++i)
        if (values[i] > m) m = values[i];
    return m;
}

bool IsUnsetReading(const ColorTriple* r) { return r == nullptr || r->first == -1.0; }

// A primary's reading becomes a point of its channel's curve in X, Y, Z, which needs its y.
bool HasChromaticity(const ColorTriple* r) { return r != nullptr && r->second > 0.0; }

// What the steps of a run share: the class and its logger.
struct TqlRun {
    TQLCalibration& t;
    ILogger* logger;
};

// A pattern or gain table the display did not take: whatever is read or sent after it would judge
// a state the display is not in. Reported; false.
bool Refused(TqlRun& run) {
    LogAlways(run.logger, L"TQLCalibration::RunMeasureForWarm2 Display did not take a pattern or gain table");
    run.t.m_pGUIHelper->ReportError(run.t.videoWallIndex, 0, kErrorNotAnswering);
    return false;
}

// The steps of a run, in their order; each false ends it.

// The gain search's picture mode and the neutral gain table; then the working data.
bool StartNeutral(TqlRun& run) {
    TQLCalibration& t = run.t;
    t.UpdateProgress(1);
    t.workingDataAllocated = false;
    LogAlways(run.logger, L"TQLCalibration::RunMeasureForWarm2");

    SetPictureMode(t.m_pCommandHandler, t.m_pLFDData, t.m_pCommand, kTqlGainSearchPictureMode);

    std::int32_t neutral[3][10];
    for (auto& row : neutral)
        for (auto& v : row) v = 128;
    if (!t.SendTQLGains(neutral)) return Refused(run);
    LogAlways(run.logger, L"TQLCalibration::RunMeasureForWarm2 Gain Initialize : All 128");

    t.InitializeMeasurementData();
    t.workingDataAllocated = true;

    t.progress = 10;
    t.UpdateProgress(2);

    t.lastPatternColour = 4;
    t.lastPatternLevel = -1;
    const int codes[5] = {1, 2, 4, 7, 10};
    for (int k = 0; k < 5; ++k) t.ireLevelCodes[k] = codes[k];
    return true;
}

// Red, green and blue at the five levels, 100 % down to 10 %.
bool MeasurePrimaries(TqlRun& run) {
    TQLCalibration& t = run.t;
    ILogger* logger = run.logger;
    using Measure = ColorTriple* (TQLCalibration::*)(int);
    struct Channel {
        Measure measure;
        ColorTriple* readings;
        const wchar_t* label;
        const wchar_t* rawTitle;
    };
    const Channel channels[3] = {
        {&TQLCalibration::MeasureRedLevel, t.redReadings, L"***s:Red*** LEVEL = ",
         L"TQLCalibration::RunMeasureForWarm2 RawR ===================="},
        {&TQLCalibration::MeasureGreenLevel, t.greenReadings, L"***s:Green*** LEVEL = ", nullptr},
        {&TQLCalibration::MeasureBlueLevel, t.blueReadings, L"***s:BLUE*** LEVEL = ", nullptr},
    };
    for (const Channel& ch : channels) {
        for (int k = 4; k >= 0; --k) {
            std::unique_ptr<ColorTriple> reading;
            try {
                reading.reset((t.*ch.measure)(k));
            } catch (...) {
                return false;
            }
            if (t.displayRefused) return Refused(run);
            if (IsUnsetReading(reading.get())) return false;
            if (!HasChromaticity(reading.get())) {
                LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 Colour reading without chromaticity");
                return false;
            }
            ch.readings[k] = *reading;
            if (logger != nullptr) {
                std::wostringstream line;
                line << ch.label << t.ireLevels[k] << L"IRE,     x =  " << reading->first << L" y = "
                     << reading->second << L" L = " << reading->third;
                logger->LogStream(0, line);
            }
            t.CheckStopRequest();
            t.CheckCancelRequest();
        }
        if (ch.rawTitle != nullptr) {
            LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 New Line for environment");
            LogAlways(logger, ch.rawTitle);
            for (int k = 0; k < 5 && logger != nullptr; ++k) {
                std::wostringstream line;
                line << L" LEVEL = " << t.ireLevels[k] << L" IRE    x =  " << t.redReadings[k].first << L" y = "
                     << t.redReadings[k].second << L" L = " << t.redReadings[k].third;
                logger->LogStream(0, line);
            }
        }
    }
    return true;
}

// The white at 100 %, which must have light, and the panel's black.
bool MeasureWhiteAndBlack(TqlRun& run) {
    TQLCalibration& t = run.t;
    ILogger* logger = run.logger;
    for (ColorTriple& c : t.levelCorrections) c = ColorTriple(0.0, 0.0, 1.0);

    const ColorTriple mixed = MixPrimaries(t.redReadings[4], t.greenReadings[4], t.blueReadings[4]);
    if (t.panelSpec.mixedWhite != nullptr) *t.panelSpec.mixedWhite = mixed;

    LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 Changing the Pattern to White for Level 10");
    if (!t.ShowPattern(3, 10)) return Refused(run);
    {
        std::unique_ptr<ColorTriple> white(t.MeasureGreyLevel(10));
        t.whiteReading.Assign(white.get());
    }
    LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 Measure Grey at 10 Levels Over!");
    if (t.displayRefused) return Refused(run);

    if (t.whiteReading.third < 0.0) {
        LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 100IRE White Luminance Range Over. ");
        LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 FAIL!! Luminance is less then minimum");
        Sleep(500);
        t.CheckCancelRequest();
        return false;
    }
    t.CheckCancelRequest();

    return t.MeasureBlackLevel() || Refused(run);
}

// Targets and characteristics from the white, the grey levels measured against them, and the
// first gain table from the codes the characteristics give.
bool SetFirstGains(TqlRun& run) {
    TQLCalibration& t = run.t;
    const ColorTriple& white = t.whiteReading;
    t.SetWhiteTarget(white.first, white.second, white.third);
    t.SetBlackPoint(white);
    t.BuildRGBCharacteristics(t.redReadings, t.greenReadings, t.blueReadings);

    LogAlways(run.logger, L"TQLCalibration::RunMeasureForWarm2 MEasure 9 Grey levels");
    if (!t.Measure9Gray()) return Refused(run);

    t.progress += 5;
    t.UpdateProgress(3);

    t.SetWhiteTarget(white.first, white.second, white.third);
    t.SetLevelTargets(white);
    t.BuildRGBCharacteristics(t.redReadings, t.greenReadings, t.blueReadings);

    t.ComputeInitialCodes(t.levelCorrections);
    if (!t.ApplyTQLGainCodes(t.codeTable)) return Refused(run);
    LogAlways(run.logger, L"TQLCalibration::RunMeasureForWarm2 1st TQL Gains ");

    t.CheckCancelRequest();
    return true;
}

// The grey levels 90 % down to 10 %, each in up to iterationLimit tries: a try whose codes keep
// the panel gamma in spec takes them, and one within the level's tolerance ends the level.
bool AdjustGreyLevels(TqlRun& run) {
    TQLCalibration& t = run.t;
    ILogger* logger = run.logger;
    for (int g = 8; g >= 0; --g) {
        const int n = t.greyLevels[g] / 10;
        const int i = n - 1;
        if (i < 0 || i > 9) continue;
        bool reached = false;
        for (int attempt = 0; attempt < t.iterationLimit && !reached; ++attempt) {
            std::unique_ptr<ColorTriple> reading(t.MeasureGreyLevel(n));
            if (t.displayRefused) return Refused(run);
            // A grey that could not be read would steer the codes by (-1, -1, -1).
            if (IsUnsetReading(reading.get())) {
                LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 Grey reading failed");
                return false;
            }
            const bool inSpec = t.IsLevelInSpec(reading.get(), i);
            int newCodes[3] = {0, 0, 0};
            t.ComputeLevelCodes(reading.get(), i, &t.levelCorrections[i], newCodes);
            const bool gammaOk = t.IsPanelGammaInSpec(newCodes[0], i) && t.IsPanelGammaInSpec(newCodes[1], i) &&
                                 t.IsPanelGammaInSpec(newCodes[2], i);
            if (!gammaOk) {
                t.levelCorrections[i] = ColorTriple(0.0, 0.0, 1.0);
                LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 IRE Panel Gamma spec over. ");
                continue;
            }
            t.codeTable[0][i] = newCodes[0];
            t.codeTable[1][i] = newCodes[1];
            t.codeTable[2][i] = newCodes[2];
            if (inSpec) {
                LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 IRE Spec In, break from here ");
                reached = true;
                continue;
            }
            LogAlways(logger, L"TQLCalibration::RunMeasureForWarm2 IRE Spec Out");
            if (!t.ApplyTQLGainCodes(t.codeTable)) return Refused(run);
        }
        if (!reached) t.levelCorrections[i] = ColorTriple(0.0, 0.0, 1.0);
        t.progress += 2;
        t.UpdateProgress(3);
        t.CheckStopRequest();
        t.CheckCancelRequest();
    }
    return true;
}

// The final gain table, and the grey levels measured twice with it.
bool FinishGains(TqlRun& run) {
    TQLCalibration& t = run.t;
    t.progress += 5;
    t.UpdateProgress(3);

    if (!t.FinalizeTQLGains(t.codeTable)) return Refused(run);
    LogAlways(run.logger, L"TQLCalibration::RunMeasureForWarm2 Final Gains");

    if (!t.Measure9Gray()) return Refused(run);
    t.CheckCancelRequest();
    return t.Measure9Gray() || Refused(run);
}

}  // namespace
}  // namespace orvane

void TQLCalibration::ComputeInitialCodes(const ColorTriple* corrections) {
    for (int i = 0; i < 10; ++i) {
        const ColorTriple aim(levelTargets[i].first - corrections[i].first,
                              levelTargets[i].second - corrections[i].second,
                              levelTargets[i].third / corrections[i].third);
        std::unique_ptr<ColorTriple> mix(SearchRGBCodes(&aim, &codeTable[0][i], &codeTable[1][i], &codeTable[2][i]));
    }
    codeTable[0][9] = orvane::kFullCode;
    codeTable[1][9] = orvane::kFullCode;
    codeTable[2][9] = orvane::kFullCode;
}

bool TQLCalibration::ApplyTQLGainCodes(const std::int32_t codes[3][10]) {
    std::int32_t gains[3][10];
    orvane::ConvertCodes(gainScale, codes, gains);
    return SendTQLGains(gains);
}

bool TQLCalibration::FinalizeTQLGains(const std::int32_t codes[3][10]) {
    std::int32_t gains[3][10];
    orvane::ConvertCodes(gainScale, codes, gains);
    return SendTQLGains(gains);
}

bool TQLCalibration::IsLevelInSpec(const ColorTriple* reading, int index) {
    const ColorTriple& t = levelTargets[index];
    const ColorTriple* tol = greyTolerances[index];
    if (reading == nullptr || tol == nullptr || !(t.third > 0.0)) return false;
    return std::fabs(t.first - reading->first) <= tol->first && std::fabs(t.second - reading->second) <= tol->second &&
           std::fabs((t.third - reading->third) / t.third) <= tol->third;
}

void TQLCalibration::ComputeLevelCodes(const ColorTriple* reading, int index, ColorTriple* correction, int codes[3]) {
    const ColorTriple& t = levelTargets[index];
    // A grey without light gives no luminance factor (the aim would become infinitely bright)
    // and no chromaticity worth following: the level is searched again with the correction it has.
    const bool usable = reading->third > 0.0 && t.third > 0.0;
    if (usable) {
        *correction = ColorTriple(correction->first + (reading->first - t.first),
                                  correction->second + (reading->second - t.second),
                                  correction->third * reading->third / t.third);
    }
    const ColorTriple aim(t.first - correction->first, t.second - correction->second, t.third / correction->third);
    std::unique_ptr<ColorTriple> mix(SearchRGBCodes(&aim, &codes[0], &codes[1], &codes[2]));
}

bool TQLCalibration::IsPanelGammaInSpec(int code, int index) {
    const int n = index + 1;
    const double g = orvane::RawGain(gainScale, code, n);
    const double d = (n * (g + 128.0) * 2.0 / 10.0) / 512.0;
    const double gamma = levelGamma / (std::log(d) / std::log(n / 10.0));
    double low = 0.0;
    double high = 0.0;
    if (gammaTolerances[index] > 0.0) {
        low = levelGamma - gammaTolerances[index] - 0.05;
        high = levelGamma + gammaTolerances[index] + 0.05;
    } else {
        const double m = orvane::MaxOf(gammaTolerances, 10);
        low = levelGamma - 2.0 * m;
        high = levelGamma + 2.0 * m;
    }
    // A non-finite gamma (no drive, or the full level) fails.
    return gamma >= low && gamma <= high;
}

bool TQLCalibration::RunMeasureForWarm2() {
    orvane::TqlRun run{*this, m_commonAlgo.m_pLogger};
    displayRefused = false;
    return orvane::StartNeutral(run) && orvane::MeasurePrimaries(run) && orvane::MeasureWhiteAndBlack(run) &&
           orvane::SetFirstGains(run) && orvane::AdjustGreyLevels(run) && orvane::FinishGains(run);
}
