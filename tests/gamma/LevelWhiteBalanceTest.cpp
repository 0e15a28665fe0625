// The per-level white balance of the gamma correction: level by level from 255 down to 24, then the
// tables sent to the display; judged from the light the simulated display gives through the
// coefficients found and from the tables the display holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CoefficientRig.h"
#include "orvane/core/COrvaneWorkflow.h"

namespace {

using coefficient_rig::Distance;
using coefficient_rig::CoefficientRig;

constexpr double kX = 0.3127;
constexpr double kY = 0.3290;

class LevelWhiteBalance : public ::testing::Test {
protected:
    // The scheduler's first phase (white, primaries, black, targets), as the driver runs it.
    void FirstPhase(int steps, bool native = false) {
        // One simulated world at a time: the old one hands the meter back first.
        rig.reset();
        greys.clear();
        greyLuminance = 0.0;
        rig = std::make_unique<CoefficientRig>();
        e = rig->engine.get();
        e->m_numberOfSteps = steps;
        e->m_requestedSteps = steps;
        e->SetTargetGamma(2.2);
        e->m_bNativeWhite = native;
        e->m_idgTargetX = kX;
        e->m_idgTargetY = kY;
        e->firstPhase = true;
        e->measureCase = 0;
        orvane::idgSubtractValue = 0.0;
        for (int i = 0; i < 6 && e->firstPhase; ++i) e->Mes_Ct_WRGB();
        ASSERT_FALSE(e->firstPhase);
        e->bKeepRunning = true;
        // Grey patterns seen by the meter, in order.
        rig->world.meter.SetLightSource([this] {
            ++rig->readings;
            const int r = rig->display.Register(0x51);
            if (r == rig->display.Register(0x5E) && r == rig->display.Register(0x5F) && r != 1020 && r != 0) {
                greys.push_back(r / 4);
            }
            sim::XYZ light = rig->world.LightAt(rig->world.MeterX(), rig->world.MeterY());
            if (greyLuminance > 0.0 && r == rig->display.Register(0x5E) && r != 1020 && r != 0) {
                const double k = greyLuminance / light.Y;
                light = {light.X * k, light.Y * k, light.Z * k};
            }
            return light;
        });
    }

    int RunLevels(int limit = 400) {
        int calls = 0;
        while (e->bKeepRunning && calls < limit) {
            e->WB_Calib();
            ++calls;
        }
        return calls;
    }

    bool HasError(int code) const {
        const std::vector<int> codes = rig->world.gui.ErrorCodes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    std::unique_ptr<CoefficientRig> rig;
    CommonAlgoNuc* e = nullptr;
    std::vector<int> greys;
    double greyLuminance = 0.0;  // > 0: grey readings show this luminance
};

TEST_F(LevelWhiteBalance, ThirtyTwoStepRunCalibratesEveryLevelAndSendsTheTables) {
    FirstPhase(32);
    const int calls = RunLevels();
    EXPECT_EQ(e->m_lutSent, 1);
    EXPECT_TRUE(e->m_bCalibComplete);
    EXPECT_FALSE(e->bKeepRunning);
    EXPECT_FALSE(HasError(10));
    EXPECT_GE(e->m_level255Passes, 1);
    // 30 levels (255 at least twice), then the final stage.
    EXPECT_EQ(calls, 30 + e->m_level255Passes + 1);
    std::vector<int> expected;
    for (int l = 248; l >= 24; l -= 8) expected.push_back(l);
    std::vector<int> below255;
    for (int g : greys) if (g != 255) below255.push_back(g);
    EXPECT_EQ(below255, expected);

    EXPECT_TRUE(rig->MatrixIsIdentity());

    // The display shows the new IDG tables: 4096 rising entries, as built, in the bank it reads.
    const int shown = rig->display.Register(0x10B) & 1;
    for (int c = 0; c < 3; ++c) {
        const std::int32_t* lut = c == 0 ? e->m_lutR : c == 1 ? e->m_lutG : e->m_lutB;
        const std::vector<int>& t = rig->display.TableData(sim::Kind4Display::Table::Idg, c, shown);
        EXPECT_TRUE(t.size() >= 4096 && std::equal(t.begin(), t.begin() + 4096, lut)) << "channel " << c;
        EXPECT_GT(lut[4095], 60000);
        for (int i = 1; i < 4096; ++i) ASSERT_GE(lut[i], lut[i - 1]) << "channel " << c << " entry " << i;
    }

    // Each sampled level gives the target white at its place on the 2.2 curve: the coefficients
    // are judged through the colour engine alone, without the T-gamma and IDG stages.
    rig->display.SetRegister(0x20, 0);
    rig->display.SetRegister(0x80, 0);
    const double white = e->whiteXyY[2] - orvane::idgSubtractValue;
    const double black = e->blackXyY[2];
    for (int level : {248, 200, 128, 64, 24}) {
        const sim::xyY got = rig->LightThrough(rig->Entry(level));
        const double want = std::pow(level / 255.0, 2.2) * (white - black) + black;
        EXPECT_LE(Distance(got, kX, kY), 0.005) << "level " << level;
        EXPECT_NEAR(got.Y / want, 1.0, 0.03) << "level " << level;
    }
    // The coefficients fall toward black in every channel.
    for (int level = 24; level < 248; level += 8) {
        const auto lo = rig->Entry(level);
        const auto hi = rig->Entry(level + 8);
        for (int c = 0; c < 3; ++c) EXPECT_LT(lo[c], hi[c]) << "level " << level << " channel " << c;
    }
}

TEST_F(LevelWhiteBalance, Level255RunsAgainAimingAtTheWhiteItReached) {
    FirstPhase(128);
    e->WB_Calib();
    EXPECT_EQ(e->m_level255Passes, 1);
    EXPECT_EQ(e->m_currentLevel, 256);
    EXPECT_GT(orvane::idgSubtractValue, 0.0);
    const double subtract = orvane::idgSubtractValue;
    e->WB_Calib();
    EXPECT_NEAR(e->m_levelTargetY, e->whiteXyY[2] - subtract, 1e-9);
    // Repeat passes, each 1 cd/m2 lower, until one reaches its target.
    int passes = 2;
    while (e->m_currentLevel == 256 && passes < 12) {
        const double before = orvane::idgSubtractValue;
        EXPECT_DOUBLE_EQ(before, subtract + (passes - 2) + 1.0);
        e->WB_Calib();
        ++passes;
    }
    EXPECT_EQ(e->m_currentLevel, 254);
    const sim::xyY got = rig->LightThrough(rig->Entry(255));
    EXPECT_LE(Distance(got, kX, kY), 0.005);
    EXPECT_NEAR(got.Y / e->m_levelTargetY, 1.0, 0.02);
}

TEST_F(LevelWhiteBalance, DarkWhiteStopsTheFirstLevelWithError1) {
    struct Case {
        double whiteY;
        bool stops;
    };
    for (const Case& c : {Case{49.9, true}, Case{50.0, false}}) {
        FirstPhase(128);
        e->whiteXyY[2] = c.whiteY;
        e->WB_Calib();
        EXPECT_EQ(HasError(1), c.stops) << c.whiteY;
        EXPECT_EQ(e->m_bAbort, c.stops ? 1 : 0) << c.whiteY;
        EXPECT_EQ(e->bKeepRunning, !c.stops) << c.whiteY;
    }
}

TEST_F(LevelWhiteBalance, DarkGreyAbove200IsAMisplacedMeter) {
    struct Case {
        int level;
        bool misplaced;
    };
    for (const Case& c : {Case{201, true}, Case{200, false}}) {
        FirstPhase(256);
        e->m_currentLevel = c.level;
        greyLuminance = 49.0;
        e->WB_Calib();
        EXPECT_EQ(HasError(1), c.misplaced) << c.level;
        EXPECT_EQ(e->m_bAbort, c.misplaced ? 1 : 0) << c.level;
        if (c.misplaced) {
            EXPECT_EQ(rig->display.Register(0x50), 0);  // pattern off
            EXPECT_FALSE(e->bKeepRunning);
        }
    }
}

TEST_F(LevelWhiteBalance, RepeatedGreyReadingsAbove150MeanAMisplacedMeterWhenTheWhiteIsNative) {
    struct Case {
        int steps;
        bool native;
        int level;
        int before;     // equal readings stored before this level's
        int different;  // index among them that reads otherwise, -1 none
        bool misplaced;
    };
    const Case cases[] = {
        {128, true, 201, 15, -1, false},  // 128 steps need more than 15 stored readings
        {128, true, 201, 16, -1, true},
        {64, true, 201, 9, -1, false},    // never fewer than eleven in all
        {64, true, 201, 10, -1, true},
        {32, true, 160, 10, -1, true},
        {64, true, 201, 10, 3, false},    // one of the ten before differs
        {64, true, 150, 30, -1, false},   // no check at 150 and below
        {128, false, 201, 40, -1, false}, // a given target white: no stuck test
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.steps << " steps, level " << c.level << ", " << c.before << " before");
        FirstPhase(c.steps, c.native);
        greyLuminance = 120.0;
        // The first reading tells what this grey reads; the history then holds copies of it.
        e->m_currentLevel = c.level;
        e->WB_Calib();
        ASSERT_EQ(e->m_histCount, c.level > 150 ? 1 : 0);
        const int value = c.level > 150 ? e->m_lumHistory[0] : 120;
        for (int i = 0; i < c.before; ++i) e->m_lumHistory[i] = i == c.different ? value + 7 : value;
        e->m_histCount = c.before;
        const std::size_t errorsBefore = rig->world.gui.ErrorCodes().size();
        e->bKeepRunning = true;
        e->m_bAbort = 0;
        e->m_currentLevel = c.level;
        e->WB_Calib();
        const std::vector<int> codes = rig->world.gui.ErrorCodes();
        EXPECT_EQ(std::vector<int>(codes.begin() + static_cast<std::ptrdiff_t>(errorsBefore), codes.end()),
                  c.misplaced ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_EQ(e->m_bAbort, c.misplaced ? 1 : 0);
        EXPECT_EQ(e->bKeepRunning, !c.misplaced);
        if (c.misplaced) {
            EXPECT_EQ(rig->display.Register(0x50), 0);  // pattern off
        }
    }
}

TEST_F(LevelWhiteBalance, GreyPatternThatCannotBeShownStopsWithError10) {
    FirstPhase(128);
    rig->display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool pattern = a.sub == 0x90 && a.address == 0xE5;
        return sim::Kind4RawFault{pattern ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    e->WB_Calib();
    EXPECT_TRUE(HasError(10));
    EXPECT_FALSE(e->bKeepRunning);
    EXPECT_EQ(e->m_lutSent, 0);
}

TEST_F(LevelWhiteBalance, UnreachableRepeatOfLevel255MeasuresNothingAndLowersTheTarget) {
    FirstPhase(128);
    e->WB_Calib();  // first pass of level 255
    ASSERT_EQ(e->m_level255Passes, 1);
    // A repeat pass aiming far above the display's white: no coefficient below 1.0 reaches it.
    orvane::idgSubtractValue = -100.0;
    rig->readings = 0;
    e->WB_Calib();
    EXPECT_EQ(rig->readings, 2);  // the grey reading and the full white, no try
    EXPECT_EQ(e->m_DE, 1.0);
    EXPECT_DOUBLE_EQ(orvane::idgSubtractValue, -99.0);
    EXPECT_EQ(e->m_level255Passes, 2);
    EXPECT_EQ(e->m_currentLevel, 256);
}

// The final stage alone, after the levels: the coefficients of a display-like curve.
class LevelFinalStage : public LevelWhiteBalance {
protected:
    void Levels(bool improvement) {
        FirstPhase(128);
        e->m_bIDGImprovement = improvement;
        for (int l = 1; l < 256; ++l) {
            const double f = std::pow(l / 255.0, 2.2);
            rig->SetEntry(l, {0.97 * f, 0.99 * f, 0.95 * f});
        }
        e->m_currentLevel = 22;
    }
};

TEST_F(LevelFinalStage, WithTheIdgImprovementTheSampledTablesGoAsGammaTablePackets) {
    Levels(true);
    e->WB_Calib();
    EXPECT_EQ(e->m_lutSent, 1);
    EXPECT_TRUE(e->m_bCalibComplete);
    EXPECT_FALSE(e->bKeepRunning);
    const std::int32_t* tables[3] = {e->m_code16TableR, e->m_code16TableG, e->m_code16TableB};
    for (int c = 0; c < 3; ++c) {
        const sim::Kind4GammaTable& t = rig->display.GammaTable(c);
        EXPECT_EQ(t.points, 128);
        ASSERT_GE(t.values.size(), 128u);
        // Point k carries level (k + 1) x 2, the last one level 255.
        for (int i = 0; i < 128; ++i) {
            ASSERT_EQ(t.values[i], tables[c][std::min((i + 1) * 2, 255)]) << "channel " << c << " point " << i;
        }
        // The dark samples are left to the display.
        EXPECT_EQ(t.values[10], 0);  // level 22
        EXPECT_GT(t.values[11], 0);  // level 24
    }
}

TEST_F(LevelFinalStage, TableThatCannotBeSentReportsError10AndLeavesTheFlagsClear) {
    Levels(false);
    // Every burst of table data is refused, also the repeated send.
    rig->display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool burst = a.sub == 0x92;
        return sim::Kind4RawFault{burst ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    e->WB_Calib();
    EXPECT_TRUE(HasError(10));
    EXPECT_EQ(e->m_lutSent, 0);
    EXPECT_FALSE(e->m_bCalibComplete);
    EXPECT_FALSE(e->bKeepRunning);
}

}  // namespace
