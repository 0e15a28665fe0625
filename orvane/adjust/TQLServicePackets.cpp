// Frames the TQL calibration builds itself: the gain-table frame (AA E5 id 1E gains... sum) and
// the service frame (1F bits opcode operands... xor), both sent through the raw-packet operation.
#include <cstring>
#include <new>

#include "orvane/adjust/TQLCalibration.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/IVexlCommandHandler.h"

namespace orvane {
namespace {

constexpr std::uint8_t kGainFrame = 0xE5;
constexpr int kGainFrameLength = 35;
constexpr int kMinServiceFrame = 4;

}  // namespace
}  // namespace orvane

std::uint8_t TQLCalibration::SendServicePacket(std::uint8_t* buffer, std::uint8_t length) {
    if (buffer == nullptr) return 0;
    // A frame shorter than its own header and checksum would be completed outside the buffer.
    const bool gainFrame = length >= 2 && buffer[1] == orvane::kGainFrame;
    if (length < 1 || (gainFrame && length != orvane::kGainFrameLength) ||
        (!gainFrame && length < orvane::kMinServiceFrame) || m_pCommandHandler == nullptr) {
        delete[] buffer;
        return 0;
    }

    std::uint8_t checksum = 0;
    if (gainFrame) {
        buffer[2] = static_cast<std::uint8_t>(m_pLFDData != nullptr ? m_pLFDData->GetSetID() : 0);
        buffer[3] = 0x1E;
        for (int i = 1; i <= length - 2; ++i) checksum = static_cast<std::uint8_t>(checksum + buffer[i]);
    } else {
        buffer[0] = 0x1F;
        buffer[1] = static_cast<std::uint8_t>((length - 4) * 8);
        checksum = buffer[1];
        for (int i = 2; i <= length - 2; ++i) checksum = static_cast<std::uint8_t>(checksum ^ buffer[i]);
    }
    buffer[length - 1] = checksum;

    // The handler may fill up to kRawReplySize bytes, more than the 99 the reply ever holds.
    unsigned char reply[IVexlCommandHandler::kRawReplySize] = {};
    std::uint8_t result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A silent display leaves the buffer as it was: an earlier 'A' must not count again.
        std::memset(reply, 0, sizeof reply);
        result = m_pCommandHandler->SendRawPacket(m_pLFDData, m_pCommand, buffer, length, reply, 2000, 0, false);
        // Sent is not taken: the display acknowledges in byte 4, and a gain table's reply echoes
        // the table's command in byte 5; anything else answers another frame or refuses this one.
        const bool accepted = result == 1 && reply[4] == 'A' && (!gainFrame || reply[5] == orvane::kGainFrame);
        if (accepted) break;
        result = 0;
    }
    delete[] buffer;
    return result;
}

bool TQLCalibration::SendTQLGains(const std::int32_t gains[3][10]) {
    auto* buffer = new (std::nothrow) std::uint8_t[orvane::kGainFrameLength]();
    if (buffer == nullptr) return false;
    buffer[0] = 0xAA;
    buffer[1] = orvane::kGainFrame;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 10; ++k) buffer[4 + c * 10 + k] = static_cast<std::uint8_t>(gains[c][k] & 0xFF);
    return SendServicePacket(buffer, orvane::kGainFrameLength) != 0;
}
