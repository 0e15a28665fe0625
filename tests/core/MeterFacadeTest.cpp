// The meter facade: one per process, its published values, the measuring calls and their colour
// spaces, and what it does without a usable meter.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "orvane/core/COrvaneWorkflow.h"
#include "sim/BasicDisplay.h"
#include "sim/World.h"

namespace {

// Drives the process-wide facade against a simulated meter that records each call made to it, then
// checks the values handed back and the recorded calls. The fixture builds a new world for each
// test, shows full white and turns meter noise off, so readings can be compared with the light the
// simulation computes. Result buffers start with values no reading could give, which shows whether
// a failed call wrote to them. The facade outlives each test, so state set in it can carry over;
// the last test also swaps the installed meter and must put the earlier one back.
constexpr float kUntouched = -7.0f;
// A real colour temperature is positive, so finding this value afterwards proves that nothing was
// written.
constexpr int kUntouchedCct = -1234;

using Op = sim::MeterCall::Op;

// One simulated host whose display shows full white, measured by the installed meter.
class MeterFacadeTest : public ::testing::Test {
protected:
    // White is drawn after the display is in place, so there is light to measure. The ASSERT is
    // fatal, and googletest then skips the test body, so the tests can use m_facade without
    // checking it.
    void SetUp() override {
        m_world.Emplace<sim::BasicDisplay>();
        m_world.gui.DrawColorPatch(255, 255, 255);
        m_world.meter.SetNoise(0.0);
        m_facade = COrvaneWorkflow::GetInstance();
        ASSERT_NE(m_facade, nullptr);
    }

    // Returns a copy of the calls recorded from index `first` on. Take the size of the record just
    // before the call under test and pass it here; the copy stays valid while later calls extend
    // the record.
    std::vector<sim::MeterCall> CallsSince(std::size_t first) const {
        const auto& calls = m_world.meter.Calls();
        return {calls.begin() + static_cast<std::ptrdiff_t>(first), calls.end()};
    }

    sim::World m_world;
    COrvaneWorkflow* m_facade = nullptr;
    std::array<float, 3> m_values{kUntouched, kUntouched, kUntouched};
    int m_cct = kUntouchedCct;
};

TEST_F(MeterFacadeTest, OneFacadeForTheProcess) {
    EXPECT_EQ(COrvaneWorkflow::GetInstance(), m_facade);
    EXPECT_EQ(fnOrvaneWorkflow(), 42);
    EXPECT_EQ(nOrvaneWorkflow, 0);
}

// The zero start values are checked on a separate object because the shared facade may already
// hold values from an earlier test. The setter takes target luminance, maximum luminance and
// colour temperature in that order; 180 and 150 differ so that a swap would show.
TEST_F(MeterFacadeTest, PublishedValuesAreZeroUntilSetThenReadBack) {
    COrvaneWorkflow fresh;
    EXPECT_EQ(fresh.GetTargetLumValue(), 0);
    EXPECT_EQ(fresh.GetMaxLumValue(), 0);
    EXPECT_EQ(fresh.GetTargetCT(), 0);
    for (COrvaneWorkflow* facade : {&fresh, m_facade}) {
        facade->SetMaxPossibleValues(180, 150, 6500);
        EXPECT_EQ(facade->GetTargetLumValue(), 180);
        EXPECT_EQ(facade->GetMaxLumValue(), 150);
        EXPECT_EQ(facade->GetTargetCT(), 6500);
    }
}

// What a plain measurement must pass to the meter for a device code. Only 4 and 2 have arguments
// of their own; the other codes listed, -1 included, get 0 and 0.
struct DeviceCase {
    int device;
    int a;
    int b;
};

// The last two arguments of the plain measurement by device code.
constexpr DeviceCase kDeviceCases[] = {{4, 1, 0}, {2, 2, 100}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, {-1, 0, 0}};

TEST_F(MeterFacadeTest, EachMeasuringCallChecksSelectsAndPassesItsArguments) {
    const sim::xyY white = m_world.MeasureAtMeter();
    // Guards against a dark display, where the comparisons below would prove little.
    ASSERT_GT(white.Y, 50.0);
    m_facade->SetColSpace(0);
    for (const DeviceCase& c : kDeviceCases) {
        std::size_t first = m_world.meter.Calls().size();
        // The 9 has no effect on the expected values; it is there to be found again as the colour
        // mode of the recorded Measure call.
        ASSERT_TRUE(m_facade->DoMeasure(c.device, m_values.data(), &m_cct, 9)) << c.device;
        auto calls = CallsSince(first);
        // Exactly three calls, in the order availability, selection, reading. The ASSERT also
        // keeps the indexing below within the vector.
        ASSERT_EQ(calls.size(), 3u) << c.device;
        EXPECT_EQ(calls[0].op, Op::IsDeviceAvailable);
        EXPECT_EQ(calls[0].device, c.device);
        EXPECT_EQ(calls[1].op, Op::SetDevice);
        EXPECT_EQ(calls[1].device, c.device);
        EXPECT_EQ(calls[2].op, Op::Measure);
        EXPECT_EQ(calls[2].colourMode, 9);
        EXPECT_EQ(calls[2].a, c.a) << c.device;
        EXPECT_EQ(calls[2].b, c.b) << c.device;
        EXPECT_NEAR(m_values[0], white.x, 1e-6);
        EXPECT_NEAR(m_values[1], white.y, 1e-6);
        EXPECT_NEAR(m_values[2], white.Y, 1e-3);

        first = m_world.meter.Calls().size();
        // This call passes 0 and 0 for every device, including 2 and 4, which get other arguments
        // in the plain measurement.
        ASSERT_TRUE(m_facade->DoCalibColorChangeOper(c.device, m_values.data()));
        calls = CallsSince(first);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1].device, c.device);
        EXPECT_EQ(calls[2].op, Op::CalibColorChangeOper);
        EXPECT_EQ(calls[2].a, 0);
        EXPECT_EQ(calls[2].b, 0);

        first = m_world.meter.Calls().size();
        ASSERT_TRUE(m_facade->DoCalibStage4ColorOper(c.device, m_values.data(), 1));
        calls = CallsSince(first);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1].device, c.device);
        EXPECT_EQ(calls[2].op, Op::CalibStage4ColorOper);
        EXPECT_EQ(calls[2].count, 1);
        EXPECT_EQ(calls[2].a, 1);
        EXPECT_EQ(calls[2].b, 0);
    }
}

// The same light is read twice. In space 1 the buffer holds X, Y and Z; in space 0 it holds x, y
// and Y, where x = X / (X + Y + Z). For X 95.05, Y 100 and Z 108.9 that gives x = 0.3127.
TEST_F(MeterFacadeTest, ReadingsComeInTheColourSpaceLastChosen) {
    const sim::XYZ light = m_world.LightAt(m_world.MeterX(), m_world.MeterY());
    m_facade->SetColSpace(1);
    EXPECT_EQ(m_world.meter.ColorSpace(), 1);
    ASSERT_TRUE(m_facade->DoCalibColorChangeOper(0, m_values.data()));
    EXPECT_NEAR(m_values[0], light.X, 1e-3);
    EXPECT_NEAR(m_values[1], light.Y, 1e-3);
    EXPECT_NEAR(m_values[2], light.Z, 1e-3);

    m_facade->SetColSpace(0);
    ASSERT_TRUE(m_facade->DoCalibColorChangeOper(0, m_values.data()));
    const sim::xyY c = sim::ToxyY(light);
    EXPECT_NEAR(m_values[0], c.x, 1e-6);
    EXPECT_NEAR(m_values[2], c.Y, 1e-3);

    m_facade->SetCalibDevice(4);
    EXPECT_EQ(m_world.meter.SelectedDevice(), 4);
}

TEST_F(MeterFacadeTest, ColourTemperatureOfTheReading) {
    struct Light {
        double x, y, cct;
    } lights[] = {{0.3127, 0.3290, 6504}, {0.4476, 0.4074, 2856}, {0.2831, 0.2971, 9300}};
    m_facade->SetColSpace(0);
    for (const Light& light : lights) {
        // A queued reading replaces the light of the display. For x 0.3127, y 0.3290 and Y 150,
        // the XYZ is about 142.6, 150 and 163.4, and the facade has to get back to about 6504 from
        // it.
        m_world.meter.QueueReading(sim::ToXYZ({light.x, light.y, 150.0}));
        ASSERT_TRUE(m_facade->DoMeasure(0, m_values.data(), &m_cct, 0));
        EXPECT_NEAR(m_cct, light.cct, 30) << light.cct;
    }
    // A null result pointer is allowed.
    EXPECT_TRUE(m_facade->DoMeasure(0, m_values.data(), nullptr, 0));
}

TEST_F(MeterFacadeTest, UnavailableMeterLeavesBuffersUntouched) {
    for (int device : {0, 2, 4}) {
        m_world.meter.SetAvailable(device, false);
        const std::size_t first = m_world.meter.Calls().size();
        EXPECT_FALSE(m_facade->DoMeasure(device, m_values.data(), &m_cct, 0));
        EXPECT_FALSE(m_facade->DoCalibColorChangeOper(device, m_values.data()));
        EXPECT_FALSE(m_facade->DoCalibStage4ColorOper(device, m_values.data(), 1));
        // Availability is the only thing asked: an absent device must not be selected or measured.
        for (const sim::MeterCall& call : CallsSince(first)) EXPECT_EQ(call.op, Op::IsDeviceAvailable);
        EXPECT_EQ(m_values, (std::array<float, 3>{kUntouched, kUntouched, kUntouched}));
        EXPECT_EQ(m_cct, kUntouchedCct);
    }
}

TEST_F(MeterFacadeTest, ReadingTheMeterReportsAsFailedFailsAndLeavesTheBufferAlone) {
    // The meter drops out during the reading: its failure is the facade's, and what the buffer
    // held is not passed on as a reading.
    m_world.meter.FailFromReading(m_world.meter.Readings());
    // These numbers would pass for a genuine warm white, so a facade that judged success by the
    // contents of the buffer and not by the meter's result would return true here.
    m_values = {0.4476f, 0.4074f, 80.0f};
    m_cct = -7;
    EXPECT_FALSE(m_facade->DoMeasure(0, m_values.data(), &m_cct, 0));
    EXPECT_EQ(m_values, (std::array<float, 3>{0.4476f, 0.4074f, 80.0f}));
    EXPECT_EQ(m_cct, -7);
    // From then on the meter reports itself gone.
    EXPECT_FALSE(m_facade->DoCalibColorChangeOper(0, m_values.data()));
}

TEST_F(MeterFacadeTest, ConversionsIgnoreNullPointers) {
    double x = -1.0;
    double y = -1.0;
    // With one pointer null the other is not written either: x keeps its -1.0 although its own
    // pointer is valid.
    m_facade->CTToXY(6504, &x, nullptr);
    m_facade->CTToXY(6504, nullptr, &y);
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -1.0);
    m_facade->XYToCT(0.3127, 0.3290, nullptr);

    m_facade->CTToXY(6504, &x, &y);
    EXPECT_NEAR(x, 0.3127, 0.0005);
    EXPECT_NEAR(y, 0.3290, 0.0005);
    m_facade->XYToCT(0.4476, 0.4074, &m_cct);
    EXPECT_NEAR(m_cct, 2856, 30);
}

TEST(MeterFacadeWithoutMeter, MeasuringFailsUntilAMeterIsInstalled) {
    // The installed meter is shared by the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    CCalibrationDevice* const before = CCalibrationDevice::GetInstance();
    CCalibrationDevice::SetInstance(nullptr);
    COrvaneWorkflow* facade = COrvaneWorkflow::GetInstance();
    ASSERT_NE(facade, nullptr);
    std::array<float, 3> values{kUntouched, kUntouched, kUntouched};
    int cct = kUntouchedCct;
    EXPECT_FALSE(facade->DoMeasure(0, values.data(), &cct, 0));
    EXPECT_FALSE(facade->DoCalibColorChangeOper(4, values.data()));
    EXPECT_FALSE(facade->DoCalibStage4ColorOper(2, values.data(), 1));
    // Without a meter these two have nothing to pass the choice to and must simply return.
    facade->SetColSpace(1);
    facade->SetCalibDevice(4);
    EXPECT_EQ(values, (std::array<float, 3>{kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(cct, kUntouchedCct);
    {
        // A meter installed after the facade was made is the one it measures with.
        sim::World world;
        world.meter.QueueReading(sim::ToXYZ({0.3127, 0.3290, 120.0}));
        world.meter.SetNoise(0.0);
        // Space 0 is chosen again because the earlier choice of 1 was made without this meter. It
        // matters for the check below: the third value is then Y, 120, whereas in XYZ it would be
        // Z, about 130.7.
        facade->SetColSpace(0);
        EXPECT_TRUE(facade->DoMeasure(0, values.data(), &cct, 0));
        EXPECT_NEAR(values[2], 120.0f, 1e-3);
        EXPECT_EQ(world.meter.Readings(), 1);
    }
    // And once it is gone again, nothing is measured.
    CCalibrationDevice::SetInstance(nullptr);
    EXPECT_FALSE(facade->DoMeasure(0, values.data(), &cct, 0));
    CCalibrationDevice::SetInstance(before);
}

}  // namespace
