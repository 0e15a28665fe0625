/*
 * Routes waits and time queries through one replaceable clock pointer, which starts at a real
 * clock built on the standard library. The virtual clock never blocks: a sleep is logged and added
 * to its counter, from which its local time is derived. ScopedClock guards must end in reverse
 * order of creation, since each puts back the pointer it found.
 */
#include "companions/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace orvane {
namespace {

class RealClock : public IClock {
public:
    void SleepMs(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    std::uint64_t NowMs() const override {
        // The steady clock is unaffected when the system time is set, so differences between
        // readings stay true durations.
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    SYSTEMTIME LocalTime() const override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm tm{};
        localtime_r(&t, &tm);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        // tm counts years from 1900 and months from 0, hence the offsets.
        return SYSTEMTIME{static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1),
                          static_cast<WORD>(tm.tm_wday), static_cast<WORD>(tm.tm_mday),
                          static_cast<WORD>(tm.tm_hour), static_cast<WORD>(tm.tm_min),
                          static_cast<WORD>(tm.tm_sec), static_cast<WORD>(ms)};
    }
};

RealClock g_realClock;
IClock* g_clock = &g_realClock;

}  // namespace

void InstallClock(IClock* clock) { g_clock = clock != nullptr ? clock : &g_realClock; }

IClock& CurrentClock() { return *g_clock; }

void VirtualClock::SleepMs(std::uint32_t milliseconds) {
    // Logged before the clock moves: a 50 ms sleep at time 100 is stored as {100, 50} and leaves
    // the time at 150.
    m_waits.push_back(Wait{m_now, milliseconds});
    m_now += milliseconds;
}

std::vector<std::uint32_t> VirtualClock::WaitLengths(std::size_t first) const {
    std::vector<std::uint32_t> lengths;
    for (std::size_t i = first; i < m_waits.size(); ++i) lengths.push_back(m_waits[i].milliseconds);
    return lengths;
}

SYSTEMTIME VirtualClock::LocalTime() const {
    // Virtual time added to the start, within the day; enough for dated profiles and logs.
    SYSTEMTIME t = m_start;
    // With the default noon start, 3723004 ms of virtual time carry through the divisions below to
    // 13:02:03.004.
    std::uint64_t ms = m_now + t.wMilliseconds + 1000ull * (t.wSecond + 60ull * (t.wMinute + 60ull * t.wHour));
    t.wMilliseconds = static_cast<WORD>(ms % 1000);
    ms /= 1000;
    t.wSecond = static_cast<WORD>(ms % 60);
    ms /= 60;
    t.wMinute = static_cast<WORD>(ms % 60);
    ms /= 60;
    t.wHour = static_cast<WORD>(ms % 24);
    return t;
}

ScopedClock::ScopedClock(IClock& clock) : m_previous(&CurrentClock()) { InstallClock(&clock); }

ScopedClock::~ScopedClock() { InstallClock(m_previous); }

}  // namespace orvane
