/*
 * Gives code that works through ICalibrationHelper an Ethernet connection, by holding one
 * CalibrationHelper and fixing the choices that depend on the connection, so callers need not know
 * which one they use.
 */
#pragma once
// Register transport for a display reached over Ethernet: every burst packet is awaited, and bulk mode stays off.
#include "orvane/core/CalibrationHelper.h"

class CalibrationHelperEthernet final : public ICalibrationHelper {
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
    // The argument is discarded, so the inner helper's bulk flag is not set from here.
    void SetBulkMode(bool on) override;

private:
    // Held by value, so each transport has its own handler, record and command pointers; the count
    // behind ChunksWrittenAgain is kept per thread instead.
    CalibrationHelper m_helper;
};
