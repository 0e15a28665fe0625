#pragma once
// A hostile host for robustness runs: from one seed, a few faults on the display's traffic, the
// meter's readings and the host's user interface, counted from the moment they are armed, and
// limits that end a run which would not end by itself.
//
//   sim::Hostile hostile(seed);
//   hostile.Arm(world);                 // after the set-up, just before the run
//   const bool ok = cal.ExecuteCalibration();
//   hostile.Disarm();
//   EXPECT_FALSE(hostile.Runaway()) << hostile.Describe();
//
// What a robustness test then judges, from the world and not from the library's word: the run
// ended (no Runaway) and let no exception out (wrap the run in EXPECT_NO_THROW or a catch-all
// that fails); a true result shows in the display's own state and light; the power features are
// on (orvane::PowerFeatures::Instance().AllOn()); the lock, the pattern and whatever else the class
// promises to restore are as the class promises. Clean() seeds must succeed.
//
// Faults on the display: a reply dropped, cut short, over-long, with a wrong checksum, echo or
// set ID, a refusal, or silence from call N on. On the meter: a reading that fails (and all after
// it), or one that is not a number, infinite, negative, zero or huge. On the host: a user
// interface that throws once, or a stop answered from poll N on. Some seeds arm nothing, so the
// same test also sees sound runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/Random.h"

namespace sim {

class World;

struct HostileLimits {
    int calls = 20000;     // handler calls; the display then falls silent
    int readings = 4000;   // meter readings; the meter then fails
    int polls = 20000;     // stop polls; a stop is then answered
    std::uint64_t virtualMs = 12ull * 3600 * 1000;  // waits; past this every wait throws
    // Faults fall within the first `callSpan` calls, `readingSpan` readings and `guiSpan` GUI calls
    // after arming: where a run of the class under test does its work.
    int callSpan = 400;
    int readingSpan = 60;
    int guiSpan = 200;
};

class Hostile {
public:
    explicit Hostile(std::uint32_t seed, HostileLimits limits = {});
    ~Hostile();
    Hostile(const Hostile&) = delete;
    Hostile& operator=(const Hostile&) = delete;

    // Arms this seed's faults and the limits on the world, counted from now.
    void Arm(World& world);
    // Takes the limit on waits away again (the faults stay in the world's plan).
    void Disarm();

    // True when the run hit a limit: it would not have ended by itself.
    bool Runaway() const;
    // What this seed armed, for failure messages.
    std::string Describe() const;

    bool DisplayFaulty() const { return m_displayFault; }
    bool MeterFaulty() const { return m_meterFault; }
    bool GuiThrows() const { return m_guiThrows; }
    bool GuiStops() const { return m_guiStops; }
    // True when nothing was armed but the limits: the run must succeed.
    bool Clean() const { return !m_displayFault && !m_meterFault && !m_guiThrows && !m_guiStops; }

    // Absurd values for host targets, the same for a seed: some seeds give one, others none
    // (Absurd() false), so the test sets the class's sound targets.
    bool Absurd() const { return m_absurd; }
    int AbsurdInt();
    double AbsurdDouble();
    // Uniform in [low, high): for tests that draw more of their own from the seed.
    double Uniform(double low, double high) { return m_random.Uniform(low, high); }

private:
    class LimitedClock;

    int Pick(int n) { return static_cast<int>(m_random.Uniform(0.0, static_cast<double>(n))); }

    Random m_random;
    HostileLimits m_limits;
    World* m_world = nullptr;
    std::unique_ptr<LimitedClock> m_clock;
    int m_callStart = 0;
    int m_readingStart = 0;
    int m_pollStart = 0;
    std::uint64_t m_timeStart = 0;
    bool m_clockHit = false;
    bool m_displayFault = false;
    bool m_meterFault = false;
    bool m_guiThrows = false;
    bool m_guiStops = false;
    bool m_absurd = false;
    std::vector<std::string> m_armed;
};

}  // namespace sim
