// Monotone interpolation of the channel characteristics and the code searches on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "companions/Logger.h"
#include "orvane/adjust/TQLCalibration.h"

namespace {

struct Curve {
    std::vector<int> xs;
    std::vector<double> ys;
};

Curve Sample(const std::vector<int>& xs, const std::vector<double>& ys) {
    const int n = static_cast<int>(xs.size());
    Curve out;
    out.xs.assign(static_cast<std::size_t>(xs.back() - xs.front() + 1), -1);
    out.ys.assign(out.xs.size(), -1.0);
    EXPECT_TRUE(MonotoneCubicInterpolator().Interpolate(xs.data(), ys.data(), out.xs.data(), out.ys.data(), n));
    return out;
}

TEST(TqlInterpolator, StraightLineStaysStraight) {
    const Curve c = Sample({0, 10}, {0.0, 10.0});
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(c.xs[static_cast<std::size_t>(i)], i);
        EXPECT_NEAR(c.ys[static_cast<std::size_t>(i)], i, 1e-12);
    }
}

TEST(TqlInterpolator, FlatAndSteepSegmentsDoNotOvershoot) {
    struct Case {
        std::vector<int> xs;
        std::vector<double> ys;
    };
    const Case cases[] = {
        {{0, 10, 20, 30}, {0, 1, 1, 2}},
        {{0, 10, 20, 30}, {0, 0.1, 10, 10.1}},
        {{0, 3, 40, 41, 90}, {0, 5, 5.5, 30, 31}},
        // After a flat start, a steep rise whose tangent ratio is just above 3 would dip below it.
        {{0, 10, 20, 30}, {0, 0, 10, 78}},
    };
    for (const Case& cs : cases) {
        const Curve c = Sample(cs.xs, cs.ys);
        for (std::size_t s = 0; s + 1 < cs.xs.size(); ++s) {
            const double lo = std::min(cs.ys[s], cs.ys[s + 1]);
            const double hi = std::max(cs.ys[s], cs.ys[s + 1]);
            for (int x = cs.xs[s]; x <= cs.xs[s + 1]; ++x) {
                const double v = c.ys[static_cast<std::size_t>(x - cs.xs.front())];
                EXPECT_GE(v, lo - 1e-12) << "x " << x;
                EXPECT_LE(v, hi + 1e-12) << "x " << x;
            }
        }
        for (std::size_t i = 1; i < c.ys.size(); ++i) EXPECT_GE(c.ys[i], c.ys[i - 1] - 1e-12);
        // The samples themselves are met.
        for (std::size_t s = 0; s < cs.xs.size(); ++s)
            EXPECT_NEAR(c.ys[static_cast<std::size_t>(cs.xs[s] - cs.xs.front())], cs.ys[s], 1e-12);
    }
    // The flat middle interval stays exactly at its level.
    const Curve flat = Sample({0, 10, 20, 30}, {0, 1, 1, 2});
    for (int x = 10; x <= 20; ++x) EXPECT_DOUBLE_EQ(flat.ys[static_cast<std::size_t>(x)], 1.0);
}

TEST(TqlInterpolator, RampPositionsCoverEveryCode) {
    const Curve c = Sample({0, 408, 816, 1632, 2856, 4080}, {0.1, 1, 4, 16, 60, 100});
    ASSERT_EQ(c.xs.size(), 4081u);
    for (int k = 0; k <= 4080; ++k) ASSERT_EQ(c.xs[static_cast<std::size_t>(k)], k);
    EXPECT_DOUBLE_EQ(c.ys[4080], 100.0);
}

// A TQL object with tables made from a synthetic three-primary display: channel c at code k
// gives its primary with luminance full_c * (k / 4080)^2.2 of its own, above the panel's black.
class TqlTables : public ::testing::Test {
protected:
    static constexpr double kFull[3] = {70.0, 220.0, 20.0};
    static constexpr double kX[3] = {0.64, 0.30, 0.15};
    static constexpr double kY[3] = {0.33, 0.60, 0.06};

    void SetUp() override {
        cal = std::make_unique<TQLCalibration>();
        cal->Initialize(nullptr, nullptr, 0, 0, false);  // the engine's logger
    }

    static ColorTriple Level(int c, int n) {
        return ColorTriple(kX[c], kY[c], kFull[c] * std::pow(n / 10.0, 2.2));
    }

    void Build(int c, ColorTriple* table) {
        ColorTriple levels[5];
        ColorTriple* pointers[5];
        const int numbers[5] = {1, 2, 4, 7, 10};
        for (int k = 0; k < 5; ++k) {
            levels[k] = Level(c, numbers[k]);
            pointers[k] = &levels[k];
        }
        cal->InputRGBData(pointers, table);
    }

    // The code search for this aim ends at full drive on all three channels, with the aim's mix.
    void ExpectFullDriveFor(const ColorTriple& aim) {
        int r = 0, g = 0, b = 0;
        std::unique_ptr<ColorTriple> mix(cal->SearchRGBCodes(&aim, &r, &g, &b));
        EXPECT_EQ(r, 4080);
        EXPECT_EQ(g, 4080);
        EXPECT_EQ(b, 4080);
        ASSERT_NE(mix, nullptr);
        EXPECT_NEAR(mix->first, aim.first, 1e-12);
        EXPECT_NEAR(mix->third, aim.third, 1e-9);
    }

    void BuildAll() {
        Build(0, cal->redTable);
        Build(1, cal->greenTable);
        Build(2, cal->blueTable);
    }

    std::unique_ptr<TQLCalibration> cal;
};

TEST_F(TqlTables, InputRGBDataStartsWithoutLightAndPassesThroughEveryReading) {
    BuildAll();
    // The channel alone at code 0 adds nothing to the panel's black.
    EXPECT_EQ(cal->redTable[0].third, 0.0);
    const int numbers[5] = {1, 2, 4, 7, 10};
    for (int n : numbers) {
        const ColorTriple& t = cal->greenTable[408 * n];
        const ColorTriple want = Level(1, n);
        EXPECT_NEAR(t.first, want.first, 1e-9);
        EXPECT_NEAR(t.second, want.second, 1e-9);
        EXPECT_NEAR(t.third, want.third, 1e-9);
    }
    for (int k = 1; k <= 4080; ++k) ASSERT_GE(cal->blueTable[k].third, cal->blueTable[k - 1].third) << k;
}

TEST_F(TqlTables, FallingReadingThrowsAndLeavesTheTable) {
    orvane::LogCapture log;
    for (auto& t : cal->redTable) t = ColorTriple(0.5, 0.4, 7.0);
    ColorTriple levels[5] = {Level(0, 1), Level(0, 2), Level(0, 1), Level(0, 7), Level(0, 10)};
    levels[2].third = levels[1].third * 0.9;  // 40 % darker than 20 %
    ColorTriple* pointers[5] = {&levels[0], &levels[1], &levels[2], &levels[3], &levels[4]};
    EXPECT_THROW(cal->InputRGBData(pointers, cal->redTable), int);
    EXPECT_TRUE(log.Contains(L"TQLCalibration::InputRGBData RGB Color is not corrected. Throw the exception"));
    for (const auto& t : cal->redTable) ASSERT_EQ(t.third, 7.0);
}

TEST_F(TqlTables, CodeSearchFindsTheNearestLowestCode) {
    for (int k = 0; k <= 4080; ++k) cal->redTable[k] = ColorTriple(0.64, 0.33, k);
    struct Case {
        double wanted;
        int code;
    };
    const Case cases[] = {{1234.4, 1234}, {1234.5, 1234}, {1234.6, 1235}, {9000, 4080},
                          {-5, 0},        {0.2, 0},       {4079.9, 4080}, {2000, 2000}};
    for (const Case& c : cases) EXPECT_EQ(cal->FindRedCode(c.wanted), c.code) << c.wanted;

    // The walk never looks past full drive, whatever lies beyond the table.
    for (int k = 0; k <= 4080; ++k) cal->greenTable[k] = ColorTriple(0.3, 0.6, 9000);
    EXPECT_EQ(cal->FindRedCode(9000), 4080);

    // A flat top: the lowest of the equally near codes.
    for (int k = 3000; k <= 4080; ++k) cal->greenTable[k] = ColorTriple(0.3, 0.6, 3000);
    for (int k = 0; k < 3000; ++k) cal->greenTable[k] = ColorTriple(0.3, 0.6, k);
    EXPECT_EQ(cal->FindGreenCode(5000), 3000);
}

TEST_F(TqlTables, SearchRGBCodesHitsFullWhiteAndAMixedGrey) {
    BuildAll();
    const ColorTriple full = MixPrimaries(cal->redTable[4080], cal->greenTable[4080], cal->blueTable[4080]);
    ExpectFullDriveFor(full);

    // A colour the tables make at known codes is found again (to within what the codes can resolve).
    const ColorTriple aim = MixPrimaries(cal->redTable[1500], cal->greenTable[1700], cal->blueTable[1900]);
    int r = 0, g = 0, b = 0;
    std::unique_ptr<ColorTriple> mix(cal->SearchRGBCodes(&aim, &r, &g, &b));
    const ColorTriple got = MixPrimaries(cal->redTable[r], cal->greenTable[g], cal->blueTable[b]);
    EXPECT_NEAR(got.first, aim.first, 2e-4);
    EXPECT_NEAR(got.second, aim.second, 2e-4);
    EXPECT_NEAR(got.third / aim.third, 1.0, 0.005);
    EXPECT_NEAR(mix->first, got.first, 1e-12);
    EXPECT_NEAR(r, 1500, 30);
    EXPECT_NEAR(g, 1700, 30);
    EXPECT_NEAR(b, 1900, 60);
}

TEST_F(TqlTables, SearchRGBCodesKeepsTheFirstOfEqualCandidatesAndTheBestOfUnreachableOnes) {
    BuildAll();
    // Blue gives the same light at every code: all blue codes mix alike, and the first tried,
    // walking down from the top of each pass's range, is kept (0 + 320, then + 64, then + 8).
    for (int k = 0; k <= 4080; ++k) cal->blueTable[k] = ColorTriple(0.15, 0.06, 5.0);
    const ColorTriple grey = MixPrimaries(cal->redTable[2000], cal->greenTable[2000], cal->blueTable[0]);
    int r = 0, g = 0, b = 0;
    std::unique_ptr<ColorTriple> mix(cal->SearchRGBCodes(&grey, &r, &g, &b));
    EXPECT_EQ(b, 392);
    EXPECT_NEAR(r, 2000, 30);
    EXPECT_NEAR(g, 2000, 30);

    // No mix comes within a cost of 1 of an aim outside every gamut: the search still ends on
    // the candidate nearest to it, not on the codes it started from.
    BuildAll();
    const ColorTriple outside(2.5, 0.3, 100.0);
    auto cost = [&](int rc, int gc, int bc) {
        const ColorTriple m = MixPrimaries(cal->redTable[rc], cal->greenTable[gc], cal->blueTable[bc]);
        return std::hypot(m.first - outside.first, m.second - outside.second) +
               std::fabs(m.third - outside.third) * 0.1 / outside.third;
    };
    mix.reset(cal->SearchRGBCodes(&outside, &r, &g, &b));
    EXPECT_LT(cost(r, g, b), cost(0, 0, 0));
    EXPECT_GT(r, 0);
}

TEST_F(TqlTables, LevelCorrectionAimsAgainstAConstantShiftAndFactor) {
    BuildAll();
    cal->InitializeMeasurementData();
    const int i = 4;  // 50 %
    cal->levelTargets[i] = MixPrimaries(cal->redTable[1800], cal->greenTable[1800], cal->blueTable[1800]);
    const ColorTriple& t = cal->levelTargets[i];

    // In spec: every component within its tolerance (0.005, 0.005, 4 %).
    struct Case {
        double dx, dy, factor;
        bool in;
    };
    const Case cases[] = {{0.004, -0.004, 1.03, true}, {0.006, 0, 1, false}, {0, -0.006, 1, false},
                          {0, 0, 1.05, false},         {0, 0, 0.95, false},  {0, 0, 1, true}};
    for (const Case& c : cases) {
        const ColorTriple reading(t.first + c.dx, t.second + c.dy, t.third * c.factor);
        EXPECT_EQ(cal->IsLevelInSpec(&reading, i), c.in) << c.dx << " " << c.dy << " " << c.factor;
    }

    // A display that reads 0.003 redder, 0.002 less green and 5 % brighter than the tables say.
    const ColorTriple reading(t.first + 0.003, t.second - 0.002, t.third * 1.05);
    ColorTriple correction(0, 0, 1);
    int codes[3] = {};
    cal->ComputeLevelCodes(&reading, i, &correction, codes);
    EXPECT_NEAR(correction.first, 0.003, 1e-12);
    EXPECT_NEAR(correction.second, -0.002, 1e-12);
    EXPECT_NEAR(correction.third, 1.05, 1e-12);
    // The new codes make, by the tables, the target moved against the error ...
    const ColorTriple predicted = MixPrimaries(cal->redTable[codes[0]], cal->greenTable[codes[1]], cal->blueTable[codes[2]]);
    EXPECT_NEAR(predicted.first, t.first - 0.003, 3e-4);
    EXPECT_NEAR(predicted.second, t.second + 0.002, 3e-4);
    EXPECT_NEAR(predicted.third, t.third / 1.05, t.third * 0.005);
    // ... so that the display, with its constant error, lands on the target.
    EXPECT_NEAR(predicted.first + 0.003, t.first, 3e-4);
    EXPECT_NEAR(predicted.third * 1.05, t.third, t.third * 0.005);

    // A second reading of the same error accumulates it.
    cal->ComputeLevelCodes(&reading, i, &correction, codes);
    EXPECT_NEAR(correction.first, 0.006, 1e-12);
    EXPECT_NEAR(correction.third, 1.05 * 1.05, 1e-12);
    cal->ReleaseWorkingData();
}

TEST_F(TqlTables, InitialCodesAimAtEveryTargetAndKeepFullDrive) {
    BuildAll();
    for (int i = 0; i < 10; ++i) {
        const int code = 408 * (i + 1) - 100;
        cal->levelTargets[i] = MixPrimaries(cal->redTable[code], cal->greenTable[code], cal->blueTable[code]);
        cal->levelCorrections[i] = ColorTriple(0, 0, 1);
    }
    cal->ComputeInitialCodes(cal->levelCorrections);
    for (int i = 0; i < 9; ++i) {
        const int code = 408 * (i + 1) - 100;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(cal->codeTable[c][i], code, 12) << "channel " << c << " index " << i;
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cal->codeTable[c][9], 4080);
}

TEST_F(TqlTables, CharacteristicsAreScaledToTheWhiteAndGuardTheBlack) {
    const double tenIre[3] = {0.05, 0.02, 0.03};
    ColorTriple ramps[3][5];
    const int numbers[5] = {1, 2, 4, 7, 10};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 5; ++k)
            ramps[c][k] = ColorTriple(kX[c], kY[c], tenIre[c] * std::pow(numbers[k], 2.2));
    // The white mixes 0.9 of the red, 1.1 of the green and all of the blue at 100 IRE.
    auto scaled = [](ColorTriple t, double f) {
        t.third *= f;
        return t;
    };
    cal->targetWhite = MixPrimaries(scaled(ramps[0][4], 0.9), scaled(ramps[1][4], 1.1), ramps[2][4]);
    cal->blackPointXYZ = new ColorTriple(xyYToXYZ(ColorTriple(0.231, 0.208, 0.01)));

    struct Case {
        double black;
        double after;
    };
    const Case cases[] = {{0.0015, 0.0015}, {0.025, 0.018}};
    for (const Case& c : cases) {
        delete cal->blackPoint;
        cal->blackPoint = new ColorTriple(0.231, 0.208, c.black);
        const ColorTriple xyzBefore = *cal->blackPointXYZ;
        ASSERT_TRUE(cal->BuildRGBCharacteristics(ramps[0], ramps[1], ramps[2]));
        EXPECT_NEAR(cal->blackPoint->third, c.after, 1e-12);
        EXPECT_EQ(cal->blackPointXYZ->second, xyzBefore.second);
    }
    EXPECT_NEAR(cal->redTable[4080].third, ramps[0][4].third * 0.9, 1e-9);
    EXPECT_NEAR(cal->greenTable[4080].third, ramps[1][4].third * 1.1, 1e-9);
    EXPECT_NEAR(cal->blueTable[408].third, ramps[2][0].third, 1e-9);
    // The readings themselves are not changed.
    EXPECT_NEAR(ramps[0][4].third, 0.05 * std::pow(10, 2.2), 1e-9);

    // A singular white system leaves the tables as they were.
    const ColorTriple before = cal->redTable[2000];
    ColorTriple same[5];
    for (auto& t : same) t = ramps[0][4];
    EXPECT_FALSE(cal->BuildRGBCharacteristics(same, same, ramps[2]));
    EXPECT_EQ(cal->redTable[2000].third, before.third);
}

// Every primary's reading holds the panel's black once: the channel curves are made of the light
// above it, and the light a mix of codes gives holds it once.
TEST_F(TqlTables, ChannelsHoldTheirLightAboveTheBlackAndTheMixHoldsItOnce) {
    const ColorTriple blackXYZ = xyYToXYZ(ColorTriple(0.27, 0.29, 0.4));
    auto withBlack = [&](const ColorTriple& own) {
        const ColorTriple xyz = xyYToXYZ(own);
        return XYZToxyY(ColorTriple(xyz.first + blackXYZ.first, xyz.second + blackXYZ.second,
                                    xyz.third + blackXYZ.third));
    };
    const int numbers[5] = {1, 2, 4, 7, 10};
    ColorTriple readings[3][5];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 5; ++k) readings[c][k] = withBlack(Level(c, numbers[k]));
    const ColorTriple white = withBlack(MixPrimaries(Level(0, 10), Level(1, 10), Level(2, 10)));
    cal->targetWhite = white;
    cal->blackReadingXYZ = blackXYZ;
    ASSERT_TRUE(cal->BuildRGBCharacteristics(readings[0], readings[1], readings[2]));
    ColorTriple* tables[3] = {cal->redTable, cal->greenTable, cal->blueTable};
    for (int c = 0; c < 3; ++c)
        for (int n : numbers) {
            const ColorTriple want = Level(c, n);
            EXPECT_NEAR(tables[c][408 * n].first, want.first, 1e-9) << c << " " << n;
            EXPECT_NEAR(tables[c][408 * n].third, want.third, 1e-9) << c << " " << n;
        }
    // Full drive on all three is the white, black included.
    ExpectFullDriveFor(white);

    // A black as bright as a channel's 10 IRE light would leave that channel no curve: it is
    // held below the darkest of them.
    cal->blackReadingXYZ = xyYToXYZ(ColorTriple(0.27, 0.29, 5.0));
    ASSERT_TRUE(cal->BuildRGBCharacteristics(readings[0], readings[1], readings[2]));
    const double darkest = std::min({readings[0][0].third, readings[1][0].third, readings[2][0].third});
    EXPECT_NEAR(cal->blackReadingXYZ.second, 0.9 * darkest, 1e-12);
    for (int k = 1; k <= 4080; ++k) ASSERT_GT(cal->blueTable[k].third, cal->blueTable[k - 1].third) << k;
}

}  // namespace
