// Coefficient tables of the gamma correction: 16-bit codes per grey level with the levels between
// samples filled, expansion over all input codes, compression into the display's 4096-entry LUT.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "orvane/core/CommonAlgoNuc.h"

namespace {

class CoefficientTables : public ::testing::Test {
protected:
    void SetUp() override {
        e = std::make_unique<CommonAlgoNuc>();
        e->ResetWorkData();
        e->m_pCoefR = new double[256]();
        e->m_pCoefG = new double[256]();
        e->m_pCoefB = new double[256]();
        e->m_lutFullScale = 65280;
        // A display-like set of coefficients: falling toward black, blue a little lower.
        for (int l = 0; l < 256; ++l) {
            const double f = std::pow(l / 255.0, 2.2);
            e->m_pCoefR[l] = 0.98 * f;
            e->m_pCoefG[l] = 1.0 * f;
            e->m_pCoefB[l] = 0.9 * f;
        }
        // Target codes of a 2.2 curve.
        for (int k = 1; k < 256; ++k) {
            const int v = static_cast<int>(std::pow((4.0 * k + 3.0) / 1020.0, 2.2) * 65280.0 + 0.5) + 1;
            e->m_levelTargetCode[k] = v < 65280 ? v : 65280;
        }
        e->m_levelTargetCode[0] = 0;
    }

    void Build(int steps, bool improvement = false) {
        e->m_numberOfSteps = steps;
        e->m_bIDGImprovement = improvement;
        e->BuildSampledCoeffTables();
    }

    std::unique_ptr<CommonAlgoNuc> e;
};

TEST_F(CoefficientTables, SamplesKeepTheOrderOfTheCoefficientsAndLevel255IsTheLastSample) {
    Build(128);
    EXPECT_EQ(e->m_sampleCount, 129);
    const std::int32_t* tables[3] = {e->m_code16TableR, e->m_code16TableG, e->m_code16TableB};
    for (const std::int32_t* t : tables) {
        EXPECT_EQ(t[0], 0);
        for (int l = 1; l < 256; ++l) ASSERT_GE(t[l], t[l - 1]) << "level " << l;
        EXPECT_GT(t[255], t[254]);
    }
    // Full white (coefficient 1.0) ends just below the 16-bit top; 8-bit codes are its top byte.
    EXPECT_GT(e->m_code16TableG[255], 65000);
    EXPECT_EQ(e->m_code8TableG[255], e->m_code16TableG[255] / 256);
    EXPECT_EQ(e->m_code8TableR[128], e->m_code16TableR[128] / 256);
}

TEST_F(CoefficientTables, LevelsBetweenSamplesAreFilledByTheRuleOfTheSampleCount) {
    Build(128);
    EXPECT_EQ(e->m_code16TableR[1], (e->m_code16TableR[0] + e->m_code16TableR[2]) / 2);
    EXPECT_EQ(e->m_code16TableB[101], (e->m_code16TableB[100] + e->m_code16TableB[102]) / 2);

    Build(64);
    const std::int32_t* g = e->m_code16TableG;
    EXPECT_EQ(g[253], static_cast<int>(g[252] + (g[255] - g[252]) / 3.0));
    EXPECT_EQ(g[254], static_cast<int>(g[252] + (g[255] - g[252]) / 3.0 * 2));
    EXPECT_EQ(g[6], static_cast<int>(g[4] + (g[8] - g[4]) / 4.0 * 2));

    Build(32);
    const std::int32_t* r = e->m_code16TableR;
    EXPECT_EQ(r[249], static_cast<int>(r[248] + (r[255] - r[248]) / 7.0));
    EXPECT_EQ(r[12], static_cast<int>(r[8] + (r[16] - r[8]) / 8.0 * 4));
    for (int l = 1; l < 256; ++l) ASSERT_GE(r[l], r[l - 1]) << "level " << l;
}

// Other sample counts are filled on the straight line between neighbouring samples (zeros there
// would show black); with the IDG improvement the display takes the samples only.
TEST_F(CoefficientTables, OtherSampleCountsFillOnTheLineAndTheIdgImprovementLeavesTheLevelsBetweenAtZero) {
    Build(100);
    EXPECT_EQ(e->m_sampleCount, 101);
    const std::int32_t* r = e->m_code16TableR;
    EXPECT_GT(r[198], 0);  // last ordinary sample, 99 x 2
    EXPECT_EQ(r[1], static_cast<int>(r[0] + (r[2] - r[0]) / 2.0));
    EXPECT_EQ(r[199], static_cast<int>(r[198] + (r[255] - r[198]) / 57.0));
    EXPECT_EQ(r[254], static_cast<int>(r[198] + (r[255] - r[198]) / 57.0 * 56));
    for (int l = 1; l < 256; ++l) ASSERT_GE(r[l], r[l - 1]) << "level " << l;

    Build(128, true);
    for (int l = 0; l < 24; l += 2) {
        EXPECT_EQ(e->m_code16TableG[l], 0) << l;
        EXPECT_EQ(e->m_pCoefG[l], 0.0) << l;
    }
    EXPECT_GT(e->m_code16TableG[24], 0);
    EXPECT_EQ(e->m_code16TableG[25], 0);
    EXPECT_EQ(e->m_code16TableG[253], 0);
    EXPECT_GT(e->m_pCoefR[25], 0.0);  // only sampled levels are cleared
}

TEST_F(CoefficientTables, UnchangedTableGivesAnIdentityLutOverTheCompressedGroups) {
    // 16-bit codes equal to the target codes: every input code maps to itself.
    for (int l = 0; l < 256; ++l) {
        e->m_code16TableR[l] = e->m_code16TableG[l] = e->m_code16TableB[l] = e->m_levelTargetCode[l];
    }
    e->BuildWholeCoeffTables();
    EXPECT_EQ(e->m_wholeR[40000], 40000.0);
    EXPECT_EQ(e->m_wholeG[65535], e->m_wholeG[65280]);
    EXPECT_EQ(e->m_wholeB[65300], 65280.0);
    struct Case {
        int entry;
        int value;
    };
    const Case cases[] = {{387, 387}, {1023, 1023}, {1024, 1027}, {2047, 5119}, {2048, 5135},
                          {3072, 21535}, {3744, 43071}, {4095, 65280}};
    for (const Case& c : cases) {
        EXPECT_EQ(e->m_lutR[c.entry], c.value) << "entry " << c.entry;
        EXPECT_EQ(e->m_lutB[c.entry], c.value) << "entry " << c.entry;
    }
}

TEST_F(CoefficientTables, DarkEndBelowLevel24FollowsAPowerCurveUpToLevel24) {
    Build(128);
    e->BuildWholeCoeffTables();
    const int n = e->m_levelTargetCode[24];
    ASSERT_EQ(n, 387);
    for (const std::int32_t* lut : {e->m_lutR, e->m_lutG, e->m_lutB}) {
        // Entry 0 and level 24's entry keep the expanded values; between them the curve rises
        // steeply first (power 0.45) and never falls.
        const double span = lut[n] - lut[0];
        EXPECT_NEAR(lut[n / 2] - lut[0], std::pow((n / 2) / double(n), 0.45454) * span, 1.0);
        for (int i = 1; i < 4096; ++i) ASSERT_GE(lut[i], lut[i - 1]) << "entry " << i;
    }
    EXPECT_EQ(e->m_lutG[0], static_cast<int>(e->m_wholeG[0]));
    EXPECT_EQ(e->m_lutG[n], static_cast<int>(e->m_wholeG[n]));
    EXPECT_EQ(e->m_lutG[4095], static_cast<int>(e->m_wholeG[65535]));
    EXPECT_EQ(e->m_lutG[2048], static_cast<int>(e->m_wholeG[5135]));
}

TEST_F(CoefficientTables, SampledCodesFollowTheFixedExponentOfTheCodeRule) {
    // Coefficient x 65535 and the 16-bit code it must give; each row differs by one when the
    // exponent is 1/2.2 instead of 0.45454.
    struct Row {
        int coeff;
        int code16;
    };
    const Row rows[] = {{33, 2048}, {5006, 20322}, {30004, 45864}};
    const int levels[] = {2, 100, 200};
    for (int i = 0; i < 3; ++i) e->m_pCoefG[levels[i]] = (rows[i].coeff + 0.5) / 65535.0;
    e->m_pCoefG[255] = 1.0;
    Build(128);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e->m_code16TableG[levels[i]], rows[i].code16) << "coefficient " << rows[i].coeff;
        EXPECT_EQ(e->m_code8TableG[levels[i]], rows[i].code16 / 256) << "coefficient " << rows[i].coeff;
    }
    EXPECT_EQ(e->m_code16TableG[255], 65418);  // full white: linear code 65279
}

TEST_F(CoefficientTables, DarkEndCurveUsesTheFixedExponent) {
    // Level 24 and above at full scale, black at 0: the dark end spans 0..65280 over codes 0..386.
    for (int l = 0; l < 256; ++l) {
        const int v = l >= 24 ? 65280 : 0;
        e->m_code16TableR[l] = e->m_code16TableG[l] = e->m_code16TableB[l] = v;
    }
    e->BuildWholeCoeffTables();
    ASSERT_EQ(e->m_levelTargetCode[24], 387);
    // Entry and value; each differs by one with an exponent of 1/2.2.
    const int rows[][2] = {{2, 5962}, {16, 15342}, {113, 37305}, {381, 64818}};
    for (const auto& r : rows) EXPECT_EQ(e->m_lutB[r[0]], r[1]) << "entry " << r[0];
}

// Target codes of level k as the driver builds them for a target gamma.
std::vector<int> TargetCodes(double gamma) {
    std::vector<int> a(256);
    for (int k = 0; k < 256; ++k) {
        const int c = 4 * k < 1020 ? 4 * k : 1020;
        const int v = static_cast<int>(std::pow(c / 1020.0, gamma) * 65280.0 + 0.5) + 1;
        a[static_cast<std::size_t>(k)] = v > 65280 ? 65280 : v;
    }
    a[0] = 0;
    return a;
}

// Input code whose value LUT entry i holds.
int CodeOfLutEntry(int i) {
    if (i < 1024) return i;
    if (i < 2048) return 1024 + 4 * (i - 1024) + 3;
    if (i < 3072) return 5120 + 16 * (i - 2048) + 15;
    if (i < 3744) return 21504 + 32 * (i - 3072) + 31;
    return 43008 + 64 * (i - 3744) + 63;
}

class CoefficientDarkEnd : public CoefficientTables, public ::testing::WithParamInterface<double> {};

TEST_P(CoefficientDarkEnd, OnlyCodesBelowLevel24AreReshapedAndEachAtItsOwnCode) {
    const double gamma = GetParam();
    const std::vector<int> a = TargetCodes(gamma);
    for (int k = 0; k < 256; ++k) e->m_levelTargetCode[k] = a[static_cast<std::size_t>(k)];
    for (int l = 0; l < 256; ++l) {
        const double f = std::pow(l / 255.0, gamma);
        e->m_pCoefR[l] = 0.98 * f;
        e->m_pCoefG[l] = f;
        e->m_pCoefB[l] = 0.9 * f;
    }
    Build(128);
    e->BuildWholeCoeffTables();
    const int n = a[24];
    const std::int32_t* luts[3] = {e->m_lutR, e->m_lutG, e->m_lutB};
    const double* wholes[3] = {e->m_wholeR, e->m_wholeG, e->m_wholeB};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const std::int32_t* lut = luts[c];
        const double* whole = wholes[c];
        int reshaped = 0;
        for (int i = 0; i < 4096; ++i) {
            const int code = CodeOfLutEntry(i);
            if (code >= n) {
                // Calibrated levels keep the expanded table.
                ASSERT_EQ(lut[i], static_cast<int>(whole[code])) << "entry " << i;
            } else if (i > 0) {
                ++reshaped;
                const double want = std::pow(static_cast<double>(code) / n, 0.45454) * (whole[n] - lut[0]) + lut[0];
                ASSERT_NEAR(lut[i], want, 1.0) << "entry " << i;
            }
            if (i > 0) {
                ASSERT_GE(lut[i], lut[i - 1]) << "entry " << i;
            }
        }
        // From 1.8 up the dark end lies within the single-code entries, as it always did.
        if (gamma >= 1.8) {
            EXPECT_EQ(reshaped, n - 1);
        } else {
            EXPECT_GT(reshaped, 1023);
        }
        EXPECT_EQ(lut[0], static_cast<int>(whole[0]));
        EXPECT_GT(lut[4095], 60000);
    }
}

INSTANTIATE_TEST_SUITE_P(TargetGammas, CoefficientDarkEnd, ::testing::Values(1.0, 1.2, 1.6, 2.2));

}  // namespace
