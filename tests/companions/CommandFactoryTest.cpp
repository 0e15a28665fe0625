// The command object factory (every call a new counted object) and the meter entry point.
#include <gtest/gtest.h>

#include "companions/VexlCommand.h"
#include "orvane/core/platform/CCalibrationDevice.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/Meter.h"

namespace {

TEST(CommandFactory, EveryCallMakesANewObjectAndDeletingItIsCounted) {
    const std::size_t live = orvane::LiveVexlCommandCount();
    const std::size_t created = orvane::CreatedVexlCommandCount();
    IVexlCommand* first = IVexlCommandFactory::CreateInstance();
    IVexlCommand* second = IVexlCommandFactory::CreateInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(orvane::LiveVexlCommandCount(), live + 2);
    delete first;
    delete second;
    EXPECT_EQ(orvane::LiveVexlCommandCount(), live);
    EXPECT_EQ(orvane::CreatedVexlCommandCount(), created + 2);
}

TEST(MeterEntryPoint, NullUntilInstalledThenTheInstalledMeter) {
    EXPECT_EQ(CCalibrationDevice::GetInstance(), nullptr);
    sim::Meter meter;
    CCalibrationDevice::SetInstance(&meter);
    EXPECT_EQ(CCalibrationDevice::GetInstance(), &meter);
    CCalibrationDevice::SetInstance(nullptr);
    EXPECT_EQ(CCalibrationDevice::GetInstance(), nullptr);
}

}  // namespace
