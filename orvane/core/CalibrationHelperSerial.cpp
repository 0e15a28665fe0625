/*
 * Passes calls on to one inner CalibrationHelper, bulk mode included, and returns its answer as it
 * stands. Calls that take a transport flag get the serial line's fixed value, so whatever the
 * caller passes there has no effect. Reserved is the one call that goes no further.
 */
#include "orvane/core/CalibrationHelperSerial.h"

// The caller's transport flag is replaced by this connection's own.
bool CalibrationHelperSerial::WriteRegisterBurst(int startReg, const int* values, int count, bool) {
    return m_helper.WriteRegisterBurst(startReg, values, count, false);
}

bool CalibrationHelperSerial::WriteRegisterBlock(int startReg, std::uint8_t subCommand, const void* values,
                                              int count, int timeoutMs) {
    return m_helper.WriteRegisterBlock(startReg, subCommand, values, count, timeoutMs);
}

bool CalibrationHelperSerial::WriteRegisterList(const int* regs, std::uint8_t subCommand, const int* values,
                                             int count, int timeoutMs, int setId) {
    return m_helper.WriteRegisterList(regs, subCommand, values, count, timeoutMs, setId);
}

// True asks for the longer wait after a failed write, while the burst and the block read get
// false. RewriteStoredEntries passes false for its EEPROM bytes and still gets that wait.
bool CalibrationHelperSerial::WriteRegister(int reg, std::uint8_t subCommand, int value, bool) {
    return m_helper.WriteRegister(reg, subCommand, value, true);
}

bool CalibrationHelperSerial::ReadRegisterBlock(int startReg, std::uint8_t subCommand, std::uint8_t* out,
                                             int count, bool) {
    return m_helper.ReadRegisterBlock(startReg, subCommand, out, count, false);
}

// The caller sizes out for the sub-command: SaveColourState gives two bytes and joins them high
// byte first, 0x12 and 0x34 making 0x1234, while ReadStartUpList gives one byte for a flag.
bool CalibrationHelperSerial::ReadRegister(int reg, std::uint8_t subCommand, std::uint8_t* out) {
    return m_helper.ReadRegister(reg, subCommand, out);
}

bool CalibrationHelperSerial::Initialize(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command) {
    return m_helper.Initialize(handler, record, command);
}

void CalibrationHelperSerial::Reserved() {}

bool CalibrationHelperSerial::WriteGammaTable(int channel, const int* table, int points) {
    return m_helper.WriteGammaTable(channel, table, points);
}

bool CalibrationHelperSerial::ResendBurstPackets(int startReg, const int* values, int count,
                                              std::uint8_t* reply) {
    return m_helper.ResendBurstPackets(startReg, values, count, reply);
}

void CalibrationHelperSerial::SetBulkMode(bool on) { m_helper.SetBulkMode(on); }
