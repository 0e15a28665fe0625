// The replaceable clock: the virtual clock's waits and local time, and Sleep through it.
#include <gtest/gtest.h>

#include "companions/Clock.h"
#include "orvane/core/platform/Windows.h"

TEST(VirtualClock, SleepAdvancesAtOnceAndRecordsEveryWait) {
    orvane::VirtualClock clock;
    orvane::ScopedClock installed(clock);
    Sleep(100);
    Sleep(500);
    EXPECT_EQ(clock.NowMs(), 600u);
    EXPECT_EQ(clock.WaitLengths(), (std::vector<std::uint32_t>{100, 500}));
    EXPECT_EQ(clock.Waits()[1].at, 100u);
}

TEST(VirtualClock, LocalTimeFollowsVirtualTime) {
    orvane::VirtualClock clock;
    clock.SetStartTime(SYSTEMTIME{2026, 12, 2, 29, 23, 59, 59, 500});
    orvane::ScopedClock installed(clock);
    Sleep(600);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wHour, 0);
    EXPECT_EQ(now.wMinute, 0);
    EXPECT_EQ(now.wSecond, 0);
    EXPECT_EQ(now.wMilliseconds, 100);
}
