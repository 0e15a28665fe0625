// The kind-4 white balance and its maximum-luminance pass against a hostile host: replies dropped
// or damaged, a display that falls silent, readings that fail or make no sense, a user interface
// that throws or stops, absurd targets. Every run must end, let nothing out, put back what the
// class promises, and claim success only when the display shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "companions/PowerFeatures.h"
#include "sim/Hostile.h"
#include "tests/whitebalance/AutoCalibrationNucRig.h"

namespace {

using namespace nuc_test;

constexpr std::uint32_t kSeeds = 200;

// What the host asks for: the rig's sound target, or absurd values where the seed says so.
void SetTargets(NucRig& b, sim::Hostile& hostile) {
    if (!hostile.Absurd()) return;
    if (hostile.Uniform(0.0, 1.0) < 0.5) b.target.luminance = hostile.AbsurdInt();
    if (hostile.Uniform(0.0, 1.0) < 0.5) b.target.maxLuminance = hostile.AbsurdInt();
    if (hostile.Uniform(0.0, 1.0) < 0.5) b.target.colourTemperature = hostile.AbsurdInt();
    if (hostile.Uniform(0.0, 1.0) < 0.5) b.target.x = hostile.AbsurdDouble();
    if (hostile.Uniform(0.0, 1.0) < 0.5) b.target.y = hostile.AbsurdDouble();
    b.SetTarget();
}

// The 0xA3 lock, when a run lifted it, was put back afterwards (sent; a silent display may not
// take it).
bool LockPutBack(const NucRig& b) {
    const std::vector<std::uint8_t> lift = {3, 0, 3};
    const std::vector<std::uint8_t> restore = {3, 1, 3};
    bool lifted = false;
    bool restored = false;
    for (const sim::HandlerCall& c : b.world.handler.CallsOf(0xA3)) {
        if (c.data == lift) lifted = true;
        if (lifted && c.data == restore) restored = true;
    }
    return !lifted || restored;
}

// After a white balance that claims success: the result is the white the display shows, and the
// display shows it again after a power cycle.
void ExpectTheDisplayShowsTheResult(NucRig& b, bool soundTargets) {
    b.world.handler.Faults().Clear();
    const AutoCalibNucTargetData r = b.cal->GetResultData();
    const sim::xyY shown = b.ShownWhite();
    EXPECT_NEAR(r.x, shown.x, 0.01);
    EXPECT_NEAR(r.y, shown.y, 0.01);
    EXPECT_NEAR(r.luminance, shown.Y, 0.05 * shown.Y + 1.0);
    if (soundTargets) {
        EXPECT_LT(DeltaE(b.Target(), shown), 1.5);
    }
    b.display->PowerCycle();
    const sim::xyY after = b.ShownWhite();
    EXPECT_NEAR(after.x, shown.x, 0.002);
    EXPECT_NEAR(after.Y, shown.Y, 0.01 * shown.Y);
}

TEST(NucHostile, EveryRunEndsRestoresAndClaimsOnlyWhatTheDisplayShows) {
    int succeeded = 0;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        sim::Hostile hostile(seed);
        const bool maxPass = seed % 3 == 0;
        NucOptions options;
        options.seed = seed % 7 + 1;
        options.firmware = seed % 2 == 0 ? kOldFirmware : kNewFirmware;
        NucRig b(options);
        const double panelWhite = b.world.panel.WhiteLight().Y;
        const Snapshot before = Take(*b.display);
        SetTargets(b, hostile);
        SCOPED_TRACE("seed " + std::to_string(seed) + (maxPass ? ", maximum luminance: " : ", white balance: ") +
                     hostile.Describe());

        hostile.Arm(b.world);
        bool ok = false;
        try {
            ok = maxPass ? b.cal->GetMaxLuminance() : b.cal->ExecuteCalibration();
        } catch (...) {
            ADD_FAILURE() << "an exception left the class";
        }
        hostile.Disarm();

        EXPECT_FALSE(hostile.Runaway());
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
        EXPECT_TRUE(LockPutBack(b));
        if (hostile.Clean()) {
            EXPECT_TRUE(ok);
        }
        // The generated pattern is off at the end, unless the display stopped listening.
        if (ok || !hostile.DisplayFaulty()) {
            EXPECT_EQ(b.display->Register(0x50), 0);
        }
        if (!ok) continue;
        ++succeeded;
        if (maxPass) {
            const AutoCalibNucTargetData& r = b.cal->GetResultData();
            EXPECT_GE(r.maxLuminance, 50);
            EXPECT_LE(r.maxLuminance, 1.05 * panelWhite);
            // The pass puts the display's own values back.
            if (!hostile.DisplayFaulty()) {
                EXPECT_EQ(Take(*b.display), before);
            }
        } else {
            ExpectTheDisplayShowsTheResult(b, !hostile.Absurd());
        }
    }
    // Most seeds leave the run a chance; a test whose runs all fail would judge nothing.
    EXPECT_GT(succeeded, static_cast<int>(kSeeds) / 4);
}

}  // namespace
