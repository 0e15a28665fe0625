/*
 * Records each command and raw frame before acknowledging it, and turns the last host patch into
 * drive levels.
 */
#include "sim/BasicDisplay.h"

#include <algorithm>

#include "sim/Replies.h"

namespace sim {

Reply BasicDisplay::OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) {
    m_commands.push_back({command, data});
    return AckReply(command, true, {0}, m_setId);
}

Reply BasicDisplay::OnRawPacket(const std::vector<std::uint8_t>& frame) {
    // A frame of fewer than two bytes has no command byte and is recorded as command 0.
    const std::uint8_t command = frame.size() > 1 ? frame[1] : 0;
    m_rawFrames.push_back({command, frame});
    return RawReply(command, true, 0, {}, m_setId);
}

Drive BasicDisplay::DriveAt(double /*x*/, double /*y*/) const {
    // Out-of-range values are limited, so 300 gives 1.0 and -5 gives 0.
    auto level = [](int v) { return std::clamp(v, 0, 255) / 255.0; };
    return {level(m_patch[0]), level(m_patch[1]), level(m_patch[2]), 1.0};
}

}  // namespace sim
