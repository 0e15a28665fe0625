#pragma once
// Helpers of the IDG write and verification tests: pickers of register accesses for the display's
// fault hook and its log.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/Kind4Display.h"

namespace idg_writes_rig {

using Access = sim::RegisterAccess;

inline bool IsAccess(const Access& a, std::uint8_t sub) { return a.sub == sub; }
inline bool SingleWrite(const Access& a, int reg) {
    return IsAccess(a, 0x90) && a.values.size() == 1 && a.address == reg;
}
inline bool SingleWrite(const Access& a, int reg, int value) { return SingleWrite(a, reg) && a.Value() == value; }
inline bool SingleRead(const Access& a, int reg) { return IsAccess(a, 0x10) && a.address == reg; }

// Refuses the first `times` accesses that pick chooses (every one for times < 0); the transport
// makes five attempts per access, so five refusals fail one call of it.
inline void Refuse(sim::Kind4Display& display, std::function<bool(const Access&)> pick, int times = -1) {
    auto left = std::make_shared<int>(times);
    display.SetAccessFaultHook([pick, left](const Access& a) {
        if (*left == 0 || !pick(a)) return sim::Kind4RawFault{};
        if (*left > 0) --*left;
        return sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse};
    });
}

inline int Count(const sim::Kind4Display& display, std::function<bool(const Access&)> pick, std::size_t first = 0) {
    int n = 0;
    for (const Access& a : display.RegisterAccesses()) n += a.frame >= first && pick(a) ? 1 : 0;
    return n;
}

}  // namespace idg_writes_rig
