#pragma once
// Colour values of the TQL gain adjustment and the two fixed records it judges its readings by:
// the limits of the white test and the run's levels, targets and tolerances. Plain arithmetic only.

// Three doubles: x, y, Y (cd/m2) or X, Y, Z, as the use says. (-1, -1, -1) means no value.
class ColorTriple {
public:
    ColorTriple() = default;
    ColorTriple(double a, double b, double c) : first(a), second(b), third(c) {}
    ColorTriple(const ColorTriple& other) = default;
    ColorTriple& operator=(const ColorTriple& other) = default;

    // Copies the pointed-to values; null gives the unset triple.
    ColorTriple& Assign(const ColorTriple* other);
    // A heap copy owned by the caller; null when it cannot be allocated.
    ColorTriple* Clone() const;

    bool IsUnset() const { return first == -1.0 && second == -1.0 && third == -1.0; }

    double first = -1.0;
    double second = -1.0;
    double third = -1.0;
};

// Limits of the full-level white against the mix of the three measured primaries.
class TQLPanelSpec {
public:
    TQLPanelSpec() = default;
    ~TQLPanelSpec();
    TQLPanelSpec(const TQLPanelSpec&) = delete;
    TQLPanelSpec& operator=(const TQLPanelSpec&) = delete;

    // Channel 3 (white) at level 10 is compared with mixedWhite (chromaticity within the
    // tolerances, luminance at least whiteRatioMin times the mix's); every other level passes.
    bool IsInSpec(int channel, int level, const ColorTriple* measured) const;

    double whiteTolX = 0.1;
    double whiteTolY = 0.15;
    double whiteRatioMin = 0.6;
    ColorTriple* mixedWhite = nullptr;  // xyY, owned
};

// Levels, targets and tolerances of a TQL run.
class TQLTargetData {
public:
    TQLTargetData();
    ~TQLTargetData();
    TQLTargetData(const TQLTargetData&) = delete;
    TQLTargetData& operator=(const TQLTargetData&) = delete;

    int ireLevels[5] = {10, 20, 40, 70, 100};
    int greyLevels[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    ColorTriple blackSpec{0.231, 0.208, 300000.0};  // black x, y and the contrast ratio
    double levelGamma = 2.25;
    ColorTriple* colorTolerances[10]{};  // x, y, panel-gamma tolerance per level; owned
    ColorTriple* greyTolerances[10]{};   // x, y, relative luminance per grey level; owned
    ColorTriple* levelOffsets[10]{};     // x, y and exponent offsets of the targets; owned
    int iterationLimit = 5;
    double firstLevelGamma = 2.25;
};

// Factors (a, b, c) with a*R + b*G + c*B = T in XYZ; false and (-1, -1, -1) for a singular system.
bool SolveRGBRatios(const ColorTriple* target, const ColorTriple* red, const ColorTriple* green,
                    const ColorTriple* blue, ColorTriple* result);

// Colour helpers of the TQL run.
ColorTriple xyYToXYZ(const ColorTriple& c);
ColorTriple XYZToxyY(const ColorTriple& c);
// The additive mix of three xyY colours, as xyY.
ColorTriple MixPrimaries(const ColorTriple& a, const ColorTriple& b, const ColorTriple& c);
