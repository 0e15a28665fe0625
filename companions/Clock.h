#pragma once
// The one clock every wait of the library goes through. By default it really sleeps; tests and the
// simulator install a VirtualClock, which advances at once and records every wait.
#include <cstdint>
#include <vector>

#include "orvane/core/platform/Windows.h"

namespace orvane {

class IClock {
public:
    virtual ~IClock() = default;
    virtual void SleepMs(std::uint32_t milliseconds) = 0;
    // Milliseconds since an arbitrary start.
    virtual std::uint64_t NowMs() const = 0;
    virtual SYSTEMTIME LocalTime() const = 0;
};

// Installs clock for all later waits; null puts the real clock back. Not owned.
void InstallClock(IClock* clock);
IClock& CurrentClock();

class VirtualClock : public IClock {
public:
    struct Wait {
        std::uint64_t at;  // virtual time when the wait began
        std::uint32_t milliseconds;
    };

    void SleepMs(std::uint32_t milliseconds) override;
    std::uint64_t NowMs() const override { return m_now; }
    SYSTEMTIME LocalTime() const override;

    void Advance(std::uint64_t milliseconds) { m_now += milliseconds; }
    const std::vector<Wait>& Waits() const { return m_waits; }
    // The waits' lengths from index first on, in order.
    std::vector<std::uint32_t> WaitLengths(std::size_t first = 0) const;
    void ClearWaits() { m_waits.clear(); }
    // The local time reported at virtual time 0.
    void SetStartTime(const SYSTEMTIME& start) { m_start = start; }

private:
    std::uint64_t m_now = 0;
    std::vector<Wait> m_waits;
    SYSTEMTIME m_start{2026, 1, 4, 1, 12, 0, 0, 0};
};

// Installs a clock for the lifetime of the guard and puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(IClock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    IClock* m_previous;
};

}  // namespace orvane
