#pragma once
// The TQL service of a simulated classic display: the internal grey and primary patterns of
// service value 0x51 (0x01..0x0A grey, 0x11.., 0x21.., 0x31.. red, green, blue at level 1..10,
// 0x00 black, 0xFF off) and the 3 x 10 gain table the display applies to them.
//
// Gain-table frame: AA E5 id 1E, ten red, ten green, ten blue gains (levels 10 %..100 %), then
// the sum of bytes 1..33. A gain g scales the drive of its channel at its level by (g + 128) / 256,
// so 128 is neutral and a channel at level n runs at n / 10 * (g + 128) / 256 of full code.
// Service frame: 1F, operand count x 8, opcode, operands..., xor of bytes 1..n-2.
// A malformed frame of either kind gets no reply, as the display's port answers no malformed frame.
#include <array>
#include <cstdint>
#include <vector>

#include "sim/DisplayModel.h"

namespace sim {

class TqlService {
public:
    using GainTable = std::array<std::array<int, 10>, 3>;

    TqlService();

    // Takes over a 0x51 value that is one of its patterns (true), else leaves its pattern off.
    bool SetPattern(std::uint8_t value);
    void PatternOff() { m_colour = -1; }

    // Frames this service answers: gain-table frames (byte 1 0xE5) and service frames (byte 0 0x1F).
    static bool Handles(const std::vector<std::uint8_t>& frame);
    Reply OnFrame(const std::vector<std::uint8_t>& frame);

    bool PatternActive() const { return m_colour >= 0; }
    // 0..2 red, green, blue, 3 grey, 4 black; -1 when off.
    int PatternColour() const { return m_colour; }
    int PatternLevel() const { return m_level; }
    // Drive fractions of red, green and blue for the active pattern through the gain table.
    std::array<double, 3> PatternDrive() const;

    const GainTable& Gains() const { return m_gains; }
    int GainFrames() const { return m_gainFrames; }          // accepted gain tables
    int RejectedFrames() const { return m_rejectedFrames; }  // malformed frames
    int LastGainSetId() const { return m_lastSetId; }
    const std::vector<std::vector<std::uint8_t>>& ServiceFrames() const { return m_serviceFrames; }

private:
    GainTable m_gains{};
    int m_colour = -1;
    int m_level = 0;
    int m_gainFrames = 0;
    int m_rejectedFrames = 0;
    int m_lastSetId = -1;
    std::vector<std::vector<std::uint8_t>> m_serviceFrames;
};

}  // namespace sim
