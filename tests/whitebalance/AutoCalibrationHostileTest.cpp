// Seeded robustness runs of the classic white balance and its maximum-luminance pass on a
// hostile host: corrupt or missing replies, nonsense readings, a failing user interface and
// absurd targets. Every run must end, let nothing out, and claim success only when the
// simulated display shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "companions/PowerFeatures.h"
#include "orvane/core/platform/Orvmath.h"
#include "sim/Hostile.h"
#include "tests/whitebalance/AutoCalibrationTestRig.h"

namespace {
using namespace autocal_test;

constexpr std::uint32_t kFirstSeed = 1;
constexpr std::uint32_t kSeeds = 300;
// Panels on which a sound run reaches the target.
constexpr std::uint32_t kPanels[] = {3, 11, 29};

// The panel's own full white at backlight 100 with neutral codes: no reachable white is brighter.
double PanelWhiteY(const Family& f, std::uint32_t panel) {
    sim::World world(WorldFor(f, panel));
    sim::ClassicSettings neutral;
    neutral.kind = f.kind;
    auto& display = world.Emplace<sim::ClassicDisplay>(neutral);
    return classic_families::SimulatedWhite(world, display).Y;
}

TEST(AutoCalibrationHostile, SeededHostileRunsEndSoundly) {
    for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
        const Family& f = classic_families::kFamilies[seed % 3];
        const std::uint32_t panel = kPanels[(seed / 3) % 3];
        const bool maxPass = seed % 4 == 0;
        const sim::ClassicSettings user = UserSettings(f.kind);
        AutoCalRig rig(f, panel, user);
        rig.cal.SetHDMIBlackLevelSettings(seed % 2 == 1);
        orvane::PowerFeatures::Instance().Reset();

        sim::Hostile hostile(seed);
        AutoCalibTargetData target;
        target.x = 0.3127;
        target.y = 0.3290;
        target.luminance = 200;
        target.maxLuminance = 1000;
        target.colourTemperature = 6500;
        if (hostile.Absurd()) {
            switch (static_cast<int>(hostile.Uniform(0.0, 4.0))) {
                case 0: target.x = hostile.AbsurdDouble(); break;
                case 1: target.y = hostile.AbsurdDouble(); break;
                case 2: target.luminance = hostile.AbsurdInt(); break;
                default: target.maxLuminance = hostile.AbsurdInt(); break;
            }
        }
        rig.cal.SetTargetValues(target);
        const AutoCalibTargetData asSet = target;

        hostile.Arm(rig.world);
        bool ok = false;
        bool escaped = false;
        try {
            ok = maxPass ? rig.cal.GetMaxLuminance() : rig.cal.ExecuteCalibration();
        } catch (...) {
            escaped = true;
        }
        hostile.Disarm();

        SCOPED_TRACE(testing::Message() << "seed " << seed << (maxPass ? " max pass" : " run") << ", kind " << f.kind
                                        << ", panel " << panel << ": " << hostile.Describe());
        EXPECT_FALSE(escaped);
        EXPECT_FALSE(hostile.Runaway());
        if (hostile.Clean() && !hostile.Absurd()) {
            EXPECT_TRUE(ok);
        }
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
        EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);

        if (!hostile.DisplayFaulty()) {
            // Every exit while the display answers puts the lock back and the pattern off.
            EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
            EXPECT_EQ(rig.display->ValueA3() & 0x08, 0x08);
        }
        if (!ok) continue;

        // An absurd target never gives a success; what a plausible one gives is judged below.
        if (hostile.Absurd()) {
            double tx = asSet.x;
            double ty = asSet.y;
            if (tx == 0.0 || ty == 0.0) CT2xy(asSet.colourTemperature, &tx, &ty);
            const int luminance = maxPass ? asSet.maxLuminance : asSet.luminance;
            EXPECT_TRUE(std::isfinite(tx) && std::isfinite(ty) && tx > 0.0 && ty > 0.0 && tx + ty < 1.0);
            EXPECT_GT(luminance, 0);
            EXPECT_LE(luminance, 100000);
            continue;
        }
        if (maxPass) {
            // A maximum that the panel can give, measured on a display that was put back.
            const int reach = rig.cal.GetResultData().maxLuminance;
            EXPECT_GE(reach, 50);
            EXPECT_LE(reach, PanelWhiteY(f, panel) * 1.01 + 1.0);
            if (!hostile.DisplayFaulty()) {
                EXPECT_EQ(rig.Gains(), (std::array<int, 3>{user.gains[0], user.gains[1], user.gains[2]}));
                EXPECT_EQ(rig.display->Backlight(), user.backlight);
            }
        } else {
            // The simulator's white is the target white.
            double tx = asSet.x;
            double ty = asSet.y;
            if (tx == 0.0 || ty == 0.0) CT2xy(asSet.colourTemperature, &tx, &ty);
            ASSERT_TRUE(std::isfinite(tx) && std::isfinite(ty));
            const sim::XYZ white = rig.White();
            EXPECT_LT(DeltaEFromWhite(white, tx, ty, asSet.luminance), 1.0);
            EXPECT_NEAR(white.Y, asSet.luminance, asSet.luminance / 100 + 1.0);
        }
    }
}

}  // namespace
