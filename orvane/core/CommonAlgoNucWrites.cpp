// Result writes of the engine: the neutral start state and the final white-balance registers, the
// register list with its copy in the display's EEPROM, and the per-channel T-gamma tables.
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <sstream>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/TableSend.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Windows.h"

namespace {

// Timeout for the block writes of the EEPROM images; the single-register writes pass none.
constexpr int kTimeoutMs = 2000;

// Registers of the colour engine.
using orvane::kMatrixFirst;
// The slopes are three consecutive registers in the order R, G, B. The offsets come from a table
// instead, so no code here may step from one offset register to the next.
constexpr int kSlopeR = orvane::kSlopeFirst;
constexpr int kSlopeG = orvane::kSlopeFirst + 1;
constexpr int kSlopeB = orvane::kSlopeFirst + 2;
constexpr int kOffsetR = orvane::kOffsetRegisters[0];
constexpr int kOffsetG = orvane::kOffsetRegisters[1];
constexpr int kOffsetB = orvane::kOffsetRegisters[2];
using orvane::TGAM_LUTEN;
using orvane::kEngineEnable;
using orvane::REG_DGAM_RD_SEL;
using orvane::kProcMode;
using orvane::kProcWindowMode;
using orvane::kProcModeStandard;
using orvane::kCentreX;
using orvane::kCentreY;
using orvane::kUnitSlope;
// SlopeForRow scales a slope so that 1024 means a factor of 1.0, which puts this 12-bit top just
// below 4.0.
constexpr int kMaxSlope = 0xFFF;
// Offsets are scaled by 65535, so this top is about a quarter of full scale.
constexpr int kMaxOffset = 0x3FFF;
constexpr double kSlopeExponent = 1.0 / 2.2;

// T-gamma tables.
using orvane::kInputBits;
// One entry for each 10-bit code. The other input width fills only the first 257 entries, but the
// whole table is sent.
constexpr int kTableSize = 1024;
// The top 10-bit code moved up to 16 bits: 1023 x 64 = 65472.
constexpr int kTenBitTop = 0xFFC0;
// The top 8-bit code moved up to 16 bits: 255 x 256 = 65280.
constexpr int kEightBitTop = 0xFF00;

// EEPROM images.
constexpr int kStoredEntryBytes = orvane::kStoredListEntries * orvane::kListEntryBytes;
constexpr int kDicomBacklight = 100;

using orvane::TruncToInt;

int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

// Two BCD digits of gamma x 10 (2.2 gives 0x22).
std::uint8_t GammaBcd(double gamma) {
    // Further decimals are dropped, not rounded: 1.89 gives 18 and so 0x18. Two digits hold gammas
    // from 0 to 9.9.
    const int v = TruncToInt(gamma * 10.0);
    return static_cast<std::uint8_t>((v / 10) * 16 + (v % 10));
}

}  // namespace

// ---- Register list and FPGA writes of results ---------------------------------------------------

bool CommonAlgoNuc::InitialSend(const double matrix[3][3]) {
    orvane::EngineLog(m_pLogger, 0, L"----------------- INITIAL SEND : START --------------");
    // The active size is needed below for the pattern window and the centre registers. A zero
    // means it is not known yet, so it is fetched first, and the send ends if that fails.
    if (reg_h_active_size == 0 || reg_v_active_size == 0) {
        if (!InitializeParameter()) return false;
    }
    if (m_pCalibHelper == nullptr) return false;

    // The window passed here covers the whole active area, from 0 to the active width and height.
    GenPattern(orvane::kPatternModeWindow, 0, 0, 0, 0, reg_h_active_size, 0, reg_v_active_size, -1);

    // A coefficient of 1.0 becomes 65535 and 0.5 becomes 32767. A negative one such as -0.1
    // becomes -6553, held in the unsigned field as its two's complement and cast back to int when
    // it is written.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_ccMatrix[r][c] = static_cast<std::uint32_t>(TruncToInt(matrix[r][c] * 65535.0));
    // The neutral state: D-gamma bank 0, T-gamma tables off and the engine on, so that only the
    // given matrix shapes the picture.
    const int value10B = 0;
    const int value20 = 0;
    const int value80 = 1;
    m_slope_r = m_slope_g = m_slope_b = kUnitSlope;
    m_offset_r = m_offset_g = m_offset_b = 0;

    // Writes to the colour engine in this file use these three arguments; writes to the EEPROM
    // have 0 as the first.
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    auto write = [&](int reg, int value) {
        return m_pCalibHelper->WriteRegister(reg, sub, value, false);
    };
    // The matrix registers run row by row: i = 5 is row 1, column 2. The first refused write ends
    // the send and leaves the later registers as they were.
    for (int i = 0; i < 9; ++i) {
        if (!write(kMatrixFirst + i, static_cast<int>(m_ccMatrix[i / 3][i % 3]))) return false;
    }
    const int first[][2] = {
        {kSlopeR, static_cast<int>(m_slope_r)},   {kSlopeG, static_cast<int>(m_slope_g)},
        {kSlopeB, static_cast<int>(m_slope_b)},   {kOffsetR, static_cast<int>(m_offset_r)},
        {kOffsetG, static_cast<int>(m_offset_g)}, {kOffsetB, static_cast<int>(m_offset_b)},
        {TGAM_LUTEN, value20},
    };
    for (const auto& w : first) {
        if (!write(w[0], w[1])) return false;
    }
    // The bank goes into the register list even when its write fails; only then is the failure
    // returned.
    const bool ok10B = write(REG_DGAM_RD_SEL, value10B);
    SetRegisterListEntry(orvane::ListEntryOf(REG_DGAM_RD_SEL), REG_DGAM_RD_SEL, value10B);
    if (!ok10B) return false;

    // The engine is enabled only after the matrix, slopes, offsets and bank were accepted. Centre
    // X is half the width times the channel count: 3840 pixels and 2 channels give 3840. Centre Y
    // has no such factor, so 2160 lines give 1080.
    const int second[][2] = {
        {kEngineEnable, value80},
        {kProcMode, kProcModeStandard},
        {kProcWindowMode, kProcModeStandard},
        {kCentreX, TruncToInt(reg_h_active_size / 2.0) * m_ch_count},
    };
    for (const auto& w : second) {
        if (!write(w[0], w[1])) return false;
    }
    const bool result = write(kCentreY, TruncToInt(reg_v_active_size / 2.0));
    orvane::EngineLog(m_pLogger, 0, L"----------------- INITIAL SEND : END --------------");
    return result;
}

// Sends a solved matrix with its offsets and returns 1 only if each write succeeded, otherwise 0.
// The fields are set before the helper is tested, so they hold the new solution even when nothing
// could be sent. SendToFPGA later works from these fields.
int CommonAlgoNuc::AllSend(const double matrix[3][3], const double offsets[3]) {
    orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::AllSend : Start");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_ccMatrix[r][c] = static_cast<std::uint32_t>(TruncToInt(matrix[r][c] * 65535.0));
    // Unit slopes for now. SendToFPGA derives the slopes that make up for the offsets.
    m_slope_r = m_slope_g = m_slope_b = kUnitSlope;
    // May be negative: sent as it is here, clamped by SendToFPGA.
    m_offset_r = static_cast<std::uint32_t>(TruncToInt(offsets[0] * 65535.0));
    // An offset of 0.01 becomes 655, and -0.002 becomes -131 in two's complement.
    m_offset_g = static_cast<std::uint32_t>(TruncToInt(offsets[1] * 65535.0));
    m_offset_b = static_cast<std::uint32_t>(TruncToInt(offsets[2] * 65535.0));
    if (m_pCalibHelper == nullptr) return 0;

    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    // The cast back to int restores the sign of negative coefficients and offsets.
    auto write = [&](int reg, std::uint32_t value) {
        return m_pCalibHelper->WriteRegister(reg, sub, static_cast<int>(value), false);
    };
    for (int i = 0; i < 9; ++i) {
        if (!write(kMatrixFirst + i, m_ccMatrix[i / 3][i % 3])) return 0;
    }
    // The short-circuit keeps the order and stops at the first refused write.
    if (!write(kSlopeR, m_slope_r) || !write(kSlopeG, m_slope_g) || !write(kSlopeB, m_slope_b) ||
        !write(kOffsetR, m_offset_r) || !write(kOffsetG, m_offset_g)) {
        return 0;
    }
    const bool ok = write(kOffsetB, m_offset_b);
    // Only the matrix is recorded here; slopes and offsets enter the list when SendToFPGA sends
    // their final values. A failed blue offset still leaves the matrix recorded, while an earlier
    // failure returns before this loop.
    for (int i = 0; i < 9; ++i) {
        SetRegisterListEntry(orvane::ListEntryOf(kMatrixFirst + i), kMatrixFirst + i,
                             static_cast<int>(m_ccMatrix[i / 3][i % 3]));
    }
    orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::AllSend : Finished");
    return ok ? 1 : 0;
}

namespace {

// Clamps a slope field (held unsigned, meant signed) to the 12 bits of its register.
void ClampSlope(std::uint32_t& slope) {
    // The comparison must be signed: a field holding -1 has to become 0, but read as unsigned it
    // would become 4095.
    slope = static_cast<std::uint32_t>(Clamp(static_cast<std::int32_t>(slope), 0, kMaxSlope));
}

// Slope that keeps a channel's full output after its offset: the row's share of full scale, raised
// to the slope exponent, against the offset. A row without drive (sum 0 or below) has slope 0, not
// a division by zero or the power of a negative number.
int SlopeForRow(const std::uint32_t row[3], int offset) {
    double sum = 0.0;
    // Coefficients can be negative, so each is read as signed; read as unsigned, a small negative
    // one would add about 4 billion to the sum.
    for (int c = 0; c < 3; ++c) sum += static_cast<double>(static_cast<std::int32_t>(row[c]));
    if (!(sum > 0.0)) return 0;
    // Example: a row sum of 32768 gives m of about 47823. With an offset of 655 the slope is
    // (47823 - 655) x 1024 / 47823, cut to 1009. With offset 0 the slope is exactly 1024.
    const double m = std::pow(sum / 65535.0, kSlopeExponent) * 65535.0;
    // Callers pass an offset already clamped to 0 or more, so the result does not exceed 1024. An
    // offset above m would make it negative, and the clamp turns that into 0.
    return Clamp(TruncToInt((m - offset) * 1024.0 / m), 0, kMaxSlope);
}

int ClampOffset(std::uint32_t& offset) {
    // The clamped value also goes back into the field, so code that records the field later sees
    // what was sent: -131 becomes 0 and 20000 becomes 16383.
    const int v = Clamp(static_cast<std::int32_t>(offset), 0, kMaxOffset);
    offset = static_cast<std::uint32_t>(v);
    return v;
}

}  // namespace

// Writes the slope held in the field, not one derived from the offset, and leaves the register
// list alone. The field is clamped even when there is no helper to write with.
bool CommonAlgoNuc::SendSlopeR() {
    ClampSlope(m_slope_r);
    return m_pCalibHelper != nullptr &&
           m_pCalibHelper->WriteRegister(kSlopeR, MakeSubCommand(1, 1, 0),
                                         static_cast<int>(m_slope_r), false);
}

bool CommonAlgoNuc::SendSlopeG() {
    ClampSlope(m_slope_g);
    return m_pCalibHelper != nullptr &&
           m_pCalibHelper->WriteRegister(kSlopeG, MakeSubCommand(1, 1, 0),
                                         static_cast<int>(m_slope_g), false);
}

bool CommonAlgoNuc::SendSlopeB() {
    ClampSlope(m_slope_b);
    return m_pCalibHelper != nullptr &&
           m_pCalibHelper->WriteRegister(kSlopeB, MakeSubCommand(1, 1, 0),
                                         static_cast<int>(m_slope_b), false);
}

// Red records its entries whatever the writes gave; green and blue record only what was written.
void CommonAlgoNuc::SendOffsetAndSlopeR() {
    // The offset comes first because the slope is calculated from its clamped value. The derived
    // slope goes to the register and the list, while m_slope_r keeps its own value.
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    const int offset = ClampOffset(m_offset_r);
    if (m_pCalibHelper != nullptr) m_pCalibHelper->WriteRegister(kOffsetR, sub, offset, false);
    SetRegisterListEntry(orvane::ListEntryOf(kOffsetR), kOffsetR, offset);
    const int slope = SlopeForRow(m_ccMatrix[0], offset);
    orvane::EngineLogf(m_pLogger, 0, L"SLOPE_R = %d", slope);
    if (m_pCalibHelper != nullptr) m_pCalibHelper->WriteRegister(kSlopeR, sub, slope, false);
    SetRegisterListEntry(orvane::ListEntryOf(kSlopeR), kSlopeR, slope);
}

// Each entry follows its own write. If the offset is refused, neither entry changes; if only the
// slope is refused, the list has the new offset beside the old slope.
bool CommonAlgoNuc::SendOffsetAndSlopeG() {
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    const int offset = ClampOffset(m_offset_g);
    if (!m_pCalibHelper->WriteRegister(kOffsetG, sub, offset, false)) return false;
    SetRegisterListEntry(orvane::ListEntryOf(kOffsetG), kOffsetG, offset);
    const int slope = SlopeForRow(m_ccMatrix[1], offset);
    if (!m_pCalibHelper->WriteRegister(kSlopeG, sub, slope, false)) return false;
    SetRegisterListEntry(orvane::ListEntryOf(kSlopeG), kSlopeG, slope);
    return true;
}

// Blue is the last channel, so this method also switches on the T-gamma tables and the engine. A
// refused offset or slope returns before that and leaves both switches as they were.
bool CommonAlgoNuc::SendOffsetAndSlopeB() {
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    const int offset = ClampOffset(m_offset_b);
    if (!m_pCalibHelper->WriteRegister(kOffsetB, sub, offset, false)) return false;
    SetRegisterListEntry(orvane::ListEntryOf(kOffsetB), kOffsetB, offset);
    const int slope = SlopeForRow(m_ccMatrix[2], offset);
    if (!m_pCalibHelper->WriteRegister(kSlopeB, sub, slope, false)) return false;
    SetRegisterListEntry(orvane::ListEntryOf(kSlopeB), kSlopeB, slope);

    const int value20 = 1;
    const int value80 = 1;
    // This entry is recorded whatever the write gave; the engine's entry below needs a successful
    // write.
    m_pCalibHelper->WriteRegister(TGAM_LUTEN, sub, value20, false);
    SetRegisterListEntry(orvane::ListEntryOf(TGAM_LUTEN), TGAM_LUTEN, value20);
    if (!m_pCalibHelper->WriteRegister(kEngineEnable, sub, value80, false)) return false;
    SetRegisterListEntry(orvane::ListEntryOf(kEngineEnable), kEngineEnable, value80);
    return true;
}

// Sends the final registers from the fields that AllSend filled. It runs every step even if one
// fails and returns true in each case, so the result does not tell whether the display took the
// values.
bool CommonAlgoNuc::SendToFPGA() {
    orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::SendToFPGA : Start");
    // The held slopes go out first, clamped. The three calls after them send each offset and
    // replace the slope with the one derived from it.
    SendSlopeR();
    SendSlopeG();
    SendSlopeB();
    SendOffsetAndSlopeR();
    SendOffsetAndSlopeG();
    SendOffsetAndSlopeB();

    const std::uint8_t sub = MakeSubCommand(1, 1, 0);
    // The mode is recorded even without a helper, so the list describes the intended state.
    if (m_pCalibHelper != nullptr) m_pCalibHelper->WriteRegister(kProcMode, sub, kProcModeStandard, false);
    SetRegisterListEntry(orvane::ListEntryOf(kProcMode), kProcMode, kProcModeStandard);

    // Changes only the lists in memory. The header bytes reach the display with
    // WriteEEPROMCalibData.
    RecordTargetGammaHeader();

    if (m_pCalibHelper != nullptr) m_pCalibHelper->WriteRegister(kProcWindowMode, sub, kProcModeStandard, false);
    SetRegisterListEntry(orvane::ListEntryOf(kProcWindowMode), kProcWindowMode, kProcModeStandard);
    orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::SendToFPGA : Finished");
    return true;
}

// ---- EEPROM images ------------------------------------------------------------------------------

bool CommonAlgoNuc::FillEEPROMCalibData() {
    // Copies the matrix, slopes, offsets and D-gamma bank 0 into the register list without any
    // display access. The mode, window and enable entries keep what was recorded before.
    // WriteEEPROMCalibData stores the result.
    orvane::EngineLog(m_pLogger, 0, L"FillEEPROMCalibData called");
    for (int i = 0; i < 9; ++i) {
        SetRegisterListEntry(orvane::ListEntryOf(kMatrixFirst + i), kMatrixFirst + i,
                             static_cast<int>(m_ccMatrix[i / 3][i % 3]));
    }
    SetRegisterListEntry(orvane::ListEntryOf(kSlopeR), kSlopeR, static_cast<int>(m_slope_r));
    SetRegisterListEntry(orvane::ListEntryOf(kOffsetR), kOffsetR, static_cast<int>(m_offset_r));
    SetRegisterListEntry(orvane::ListEntryOf(kSlopeG), kSlopeG, static_cast<int>(m_slope_g));
    SetRegisterListEntry(orvane::ListEntryOf(kOffsetG), kOffsetG, static_cast<int>(m_offset_g));
    SetRegisterListEntry(orvane::ListEntryOf(kSlopeB), kSlopeB, static_cast<int>(m_slope_b));
    SetRegisterListEntry(orvane::ListEntryOf(kOffsetB), kOffsetB, static_cast<int>(m_offset_b));
    SetRegisterListEntry(orvane::ListEntryOf(REG_DGAM_RD_SEL), REG_DGAM_RD_SEL, 0);
    return true;
}

// Fills the stored list from the fields in one pass, without writing to the display. With no bank
// given, the D-gamma entry keeps its earlier value instead of becoming 0.
void CommonAlgoNuc::RecordGammaPathList(int mode, std::optional<int> dGammaBank) {
    const int width = reg_h_active_size;
    const int height = reg_v_active_size;
    const auto m = [this](int r, int c) { return static_cast<int>(m_ccMatrix[r][c]); };
    // One value for each entry, in the list's layout (orvane::kListEntryRegisters).
    const int values[orvane::kStoredListEntries] = {
        mode,    mode,                                                      // processing modes
        0,       0,       width,   width,   0,       0,       height,  height,  // windows
        m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2),
        static_cast<int>(m_slope_r), static_cast<int>(m_offset_r),
        static_cast<int>(m_slope_g), static_cast<int>(m_offset_g),
        static_cast<int>(m_slope_b), static_cast<int>(m_offset_b),
        1,       1,       0,       dGammaBank.value_or(0)};  // T-gamma on, engine on, no pattern, bank
    // Values and registers are paired by position alone. An initializer shorter than the array
    // still compiles and pads with 0, so a new entry in the layout needs its value at the same
    // place above.
    for (int i = 0; i < orvane::kStoredListEntries; ++i) {
        const int reg = orvane::kListEntryRegisters[i];
        if (reg == REG_DGAM_RD_SEL && !dGammaBank) continue;
        SetRegisterListEntry(i, reg, values[i]);
    }
}

// The bracket byte is set to 1 only after every byte of the image was written: a display must
// never start up from a half-written list marked valid.
bool CommonAlgoNuc::WriteEEPROMCalibData() {
    orvane::EngineLog(m_pLogger, 0, L"WriteEEPROMCalibData : Writing Calibration Data to EEPROM");
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t sub = MakeSubCommand(0, 1, 0);
    if (!m_pCalibHelper->WriteRegister(orvane::kRegisterListFlag, sub, 0, false)) return false;

    // The same model test as in RecordTargetGammaHeader, which fills the second list only for the
    // other models. Without a display record the second list is used, again as there.
    const bool firstListOnly =
        m_pLFDData != nullptr && orvane::IsBlockWriteModel(m_pLFDData->GetModelCode());
    const FpgaRegisterList& stored = firstListOnly ? m_regList : m_regList2;
    const std::uint8_t header[4] = {stored.targetGammaR, stored.targetGammaG, stored.targetGammaB,
                                    stored.bluControlReg};
    // The four header bytes lie at consecutive addresses: gamma of R, G and B, then the backlight
    // control byte.
    for (int i = 0; i < 4; ++i) {
        if (!m_pCalibHelper->WriteRegister(orvane::kListHeader + i, sub, header[i], false)) return false;
    }

    if (m_pLogger != nullptr && m_pLogger->IsEnabled(0)) {
        wchar_t text[512] = {};
        std::swprintf(text, 512,
                      L"Red targetGammaR value = %02x \nGreen targetGammaG value = %02x "
                      L"\ntargetGammaB value = %02x \nbluControlReg value = %02x",
                      header[0], header[1], header[2], header[3]);
        std::wostringstream stream;
        stream << L"Writing Calib data to EEPROM" << text;
        m_pLogger->LogStream(0, stream);
    }

    // Sends the entries as one run of bytes from the first entry on, which needs the block form of
    // the subcommand.
    if (!m_pCalibHelper->WriteRegisterBlock(orvane::kRegisterList, MakeSubCommand(0, 1, 1),
                                            &m_regList.entry[0][0], kStoredEntryBytes,
                                            kTimeoutMs)) {
        return false;
    }
    // Clears the mark of a DICOM image stored earlier before the new list is marked valid. If this
    // write fails, the list stays unmarked as well.
    if (!m_pCalibHelper->WriteRegister(orvane::kDicomImageFlag, sub, 0, false)) return false;
    const bool result = m_pCalibHelper->WriteRegister(orvane::kRegisterListFlag, sub, 1, false);
    orvane::EngineLog(m_pLogger, 0, L"EEPROM Writing for Auto Calibration : Finished");
    return result;
}

// Stores the DICOM tables and the register list, bracketed like WriteEEPROMCalibData but with the
// DICOM flag: 0 first, 1 only at the end. Any early return in between leaves the image unmarked.
bool CommonAlgoNuc::WriteEEPROMDicomData() {
    orvane::EngineLog(m_pLogger, 0, L"Writing DICOM Data to EEPROM");
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t sub = MakeSubCommand(0, 1, 0);
    const std::uint8_t block = MakeSubCommand(0, 1, 1);
    const bool logging = m_pLogger != nullptr && m_pLogger->IsEnabled(0);

    if (!m_pCalibHelper->WriteRegister(orvane::kDicomImageFlag, sub, 0, false)) return false;
    if (!m_pCalibHelper->WriteRegister(orvane::kListHeaderBacklight, sub, kDicomBacklight, false)) return false;
    orvane::EngineLogf(m_pLogger, 0, L"add = %x, value = %02x \n ", orvane::kListHeaderBacklight,
                       kDicomBacklight);

    const std::uint8_t* luts[3] = {m_dicomLutR, m_dicomLutG, m_dicomLutB};
    for (int c = 0; c < 3; ++c) {
        if (!m_pCalibHelper->WriteRegisterBlock(orvane::kDicomImages[c], block, luts[c], orvane::kDicomImageBytes,
                                                kTimeoutMs)) {
            return false;
        }
    }

    // The tables are formatted only when logging is on, and after all three were stored, so
    // logging does not stretch the time between the block writes.
    if (logging) {
        wchar_t line[512] = {};
        std::wostringstream stream;
        std::swprintf(line, 512,
                      L"Writing R Dicom LUT at address = %x \nWriting G Dicom LUT at address = %x "
                      L"\nWriting B Dicom LUT at address = %x \n",
                      orvane::kDicomImages[0], orvane::kDicomImages[1], orvane::kDicomImages[2]);
        stream << line;
        for (int i = 0; i < orvane::kDicomImageBytes; ++i) {
            std::swprintf(line, 512, L"R data = %02x \nG data = %02x \nB data = %02x",
                          m_dicomLutR[i], m_dicomLutG[i], m_dicomLutB[i]);
            stream << line;
        }
        stream << L"\n Finished DICOM LUT writing";
        m_pLogger->LogStream(0, stream);
    }

    // Block-write models take the list in one transfer. The others, and a display without a
    // record, get the second list byte by byte.
    if (m_pLFDData != nullptr && orvane::IsBlockWriteModel(m_pLFDData->GetModelCode())) {
        if (!m_pCalibHelper->WriteRegisterBlock(orvane::kRegisterList, block, &m_regList.entry[0][0],
                                                kStoredEntryBytes, kTimeoutMs)) {
            return false;
        }
    } else {
        static const wchar_t* const kByteNames[4] = {
            L"add high i = %x, value = %02x \n ", L"add low i = %x, value = %02x \n ",
            L"data high i = %x, value = %02x \n ", L"data low i = %x, value = %02x \n "};
        for (int i = 0; i < orvane::kStoredListEntries; ++i) {
            for (int b = 0; b < 4; ++b) {
                // Each entry is four bytes: register address high and low, then value high and
                // low. For i = 2 and b = 3 this is the low value byte of the third entry.
                const int address = orvane::ListEntryAddress(i) + b;
                const int value = m_regList2.entry[i][b];
                if (!m_pCalibHelper->WriteRegister(address, sub, value, false)) return false;
                if (logging) orvane::EngineLogf(m_pLogger, 0, kByteNames[b], i, value);
            }
        }
    }

    // Reached only after each byte above was accepted.
    const bool result = m_pCalibHelper->WriteRegister(orvane::kDicomImageFlag, sub, 1, false);
    orvane::EngineLog(m_pLogger, 0, L"EEPROM Writing for DICOM : Finished");
    return result;
}

// ---- T-gamma tables -----------------------------------------------------------------------------

bool CommonAlgoNuc::OnBGammaRGB(int channel) {
    // Builds one channel's table from its gamma and sends it. WriteTGammaLUT calls this inside its
    // bank switch, which selects the bank that the table goes to.
    if (channel < 0 || channel > 2 || m_pCalibHelper == nullptr) return false;

    // A failed read keeps the width the display reported before.
    std::uint8_t raw[2] = {0, 0};
    // The reply is high byte first: 0x00, 0x01 gives 1, the value that selects the 10-bit curve
    // below.
    if (m_pCalibHelper->ReadRegister(kInputBits, MakeSubCommand(1, 0, 0), raw)) {
        reg_in_bit = raw[0] * 256 + raw[1];
    }

    // Starts as zeros because the 8-bit branch leaves entries 257 to 1023 untouched.
    int table[kTableSize] = {};
    const double gammas[3] = {m_e_gamma_r, m_e_gamma_g, m_e_gamma_b};
    const double g = gammas[channel];
    if (reg_in_bit == 1) {
        for (int i = 0; i < kTableSize; ++i) {
            // With a positive gamma, code 0 gives 0 and is stored as 1; code 1023 gives 65535 and
            // is stored as 65472.
            const int v = TruncToInt(std::pow(i / 1023.0, g) * 65535.0 + 0.5);
            // Plus one after the conversion; the top code lands above the clamp.
            table[i] = v >= kTenBitTop ? kTenBitTop : v + 1;
        }
    } else {
        // Runs one step past the last 8-bit code, to 257 points. Code 255 gives 65280; point 256
        // would give about 65844 at gamma 2.2, and the clamp holds it at 65280.
        for (int i = 0; i <= 256; ++i) {
            const int v = TruncToInt(std::pow(i / 255.0, g) * 65280.0 + 0.5);
            table[i] = v > kEightBitTop ? kEightBitTop : v;
        }
    }

    const bool blockModel = m_pLFDData != nullptr && orvane::IsBlockWriteModel(m_pLFDData->GetModelCode());
    const orvane::TableSender sender(*m_pCalibHelper, blockModel);
    // Any other outcome of the sender counts as a failure, which makes WriteTGammaLUT stop.
    return sender.Send(orvane::kTGammaTables[channel], table, kTableSize) == orvane::TableSent::Sent;
}

bool CommonAlgoNuc::WriteTGammaLUT() {
    orvane::EngineLog(m_pLogger, 0, L"----------------- T GAMMA WRITE START --------------");
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t sub = MakeSubCommand(1, 1, 0);

    static const wchar_t* const kChannelLines[3] = {
        L"CommonAlgoNuc::CalibrationLoop: OnBGammaRGB: Red",
        L"CommonAlgoNuc::CalibrationLoop: OnBGammaRGB: Green",
        L"CommonAlgoNuc::CalibrationLoop: OnBGammaRGB: Blue"};
    // A shown bank that cannot be read counts as bank 0.
    orvane::BankSwitch banks(*m_pCalibHelper, orvane::kTGammaBanks, orvane::OnShownBankUnread::AsBankZero,
                             orvane::OnSelectFailure::StopAfterWait);
    // Wraps the bank selection to log it. The result must be passed on, since the failure rule
    // chosen above depends on it.
    banks.writeSelect = [&](int reg, int bank) {
        const bool selected = m_pCalibHelper->WriteRegister(reg, sub, bank, false);
        orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::CalibrationLoop: set mode REG_TGAM_WR_SEL");
        return selected;
    };
    // The first channel that fails ends the run, and the later channels are not sent.
    const bool switched = banks.Run([&] {
        for (int c = 0; c < 3; ++c) {
            const bool ok = OnBGammaRGB(c);
            orvane::EngineLog(m_pLogger, 0, kChannelLines[c]);
            if (!ok) return false;
        }
        return true;
    });
    if (!switched) return false;
    // The tables are switched on only after all three were sent and the bank switch succeeded. The
    // register list is not changed here.
    const bool result = m_pCalibHelper->WriteRegister(TGAM_LUTEN, sub, 1, false);
    orvane::EngineLog(m_pLogger, 0,
                      L"CommonAlgoNuc::CalibrationLoop: TGAM_LUTEN \n----------------- GAMMA "
                      L"WRITE END --------------");
    return result;
}

void CommonAlgoNuc::RecordTargetGammaHeader() {
    const std::uint8_t r = GammaBcd(m_e_gamma_r);
    const std::uint8_t g = GammaBcd(m_e_gamma_g);
    const std::uint8_t b = GammaBcd(m_e_gamma_b);
    m_regList.targetGammaR = r;
    m_regList.targetGammaG = g;
    m_regList.targetGammaB = b;
    // The second list gets the gammas only where WriteEEPROMCalibData will read its header from
    // there.
    if (m_pLFDData == nullptr || !orvane::IsBlockWriteModel(m_pLFDData->GetModelCode())) {
        m_regList2.targetGammaR = r;
        m_regList2.targetGammaG = g;
        m_regList2.targetGammaB = b;
    }
}
