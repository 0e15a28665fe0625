// The greyscale linearity run of the classic-display engine on seeded simulated panels, judged
// from the simulator's own light: the corrected ramp, the backlight search, the commit rule, the
// progress and the failure exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CalibrationException.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"
#include "sim/ClassicDisplay.h"
#include "sim/LostCommitDisplay.h"
#include "sim/World.h"
#include "tests/whitebalance/ClassicFamilies.h"
#include "tests/whitebalance/GreyRamp.h"

namespace greyscale_test {

using classic_families::Family;
using classic_families::kFamilies;
using classic_families::SettingsFor;

using grey_ramp::RampVerdict;

class GreyscaleRunRig : public classic_families::FamilyEngineRig {
public:
    GreyscaleRunRig(const Family& f, std::uint32_t seed, std::vector<double> gammas = {}, sim::BacklightCurve backlight = {})
        : FamilyEngineRig(f, seed, WithBacklight(backlight)) {
        if (!gammas.empty())
            for (std::size_t i = 0; i < 3; ++i) world.panel.MutableParams().gamma[i] = gammas[i];
        CT2xy(6500, &x, &y);
        Setup();
    }
    static sim::ClassicSettings WithBacklight(const sim::BacklightCurve& backlight) {
        sim::ClassicSettings ds;
        ds.backlightCurve = backlight;
        return ds;
    }

    void Setup() {
        AttachEngine();
        algo.DisableSetting84();
    }

    bool Run(double luminance = 200.0, int samples = 16) {
        return algo.RunGreyscaleCalibration(samples, 6500, x, y, luminance, 2.2);
    }

    sim::XYZ LightOfGrey(int level) { return grey_ramp::LightOfGrey(world, *display, level); }

    RampVerdict Ramp() { return grey_ramp::Ramp(world, *display); }

    // Raw 0xC2 frames the run sent, in order.
    std::vector<sim::HandlerCall> Frames() const { return world.handler.CallsOf(0xC2); }
    static bool IsCommit(const sim::HandlerCall& c) { return c.data.size() == 6 && c.data[4] == 0xFF; }

    double x = 0.0;
    double y = 0.0;
};

}  // namespace greyscale_test

namespace {
using namespace greyscale_test;

std::vector<int> BacklightsSent(const GreyscaleRunRig& rig) {
    std::vector<int> out;
    for (const auto& c : rig.world.handler.CallsOf(0x58))
        if (c.op == sim::HandlerCall::Op::Send && c.data.size() == 1) out.push_back(c.data[0]);
    return out;
}

// The error code a run ends with by throwing it; 0 when it throws none.
int CodeThrownByRun(GreyscaleRunRig& rig, double luminance = 200.0) {
    try {
        rig.Run(luminance);
    } catch (int code) {
        return code;
    }
    return 0;
}

// Panels whose channels follow very different curves, none of them 2.2.
const std::vector<double> kSkewedGammas[] = {{1.8, 2.6, 2.4}, {2.6, 2.0, 1.85}, {2.5, 2.55, 1.9}};

TEST(GreyscaleRun, MakesSkewedPanelsFollowTheTargetCurveAndCommitsThem) {
    for (const Family& f : kFamilies) {
        for (std::uint32_t seed : {3u, 11u, 29u}) {
            for (const auto& gammas : kSkewedGammas) {
                SCOPED_TRACE(testing::Message() << "kind " << f.kind << " seed " << seed << " gamma " << gammas[0]);
                GreyscaleRunRig rig(f, seed, gammas);
                const RampVerdict before = rig.Ramp();
                ASSERT_TRUE(before.maxDeltaE > 3.0 || before.averageGamma < 2.09 || before.averageGamma > 2.31);

                ASSERT_TRUE(rig.Run());
                ASSERT_EQ(rig.display->CommitCount(), 1);
                // What the display keeps after a power cycle is what was measured and judged.
                rig.display->PowerCycle();
                const RampVerdict after = rig.Ramp();
                EXPECT_GE(after.averageGamma, 2.09);
                EXPECT_LE(after.averageGamma, 2.31);
                EXPECT_LE(after.maxDeltaE, 3.0);

                // The white after the run sits at the target chromaticity and near the target luminance.
                const sim::xyY white = sim::ToxyY(rig.LightOfGrey(255));
                EXPECT_NEAR(white.x, rig.x, 0.004);
                EXPECT_NEAR(white.y, rig.y, 0.004);
                EXPECT_NEAR(white.Y, 200.0, 12.0);

                // Three tables of 37 pages, then the commit as the last frame, after every reading.
                const auto frames = rig.Frames();
                ASSERT_EQ(frames.size(), 3u * 37u + 1u);
                EXPECT_TRUE(GreyscaleRunRig::IsCommit(frames.back()));
                // Nothing follows the commit: every reading and both verdicts came before it.
                EXPECT_EQ(frames.back().index, rig.world.handler.Calls().back().index);
                EXPECT_EQ(rig.algo.m_algorithm1Result, 1);
                EXPECT_EQ(rig.algo.m_algorithm2Result, 1);

                for (int v : BacklightsSent(rig)) {
                    EXPECT_GE(v, 0);
                    EXPECT_LE(v, 100);
                }
                EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
                EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
            }
        }
    }
}

TEST(GreyscaleRun, TablesRampBelowLevel48InterpolateBetweenSamplesAndRise) {
    GreyscaleRunRig rig(kFamilies[0], 5, {2.5, 1.9, 2.3});
    ASSERT_TRUE(rig.Run());
    for (const auto& table : rig.display->CommittedTables()) {
        EXPECT_EQ(table[0], 0);
        for (int i = 1; i < 48; ++i) EXPECT_NEAR(table[i], i * table[48] / 48.0, 1.0) << i;
        for (int i = 1; i < 256; ++i) EXPECT_GE(table[i], table[i - 1]) << i;
        // Between two sample points (48, 64, ..., 240) the entries lie on the straight line
        // joining them; above 240 on the line towards the level-255 drive, placed at 256.
        for (int i = 48; i < 240; i += 16)
            for (int j = 1; j < 16; ++j)
                EXPECT_NEAR(table[i + j], ((16 - j) * table[i] + j * table[i + 16]) / 16.0, 1.0) << i + j;
        for (int j = 1; j < 15; ++j)
            EXPECT_NEAR(table[240 + j], table[240] + j * (table[255] - table[240]) / 15.0, 1.0) << 240 + j;
        EXPECT_LE(table[255], 4095);
        EXPECT_GT(table[255], 3000);
    }
}

// The search's result and every level it sent, on one panel, for targets that need no attempt,
// a downward search, and an upward one that the display's range stops.
TEST(GreyscaleRun, BacklightSearchStaysWithinTheDisplaysRange) {
    const struct {
        double luminance;
        bool expectDown;
        int lowest;
        int highest;
    } cases[] = {
        {150.0, true, 20, 90},  // well below the panel's white: steps down, ends at the margin above
        {300.0, false, 100, 100},  // about all the panel gives: no attempt, the margin meets the top
        {330.0, false, 100, 100},  // more than the panel gives at the target white: up, held at 100
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.luminance);
        GreyscaleRunRig rig(kFamilies[1], 3, {2.4, 2.4, 2.4});
        rig.world.gui.SetAskContinueAnswer(true);
        rig.Run(c.luminance);
        const auto sent = BacklightsSent(rig);
        ASSERT_FALSE(sent.empty());
        for (int v : sent) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 100);
        }
        EXPECT_GE(rig.display->Backlight(), c.lowest);
        EXPECT_LE(rig.display->Backlight(), c.highest);
        EXPECT_EQ(*std::min_element(sent.begin(), sent.end()) < 100, c.expectDown);
    }
}

// Arguments the run cannot work with: refused before anything reaches the display or the meter.
TEST(GreyscaleRun, RefusedArgumentsFailBeforeAnythingIsSent) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const struct {
        const char* what;
        int samples;
        double x;  // 0: the rig's 6500 K white
        double y;
        double luminance;
        double gamma;
    } cases[] = {
        {"no samples", 0, 0.0, 0.0, 200.0, 2.2},
        {"negative samples", -16, 0.0, 0.0, 200.0, 2.2},
        {"15 samples", 15, 0.0, 0.0, 200.0, 2.2},
        {"17 samples", 17, 0.0, 0.0, 200.0, 2.2},
        {"24 samples", 24, 0.0, 0.0, 200.0, 2.2},
        {"512 samples", 512, 0.0, 0.0, 200.0, 2.2},
        {"x not a number", 16, nan, 0.329, 200.0, 2.2},
        {"y infinite", 16, 0.3127, inf, 200.0, 2.2},
        {"y of 0", 16, 0.3127, -0.0, 200.0, 2.2},
        {"x + y beyond the diagram", 16, 0.7, 0.4, 200.0, 2.2},
        {"luminance near INT_MIN", 16, 0.0, 0.0, -2147483000.0, 2.2},
        {"luminance near INT_MAX", 16, 0.0, 0.0, 2147483000.0, 2.2},
        {"luminance not a number", 16, 0.0, 0.0, nan, 2.2},
        {"luminance 0", 16, 0.0, 0.0, 0.0, 2.2},
        {"gamma 0", 16, 0.0, 0.0, 200.0, 0.0},
        {"negative gamma", 16, 0.0, 0.0, 200.0, -2.2},
        {"gamma not a number", 16, 0.0, 0.0, 200.0, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleRunRig rig(kFamilies[0], 3);
        rig.world.handler.ClearLog();
        const bool own = c.x != 0.0 || c.y != 0.0;
        EXPECT_FALSE(rig.algo.RunGreyscaleCalibration(c.samples, 6500, own ? c.x : rig.x, own ? c.y : rig.y,
                                                      c.luminance, c.gamma));
        EXPECT_TRUE(rig.world.handler.Calls().empty());
        EXPECT_EQ(rig.world.meter.Readings(), 0);
        EXPECT_TRUE(rig.world.gui.Progress().empty());
    }
}

TEST(GreyscaleRun, OtherSampleCountsThatDivide256RunThrough) {
    for (int samples : {8, 32}) {
        SCOPED_TRACE(samples);
        GreyscaleRunRig rig(kFamilies[2], 7, {2.0, 2.4, 2.6});
        EXPECT_TRUE(rig.Run(200.0, samples));
        rig.display->PowerCycle();
        const RampVerdict after = rig.Ramp();
        EXPECT_LE(after.maxDeltaE, 3.0);
    }
}

TEST(GreyscaleRun, ProgressForSixteenSamples) {
    GreyscaleRunRig rig(kFamilies[0], 3, {1.8, 2.6, 2.4});
    ASSERT_TRUE(rig.Run());
    std::vector<int> percents;
    for (const auto& p : rig.world.gui.Progress()) {
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[2], 0);
        percents.push_back(p[1]);
    }
    std::vector<int> expected;
    for (int p = 5; p <= 95; p += 5) expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(percents, expected);
    // 18 verification steps: black settling, then levels 0, 16, ..., 240, 255.
    const auto patches = rig.world.gui.Patches();
    std::vector<int> lastGreys;
    for (std::size_t i = patches.size() - 19; i < patches.size() - 1; ++i) lastGreys.push_back(patches[i][0]);
    std::vector<int> levels = {0, 0};
    for (int l = 16; l < 256; l += 16) levels.push_back(l);
    levels.push_back(255);
    EXPECT_EQ(lastGreys, levels);
}

// Where the run ends when the meter fails or the user stops, counted in readings.
TEST(GreyscaleRun, MeterFailureAndStopEndTheRunWithoutCommit) {
    const struct {
        const char* what;
        int failReading;  // -1: none
        int stopPoll;     // -1: none
        int disconnectPoll;
        std::vector<int> errors;
    } cases[] = {
        {"meter fails at the first reading", 0, -1, -1, {2}},
        {"meter fails among the grey levels", 40, -1, -1, {2}},
        {"meter fails during the verification", 110, -1, -1, {2}},
        {"stop before the first reading", -1, 0, -1, {}},
        {"stop in the middle", -1, 60, -1, {}},
        {"meter disconnected", -1, -1, 30, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleRunRig rig(kFamilies[0], 3, {1.8, 2.6, 2.4});
        if (c.failReading >= 0) rig.world.meter.FailFromReading(c.failReading);
        if (c.stopPoll >= 0) rig.world.gui.StopAfterPolls(c.stopPoll);
        if (c.disconnectPoll >= 0) rig.world.gui.DisconnectAfterPolls(c.disconnectPoll);
        EXPECT_EQ(CodeThrownByRun(rig), 1);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), c.errors);
        EXPECT_EQ(rig.display->CommitCount(), 0);
    }
}

TEST(GreyscaleRun, MeterThatSeesNoScreenFailsWithErrorOne) {
    GreyscaleRunRig rig(kFamilies[0], 3);
    rig.world.meter.SetMisplaced(true);
    EXPECT_EQ(CodeThrownByRun(rig), 1);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{1});
    EXPECT_TRUE(rig.Frames().empty());
}

TEST(GreyscaleRun, UnreachableTargetEndsAMaximumPassAndAsksOtherwise) {
    {
        GreyscaleRunRig rig(kFamilies[0], 3);
        rig.algo.m_bMaxLuminancePass = true;
        EXPECT_THROW(rig.Run(5000.0), CalibrationException);
        EXPECT_TRUE(rig.world.gui.CallsOf(sim::GuiCall::Op::AskContinue).empty());
        EXPECT_TRUE(rig.Frames().empty());
    }
    {
        GreyscaleRunRig rig(kFamilies[1], 3);  // kind 2: the pattern-off value is no gain and must still go out
        rig.world.gui.SetAskContinueAnswer(false);
        EXPECT_EQ(CodeThrownByRun(rig, 5000.0), 1);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{11});
        EXPECT_EQ(COrvaneWorkflow::GetInstance()->GetTargetLumValue(), 5000);
        EXPECT_LT(COrvaneWorkflow::GetInstance()->GetMaxLumValue(), 5000);
        EXPECT_GT(COrvaneWorkflow::GetInstance()->GetMaxLumValue(), 50);
        bool patternOff = false;
        for (const auto& call : rig.world.handler.CallsOf(0xFE))
            if (call.data.size() == 2 && call.data[0] == 0x51 && call.data[1] == 0xFF) patternOff = true;
        EXPECT_TRUE(patternOff);
        EXPECT_TRUE(rig.Frames().empty());
    }
}

// A display that falls silent while the tables go out, or at the commit: the run ends with
// error 10 and false, the later channels are not sent and nothing is stored.
TEST(GreyscaleRun, DisplayThatStopsTakingTheTablesEndsTheRunWithErrorTen) {
    GreyscaleRunRig reference(kFamilies[0], 3, {1.8, 2.6, 2.4});
    ASSERT_TRUE(reference.Run());
    const auto frames = reference.Frames();
    ASSERT_EQ(frames.size(), 3u * 37u + 1u);
    const int referenceReadings = reference.world.meter.Readings();
    // The white after the transfer, the settling black, 17 grey levels and the final white.
    constexpr int kReadingsAfterTransfer = 20;
    const struct {
        const char* what;
        std::size_t frame;  // silent from this frame of the reference run on
        bool verified;
    } cases[] = {
        {"first red page", 0, false},
        {"page 20 of red", 20, false},
        {"first green page", 37, false},
        {"last blue page", 110, false},
        {"commit", 111, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleRunRig rig(kFamilies[0], 3, {1.8, 2.6, 2.4});
        rig.world.handler.Faults().StopFromCall(frames[c.frame].index);
        bool result = true;
        EXPECT_NO_THROW(result = rig.Run());
        EXPECT_FALSE(result);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
        EXPECT_EQ(rig.display->CommitCount(), 0);
        // The silent frame is tried five times; nothing is sent after it.
        EXPECT_EQ(rig.Frames().size(), c.frame + 5);
        EXPECT_EQ(rig.world.meter.Readings(), c.verified ? referenceReadings : referenceReadings - kReadingsAfterTransfer);
        // The run does not claim the end of a run it did not finish.
        EXPECT_NE(rig.world.gui.Progress().back()[1], 100);
    }
}

using lost_commit::LostCommitDisplay;

TEST(GreyscaleRun, TablesTheDisplayRefusesAreNoSuccess) {
    GreyscaleRunRig reference(kFamilies[0], 3, {1.8, 2.6, 2.4});
    ASSERT_TRUE(reference.Run());
    const auto frames = reference.Frames();
    ASSERT_EQ(frames.size(), 3u * 37u + 1u);
    const int commit = frames.back().index;
    using Kind = sim::Fault::Kind;
    const struct {
        const char* what;
        std::function<void(GreyscaleRunRig&)> arrange;
        bool ok;
        std::size_t sent;  // 0xC2 frames
    } cases[] = {
        {"every page refused", [](GreyscaleRunRig& r) { r.world.handler.Faults().OnCommand(0xC2, sim::Fault{Kind::Refuse}); },
         false, 5},
        {"only the commit refused",
         [commit](GreyscaleRunRig& r) {
             for (int k = 0; k < 5; ++k) r.world.handler.Faults().AtCall(commit + k, sim::Fault{Kind::Refuse});
         },
         false, 3u * 37u + 5u},
        {"commit answered by random bytes",
         [](GreyscaleRunRig& r) {
             sim::ClassicSettings ds;
             ds.kind = kFamilies[0].kind;
             r.display = &r.world.Emplace<LostCommitDisplay>(ds);
         },
         false, 3u * 37u + 5u},
        {"one page refused once",
         [&frames](GreyscaleRunRig& r) { r.world.handler.Faults().AtCall(frames[20].index, sim::Fault{Kind::Refuse}); }, true,
         3u * 37u + 2u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleRunRig rig(kFamilies[0], 3, {1.8, 2.6, 2.4});
        c.arrange(rig);
        bool result = !c.ok;
        EXPECT_NO_THROW(result = rig.Run());
        EXPECT_EQ(result, c.ok);
        const auto sent = rig.Frames();
        EXPECT_EQ(sent.size(), c.sent);
        rig.display->PowerCycle();
        if (c.ok) {
            EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
            EXPECT_EQ(rig.display->CommitCount(), 1);
            ASSERT_GT(sent.size(), 21u);
            EXPECT_EQ(sent[21].data, sent[20].data);  // the refused page went again
            EXPECT_EQ(rig.display->LiveTables(), reference.display->CommittedTables());
        } else {
            EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
            EXPECT_EQ(rig.display->CommitCount(), 0);
            EXPECT_EQ(rig.display->LiveTables()[0], sim::ClassicDisplay::IdentityTable());
        }
    }
}

// Tables the verification finds off their targets are not stored: the run reports false, and after
// a power cycle the display shows the greys it held before the run.
TEST(GreyscaleRun, FailedVerificationCommitsNoTable) {
    GreyscaleRunRig reference(kFamilies[0], 3, {1.8, 2.6, 2.4});
    ASSERT_TRUE(reference.Run());
    // The run's last readings: the verification's white, its 17 levels (0, 16, ..., 240, 255),
    // then the white of the result.
    const int readings = static_cast<int>(reference.world.meter.ReadingCalls().size());
    const struct {
        const char* what;
        int reading;
        std::array<float, 3> xyY;
    } cases[] = {
        {"level 128 far from the white's chromaticity", readings - 10, {0.15f, 0.06f, 40.0f}},
        {"black as bright as a mid grey", readings - 18, {0.31f, 0.33f, 60.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleRunRig rig(kFamilies[0], 3, {1.8, 2.6, 2.4});
        const auto stored = rig.display->CommittedTables();
        rig.world.meter.CorruptReading(c.reading, c.xyY);
        bool result = true;
        EXPECT_NO_THROW(result = rig.Run());
        EXPECT_FALSE(result);
        // The tables were sent and measured: the run reached its verdict.
        EXPECT_EQ(rig.Frames().size(), 3u * 37u);
        EXPECT_EQ(static_cast<int>(rig.world.meter.ReadingCalls().size()), readings);
        EXPECT_EQ(rig.display->CommitCount(), 0);
        rig.display->PowerCycle();
        EXPECT_EQ(rig.display->LiveTables(), stored);
        EXPECT_NE(rig.display->LiveTables(), reference.display->CommittedTables());
    }
}

// A meter that sees no light at all for black reports x = y = Y = 0: a normal answer, which
// neither the grey levels nor the verification may turn into a failed run.
TEST(GreyscaleRun, MeterThatSeesNoLightAtBlackLetsTheRunFinish) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.kind);
        GreyscaleRunRig rig(f, 11, {2.5, 1.9, 2.3});
        rig.world.panel.MutableParams().black = sim::XYZ{};
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.display->CommitCount(), 1);
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        bool darkReading = false;
        for (const auto& call : rig.world.meter.ReadingCalls())
            if (call.delivered && call.values == std::array<float, 3>{0.0f, 0.0f, 0.0f}) darkReading = true;
        EXPECT_TRUE(darkReading);
        // The verification's figures for black are numbers too (the host reads them).
        EXPECT_TRUE(std::isfinite(rig.algo.m_deltaE[0]));
        EXPECT_NE(rig.algo.m_cct[0], 0);
        rig.display->PowerCycle();
        const RampVerdict after = rig.Ramp();
        EXPECT_GE(after.averageGamma, 2.09);
        EXPECT_LE(after.averageGamma, 2.31);
        EXPECT_LE(after.maxDeltaE, 3.0);
    }
}

// In video-wall mode 2 the display shows full colours as its internal patterns, but it has none
// for black and the greys: those must reach the screen as asked, or the ramp is never seen.
TEST(GreyscaleRun, VideoWallModeShowsTheGreysAskedFor) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.kind);
        GreyscaleRunRig rig(f, 3, {1.8, 2.6, 2.4});
        rig.world.record.Settings().hasFeatureInfo = true;
        rig.world.record.Settings().videoWallMode = 2;
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.display->CommitCount(), 1);
        // The run ends on a white reading; switching its pattern off is the class's task.
        unsigned char off[2] = {0x51, 0xFF};
        rig.world.handler.SendCommand(&rig.world.record, 0xFE, 2, off, nullptr, 0);
        rig.display->PowerCycle();
        const RampVerdict after = rig.Ramp();
        EXPECT_GE(after.averageGamma, 2.09);
        EXPECT_LE(after.averageGamma, 2.31);
        EXPECT_LE(after.maxDeltaE, 3.0);
        // The full colours still went through the internal patterns.
        bool whitePattern = false;
        for (const auto& call : rig.world.handler.CallsOf(0xFE))
            if (call.data == std::vector<std::uint8_t>{0x51, 0xF1}) whitePattern = true;
        EXPECT_TRUE(whitePattern);
    }
}

// The backlight levels the search sends, after the two full-backlight commands of the reset and
// the preparation, up to and including the final level with its margin.
TEST(GreyscaleRun, BacklightSearchStepsAndSettles) {
    const struct {
        const char* what;
        std::vector<double> gammas;
        double brightness;  // factor on the panel's primaries
        double luminance;
        std::vector<int> levels;
        sim::BacklightCurve backlight = {};  // default: light in proportion to the level
    } cases[] = {
        {"down by 10 into the window, then the margin", {2.4, 2.4, 2.4}, 1.0, 200.0, {90, 80, 70, 60, 70}},
        // Down, up and down again: from the first reversal on the steps are 5.
        {"reversal halves the step", {0.5, 0.65, 0.4}, 1.0, 130.0, {90, 80, 70, 60, 50, 40, 45, 40, 50}},
        // The target proves out of reach at 30: the search goes back to the latest downward level.
        {"out of reach: back to the latest downward level", {2.4, 2.4, 2.4}, 1.0, 100.0,
         {90, 80, 70, 60, 50, 40, 30, 30, 40}},
        // Ten attempts down end at 0; a level below 20 becomes 30.
        {"ten attempts down: floor of 30", {2.4, 2.4, 2.4}, 4.0, 150.0, {90, 80, 70, 60, 50, 40, 30, 20, 10, 30, 40}},
        // A look-back level of exactly 20 stands.
        {"look-back level of 20 stands", {2.4, 2.4, 2.4}, 1.0, 70.0, {90, 80, 70, 60, 50, 40, 30, 20, 20, 30}},
        // A backlight that loses more than 15 % of its light over the last ten levels. Down once,
        // then out of reach at the second attempt: the reversal comes with the last attempt, so
        // the step up is 5, and the look-back, which reaches back to the second attempt only,
        // finds no downward level.
        {"reversal at the second attempt, nothing to look back to", {2.4, 2.4, 2.4}, 1.0, 260.0, {90, 95, 100},
         {0.0, 2.0}},
        // Down twice, out of reach at the third: back to the second attempt's level.
        {"look-back to the second attempt", {2.4, 2.4, 2.4}, 1.0, 215.0, {90, 80, 80, 90}, {0.0, 2.0}},
        // A panel whose channels open up fast: a real step up at the second attempt keeps the
        // full step; the reversal at the third halves it from there on.
        {"halved from the third attempt, not at the second", {0.5, 0.65, 0.4}, 1.0, 260.0, {90, 100, 95, 90, 100},
         {0.0, 2.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleRunRig rig(kFamilies[1], 3, c.gammas, c.backlight);
        for (auto& p : rig.world.panel.MutableParams().primaries) p.Y *= c.brightness;
        rig.world.gui.SetAskContinueAnswer(true);
        try {
            rig.Run(c.luminance);
        } catch (int) {
        }
        std::vector<int> sent = BacklightsSent(rig);
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], 100);
        EXPECT_EQ(sent[1], 100);
        sent.erase(sent.begin(), sent.begin() + 2);
        EXPECT_EQ(sent, c.levels);
        EXPECT_EQ(rig.display->Backlight(), c.levels.back());
    }
}

// Each attempt of the backlight search measures the white first: a white below 50 cd/m2 there is
// a failed reading, which ends the run with error 1 at that level, before any table. Here a dim
// panel whose backlight loses light fast at low levels.
TEST(GreyscaleRun, DarkWhiteInsideTheBacklightSearchFailsTheRun) {
    GreyscaleRunRig rig(kFamilies[1], 3, {2.4, 2.4, 2.4}, {0.02, 2.5});
    for (auto& p : rig.world.panel.MutableParams().primaries) p.Y *= 0.5;
    struct Seen {
        std::array<int, 3> patch;
        int backlight;
        double Y;
    };
    std::vector<Seen> seen;
    rig.world.meter.SetLightSource([&] {
        const sim::XYZ light = rig.world.LightAt(rig.world.MeterX(), rig.world.MeterY());
        seen.push_back({rig.display->HostPatch(), rig.display->Backlight(), light.Y});
        return light;
    });
    EXPECT_EQ(CodeThrownByRun(rig, 52.0), 1);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{1});
    const std::vector<int> sent = BacklightsSent(rig);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(std::vector<int>(sent.begin() + 2, sent.end()), (std::vector<int>{90, 80, 70, 60}));
    // The last reading was the white at the last level; every white before it had 50 cd/m2.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().patch, (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(seen.back().backlight, 60);
    EXPECT_LT(seen.back().Y, 50.0);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        if (seen[i].patch == std::array<int, 3>{255, 255, 255}) {
            EXPECT_GE(seen[i].Y, 50.0) << i;
        }
    }
    EXPECT_TRUE(rig.Frames().empty());
}

// The same rule at its edge, on the first attempt's white (reading 8: the white after the reset,
// red, green, blue, white, black, the reach test and the attempt's own reach test come first):
// 49.9 cd/m2 ends the run there, 50.0 lets the search go on.
TEST(GreyscaleRun, WhiteInsideTheSearchCountsFromFifty) {
    constexpr int kFirstAttemptWhite = 8;
    for (float Y : {49.9f, 50.0f}) {
        SCOPED_TRACE(Y);
        GreyscaleRunRig rig(kFamilies[1], 3, {2.4, 2.4, 2.4});
        rig.world.meter.CorruptReading(kFirstAttemptWhite, {0.3127f, 0.3290f, Y});
        const int thrown = CodeThrownByRun(rig, 200.0);
        const std::vector<int> sent = BacklightsSent(rig);
        ASSERT_GE(sent.size(), 2u);
        if (Y < 50.0f) {
            EXPECT_EQ(thrown, 1);
            EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{1});
            EXPECT_EQ(sent.size(), 2u) << "no level after the reset's and the preparation's";
            EXPECT_EQ(rig.world.meter.Readings(), kFirstAttemptWhite + 1);
        } else {
            EXPECT_GT(sent.size(), 2u);
            EXPECT_GT(rig.world.meter.Readings(), kFirstAttemptWhite + 1);
        }
    }
}

// A primary or white the meter answers with nonsense (negative, or without a chromaticity): the
// matrices cannot stand on it, and the run ends as for a failed reading, before any table.
TEST(GreyscaleRun, PrimaryWithoutChromaticityIsAFailedReading) {
    const struct {
        const char* what;
        int reading;  // 0 is the white after the reset, then red, green, blue and white
        std::array<float, 3> values;
    } cases[] = {
        {"red negative", 1, {-0.3f, -0.3f, -50.0f}},
        {"green with y = 0", 2, {0.3f, 0.0f, 0.0f}},
        {"white beside the primaries without light", 4, {0.31f, 0.33f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleRunRig rig(kFamilies[0], 3, {1.8, 2.6, 2.4});
        rig.world.meter.CorruptReading(c.reading, c.values);
        EXPECT_EQ(CodeThrownByRun(rig), 1);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{1});
        EXPECT_TRUE(rig.Frames().empty());
    }
}

// A narrow-band red lies on the spectral locus, and the meter's noise may put it a hair beyond
// x + y = 1: that is a reading of it. Far beyond the locus no meter sees a display.
TEST(GreyscaleRun, RedOnTheSpectralLocusIsAReading) {
    const struct {
        const char* what;
        sim::xyY red;
        bool reading;
    } cases[] = {
        {"x + y = 1.005", {0.716, 0.289, 0.0}, true},
        {"x + y = 1.015", {0.721, 0.294, 0.0}, true},
        {"x + y = 1.05", {0.74, 0.31, 0.0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleRunRig rig(kFamilies[0], 3, {1.8, 2.6, 2.4});
        rig.world.meter.SetNoise(0.0);
        sim::xyY& red = rig.world.panel.MutableParams().primaries[0];
        red = {c.red.x, c.red.y, red.Y};
        if (c.reading) {
            EXPECT_EQ(CodeThrownByRun(rig), 0);
            EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
            EXPECT_FALSE(rig.Frames().empty());
        } else {
            EXPECT_EQ(CodeThrownByRun(rig), 1);
            EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{1});
            EXPECT_TRUE(rig.Frames().empty());
        }
    }
}

}  // namespace
