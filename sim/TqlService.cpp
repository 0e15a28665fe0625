/*
 * Keeps the state of a classic display's internal patterns and answers gain-table and service
 * frames. SetPattern picks colour and level, OnFrame replaces the gains, and PatternDrive combines
 * both into drive fractions.
 */
#include "sim/TqlService.h"

#include <algorithm>

#include "sim/Replies.h"

namespace sim {
namespace {

constexpr std::uint8_t kGainFrame = 0xE5;
constexpr std::uint8_t kServiceStart = 0x1F;
constexpr std::size_t kGainFrameLength = 35;

}  // namespace

TqlService::TqlService() {
    for (auto& row : m_gains) row.fill(128);
}

bool TqlService::SetPattern(std::uint8_t value) {
    const int high = value >> 4;
    const int low = value & 0x0F;
    // Black is handled first because its low digit 0 would fail the range check below.
    if (value == 0x00) {
        m_colour = 4;
        m_level = 0;
        return true;
    }
    if (high > 3 || low < 1 || low > 10) {
        m_colour = -1;
        return false;
    }
    // 0x23 gives colour 1 (green) at level 3; a high digit of 0 means grey.
    m_colour = high == 0 ? 3 : high - 1;
    m_level = low;
    return true;
}

bool TqlService::Handles(const std::vector<std::uint8_t>& frame) {
    if (frame.size() >= 2 && frame[0] == kFrameStart && frame[1] == kGainFrame) return true;
    return !frame.empty() && frame[0] == kServiceStart;
}

Reply TqlService::OnFrame(const std::vector<std::uint8_t>& frame) {
    if (frame.size() >= 2 && frame[1] == kGainFrame) {
        // The length is tested first, so the byte accesses after it stay in range. The gains
        // change only once every check has passed.
        if (frame.size() != kGainFrameLength || frame[3] != 0x1E ||
            FrameChecksum(frame, kGainFrameLength - 2) != frame[kGainFrameLength - 1]) {
            ++m_rejectedFrames;
            return std::nullopt;
        }
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < 10; ++k) m_gains[c][k] = frame[4 + c * 10 + k];
        m_lastSetId = frame[2];
        ++m_gainFrames;
        return RawReply(kGainFrame, true, 0, {});
    }
    // Service frame.
    bool valid = frame.size() >= 4 && frame[1] == static_cast<std::uint8_t>((frame.size() - 4) * 8);
    if (valid) {
        std::uint8_t x = frame[1];
        // Starts from byte 1 and stops before the last byte, which holds the expected xor.
        for (std::size_t i = 2; i + 1 < frame.size(); ++i) x = static_cast<std::uint8_t>(x ^ frame[i]);
        valid = x == frame.back();
    }
    if (!valid) {
        ++m_rejectedFrames;
        return std::nullopt;
    }
    // The frame is recorded and acknowledged, but its opcode is not acted on.
    m_serviceFrames.push_back(frame);
    return RawReply(kServiceStart, true, 0, {});
}

std::array<double, 3> TqlService::PatternDrive() const {
    std::array<double, 3> d{};
    // Returning for black also keeps level 0 from indexing the table at -1.
    if (m_colour < 0 || m_colour == 4) return d;
    for (int c = 0; c < 3; ++c) {
        if (m_colour != 3 && m_colour != c) continue;
        const int gain = m_gains[static_cast<std::size_t>(c)][static_cast<std::size_t>(m_level - 1)];
        // Level 5 with gain 192 gives 0.5 * 320 / 256 = 0.625; level 10 with gain 255 would pass 1
        // and is clamped.
        d[static_cast<std::size_t>(c)] = std::clamp(m_level / 10.0 * (gain + 128) / 256.0, 0.0, 1.0);
    }
    return d;
}

}  // namespace sim
