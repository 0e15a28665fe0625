#pragma once
// Register-access transport of a kind-4 display: frames display commands 0xE1 (register access)
// and 0xE2 (gamma table) and carries them through the host's command handler.
//
// The interface has no virtual destructor, so a transport is released through
// ICalibrationHelperFactory::Release, which knows the concrete variants.
#include <cstdint>

class IVexlCommandHandler;
class ILFDData;
class IVexlCommand;

class ICalibrationHelper {
public:
    // Sends a long stream of 16-bit values to one data-port register in numbered packets.
    virtual bool WriteRegisterBurst(int startReg, const int* values, int count, bool transportFlag) = 0;
    // values: bytes for EEPROM, ints (low 16 bits sent) for FPGA registers.
    virtual bool WriteRegisterBlock(int startReg, std::uint8_t subCommand, const void* values, int count,
                                    int timeoutMs) = 0;
    // setId -1 means the display's own set ID.
    virtual bool WriteRegisterList(const int* regs, std::uint8_t subCommand, const int* values, int count,
                                   int timeoutMs, int setId) = 0;
    virtual bool WriteRegister(int reg, std::uint8_t subCommand, int value, bool transportFlag) = 0;
    // out receives count bytes (EEPROM) or 2 * count bytes, high byte first (FPGA).
    virtual bool ReadRegisterBlock(int startReg, std::uint8_t subCommand, std::uint8_t* out, int count,
                                   bool transportFlag) = 0;
    // out receives one register's value: two bytes, high first (FPGA), or one byte (EEPROM).
    virtual bool ReadRegister(int reg, std::uint8_t subCommand, std::uint8_t* out) = 0;
    virtual bool Initialize(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command) = 0;
    virtual void Reserved() = 0;
    // Sends a sampled 256-level gamma table of one channel (0..2) with 8..256 points.
    virtual bool WriteGammaTable(int channel, const int* table, int points) = 0;
    // Repairs a burst chunk from the display's missing-packet reply.
    virtual bool ResendBurstPackets(int startReg, const int* values, int count, std::uint8_t* reply) = 0;
    virtual void SetBulkMode(bool on) = 0;

protected:
    ICalibrationHelper() = default;
    ICalibrationHelper(const ICalibrationHelper&) = default;
    ICalibrationHelper& operator=(const ICalibrationHelper&) = default;
    ~ICalibrationHelper() = default;
};

namespace orvane {

// The register-access selectors the colour-engine code passes: bit 4 an FPGA register (else an
// EEPROM byte), bit 7 a write, the low bits single or block.
inline constexpr std::uint8_t kEepromByteRead = 0x00;
inline constexpr std::uint8_t kEepromBlockRead = 0x01;
inline constexpr std::uint8_t kEepromByteWrite = 0x80;
inline constexpr std::uint8_t kRegisterRead = 0x10;
inline constexpr std::uint8_t kRegisterWrite = 0x90;
inline constexpr std::uint8_t kRegisterBlockWrite = 0x91;

// Bulk mode of a transport for the length of a scope: switched on at the start when `enter`, off
// again on every way out, also when an exception passes, unless KeepOn was called. Nothing
// happens without a transport.
class BulkModeScope {
public:
    explicit BulkModeScope(ICalibrationHelper* transport, bool enter = true)
        : m_transport(enter ? transport : nullptr) {
        if (m_transport != nullptr) m_transport->SetBulkMode(true);
    }
    ~BulkModeScope() { Leave(); }
    BulkModeScope(const BulkModeScope&) = delete;
    BulkModeScope& operator=(const BulkModeScope&) = delete;

    // Bulk mode off now; the end of the scope then does nothing.
    void Leave() {
        if (m_transport != nullptr) m_transport->SetBulkMode(false);
        m_transport = nullptr;
    }
    // The transport stays in bulk mode after the scope.
    void KeepOn() { m_transport = nullptr; }

private:
    ICalibrationHelper* m_transport;
};

}  // namespace orvane
