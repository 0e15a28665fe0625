#pragma once
// Sending a table to one of the colour engine's table RAMs (T-gamma, D-gamma, NUC, DICOM): select
// it in register 1, send its values to the data port, end the selection.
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
    // Values per burst (0: the whole table in one), and how often a failed burst is sent again;
    // `beforeBurstRepeat` runs before each repeat.
    int burstPiece = 0;
    int burstRepeats = 0;
    std::function<void()> beforeBurstRepeat;

    // Register 1 to the table's flag (after 0 when clearBeforeSelect is set).
    bool Select(const TablePort& table) const;
    // One transfer of `count` values to the table's data port; false at the first part that fails.
    bool Transfer(const TablePort& table, const int* values, int count) const;
    // Select, one transfer, end of the selection.
    TableSent Send(const TablePort& table, const int* values, int count) const;
    // The same around a transfer of the sender's own (one that logs or repeats Transfer).
    TableSent Send(const TablePort& table, const std::function<bool()>& transfer) const;

private:
    bool WriteSelect(int value) const;

    ICalibrationHelper& m_io;
    bool m_block;
};

}  // namespace orvane
