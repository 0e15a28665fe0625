#pragma once
// Reply frames as a simulated display sends them, shared by the display models.
//
// Normal form:  AA FF id L ack echo values... checksum
//   byte 3 (L) counts the bytes from byte 4 on, before the checksum; byte 4 is 'A' or 'N';
//   byte 5 echoes the command; values start at byte 6. The checksum is the sum of bytes 1 to
//   the last byte before it, modulo 256 (byte 0 is not summed), as in the library's own frames.
// 0xFF start form:  FF FF id 01 value checksum  (the one value stands in byte 4).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr std::uint8_t kFrameStart = 0xAA;
constexpr std::uint8_t kReplyMarker = 0xFF;
constexpr std::uint8_t kFFStart = 0xFF;
constexpr std::uint8_t kAccepted = 'A';
constexpr std::uint8_t kRefused = 'N';

// Sum of frame[1] .. frame[last], modulo 256.
std::uint8_t FrameChecksum(const std::vector<std::uint8_t>& frame, std::size_t last);

// Reply to a display command: 'A' or 'N', the echo, then the values.
std::vector<std::uint8_t> AckReply(std::uint8_t command, bool accepted,
                                   const std::vector<std::uint8_t>& values, int setId = 1);

// Reply to a raw frame (0xE1, 0xE2, 0xC2): ack, echo, a status in byte 6, data from byte 7.
std::vector<std::uint8_t> RawReply(std::uint8_t command, bool accepted, std::uint8_t status,
                                   const std::vector<std::uint8_t>& data, int setId = 1);

// The 0xFF start form carrying one value in byte 4.
std::vector<std::uint8_t> FFReply(std::uint8_t value, int setId = 1);

// True when byte 4 of the reply is 'A' (false for frames too short to hold it).
bool IsAccepted(const std::vector<std::uint8_t>& reply);

}  // namespace sim
