// The colour maths library stand-in: colour temperature and chromaticity against published
// values, and the 3x3 matrix helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "orvane/core/platform/Orvmath.h"

namespace {

struct Illuminant {
    const char* name;
    double cct;
    double x;
    double y;
};

// Published chromaticities of CIE illuminants and of points on the loci.
constexpr Illuminant kIlluminants[] = {
    {"D65", 6504.0, 0.3127, 0.3290},
    {"D50", 5003.0, 0.3457, 0.3585},
    {"D75", 7504.0, 0.2990, 0.3149},
    {"A", 2856.0, 0.4476, 0.4074},
    {"Planck 2000 K", 2000.0, 0.5267, 0.4133},
    {"Planck 3500 K", 3500.0, 0.4053, 0.3907},
};

TEST(Orvmath, ColourTemperatureToChromaticityMatchesPublishedValues) {
    for (const Illuminant& i : kIlluminants) {
        double x = 0.0;
        double y = 0.0;
        CT2xy(i.cct, &x, &y);
        EXPECT_NEAR(x, i.x, 0.0005) << i.name;
        EXPECT_NEAR(y, i.y, 0.0005) << i.name;
    }
}

TEST(Orvmath, ChromaticityToColourTemperatureMatchesPublishedValues) {
    for (const Illuminant& i : kIlluminants) {
        EXPECT_NEAR(xy2CT(i.x, i.y), i.cct, 30.0) << i.name;
        double u = 0.0;
        double v = 0.0;
        xy2uv(i.x, i.y, &u, &v);
        int cct = 0;
        uv2CT(u, v, &cct);
        EXPECT_EQ(cct, xy2CT(i.x, i.y)) << i.name;
        double reading[3] = {i.x, i.y, 120.0};
        double corCt = 0.0;
        XYZtoCorColorTemp(reading, &corCt);
        EXPECT_NEAR(corCt, i.cct, 30.0) << i.name;
    }
}

TEST(Orvmath, Cie1960UvOfD65) {
    double u = 0.0;
    double v = 0.0;
    xy2uv(0.3127, 0.3290, &u, &v);
    EXPECT_NEAR(u, 0.1978, 0.0001);
    EXPECT_NEAR(v, 0.3122, 0.0001);
}

TEST(Orvmath, RoundTripOverTheWholeRangeAndClampedEnds) {
    for (int cct = 2000; cct <= 20000; cct += 500) {
        double x = 0.0;
        double y = 0.0;
        CT2xy(cct, &x, &y);
        EXPECT_NEAR(xy2CT(x, y), cct, cct * 0.005) << cct;
    }
    double xLow = 0.0, yLow = 0.0, xMin = 0.0, yMin = 0.0;
    CT2xy(100.0, &xLow, &yLow);
    CT2xy(1000.0, &xMin, &yMin);
    EXPECT_DOUBLE_EQ(xLow, xMin);
    EXPECT_DOUBLE_EQ(yLow, yMin);
    double xHigh = 0.0, yHigh = 0.0, xMax = 0.0, yMax = 0.0;
    CT2xy(1.0e9, &xHigh, &yHigh);
    CT2xy(25000.0, &xMax, &yMax);
    EXPECT_DOUBLE_EQ(xHigh, xMax);
    EXPECT_DOUBLE_EQ(yHigh, yMax);
}

TEST(Orvmath, DegenerateChromaticitiesGiveFiniteTemperatures) {
    // An empty reading (0, 0), a point beyond the red end and values that are no numbers.
    const double cases[][2] = {{0.0, 0.0}, {0.72, 0.27}, {NAN, 0.3}, {0.3, INFINITY}, {1.5, -0.25}};
    for (const auto& c : cases) {
        const int cct = xy2CT(c[0], c[1]);
        EXPECT_GE(cct, 0) << c[0] << ", " << c[1];
        EXPECT_LE(cct, 1000000) << c[0] << ", " << c[1];
    }
    EXPECT_EQ(xy2CT(0.72, 0.27), 1667);  // beyond the coolest isotemperature line
}

TEST(Orvmath, NullOutputsAreLeftAlone) {
    double x = 1.0;
    CT2xy(6500.0, &x, nullptr);
    EXPECT_EQ(x, 1.0);
    uv2CT(0.2, 0.3, nullptr);
    XYZtoCorColorTemp(nullptr, &x);
    EXPECT_EQ(x, 1.0);
}

TEST(Orvmath, MatrixTimesVectorMayWriteOverTheVector) {
    const double m[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    for (auto* multiply : {&MMULT, &MMULTQ7}) {
        double v[3] = {1, -1, 2};
        multiply(m, v, v);
        EXPECT_DOUBLE_EQ(v[0], 5.0);
        EXPECT_DOUBLE_EQ(v[1], 11.0);
        EXPECT_DOUBLE_EQ(v[2], 19.0);
    }
}

TEST(Orvmath, TransposeInPlace) {
    double m[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    MTranspose(m, m);
    const double expected[3][3] = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], expected[r][c]) << r << c;
    }
}

TEST(Orvmath, InverseTimesMatrixIsIdentity) {
    // An sRGB-like primary matrix in cd/m2 and a register-scale colour-correction matrix.
    const double matrices[][3][3] = {
        {{41.24, 35.76, 18.05}, {21.26, 71.52, 7.22}, {1.93, 11.92, 95.05}},
        {{60000, 3000, 2535}, {1000, 64000, 535}, {0, 1500, 64035}},
    };
    for (auto* invert : {&M_Inverse, &M_InverseQ7}) {
        for (const auto& m : matrices) {
            double inv[3][3];
            ASSERT_TRUE(invert(m, inv));
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    double sum = 0.0;
                    for (int k = 0; k < 3; ++k) sum += inv[r][k] * m[k][c];
                    EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-9);
                }
            }
        }
        // In place.
        double m[3][3] = {{2, 0, 0}, {0, 4, 0}, {0, 0, 8}};
        ASSERT_TRUE(invert(m, m));
        EXPECT_DOUBLE_EQ(m[0][0], 0.5);
        EXPECT_DOUBLE_EQ(m[1][1], 0.25);
        EXPECT_DOUBLE_EQ(m[2][2], 0.125);
    }
}

TEST(Orvmath, SingularMatrixLeavesTheOutputUntouched) {
    const double singular[][3][3] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{1, 2, 3}, {2, 4, 6}, {1, 1, 1}},
        {{65535, 65535, 0}, {65535, 65535, 0}, {0, 0, 65535}},
    };
    for (auto* invert : {&M_Inverse, &M_InverseQ7}) {
        for (const auto& m : singular) {
            double inv[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
            EXPECT_FALSE(invert(m, inv));
            for (const auto& row : inv) {
                for (double value : row) EXPECT_EQ(value, 7.0);
            }
        }
    }
}

}  // namespace
