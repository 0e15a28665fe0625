#pragma once
// Register transport for a display reached over a serial line: bursts do not wait for the middle packets, a flagged single write waits 80 ms longer after a failure.
#include "orvane/core/CalibrationHelper.h"

class CalibrationHelperSerial final : public ICalibrationHelper {
public:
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

private:
    CalibrationHelper m_helper;
};
