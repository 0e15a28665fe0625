// Sending a table to a table RAM of the colour engine: select, block or bursts, deselect.
#include "orvane/core/TableSend.h"

#include <cstdint>

#include "orvane/core/ICalibrationHelper.h"

namespace orvane {
namespace {

constexpr std::uint8_t kRegisterWrite = 0x90;
constexpr std::uint8_t kBlockWrite = 0x91;
constexpr int kBlockTimeoutMs = 2000;

}  // namespace

bool TableSender::WriteSelect(int value) const {
    if (writeSelect) return writeSelect(value);
    return m_io.WriteRegister(kTableSelect, kRegisterWrite, value, false);
}

bool TableSender::Select(const TablePort& table) const {
    if (clearBeforeSelect && !WriteSelect(0)) return false;
    return WriteSelect(table.select);
}

bool TableSender::Transfer(const TablePort& table, const int* values, int count) const {
    if (m_block) return m_io.WriteRegisterBlock(table.port, kBlockWrite, values, count, kBlockTimeoutMs);
    const int piece = burstPiece > 0 ? burstPiece : count;
    for (int at = 0; at < count; at += piece) {
        const int n = count - at < piece ? count - at : piece;
        bool sent = m_io.WriteRegisterBurst(table.port, values + at, n, false);
        for (int repeat = 0; !sent && repeat < burstRepeats; ++repeat) {
            if (beforeBurstRepeat) beforeBurstRepeat();
            sent = m_io.WriteRegisterBurst(table.port, values + at, n, false);
        }
        if (!sent) return false;
    }
    return true;
}

TableSent TableSender::Send(const TablePort& table, const int* values, int count) const {
    return Send(table, [&] { return Transfer(table, values, count); });
}

TableSent TableSender::Send(const TablePort& table, const std::function<bool()>& transfer) const {
    if (!Select(table)) return TableSent::NotSelected;
    if (!transfer()) {
        const bool ended = failedDeselectThroughWriteSelect
                               ? WriteSelect(0)
                               : m_io.WriteRegister(kTableSelect, kRegisterWrite, 0, false);
        return ended ? TableSent::NotTransferred : TableSent::StillSelected;
    }
    return WriteSelect(0) ? TableSent::Sent : TableSent::StillSelected;
}

}  // namespace orvane
