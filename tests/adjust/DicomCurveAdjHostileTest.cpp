// DICOM curve adjustment against a hostile host: seeded runs with damaged, lost and silent
// display replies, readings that are not readings, and a user interface that throws or stops.
// Every run must end, let nothing escape, claim success only when the display itself shows
// the stored curve, and leave the lock, the pattern and the power features as promised.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/PowerFeatures.h"
#include "orvane/adjust/DicomCurveAdj.h"
#include "sim/GsdfReference.h"
#include "sim/Hostile.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"

namespace {

constexpr int kModel = 0x70;
constexpr int kWall = 2;

// The display's own luminance for a full-screen grey of an 8-bit level.
double GreyLuminance(sim::World& world, sim::Kind4Display& d, int level) {
    const int saved[8] = {d.Register(0xE5), d.Register(0xE6), d.Register(0xE7), d.Register(0xE8),
                          d.Register(0x51), d.Register(0x5E), d.Register(0x5F), d.Register(0x50)};
    d.ShowFullScreenGrey(level);
    const double Y = world.LightAt(world.MeterX(), world.MeterY()).Y;
    const int regs[8] = {0xE5, 0xE6, 0xE7, 0xE8, 0x51, 0x5E, 0x5F, 0x50};
    for (int i = 0; i < 8; ++i) d.SetRegister(regs[i], saved[i]);
    return Y;
}

// Largest deviation (percent) of the display's contrast per JND from the GSDF's over the 18
// verification levels, from the display's light.
double WorstGsdfDeviation(sim::World& world, sim::Kind4Display& d) {
    sim::gsdf::GreyRamp L{};
    for (std::size_t i = 0; i < L.size(); ++i) {
        L[i] = std::max(GreyLuminance(world, d, 15 * static_cast<int>(i)), sim::gsdf::StandardLuminance(1.0));
    }
    return sim::gsdf::WorstDeviation(L);
}

// The display's EEPROM as a calibration left it (a complete register list whose matrix is a
// mild gain), or with no list stored.
void StoreCalibration(sim::Kind4Display& d, bool stored) {
    d.SetEeprom(0x81, stored ? 1 : 0);
    if (!stored) return;
    for (int e = 0; e < 9; ++e) {
        const int reg = 0x40 + e;
        const int value = e % 4 == 0 ? 0xF000 : 0x0100;
        const int at = 0xC904 + 4 * (10 + e);
        const int bytes[4] = {reg >> 8, reg & 0xFF, value >> 8, value & 0xFF};
        for (int i = 0; i < 4; ++i) d.SetEeprom(at + i, bytes[i]);
    }
}

class DicomHostile : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DicomHostile, EndsSafelyAndClaimsOnlyWhatTheDisplayShows) {
    // Fixed seeds: a failure names its seed and reproduces with it.
    const std::uint32_t first = GetParam();
    for (std::uint32_t seed = first; seed < first + 50; ++seed) {
        orvane::ScopedLFDModels models({orvane::LFDModel{kModel, "", 4, false, false, false, false}});
        sim::WorldSettings ws;
        ws.record.modelCode = kModel;
        ws.panelSeed = seed;
        ws.meterSeed = seed + 7;
        sim::World world(ws);
        sim::Kind4Settings ks;
        ks.backlight = 80;
        sim::Kind4Display& display = world.Emplace<sim::Kind4Display>(ks);
        sim::Hostile hostile(seed);
        StoreCalibration(display, hostile.Uniform(0.0, 1.0) < 0.5);
        display.SetValueA3(hostile.Uniform(0.0, 1.0) < 0.8 ? 0x08 : 0x00);
        const int lockBefore = display.ValueA3() & 0x08;
        orvane::PowerFeatures::Instance().Reset();

        auto cal = std::make_unique<DicomCurveAdj>();
        cal->Initialize(&world.handler, &world.record, 0, kWall, true);
        cal->SetCalibrationGUIHelper(&world.gui);
        cal->SetNumberOfSteps(hostile.Absurd() ? hostile.AbsurdInt() : 128);

        hostile.Arm(world);
        bool ok = false;
        try {
            ok = cal->ExecuteCalibration();
        } catch (...) {
            ADD_FAILURE() << "an exception left the run; seed " << seed << ": " << hostile.Describe();
        }
        hostile.Disarm();
        const std::string what = "seed " + std::to_string(seed) + ": " + hostile.Describe();

        ASSERT_FALSE(hostile.Runaway()) << what;
        if (hostile.Clean() && !hostile.Absurd()) {
            EXPECT_TRUE(ok) << what;
        }
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn()) << what;
        if (!hostile.DisplayFaulty()) {
            // A display that kept answering has its lock back and no pattern left on.
            EXPECT_EQ(display.ValueA3() & 0x08, lockBefore) << what;
            EXPECT_EQ(display.Register(0x50), 0) << what;
        }
        if (!ok) continue;
        // Success shows in the display: one enabled table for the three channels, the same table
        // in the EEPROM, complete, and a grey ramp on the curve.
        const std::vector<int>& shown = display.ShownTGamma(0);
        EXPECT_TRUE(display.TGammaEnabled()) << what;
        EXPECT_EQ(display.ShownTGamma(1), shown) << what;
        EXPECT_EQ(display.ShownTGamma(2), shown) << what;
        for (int base : {0xD000, 0xD800, 0xE000}) {
            const std::vector<int> bytes = display.EepromBytes(base, 2048);
            for (std::size_t i = 0; i < 1024; ++i) {
                ASSERT_EQ((bytes[2 * i] << 8) | bytes[2 * i + 1], shown[i]) << what << " " << std::hex << base;
            }
        }
        EXPECT_EQ(display.Eeprom(0x83), 1) << what;
        EXPECT_LT(WorstGsdfDeviation(world, display), 10.0) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DicomHostile, ::testing::Values(1u, 51u, 101u, 151u, 201u, 251u));

}  // namespace
