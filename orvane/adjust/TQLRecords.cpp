#include "orvane/adjust/TQLRecords.h"

#include <cmath>
#include <new>

#include "orvane/core/ReadingGate.h"

ColorTriple& ColorTriple::Assign(const ColorTriple* other) {
    if (other == nullptr) {
        first = second = third = -1.0;
    } else if (other != this) {
        first = other->first;
        second = other->second;
        third = other->third;
    }
    return *this;
}

ColorTriple* ColorTriple::Clone() const { return new (std::nothrow) ColorTriple(*this); }

TQLPanelSpec::~TQLPanelSpec() { delete mixedWhite; }

bool TQLPanelSpec::IsInSpec(int channel, int level, const ColorTriple* measured) const {
    (void)channel;
    if (level != 10) return true;
    if (mixedWhite == nullptr || measured == nullptr) return false;
    const ColorTriple& w = *mixedWhite;
    // The white becomes the run's target: it needs a chromaticity and a luminance a meter can
    // report, and a mix without luminance gives no ratio to judge it by.
    if (!orvane::IsUsableReading(w.first, w.second, w.third) ||
        !orvane::IsUsableReading(measured->first, measured->second, measured->third))
        return false;
    if (measured->second <= 0.0 || measured->third <= 0.0 || w.third <= 0.0) return false;
    if (!orvane::IsMeterLuminance(measured->third)) return false;
    if (std::fabs(w.first - measured->first) > whiteTolX) return false;
    if (std::fabs(w.second - measured->second) > whiteTolY) return false;
    // Only a white far darker than its primaries add up to is refused: a panel whose white
    // sub-pixel lights with the grey is brighter than the mix, and the run scales the primaries
    // to the measured white.
    return measured->third / w.third >= whiteRatioMin;
}

TQLTargetData::TQLTargetData() {
    static const double kGrey[10][3] = {{0.007, 0.007, 0.11}, {0.007, 0.007, 0.08}, {0.007, 0.007, 0.06},
                                        {0.005, 0.005, 0.05}, {0.005, 0.005, 0.04}, {0.005, 0.005, 0.03},
                                        {0.004, 0.004, 0.02}, {0.004, 0.004, 0.01}, {0.004, 0.004, 0.01},
                                        {-1.0, -1.0, -1.0}};
    for (int i = 0; i < 10; ++i) {
        colorTolerances[i] = i < 5 ? new ColorTriple(0.02, 0.02, 0.35) : new ColorTriple();
        greyTolerances[i] = new ColorTriple(kGrey[i][0], kGrey[i][1], kGrey[i][2]);
        levelOffsets[i] = new ColorTriple(kGrey[i][0], kGrey[i][1], kGrey[i][2]);
    }
}

TQLTargetData::~TQLTargetData() {
    for (int i = 0; i < 10; ++i) {
        delete colorTolerances[i];
        delete greyTolerances[i];
        delete levelOffsets[i];
    }
}

ColorTriple xyYToXYZ(const ColorTriple& c) {
    // No light is black whatever the chromaticity the meter gave with it (often 0, 0).
    if (c.third == 0.0) return {0.0, 0.0, 0.0};
    return {c.first * c.third / c.second, c.third, (1.0 - c.first - c.second) * c.third / c.second};
}

ColorTriple XYZToxyY(const ColorTriple& c) {
    const double sum = c.first + c.second + c.third;
    if (sum == 0.0) return {0.0, 0.0, c.second};
    return {c.first / sum, c.second / sum, c.second};
}

ColorTriple MixPrimaries(const ColorTriple& a, const ColorTriple& b, const ColorTriple& c) {
    const ColorTriple* parts[3] = {&a, &b, &c};
    double s = 0.0;
    double x = 0.0;
    double y = 0.0;
    for (const ColorTriple* p : parts) {
        // A colour without chromaticity adds no light that could be placed.
        if (p->second == 0.0) continue;
        s += p->third / p->second;
        x += p->first * p->third / p->second;
        y += p->third;
    }
    if (s == 0.0) return {0.0, 0.0, y};
    return {x / s, y / s, y};
}

bool SolveRGBRatios(const ColorTriple* target, const ColorTriple* red, const ColorTriple* green,
                    const ColorTriple* blue, ColorTriple* result) {
    const ColorTriple t = xyYToXYZ(*target);
    const ColorTriple r = xyYToXYZ(*red);
    const ColorTriple g = xyYToXYZ(*green);
    const ColorTriple b = xyYToXYZ(*blue);
    // Columns R, G, B; rows X, Y, Z.
    auto det = [](const ColorTriple& c0, const ColorTriple& c1, const ColorTriple& c2) {
        return c0.first * (c1.second * c2.third - c2.second * c1.third) +
               c1.first * (c2.second * c0.third - c0.second * c2.third) +
               c2.first * (c0.second * c1.third - c1.second * c0.third);
    };
    const double d = det(r, g, b);
    if (d == 0.0) {
        result->Assign(nullptr);
        return false;
    }
    *result = ColorTriple(det(t, g, b) / d, det(r, t, b) / d, det(r, g, t) / d);
    return true;
}
