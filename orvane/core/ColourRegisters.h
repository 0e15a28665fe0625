#pragma once
// The colour engine's layout: its registers and their gain scale, the table RAMs and their banks,
// and the EEPROM the display reloads them from at start-up. Also the save and restore of the colour
// state a run changes.
#include <functional>
#include <span>

#include "orvane/core/DisplayCommands.h"

class ICalibrationHelper;
class ILFDData;
class ILFDInitialData;
class IVexlCommand;
class IVexlCommandHandler;

namespace orvane {

// ---- Colour registers -----------------------------------------------------------------------------

// The colour matrix, 0x40..0x48 row by row (0xFFFF = 1.0); its diagonal holds the three gains.
inline constexpr int kMatrixFirst = 0x40;
inline constexpr int kMatrixRegisters[9] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};
inline constexpr int kGainRegisters[3] = {0x40, 0x44, 0x48};  // red, green, blue
inline constexpr int kSlopeFirst = 0x52;                       // slopes 0x52..0x54
inline constexpr int kOffsetFirst = 0x55;                      // offsets 0x55..0x57
inline constexpr int kOffsetRegisters[3] = {0x55, 0x56, 0x57};
inline constexpr int kMatrixOne = 0xFFFF;  // a matrix entry of 1.0
inline constexpr int kUnitSlope = 0x400;   // a slope of 1.0
inline constexpr int kIdentityMatrix[9] = {kMatrixOne, 0, 0, 0, kMatrixOne, 0, 0, 0, kMatrixOne};
// The six colour values of the initial-data record, in its order: the gains, then the offsets.
inline constexpr int kColourRegisters[6] = {0x40, 0x44, 0x48, 0x55, 0x56, 0x57};

// ---- Gamma path registers -------------------------------------------------------------------------

// The two processing-mode registers, always written as a pair with the same value.
inline constexpr int kProcMode = 0x68;
inline constexpr int kProcWindowMode = 0x69;
inline constexpr int kProcModeStandard = 0x3F;  // gamma 2.2: what most writers leave
inline constexpr int kProcModeSetUp = 0x39;     // before the IDG and uniformity measurements
inline constexpr int kProcModeIdg = 0x3B;       // with the final IDG tables
inline constexpr int TGAM_LUTEN = 0x20;         // 1 enables the T-gamma tables
inline constexpr int kEngineEnable = 0x80;      // 0 while gamma tables are written, 1 after them
inline constexpr int kPatternModeRegister = 0x50;
// Its values: off shows the display's own picture (colour and window are sent all the same); the
// other two show the colour in the window, and which one a pattern takes goes by its use.
enum PatternMode : int {
    kPatternModeOff = 0,
    kPatternModeWindow = 13,   // full-screen black, the grid cells, the white-balance iteration
    kPatternModeMeasure = 14,  // the measured patches of the calibration loop, backlight search, gamma, DICOM
};

// The colours a grid-cell pattern takes (CommonAlgoNuc::ShowGridCellPattern and the uniformity
// patch): full white, red, green or blue, or the pattern switched off.
enum GridCellColour : int {
    kCellWhite = 0xFFFFFF,
    kCellRed = 0xFF,
    kCellGreen = 0xFF00,
    kCellBlue = 0xFF0000,
    kCellOff = 0x24D,
};

// The two windows of the colour path; every writer gives both the same four values.
struct WindowRegisters {
    int xStart;
    int xEnd;
    int yStart;
    int yEnd;
};
inline constexpr WindowRegisters kWindow1{0x5A, 0x5B, 0x5C, 0x5D};
inline constexpr WindowRegisters kWindow2{0x60, 0x61, 0x62, 0x63};
inline constexpr int kCentreX = 0x136;  // the centre of the active area
inline constexpr int kCentreY = 0x137;

// What the panel reports, read only.
inline constexpr int kInputBits = 0xF2;  // reg_in_bit: 1 for a 10-bit input
inline constexpr int REG_CHANNEL_NUM = 0xF8;
inline constexpr int kActiveWidth = 0x58;
inline constexpr int kActiveHeight = 0x59;

// ---- Gain scale -----------------------------------------------------------------------------------

// Hosts see a colour register as a value of 0..512: the 16-bit content over 128, with 0xFFFF as 512.
inline constexpr int kFullGain = 512;

inline constexpr int GainFromRaw(int raw) { return raw == 0xFFFF ? kFullGain : raw / 128; }

// The register content of a value of 0..512.
inline constexpr int RawFromGain(int gain) { return gain == kFullGain ? 0xFFFF : gain << 7; }

// ---- Tables ---------------------------------------------------------------------------------------

// Register 1 selects the table RAM that the writes to a data port fill; 0 ends the selection.
inline constexpr int GAMMA_FLAG_ADD = 0x01;

// One channel's table RAM: the flag that selects it and the port its values go to.
struct TablePort {
    int select;
    int port;
};

// D-gamma data ports and the NUC coefficient RAM selects, red, green, blue.
inline constexpr int DGAM_R_WADDR = 0x81;
inline constexpr int DGAM_G_WADDR = 0x85;
inline constexpr int DGAM_B_WADDR = 0x89;
inline constexpr int COEF_R_RAM = 0x40;
inline constexpr int COEF_G_RAM = 0x80;
inline constexpr int COEF_B_RAM = 0x100;

inline constexpr TablePort kTGammaTables[3] = {{0x01, 0x21}, {0x02, 0x23}, {0x04, 0x25}};
inline constexpr TablePort kDGammaTables[3] = {{0x08, DGAM_R_WADDR}, {0x10, DGAM_G_WADDR}, {0x20, DGAM_B_WADDR}};
inline constexpr TablePort kNucTables[3] = {{COEF_R_RAM, 0x101}, {COEF_G_RAM, 0x104}, {COEF_B_RAM, 0x107}};

// The gamma tables have two banks each: one shown, the other takes the writes.
inline constexpr int REG_TGAM_WR_SEL = 0xF5;
inline constexpr int kTGammaShownBank = 0xF6;
inline constexpr int REG_DGAM_WR_SEL = 0x10C;
inline constexpr int REG_DGAM_RD_SEL = 0x10B;  // the D-gamma bank shown

// ---- EEPROM ---------------------------------------------------------------------------------------

// Each image has a flag byte: 0 while it is written (or none is stored), 1 once it is complete.
inline constexpr int kRegisterListFlag = 0x81;  // the calibration image: header and register list
inline constexpr int kListHeader = 0xC900;      // target gamma R, G, B (BCD tenths), backlight
inline constexpr int kListHeaderBacklight = kListHeader + 3;
inline constexpr int kRegisterList = 0xC904;  // entries of 4 bytes: 0, register, value high, low
inline constexpr int kListEntryBytes = 4;
inline constexpr int kStoredListEntries = 29;  // entries 0..28 are stored

inline constexpr int ListEntryAddress(int entry) { return kRegisterList + kListEntryBytes * entry; }

inline constexpr int kDicomImageFlag = 0x83;
inline constexpr int kDicomImages[3] = {0xD000, 0xD800, 0xE000};  // one table per channel
inline constexpr int kDicomImageBytes = 2048;

inline constexpr int kIdgImageFlag = 0x0080;
inline constexpr int kIdgImages[3] = {0x0178, 0x2178, 0x4178};
inline constexpr int kIdgImageBytes = 0x2000;

inline constexpr int kNucImageFlag = 0x82;
inline constexpr int kNucImages[3] = {0xCA00, 0xCAF2, 0xCBE4};
inline constexpr int kNucImageBytes = 0xF2;
inline constexpr int kNucListEntries = 0xCCD6;  // register-list entries 29..37 of the NUC grid

// The register each stored entry k (0..28) holds, as the list's layout fixes it: entry k reads
// {register high, register low, value high, value low} with this register.
inline constexpr int kListEntryRegisters[kStoredListEntries] = {
    kProcMode, kProcWindowMode,
    kWindow1.xStart, kWindow2.xStart, kWindow1.xEnd, kWindow2.xEnd,
    kWindow1.yStart, kWindow2.yStart, kWindow1.yEnd, kWindow2.yEnd,
    kMatrixRegisters[0], kMatrixRegisters[1], kMatrixRegisters[2],  // matrix, row by row
    kMatrixRegisters[3], kMatrixRegisters[4], kMatrixRegisters[5],
    kMatrixRegisters[6], kMatrixRegisters[7], kMatrixRegisters[8],
    kSlopeFirst, kOffsetRegisters[0],  // slope and offset, red, green, blue
    kSlopeFirst + 1, kOffsetRegisters[1],
    kSlopeFirst + 2, kOffsetRegisters[2],
    TGAM_LUTEN, kEngineEnable, kPatternModeRegister, REG_DGAM_RD_SEL};

// The stored entry that holds `reg`, -1 for a register the stored list does not keep.
inline constexpr int ListEntryOf(int reg) {
    for (int k = 0; k < kStoredListEntries; ++k) {
        if (kListEntryRegisters[k] == reg) return k;
    }
    return -1;
}

// EEPROM address of the register-list entry that mirrors a gain or offset register, 0 for others.
inline constexpr int ColourRecordAddress(int reg) {
    for (const int colour : kColourRegisters) {
        if (colour == reg) return ListEntryAddress(ListEntryOf(reg));
    }
    return 0;
}

// ---- What the display loads at start-up -----------------------------------------------------------

// What the display's start-up takes from its stored register list, for the entries asked about.
enum class StartUpList {
    None,     // it loads no list: 0x81 is 0 and no image that carries the list is complete
    Own,      // it loads the list, and every entry asked about holds its own register
    Foreign,  // it loads the list, but an entry asked about holds another register (an erased
              // EEPROM, or bytes some other writer left): its values are not that register's
    Unread,   // a flag or an entry could not be read
};

// The one rule of what the display loads from its register list at start-up. It loads the list
// when 0x81 is not 0 or when one of the images that carry the list is complete (0x82, 0x83 or
// 0x80 exactly 1; their writers set 0 before and 1 after), the flags read in that order until one
// says so. The list's entries `entries` (0..28) are then read, four bytes each, and must carry the
// register bytes their entry holds. `values`, when not empty (one slot per entry), receives the
// 16-bit value of each entry read; they are the list's values only for Own.
StartUpList ReadStartUpList(ICalibrationHelper* transport, std::span<const int> entries,
                            std::span<int> values = {});

// ---- Saving and restoring the colour state --------------------------------------------------------

// The colour-engine registers a run read before it changed them, as raw 16-bit contents; a
// negative value was not read.
struct ColourState {
    int matrix[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};  // 0x40..0x48, row by row
    int offsets[3] = {-1, -1, -1};                          // 0x55..0x57
    // The raw value of kColourRegisters[i]: a gain (the matrix diagonal), then an offset.
    int ColourRaw(int i) const { return i < 3 ? matrix[4 * i] : offsets[i - 3]; }
    // The matrix as the engine reads it (raw values as doubles).
    void SetMatrix(const double raw[3][3]);
    // The matrix entries that were read into `raw`; the others keep what they hold.
    void MatrixInto(double raw[3][3]) const;
    // The gains and offsets that were read into the record's colour values, in the gain scale.
    void ColourValuesInto(ILFDInitialData& record) const;
};

// Whether a failed read ends SaveColourState or the next register is read all the same.
enum class OnReadFailure { Stop, GoOn };

// Reads the colour registers `regs` (matrix or offset registers) in their order into `state`, raw.
// Each gets what was read or -1; after a failed read under Stop the rest get -1 unread. True when
// every read answered.
bool SaveColourState(ICalibrationHelper* transport, std::span<const int> regs, ColourState& state,
                     OnReadFailure onFailure = OnReadFailure::Stop);

// Whether a restore rewrites the display's stored register list.
enum class StoredList {
    FollowRegisters,  // where the display keeps one (its flag is not 0)
    Leave,
};

// Puts back the colour state a run found, to the last bit: the gains (the matrix diagonal) and
// the offsets go to their registers one by one, 100 ms apart; then, where the display loads its
// register list at start-up and the entries of the saved registers are its own (ReadStartUpList),
// those entries, the off-diagonal matrix entries included, are rewritten within one 0x81 = 0 ... 1
// bracket, so that the display comes up with the same values after a power cycle. Values not read
// are left alone everywhere. RestoreSavedColourState sends the matrix as one block beforehand.
// False when a register write fails (the list is then not touched), when a flag or an entry cannot
// be read, at the first failed EEPROM write, and when the display loads a list whose entries are
// not its own: the EEPROM is left alone then, so the values put back last until power-off only.
bool RestoreColourState(ICalibrationHelper* transport, const ColourState& saved,
                        StoredList list = StoredList::FollowRegisters);

// Writes one colour-engine register (`writeRegister` sends the 16-bit content `raw`) and keeps the
// register list the display reloads at start-up in step with it. Its entry for the register is
// rewritten, between 0x81 = 0 and 0x81 = 1, only when the display loads its list and that entry is
// its own (ReadStartUpList): marking an erased or foreign list as stored would have the display and
// the next calibration load whatever those bytes hold. Where the display loads no list only the
// register is written. Registers without an entry are written and nothing else.
// Where the display loads a list whose entry is not its own, only the register is written too and
// the value lasts until power-off, as on a display without a list.
// False when the register write fails, when a flag or the entry cannot be read afterwards (no
// EEPROM byte is written then), or at the first failed EEPROM write.
bool WriteMirroredColourRegister(ICalibrationHelper* transport, int reg, int raw,
                                 const std::function<bool()>& writeRegister);

// Writes the colour path without correction around `matrix` (row by row): the matrix to
// 0x40..0x48, unit slopes to 0x52..0x54, zero offsets to 0x55..0x57, one register at a time
// through `write` and in that order. False at the first write that fails; the rest are not sent.
bool WriteNeutralColourPath(const std::function<bool(int reg, int value)>& write,
                            std::span<const int, 9> matrix = kIdentityMatrix);

// Writes the nine matrix registers 0x40..0x48 (row by row) as one block. False when it fails.
bool WriteMatrixBlock(ICalibrationHelper* transport, std::span<const int, 9> raw);

// What a run found in the colour path before it changed it, for the restore that undoes the run.
struct SavedColourState {
    ColourState registers;        // the matrix and the offsets as read; -1 = not read
    bool matrixRead = false;      // all nine matrix registers answered one read
    ReportedBacklight backlight;  // the level the display reported when the run saved it, if it did

    // Reads the matrix registers into `registers`, up to the first that does not answer, and the
    // entries read into `raw`; matrixRead says whether all nine answered, and is the result.
    bool ReadMatrix(ICalibrationHelper* transport, double raw[3][3]);
};

// The display a restore writes to: the register transport, and the handler, record and command
// object of the backlight command.
struct ColourPath {
    ICalibrationHelper* transport = nullptr;
    IVexlCommandHandler* handler = nullptr;
    ILFDData* record = nullptr;
    IVexlCommand* command = nullptr;
};

// After the backlight goes back the display gets 100 ms: only when one was sent, or always.
enum class BacklightWait { IfSent, Always };

// What a class does differently when it puts its saved colour state back.
struct ColourRestoreSteps {
    BacklightWait backlightWait = BacklightWait::IfSent;
    // Bulk mode around the register writes on the models whose transport needs it
    // (IsBulkTransportModel); off again on every way out.
    bool bulkMode = false;
    StoredList list = StoredList::FollowRegisters;
    // The nine values of the matrix block (row by row) when they are not the saved registers' own:
    // a class whose gains go back as read before the matrix passes the matrix as read. Null: the
    // saved registers' matrix.
    const int* matrixBlock = nullptr;
};

// What went back; a step that was not due counts as done.
struct ColourRestoreResult {
    bool matrix = true;      // the matrix block
    bool backlight = true;   // the backlight command
    bool registers = false;  // RestoreColourState
};

// Puts back a saved colour state, in this order: the matrix as one block when it was read whole;
// the backlight (0x58) when the display reported one, then the wait `steps` asks for; then the
// gains, offsets and stored list entries (RestoreColourState), in bulk mode when `steps` asks.
ColourRestoreResult RestoreSavedColourState(const ColourPath& path, const SavedColourState& saved,
                                            const ColourRestoreSteps& steps = {});

}  // namespace orvane
