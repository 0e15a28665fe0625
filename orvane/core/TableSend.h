#pragma once
// Sending a table to one of the colour engine's table RAMs (T-gamma, D-gamma, NUC, DICOM): select
// it in register 1, send its values to the data port, end the selection. And the switch of a
// gamma table's banks around the tables sent into the bank that is not shown.
#include <functional>

#include "orvane/core/ColourRegisters.h"

class ICalibrationHelper;

namespace orvane {

enum class TableSent {
    Sent,            // the values went through and the selection ended
    NotSelected,     // register 1 did not take the table's flag; nothing was sent
    NotTransferred,  // the transfer failed; the selection ended all the same
    StillSelected,   // the selection could not be ended
};

// Sends tables one at a time. The table goes as one register block on the displays that take
// them (`blockModel`), else as bursts. The selection ends after a failed transfer too: while a
// table is selected the display takes every following register write as table data.
// What differs between the tables' senders is set on the object before the first Send.
class TableSender {
public:
    TableSender(ICalibrationHelper& io, bool blockModel) : m_io(io), m_block(blockModel) {}

    // Writes register 1; one plain write when not set (a sender that logs or repeats the write
    // sets its own).
    std::function<bool(int value)> writeSelect;
    // Register 1 goes to 0 before it takes the table's flag.
    bool clearBeforeSelect = false;
    // After a failed transfer the selection ends through `writeSelect` when set, else with one
    // plain write.
    bool failedDeselectThroughWriteSelect = false;
    // Values per burst (0: the whole table in one), and how often each burst may fail and be
    // sent again; `beforeBurstRepeat` runs before each repeat.
    int burstPiece = 0;
    int burstRepeats = 0;
    std::function<void()> beforeBurstRepeat;

    // Register 1 to the table's flag (after 0 when clearBeforeSelect is set). This also puts the
    // display's write position back on the table's first entry.
    bool Select(const TablePort& table) const;
    // One transfer of `count` values to the table's data port; false at the first part that fails.
    // Every burst goes to the same port and the display appends it where the last one ended, so a
    // burst sent twice would shift the rest of the table: a repeat starts the table over (select,
    // then every burst from the first). That holds for a burst that failed and for one that the
    // transport wrote twice because its last reply went missing.
    bool Transfer(const TablePort& table, const int* values, int count) const;
    // A caller's own repeat of a transfer: the table starts over.
    bool TransferAgain(const TablePort& table, const int* values, int count) const;
    // Select, one transfer, end of the selection.
    TableSent Send(const TablePort& table, const int* values, int count) const;
    // The same around a transfer of the sender's own (one that logs or repeats Transfer).
    TableSent Send(const TablePort& table, const std::function<bool()>& transfer) const;

private:
    bool WriteSelect(int value) const;

    ICalibrationHelper& m_io;
    bool m_block;
};

// The two bank registers of a gamma table.
struct TableBanks {
    int shown;  // reads and sets the bank the display shows (0 or 1)
    int write;  // selects the bank the table writes go to
};

inline constexpr TableBanks kTGammaBanks{kTGammaShownBank, REG_TGAM_WR_SEL};
inline constexpr TableBanks kDGammaBanks{REG_DGAM_RD_SEL, REG_DGAM_WR_SEL};

// What a bank switch does when the shown bank cannot be read.
enum class OnShownBankUnread {
    Stop,        // nothing is written; the switch fails
    AsBankZero,  // bank 0 counts as shown: the tables go to bank 1
};

// What a bank switch does when the write select fails.
enum class OnSelectFailure {
    StopAtOnce,       // fails before the wait
    StopAfterWait,    // fails after the wait
    RepeatAfterWait,  // sends the select once more after the wait; fails when that fails too
};

// Fills the bank of a gamma table that is not shown and then shows it: reads the shown bank,
// selects the other for writing, waits for the select to take, sends the tables, shows the new
// bank. Without that last write the display still shows the old tables: that is no success.
// What differs between the switches is set on the object before Run.
class BankSwitch {
public:
    BankSwitch(ICalibrationHelper& io, TableBanks banks, OnShownBankUnread onUnread, OnSelectFailure onSelectFailure)
        : m_io(io), m_banks(banks), m_onUnread(onUnread), m_onSelectFailure(onSelectFailure) {}

    // Write the write select and the shown bank (`reg` is the register of `banks`); one plain
    // write each when not set (a switch that logs or repeats a write sets its own).
    std::function<bool(int reg, int bank)> writeSelect;
    std::function<bool(int reg, int bank)> writeShown;
    // The wait after the write select (0: none).
    int selectWaitMs = 32;

    // True when the tables went in (`sendTables` true) and the new bank is shown.
    bool Run(const std::function<bool()>& sendTables);
    // The bank the tables go to, once the shown bank was read.
    int Bank() const { return m_bank; }

private:
    bool Write(int reg, int bank, const std::function<bool(int, int)>& write) const;
    void Wait() const;

    ICalibrationHelper& m_io;
    TableBanks m_banks;
    OnShownBankUnread m_onUnread;
    OnSelectFailure m_onSelectFailure;
    int m_bank = -1;
};

}  // namespace orvane
