#include "orvane/core/CalibrationHelper.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "orvane/core/DisplayKind.h"
#include "orvane/core/GammaSampling.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace {

constexpr int kAttempts = 5;  // one send and four repetitions
constexpr int kTimeoutMs = 2000;
constexpr DWORD kRetryWaitMs = 1000;
constexpr DWORD kFlaggedExtraWaitMs = 80;
constexpr DWORD kFinalReadWaitMs = 350;
constexpr DWORD kChunkWaitMs = 100;

constexpr int kEepromChunk = 64;
constexpr int kFpgaChunk = 32;
constexpr int kListMaxEeprom = 32;
constexpr int kListMaxFpga = 16;

constexpr int kBurstChunk = 4032;
constexpr int kBurstPacket = 32;
constexpr int kBurstRepairs = 3;
constexpr int kBurstFullResends = 4;
constexpr std::uint8_t kBurstSubCommand = 0x92;
constexpr std::uint8_t kStatusMissingPackets = 2;

constexpr int kGammaPacketBytes = 128;
constexpr int kGammaLevels = 256;

constexpr int kReplyDataStart = 7;
constexpr int kMaxFrame = 256;

std::uint8_t Hi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t Lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Data bytes the reply announces: its length byte counts ack, echo and status besides them.
int AnnouncedDataBytes(const std::uint8_t* reply) { return static_cast<int>(reply[3]) - 3; }

bool Accepted(const std::uint8_t* reply) { return reply[4] == 'A'; }

std::unique_ptr<std::uint8_t[]> AllocateData(std::size_t n) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[n]());
}

int PacketsOf(int count) { return (count + kBurstPacket - 1) / kBurstPacket; }

thread_local int tChunksWrittenAgain = 0;

// The rest of a register read after its first try: up to four repetitions, a failed one followed
// by the retry wait, then one last try after the final-read wait.
template <class Attempt>
bool RepeatRead(bool ok, Attempt attempt) {
    for (int i = 1; i < kAttempts && !ok; ++i) {
        ok = attempt();
        if (!ok) Sleep(kRetryWaitMs);
    }
    if (!ok) {
        Sleep(kFinalReadWaitMs);
        ok = attempt();
    }
    return ok;
}

}  // namespace

void CalibrationHelper::BuildPacket(std::uint8_t command, std::uint8_t setId, const std::uint8_t* data,
                                    std::uint8_t subCommand, int length, std::uint8_t* out) {
    out[0] = 0xAA;
    out[1] = command;
    out[2] = setId;
    out[3] = static_cast<std::uint8_t>(length);
    out[4] = subCommand;
    if (length > 1 && data != nullptr) std::memcpy(out + 5, data, static_cast<std::size_t>(length - 1));
    unsigned sum = 0;
    for (int i = 1; i <= length + 3; ++i) sum += out[i];
    out[length + 4] = static_cast<std::uint8_t>(sum & 0xFF);
}

orvane::SubCommandFields CalibrationHelper::DecodeSubCommand(std::uint8_t subCommand) {
    orvane::SubCommandFields f;
    f.isWrite = (subCommand & 0x80) != 0;
    f.isFpga = (subCommand & 0x10) != 0;
    const bool bit1 = (subCommand & 0x02) != 0;
    const bool bit0 = (subCommand & 0x01) != 0;
    if (bit1 && !bit0) {
        f.mode = 2;
    } else if (!bit1 && bit0) {
        f.mode = 1;
    } else {
        f.mode = 0;
    }
    return f;
}

std::uint8_t CalibrationHelper::MakeSequenceByte(int packetIndex, int following) {
    if (following < 0) return 0;
    const auto seq = static_cast<std::uint8_t>(following & 0x7F);
    return packetIndex == 0 ? static_cast<std::uint8_t>(0x80 | seq) : seq;
}

std::uint8_t CalibrationHelper::ExtractBits(std::uint8_t byte, int shift, int n) {
    if (n <= 0 || n > 8 || shift < 0 || shift > 7) return 0;
    const unsigned shifted = (static_cast<unsigned>(byte) << shift) & 0xFFu;
    return static_cast<std::uint8_t>(shifted >> (8 - n));
}

std::uint8_t CalibrationHelper::MakeGammaSubCommand(int channel, int points, int packetIndex) {
    std::uint8_t channelBits = 0x00;
    if (channel == 1) channelBits = 0x40;
    if (channel == 2) channelBits = 0x80;
    const std::uint8_t sizeBits = orvane::GammaSampling(points).TableSizeBits();
    const std::uint8_t packetBits = (packetIndex >= 0 && packetIndex <= 3)
                                        ? static_cast<std::uint8_t>(packetIndex * 2)
                                        : 0x00;
    return static_cast<std::uint8_t>(channelBits | sizeBits | packetBits);
}

int CalibrationHelper::OwnSetId() { return m_pLFDData != nullptr ? m_pLFDData->GetSetID() : 0; }

bool CalibrationHelper::SendAndCheck(std::uint8_t command, int setId, int length, std::uint8_t subCommand,
                                     const std::uint8_t* data, std::uint8_t* reply, int timeoutMs) {
    if (reply == nullptr) return false;
    // A display that stays silent leaves the buffer as it was: an earlier 'A' must not count again.
    std::memset(reply, 0, kReplySize);
    if (m_pCommandHandler == nullptr || length < 1 || length + 5 > kMaxFrame) return false;
    std::uint8_t frame[kMaxFrame] = {};
    BuildPacket(command, static_cast<std::uint8_t>(setId & 0xFF), data, subCommand, length, frame);
    m_pCommandHandler->SendRawPacket(m_pLFDData, m_pCommand, frame, length + 5, reply, timeoutMs, 0,
                                     m_bBulkMode != 0);
    return Accepted(reply);
}

bool CalibrationHelper::Initialize(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command) {
    m_pCommandHandler = handler;
    m_pLFDData = record;
    m_pCommand = command;
    m_bBulkMode = 0;
    return true;
}

void CalibrationHelper::Reserved() {}

void CalibrationHelper::SetBulkMode(bool on) { m_bBulkMode = on ? 1 : 0; }

bool CalibrationHelper::WriteRegister(int reg, std::uint8_t subCommand, int value, bool transportFlag) {
    const orvane::SubCommandFields f = DecodeSubCommand(subCommand);
    const int setId = OwnSetId();
    const int n = f.isFpga ? 4 : 3;
    auto data = AllocateData(static_cast<std::size_t>(n));
    if (!data) return false;
    data[0] = Hi(reg);
    data[1] = Lo(reg);
    if (f.isFpga) {
        data[2] = Hi(value);
        data[3] = Lo(value);
    } else {
        data[2] = Lo(value);
    }
    std::uint8_t reply[kReplySize] = {};
    bool ok = SendAndCheck(kRegisterCommand, setId, n + 1, subCommand, data.get(), reply, kTimeoutMs);
    for (int i = 1; i < kAttempts && !ok; ++i) {
        ok = SendAndCheck(kRegisterCommand, setId, n + 1, subCommand, data.get(), reply, kTimeoutMs);
        // A flagged write gives the display 80 ms more to recover.
        if (!ok) Sleep(transportFlag ? kFlaggedExtraWaitMs + kRetryWaitMs : kRetryWaitMs);
    }
    return ok;
}

bool CalibrationHelper::ReadRegister(int reg, std::uint8_t subCommand, std::uint8_t* out) {
    const orvane::SubCommandFields f = DecodeSubCommand(subCommand);
    const int setId = OwnSetId();
    // The caller's room holds one value; a reply announcing anything else is not this value.
    const int expected = f.isFpga ? 2 : 1;
    const std::uint8_t data[2] = {Hi(reg), Lo(reg)};
    std::uint8_t reply[kReplySize] = {};
    auto attempt = [&] {
        return SendAndCheck(kRegisterCommand, setId, 3, subCommand, data, reply, kTimeoutMs) &&
               AnnouncedDataBytes(reply) == expected;
    };
    const bool ok = RepeatRead(attempt(), attempt);
    if (ok && out != nullptr) std::memcpy(out, reply + kReplyDataStart, static_cast<std::size_t>(expected));
    return ok;
}

bool CalibrationHelper::WriteRegisterList(const int* regs, std::uint8_t subCommand, const int* values,
                                          int count, int timeoutMs, int setId) {
    if (count <= 0 || regs == nullptr || values == nullptr) return false;
    if (setId == -1) setId = OwnSetId();
    const orvane::SubCommandFields f = DecodeSubCommand(subCommand);
    if (count > (f.isFpga ? kListMaxFpga : kListMaxEeprom)) return false;
    const int perEntry = f.isFpga ? 4 : 3;
    const int n = perEntry * count;
    auto data = AllocateData(static_cast<std::size_t>(n));
    if (!data) return false;
    for (int i = 0; i < count; ++i) {
        std::uint8_t* e = data.get() + perEntry * i;
        e[0] = Hi(regs[i]);
        e[1] = Lo(regs[i]);
        if (f.isFpga) {
            e[2] = Hi(values[i]);
            e[3] = Lo(values[i]);
        } else {
            e[2] = Lo(values[i]);
        }
    }
    std::uint8_t reply[kReplySize] = {};
    bool ok = SendAndCheck(kRegisterCommand, setId, n + 1, subCommand, data.get(), reply, timeoutMs);
    for (int i = 1; i < kAttempts && !ok; ++i) {
        ok = SendAndCheck(kRegisterCommand, setId, n + 1, subCommand, data.get(), reply, timeoutMs);
        if (!ok) Sleep(kRetryWaitMs);
    }
    return ok;
}

bool CalibrationHelper::WriteRegisterBlock(int startReg, std::uint8_t subCommand, const void* values, int count,
                                           int timeoutMs) {
    if (count <= 0 || values == nullptr) return false;
    const orvane::SubCommandFields f = DecodeSubCommand(subCommand);
    const int setId = OwnSetId();
    const int chunk = f.isFpga ? kFpgaChunk : kEepromChunk;
    const int chunks = (count + chunk - 1) / chunk;
    const auto* bytes = static_cast<const std::uint8_t*>(values);
    const auto* ints = static_cast<const int*>(values);
    std::uint8_t data[2 + std::max(2 * kFpgaChunk, kEepromChunk)] = {};
    std::uint8_t reply[kReplySize] = {};
    for (int c = 0; c < chunks; ++c) {
        const int first = c * chunk;
        const int n = std::min(chunk, count - first);
        const int address = startReg + first;
        data[0] = Hi(address);
        data[1] = Lo(address);
        int len = 2;
        for (int i = 0; i < n; ++i) {
            if (f.isFpga) {
                data[len++] = Hi(ints[first + i]);
                data[len++] = Lo(ints[first + i]);
            } else {
                data[len++] = bytes[first + i];
            }
        }
        bool ok = SendAndCheck(kRegisterCommand, setId, len + 1, subCommand, data, reply, timeoutMs);
        if (chunks > 1) Sleep(kChunkWaitMs);
        for (int i = 1; i < kAttempts && !ok; ++i) {
            ok = SendAndCheck(kRegisterCommand, setId, len + 1, subCommand, data, reply, timeoutMs);
            if (!ok) Sleep(kRetryWaitMs);
        }
        if (!ok) return false;
    }
    return true;
}

bool CalibrationHelper::ReadRegisterBlock(int startReg, std::uint8_t subCommand, std::uint8_t* out, int count,
                                          bool /*transportFlag*/) {
    if (count <= 0 || out == nullptr) return false;
    const orvane::SubCommandFields f = DecodeSubCommand(subCommand);
    const int setId = OwnSetId();
    const int chunk = f.isFpga ? kFpgaChunk : kEepromChunk;
    const int chunks = (count + chunk - 1) / chunk;
    const int bytesPerValue = f.isFpga ? 2 : 1;
    std::uint8_t reply[kReplySize] = {};
    bool all = true;
    for (int c = 0; c < chunks; ++c) {
        const int first = c * chunk;
        const int n = std::min(chunk, count - first);
        const int address = startReg + first;
        const std::uint8_t data[3] = {Hi(address), Lo(address), Lo(n)};
        const int expected = n * bytesPerValue;
        // A chunk counts only when the reply carries exactly its bytes: fewer would leave stale
        // bytes in out, more would run past it.
        auto attempt = [&] {
            return SendAndCheck(kRegisterCommand, setId, 4, subCommand, data, reply, kTimeoutMs) &&
                   AnnouncedDataBytes(reply) == expected;
        };
        bool ok = attempt();
        Sleep(kChunkWaitMs);
        ok = RepeatRead(ok, attempt);
        if (ok) {
            std::memcpy(out + first * bytesPerValue, reply + kReplyDataStart, static_cast<std::size_t>(expected));
        } else {
            all = false;
        }
    }
    return all;
}

int orvane::ChunksWrittenAgain() { return tChunksWrittenAgain; }

bool CalibrationHelper::SendBurstPacket(int startReg, const int* values, int count, int p, int last,
                                        bool withAddress, std::uint8_t* reply, int timeoutMs) {
    const int first = p * kBurstPacket;
    const int k = std::min(kBurstPacket, count - first);
    if (k <= 0) return false;
    std::uint8_t data[3 + 2 * kBurstPacket] = {};
    int len = 0;
    data[len++] = MakeSequenceByte(withAddress ? 0 : 1, last - p);
    if (withAddress) {
        data[len++] = Hi(startReg);
        data[len++] = Lo(startReg);
    }
    for (int i = 0; i < k; ++i) {
        data[len++] = Hi(values[first + i]);
        data[len++] = Lo(values[first + i]);
    }
    return SendAndCheck(kRegisterCommand, OwnSetId(), len + 1, kBurstSubCommand, data, reply, timeoutMs);
}

bool CalibrationHelper::WriteRegisterBurst(int startReg, const int* values, int count, bool transportFlag) {
    int fullResends = 0;
    return Burst(startReg, values, count, transportFlag, fullResends);
}

bool CalibrationHelper::Burst(int startReg, const int* values, int count, bool transportFlag, int& fullResends) {
    if (count <= 0 || values == nullptr) return false;
    std::uint8_t reply[kReplySize] = {};
    for (int chunkStart = 0; chunkStart < count; chunkStart += kBurstChunk) {
        const int n = std::min(kBurstChunk, count - chunkStart);
        const int* chunk = values + chunkStart;
        const int last = PacketsOf(n) - 1;
        bool lastOk = false;
        for (int p = 0; p <= last; ++p) {
            const bool isLast = p == last;
            if (isLast && last > 0) Sleep(transportFlag ? 2000 : 500);
            int timeoutMs = kTimeoutMs;
            if (p > 0) timeoutMs = isLast ? (transportFlag ? 2000 : 2500) : (transportFlag ? 2000 : 50);
            bool ok = SendBurstPacket(startReg, chunk, n, p, last, p == 0, reply, timeoutMs);
            if (isLast && last > 0) Sleep(80);
            if (p == 0) {
                for (int i = 1; i < kAttempts && !ok; ++i) {
                    ok = SendBurstPacket(startReg, chunk, n, 0, last, true, reply, kTimeoutMs);
                    if (!ok) Sleep(kRetryWaitMs);
                }
                if (!ok) return false;
            }
            if (isLast) lastOk = ok;
        }
        if (lastOk) continue;
        if (reply[6] == kStatusMissingPackets) {
            bool repaired = false;
            for (int i = 0; i < kBurstRepairs && !repaired; ++i) {
                repaired = ResendBurstPackets(startReg, chunk, n, reply);
            }
            // A chunk the display still lacks packets of is not written, whatever follows.
            if (!repaired) return false;
            continue;
        }
        if (fullResends >= kBurstFullResends) return false;
        ++fullResends;
        ++tChunksWrittenAgain;
        if (!Burst(startReg, chunk, n, false, fullResends)) return false;
    }
    return true;
}

bool CalibrationHelper::ResendBurstPackets(int /*startReg*/, const int* values, int count, std::uint8_t* reply) {
    if (count <= 0 || values == nullptr || reply == nullptr) return false;
    const int last = PacketsOf(count) - 1;
    // The list is the display's word, bounded by the reply buffer and by the packets the chunk has;
    // it is copied first because every resend below overwrites the buffer with its own reply.
    const int maxListBytes = std::min(kReplySize - kReplyDataStart, last / 8 + 1);
    const int listBytes = std::clamp(AnnouncedDataBytes(reply), 0, maxListBytes);
    std::uint8_t list[kReplySize] = {};
    std::memcpy(list, reply + kReplyDataStart, static_cast<std::size_t>(listBytes));

    bool ok = false;
    bool lastSent = false;
    for (int b = 0; b < listBytes; ++b) {
        if (list[b] == 0) continue;
        for (int pos = 0; pos < 8; ++pos) {
            if (ExtractBits(list[b], pos, 1) == 0) continue;
            const int q = 8 * b + pos;
            if (q > last) continue;
            ok = SendBurstPacket(0, values, count, q, last, false, reply, kTimeoutMs);
            Sleep(kRetryWaitMs);
            if (q == last) lastSent = true;
        }
    }
    if (!lastSent) ok = SendBurstPacket(0, values, count, last, last, false, reply, kTimeoutMs);
    return ok;
}

bool CalibrationHelper::WriteGammaTable(int channel, const int* table, int points) {
    if (table == nullptr) return false;
    // The display knows only the sizes it has a code for; any other would go out with the 8-point
    // size bits.
    const orvane::GammaSampling sampling(points);
    if (!sampling.HasTableSizeCode()) return false;
    const int setId = OwnSetId();
    const int bytes = 2 * points;
    const int last = (bytes + kGammaPacketBytes - 1) / kGammaPacketBytes - 1;
    const int step = sampling.Step();
    const int length = last > 0 ? kGammaPacketBytes + 1 : bytes + 1;
    const int model = m_pLFDData != nullptr ? m_pLFDData->GetModelCode() : 0;
    const int timeoutMs = orvane::IsBulkTransportModel(model) ? 30000 : kTimeoutMs;
    std::uint8_t reply[kReplySize] = {};
    // The samples above level 0, at their level positions step, 2 step, ... 256.
    int sample = 1;
    for (int j = 0; j <= last; ++j) {
        std::uint8_t data[kGammaPacketBytes] = {};
        int len = 0;
        const int limit = kGammaLevels - (kGammaLevels / (last + 1)) * (last - j);
        while (sample * step <= limit && len < kGammaPacketBytes) {
            const int v = table[sampling.LevelOfSample(sample)];
            data[len++] = Hi(v);
            data[len++] = Lo(v);
            ++sample;
        }
        const std::uint8_t sub = MakeGammaSubCommand(channel, points, j);
        bool ok = SendAndCheck(kGammaCommand, setId, length, sub, data, reply, timeoutMs);
        for (int i = 1; i < kAttempts && !ok; ++i) {
            ok = SendAndCheck(kGammaCommand, setId, length, sub, data, reply, timeoutMs);
            if (!ok) Sleep(80);
        }
        if (!ok) return false;
    }
    return true;
}
