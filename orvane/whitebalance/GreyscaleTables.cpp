// The greyscale tables of classic displays as 0xC2 frames: pages of seven 12-bit values and the
// commit frame that makes the display keep them.
#include <cstdint>

#include "orvane/core/DisplayCommands.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"

namespace orvane {
namespace {

// Packs a table into checksummed frames and sends them one after the other, repeating a frame the
// display does not accept before giving up. SendGreyscaleTable and CommitGreyscaleTables share the
// header layout, AppendChecksum and the repeat count. The commit is a separate call, made once the
// tables are across.
constexpr std::uint8_t kFrameStart = 0xAA;
constexpr std::uint8_t kGreyscaleCommand = 0xC2;
constexpr int kValuesPerPage = 7;
constexpr std::uint8_t kPagePayloadLength = 15;  // page byte and seven 16-bit values
// Four header bytes, the 15 payload bytes and the checksum.
constexpr int kPageFrameLength = 20;
constexpr int kCommitFrameLength = 6;
constexpr int kRepeats = 4;
constexpr int kTimeoutMs = 2000;

std::uint8_t DisplayId(ILFDData* record) {
    return record != nullptr ? static_cast<std::uint8_t>(record->GetSetID() & 0xFF) : 0;
}

bool SendFrame(WhiteBalanceAlgo& algo, std::uint8_t* frame, int length) {
    return SendRawFrame(algo.m_pCommandHandler, algo.m_pLFDData, nullptr, frame, length, kTimeoutMs);
}

}  // namespace
}  // namespace orvane

// Copies n bytes and appends the sum of all but the first, cut to 8 bits, so out needs room for n
// + 1 bytes. The commit bytes AA C2 01 01 FF for display 1 get C3.
void WhiteBalanceAlgo::AppendChecksum(const std::uint8_t* packet, std::uint8_t* out, int n) {
    if (packet == nullptr || out == nullptr || n < 1) return;
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = packet[i];
        if (i > 0) sum += packet[i];
    }
    out[n] = static_cast<std::uint8_t>(sum & 0xFF);
}

// Returns 1 when every page was accepted or the table is empty, otherwise 0. It stops at the first
// page that fails; the pages before it have already been sent.
int WhiteBalanceAlgo::SendGreyscaleTable(int startPage, const int* table, int count) {
    using namespace orvane;
    if (table == nullptr || count < 0) return 0;
    if (count == 0) return 1;
    if (m_pCommandHandler == nullptr) return 0;

    const std::uint8_t id = DisplayId(m_pLFDData);
    int lastPacket = count / kValuesPerPage;
    // 14 values fill pages 0 and 1; without this an empty third page would follow.
    if (count % kValuesPerPage == 0) --lastPacket;

    for (int p = 0; p <= lastPacket; ++p) {
        int n = kValuesPerPage;
        if (p == lastPacket && count % kValuesPerPage != 0) n = count % kValuesPerPage;

        // Zeroed, so the unused slots of a short last page go out as 0.
        std::uint8_t packet[kPageFrameLength - 1] = {};
        packet[0] = kFrameStart;
        packet[1] = kGreyscaleCommand;
        packet[2] = id;
        packet[3] = kPagePayloadLength;
        packet[4] = static_cast<std::uint8_t>((startPage + p) & 0xFF);
        for (int k = 0; k < n; ++k) {
            const auto value = static_cast<unsigned>(table[p * kValuesPerPage + k]);
            // High byte first: 4095 is sent as 0F FF.
            packet[5 + 2 * k] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
            packet[6 + 2 * k] = static_cast<std::uint8_t>(value & 0xFF);
        }
        std::uint8_t frame[kPageFrameLength] = {};
        AppendChecksum(packet, frame, kPageFrameLength - 1);

        bool accepted = SendFrame(*this, frame, kPageFrameLength);
        // With the send above, a page is tried up to five times.
        for (int r = 0; r < kRepeats && !accepted; ++r) {
            accepted = SendFrame(*this, frame, kPageFrameLength);
            if (!accepted) Sleep(80);
        }
        if (!accepted) return 0;
    }
    return 1;
}

bool WhiteBalanceAlgo::CommitGreyscaleTables() {
    using namespace orvane;
    if (m_pCommandHandler == nullptr) return false;
    const std::uint8_t packet[kCommitFrameLength - 1] = {kFrameStart, kGreyscaleCommand, DisplayId(m_pLFDData), 1,
                                                         0xFF};
    std::uint8_t frame[kCommitFrameLength] = {};
    AppendChecksum(packet, frame, kCommitFrameLength - 1);

    Sleep(500);
    bool accepted = SendFrame(*this, frame, kCommitFrameLength);
    Sleep(80);
    for (int r = 0; r < kRepeats && !accepted; ++r) {
        accepted = SendFrame(*this, frame, kCommitFrameLength);
        if (!accepted) Sleep(1000);
    }
    return accepted;
}
