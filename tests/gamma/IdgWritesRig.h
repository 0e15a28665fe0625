#pragma once
// Helpers of the IDG write and verification tests: frame pickers for the display's fault hook.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/Kind4Display.h"

namespace idg_writes_rig {

using Frame = std::vector<std::uint8_t>;

inline int Address(const Frame& f) { return (f[5] << 8) | f[6]; }
inline bool IsAccess(const Frame& f, std::uint8_t sub) { return f.size() >= 8 && f[1] == 0xE1 && f[4] == sub; }
inline bool SingleWrite(const Frame& f, int reg) { return IsAccess(f, 0x90) && f[3] == 5 && Address(f) == reg; }
inline bool SingleWrite(const Frame& f, int reg, int value) {
    return SingleWrite(f, reg) && ((f[7] << 8) | f[8]) == value;
}
inline bool SingleRead(const Frame& f, int reg) { return IsAccess(f, 0x10) && Address(f) == reg; }

// Refuses the first `times` frames that pick chooses (every one for times < 0); the transport
// makes five attempts per access, so five refusals fail one call of it.
inline void Refuse(sim::Kind4Display& display, std::function<bool(const Frame&)> pick, int times = -1) {
    auto left = std::make_shared<int>(times);
    display.SetRawFaultHook([pick, left](const Frame& f, int) {
        if (*left == 0 || !pick(f)) return sim::Kind4RawFault{};
        if (*left > 0) --*left;
        return sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse};
    });
}

inline int Count(const sim::Kind4Display& display, std::function<bool(const Frame&)> pick, std::size_t first = 0) {
    int n = 0;
    const auto& frames = display.RawFrames();
    for (std::size_t i = first; i < frames.size(); ++i) n += pick(frames[i]) ? 1 : 0;
    return n;
}

}  // namespace idg_writes_rig
