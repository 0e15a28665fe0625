// Working data, internal patterns, readings and targets of the TQL run.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "orvane/adjust/TQLCalibration.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {

// Service value 0x51 of an internal pattern; -1 when nothing is to be sent.
int PatternValue(int colour, int level) {
    if (colour == 5) return 0xFF;
    // Colour 4 ends here too, which lets ShowPattern use it as the mark for no known pattern.
    if (colour < 0 || colour > 3) return -1;
    const bool listed = level == 1 || level == 2 || level == 4 || level == 7 || level == 10;
    if (colour == 3) {
        // Grey level 0 gives 0x00, the pattern MeasureBlackLevel asks for.
        if (level < 1 || level > 10) return 0x00;
        return level;  // 0x01..0x0A; the listed levels and the others alike
    }
    if (!listed) return 0x00;
    // The high digit is the channel and the low one the level: green (1) at level 7 gives 0x27,
    // blue (2) at level 10 gives 0x3A.
    return (colour + 1) * 0x10 + level;
}

void LogReadingLine(ILogger* logger, const wchar_t* label, int level, const wchar_t* middle,
                    const ColorTriple& r) {
    if (logger == nullptr) return;
    std::wostringstream line;
    line << label << level << middle << r.first << L" y = " << r.second << L" L = " << r.third;
    logger->LogStream(0, line);
}

}  // namespace
}  // namespace orvane

void TQLCalibration::InitializeMeasurementData() {
    // Whatever an earlier run left behind is given back first.
    ReleaseWorkingData();
    for (ColorTriple& t : levelOffsets) t.Assign(nullptr);
    for (ColorTriple& t : levelCorrections) t.Assign(nullptr);
    gainScale = 512;
    luminanceWeight = 0.1;
    // May be null when memory runs out; MeasureWhiteAndBlack tests it before storing the mixed
    // white.
    panelSpec.mixedWhite = new (std::nothrow) ColorTriple();
    levelGamma = targetData.levelGamma;
    firstLevelGamma = targetData.firstLevelGamma;
    for (int i = 0; i < 9; ++i) greyLevels[i] = targetData.greyLevels[i];
    iterationLimit = targetData.iterationLimit;
    for (int k = 0; k < 5; ++k) {
        ireLevels[k] = targetData.ireLevels[k];
        ireLevelCodes[k] = ireLevels[k] / 10;
        // The curve places a reading by ireLevelNumbers, while the pattern shown follows
        // ireLevelCodes, which StartNeutral sets again after this method. The two must agree, or
        // readings land at the wrong drive code.
        ireLevelNumbers[k] = ireLevels[k] / 10;
    }
    // -1 marks a level without a tolerance; IsPanelGammaInSpec then allows twice the largest
    // tolerance of all levels instead.
    for (int i = 0; i < 10; ++i)
        gammaTolerances[i] = targetData.colorTolerances[i] != nullptr ? targetData.colorTolerances[i]->third : -1.0;
    for (int k = 0; k < 5; ++k) {
        redReadings[k].Assign(nullptr);
        greenReadings[k].Assign(nullptr);
        blueReadings[k].Assign(nullptr);
    }
    blackReadingXYZ = ColorTriple(0.0, 0.0, 0.0);
    // Comes after the clearing above, because it fills levelOffsets again, and after
    // ReleaseWorkingData, which would free the tolerances it allocates.
    LoadSpecTargets();
}

void TQLCalibration::LoadSpecTargets() {
    blackSpec = targetData.blackSpec;
    levelGamma = targetData.levelGamma;
    firstLevelGamma = targetData.firstLevelGamma;
    for (int i = 0; i < 10; ++i) {
        // Freeing the old entry first lets this method run again without a leak. An entry left
        // null by a failed allocation makes IsLevelInSpec answer false.
        delete greyTolerances[i];
        greyTolerances[i] = new (std::nothrow) ColorTriple();
        if (greyTolerances[i] != nullptr) greyTolerances[i]->Assign(targetData.greyTolerances[i]);
        levelOffsets[i].Assign(targetData.levelOffsets[i]);
    }
}

// Each pointer is set to null after its delete, so a second call does no harm and
// ComputeLevelTargets can tell that there is no black point.
void TQLCalibration::ReleaseWorkingData() {
    delete panelSpec.mixedWhite;
    panelSpec.mixedWhite = nullptr;
    delete blackPoint;
    blackPoint = nullptr;
    delete blackPointXYZ;
    blackPointXYZ = nullptr;
    for (ColorTriple*& t : greyTolerances) {
        delete t;
        t = nullptr;
    }
}

bool TQLCalibration::ShowPattern(int colour, int level) {
    // A pattern already on the display is not sent again and does not move the progress.
    // MeasureWhiteAndBlack shows grey 10 itself, so MeasureGreyLevel(10) goes straight on to its
    // wait and reading.
    if (colour == lastPatternColour && level == lastPatternLevel) return true;
    bool shown = m_pLFDData != nullptr && lfdUtility != nullptr && m_pCommandHandler != nullptr;
    if (shown) {
        const int kind = orvane::DisplayKind(*lfdUtility, *m_pLFDData);
        const int value = orvane::PatternValue(colour, level);
        // Every pattern goes with the kind's range test, pattern off (0xFF) included: a kind-2
        // display does not get it.
        if (value >= 0)
            shown = SendServiceCommand(0xFE, 0x51, value, m_pLFDData, m_pCommandHandler, m_pCommand, kind);
    }
    ++progress;
    UpdateProgress(3);
    if (!shown) {
        // Not the last pattern: the display may show anything now, so the next request sends again.
        displayRefused = true;
        lastPatternColour = 4;
        lastPatternLevel = -1;
        return false;
    }
    lastPatternColour = colour;
    lastPatternLevel = level;
    return true;
}

// The caller owns the result, which is null only when memory runs out. A failed reading comes back
// as a default ColorTriple, which the steps of the run detect with IsUnsetReading.
ColorTriple* TQLCalibration::ReadMeter(int colourSpace) {
    float values[3] = {0.0f, 0.0f, 0.0f};
    // A reading the meter did not deliver, or one with a value that is not finite, is no reading.
    if (!orvane::ReadInColourSpace(m_pWorkflow, currentCalibDevice, colourSpace, values))
        return new (std::nothrow) ColorTriple();
    return new (std::nothrow) ColorTriple(values[0], values[1], values[2]);
}

// The rest of the run takes the three values of space 0 as x, y and luminance.
ColorTriple* TQLCalibration::MeasureColor() { return ReadMeter(0); }

// Here k is an index from 0 to 4 into ireLevelCodes, not a level: in a run, k = 3 shows level 7.
// The wait gives the display time to change before the meter reads.
ColorTriple* TQLCalibration::MeasureRedLevel(int k) {
    // A reading of a pattern the display never showed is no reading.
    if (!ShowPattern(0, ireLevelCodes[k])) return new (std::nothrow) ColorTriple();
    Sleep(100);
    return MeasureColor();
}

ColorTriple* TQLCalibration::MeasureGreenLevel(int k) {
    // A reading of a pattern the display never showed is no reading.
    if (!ShowPattern(1, ireLevelCodes[k])) return new (std::nothrow) ColorTriple();
    Sleep(100);
    return MeasureColor();
}

ColorTriple* TQLCalibration::MeasureBlueLevel(int k) {
    // A reading of a pattern the display never showed is no reading.
    if (!ShowPattern(2, ireLevelCodes[k])) return new (std::nothrow) ColorTriple();
    Sleep(100);
    return MeasureColor();
}

ColorTriple* TQLCalibration::MeasureGreyLevel(int level) {
    if (!ShowPattern(3, level)) return new (std::nothrow) ColorTriple();
    Sleep(100);
    std::unique_ptr<ColorTriple> reading(MeasureColor());
    // Only the white at level 10 has to be in spec, as all targets are derived from it. Other
    // levels are returned as read, so the caller must check for an unset reading.
    if (level != 10) return reading.release();
    if (reading != nullptr && panelSpec.IsInSpec(3, 10, reading.get())) return reading.release();
    Sleep(100);
    reading.reset(MeasureColor());
    if (reading != nullptr && panelSpec.IsInSpec(3, 10, reading.get())) return reading.release();
    // White out of spec twice counts as no reading; its negative luminance makes
    // MeasureWhiteAndBlack end the run.
    return new (std::nothrow) ColorTriple();
}

// Walks ten levels, 100 % down to 10 %, and only logs the readings. An out-of-spec level does not
// fail it; false means that a pattern was refused.
bool TQLCalibration::Measure9Gray() {
    ILogger* logger = m_commonAlgo.m_pLogger;
    orvane::LogAlways(logger, L"Measure9Gray being callled");
    for (int level = 10; level >= 1; --level) {
        if (!ShowPattern(3, level)) return false;
        Sleep(100);
        std::unique_ptr<ColorTriple> reading;
        // A level out of spec is read once more, and the last reading is logged whether or not it
        // passed. Each miss moves the progress on.
        for (int attempt = 0; attempt < 2; ++attempt) {
            reading.reset(MeasureColor());
            if (reading != nullptr && panelSpec.IsInSpec(3, level, reading.get())) break;
            ++progress;
            UpdateProgress(3);
        }
        if (reading != nullptr)
            orvane::LogReadingLine(logger, L"***s:Grey*** LEVEL = ", level * 10, L"IRE,     x =  ", *reading);
        CheckStopRequest();
        CheckCancelRequest();
    }
    return true;
}

bool TQLCalibration::MeasureBlackLevel() {
    // Cleared first, so that after a refused pattern or an unusable reading LessBlack and
    // MixWithBlack add and subtract nothing.
    blackReadingXYZ = ColorTriple(0.0, 0.0, 0.0);
    if (!ShowPattern(3, 0)) return false;
    Sleep(100);
    std::unique_ptr<ColorTriple> reading(MeasureColor());
    // At black a meter often gives no reading, no chromaticity or a luminance a little below 0.
    // Such a reading adds nothing: the run keeps the black it computes from the panel's contrast.
    if (reading == nullptr || !orvane::IsPlausibleLitReading(reading->first, reading->second, reading->third)) {
        orvane::LogAlways(m_commonAlgo.m_pLogger,
                          L"TQLCalibration::MeasureBlackLevel Black reading not usable, the black from the panel's "
                          L"contrast is used");
        return true;
    }
    // Kept in X, Y, Z because it is added to and subtracted from other light, which x and y do not
    // allow.
    blackReadingXYZ = xyYToXYZ(*reading);
    orvane::LogReadingLine(m_commonAlgo.m_pLogger, L"***s:Black*** LEVEL = ", 0, L"IRE,     x =  ", *reading);
    return true;
}

void TQLCalibration::SetWhiteTarget(double x, double y, double Y) { targetWhite = ColorTriple(x, y, Y); }

void TQLCalibration::SetBlackPoint(const ColorTriple& white) {
    delete blackPoint;
    delete blackPointXYZ;
    // The third value of blackSpec is a contrast and must not be zero: a white of 500 with 1000
    // gives a black of 0.5.
    blackPoint = new ColorTriple(blackSpec.first, blackSpec.second, white.third / blackSpec.third);
    blackPointXYZ = new ColorTriple(xyYToXYZ(*blackPoint));
}

// Call it after SetBlackPoint and BuildRGBCharacteristics, since the latter may lower the black
// point that the targets are computed from.
void TQLCalibration::SetLevelTargets(const ColorTriple& white) {
    targetWhite = white;
    ComputeLevelTargets();
}

void TQLCalibration::ComputeLevelTargets() {
    const double black = blackPoint != nullptr ? blackPoint->third : 0.0;
    for (int i = 0; i < 10; ++i) {
        const double f = (i + 1) / 10.0;
        const double g = i == 0 ? firstLevelGamma + levelOffsets[0].third : levelGamma + levelOffsets[i].third;
        // The gamma curve runs between black and white. With white 100, black 0.1 and gamma 2.2,
        // the 50 % level gets 99.9 * 0.2176 + 0.1, about 21.84. At 100 % the power is 1, so the
        // target is the white's luminance whatever the gamma.
        levelTargets[i] = ColorTriple(targetWhite.first + levelOffsets[i].first,
                                      targetWhite.second + levelOffsets[i].second,
                                      (targetWhite.third - black) * std::pow(f, g) + black);
    }
}

bool TQLCalibration::BuildRGBCharacteristics(const ColorTriple* red, const ColorTriple* green,
                                             const ColorTriple* blue) {
    // Work is done on copies, because SetFirstGains passes the same raw readings in a second time
    // and they must not be scaled twice.
    std::unique_ptr<ColorTriple> clones[3][5];
    const ColorTriple* sources[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 5; ++k) clones[c][k].reset(sources[c][k].Clone());

    if (blackPoint != nullptr) {
        const double r10 = red[0].third;
        const double g10 = green[0].third;
        const double b10 = blue[0].third;
        if (r10 <= blackPoint->third || g10 <= blackPoint->third || b10 <= blackPoint->third) {
            double lowest = r10 < g10 ? r10 : g10;
            lowest = lowest < b10 ? lowest : b10;
            // Keeps the computed black below the darkest primary: 10 % readings of 0.8, 2.0 and
            // 0.3 with a black of 0.4 bring it down to 0.27.
            blackPoint->third = 0.9 * lowest;
        }
    }

    // Each channel's 10 IRE light must stay above the black it holds, or its curve cannot rise.
    const double lowest10 = std::min({red[0].third, green[0].third, blue[0].third});
    if (blackReadingXYZ.second > 0.9 * lowest10) {
        // One scale for X, Y and Z keeps the black's chromaticity. A black of 0.5 against a lowest
        // reading of 0.4 is scaled by 0.72 to 0.36; without any light at 10 % the black becomes
        // zero.
        const double scale = lowest10 > 0.0 ? 0.9 * lowest10 / blackReadingXYZ.second : 0.0;
        blackReadingXYZ = ColorTriple(blackReadingXYZ.first * scale, blackReadingXYZ.second * scale,
                                      blackReadingXYZ.third * scale);
    }
    // Must follow the limit above, as LessBlack subtracts whatever blackReadingXYZ holds now.
    for (auto& channel : clones)
        for (auto& clone : channel)
            if (clone != nullptr) *clone = LessBlack(*clone);

    if (clones[0][4] == nullptr || clones[1][4] == nullptr || clones[2][4] == nullptr) return false;
    ColorTriple ratios;
    const ColorTriple whiteAboveBlack = LessBlack(targetWhite);
    // Needs targetWhite to be set already. On failure the method returns before any table is
    // touched.
    if (!SolveRGBRatios(&whiteAboveBlack, clones[0][4].get(), clones[1][4].get(), clones[2][4].get(), &ratios))
        return false;
    const double factor[3] = {ratios.first, ratios.second, ratios.third};
    ColorTriple* levels[3][5];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 5; ++k) {
            levels[c][k] = clones[c][k].get();
            // All five levels of a channel take the same factor, so the curve keeps its shape
            // while its top moves to the channel's share of the white. Full code on all three
            // channels then stands for the target white, which is why ComputeInitialCodes can fix
            // level 10 at 4080.
            if (levels[c][k] != nullptr) levels[c][k]->third *= factor[c];
        }
    // The pointers still belong to clones. InputRGBData throws when a curve does not rise, and
    // tables filled before that keep their new contents.
    InputRGBData(levels[0], redTable);
    InputRGBData(levels[1], greenTable);
    InputRGBData(levels[2], blueTable);
    return true;
}
