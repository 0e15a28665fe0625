#pragma once
// Test rig of the register transport: the simulated host's handler and record in front of a
// simulated kind-4 display, on a virtual clock, and readers of the logged raw frames; and the same
// with the register transport connected to it.
#include <cstdint>
#include <functional>
#include <vector>

#include "companions/Clock.h"
#include "orvane/core/CalibrationHelper.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayRecord.h"
#include "sim/Kind4Display.h"
#include "tests/core/BareHostRig.h"

namespace transport_test {

using Frame = sim::HandlerCall;
using Fault = sim::Fault;

inline int Length(const Frame& f) { return f.data[3]; }
inline int Sub(const Frame& f) { return f.data[4]; }
inline int Data(const Frame& f, int i) { return f.data[static_cast<std::size_t>(5 + i)]; }
inline int Address(const Frame& f) { return (Data(f, 0) << 8) | Data(f, 1); }

inline std::vector<int> Ramp(int n, int scale = 37, int offset = 0) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = (offset + i * scale) & 0xFFFF;
    return v;
}

struct TransportRig : bare_host::BareHostRig<sim::Kind4Display, sim::Kind4Settings> {
    sim::FaultPlan& Faults() { return handler.Faults(); }
    const std::vector<Frame>& Frames() const { return handler.Calls(); }
    void Clear() {
        handler.ClearLog();
        clock.ClearWaits();
    }
    // Index the next handler call will get (the plan counts every call since the start).
    int NextCall() const { return handler.RawFrames() + handler.DisplayCommands(); }
    std::vector<std::uint32_t> Waits() const { return clock.WaitLengths(); }
};

// The rig with the register transport connected through its handler and record.
struct ConnectedRig : TransportRig {
    ConnectedRig() { helper.Initialize(&handler, &record, nullptr); }

    // From now on every register access for which `refuse` holds is answered 'N' (the
    // transport's repeats too); the others pass.
    void Refuse(const std::function<bool(const sim::RegisterAccess&)>& refuse) {
        display.SetAccessFaultHook([refuse](const sim::RegisterAccess& a) {
            return sim::Kind4RawFault{refuse(a) ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
        });
    }

    CalibrationHelper helper;
};

}  // namespace transport_test
