// Whole white-balance runs on seeded simulated classic displays, judged from the simulator's light.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "companions/Logger.h"
#include "orvane/core/platform/Orvmath.h"
#include "tests/whitebalance/AutoCalibrationTestRig.h"

namespace {
using namespace autocal_test;

struct Target {
    const char* label;
    double x;  // 0: from the colour temperature
    double y;
    int cct;
};

const Target kTargets[] = {
    {"D65", 0.3127, 0.3290, 6500},
    {"7500 K", 0.2990, 0.3150, 7500},
    {"5500 K from the temperature", 0.0, 0.3474, 5500},
};

TEST(AutoCalibrationRun, SeededPanelsOfEveryKindReachTheTarget) {
    for (const Family* f : {&kKind1, &kKind2, &kKind3}) {
        for (std::uint32_t seed : {3u, 11u, 29u}) {
            for (const Target& t : kTargets) {
                SCOPED_TRACE(testing::Message() << "kind " << f->kind << " seed " << seed << " " << t.label);
                AutoCalRig rig(*f, seed, UserSettings(f->kind));
                constexpr int kLuminance = 200;
                rig.SetTarget(t.x, t.y, kLuminance, t.cct);
                rig.cal.SetHDMIBlackLevelSettings(true);
                double tx = t.x;
                double ty = t.y;
                if (tx == 0.0) CT2xy(t.cct, &tx, &ty);
                const sim::xyY before = sim::ToxyY(rig.White());
                ASSERT_GT(std::hypot(before.x - tx, before.y - ty), 0.003) << "the panel starts off target";

                ASSERT_TRUE(rig.cal.ExecuteCalibration());
                EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());

                // The simulator's own white: at the target, at the target luminance within the
                // 1 % the backlight top-up allows (and the meter's noise).
                const sim::XYZ after = rig.White();
                const sim::xyY xy = sim::ToxyY(after);
                EXPECT_LT(DeltaEFromWhite(after, tx, ty, kLuminance), 1.0);
                EXPECT_NEAR(xy.Y, kLuminance, kLuminance / 100 + 1.0);

                const AutoCalibTargetData& r = rig.cal.GetResultData();
                EXPECT_NEAR(r.x, xy.x, 0.001);
                EXPECT_NEAR(r.y, xy.y, 0.001);
                EXPECT_NEAR(r.luminance, xy.Y, 2.0);
                EXPECT_LT(r.deltaE, 1.0);
                EXPECT_NEAR(r.colourTemperature, xy2CT(r.x, r.y), 1);
                EXPECT_GT(r.maxLuminance, kLuminance);

                // After the passes the best gains went back to the display (every kind, kind 3
                // with its codes at or below 0 too): one gain triple more than the passes.
                EXPECT_GT(rig.Passes(), 0);
                EXPECT_EQ(rig.Refreshes(), rig.Passes() + 3);
                for (int ch = 0; ch < 3; ++ch) EXPECT_LE(rig.display->Gain(ch), rig.display->NeutralCode()) << ch;

                // Preparations undone: lock bit back, internal pattern off, black level written back once.
                EXPECT_EQ(rig.display->ValueA3() & 0x08, 0x08);
                EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
                const auto black = rig.world.handler.CallsOf(0x94);
                ASSERT_EQ(black.size(), 2u);
                EXPECT_EQ(black[1].data, std::vector<std::uint8_t>{0x20});
                EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);

                // Progress only goes forward and ends at 100 %.
                const auto progress = rig.world.gui.Progress();
                ASSERT_FALSE(progress.empty());
                EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(),
                                           [](const auto& a, const auto& b) { return a[1] < b[1]; }));
                EXPECT_EQ(progress.back(), (std::array<int, 3>{1, 100, 4}));
            }
        }
    }
}

// The same object run twice: the second run starts from its own data, not from the first run's.
TEST(AutoCalibrationRun, SecondRunDoesNotSendTheFirstRunsBestGains) {
    AutoCalRig rig(kKind1, 11, UserSettings(1));
    ASSERT_TRUE(rig.cal.ExecuteCalibration());
    const auto firstGains = rig.Gains();
    ASSERT_GT(rig.Passes(), 0);

    // A second run on an ideal panel whose readings match the target at once: no pass runs and
    // none lowers the difference, so the display must keep the gains the run computed itself.
    rig.world.meter.SetNoise(0.0);
    const double whiteY = 260.0;
    const sim::xyY primaries[3] = {{0.64, 0.33, 0.2126 * whiteY}, {0.30, 0.60, 0.7152 * whiteY},
                                   {0.15, 0.06, 0.0722 * whiteY}};
    sim::XYZ white;
    sim::XYZ p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = sim::ToXYZ(primaries[i]);
        white.X += p[i].X;
        white.Y += p[i].Y;
        white.Z += p[i].Z;
    }
    const sim::xyY w = sim::ToxyY(white);
    const double scale = 200.0 / whiteY;
    const sim::XYZ target{white.X * scale, white.Y * scale, white.Z * scale};
    rig.SetTarget(w.x, w.y, 200);
    // White after the reset; red, green, blue, white; the backlight search (100, 30, chosen level);
    // two whites before the initial gains; the first difference; the final readings.
    for (const sim::XYZ& light : {white, p[0], p[1], p[2], white, white, white, white, white, white, target, target,
                                  target, target}) {
        rig.world.meter.QueueReading(light);
    }
    const int passesBefore = rig.Passes();
    ASSERT_TRUE(rig.cal.ExecuteCalibration());
    EXPECT_EQ(rig.Passes(), passesBefore);
    // 200 / 260 of full drive: 98.46 rounds to 98 on all three channels.
    EXPECT_EQ(rig.Gains(), (std::array<int, 3>{98, 98, 98}));
    EXPECT_NE(firstGains, rig.Gains());
}

TEST(AutoCalibrationRun, NoRecordOrHandlerSendsAndReportsNothing) {
    AutoCalRig rig(kKind1, 3, UserSettings(1));
    rig.cal.Initialize(&rig.world.handler, nullptr, 0, 1, false);
    EXPECT_FALSE(rig.cal.ExecuteCalibration());
    EXPECT_FALSE(rig.cal.GetMaxLuminance());
    EXPECT_FALSE(rig.cal.RevertAutoCalibration());
    rig.cal.Initialize(nullptr, &rig.world.record, 0, 1, false);
    EXPECT_FALSE(rig.cal.ExecuteCalibration());
    EXPECT_TRUE(rig.world.handler.Calls().empty());
    EXPECT_TRUE(rig.world.gui.Calls().empty());
}

TEST(AutoCalibrationRun, TargetFromColourTemperatureOnlyWhenXOrYIsMissing) {
    AutoCalibration cal;
    AutoCalibTargetData t;
    t.colourTemperature = 7500;
    t.luminance = 200;
    t.x = 0.0;
    t.y = 0.329;
    ASSERT_TRUE(cal.SetTargetValues(t));
    double x = 0.0;
    double y = 0.0;
    CT2xy(7500, &x, &y);

    // The target shows in the white the run leaves on the display.
    AutoCalRig rig(kKind1, 3, UserSettings(1));
    rig.cal.SetTargetValues(t);
    ASSERT_TRUE(rig.cal.ExecuteCalibration());
    const sim::xyY xy = sim::ToxyY(rig.White());
    EXPECT_NEAR(xy.x, x, 0.002);
    EXPECT_NEAR(xy.y, y, 0.002);

    // Both given: kept, even when they disagree with the temperature.
    AutoCalRig kept(kKind1, 3, UserSettings(1));
    t.x = 0.3127;
    t.y = 0.3290;
    kept.cal.SetTargetValues(t);
    ASSERT_TRUE(kept.cal.ExecuteCalibration());
    const sim::xyY k = sim::ToxyY(kept.White());
    EXPECT_NEAR(k.x, 0.3127, 0.002);
    EXPECT_NEAR(k.y, 0.3290, 0.002);
}

// Host targets are outside input: absurd ones are refused before anything is sent or measured.
TEST(AutoCalibrationRun, AbsurdTargetsAreRefusedBeforeAnythingIsSent) {
    const double nan = std::nan("");
    const struct {
        const char* what;
        double x;
        double y;
        int luminance;
        int maxLuminance;
        bool run;  // refused by ExecuteCalibration (else only by GetMaxLuminance)
        bool max;  // refused by GetMaxLuminance
    } cases[] = {
        {"x not a number", nan, 0.329, 200, 1000, true, true},
        {"y infinite", 0.3127, HUGE_VAL, 200, 1000, true, true},
        {"negative y", 0.3127, -0.329, 200, 1000, true, true},
        {"x + y beyond the diagram", 0.8, 0.3, 200, 1000, true, true},
        {"luminance near INT_MIN", 0.3127, 0.329, INT_MIN + 3, 1000, true, false},
        {"luminance near INT_MAX", 0.3127, 0.329, INT_MAX - 3, 1000, true, false},
        {"luminance 0", 0.3127, 0.329, 0, 1000, true, false},
        {"maximum luminance near INT_MIN", 0.3127, 0.329, 200, INT_MIN, false, true},
        {"maximum luminance near INT_MAX", 0.3127, 0.329, 200, INT_MAX, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AutoCalRig rig(kKind1, 3, UserSettings(1));
        AutoCalibTargetData t;
        t.x = c.x;
        t.y = c.y;
        t.luminance = c.luminance;
        t.maxLuminance = c.maxLuminance;
        t.colourTemperature = 6500;
        rig.cal.SetTargetValues(t);
        if (c.run) {
            EXPECT_FALSE(rig.cal.ExecuteCalibration());
        }
        if (c.max) {
            EXPECT_FALSE(rig.cal.GetMaxLuminance());
        }
        EXPECT_TRUE(rig.world.handler.Calls().empty());
        EXPECT_EQ(rig.world.meter.Readings(), 0);
        EXPECT_TRUE(rig.world.gui.Calls().empty());
    }
}

// A narrow-band red lies on the spectral locus, and the meter's noise may put it a hair beyond
// x + y = 1: the run builds on it as on any primary.
TEST(AutoCalibrationRun, RedOnTheSpectralLocusIsAReading) {
    for (const sim::xyY locus : {sim::xyY{0.716, 0.289, 0.0}, sim::xyY{0.721, 0.294, 0.0}}) {
        SCOPED_TRACE(locus.x + locus.y);
        AutoCalRig rig(kKind1, 3, UserSettings(1));
        sim::xyY& red = rig.world.panel.MutableParams().primaries[0];
        red = {locus.x, locus.y, red.Y};
        ASSERT_TRUE(rig.cal.ExecuteCalibration());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        EXPECT_LT(DeltaEFromWhite(rig.White(), 0.3127, 0.3290, 200), 1.0);
    }
}

// A meter that sees no light for black reports x = y = Y = 0; nothing of the white balance may
// trip over such a reading.
TEST(AutoCalibrationRun, PanelWithoutBlackLightReachesTheTarget) {
    for (const Family* f : {&kKind1, &kKind2, &kKind3}) {
        SCOPED_TRACE(f->kind);
        AutoCalRig rig(*f, 11, UserSettings(f->kind));
        rig.world.panel.MutableParams().black = sim::XYZ{};
        ASSERT_TRUE(rig.cal.ExecuteCalibration());
        EXPECT_LT(DeltaEFromWhite(rig.White(), 0.3127, 0.3290, 200), 1.0);
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    }
}

}  // namespace

namespace {
using namespace autocal_test;

// The white beside the primaries read without luminance (y = 0): the panel matrix is scaled by
// nothing, and the reachable white has no value, which is no white of 50 cd/m2. The run ends as
// for a dark panel.
TEST(AutoCalibrationRun, WhiteReadWithoutLuminanceEndsLikeADarkPanel) {
    for (bool maxLuminance : {false, true}) {
        SCOPED_TRACE(maxLuminance ? "GetMaxLuminance" : "ExecuteCalibration");
        AutoCalRig rig(kKind1, 3, sim::ClassicSettings{});
        // The display is already neutral, so its lights now are those after the run's reset.
        auto light = [&](int r, int g, int b) {
            rig.display->OnHostPatch(r, g, b);
            return rig.world.LightAt(rig.world.MeterX(), rig.world.MeterY());
        };
        rig.world.meter.QueueReading(light(255, 255, 255));
        rig.world.meter.QueueReading(light(255, 0, 0));
        rig.world.meter.QueueReading(light(0, 255, 0));
        rig.world.meter.QueueReading(light(0, 0, 255));
        rig.world.meter.QueueReading(sim::XYZ{40.0, 0.0, 0.0});  // the white, with y = 0
        orvane::LogCapture log;
        EXPECT_FALSE(maxLuminance ? rig.cal.GetMaxLuminance() : rig.cal.ExecuteCalibration());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{5});
        // Ended by the dark-panel exception, whose handler reverts the display.
        EXPECT_TRUE(log.Contains(L"AutoCalibration::RevertAutoCalibration : Start"));
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rig.display->Gain(ch), rig.display->NeutralCode()) << ch;
        EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
    }
}

// A primary the meter answers with nonsense: no gains are built on it; the run ends as for a
// dark panel and puts the display back.
TEST(AutoCalibrationRun, PrimaryWithoutChromaticityEndsLikeADarkPanel) {
    for (bool maxLuminance : {false, true}) {
        SCOPED_TRACE(maxLuminance ? "GetMaxLuminance" : "ExecuteCalibration");
        const sim::ClassicSettings user = UserSettings(1);
        AutoCalRig rig(kKind1, 3, user);
        rig.world.meter.CorruptReading(2, {-0.3f, -0.3f, -50.0f});  // green
        EXPECT_FALSE(maxLuminance ? rig.cal.GetMaxLuminance() : rig.cal.ExecuteCalibration());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{5});
        EXPECT_EQ(rig.Gains(), (std::array<int, 3>{user.gains[0], user.gains[1], user.gains[2]}));
        EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
    }
}

}  // namespace

namespace {
using namespace autocal_test;

// Records the display's 0xA3 value at every patch the run draws: what the run measured under.
class LockWatch : public sim::GuiHelper {
public:
    explicit LockWatch(sim::ClassicDisplay* display) : sim::GuiHelper(display), m_display(display) {}
    void DrawColorPatch(int r, int g, int b) override {
        sim::GuiHelper::DrawColorPatch(r, g, b);
        during.push_back(m_display->ValueA3());
    }
    std::vector<std::uint8_t> during;

private:
    sim::ClassicDisplay* m_display;
};

// Bit 3 of the 0xA3 value is the lock: a run lifts it for its measurements and sets it again at
// its end; a display whose bit is clear keeps its value, whatever its other bits are.
TEST(AutoCalibrationRun, LockIsLiftedForTheRunOnlyWhenItsBitIsSet) {
    const struct {
        std::uint8_t value;
        std::uint8_t during;
    } cases[] = {{0x08, 0x00}, {0xFF, 0xF7}, {0x0C, 0x04}, {0x00, 0x00}, {0xF7, 0xF7}, {0x07, 0x07}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "0xA3 value " << int{c.value});
        sim::ClassicSettings settings = UserSettings(1);
        settings.valueA3 = c.value;
        AutoCalRig rig(kKind1, 3, settings);
        LockWatch watch(rig.display);
        rig.cal.SetCalibrationGUIHelper(&watch);
        EXPECT_TRUE(rig.cal.ExecuteCalibration());
        ASSERT_FALSE(watch.during.empty());
        for (std::uint8_t seen : watch.during) EXPECT_EQ(seen, c.during);
        EXPECT_EQ(rig.display->ValueA3(), c.value);
        if ((c.value & 0x08) == 0) {
            for (const auto& call : rig.world.handler.CallsOf(0xA3)) EXPECT_EQ(call.data.size(), 1u);
        }
    }
}

}  // namespace
