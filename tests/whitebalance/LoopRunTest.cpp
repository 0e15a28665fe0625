// The kind-4 calibration loop against the simulated display: a normal run from the first white
// to the verification pass, judged by the display's own state and light.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "companions/Logger.h"
#include "companions/PowerFeatures.h"
#include "tests/whitebalance/Kind4LoopRig.h"

namespace {

using loop_test::Kind4LoopRig;
using loop_test::Target;
using Seen = Kind4LoopRig::Seen;

struct RunCase {
    std::uint32_t seed;
    Target target;
};

const RunCase kRuns[] = {
    {3, {0.3127, 0.3290, 200.0, 6500.0}},
    {11, {0.2831, 0.2971, 160.0, 9300.0}},
    {23, {0.3457, 0.3585, 220.0, 5000.0}},
    {42, {0.3127, 0.3290, 120.0, 6500.0}},
};

TEST(Kind4LoopRun, SeededPanelsEndAtTheTargetWhiteWithTheFinalStateInTheFpga) {
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE("panel seed " + std::to_string(c.seed));
        Kind4LoopRig rig(c.seed);
        // The panel's white really is off the sum of its primaries: there is work to do.
        const sim::XYZ sum = rig.world.panel.SumOfPrimaries();
        const sim::XYZ white = rig.world.panel.WhiteLight();
        ASSERT_GT(std::abs(white.Y / sum.Y - 1.0), 0.015);

        rig.Prepare(c.target);
        const auto outcome = rig.Run();
        ASSERT_TRUE(outcome.result);
        ASSERT_EQ(outcome.thrown, -1);
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());

        // The white the display now makes, seen by the simulator itself.
        const sim::XYZ light = rig.WhiteLight();
        const sim::XYZ aim = Kind4LoopRig::TargetXYZ(c.target, c.target.luminance);
        EXPECT_LT(sim::DeltaE76(aim, aim, light), 1.0);

        // Final FPGA state: a diagonal correction with unit slopes and no offsets.
        const auto& d = rig.display;
        for (int i = 0; i < 9; ++i) {
            if (i % 4 == 0) {
                EXPECT_GT(d.Register(0x40 + i), 0.005 * 65535) << "diagonal " << i;
            } else {
                EXPECT_EQ(d.Register(0x40 + i), 0) << "off-diagonal " << i;
            }
        }
        for (int reg = 0x52; reg <= 0x54; ++reg) EXPECT_EQ(d.Register(reg), 0x400);
        for (int reg = 0x55; reg <= 0x57; ++reg) EXPECT_EQ(d.Register(reg), 0);
        EXPECT_EQ(d.Register(0x68), 0x3F);
        EXPECT_EQ(d.Register(0x69), 0x3F);
        // The backlight chosen stays on and is what the start-up image records.
        EXPECT_EQ(rig.engine->m_regList.bluControlReg, d.Backlight());
        EXPECT_EQ(rig.engine->m_regList2.bluControlReg, d.Backlight());
        EXPECT_EQ(rig.engine->m_regList.targetGammaR, 0x22);
        EXPECT_LT(d.Backlight(), 100);
        EXPECT_GT(d.Backlight(), 0);

        // The verification readings describe the calibrated display.
        const sim::xyY seen = sim::ToxyY(light);
        EXPECT_NEAR(rig.engine->m_targetWhite[0], seen.x, 0.002);
        EXPECT_NEAR(rig.engine->m_targetWhite[1], seen.y, 0.002);
        EXPECT_NEAR(rig.engine->m_targetWhite[2], seen.Y, 0.01 * seen.Y);

        // The finish: black over the whole area, full window, power features on again.
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
        EXPECT_FALSE(rig.engine->m_bRunning);
        EXPECT_EQ(rig.engine->m_loopMode, 5);
    }
}

TEST(Kind4LoopRun, FinishLeavesBlackOverTheActiveAreaWithTheFullWindow) {
    Kind4LoopRig rig(3);
    rig.Prepare();
    ASSERT_TRUE(rig.Run().result);
    const auto& d = rig.display;
    EXPECT_EQ(d.Register(0x50), 13);
    EXPECT_EQ(d.Register(0x51), 0);
    EXPECT_EQ(d.Register(0x5E), 0);
    EXPECT_EQ(d.Register(0x5F), 0);
    EXPECT_EQ(d.Register(0xE6), 1920);
    EXPECT_EQ(d.Register(0xE8), 1080);
    for (int reg : {0x5A, 0x5C, 0x60, 0x62}) EXPECT_EQ(d.Register(reg), 0);
    EXPECT_EQ(d.Register(0x5B), 1920);
    EXPECT_EQ(d.Register(0x5D), 1080);
    EXPECT_EQ(d.Register(0x61), 1920);
    EXPECT_EQ(d.Register(0x63), 1080);
    EXPECT_EQ(rig.engine->m_measureCount, 0);
}

// The five colours of a pass, as the display showed them to the meter.
bool IsPass(const std::vector<Seen>& s, std::size_t at, int loopMode) {
    if (at + 6 > s.size()) return false;
    const bool colours = s[at].White() && s[at + 1].Is(0, 1020, 0) && s[at + 2].Is(0, 0, 1020) &&
                         s[at + 3].Is(1020, 0, 0) && s[at + 4].Is(0, 0, 0) && s[at + 5].Is(0, 0, 0);
    bool spaces = true;
    for (std::size_t i = 0; i < 4; ++i) spaces = spaces && s[at + i].space == 0 && s[at + i].mode == 14;
    spaces = spaces && s[at + 4].space == 1 && s[at + 5].space == 1 && s[at + 4].mode == 14;
    return colours && spaces && s[at].loopMode == loopMode;
}

TEST(Kind4LoopRun, MeasurementOrderOfTheThreePasses) {
    Kind4LoopRig rig(11);
    rig.Prepare();
    rig.WatchReadings();
    ASSERT_TRUE(rig.Run().result);
    const std::vector<Seen>& s = rig.seen;
    ASSERT_GT(s.size(), 20u);

    // Calibration pass: white, then the backlight search at 100, 0 and its first estimate,
    // the primaries green, blue, red and white at that estimate.
    EXPECT_TRUE(s[0].White() && s[0].space == 0 && s[0].mode == 14);
    EXPECT_EQ(s[0].backlight, 100);
    EXPECT_TRUE(s[1].White() && s[1].backlight == 100);
    EXPECT_TRUE(s[2].White() && s[2].backlight == 0);
    const int estimate = s[3].backlight;
    EXPECT_TRUE(s[3].White());
    EXPECT_TRUE(s[4].Is(0, 1020, 0) && s[4].backlight == estimate);
    EXPECT_TRUE(s[5].Is(0, 0, 1020) && s[5].backlight == estimate);
    EXPECT_TRUE(s[6].Is(1020, 0, 0) && s[6].backlight == estimate);
    EXPECT_TRUE(s[7].White() && s[7].backlight == estimate);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s[i].space, 0) << i;

    // Then green, blue, red, black (and the black stage) at the chosen level, the iteration's
    // whites in X, Y, Z with the generator in mode 13, the final white, and the verification pass.
    std::size_t primaries = 0;
    for (std::size_t i = 8; i + 4 < s.size(); ++i) {
        if (s[i].Is(0, 1020, 0) && s[i].loopMode == 1) {
            primaries = i;
            break;
        }
    }
    ASSERT_GT(primaries, 8u);
    for (std::size_t i = 8; i < primaries; ++i) {
        EXPECT_TRUE(s[i].White() && s[i].space == 0) << "search reading " << i;
    }
    const int level = rig.display.Backlight();
    for (std::size_t i = primaries; i < s.size(); ++i) EXPECT_EQ(s[i].backlight, level) << i;
    ASSERT_LT(primaries + 5, s.size());
    EXPECT_TRUE(s[primaries + 1].Is(0, 0, 1020) && s[primaries + 2].Is(1020, 0, 0) &&
                s[primaries + 3].Is(0, 0, 0) && s[primaries + 4].Is(0, 0, 0));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(s[primaries + i].space, i < 3 ? 0 : 1) << i;
    std::size_t iteration = primaries + 5;
    std::size_t whites = 0;
    while (iteration + whites < s.size() && s[iteration + whites].mode == 13) {
        const Seen& w = s[iteration + whites];
        EXPECT_TRUE(w.White() && w.space == 1);
        ++whites;
    }
    // At least a first step, one iteration step and the final reading.
    EXPECT_GE(whites, 3u);
    EXPECT_LE(whites, 21u);
    ASSERT_EQ(iteration + whites + 6, s.size());
    EXPECT_TRUE(IsPass(s, iteration + whites, 5));
    // The final white is still taken with the last step's drives; the verification pass sees the
    // final matrix.
    const std::vector<double> final = rig.Diagonal();
    EXPECT_EQ(s[iteration + whites - 1].diagonal, s[iteration + whites - 2].diagonal);
    for (std::size_t i = iteration + whites; i < s.size(); ++i) EXPECT_EQ(s[i].diagonal, final);
}

TEST(Kind4LoopRun, ProgressStagesAndFigures) {
    Kind4LoopRig rig(23);
    rig.Prepare();
    rig.WatchReadings();
    ASSERT_TRUE(rig.Run().result);
    std::size_t steps = 0;
    for (const Seen& s : rig.seen) steps += s.mode == 13 ? 1 : 0;
    ASSERT_GE(steps, 3u);
    steps -= 1;  // the final white is not a step

    // {remaining, percent, stage}
    std::vector<std::array<int, 3>> expected = {{4, 0, 2}, {4, 2, 3}, {3, 30, 3}, {3, 30, 3},
                                                {3, 30, 3}, {3, 30, 3}, {3, 30, 3}};
    for (std::size_t i = 1; i <= steps; ++i) expected.push_back({2, 30 + 2 * static_cast<int>(i), 3});
    for (int percent : {92, 94, 96, 98}) expected.push_back({1, percent, 3});
    expected.push_back({0, 100, 3});
    expected.push_back({0, 100, 4});
    EXPECT_EQ(rig.world.gui.Progress(), expected);
}

TEST(Kind4LoopRun, IterationStopsAtItsColourDifferenceOrItsLimit) {
    struct Case {
        const char* what;
        double targetDE;
        bool atLimit;
    };
    const Case cases[] = {
        {"stops once the colour difference is reached", 0.3, false},
        {"an unreachable colour difference runs to the limit", 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::LogCapture log;
        Kind4LoopRig rig(42);
        rig.Prepare();
        rig.engine->m_target_DE = c.targetDE;
        rig.WatchReadings();
        ASSERT_TRUE(rig.Run().result);

        std::vector<double> des;
        std::vector<int> counts;
        for (const orvane::LogLine& line : log.Lines()) {
            int n = 0;
            double minDE = 0.0;
            double de = 0.0;
            if (std::swscanf(line.text.c_str(), L"wt_main iteration = %d, m_min_DE=%lf,  m_DE = %lf", &n,
                             &minDE, &de) == 3) {
                counts.push_back(n);
                des.push_back(de);
            }
        }
        ASSERT_FALSE(des.empty());
        for (std::size_t i = 0; i + 1 < des.size(); ++i) EXPECT_GT(des[i], c.targetDE);
        if (c.atLimit) {
            EXPECT_EQ(counts.size(), 19u);
            EXPECT_EQ(counts.back(), 19);
        } else {
            EXPECT_LE(des.back(), 0.3);
            EXPECT_LT(counts.size(), 19u);
        }
        for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], static_cast<int>(i) + 1);

        // The final matrix is the best drives shown during the iteration, not merely the last.
        std::set<std::vector<double>> shown;
        for (const Seen& s : rig.seen) {
            if (s.mode == 13 && s.loopMode == 1) shown.insert(s.diagonal);
        }
        EXPECT_EQ(shown.count(rig.Diagonal()), 1u);
        EXPECT_EQ(rig.engine->m_iteration, 1);
    }
}

TEST(Kind4LoopRun, ModeOtherThanCalibrationOrVerificationTakesOnePassAndFinishes) {
    Kind4LoopRig rig(3);
    rig.Prepare();
    rig.engine->m_loopMode = 2;
    rig.WatchReadings();
    ASSERT_TRUE(rig.Run().result);
    for (const Seen& s : rig.seen) EXPECT_NE(s.mode, 13);
    EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
    EXPECT_EQ(rig.display.Register(0x50), 13);
}

TEST(Kind4LoopRun, ReportLoopProgressClampsOnlyWhatItReports) {
    struct Case {
        int stage, remaining, percent;
        std::array<int, 3> shown;  // remaining, percent, stage
    };
    const Case cases[] = {
        {3, 4, 50, {4, 50, 3}},   {3, 0, 50, {1, 50, 3}},  {3, -2, 99, {1, 99, 3}},
        {4, 1, 100, {0, 100, 4}}, {2, 5, 120, {0, 100, 2}},
    };
    Kind4LoopRig rig(1);
    rig.Prepare();
    rig.engine->m_progressPercent = 7;
    for (const Case& c : cases) {
        EXPECT_TRUE(rig.engine->ReportLoopProgress(c.stage, c.remaining, c.percent));
        EXPECT_EQ(rig.world.gui.Progress().back(), c.shown);
    }
    EXPECT_EQ(rig.engine->m_progressPercent, 7);
}

}  // namespace

namespace {

using loop_test::Kind4LoopRig;
using Seen = Kind4LoopRig::Seen;

// The iteration keeps the drives of its smallest colour difference: a meter whose white readings
// are off by a changing factor makes the second step the best one and every later step worse,
// and the final matrix holds the second step's drives, not the last step's.
TEST(Kind4LoopRun, FinalMatrixHoldsTheBestDrivesNotTheLast) {
    Kind4LoopRig rig(42);
    rig.Prepare();
    // Step k reads its white scaled by s(k) = r(1) * ... * r(k). Each step's correction undoes
    // the previous scale, so step k's difference follows r(k) alone: about 3.7, then 0.8, then
    // about 2.2 for every later step (never below the 0.3 that would end the iteration early).
    std::vector<std::vector<double>> stepDiagonals;
    double scale = 1.0;
    rig.WatchReadings([&](const Seen& s) -> std::optional<sim::XYZ> {
        if (!(s.mode == 13 && s.loopMode == 1 && s.space == 1 && s.White())) return std::nullopt;
        stepDiagonals.push_back(s.diagonal);
        const std::size_t step = stepDiagonals.size();
        scale *= step == 1 ? 1.10 : step == 2 ? 1.02 : step % 2 == 1 ? 1.06 : 1.0 / 1.06;
        const sim::XYZ light = rig.Light();
        return sim::XYZ{light.X * scale, light.Y * scale, light.Z * scale};
    });
    ASSERT_TRUE(rig.Run().result);
    // The first step, the iteration's 19, and the final write's reading of the white the last
    // step left on the display.
    ASSERT_EQ(stepDiagonals.size(), 21u);
    EXPECT_EQ(rig.Diagonal(), stepDiagonals[1]);
    EXPECT_NE(rig.Diagonal(), stepDiagonals[19]);
}

}  // namespace
