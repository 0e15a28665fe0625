// The reading gate: the limits every run judges the meter's answers by, the stuck-meter history
// as the runs feed it, and the two ways the library takes a reading through the workflow.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ReadingGate.h"
#include "sim/BasicDisplay.h"
#include "sim/World.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The floors decide whether the meter sees the screen; a value that is not a number must end the
// run like no light, whichever floor judges it.
TEST(ReadingGateLimits, FloorsCountWhatIsNotANumberAsNoLight) {
    struct Case {
        double Y;
        bool darkForBright;
        bool darkForRed;
    };
    for (const Case c : {Case{49.99, true, false}, Case{50.0, false, false}, Case{29.99, true, true},
                         Case{30.0, true, false}, Case{-0.5, true, true}, Case{kNaN, true, true},
                         Case{-kInf, true, true}, Case{kInf, false, false}}) {
        SCOPED_TRACE(c.Y);
        EXPECT_EQ(orvane::IsTooDarkForBright(c.Y), c.darkForBright);
        EXPECT_EQ(orvane::IsTooDarkForRed(c.Y), c.darkForRed);
    }
}

TEST(ReadingGateLimits, LitReadingsStayBelowTheCeilingAndNearTheLocus) {
    struct Case {
        double x, y, Y;
        bool meterLuminance;
        bool lit;
    };
    for (const Case c : {Case{0.3127, 0.3290, 100000.0, true, true}, Case{0.3127, 0.3290, 100000.5, false, false},
                         Case{0.70, 0.32, 30.0, true, true},   // x + y = 1.02: a primary with noise
                         Case{0.71, 0.32, 30.0, true, false},  // beyond the locus and its noise
                         Case{0.3127, 0.3290, 0.0, true, false}, Case{0.3127, 0.3290, -0.01, true, false},
                         Case{0.0, 0.3290, 80.0, true, false}, Case{0.3127, kNaN, 80.0, true, false},
                         Case{0.3127, 0.3290, kNaN, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.Y);
        EXPECT_EQ(orvane::IsMeterLuminance(c.Y), c.meterLuminance);
        EXPECT_EQ(orvane::IsPlausibleLitReading(c.x, c.y, c.Y), c.lit);
    }
}

TEST(ReadingGateLimits, WhiteChromaticityAndLightInEveryComponent) {
    EXPECT_TRUE(orvane::IsWhiteChromaticity(0.2, 0.6));
    EXPECT_TRUE(orvane::IsWhiteChromaticity(0.6, 0.2));
    EXPECT_FALSE(orvane::IsWhiteChromaticity(0.199, 0.33));
    EXPECT_FALSE(orvane::IsWhiteChromaticity(0.31, 0.601));
    EXPECT_FALSE(orvane::IsWhiteChromaticity(kNaN, 0.33));

    const double lit[3] = {95.0, 100.0, 108.0};
    EXPECT_TRUE(orvane::HasLightInEach(lit));
    for (const double bad : {0.0, -1.0, kNaN, kInf}) {
        for (int i = 0; i < 3; ++i) {
            double v[3] = {95.0, 100.0, 108.0};
            v[i] = bad;
            EXPECT_FALSE(orvane::HasLightInEach(v)) << "component " << i << " = " << bad;
        }
    }
}

// The gamma run asks for more stored readings before it trusts the history than the other runs;
// a reading counts by its whole cd/m2.
TEST(ReadingGateStuck, StuckOnlyAfterMoreThanTheStoredReadingsTheRunAsksFor) {
    for (const int storedBefore : {5, 15}) {
        SCOPED_TRACE(storedBefore);
        auto history = std::make_unique<std::int32_t[]>(orvane::kLuminanceHistorySize);
        std::int32_t count = 0;
        int firstStuck = -1;
        for (int reading = 0; reading < 30 && firstStuck < 0; ++reading) {
            const double Y = reading % 2 == 0 ? 212.1 : 212.9;  // the same whole number
            if (orvane::StoreAndCheckStuck(history.get(), count, Y, storedBefore)) firstStuck = reading;
        }
        // Eleven equal readings are needed in any case (the eleventh has index 10).
        EXPECT_EQ(firstStuck, storedBefore < 10 ? 10 : storedBefore + 1);
    }
}

TEST(ReadingGateStuck, AFullHistoryStillSeesAStuckMeter) {
    auto history = std::make_unique<std::int32_t[]>(orvane::kLuminanceHistorySize);
    std::int32_t count = 0;
    for (int i = 0; i < 60; ++i) EXPECT_FALSE(orvane::StoreAndCheckStuck(history.get(), count, 300.0 - i, 15));
    int readings = 0;
    bool stuck = false;
    while (!stuck && readings < 20) {
        stuck = orvane::StoreAndCheckStuck(history.get(), count, 180.4, 15);
        ++readings;
    }
    EXPECT_TRUE(stuck);
    EXPECT_EQ(readings, 11);
    EXPECT_EQ(count, orvane::kLuminanceHistorySize);
}

// One simulated host whose display shows full white, read through the process's workflow.
class ReadingGateMeter : public ::testing::Test {
protected:
    void SetUp() override {
        world.Emplace<sim::BasicDisplay>();
        world.gui.DrawColorPatch(255, 255, 255);
        world.meter.SetNoise(0.0);
        workflow = COrvaneWorkflow::GetInstance();
        ASSERT_NE(workflow, nullptr);
    }

    sim::World world;
    COrvaneWorkflow* workflow = nullptr;
    std::array<float, 3> values{};
};

TEST_F(ReadingGateMeter, AReadingInAColourSpaceSelectsItFirst) {
    const sim::XYZ light = world.LightAt(world.MeterX(), world.MeterY());
    workflow->SetColSpace(0);
    ASSERT_TRUE(orvane::ReadInColourSpace(workflow, 0, 1, values.data()));
    EXPECT_EQ(world.meter.ColorSpace(), 1);
    EXPECT_NEAR(values[0], light.X, 1e-3);
    EXPECT_NEAR(values[1], light.Y, 1e-3);
    EXPECT_NEAR(values[2], light.Z, 1e-3);

    ASSERT_TRUE(orvane::ReadInColourSpace(workflow, 0, 0, values.data()));
    EXPECT_EQ(world.meter.ColorSpace(), 0);
    EXPECT_NEAR(values[2], sim::ToxyY(light).Y, 1e-3);
}

TEST_F(ReadingGateMeter, ReadingsThatAreNotNumbersOrNotThereAreRefused) {
    for (const double bad : {kNaN, kInf}) {
        SCOPED_TRACE(bad);
        world.meter.QueueReading({bad, 100.0, 90.0});
        EXPECT_FALSE(orvane::ReadInColourSpace(workflow, 0, 1, values.data()));
        world.meter.QueueReading({95.0, 100.0, bad});
        EXPECT_FALSE(orvane::ReadAfterPatternChange(workflow, 0, values.data()));
    }
    EXPECT_TRUE(orvane::ReadAfterPatternChange(workflow, 0, values.data()));
    EXPECT_FALSE(orvane::ReadAfterPatternChange(nullptr, 0, values.data()));
    EXPECT_FALSE(orvane::ReadInColourSpace(nullptr, 0, 0, values.data()));
}

}  // namespace
