/*
 * Builds the reply frames of a simulated display. The three reply functions choose the leading
 * bytes, and Framed appends the data, then fills in length and checksum.
 */
#include "sim/Replies.h"

namespace sim {
namespace {

std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// The head needs at least four bytes, with byte 3 as a placeholder. The length must be set before
// the checksum, which covers it: FFReply(5, 1) becomes FF FF 01 01 05 06.
std::vector<std::uint8_t> Framed(std::vector<std::uint8_t> head, const std::vector<std::uint8_t>& body) {
    head.insert(head.end(), body.begin(), body.end());
    // Length: everything from byte 4 on, before the checksum.
    head[3] = Byte(static_cast<int>(head.size()) - 4);
    head.push_back(FrameChecksum(head, head.size() - 1));
    return head;
}

}  // namespace

std::uint8_t FrameChecksum(const std::vector<std::uint8_t>& frame, std::size_t last) {
    unsigned sum = 0;
    for (std::size_t i = 1; i <= last && i < frame.size(); ++i) sum += frame[i];
    return Byte(static_cast<int>(sum));
}

std::vector<std::uint8_t> AckReply(std::uint8_t command, bool accepted,
                                   const std::vector<std::uint8_t>& values, int setId) {
    return Framed({kFrameStart, kReplyMarker, Byte(setId), 0, accepted ? kAccepted : kRefused, command},
                  values);
}

std::vector<std::uint8_t> RawReply(std::uint8_t command, bool accepted, std::uint8_t status,
                                   const std::vector<std::uint8_t>& data, int setId) {
    return Framed({kFrameStart, kReplyMarker, Byte(setId), 0, accepted ? kAccepted : kRefused, command, status},
                  data);
}

std::vector<std::uint8_t> FFReply(std::uint8_t value, int setId) {
    return Framed({kFFStart, kReplyMarker, Byte(setId), 0, value}, {});
}

// Meant for the normal form: in the 0xFF start form, byte 4 is the value and no acknowledgement.
bool IsAccepted(const std::vector<std::uint8_t>& reply) { return reply.size() > 4 && reply[4] == kAccepted; }

}  // namespace sim
