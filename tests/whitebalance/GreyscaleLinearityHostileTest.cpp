// Seeded robustness runs of the greyscale linearity calibration and its maximum-luminance pass
// on a hostile host: corrupt or missing replies, nonsense readings, a failing user interface and
// absurd targets. Every run must end, let nothing out, and claim success only when the simulated
// display keeps a ramp that passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "companions/LFDUtility.h"
#include "companions/PowerFeatures.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "sim/ClassicDisplay.h"
#include "sim/Hostile.h"
#include "sim/World.h"
#include "tests/whitebalance/ClassicFamilies.h"
#include "tests/whitebalance/GreyRamp.h"

namespace {

using classic_families::Family;

constexpr std::uint32_t kFirstSeed = 1;
constexpr std::uint32_t kSeeds = 300;

sim::ClassicSettings StartSettings(int kind) {
    sim::ClassicSettings ds;
    ds.kind = kind;
    ds.gains = kind == 3 ? std::vector<int>{-10, -20, -5} : std::vector<int>{kind == 2 ? 90 : 120, 95, 100};
    ds.backlight = 80;
    return ds;
}

TEST(GreyscaleLinearityHostile, SeededHostileRunsEndSoundly) {
    for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
        const Family& f = classic_families::kFamilies[seed % 3];
        const bool maxPass = seed % 4 == 0;
        const bool videoWall = seed % 5 == 0;
        orvane::ScopedLFDModels models({orvane::LFDModel{f.modelCode, f.modelName, f.kind, false, false, false, false}});
        sim::WorldSettings ws = classic_families::SettingsFor(f, 3 + seed % 3 * 8);
        ws.record.hasFeatureInfo = videoWall;
        ws.record.videoWallMode = videoWall ? 2 : 0;
        sim::World world(ws);
        auto& display = world.Emplace<sim::ClassicDisplay>(StartSettings(f.kind));
        world.panel.MutableParams().gamma = {1.8, 2.6, 2.4};
        orvane::PowerFeatures::Instance().Reset();

        GreyscaleLinearity cal;
        cal.Initialize(&world.handler, &world.record, 0, 4, true);
        cal.SetCalibrationGUIHelper(&world.gui);
        sim::Hostile hostile(seed);
        CALIB target;
        target.colourTemperature = 6500;
        target.luminance = 200;
        // Out of reach (the first pass ends early) or within it (two whole runs).
        target.maxLuminance = seed % 3 == 0 ? 250 : 5000;
        if (hostile.Absurd()) {
            switch (static_cast<int>(hostile.Uniform(0.0, 3.0))) {
                case 0: target.colourTemperature = hostile.AbsurdInt(); break;
                case 1: target.luminance = hostile.AbsurdInt(); break;
                default: target.maxLuminance = hostile.AbsurdInt(); break;
            }
        }
        cal.SetTargetValues(target);

        hostile.Arm(world);
        bool ok = false;
        bool escaped = false;
        try {
            ok = maxPass ? cal.GetMaxLuminance() : cal.ExecuteCalibration();
        } catch (...) {
            escaped = true;
        }
        hostile.Disarm();

        SCOPED_TRACE(testing::Message() << "seed " << seed << (maxPass ? " max pass" : " run") << ", kind " << f.kind
                                        << (videoWall ? ", video wall" : "") << ": " << hostile.Describe());
        EXPECT_FALSE(escaped);
        EXPECT_FALSE(hostile.Runaway());
        if (hostile.Clean() && !hostile.Absurd()) {
            EXPECT_TRUE(ok);
        }
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
        EXPECT_EQ(world.handler.OutstandingCopies(), 0);
        if (!hostile.DisplayFaulty()) {
            EXPECT_EQ(display.InternalPattern(), 0xFF);
            if (!maxPass) {
                EXPECT_EQ(display.ValueA3() & 0x08, 0x08);
            }
        }
        if (!ok) continue;
        if (hostile.Absurd()) {
            EXPECT_GT(target.luminance, 0);
            EXPECT_LE(target.luminance, 100000);
        }

        // A success shows in what the display keeps: stored tables whose ramp passes.
        if (maxPass && display.CommitCount() == 0) continue;  // the target proved out of reach
        EXPECT_GE(display.CommitCount(), 1);
        display.PowerCycle();
        const grey_ramp::RampVerdict ramp = grey_ramp::Ramp(world, display);
        EXPECT_TRUE(ramp.Passes()) << "gamma " << ramp.averageGamma << ", delta E " << ramp.maxDeltaE;
        // With an absurd colour temperature the target white may lie out of reach; the user's
        // agreement to go on then leaves the white where the panel can put it.
        if (!maxPass && !hostile.Absurd()) {
            double x = 0.0;
            double y = 0.0;
            CT2xy(target.colourTemperature, &x, &y);
            const sim::xyY white = sim::ToxyY(grey_ramp::LightOfGrey(world, display, 255));
            EXPECT_NEAR(white.x, x, 0.004);
            EXPECT_NEAR(white.y, y, 0.004);
            EXPECT_NEAR(white.Y, target.luminance, 12.0);
        }
    }
}

}  // namespace
