/*
 * Forwards register, table and set-up calls to one inner CalibrationHelper and returns its result
 * unchanged. What it adds is the choice that belongs to the connection: calls that carry a
 * transport flag get a fixed one, a bulk mode request is dropped, and Reserved does nothing.
 * Initialize hands the handler, record and command to the inner helper, whose pointers are null
 * until then.
 */
#include "orvane/core/CalibrationHelperEthernet.h"

// The caller's transport flag is replaced by this connection's own.
bool CalibrationHelperEthernet::WriteRegisterBurst(int startReg, const int* values, int count, bool) {
    return m_helper.WriteRegisterBurst(startReg, values, count, true);
}

bool CalibrationHelperEthernet::WriteRegisterBlock(int startReg, std::uint8_t subCommand, const void* values,
                                              int count, int timeoutMs) {
    return m_helper.WriteRegisterBlock(startReg, subCommand, values, count, timeoutMs);
}

bool CalibrationHelperEthernet::WriteRegisterList(const int* regs, std::uint8_t subCommand, const int* values,
                                             int count, int timeoutMs, int setId) {
    return m_helper.WriteRegisterList(regs, subCommand, values, count, timeoutMs, setId);
}

// The flag has the opposite sense to the burst's: false here, where a burst and a block read get
// true. Passing true would ask for the longer wait after a failure that the serial transport uses.
bool CalibrationHelperEthernet::WriteRegister(int reg, std::uint8_t subCommand, int value, bool) {
    return m_helper.WriteRegister(reg, subCommand, value, false);
}

// ReadStartUpList passes false for its four-byte entries, yet the helper gets true.
bool CalibrationHelperEthernet::ReadRegisterBlock(int startReg, std::uint8_t subCommand, std::uint8_t* out,
                                             int count, bool) {
    return m_helper.ReadRegisterBlock(startReg, subCommand, out, count, true);
}

bool CalibrationHelperEthernet::ReadRegister(int reg, std::uint8_t subCommand, std::uint8_t* out) {
    return m_helper.ReadRegister(reg, subCommand, out);
}

bool CalibrationHelperEthernet::Initialize(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command) {
    return m_helper.Initialize(handler, record, command);
}

void CalibrationHelperEthernet::Reserved() {}

bool CalibrationHelperEthernet::WriteGammaTable(int channel, const int* table, int points) {
    return m_helper.WriteGammaTable(channel, table, points);
}

bool CalibrationHelperEthernet::ResendBurstPackets(int startReg, const int* values, int count,
                                              std::uint8_t* reply) {
    return m_helper.ResendBurstPackets(startReg, values, count, reply);
}

// Bulk mode never reaches an Ethernet display.
void CalibrationHelperEthernet::SetBulkMode(bool) {}
