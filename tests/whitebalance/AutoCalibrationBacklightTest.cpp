// The backlight rules of the classic white balance, judged from the levels the simulated display
// received and the light it gave: the initial search around the target, the top-up after the
// white point, the exits they cause, the success threshold of a run and the lowest maximum
// luminance that counts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "companions/Logger.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "tests/whitebalance/AutoCalibrationTestRig.h"

namespace {
using namespace autocal_test;

// Records, at each patch the run draws, the backlight and the light the meter then sees.
class LightLog : public sim::GuiHelper {
public:
    struct Sample {
        int backlight;
        bool neutralGains;
        double Y;
    };
    LightLog(AutoCalRig& rig) : sim::GuiHelper(rig.display), m_rig(rig) {}
    void DrawColorPatch(int r, int g, int b) override {
        sim::GuiHelper::DrawColorPatch(r, g, b);
        const sim::ClassicDisplay& d = *m_rig.display;
        const bool neutral = d.Gain(0) == d.NeutralCode() && d.Gain(1) == d.NeutralCode() && d.Gain(2) == d.NeutralCode();
        samples.push_back({d.Backlight(), neutral, m_rig.world.LightAt(m_rig.world.MeterX(), m_rig.world.MeterY()).Y});
    }
    std::vector<Sample> samples;

private:
    AutoCalRig& m_rig;
};

// Backlight levels sent with data, split at the length-0 backlight queries: [0] before the
// initial-mode query (after the reset's 100), [1] between it and the top-up's query, [2] after.
std::vector<std::vector<int>> BacklightPhases(const AutoCalRig& rig) {
    std::vector<std::vector<int>> phases(1);
    bool resetSeen = false;
    int queries = 0;
    for (const auto& c : rig.world.handler.CallsOf(0x58)) {
        if (c.op != sim::HandlerCall::Op::Send) continue;
        if (c.data.empty()) {
            // The first query reads the initial values; each later one closes a phase.
            if (queries++ > 0) phases.emplace_back();
            continue;
        }
        if (!resetSeen) {
            resetSeen = true;  // the panel reset's full backlight
            continue;
        }
        phases.back().push_back(c.data[0]);
    }
    return phases;
}

void Brighten(AutoCalRig& rig, double factor) {
    for (auto& p : rig.world.panel.MutableParams().primaries) p.Y *= factor;
}

// The white at neutral gains (the initial mode runs before the first gains) at a backlight level,
// from the light the meter saw there.
double WhiteAt(const LightLog& light, int level) {
    double y = -1.0;
    for (const auto& s : light.samples)
        if (s.neutralGains && s.backlight == level) y = s.Y;
    return y;
}

// How the initial mode's steps end: the upward steps stop once the white is at least the
// tolerance (50 cd/m2 for a reachable target) above the target, the downward ones once it is no
// more than the tolerance + 10 above it.
enum class LastStep { None, Up, Down };

TEST(AutoCalibrationBacklight, InitialModeStepsIntoTheWindowAboveTheTarget) {
    const struct {
        const char* what;
        double brightness;
        int luminance;
        std::vector<int> initial;  // levels of the initial mode: 100, 30, computed, steps
        std::vector<int> topUp;    // levels of the top-up after the white point
        LastStep last;
    } cases[] = {
        {"computed level, then up by 2", 1.0, 60, {100, 30, 31, 33}, {}, LastStep::Up},
        {"computed below 30 gives 30, then down by 2", 3.0, 150, {100, 30, 30, 28, 26, 24, 22, 20, 18}, {},
         LastStep::Down},
        {"up by 2, then down by 2", 3.0, 300, {100, 30, 33, 35, 33}, {}, LastStep::Down},
        // The white balance then falls short of the target, but the backlight is already full.
        {"up from 99 stops at 100", 0.5, 200, {100, 30, 99, 100}, {}, LastStep::None},
        {"computed at 100: no steps", 0.5, 150, {100, 30, 100}, {}, LastStep::None},
        {"top-up raises by 1 after the white point", 0.5, 60, {100, 30, 64, 66}, {67}, LastStep::Up},
    };
    constexpr double kTolerance = 50.0;
    constexpr double kSlack = 1.0;  // the meter's noise
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AutoCalRig rig(kKind1, 3, UserSettings(1));
        Brighten(rig, c.brightness);
        LightLog light(rig);
        rig.cal.SetCalibrationGUIHelper(&light);
        rig.SetTarget(0.3127, 0.3290, c.luminance);
        orvane::LogCapture log;
        EXPECT_TRUE(rig.cal.ExecuteCalibration());
        const auto phases = BacklightPhases(rig);
        ASSERT_GE(phases.size(), 2u);
        EXPECT_EQ(phases[0], c.initial);
        EXPECT_EQ(phases.size() > 2 ? phases[2] : std::vector<int>{}, c.topUp);
        // A top-up asked for at full backlight gives up at once.
        const bool topUpAtFull = phases.size() > 2 && c.initial.back() == 100;
        EXPECT_EQ(log.Contains(L"previous osd level full. returning."), topUpAtFull);
        if (c.last == LastStep::None) continue;
        const std::size_t n = c.initial.size();
        const double final = WhiteAt(light, c.initial[n - 1]);
        const double before = WhiteAt(light, c.initial[n - 2]);
        ASSERT_GT(final, 0.0);
        ASSERT_GT(before, 0.0);
        if (c.last == LastStep::Up) {
            EXPECT_LT(before, c.luminance + kTolerance + kSlack);
            EXPECT_GE(final, c.luminance + kTolerance - kSlack);
        } else {
            EXPECT_GT(before, c.luminance + kTolerance + 10.0 - kSlack);
            EXPECT_LE(final, c.luminance + kTolerance + 10.0 + kSlack);
        }
    }
}

// A target above what the panel reaches at its chromaticity (the user chose to go on): the
// initial mode aims the white higher by the shortfall the run published, so that the gains of the
// white balance still leave it near the target.
TEST(AutoCalibrationBacklight, TargetBeyondTheReachRaisesTheWindowByTheShortfall) {
    constexpr double kX = 0.3457;
    constexpr double kY = 0.3585;
    constexpr double kBrightness = 2.6;
    constexpr int kShortfall = 40;
    AutoCalRig probe(kKind1, 3, UserSettings(1));
    Brighten(probe, kBrightness);
    probe.SetTarget(kX, kY, 200);
    ASSERT_TRUE(probe.cal.GetMaxLuminance());
    const int reach = probe.cal.GetResultData().maxLuminance;

    AutoCalRig rig(kKind1, 3, UserSettings(1));
    Brighten(rig, kBrightness);
    LightLog light(rig);
    rig.cal.SetCalibrationGUIHelper(&light);
    const int target = reach + kShortfall;
    rig.SetTarget(kX, kY, target);
    rig.cal.ExecuteCalibration();
    EXPECT_EQ(light.ErrorCodes(), std::vector<int>{11});
    COrvaneWorkflow* workflow = COrvaneWorkflow::GetInstance();
    ASSERT_NE(workflow, nullptr);
    EXPECT_EQ(workflow->GetTargetLumValue(), target);
    const int published = workflow->GetMaxLumValue();
    EXPECT_NEAR(published, reach, 2);
    // The published reach is truncated: the shortfall itself lies up to 1 cd/m2 below the
    // difference of the two whole numbers.
    const double lowest = target + (target - published - 1) + 50.0;
    const double highest = target + (target - published) + 50.0;

    const auto phases = BacklightPhases(rig);
    ASSERT_GE(phases.size(), 2u);
    const std::vector<int>& levels = phases[0];
    ASSERT_GE(levels.size(), 4u);
    const int last = levels.back();
    const int previous = levels[levels.size() - 2];
    ASSERT_LT(last, 100) << "the raised window lies within the backlight's range";
    const double final = WhiteAt(light, last);
    const double before = WhiteAt(light, previous);
    constexpr double kSlack = 1.0;
    if (last > previous) {
        EXPECT_LT(before, highest + kSlack);
        EXPECT_GE(final, lowest - kSlack);
    } else {
        EXPECT_GT(before, lowest + 10.0 - kSlack);
        EXPECT_LE(final, highest + 10.0 + kSlack);
    }
}

// White readings below 50 cd/m2 while the initial mode steps the backlight up end the run with
// error 5 at the first of them; a reading of exactly 50 goes on. Naturally: a dim panel whose
// backlight gives less light at middle levels than the line through levels 30 and 100 says.
TEST(AutoCalibrationBacklight, DarkWhiteWhileSteppingUpEndsTheRun) {
    // Readings: the white after the reset, red, green, blue, white, the whites at 100, at 30 and
    // at the computed level; reading 8 is the first upward step.
    constexpr int kFirstUpwardStep = 8;
    const struct {
        const char* what;
        double brightness;
        sim::BacklightCurve curve;
        int luminance;
        float firstStepY;  // 0: the display's own light
        bool ends;
    } cases[] = {
        {"backlight whose light grows with the cube of its level", 1.0, {0.0, 3.0}, 55, 0.0f, true},
        {"first upward step reads 49.9", 1.0, {}, 60, 49.9f, true},
        {"first upward step reads 50.0", 1.0, {}, 60, 50.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ClassicSettings settings = UserSettings(1);
        settings.backlightCurve = c.curve;
        AutoCalRig rig(kKind1, 3, settings);
        Brighten(rig, c.brightness);
        // The dim panel is balanced to its own white, which it reaches.
        const sim::xyY native = sim::ToxyY(rig.world.panel.WhiteLight());
        if (c.firstStepY > 0.0f) {
            rig.SetTarget(0.3127, 0.3290, c.luminance);
        } else {
            rig.SetTarget(native.x, native.y, c.luminance);
        }
        LightLog light(rig);
        rig.cal.SetCalibrationGUIHelper(&light);
        if (c.firstStepY > 0.0f) rig.world.meter.CorruptReading(kFirstUpwardStep, {0.3127f, 0.3290f, c.firstStepY});

        const bool ok = rig.cal.ExecuteCalibration();
        const auto phases = BacklightPhases(rig);
        ASSERT_FALSE(phases.empty());
        const std::vector<int>& levels = phases[0];
        ASSERT_GE(levels.size(), 4u);
        EXPECT_GT(levels[3], levels[2]) << "the initial mode stepped up";
        if (!c.ends) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(light.ErrorCodes().empty());
            EXPECT_GT(levels.size(), 4u);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(light.ErrorCodes(), std::vector<int>{5});
        // The run stopped at the step that read dark: no further level but the revert's, no
        // further reading.
        const sim::ClassicSettings user = UserSettings(1);
        EXPECT_EQ(levels.size(), 5u);
        EXPECT_EQ(levels.back(), user.backlight);
        EXPECT_EQ(rig.world.meter.Readings(), kFirstUpwardStep + 1);
        if (c.firstStepY == 0.0f) {
            ASSERT_FALSE(light.samples.empty());
            EXPECT_LT(light.samples.back().Y, 50.0);
            EXPECT_EQ(light.samples.back().backlight, levels[3]);
        }
        // Ended by the exception: the display is reverted.
        EXPECT_EQ(rig.Gains(), (std::array<int, 3>{user.gains[0], user.gains[1], user.gains[2]}));
        EXPECT_EQ(rig.display->Backlight(), user.backlight);
    }
}

// The white measured right after the panel reset must reach 50 cd/m2, or the maximum-luminance
// pass (and a run) ends with error 5 before the primaries are measured; exactly 50 goes on.
TEST(AutoCalibrationBacklight, WhiteAfterTheResetBelowFiftyEndsBeforeThePrimaries) {
    for (bool maxPass : {true, false}) {
        for (float resetY : {49.9f, 50.0f}) {
            SCOPED_TRACE(testing::Message() << (maxPass ? "GetMaxLuminance" : "ExecuteCalibration") << ", white "
                                            << resetY);
            const sim::ClassicSettings user = UserSettings(1);
            AutoCalRig rig(kKind1, 3, user);
            rig.world.meter.CorruptReading(0, {0.3127f, 0.3290f, resetY});
            const bool ok = maxPass ? rig.cal.GetMaxLuminance() : rig.cal.ExecuteCalibration();
            if (resetY < 50.0f) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{5});
                EXPECT_EQ(rig.world.meter.Readings(), 1);
                EXPECT_EQ(rig.Gains(), (std::array<int, 3>{user.gains[0], user.gains[1], user.gains[2]}));
                EXPECT_EQ(rig.display->Backlight(), user.backlight);
            } else {
                EXPECT_TRUE(ok);
                EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
                EXPECT_GE(rig.world.meter.Readings(), 5);
            }
        }
    }
}

// A panel so bright that even the lowest backlight overshoots: the downward steps reach 0, the
// display reports backlight 0, and the run ends there without a report.
TEST(AutoCalibrationBacklight, BacklightZeroEndsTheRunWithoutReport) {
    AutoCalRig rig(kKind1, 3, UserSettings(1));
    Brighten(rig, 40.0);
    rig.SetTarget(0.3127, 0.3290, 100);
    rig.cal.SetHDMIBlackLevelSettings(true);
    orvane::LogCapture log;
    EXPECT_FALSE(rig.cal.ExecuteCalibration());
    const auto phases = BacklightPhases(rig);
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases[0].back(), 0);
    EXPECT_EQ(rig.display->Backlight(), 0);
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    // No gains were computed: the display keeps the reset's neutral codes.
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rig.display->Gain(ch), rig.display->NeutralCode());
    // The preparations are undone all the same; the run is not reverted.
    EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
    EXPECT_EQ(rig.display->ValueA3() & 0x08, 0x08);
    EXPECT_EQ(rig.world.handler.CallsOf(0x94).size(), 2u);
    EXPECT_FALSE(log.Contains(L"AutoCalibration::RevertAutoCalibration : Start"));
    EXPECT_FALSE(log.Contains(L"AutoCalibration::ExecuteCalibration : Success"));
}

// A noisy meter keeps the final difference above 1: such a run is no success, though its result
// record is filled.
TEST(AutoCalibrationBacklight, RunEndingBetweenOneAndTwoIsAFailure) {
    const struct {
        double noise;
        std::uint32_t seed;
    } cases[] = {{0.008, 11}, {0.005, 11}, {0.010, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "noise " << c.noise << " seed " << c.seed);
        AutoCalRig rig(kKind1, c.seed, UserSettings(1));
        rig.world.meter.SetNoise(c.noise);
        orvane::LogCapture log;
        EXPECT_FALSE(rig.cal.ExecuteCalibration());
        const AutoCalibTargetData& r = rig.cal.GetResultData();
        EXPECT_GT(r.deltaE, 1.0);
        EXPECT_LT(r.deltaE, 2.0);
        EXPECT_GT(r.luminance, 0);
        EXPECT_TRUE(log.Contains(L"AutoCalibration::ExecuteCalibration : Failed"));
        EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
    }
}

// The lowest reachable white that counts as a maximum is 50 cd/m2.
TEST(AutoCalibrationBacklight, MaximumLuminanceJustAboveFiftyCounts) {
    AutoCalRig rig(kKind1, 3, UserSettings(1));
    Brighten(rig, 0.20);
    EXPECT_TRUE(rig.cal.GetMaxLuminance());
    const int reach = rig.cal.GetResultData().maxLuminance;
    EXPECT_GE(reach, 50);
    EXPECT_LT(reach, 55);
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
}

}  // namespace
