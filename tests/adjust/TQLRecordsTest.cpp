// Colour triples, the white test of the panel spec, the run's default targets and the primary mix.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "orvane/adjust/TQLRecords.h"

namespace {

// Checks colour triples against hand-worked numbers and against sums rebuilt from tristimulus
// values, then the white check of the panel spec and the defaults of the target data. ExpectTriple
// compares component by component with one absolute tolerance, so a tolerance of 0.0 demands
// equality and a NaN fails at any tolerance. A triple holds x, y, Y or X, Y, Z depending on the
// call, and the colour tests convert with xyYToXYZ before adding, since chromaticities themselves
// do not add.
void ExpectTriple(const ColorTriple& t, double a, double b, double c, double tol = 1e-12) {
    EXPECT_NEAR(t.first, a, tol);
    EXPECT_NEAR(t.second, b, tol);
    EXPECT_NEAR(t.third, c, tol);
}

TEST(TqlColorTriple, AssignCloneAndSelfAssignment) {
    ColorTriple t(0.3, 0.4, 50.0);
    t.Assign(nullptr);
    EXPECT_TRUE(t.IsUnset());

    ColorTriple src(0.1, 0.2, 3.0);
    ExpectTriple(t.Assign(&src), 0.1, 0.2, 3.0);
    t.Assign(&t);
    ExpectTriple(t, 0.1, 0.2, 3.0);
    // Going through a reference makes the next line a self-assignment by operator=, beside the
    // self-assignment by Assign above.
    const ColorTriple& alias = t;
    t = alias;
    ExpectTriple(t, 0.1, 0.2, 3.0);

    std::unique_ptr<ColorTriple> copy(src.Clone());
    ASSERT_NE(copy, nullptr);
    // Changing the source after the clone shows that the copy holds its own values.
    src.first = 0.9;
    ExpectTriple(*copy, 0.1, 0.2, 3.0);
    EXPECT_TRUE(ColorTriple().IsUnset());
}

TEST(TqlSolveRGBRatios, MixesTheScaledPrimariesToTheTarget) {
    const ColorTriple red(0.64, 0.33, 100), green(0.30, 0.60, 300), blue(0.15, 0.06, 50);
    const ColorTriple target(0.313, 0.329, 450);
    ColorTriple k;
    ASSERT_TRUE(SolveRGBRatios(&target, &red, &green, &blue, &k));
    // The factors are rounded to four decimals, hence the wider tolerance. As luminances they give
    // 96.0 + 321.5 + 32.5 = 450, the target's Y.
    ExpectTriple(k, 0.9601, 1.0718, 0.6491, 5e-4);

    // The three primaries scaled by the factors add up to the target's XYZ.
    const ColorTriple r = xyYToXYZ(red), g = xyYToXYZ(green), b = xyYToXYZ(blue), t = xyYToXYZ(target);
    EXPECT_NEAR(k.first * r.first + k.second * g.first + k.third * b.first, t.first, 1e-9);
    EXPECT_NEAR(k.first * r.second + k.second * g.second + k.third * b.second, t.second, 1e-9);
    EXPECT_NEAR(k.first * r.third + k.second * g.third + k.third * b.third, t.third, 1e-9);
    // Inputs are not touched.
    ExpectTriple(target, 0.313, 0.329, 450);
}

TEST(TqlSolveRGBRatios, SingularSystemGivesFalseAndUnset) {
    const ColorTriple red(0.64, 0.33, 100), blue(0.15, 0.06, 50), target(0.313, 0.329, 450);
    // Starting from set values proves that a failed solve overwrites the output instead of leaving
    // old factors in it.
    ColorTriple k(1, 2, 3);
    // Red stands in for green as well, so two columns of the system are equal and its determinant
    // is zero.
    EXPECT_FALSE(SolveRGBRatios(&target, &red, &red, &blue, &k));
    EXPECT_TRUE(k.IsUnset());
}

TEST(TqlColourHelpers, MixIsTheSumOfTristimulusValues) {
    const ColorTriple a(0.64, 0.33, 70), b(0.30, 0.60, 230), c(0.15, 0.06, 20);
    const ColorTriple mix = MixPrimaries(a, b, c);
    const ColorTriple xa = xyYToXYZ(a), xb = xyYToXYZ(b), xc = xyYToXYZ(c);
    const ColorTriple sum(xa.first + xb.first + xc.first, xa.second + xb.second + xc.second,
                          xa.third + xb.third + xc.third);
    const ColorTriple expected = XYZToxyY(sum);
    ExpectTriple(mix, expected.first, expected.second, expected.third, 1e-12);
    // Y passes through the conversion unchanged, so the luminances simply add: 70 + 230 + 20 =
    // 320.
    EXPECT_NEAR(mix.third, 320.0, 1e-12);
    // Round trip.
    const ColorTriple back = XYZToxyY(xyYToXYZ(a));
    ExpectTriple(back, 0.64, 0.33, 70, 1e-12);
}

TEST(TqlPanelSpec, WhiteIsComparedWithTheMixOnlyAtFullLevel) {
    TQLPanelSpec spec;
    spec.mixedWhite = new ColorTriple(0.30, 0.32, 400);
    const ColorTriple anything(0.9, 0.01, 1);
    // This reading is far off the mix in x, y and Y, yet passes because level 5 is below full
    // level.
    EXPECT_TRUE(spec.IsInSpec(3, 5, &anything));

    struct Case {
        ColorTriple white;
        bool pass;
        const char* why;
    };
    // Ratios are the white's Y over the mix's 400: 240 gives 0.6 and passes, 200 gives 0.5 and
    // fails. The upper bound is on the luminance itself, not the ratio: 100000 passes at a ratio
    // of 250.
    const Case cases[] = {
        {{0.35, 0.32, 300}, true, "dx 0.05, ratio 0.75"},
        {{0.45, 0.32, 400}, false, "x"},
        {{0.30, 0.50, 400}, false, "y"},
        {{0.30, 0.32, 200}, false, "ratio 0.5"},
        {{0.30, 0.32, 240}, true, "ratio exactly 0.6 passes"},
        // A white sub-pixel that lights with the grey makes the white brighter than the mix.
        {{0.30, 0.32, 720}, true, "ratio 1.8"},
        {{0.30, 0.32, 880}, true, "ratio 2.2"},
        {{0.30, 0.32, 100000}, true, "as bright as a meter reports"},
        {{0.30, 0.32, 100001}, false, "brighter than any meter reports from a display"},
        {{0.30, 0.32, 4e30}, false, "ratio 1e28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(spec.IsInSpec(3, 10, &c.white), c.pass);
    }

    // A difference equal to its tolerance passes.
    *spec.mixedWhite = ColorTriple(0.1, 0.25, 400);
    const ColorTriple atX(0.2, 0.25, 400);
    EXPECT_TRUE(spec.IsInSpec(3, 10, &atX));
    const ColorTriple overX(0.2001, 0.25, 400);
    EXPECT_FALSE(spec.IsInSpec(3, 10, &overX));
}

// Comparisons with NaN are false, so a check that merely looks for a difference above its
// tolerance would let such a white pass. A zero mix luminance or an infinite white would likewise
// satisfy a minimum ratio.
TEST(TqlPanelSpec, WhiteThatCannotBeJudgedIsOutOfSpec) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        ColorTriple mix;
        ColorTriple white;
        const char* why;
    };
    // Each white lies within the tolerances where it can be compared at all.
    const Case cases[] = {
        {{0.30, 0.32, 400}, {nan, 0.32, 400}, "x not a number"},
        {{0.30, 0.32, 400}, {0.30, nan, 400}, "y not a number"},
        {{0.20, 0.10, 400}, {0.20, 0.0, 400}, "no chromaticity"},
        {{0.30, 0.32, 0.0}, {0.30, 0.32, 100}, "a mix without light"},
        {{nan, 0.32, 400}, {0.30, 0.32, 400}, "a mix of no chromaticity"},
        {{0.30, 0.32, 400}, {0.30, 0.32, inf}, "infinite luminance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new spec per case keeps one case's mix from reaching the next.
        TQLPanelSpec spec;
        spec.mixedWhite = new ColorTriple(c.mix);
        EXPECT_FALSE(spec.IsInSpec(3, 10, &c.white));
    }
}

// Both conversions divide, by y in one direction and by X + Y + Z in the other, so an unguarded
// black would give 0/0 and spread NaN into each mix it joins.
TEST(TqlColourHelpers, BlackStaysFiniteThroughTheConversions) {
    // A meter reading of no light usually comes as 0, 0, 0: it is black, and adds nothing to a mix.
    const ColorTriple black(0.0, 0.0, 0.0);
    ExpectTriple(xyYToXYZ(black), 0.0, 0.0, 0.0, 0.0);
    ExpectTriple(XYZToxyY(ColorTriple(0.0, 0.0, 0.0)), 0.0, 0.0, 0.0, 0.0);
    const ColorTriple red(0.64, 0.33, 70), green(0.30, 0.60, 230);
    const ColorTriple mix = MixPrimaries(red, green, black);
    // The expected mix is built from red and green alone; its Y is 70 + 230 = 300.
    const ColorTriple two = XYZToxyY(ColorTriple(xyYToXYZ(red).first + xyYToXYZ(green).first, 300.0,
                                                 xyYToXYZ(red).third + xyYToXYZ(green).third));
    ExpectTriple(mix, two.first, two.second, 300.0, 1e-12);
    ExpectTriple(MixPrimaries(black, black, black), 0.0, 0.0, 0.0, 0.0);
}

TEST(TqlTargetData, DefaultsOfLevelsTolerancesAndOffsets) {
    TQLTargetData d;
    EXPECT_EQ(d.ireLevels[0], 10);
    EXPECT_EQ(d.ireLevels[4], 100);
    EXPECT_EQ(d.greyLevels[8], 90);
    ExpectTriple(d.blackSpec, 0.231, 0.208, 300000);
    EXPECT_EQ(d.iterationLimit, 5);
    ExpectTriple(*d.colorTolerances[4], 0.02, 0.02, 0.35);
    EXPECT_TRUE(d.colorTolerances[5]->IsUnset());
    // Row i belongs to level (i + 1) * 10 %, as greyLevels[8] being 90 shows. The limits tighten
    // towards the bright levels, and the row for 100 % holds -1 throughout.
    const double grey[10][3] = {{0.007, 0.007, 0.11}, {0.007, 0.007, 0.08}, {0.007, 0.007, 0.06},
                                {0.005, 0.005, 0.05}, {0.005, 0.005, 0.04}, {0.005, 0.005, 0.03},
                                {0.004, 0.004, 0.02}, {0.004, 0.004, 0.01}, {0.004, 0.004, 0.01},
                                {-1, -1, -1}};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ExpectTriple(*d.greyTolerances[i], grey[i][0], grey[i][1], grey[i][2]);
        ExpectTriple(*d.levelOffsets[i], grey[i][0], grey[i][1], grey[i][2]);
        // Offsets and tolerances start with equal values but must be separate objects, or changing
        // a level's tolerance would also move its target.
        EXPECT_NE(d.greyTolerances[i], d.levelOffsets[i]);
    }
}

}  // namespace
