/*
 * Turns one seed into a set of faults on a world's display, meter and user interface, with limits
 * on how long the run may go on. Arm notes where the world's counters stand, draws the faults
 * relative to those marks and puts a limited clock in place. Disarm takes that clock away but
 * remembers whether it was hit. Runaway compares the counters with the marks, so it can be asked
 * before or after Disarm.
 */
#include "sim/Hostile.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "companions/Clock.h"
#include "sim/World.h"

namespace sim {
namespace {

// What a wait past the virtual-time limit throws: the run is stuck waiting.
struct OutOfTime : std::runtime_error {
    OutOfTime() : std::runtime_error("run exceeded its virtual time") {}
};

// Taken from the last call's own index, because the fault plan is keyed by that index.
int NextCallIndex(const World& world) {
    const auto& calls = world.handler.Calls();
    return calls.empty() ? 0 : calls.back().index + 1;
}

int CallsSince(const World& world, int start) { return NextCallIndex(world) - start; }

}  // namespace

// The world's clock with a limit: waits go on in the world's virtual time until the limit.
class Hostile::LimitedClock : public orvane::IClock {
public:
    LimitedClock(orvane::VirtualClock& inner, std::uint64_t limitMs)
        : m_inner(inner), m_limit(inner.NowMs() + limitMs), m_guard(*this) {}

    void SleepMs(std::uint32_t milliseconds) override {
        // Tested before sleeping, so the wait that crosses the limit still completes and the next
        // one throws. Hit also compares the time, so it reports the crossing even when no further
        // wait follows.
        if (m_inner.NowMs() > m_limit) {
            m_hit = true;
            throw OutOfTime();
        }
        m_inner.SleepMs(milliseconds);
    }
    std::uint64_t NowMs() const override { return m_inner.NowMs(); }
    SYSTEMTIME LocalTime() const override { return m_inner.LocalTime(); }
    bool Hit() const { return m_hit || m_inner.NowMs() > m_limit; }

private:
    orvane::VirtualClock& m_inner;
    std::uint64_t m_limit;
    bool m_hit = false;
    // Declared last, so it is built from *this only after the limit is set, and is destroyed
    // first.
    orvane::ScopedClock m_guard;
};

// The unsigned product wraps, so any seed will do, and the odd factor keeps different seeds
// different.
Hostile::Hostile(std::uint32_t seed, HostileLimits limits) : m_random(seed * 2654435761u + 97u), m_limits(limits) {}

// Defined here because unique_ptr needs the complete LimitedClock to delete it, and the header
// only declares that class.
Hostile::~Hostile() = default;

// Each Pick advances the one random stream, so adding, dropping or reordering a draw changes what
// existing seeds arm.
void Hostile::Arm(World& world) {
    m_world = &world;
    m_callStart = NextCallIndex(world);
    m_readingStart = world.meter.Readings();
    m_pollStart = world.gui.CancelPolls();
    m_timeStart = world.clock.NowMs();
    const bool clean = Pick(10) == 0;

    // The display.
    int silentFrom = m_callStart + m_limits.calls;
    // The two percentages are separate draws: of the seeds that are not clean, 15% get no display
    // fault, 25.5% two and the remaining 59.5% one.
    const int displayFaults = clean ? 0 : Pick(100) < 15 ? 0 : Pick(100) < 30 ? 2 : 1;
    for (int i = 0; i < displayFaults; ++i) {
        const int at = m_callStart + Pick(m_limits.callSpan);
        Fault fault;
        std::string what;
        switch (Pick(10)) {
            case 0: fault.kind = Fault::Kind::NoReply; what = "no reply"; break;
            case 1: fault.kind = Fault::Kind::LostReply; what = "reply lost"; break;
            case 2:
                fault.kind = Fault::Kind::Short;
                fault.bytes = Pick(8);
                what = "reply cut to " + std::to_string(fault.bytes) + " bytes";
                break;
            case 3:
                fault.kind = Fault::Kind::Long;
                fault.bytes = 60 + Pick(240);
                what = "reply filled to " + std::to_string(fault.bytes) + " bytes";
                break;
            case 4:
                fault.kind = Fault::Kind::Announce;
                fault.bytes = Pick(256);
                what = "reply announcing " + std::to_string(fault.bytes) + " bytes";
                break;
            case 5: fault.kind = Fault::Kind::BadChecksum; what = "wrong checksum"; break;
            case 6: fault.kind = Fault::Kind::WrongEcho; what = "wrong echo"; break;
            case 7: fault.kind = Fault::Kind::WrongSetId; what = "wrong set ID"; break;
            case 8: fault.kind = Fault::Kind::Refuse; what = "refused"; break;
            default:
                // Silence has no entry by call index. The earliest start wins and is set once
                // after the loop, together with the call limit, which clean seeds get as well.
                silentFrom = std::min(silentFrom, at);
                m_armed.push_back("display silent from call " + std::to_string(at - m_callStart));
                m_displayFault = true;
                continue;
        }
        world.handler.Faults().AtCall(at, fault);
        m_armed.push_back(what + " at call " + std::to_string(at - m_callStart));
        m_displayFault = true;
    }
    world.handler.Faults().StopFromCall(silentFrom);

    // The meter.
    int failFrom = m_readingStart + m_limits.readings;
    if (!clean && Pick(100) < 40) {
        const int at = m_readingStart + Pick(m_limits.readingSpan);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const std::array<float, 3> values[] = {
            {nan, nan, nan}, {0.31f, nan, 100.0f}, {inf, inf, inf}, {0.31f, 0.33f, -inf},
            {-0.3f, -0.3f, -50.0f}, {0.0f, 0.0f, 0.0f}, {0.31f, 0.33f, 1e30f}, {1e30f, 1e30f, 1e30f}};
        // Choices 0 to 7 index the table above, and 8 makes the meter fail from that reading on. A
        // new row needs both numbers raised.
        const int choice = Pick(9);
        if (choice == 8) {
            failFrom = std::min(failFrom, at);
            m_armed.push_back("meter fails from reading " + std::to_string(at - m_readingStart));
        } else {
            const auto& v = values[choice];
            world.meter.CorruptReading(at, v);
            m_armed.push_back("meter reads (" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " +
                              std::to_string(v[2]) + ") at reading " + std::to_string(at - m_readingStart));
        }
        m_meterFault = true;
    }
    world.meter.FailFromReading(failFrom);

    // The host's user interface.
    int stopAt = m_pollStart + m_limits.polls;
    if (!clean && Pick(100) < 25) {
        const int at = static_cast<int>(world.gui.Calls().size()) + Pick(m_limits.guiSpan);
        world.gui.ThrowAtCall(at);
        m_armed.push_back("user interface throws at call " +
                          std::to_string(at - static_cast<int>(world.gui.Calls().size())));
        m_guiThrows = true;
    }
    if (!clean && Pick(100) < 20) {
        // The added 1 keeps the range at one poll or more when guiSpan is 0 or 1.
        const int at = m_pollStart + Pick(m_limits.guiSpan / 2 + 1);
        stopAt = std::min(stopAt, at);
        m_armed.push_back("stop answered from poll " + std::to_string(at - m_pollStart));
        m_guiStops = true;
    }
    world.gui.StopAfterPolls(stopAt);

    // Changes nothing in the world: the test asks Absurd() and sets the targets itself.
    m_absurd = !clean && Pick(100) < 20;
    if (m_absurd) m_armed.push_back("absurd targets");

    m_clock = std::make_unique<LimitedClock>(world.clock, m_limits.virtualMs);
}

void Hostile::Disarm() {
    // The clock must be asked before it is destroyed; m_clockHit carries the answer on to Runaway.
    // A second Disarm finds no clock and does nothing.
    if (m_clock != nullptr && m_clock->Hit()) {
        m_clockHit = true;
        m_armed.push_back("virtual time limit hit");
    }
    m_clock.reset();
}

bool Hostile::Runaway() const {
    if (m_world == nullptr) return false;
    return CallsSince(*m_world, m_callStart) >= m_limits.calls ||
           m_world->meter.Readings() - m_readingStart >= m_limits.readings ||
           m_world->gui.CancelPolls() - m_pollStart >= m_limits.polls ||
           m_world->clock.NowMs() - m_timeStart > m_limits.virtualMs || m_clockHit ||
           (m_clock != nullptr && m_clock->Hit());
}

std::string Hostile::Describe() const {
    if (m_armed.empty()) return "nothing armed";
    std::string out;
    for (const auto& a : m_armed) out += (out.empty() ? "" : "; ") + a;
    return out;
}

// Draws from the same stream as Arm, so the values repeat for a seed only when the test asks in
// the same order.
int Hostile::AbsurdInt() {
    const int values[] = {INT_MIN, INT_MIN + 1, -1, 0, INT_MAX, INT_MAX - 1, 1 << 30};
    return values[Pick(7)];
}

double Hostile::AbsurdDouble() {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 0.0, -1.0, 1e300, -1e300, 1e-300};
    return values[Pick(8)];
}

}  // namespace sim
