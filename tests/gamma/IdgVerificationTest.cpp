// The IDG verification: the grey levels it shows, its two checks and its stops. The meter looks at
// a grey ramp whose light follows the code of the display's own pattern generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "companions/Logger.h"
#include "companions/PowerFeatures.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/core/Kind4EngineRig.h"
#include "tests/gamma/IdgWritesRig.h"

namespace {

constexpr double kD65x = 0.3127;
constexpr double kD65y = 0.3290;

// Light of a grey ramp: Y = white · (code / 1020)^gamma + black, chromaticity by level.
struct Ramp {
    // Level 255 has code 1020, so the power term is 1 there and the light is white plus black. At
    // level 0 only black is left.
    double gamma = 2.2;
    double white = 300.0;
    double black = 0.0;
    // The returned Y replaces the one passed in, so a test can bend the luminance of a single
    // level here as well as its chromaticity.
    std::function<sim::xyY(int level, double Y)> colour = [](int, double Y) { return sim::xyY{kD65x, kD65y, Y}; };
};

class IdgVerify : public ::testing::Test, protected kind4_engine::Kind4EngineRig {
protected:
    // The light source runs at each meter reading and takes the pattern from the display's
    // registers. Only readings in mode 14 enter `shown`, so the list holds the measured levels in
    // order; any other mode is dark and leaves no entry.
    void SetUp() override {
        world.meter.SetNoise(0.0);
        world.meter.SetLightSource([this] {
            const int mode = display.Register(0x50);
            const int code = display.Register(0x51);
            if (mode != 14) return sim::XYZ{0.0, 0.0, 0.0};
            // The register holds a 10-bit style code of four steps per level: code 808 is recorded
            // as level 202.
            shown.push_back(code / 4);
            const double Y = ramp.white * std::pow(code / 1020.0, ramp.gamma) + ramp.black;
            return sim::ToXYZ(ramp.colour(code / 4, Y));
        });
        engine->ResetWorkData();
        Attach(2);
        ASSERT_TRUE(engine->InitializeParameter());
        COrvaneWorkflow::GetInstance()->SetColSpace(0);
        Prepare(128, false);
    }
    // Sets the inputs of one verification run and can be called again within a test. The reference
    // white is computed from the ramp at this moment, so change ramp.white or ramp.black before
    // calling it. It leaves m_bAbort, the stored readings and the light source as they are.
    void Prepare(int steps, bool idg) {
        engine->m_numberOfSteps = steps;
        engine->m_bIDGImprovement = idg;
        engine->m_e_gamma_r = engine->m_e_gamma_g = engine->m_e_gamma_b = 2.2;
        engine->whiteXyY[0] = kD65x;
        engine->whiteXyY[1] = kD65y;
        engine->whiteXyY[2] = ramp.white + ramp.black;
        engine->m_verifyStartLevel = 24;
        // Run loops only while this is set and a finished run leaves it false, so without this
        // line a second Run in the same test would make no call.
        engine->bKeepRunning = true;
        shown.clear();
    }
    // The driver's loop; returns the number of calls.
    int Run() {
        int calls = 0;
        // The cap ends the loop if the engine never clears bKeepRunning. It must stay above the
        // longest regular run, 232 levels plus the closing call with 256 steps.
        while (engine->bKeepRunning && calls < 400) {
            engine->IDG_Verify();
            ++calls;
        }
        return calls;
    }
    static std::vector<int> Levels(int first, int step) {
        std::vector<int> v;
        for (int l = first; l < 256; l += step) v.push_back(l);
        // Adds 255 only when the step misses it: from 24 by 8 the loop ends at 248 and 255
        // follows, while by 1 it already ends at 255 and must not appear twice.
        if (v.back() != 255) v.push_back(255);
        return v;
    }

    // Read afresh at each reading, so changing gamma or colour takes effect without installing the
    // light source again.
    Ramp ramp;
    std::vector<int> shown;
};

TEST_F(IdgVerify, ShowsEachSampledLevelFrom24AndLevel255Once) {
    struct Case {
        int steps;
        bool idg;
        int step;
    };
    // Without IDG improvement the step is 256 divided by the number of steps, for example 256 / 64
    // = 4. With it, 128 steps give a step of 8 instead of 2.
    for (const Case c : {Case{128, false, 2}, Case{64, false, 4}, Case{32, false, 8}, Case{256, false, 1},
                         Case{128, true, 8}}) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps, IDG " << c.idg);
        Prepare(c.steps, c.idg);
        const int calls = Run();
        EXPECT_EQ(shown, Levels(24, c.step));
        EXPECT_EQ(calls, static_cast<int>(shown.size()) + 1);  // the final call measures nothing
        EXPECT_EQ(engine->m_progressStage, 4);
        EXPECT_EQ(display.Register(0x50), 0);  // pattern off at the end
        EXPECT_EQ(engine->m_verifyFlag1, 1);
        EXPECT_EQ(engine->m_verifyFlag2, 1);
    }
    Prepare(256, false);
    Run();
    EXPECT_EQ(shown.size(), 232u);
}

TEST_F(IdgVerify, RampOnTheTargetCurvePassesBothChecks) {
    ramp.black = 0.0;
    Run();
    EXPECT_NEAR(engine->m_verifyAvgGamma, 2.2, 1e-3);
    EXPECT_LT(engine->m_verifyMaxDeltaE, 0.01);
    for (int l : {24, 100, 200, 254, 255}) {
        SCOPED_TRACE(l);
        EXPECT_NEAR(engine->m_verifyY[l], ramp.white * std::pow(4 * l / 1020.0, 2.2), 1e-3 * ramp.white);
        // The target sits on the target curve between level 0 (not measured: 0) and level 255.
        EXPECT_NEAR(engine->m_verifyTable3[l], std::pow(l / 255.0, 2.2) * engine->m_verifyY[255], 1e-9);
        EXPECT_NEAR(engine->m_verifyCCT[l], 6504, 3);
    }
    EXPECT_EQ(engine->m_verifyCCT[0], -999);  // never measured
}

TEST_F(IdgVerify, AverageGammaMustLieWithinFivePercentOfTheTarget) {
    struct Case {
        double rampGamma;
        int passed;
    };
    // Five percent of 2.2 is 0.11, so the band runs from 2.09 to 2.31. The pairs 2.08 and 2.11,
    // 2.3 and 2.32 sit just either side of its ends.
    for (const Case c : {Case{2.0, 0}, Case{2.08, 0}, Case{2.11, 1}, Case{2.3, 1}, Case{2.32, 0}}) {
        SCOPED_TRACE(c.rampGamma);
        ramp.gamma = c.rampGamma;
        Prepare(64, false);
        Run();
        // On a pure power curve without black each level yields the same gamma, so the average
        // equals the ramp's own value whichever levels are sampled.
        EXPECT_NEAR(engine->m_verifyAvgGamma, c.rampGamma, 1e-3);
        EXPECT_EQ(engine->m_verifyFlag1, c.passed);
    }
}

TEST_F(IdgVerify, OneLevelOffColourFailsTheColourCheck) {
    ramp.colour = [](int level, double Y) {
        // With 64 steps the levels run 24, 28, ..., so 200 and its neighbour 196 are both
        // measured. Y is left unchanged, which is why the gamma check still passes.
        return level == 200 ? sim::xyY{kD65x + 0.01, kD65y, Y} : sim::xyY{kD65x, kD65y, Y};
    };
    Prepare(64, false);
    Run();
    EXPECT_EQ(engine->m_verifyFlag1, 1);
    EXPECT_EQ(engine->m_verifyFlag2, 0);
    EXPECT_GT(engine->m_verifyDeltaE[200], 1.5);
    EXPECT_DOUBLE_EQ(engine->m_verifyMaxDeltaE, engine->m_verifyDeltaE[200]);
    EXPECT_LT(engine->m_verifyDeltaE[196], 0.01);
}

TEST_F(IdgVerify, ColourTemperatureByRobertsonsMethod) {
    struct Case {
        double x;
        double y;
        int cct;
        int tolerance;
    };
    // The first point is CIE illuminant A. The last is a saturated blue too far from the Planckian
    // locus to have a colour temperature, and it gets the same -999 as an unmeasured level.
    const Case cases[] = {{0.44757, 0.40745, 2856, 4}, {kD65x, kD65y, 6504, 3}, {0.15, 0.06, -999, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cct);
        ramp.colour = [c](int, double Y) { return sim::xyY{c.x, c.y, Y}; };
        Prepare(32, false);
        Run();
        // Level 128 is among the samples because 24 + 13 * 8 = 128; another step count or level
        // must keep this true.
        EXPECT_NEAR(engine->m_verifyCCT[128], c.cct, c.tolerance);
    }
}

TEST_F(IdgVerify, LevelsWhoseLightDoesNotRiseAreLeftOutOfTheAverage) {
    // Nothing measured: no counted level, average 0, failed.
    EXPECT_EQ(engine->Algorithm1(), 0);
    EXPECT_EQ(engine->m_verifyAvgGamma, 0.0);
    // Only two levels above black count.
    engine->m_verifyY[255] = 100.0;
    engine->m_verifyY[128] = 100.0 * std::pow(128 / 255.0, 2.2);
    engine->m_verifyY[64] = 100.0 * std::pow(64 / 255.0, 2.2);
    EXPECT_EQ(engine->Algorithm1(), 1);
    EXPECT_NEAR(engine->m_verifyAvgGamma, 2.2, 1e-12);
    // A white darker than black: nothing to measure a gamma on, and no logarithm of it, though
    // a level reads above black.
    engine->m_verifyY[0] = 50.0;
    engine->m_verifyY[128] = 60.0;
    engine->m_verifyY[255] = 40.0;
    EXPECT_EQ(engine->Algorithm1(), 0);
    EXPECT_EQ(engine->m_verifyAvgGamma, 0.0);
}

TEST_F(IdgVerify, LabFunctionHasItsLinearSegment) {
    EXPECT_DOUBLE_EQ(engine->LabF(0.0), 16.0 / 116.0);
    // The limit itself belongs to the linear segment. The cube root there differs by less than one
    // millionth, which this exact comparison still tells apart.
    EXPECT_DOUBLE_EQ(engine->LabF(0.008856), 7.787 * 0.008856 + 16.0 / 116.0);
    // Above the limit the function is the cube root: 0.5 cubed is 0.125.
    EXPECT_DOUBLE_EQ(engine->LabF(0.125), 0.5);
}

TEST_F(IdgVerify, PatternThatCannotBeShownStopsWithError10) {
    idg_writes_rig::Refuse(display, [](const sim::RegisterAccess&) { return true; });
    Run();
    EXPECT_FALSE(engine->bKeepRunning);
    EXPECT_EQ(world.gui.ErrorCodes(), std::vector<int>{10});
    EXPECT_EQ(engine->m_verifyFlag1, 0);
    EXPECT_EQ(engine->m_verifyFlag2, 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(IdgVerify, StuckOrDarkReadingsAboveTheThresholdsMeanAMisplacedMeter) {
    struct Case {
        const char* what;
        double white;
        bool stuck;
        int lastLevel;
    };
    // 49 cd/m2 at level 202 (first level above 200 with 128 steps) is too dark; 200 is not tested.
    const Case cases[] = {{"dark", 49.0 / std::pow(808 / 1020.0, 2.2), false, 202},
                          {"stuck", 300.0, true, 150 + 2 * 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Prepare does not clear m_bAbort, which the case before leaves at 1.
        engine->ResetWorkData();
        ramp.white = c.white;
        Prepare(128, false);
        // The error list keeps growing over the cases, so only the entries after this position
        // belong to the current one.
        const std::size_t errorsBefore = world.gui.ErrorCodes().size();
        orvane::PowerFeatures::Instance().releaseCaptureCalls = 0;
        if (c.stuck) {
            // Level 152 and all later readings repeat one luminance.
            world.meter.SetLightSource([this] {
                shown.push_back(display.Register(0x51) / 4);
                const int level = std::min(shown.back(), 152);
                return sim::ToXYZ(sim::xyY{kD65x, kD65y, 300.0 * std::pow(level / 255.0, 2.2)});
            });
        }
        Run();
        EXPECT_EQ(shown.back(), c.lastLevel);
        const std::vector<int> errors = world.gui.ErrorCodes();
        EXPECT_EQ(std::vector<int>(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end()),
                  std::vector<int>{1});
        EXPECT_EQ(engine->m_bAbort, 1);
        EXPECT_FALSE(engine->bKeepRunning);
        EXPECT_EQ(display.Register(0x50), 0);
        EXPECT_EQ(orvane::PowerFeatures::Instance().releaseCaptureCalls, 1);
        EXPECT_EQ(engine->m_verifyFlag1, 0);
    }
}

}  // namespace

namespace {

TEST_F(IdgVerify, ColourCheckWithoutAUsableReferenceWhiteDoesNotPass) {
    // No white luminance: every colour difference is not a number, and none of them is a pass.
    Prepare(64, false);
    // Must follow Prepare, which writes the reference white. The gamma check still passes, as it
    // does not depend on this value.
    engine->whiteXyY[2] = 0.0;
    Run();
    EXPECT_EQ(engine->m_verifyFlag1, 1);
    // Comparisons with a NaN are false, so a check that only looked for differences above the
    // limit would let these levels through.
    EXPECT_EQ(engine->m_verifyFlag2, 0);
}

TEST_F(IdgVerify, ProgressCountsEveryEighthLevelAndEndsAt100) {
    struct Case {
        int steps;
        bool idg;
        int gained;  // percent gained before the jump to 100
    };
    // 64 steps: 24, 32, ..., 248 count one each; IDG improvement: 24, 32, 40 count two, the
    // other 26 levels up to 248 one; 256 steps: nothing.
    for (const Case c : {Case{64, false, 29}, Case{128, true, 3 * 2 + 26}, Case{256, false, 0}}) {
        SCOPED_TRACE(c.steps);
        Prepare(c.steps, c.idg);
        // A start other than 0 shows that the run adds to the existing percentage: with 64 steps
        // it reaches 10 + 29 = 39 before the jump.
        engine->m_progressPercent = 10;
        const std::size_t first = world.gui.Progress().size();
        Run();
        std::vector<int> percents;
        const auto progress = world.gui.Progress();
        for (std::size_t i = first; i < progress.size(); ++i) {
            percents.push_back(progress[i][1]);
            EXPECT_EQ(progress[i][2], 3);
        }
        const auto full = std::find(percents.begin(), percents.end(), 100);
        // The entry before the first 100 is read below, so 100 must not be the first report. This
        // also requires a report at 10 in the 256-step case, where nothing is gained.
        ASSERT_NE(full, percents.begin());
        ASSERT_NE(full, percents.end());
        EXPECT_EQ(*(full - 1), 10 + c.gained);
        EXPECT_EQ(percents.back(), 100);
    }
}

}  // namespace

namespace {

TEST_F(IdgVerify, ColourDifferenceLimitIsOnePointFiveInclusive) {
    // Level 128 made lighter than its target by a chosen lightness difference; same chromaticity,
    // so that difference is the whole colour difference.
    for (const double d : {1.49, 1.51}) {
        SCOPED_TRACE(d);
        ramp.colour = [this, d](int level, double Y) {
            if (level != 128) return sim::xyY{kD65x, kD65y, Y};
            const double white = ramp.white;
            // Lightness is 116 times the cube root of Y / white, minus 16, so adding d / 116 to
            // the root raises it by d. This holds only above the linear segment; level 128 is well
            // clear of it at Y / white of about 0.22.
            const double lighter = std::cbrt(Y / white) + d / 116.0;
            return sim::xyY{kD65x, kD65y, white * lighter * lighter * lighter};
        };
        Prepare(32, false);
        Run();
        EXPECT_NEAR(engine->m_verifyDeltaE[128], d, 1e-3);
        EXPECT_EQ(engine->m_verifyFlag2, d < 1.5 ? 1 : 0);
    }
}

}  // namespace

namespace {

TEST_F(IdgVerify, LogsTheReadingsAndBothResults) {
    // Created before the run so that the lines written during it are captured.
    orvane::LogCapture log;
    Prepare(32, false);
    Run();
    EXPECT_TRUE(log.Contains(L"Gray(24, 24, 24)"));
    EXPECT_TRUE(log.Contains(L"Gray Scale Adjustment \nLFD model Code : 70, model Name  : "));
    EXPECT_TRUE(log.Contains(L"Algorithm1() result is 1\nAlgorithm2() result is 1"));
    EXPECT_TRUE(log.Contains(L"Average Gamma is : 2.2"));
    EXPECT_TRUE(log.Contains(L"\nMaximum DeltaE : 0.0"));
    // Only the leading digits are compared, so a result from 6500 to 6509 matches and small
    // rounding differences around 6504 do not matter.
    EXPECT_TRUE(log.Contains(L"128\t\t 650"));  // colour temperature of level 128
}

}  // namespace
