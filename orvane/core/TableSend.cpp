// Sending a table to a table RAM of the colour engine: select, block or bursts, deselect; and the
// bank switch of the gamma tables.
#include "orvane/core/TableSend.h"

#include <cstdint>
#include <vector>

#include "orvane/core/CalibrationHelper.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {

// Applies to the block transfer only; the burst path passes no timeout.
constexpr int kBlockTimeoutMs = 2000;
// Times a table starts over because the transport wrote one of its bursts twice: as often as the
// transport itself writes a chunk again in one call.
constexpr int kRestartsAfterDoubleWrite = 4;

}  // namespace

bool TableSender::WriteSelect(int value) const {
    if (writeSelect) return writeSelect(value);
    return m_io.WriteRegister(GAMMA_FLAG_ADD, kRegisterWrite, value, false);
}

bool TableSender::Select(const TablePort& table) const {
    // With clearBeforeSelect set, a failed clear ends the attempt before the table is selected.
    if (clearBeforeSelect && !WriteSelect(0)) return false;
    return WriteSelect(table.select);
}

bool TableSender::Transfer(const TablePort& table, const int* values, int count) const {
    // A block goes out in one call, with none of the repeats or restarts of the burst path.
    if (m_block) return m_io.WriteRegisterBlock(table.port, kRegisterBlockWrite, values, count, kBlockTimeoutMs);
    if (count <= 0) return true;
    const int piece = burstPiece > 0 ? burstPiece : count;
    // One repeat allowance per burst, with the division rounded up: 600 values in pieces of 256
    // give (600 + 255) / 256 = 3 bursts of 256, 256 and 88. The allowances are not refilled when
    // the table starts over.
    std::vector<int> repeatsLeft(static_cast<std::size_t>((count + piece - 1) / piece), burstRepeats);
    int restartsLeft = kRestartsAfterDoubleWrite;
    // The loop header has no step: at moves on only after a burst that was sent and not written
    // twice.
    for (int at = 0; at < count;) {
        const int n = count - at < piece ? count - at : piece;
        // Taken before the burst, because a changed count afterwards is the only sign that the
        // transport wrote a chunk again in a burst it reports as sent.
        const int writtenAgain = ChunksWrittenAgain();
        const bool sent = m_io.WriteRegisterBurst(table.port, values + at, n, false);
        const bool twice = ChunksWrittenAgain() != writtenAgain;
        if (sent && !twice) {
            at += n;
            continue;
        }
        if (!sent) {
            // at is a multiple of piece here, so the division gives the burst's index: 512 / 256 =
            // 2, the third one.
            int& left = repeatsLeft[static_cast<std::size_t>(at / piece)];
            // With burstRepeats 2 the same burst may fail twice; its third failure ends the
            // transfer.
            if (left-- <= 0) return false;
            if (beforeBurstRepeat) beforeBurstRepeat();
        } else if (restartsLeft-- <= 0) {
            // Every try had a burst written twice: the table may still be shifted.
            return false;
        }
        // A burst that failed or went out twice leaves the position in the table uncertain, so the
        // table is selected anew and sent from its first value.
        if (!Select(table)) return false;
        at = 0;
    }
    return true;
}

bool TableSender::TransferAgain(const TablePort& table, const int* values, int count) const {
    return Select(table) && Transfer(table, values, count);
}

TableSent TableSender::Send(const TablePort& table, const int* values, int count) const {
    return Send(table, [&] { return Transfer(table, values, count); });
}

TableSent TableSender::Send(const TablePort& table, const std::function<bool()>& transfer) const {
    // A failed select returns at once, without a deselect.
    if (!Select(table)) return TableSent::NotSelected;
    if (!transfer()) {
        const bool ended = failedDeselectThroughWriteSelect
                               ? WriteSelect(0)
                               : m_io.WriteRegister(GAMMA_FLAG_ADD, kRegisterWrite, 0, false);
        // A failed deselect outranks the failed transfer in the result, so the caller learns that
        // the table may still be selected.
        return ended ? TableSent::NotTransferred : TableSent::StillSelected;
    }
    return WriteSelect(0) ? TableSent::Sent : TableSent::StillSelected;
}

bool BankSwitch::Write(int reg, int bank, const std::function<bool(int, int)>& write) const {
    if (write) return write(reg, bank);
    return m_io.WriteRegister(reg, kRegisterWrite, bank, false);
}

void BankSwitch::Wait() const {
    if (selectWaitMs > 0) Sleep(static_cast<DWORD>(selectWaitMs));
}

bool BankSwitch::Run(const std::function<bool()>& sendTables) {
    std::uint8_t raw[2] = {0, 0};
    int shown = 0;
    if (m_io.ReadRegister(m_banks.shown, kRegisterRead, raw)) {
        // High byte first: the bytes 1 and 2 give 1 * 256 + 2 = 258. If the read fails and the
        // policy is not Stop, shown keeps its 0 and bank 1 is filled.
        shown = raw[0] * 256 + raw[1];
    } else if (m_onUnread == OnShownBankUnread::Stop) {
        return false;
    }
    // The tables go to the bank not on show: 0 leads to 1, any other value to 0.
    m_bank = shown == 0 ? 1 : 0;

    bool selected = Write(m_banks.write, m_bank, writeSelect);
    if (!selected && m_onSelectFailure == OnSelectFailure::StopAtOnce) return false;
    // Waits after a failed select too, which gives the RepeatAfterWait policy its pause before the
    // second try.
    Wait();
    if (!selected && m_onSelectFailure == OnSelectFailure::RepeatAfterWait) {
        selected = Write(m_banks.write, m_bank, writeSelect);
    }
    if (!selected) return false;

    // The shown bank is switched only after the tables went through, so a failure here leaves the
    // bank register for the display untouched.
    if (!sendTables()) return false;
    return Write(m_banks.shown, m_bank, writeShown);
}

}  // namespace orvane
