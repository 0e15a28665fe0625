#pragma once
// The register transport that does the work: frames register-access (0xE1) and gamma-table (0xE2)
// packets, sends them through the host's raw-packet call and judges the display's replies.
#include <cstdint>

#include "orvane/core/ICalibrationHelper.h"

namespace orvane {

// The three fields of a register-access sub-command byte.
struct SubCommandFields {
    bool isWrite = false;
    bool isFpga = false;
    int mode = 0;  // 0 single, 1 block, 2 burst
};

// How many burst chunks the transports of this thread have written again in full, after a last
// packet that was not accepted. The display may have taken the chunk the first time (only its
// reply was lost), and a table port then appends the second copy behind the first: the table
// sender reads this around its bursts and starts such a table over.
int ChunksWrittenAgain();

}  // namespace orvane

class CalibrationHelper final : public ICalibrationHelper {
public:
    static constexpr int kReplySize = 200;
    static constexpr std::uint8_t kRegisterCommand = 0xE1;
    static constexpr std::uint8_t kGammaCommand = 0xE2;

    CalibrationHelper() = default;

    bool WriteRegisterBurst(int startReg, const int* values, int count, bool transportFlag) override;
    bool WriteRegisterBlock(int startReg, std::uint8_t subCommand, const void* values, int count,
                            int timeoutMs) override;
    bool WriteRegisterList(const int* regs, std::uint8_t subCommand, const int* values, int count,
                           int timeoutMs, int setId) override;
    bool WriteRegister(int reg, std::uint8_t subCommand, int value, bool transportFlag) override;
    bool ReadRegisterBlock(int startReg, std::uint8_t subCommand, std::uint8_t* out, int count,
                           bool transportFlag) override;
    bool ReadRegister(int reg, std::uint8_t subCommand, std::uint8_t* out) override;
    bool Initialize(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command) override;
    void Reserved() override;
    bool WriteGammaTable(int channel, const int* table, int points) override;
    bool ResendBurstPackets(int startReg, const int* values, int count, std::uint8_t* reply) override;
    void SetBulkMode(bool on) override;

    // Frame: AA, command, set ID, L, sub-command, L - 1 data bytes, checksum of bytes 1..L+3.
    static void BuildPacket(std::uint8_t command, std::uint8_t setId, const std::uint8_t* data,
                            std::uint8_t subCommand, int length, std::uint8_t* out);
    static orvane::SubCommandFields DecodeSubCommand(std::uint8_t subCommand);
    // First packet of a chunk: 0x80 | following; later packets: following; negative gives 0.
    static std::uint8_t MakeSequenceByte(int packetIndex, int following);
    // The top n bits of byte shifted left by shift within 8 bits.
    static std::uint8_t ExtractBits(std::uint8_t byte, int shift, int n);
    static std::uint8_t MakeGammaSubCommand(int channel, int points, int packetIndex);

private:
    // Clears the reply, sends one frame and tells whether the display answered 'A'.
    bool SendAndCheck(std::uint8_t command, int setId, int length, std::uint8_t subCommand,
                      const std::uint8_t* data, std::uint8_t* reply, int timeoutMs);
    int OwnSetId();
    bool Burst(int startReg, const int* values, int count, bool transportFlag, int& fullResends);
    // Sends packet p of a chunk of count values whose last packet has index last.
    bool SendBurstPacket(int startReg, const int* values, int count, int p, int last, bool withAddress,
                         std::uint8_t* reply, int timeoutMs);

    std::uint8_t m_bBulkMode{};
    IVexlCommandHandler* m_pCommandHandler{};
    ILFDData* m_pLFDData{};
    IVexlCommand* m_pCommand{};
};
