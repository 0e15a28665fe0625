// The gamma run's measurement scheduler (first phase: white, primaries, black and the target
// tables) and its driver, against the simulated colour-engine display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "GammaRunRig.h"

namespace {

using gamma_run_rig::GammaEngineRig;
using gamma_run_rig::kWallIndex;

const std::vector<int> kWhite = {14, 1020, 1020, 1020};
const std::vector<int> kRed = {14, 1020, 0, 0};
const std::vector<int> kGreen = {14, 0, 1020, 0};
const std::vector<int> kBlue = {14, 0, 0, 1020};
const std::vector<int> kBlack = {14, 0, 0, 0};

TEST(IdgScheduler, FirstPhaseMeasuresOnePatternPerCallThenBlack) {
    GammaEngineRig rig;
    rig.WatchReadings();
    CommonAlgoNuc& e = *rig.engine;
    const std::vector<std::vector<std::vector<int>>> perCall = {{kWhite}, {kRed}, {kGreen}, {kBlue, kBlack}};
    for (std::size_t call = 0; call < perCall.size(); ++call) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(e.firstPhase);
        rig.seen.clear();
        e.Mes_Ct_WRGB();
        EXPECT_EQ(rig.seen, perCall[call]);
    }
    EXPECT_FALSE(e.firstPhase);
    EXPECT_EQ(e.measureCase, 0);
    EXPECT_EQ(e.m_lutFullScale, 0xFF00);
    EXPECT_EQ(e.m_progressPercent, 3);  // +3 after the tables (the driver starts it at 5)
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());

    // Every stored value is what the meter saw of the display's own light.
    rig.WatchReadings();
    for (const auto& [codes, stored] : {std::pair{kRed, e.m_red}, std::pair{kGreen, e.m_green},
                                        std::pair{kBlue, e.m_blue}}) {
        e.GenPattern(codes[0], codes[1], codes[2], codes[3], 0, 1920, 0, 1080);
        const sim::xyY light = rig.world.MeasureAtMeter();
        EXPECT_NEAR(stored[0], light.x, 1e-4);
        EXPECT_NEAR(stored[1], light.y, 1e-4);
    }
    EXPECT_EQ(e.m_primaryXY[0], e.m_red[0]);
    EXPECT_EQ(e.m_primaryXY[3], e.m_green[1]);
    EXPECT_EQ(e.m_primaryXY[4], e.m_blue[0]);
    e.GenPattern(14, 1020, 1020, 1020, 0, 1920, 0, 1080);
    const sim::xyY white = rig.world.MeasureAtMeter();
    EXPECT_NEAR(e.whiteXyY[2], white.Y, 1e-3 * white.Y);
    // The native white is the target of every level.
    EXPECT_NEAR(e.targetWhiteXy[0], white.x, 1e-4);
    EXPECT_EQ(e.targetWhiteXy2[1], e.targetWhiteXy[1]);
}

TEST(IdgScheduler, WithIdgImprovementTheFirstPhaseTakesTwoCalls) {
    GammaEngineRig rig;
    rig.WatchReadings();
    CommonAlgoNuc& e = *rig.engine;
    e.m_bIDGImprovement = true;
    e.Mes_Ct_WRGB();
    EXPECT_EQ(rig.seen, (std::vector<std::vector<int>>{kWhite}));
    e.Mes_Ct_WRGB();
    EXPECT_EQ(rig.seen, (std::vector<std::vector<int>>{kWhite, kRed, kGreen, kBlue, kBlack}));
    EXPECT_FALSE(e.firstPhase);
    EXPECT_EQ(e.m_deThreshold, 0.5);
}

TEST(IdgScheduler, TargetTablesFollowTheTargetGamma) {
    struct Case {
        int steps;
        int count;      // m_sampleCount
        int lastIndex;  // position of the last step entry
        int lastLevel;  // level whose target it holds
    };
    for (const Case c : {Case{128, 257, 128, 255}, Case{256, 256, 255, 255}, Case{64, 257, 64, 255}}) {
        SCOPED_TRACE(c.steps);
        GammaEngineRig rig;
        CommonAlgoNuc& e = *rig.engine;
        e.m_requestedSteps = c.steps;
        e.m_bNativeWhite = false;
        e.m_idgTargetX = 0.2950;
        e.m_idgTargetY = 0.3050;
        for (int call = 0; call < 4; ++call) e.Mes_Ct_WRGB();
        ASSERT_FALSE(e.firstPhase);
        EXPECT_EQ(e.m_targetCodeTable[0], 1);
        EXPECT_EQ(e.m_targetCodeTable[16], 8);
        EXPECT_EQ(e.m_targetCodeTable[64], 149);
        for (int code = 1020; code < 1024; ++code) EXPECT_EQ(e.m_targetCodeTable[code], 0xFF00);
        for (int code = 1; code < 1024; ++code) ASSERT_GE(e.m_targetCodeTable[code], e.m_targetCodeTable[code - 1]);
        EXPECT_EQ(e.m_levelTargetCode[0], 0);
        EXPECT_EQ(e.m_levelTargetCode[100], e.m_targetCodeTable[400]);
        EXPECT_EQ(e.m_sampleCount, c.count);
        EXPECT_EQ(e.m_sampleTargetCode[c.lastIndex], e.m_levelTargetCode[c.lastLevel]);
        EXPECT_EQ(e.m_sampleTargetCode[1], e.m_levelTargetCode[256 / c.steps]);
        EXPECT_EQ(e.targetWhiteXy[0], 0.2950);  // the given target, not the measured white
        EXPECT_EQ(e.targetWhiteXy2[1], 0.3050);
    }
}

TEST(IdgScheduler, DarkWhiteIsAMisplacedMeter) {
    GammaEngineRig rig;
    rig.world.meter.QueueReading(sim::ToXYZ({0.31, 0.33, 30.0}));
    rig.engine->bKeepRunning = true;
    int thrown = -1;
    try {
        rig.engine->Mes_Ct_WRGB();
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{5}));
    EXPECT_FALSE(rig.engine->bKeepRunning);
    EXPECT_EQ(rig.display.Register(0x50), 0);  // pattern off
}

TEST(IdgScheduler, NativeWhiteWithoutChromaticityStopsTheRunAsAFailedReading) {
    // A bright white whose X, Y, Z sum below zero reads no positive y; the levels' targets would
    // divide by it.
    GammaEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    rig.world.meter.QueueReading(sim::XYZ{-1000.0, 200.0, 0.0});
    e.bKeepRunning = true;
    for (int call = 0; call < 4 && e.bKeepRunning; ++call) e.Mes_Ct_WRGB();
    EXPECT_LE(e.whiteXyY[1], 0.0);
    EXPECT_GT(e.whiteXyY[2], 50.0);
    EXPECT_FALSE(e.firstPhase);
    EXPECT_FALSE(e.bKeepRunning);
    EXPECT_EQ(e.m_bAbort, 1);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{1}));
}

TEST(IdgScheduler, PatternFailureStopsTheLoopAtThatReading) {
    GammaEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    e.bKeepRunning = true;
    e.Mes_Ct_WRGB();  // white
    rig.RefusePatterns();
    e.Mes_Ct_WRGB();  // red fails
    EXPECT_FALSE(e.bKeepRunning);
    EXPECT_EQ(e.measureCase, 1);
    EXPECT_TRUE(e.firstPhase);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{10}));
    EXPECT_EQ(rig.world.gui.Errors()[0][0], kWallIndex);
}

TEST(IdgScheduler, UserStopEndsTheCallBeforeAnyReading) {
    GammaEngineRig rig;
    rig.WatchReadings();
    rig.world.gui.StopAfterPolls(0);
    EXPECT_THROW(rig.engine->Mes_Ct_WRGB(), int);
    EXPECT_TRUE(rig.seen.empty());
}

TEST(IdgScheduler, SecondPhaseStopsAfterFiveCallsPerStep) {
    GammaEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    for (int call = 0; call < 4; ++call) e.Mes_Ct_WRGB();
    ASSERT_FALSE(e.firstPhase);
    e.bKeepRunning = true;
    e.wbCallCount = 638;
    e.Mes_Ct_WRGB();  // call 639: a level step, the loop goes on
    EXPECT_TRUE(e.bKeepRunning);
    const int levelBefore = e.m_currentLevel;
    e.Mes_Ct_WRGB();  // call 640 = 128 x 5: the loop ends, this call's step still runs
    EXPECT_FALSE(e.bKeepRunning);
    EXPECT_LT(e.m_currentLevel, levelBefore);
}

std::vector<std::string> RunLogLines() {
    std::ifstream in("outtest.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Driver runs that end in the first phase: the display starts its IDG path itself.
// The run log goes to the working directory, which other test processes share: each run of these
// tests reads its own, in a folder of its own.
class IdgDriver : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() / ("orvane-idg-driver-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
        e.m_bIDGImprovement = true;
        e.SetProgressEstimate(27);
    }
    void TearDown() override {
        std::filesystem::current_path(m_home);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::filesystem::path m_home;
    std::filesystem::path m_folder;
    GammaEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
};

TEST_F(IdgDriver, AnEarlyStopStillLogsTheRunAndSkipsTheVerification) {
    rig.RefusePatterns();
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        e.firstPhase = true;
        e.measureCase = 0;
        const std::size_t before = RunLogLines().size();
        const bool result = e.DoGammaCorrectionQ7(verify);
        EXPECT_EQ(result, !verify);  // nothing verified counts only when no verification was asked
        const std::vector<std::string> lines = RunLogLines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back().rfind("x = ", 0), 0U) << lines.back();
        EXPECT_NE(lines.back().find(", CT = "), std::string::npos);
        EXPECT_NE(lines.back().find(", Y = "), std::string::npos);
    }
    // The display was asked to set its IDG path up itself, both times.
    int starts = 0;
    for (const auto& c : rig.display.ColourEngineCommands()) starts += c[0] == 0 && c[1] == 0;
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{10, 10}));
}

TEST_F(IdgDriver, RefusedStartOfTheIdgPathEndsTheRun) {
    rig.world.handler.Faults().OnCommand(0xE3, sim::Fault{sim::Fault::Kind::Refuse});
    rig.WatchReadings();
    EXPECT_FALSE(e.DoGammaCorrectionQ7(false));
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{8}));
    EXPECT_TRUE(rig.seen.empty());
}

TEST_F(IdgDriver, FastModeSetsTheOutputStageBeforeMeasuring) {
    e.m_bFastMode = true;
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool hit = a.sub == 0x90 && a.address == 0x69;
        return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    rig.WatchReadings();
    EXPECT_FALSE(e.DoGammaCorrectionQ7(false));
    EXPECT_EQ(rig.display.Register(0x68), 0x3F);
    EXPECT_TRUE(rig.seen.empty());
}

TEST_F(IdgDriver, MaximumLuminanceCheckFollowsThePrimariesAndBlack) {
    e.m_bFastMode = true;
    e.m_targetX = 0.3127;
    e.m_targetY = 0.3290;
    e.m_targetLum = 100000.0;  // out of reach: the check asks, the user declines
    rig.world.gui.SetAskContinueAnswer(false);
    rig.WatchReadings();
    EXPECT_THROW(e.DoGammaCorrectionQ7(false), int);
    // White, then red, green, blue and black in the second call, and nothing after the question.
    EXPECT_EQ(rig.seen, (std::vector<std::vector<int>>{kWhite, kRed, kGreen, kBlue, kBlack}));
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{11}));
    EXPECT_EQ(rig.display.Register(0x69), 0x3F);
}

}  // namespace
