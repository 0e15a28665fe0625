// The engine's colour maths: CIE 1976 colour difference, the primary matrix and the split of a
// target white into per-primary shares, and the two clamps of the coefficient search.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/Orvmath.h"
#include "sim/GuiHelper.h"

namespace {

// Exercises the engine's colour calculations by writing its public fields directly, with no
// display or transport involved. Measured x and y go into m_red, m_green and m_blue,
// CalcPrimaryXYZ turns them into PanelRGB, M_InverseQ7 inverts that into Inv_PanelRGB, and
// CalcPrimaryTargets uses both to fill m_DXYZ. The steps depend on one another in that order.
// Unusable input has to be reported to the GUI helper and thrown as the int 1, with the output
// matrix left as it was.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kD65[3] = {95.047, 100.0, 108.883};

// Turns a thrown int into a return value, with -1 meaning that nothing was thrown. Exceptions of
// other types pass through and fail the test.
int ThrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (int code) {
        return code;
    }
    return -1;
}

class EngineColour : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine keeps a bare pointer to gui. Because gui is declared before engine, it is
        // destroyed after it and the pointer stays valid for the engine's whole life.
        engine->m_pGUIHelper = &gui;
        // This value comes back as the first number of the error triple {4, 0, 2} checked below.
        engine->videoWallIndex = 4;
    }
    sim::GuiHelper gui;
    std::unique_ptr<CommonAlgoNuc> engine = std::make_unique<CommonAlgoNuc>();
};

TEST_F(EngineColour, DeltaE76Examples) {
    struct Case {
        const char* what;
        double c1[3];
        double c2[3];
        double expected;
    };
    // Scaling X, Y and Z by the same factor leaves a* and b* at zero, so only L* = 116 x cbrt(Y /
    // Yn) - 16 changes. The cube root of 0.5 is 0.7937, which gives 116 x 0.2063 = 23.93.
    const double half = 116.0 * (1.0 - std::cbrt(0.5));
    // The negative component case fixes the formula for small ratios: cbrt(-0.001) = -0.1 gives a*
    // = 500 x (-0.1 - 1) = -550. The straight-line segment that CIE 1976 uses near black would
    // give a different number, so the plain cube root has to apply there too.
    const Case cases[] = {
        {"a colour with itself", {40.0, 50.0, 20.0}, {40.0, 50.0, 20.0}, 0.0},
        {"white against half white", {kD65[0], kD65[1], kD65[2]},
         {0.5 * kD65[0], 0.5 * kD65[1], 0.5 * kD65[2]}, half},
        {"the difference is symmetric", {0.5 * kD65[0], 0.5 * kD65[1], 0.5 * kD65[2]},
         {kD65[0], kD65[1], kD65[2]}, half},
        // fx = 0.5, fy = fz = 1: a* = -250, L* and b* equal.
        {"a* alone", {0.125 * kD65[0], kD65[1], kD65[2]}, {kD65[0], kD65[1], kD65[2]}, 250.0},
        // fz = 0.5: b* = 100.
        {"b* alone", {kD65[0], kD65[1], 0.125 * kD65[2]}, {kD65[0], kD65[1], kD65[2]}, 100.0},
        // A reading a little below zero near black has a real cube root: fx = -0.1, a* = -550.
        {"negative component", {-0.001 * kD65[0], kD65[1], kD65[2]}, {kD65[0], kD65[1], kD65[2]}, 550.0},
        {"negative luminance", {kD65[0], -0.008 * kD65[1], kD65[2]}, {kD65[0], -0.008 * kD65[1], kD65[2]}, 0.0},
    };
    for (const Case& c : cases) {
        const double de = engine->DeltaE76(kD65, c.c1, c.c2);
        // A power function with a fractional exponent returns NaN for a negative base; this check
        // names that failure directly.
        EXPECT_TRUE(std::isfinite(de)) << c.what;
        EXPECT_NEAR(de, c.expected, 1e-9) << c.what;
    }
    EXPECT_NEAR(half, 23.93, 0.005);
}

TEST_F(EngineColour, PrimaryMatrixFromTheMeasuredPrimaries) {
    // The third numbers do not enter the expected matrix: its middle row is 1 for every primary,
    // whatever its luminance.
    const float primaries[3][3] = {{0.64f, 0.33f, 70.0f}, {0.30f, 0.60f, 230.0f}, {0.15f, 0.06f, 20.0f}};
    float* fields[3] = {engine->m_red, engine->m_green, engine->m_blue};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) fields[c][k] = primaries[c][k];
    }
    engine->CalcPrimaryXYZ();

    // 0.64 / 0.33 = 1.9394, and the Z entry is (1 - 0.64 - 0.33) / 0.33 = 0.0909.
    EXPECT_NEAR(engine->PanelRGB[0][0], 1.9394, 5e-5);
    EXPECT_NEAR(engine->PanelRGB[2][0], 0.0909, 5e-5);
    for (int c = 0; c < 3; ++c) {
        // These stay float because the comparison below is exact. Dividing in double would change
        // the low bits and no longer match the engine's result.
        const float x = primaries[c][0];
        const float y = primaries[c][1];
        // Single-precision quotients, widened.
        EXPECT_EQ(engine->PanelRGB[0][c], static_cast<double>(x / y)) << c;
        EXPECT_EQ(engine->PanelRGB[2][c], static_cast<double>((1.0f - x - y) / y)) << c;
        EXPECT_EQ(engine->PanelRGB[1][c], 1.0) << c;
    }
    EXPECT_TRUE(gui.Errors().empty());
}

TEST_F(EngineColour, UnusablePrimaryIsAFailedMeasurement) {
    struct Case {
        int primary;
        float x, y;
    };
    // A y of zero or below cannot serve as a divisor here, and a NaN or infinite coordinate is
    // refused as well. In the last case both inputs are finite, but 3.0e38 / 1.0e-30 is far above
    // the largest float, so the quotient has to be tested too.
    const Case cases[] = {{0, 0.64f, 0.0f},
                          {1, 0.30f, -0.01f},
                          {2, std::numeric_limits<float>::quiet_NaN(), 0.06f},
                          {1, 0.30f, std::numeric_limits<float>::infinity()},
                          // Overflows single precision: not a number the matrix can hold.
                          {0, 3.0e38f, 1.0e-30f}};
    for (const Case& c : cases) {
        // Clears the errors of the previous case, so exactly one error is expected each time.
        gui = sim::GuiHelper{};
        // Restores all three primaries, so the one overwritten below is the only bad one.
        engine->m_red[0] = 0.64f;
        engine->m_red[1] = 0.33f;
        engine->m_green[0] = 0.30f;
        engine->m_green[1] = 0.60f;
        engine->m_blue[0] = 0.15f;
        engine->m_blue[1] = 0.06f;
        float* fields[3] = {engine->m_red, engine->m_green, engine->m_blue};
        fields[c.primary][0] = c.x;
        fields[c.primary][1] = c.y;
        // A marker that no valid result of these primaries equals, to show that PanelRGB is
        // written only after all values have passed.
        for (auto& row : engine->PanelRGB) {
            for (double& v : row) v = 7.0;
        }
        EXPECT_EQ(ThrownBy([&] { engine->CalcPrimaryXYZ(); }), 1) << c.primary;
        EXPECT_EQ(gui.Errors(), (std::vector<std::array<int, 3>>{{4, 0, 2}}));
        // Nothing half-computed is left behind.
        for (auto& row : engine->PanelRGB) {
            for (double v : row) EXPECT_EQ(v, 7.0);
        }
    }
}

// With an identity inverse the shares are simply the target's X, Y and Z: 0.3127 / 0.3290 x 100 =
// 95.05, then 100, then 0.3583 / 0.3290 x 100 = 108.91.
TEST_F(EngineColour, PrimaryTargetsWithTheIdentityInverse) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            engine->Inv_PanelRGB[r][c] = r == c ? 1.0 : 0.0;
            // Not the inverse of the identity on purpose: nine distinct entries, such as 0.11 at
            // [0][1] and 0.20 at [1][0], expose swapped rows and columns.
            engine->PanelRGB[r][c] = 0.1 * (r + 1) + 0.01 * c;
        }
    }
    engine->CalcPrimaryTargets(0.3127, 0.3290, 100.0);
    const double shares[3] = {95.05, 100.0, 108.91};
    for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(engine->m_DXYZ[p][1], shares[p], 0.005) << p;
        EXPECT_DOUBLE_EQ(engine->m_DXYZ[p][0], engine->PanelRGB[0][p] * engine->m_DXYZ[p][1]) << p;
        EXPECT_DOUBLE_EQ(engine->m_DXYZ[p][2], engine->PanelRGB[2][p] * engine->m_DXYZ[p][1]) << p;
    }
}

TEST_F(EngineColour, PrimaryTargetsMixToTheTargetWhite) {
    const float primaries[3][2] = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}};
    float* fields[3] = {engine->m_red, engine->m_green, engine->m_blue};
    for (int c = 0; c < 3; ++c) {
        fields[c][0] = primaries[c][0];
        fields[c][1] = primaries[c][1];
    }
    engine->CalcPrimaryXYZ();
    // CalcPrimaryTargets reads the inverse from the engine, so it has to be filled after
    // CalcPrimaryXYZ and before the first target.
    ASSERT_TRUE(M_InverseQ7(engine->PanelRGB, engine->Inv_PanelRGB));

    struct White {
        double x, y, Y;
    };
    for (const White w : {White{0.3127, 0.3290, 200.0}, White{0.2831, 0.2971, 350.0}}) {
        engine->CalcPrimaryTargets(w.x, w.y, w.Y);
        double sum[3] = {};
        for (int p = 0; p < 3; ++p) {
            EXPECT_GT(engine->m_DXYZ[p][1], 0.0);  // every primary contributes
            // Adds the rows of all three primaries; together they must reproduce the X, Y and Z of
            // the requested white.
            for (int k = 0; k < 3; ++k) sum[k] += engine->m_DXYZ[p][k];
            // Each row has its primary's chromaticity.
            const double s = engine->m_DXYZ[p][0] + engine->m_DXYZ[p][1] + engine->m_DXYZ[p][2];
            EXPECT_NEAR(engine->m_DXYZ[p][0] / s, primaries[p][0], 1e-6);
            EXPECT_NEAR(engine->m_DXYZ[p][1] / s, primaries[p][1], 1e-6);
        }
        EXPECT_NEAR(sum[0], w.x / w.y * w.Y, 1e-6 * w.Y);
        EXPECT_NEAR(sum[1], w.Y, 1e-6 * w.Y);
        EXPECT_NEAR(sum[2], (1.0 - w.x - w.y) / w.y * w.Y, 1e-6 * w.Y);
    }
}

TEST_F(EngineColour, UnusableTargetIsAFailedMeasurement) {
    struct Case {
        const char* what;
        double x, y, Y;
        bool badInverse;
    };
    const Case cases[] = {
        {"y zero", 0.3127, 0.0, 100.0, false},
        {"y negative", 0.3127, -0.2, 100.0, false},
        {"x not a number", kNaN, 0.329, 100.0, false},
        {"luminance infinite", 0.3127, 0.329, std::numeric_limits<double>::infinity(), false},
        {"inverse not a number", 0.3127, 0.329, 100.0, true},
    };
    for (const Case& c : cases) {
        gui = sim::GuiHelper{};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                engine->Inv_PanelRGB[r][k] = r == k ? 1.0 : 0.0;
                engine->m_DXYZ[r][k] = 5.0;
            }
        }
        // One NaN away from the diagonal is enough to make the target unusable, even though x, y
        // and Y are good.
        if (c.badInverse) engine->Inv_PanelRGB[1][2] = kNaN;
        EXPECT_EQ(ThrownBy([&] { engine->CalcPrimaryTargets(c.x, c.y, c.Y); }), 1) << c.what;
        EXPECT_EQ(gui.ErrorCodes(), (std::vector<int>{2})) << c.what;
        for (auto& row : engine->m_DXYZ) {
            for (double v : row) EXPECT_EQ(v, 5.0) << c.what;
        }
    }
}

TEST_F(EngineColour, ClampToZero) {
    struct Case {
        int in, out;
    };
    // INT_MIN and INT_MAX show that the clamp works without arithmetic that could overflow.
    for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{7, 7}, Case{INT_MIN, 0}, Case{INT_MAX, INT_MAX}}) {
        int v = c.in;
        engine->ClampToZero(&v);
        EXPECT_EQ(v, c.out) << c.in;
    }
}

// Negative entries become 0 first, and then all three are divided by the largest, but only if it
// exceeds 1. So {2, -1, 4} gives {0.5, 0, 1}, while a largest value of 0.5 is not scaled up. Three
// negative inputs end as zeros with no division by zero.
TEST_F(EngineColour, ClipAndNormalize3) {
    struct Case {
        double in[3];
        double out[3];
    };
    const Case cases[] = {
        {{-0.2, 0.5, 0.25}, {0.0, 0.5, 0.25}},
        {{0.5, 2.0, 1.0}, {0.25, 1.0, 0.5}},
        {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
        {{4.0, 1.0, 2.0}, {1.0, 0.25, 0.5}},
        {{0.5, 0.25, 2.0}, {0.25, 0.125, 1.0}},
        {{2.0, -1.0, 4.0}, {0.5, 0.0, 1.0}},
        {{-1.0, -2.0, -3.0}, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        double v[3] = {c.in[0], c.in[1], c.in[2]};
        engine->ClipAndNormalize3(v);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v[i], c.out[i]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

}  // namespace
