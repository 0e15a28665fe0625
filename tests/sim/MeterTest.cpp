// The simulated meter: colour spaces, queued readings, availability, failures, misplacement and
// noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/Meter.h"

namespace {

// Gives a simulated meter a known light, reads it into three floats and compares the result with
// that light, a queued reading or the state the meter reports afterwards. Each test builds its own
// meters, so noise, call records and fault switches start afresh. Tests that need close values
// turn the noise off first. The colour space decides how a result is indexed: Y is the third value
// in space 0 but the second in space 1.
const sim::XYZ kLight = sim::ToXYZ({0.3127, 0.3290, 200.0});

// The buffer starts at -1, a value no test expects from a light, so a failed call that writes
// nothing can be told from a reading of 0.
std::array<float, 3> Read(sim::Meter& meter) {
    std::array<float, 3> v = {-1.f, -1.f, -1.f};
    meter.Measure(v.data(), 0, 0, 0);
    return v;
}

// Without noise the readings can be held to tolerances such as 1e-5 in x and y. The callback
// captures nothing, so it stays valid when the meter is returned by value.
sim::Meter ExactMeter() {
    sim::Meter meter;
    meter.SetNoise(0.0);
    meter.SetLightSource([] { return kLight; });
    return meter;
}

TEST(Meter, GivesTheLightInTheColourSpaceLastSelected) {
    sim::Meter meter = ExactMeter();
    const auto xyY = Read(meter);  // space 0 by default
    EXPECT_NEAR(xyY[0], 0.3127, 1e-5);
    EXPECT_NEAR(xyY[1], 0.3290, 1e-5);
    EXPECT_NEAR(xyY[2], 200.0, 1e-3);

    // Only the form of the light changes: x = 0.3127, y = 0.3290 and Y = 200 become X = 0.3127 /
    // 0.3290 * 200, about 190.1, and Z about 217.8.
    meter.SetColorSpace(1);
    const auto XYZ = Read(meter);
    EXPECT_NEAR(XYZ[0], kLight.X, 1e-3);
    EXPECT_NEAR(XYZ[1], kLight.Y, 1e-3);
    EXPECT_NEAR(XYZ[2], kLight.Z, 1e-3);

    // All three reading operations fill three values and record their arguments.
    std::array<float, 3> v{};
    meter.SetDevice(4);
    meter.CalibStage4ColorOper(v.data(), 1, 1, 0);
    EXPECT_NEAR(v[1], kLight.Y, 1e-3);
    meter.CalibColorChangeOper(v.data(), 0, 0);
    meter.Measure(v.data(), 3, 2, 100);
    const auto calls = meter.ReadingCalls();
    // Two calls through Read and three direct ones make five records, so entry 2 is the first
    // taken after SetDevice(4) and entry 4 is the last Measure.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2].op, sim::MeterCall::Op::CalibStage4ColorOper);
    EXPECT_EQ(calls[2].count, 1);
    EXPECT_EQ(calls[2].a, 1);
    EXPECT_EQ(calls[2].device, 4);
    EXPECT_EQ(calls[2].space, 1);
    EXPECT_EQ(calls[4].colourMode, 3);
    EXPECT_EQ(calls[4].a, 2);
    EXPECT_EQ(calls[4].b, 100);
    EXPECT_EQ(meter.Readings(), 5);
}

TEST(Meter, QueuedReadingsComeFirstThenTheLight) {
    sim::Meter meter = ExactMeter();
    meter.QueueReading(sim::ToXYZ({0.64, 0.33, 50.0}));
    EXPECT_NEAR(Read(meter)[2], 50.0, 1e-3);
    EXPECT_NEAR(Read(meter)[2], 200.0, 1e-3);
}

TEST(Meter, AvailabilityPerDeviceCode) {
    sim::Meter meter;
    meter.SetAvailable(2, false);
    EXPECT_TRUE(meter.IsDeviceAvailable(0));
    EXPECT_FALSE(meter.IsDeviceAvailable(2));
    EXPECT_TRUE(meter.IsDeviceAvailable(4));
}

TEST(Meter, FailingMeterLeavesTheBufferAndDisconnects) {
    sim::Meter meter = ExactMeter();
    // The argument counts from 0: readings 0 and 1 succeed and the third fails.
    meter.FailFromReading(2);
    EXPECT_NEAR(Read(meter)[2], 200.0, 1e-3);
    EXPECT_NEAR(Read(meter)[2], 200.0, 1e-3);
    EXPECT_TRUE(meter.IsDeviceAvailable(0));
    const auto failed = Read(meter);
    EXPECT_EQ(failed, (std::array<float, 3>{-1.f, -1.f, -1.f}));
    EXPECT_FALSE(meter.IsDeviceAvailable(0));
    EXPECT_TRUE(meter.Disconnected());
    // The failed attempt is still recorded and counted, but marked as not delivered.
    EXPECT_FALSE(meter.ReadingCalls().back().delivered);
    EXPECT_EQ(meter.Readings(), 3);
}

TEST(Meter, MisplacedSeesDimSteadyAmbientAndStuckRepeats) {
    sim::Meter meter;
    meter.SetNoise(0.001);
    meter.SetLightSource([] { return kLight; });
    meter.SetMisplaced(true);
    std::vector<float> luminances;
    for (int i = 0; i < 5; ++i) luminances.push_back(Read(meter)[2]);
    for (float y : luminances) EXPECT_NEAR(y, sim::Meter::kAmbientLuminance, 0.01);

    meter.SetMisplaced(false);
    // This reading must come before SetStuck, as it is the one repeated. Noise is on, so exact
    // equality points to a repeat and not to a new measurement of the same light.
    const auto first = Read(meter);
    meter.SetStuck(true);
    meter.QueueReading(sim::ToXYZ({0.64, 0.33, 50.0}));  // ignored while stuck
    EXPECT_EQ(Read(meter), first);
    EXPECT_EQ(Read(meter), first);
    meter.SetStuck(false);
    // The reading queued while the meter was stuck was kept, not dropped, and comes out now.
    EXPECT_NEAR(Read(meter)[2], 50.0, 0.5);
}

TEST(Meter, NoiseIsDeterministicForASeed) {
    auto series = [](std::uint32_t seed) {
        // A new meter per call restarts the noise from its seed, so equal seeds must give 20
        // identical values.
        sim::Meter meter(seed);
        meter.SetLightSource([] { return kLight; });
        std::vector<float> ys;
        for (int i = 0; i < 20; ++i) ys.push_back(Read(meter)[2]);
        return ys;
    };
    const auto a = series(7);
    EXPECT_EQ(a, series(7));
    EXPECT_NE(a, series(8));
}

// The default noise has a relative part and an absolute floor: bright light varies by about
// 0.2 %, dim light by about the floor, and the whole range is used.
TEST(Meter, DefaultNoiseHasARelativePartAndAnAbsoluteFloor) {
    for (const double luminance : {200.0, 0.3, 0.0}) {
        SCOPED_TRACE(luminance);
        const sim::XYZ light = sim::ToXYZ({0.3127, 0.3290, luminance});
        sim::Meter meter(3);
        meter.SetColorSpace(1);
        meter.SetLightSource([light] { return light; });
        // At luminance 0 the relative part vanishes and the bound is the floor alone.
        const double bound = luminance * sim::Meter::kDefaultRelativeNoise + sim::Meter::kDefaultNoiseFloor;
        double largest = 0.0;
        for (int i = 0; i < 400; ++i) {
            const auto v = Read(meter);
            for (float value : v) ASSERT_GE(value, 0.0f);
            const double deviation = std::fabs(v[1] - luminance);
            // The small slack allows for rounding, since the readings are floats and the bound is
            // a double.
            EXPECT_LE(deviation, bound * 1.0001 + 1e-4);
            largest = std::max(largest, deviation);
        }
        // Black readings are clipped at 0, so only half the range shows there.
        EXPECT_GT(largest, (luminance > 0.0 ? 0.8 : 0.4) * bound);
    }
}

// Below its floor a meter may report black as exactly 0: the luminance, or the chromaticity;
// in X, Y, Z both give zeros. Above the floor, and with the option off, readings are as usual.
TEST(Meter, BlackBelowTheFloorCanReadExactlyZero) {
    using Black = sim::Meter::Black;
    struct Case {
        Black mode;
        int space;
        double luminance;
        std::array<bool, 3> zero;  // which of the three values must be exactly 0
    };
    const Case cases[] = {
        {Black::ZeroLuminance, 0, 0.01, {false, false, true}},
        {Black::ZeroChromaticity, 0, 0.01, {true, true, false}},
        {Black::ZeroLuminance, 1, 0.01, {true, true, true}},
        {Black::ZeroChromaticity, 1, 0.01, {true, true, true}},
        {Black::ZeroLuminance, 0, 0.05, {false, false, false}},
        {Black::ZeroChromaticity, 1, 0.05, {false, false, false}},
        {Black::Noisy, 0, 0.01, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << ", space " << c.space << ", Y "
                                        << c.luminance);
        sim::Meter meter;
        // With the noise off, a zero must come from the black mode and not from noise clipped at
        // 0.
        meter.SetNoise(0.0);
        meter.SetBlack(c.mode);
        meter.SetColorSpace(c.space);
        const sim::XYZ light = sim::ToXYZ({0.3127, 0.3290, c.luminance});
        meter.SetLightSource([light] { return light; });
        const auto v = Read(meter);
        for (std::size_t i = 0; i < 3; ++i) {
            if (c.zero[i]) {
                EXPECT_EQ(v[i], 0.0f) << i;
            } else {
                EXPECT_GT(v[i], 0.0f) << i;
            }
        }
    }
}

}  // namespace
