// The save and restore of the colour state a run changes, the register list the display reloads at
// start-up, and the neutral colour path.
#include "orvane/core/ColourRegisters.h"

#include "orvane/core/DisplayKind.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/ILFDInitialData.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/Windows.h"

namespace {

using orvane::kDicomImageFlag;
using orvane::kIdgImageFlag;
using orvane::kNucImageFlag;
using orvane::kRegisterListFlag;
using orvane::kEepromBlockRead;
using orvane::kEepromByteRead;
using orvane::kEepromByteWrite;
using orvane::kRegisterBlockWrite;
using orvane::kRegisterRead;
using orvane::kRegisterWrite;
constexpr int kBlockTimeoutMs = 2000;

}  // namespace

orvane::StartUpList orvane::ReadStartUpList(ICalibrationHelper* transport, std::span<const int> entries,
                                            std::span<int> values) {
    if (transport == nullptr) return StartUpList::Unread;
    // 0x81 marks the calibration image; the other images carry the same list and load it once
    // they are complete, whatever 0x81 holds.
    std::uint8_t flag = 0;
    if (!transport->ReadRegister(kRegisterListFlag, kEepromByteRead, &flag)) return StartUpList::Unread;
    bool loaded = flag != 0;
    for (const int image : {kNucImageFlag, kDicomImageFlag, kIdgImageFlag}) {
        if (loaded) break;
        if (!transport->ReadRegister(image, kEepromByteRead, &flag)) return StartUpList::Unread;
        loaded = flag == 1;
    }
    if (!loaded) return StartUpList::None;

    // An entry is the list's own only when it names the register its place in the list holds: an
    // erased EEPROM reads 0xFF there.
    bool own = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int entry = entries[i];
        if (entry < 0 || entry >= kStoredListEntries) return StartUpList::Foreign;
        std::uint8_t bytes[kListEntryBytes] = {};
        if (!transport->ReadRegisterBlock(ListEntryAddress(entry), kEepromBlockRead, bytes, kListEntryBytes, false))
            return StartUpList::Unread;
        const int reg = kListEntryRegisters[entry];
        own = own && bytes[0] == ((reg >> 8) & 0xFF) && bytes[1] == (reg & 0xFF);
        if (i < values.size()) values[i] = bytes[2] * 256 + bytes[3];
    }
    return own ? StartUpList::Own : StartUpList::Foreign;
}

namespace {

struct ListEntry {
    int entry;
    int raw;
};

// What a rewrite reports where the display loads a list whose entries are not its own.
enum class ForeignList {
    Fails,      // a restore: the values put back cannot come back after a power cycle
    LeftAlone,  // a single write: the value lasts until power-off, as on a display without a list
};

// Rewrites register-list entries in place, only where the display loads its list and the entries
// are its own; the control byte stays 0 while they are incomplete, so the display never takes
// half of them for the calibration image.
bool RewriteStoredEntries(ICalibrationHelper* transport, const ListEntry* entries, int count,
                          ForeignList foreign) {
    // What the display loads is known before the EEPROM is touched.
    int indices[orvane::kStoredListEntries] = {};
    for (int e = 0; e < count; ++e) indices[e] = entries[e].entry;
    switch (orvane::ReadStartUpList(transport, std::span<const int>(indices, static_cast<std::size_t>(count)))) {
        case orvane::StartUpList::None: return true;
        case orvane::StartUpList::Own: break;
        case orvane::StartUpList::Foreign: return foreign == ForeignList::LeftAlone;
        case orvane::StartUpList::Unread: return false;
    }
    if (!transport->WriteRegister(kRegisterListFlag, kEepromByteWrite, 0, false)) return false;
    for (int e = 0; e < count; ++e) {
        const ListEntry& entry = entries[e];
        const int reg = orvane::kListEntryRegisters[entry.entry];
        const int bytes[4] = {(reg >> 8) & 0xFF, reg & 0xFF, (entry.raw >> 8) & 0xFF, entry.raw & 0xFF};
        const int address = orvane::ListEntryAddress(entry.entry);
        for (int i = 0; i < 4; ++i) {
            if (!transport->WriteRegister(address + i, kEepromByteWrite, bytes[i], false)) return false;
        }
    }
    return transport->WriteRegister(kRegisterListFlag, kEepromByteWrite, 1, false);
}

}  // namespace

bool orvane::WriteMirroredColourRegister(ICalibrationHelper* transport, int reg, int raw,
                                         const std::function<bool()>& writeRegister) {
    if (ColourRecordAddress(reg) == 0) return writeRegister();
    if (transport == nullptr) return false;
    if (!writeRegister()) return false;
    const ListEntry entry{ListEntryOf(reg), raw};
    return RewriteStoredEntries(transport, &entry, 1, ForeignList::LeftAlone);
}

void orvane::ColourState::SetMatrix(const double raw[3][3]) {
    for (int i = 0; i < 9; ++i) matrix[i] = static_cast<int>(raw[i / 3][i % 3]);
}

void orvane::ColourState::MatrixInto(double raw[3][3]) const {
    for (int i = 0; i < 9; ++i) {
        if (matrix[i] >= 0) raw[i / 3][i % 3] = static_cast<double>(matrix[i]);
    }
}

void orvane::ColourState::ColourValuesInto(ILFDInitialData& record) const {
    std::int32_t* const fields[6] = {&record.m_redGain,   &record.m_greenGain,   &record.m_blueGain,
                                     &record.m_redOffset, &record.m_greenOffset, &record.m_blueOffset};
    for (int i = 0; i < 6; ++i) {
        if (ColourRaw(i) >= 0) *fields[i] = GainFromRaw(ColourRaw(i));
    }
}

namespace {

// The slot of a matrix or offset register in a saved state, null for other registers.
int* SavedSlot(orvane::ColourState& state, int reg) {
    using orvane::kMatrixFirst;
    using orvane::kOffsetFirst;
    if (reg >= kMatrixFirst && reg < kMatrixFirst + 9) return &state.matrix[reg - kMatrixFirst];
    if (reg >= kOffsetFirst && reg < kOffsetFirst + 3) return &state.offsets[reg - kOffsetFirst];
    return nullptr;
}

}  // namespace

bool orvane::SaveColourState(ICalibrationHelper* transport, std::span<const int> regs, ColourState& state,
                             OnReadFailure onFailure) {
    bool all = transport != nullptr;
    bool reading = all;
    for (const int reg : regs) {
        int* slot = SavedSlot(state, reg);
        if (slot == nullptr) continue;
        *slot = -1;
        if (!reading) continue;
        std::uint8_t raw[2] = {0, 0};
        if (transport->ReadRegister(reg, kRegisterRead, raw)) {
            *slot = raw[0] * 256 + raw[1];
        } else {
            all = false;
            reading = onFailure == OnReadFailure::GoOn;
        }
    }
    return all;
}

bool orvane::RestoreColourState(ICalibrationHelper* transport, const ColourState& saved, StoredList list) {
    if (transport == nullptr) return false;
    const std::uint8_t write = kRegisterWrite;
    bool all = true;
    for (int i = 0; i < 6; ++i) {
        if (saved.ColourRaw(i) < 0) continue;
        all = transport->WriteRegister(kColourRegisters[i], write, saved.ColourRaw(i), false) && all;
        Sleep(100);
    }
    if (!all) return false;
    if (list == StoredList::Leave) return true;

    ListEntry entries[12] = {};
    int count = 0;
    auto add = [&](int reg, int raw) {
        if (raw >= 0) entries[count++] = {ListEntryOf(reg), raw};
    };
    for (int i = 0; i < 9; ++i) add(kMatrixRegisters[i], saved.matrix[i]);
    for (int i = 0; i < 3; ++i) add(kOffsetRegisters[i], saved.offsets[i]);
    if (count == 0) return true;
    return RewriteStoredEntries(transport, entries, count, ForeignList::Fails);
}

bool orvane::WriteNeutralColourPath(const std::function<bool(int reg, int value)>& write,
                                    std::span<const int, 9> matrix) {
    for (int i = 0; i < 9; ++i) {
        if (!write(kMatrixFirst + i, matrix[i])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!write(kSlopeFirst + i, kUnitSlope)) return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!write(kOffsetFirst + i, 0)) return false;
    }
    return true;
}

bool orvane::WriteMatrixBlock(ICalibrationHelper* transport, std::span<const int, 9> raw) {
    if (transport == nullptr) return false;
    int values[9];
    for (int i = 0; i < 9; ++i) values[i] = raw[i];
    return transport->WriteRegisterBlock(kMatrixFirst, kRegisterBlockWrite, values, 9, kBlockTimeoutMs);
}

bool orvane::SavedColourState::ReadMatrix(ICalibrationHelper* transport, double raw[3][3]) {
    matrixRead = SaveColourState(transport, kMatrixRegisters, registers);
    registers.MatrixInto(raw);
    return matrixRead;
}

orvane::ColourRestoreResult orvane::RestoreSavedColourState(const ColourPath& path, const SavedColourState& saved,
                                                            const ColourRestoreSteps& steps) {
    ColourRestoreResult result;
    const bool bulk = steps.bulkMode && path.record != nullptr && IsBulkTransportModel(path.record->GetModelCode());
    if (saved.matrixRead) {
        const std::span<const int, 9> block =
            steps.matrixBlock != nullptr ? std::span<const int, 9>(steps.matrixBlock, 9) : saved.registers.matrix;
        result.matrix = WriteMatrixBlock(path.transport, block);
    }
    const bool sendBacklight = saved.backlight.Reported() && path.handler != nullptr;
    if (sendBacklight) result.backlight = saved.backlight.Restore(path.handler, path.record, path.command) != 0;
    if (sendBacklight || steps.backlightWait == BacklightWait::Always) Sleep(100);
    BulkModeScope scope(path.transport, bulk);
    result.registers = RestoreColourState(path.transport, saved.registers, steps.list);
    return result;
}
