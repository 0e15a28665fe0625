// The uniformity-correction (NUC) stage of the FPGA: loading and resetting the per-position
// coefficients, the neutral set-up before a uniformity run, and storing the correction in EEPROM.
#include <cstdint>
#include <sstream>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/TableSend.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace {

constexpr int kBlockTimeoutMs = 2000;
// A square grid can therefore have at most 9 x 9 cells, because the border ring makes that 11 x 11
// = 121 entries.
constexpr int kMaxCodes = 121;  // entries of one NUC EEPROM image

// The registers of the NUC grid.
constexpr int REG_NUC_MODE = 0xF7;
using orvane::REG_CHANNEL_NUM;
constexpr int REG_DUAL_SCAN_MODE = 0xF9;
constexpr int REG_DUAL_SCAN_FRAME = 0xFA;
constexpr int REG_DUAL_SCAN_H_START = 0xFB;
constexpr int REG_X_DIV = 0xFC;
constexpr int REG_Y_DIV = 0xFD;
constexpr int REG_X_SUB = 0xFE;
constexpr int REG_Y_SUB = 0xFF;
const wchar_t* const kCodeLog[3] = {L"Red Coeff i = %d, value = %04x \n",
                                    L"Green Coeff i = %d, value = %04x \n",
                                    L"Blue Coeff i = %d, value = %04x \n "};

// Backlight to full: display command 0x58 with one level byte. Its answer is not needed.
void FullBacklight(CommonAlgoNuc& e) {
    if (e.m_pCommandHandler == nullptr) return;
    unsigned char level[1] = {100};
    e.m_pCommandHandler->SendCommand(e.m_pLFDData, 0x58, 1, level, e.m_pCommand, 0);
}

// Changes only the engine's own copy of the colour path and sends nothing; WriteNeutralPath writes
// the registers.
void NeutralEngineState(CommonAlgoNuc& e) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) e.m_ccMatrix[r][c] = r == c ? orvane::kMatrixOne : 0u;
    }
    e.m_slope_r = e.m_slope_g = e.m_slope_b = orvane::kUnitSlope;
    e.m_offset_r = e.m_offset_g = e.m_offset_b = 0;
}

// The first sub-command argument is 1 for the FPGA registers and 0 for the EEPROM writes further
// down. The helper pointer is not tested here, so callers check it first.
bool Write(CommonAlgoNuc& e, int reg, int value) {
    return e.m_pCalibHelper->WriteRegister(reg, e.MakeSubCommand(1, 1, 0), value, false);
}

// The high byte comes first: 0x07, 0x80 gives 7 * 256 + 128 = 1920. When the read fails, value
// keeps what the caller had in it.
bool Read(CommonAlgoNuc& e, int reg, int& value) {
    std::uint8_t raw[2] = {0, 0};
    if (!e.m_pCalibHelper->ReadRegister(reg, e.MakeSubCommand(1, 0, 0), raw)) return false;
    value = raw[0] * 256 + raw[1];
    return true;
}

// The neutral colour path: identity matrix, unit slopes, zero offsets.
bool WriteNeutralPath(CommonAlgoNuc& e) {
    return orvane::WriteNeutralColourPath([&](int reg, int value) { return Write(e, reg, value); });
}

// A coefficient (1.0 = full gain) as its 16-bit RAM code, truncated.
int CoefficientCode(double coefficient) {
    // Half gain gives 32767.5, truncated to 32767 (0x7FFF). The limits keep a coefficient outside
    // 0 to 1 from wrapping when it is split into two bytes.
    const int code = orvane::TruncToInt(coefficient * 65535.0);
    return code < 0 ? 0 : (code > 0xFFFF ? 0xFFFF : code);
}

// The shared protocol of the send and the reset; codes == nullptr sends unity coefficients.
int SendNuc(CommonAlgoNuc& e, int iNuc, int xDiv, int yDiv, const double* const tables[3],
            bool reset) {
    if (e.m_pCalibHelper == nullptr) return 0;
    // Beyond these the sub-cell sizes divide by zero or the images overflow.
    if (xDiv < 1 || yDiv < 1 || (xDiv + 2) * (yDiv + 2) > kMaxCodes) return 0;
    // Counts the border ring as well: a 5 x 5 grid sends 7 x 7 = 49 codes per channel.
    const int n = (xDiv + 2) * (yDiv + 2);
    const int modelCode = e.m_pLFDData != nullptr ? e.m_pLFDData->GetModelCode() : 0;

    FullBacklight(e);
    // A reset leaves the backlight in the register lists alone. A send records full backlight
    // there, and WriteNUCCoeffToEEPROM later stores that value from m_regList.
    if (!reset) {
        e.m_regList.bluControlReg = 100;
        if (!orvane::IsBlockWriteModel(modelCode)) e.m_regList2.bluControlReg = 100;
        Sleep(500);
    }
    NeutralEngineState(e);

    int channels = 0;
    int width = 0;
    int height = 0;
    // All three values are read before the first register is written, so a display that does not
    // answer keeps its registers. The channel number is written back unchanged below; width and
    // height give the sub-cell sizes.
    if (!Read(e, REG_CHANNEL_NUM, channels) || !Read(e, orvane::kActiveWidth, width) ||
        !Read(e, orvane::kActiveHeight, height))
        return 0;
    e.reg_ch_num = channels;
    e.reg_h_active_size = width;
    e.reg_v_active_size = height;

    // The chain stops at the first failed write, and the caller gets 0. Registers written up to
    // then are not restored.
    if (!Write(e, orvane::kProcMode, orvane::kProcModeStandard) ||
        !Write(e, orvane::kProcWindowMode, orvane::kProcModeStandard) || !Write(e, orvane::TGAM_LUTEN, 1) ||
        !Write(e, orvane::kEngineEnable, 1)) {
        return 0;
    }
    if (!reset && !WriteNeutralPath(e)) return 0;

    struct NucRegister {
        int reg;
        int value;
        const wchar_t* log;
    };
    // The sub-cell sizes use integer division, so a remainder is dropped: a width of 3840 over 7
    // columns gives 548. The range check at the top guarantees divisors of at least 1.
    const NucRegister nucRegisters[9] = {
        {REG_NUC_MODE, iNuc, L"REG_NUC_MODE :: %x, iNuc :: %04x"},
        {REG_CHANNEL_NUM, channels, L"REG_CHANNEL_NUM :: %x, reg_ch_num :: %04x"},
        {REG_DUAL_SCAN_MODE, 0, L"REG_DUAL_SCAN_MODE :: %x, val :: 0x0000"},
        {REG_DUAL_SCAN_FRAME, 0, L"REG_DUAL_SCAN_FRAME :: %x, val :: 0x0000"},
        {REG_DUAL_SCAN_H_START, 0, L"REG_DUAL_SCAN_H_START :: %x, val :: 0x0000"},
        {REG_X_DIV, xDiv, L"REG_X_DIV :: %x, X_DIV :: %04x"},
        {REG_Y_DIV, yDiv, L"REG_Y_DIV :: %x, Y_DIV :: %04x"},
        {REG_X_SUB, width / xDiv, L"REG_X_SUB :: %x, val :: %04x"},
        {REG_Y_SUB, height / yDiv, L"REG_Y_SUB :: %x, val :: %04x"},
    };
    for (int i = 0; i < 9; ++i) {
        const NucRegister& r = nucRegisters[i];
        if (!Write(e, r.reg, r.value)) return 0;
        orvane::EngineLogf(e.m_pLogger, 0, r.log, r.reg, r.value);
        // The nine entries are recorded behind the first kStoredListEntries ones, each only after
        // its write succeeded. A reset records just the NUC mode; the other eight entries keep
        // their content.
        if (!reset || i == 0) e.SetRegisterListEntry(orvane::kStoredListEntries + i, r.reg, r.value);
    }

    int codes[3][kMaxCodes] = {};
    for (int c = 0; c < 3; ++c) {
        // A reset passes null tables. The choice is made per entry, so they are never read; 0xFFFF
        // is the code of full gain.
        for (int i = 0; i < n; ++i) codes[c][i] = reset ? 0xFFFF : CoefficientCode(tables[c][i]);
    }

    std::uint8_t* images[3] = {e.m_unifTableR, e.m_unifTableG, e.m_unifTableB};
    const orvane::TableSender sender(*e.m_pCalibHelper, orvane::IsBlockWriteModel(modelCode));
    for (int c = 0; c < 3; ++c) {
        // The channels go out one after another. If the second fails, the first is already loaded,
        // and the images of the second and third still hold their former bytes.
        if (sender.Send(orvane::kNucTables[c], codes[c], n) != orvane::TableSent::Sent) return 0;
        for (int i = 0; i < n; ++i) {
            // The images are the bytes WriteNUCCoeffToEEPROM stores later, high byte first: 0x7FFF
            // becomes 0x7F, 0xFF. A reset does not touch them, so they still hold the last
            // coefficients sent.
            if (!reset) {
                images[c][2 * i] = static_cast<std::uint8_t>((codes[c][i] >> 8) & 0xFF);
                images[c][2 * i + 1] = static_cast<std::uint8_t>(codes[c][i] & 0xFF);
            }
            orvane::EngineLogf(e.m_pLogger, 0, kCodeLog[c], i, codes[c][i]);
        }
    }
    if (reset) return 1;

    // The list records the D-gamma bank the display shows, 0 when it cannot be read.
    int readBank = 0;
    if (!Read(e, orvane::REG_DGAM_RD_SEL, readBank)) readBank = 0;
    e.RecordGammaPathList(orvane::kProcModeStandard, readBank);
    return 1;
}

}  // namespace

// Each table must hold (X_DIV + 2) * (Y_DIV + 2) values, border ring included, row by row. Returns
// 1 only when every register and all three tables were accepted; a null table returns 0 before
// anything is sent.
int CommonAlgoNuc::NucAllSend(int iNuc, int X_DIV, int Y_DIV, const double* coefR,
                              const double* coefG, const double* coefB) {
    if (coefR == nullptr || coefG == nullptr || coefB == nullptr) return 0;
    const double* const tables[3] = {coefR, coefG, coefB};
    return SendNuc(*this, iNuc, X_DIV, Y_DIV, tables, false);
}

// Runs the same protocol with full gain at every position. It needs no tables and does not write
// the neutral colour path.
int CommonAlgoNuc::NucAllSendReset(int iNuc, int X_DIV, int Y_DIV) {
    const double* const none[3] = {nullptr, nullptr, nullptr};
    return SendNuc(*this, iNuc, X_DIV, Y_DIV, none, true);
}

// Puts the display in a neutral state before cells are measured: set-up mode, neutral colour path
// and a fresh gamma table. The first failed step returns false and leaves the earlier writes in
// place.
bool CommonAlgoNuc::InitialNUCSend() {
    orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::InitialNUCSend : Start");
    InitializeParameter();
    if (m_pCalibHelper == nullptr) return false;
    FullBacklight(*this);
    Sleep(500);

    // Set-up mode lasts for the measurements; SendNuc later writes the standard mode to the same
    // two registers.
    if (!Write(*this, orvane::kProcMode, orvane::kProcModeSetUp)) return false;
    orvane::EngineLogf(m_pLogger, 0, L"Local Uniformity::InitialNUCSend Proc Set Value data = %d",
                       orvane::kProcModeSetUp);
    if (!Write(*this, orvane::kProcWindowMode, orvane::kProcModeSetUp)) return false;
    orvane::EngineLogf(m_pLogger, 0,
                       L"Local Uniformity::InitialNUCSend Proc WIN Set Value data = %d", orvane::kProcModeSetUp);

    NeutralEngineState(*this);
    if (!WriteNeutralPath(*this)) return false;
    // The gamma table is switched off while its bank is being rewritten and switched on again only
    // after the bank switch has succeeded.
    if (!Write(*this, orvane::TGAM_LUTEN, 0) || !Write(*this, orvane::kEngineEnable, 1)) return false;

    orvane::BankSwitch banks(*m_pCalibHelper, orvane::kTGammaBanks, orvane::OnShownBankUnread::Stop,
                             orvane::OnSelectFailure::StopAfterWait);
    // Builds a 2.2 gamma for channels 0, 1 and 2 in turn; the first channel that fails ends the
    // work and makes this function return false.
    const bool switched = banks.Run([&] {
        m_e_gamma_r = m_e_gamma_g = m_e_gamma_b = 2.2;
        for (int channel = 0; channel < 3; ++channel) {
            if (!OnBGammaRGB(channel)) return false;
        }
        return true;
    });
    if (!switched) return false;
    if (!Write(*this, orvane::TGAM_LUTEN, 1)) return false;
    orvane::EngineLog(m_pLogger, 0, L"CommonAlgoNuc::InitialNUCSend : Finished");
    return true;
}

// Stores what the last NucAllSend left in the images and the register list; nothing is computed
// here. The flag goes to 0 first and to 1 last, so a store that breaks off in between stays marked
// incomplete.
bool CommonAlgoNuc::WriteNUCCoeffToEEPROM() {
    orvane::EngineLog(m_pLogger, 0, L"Writing NUC Coeff to EEPROM");
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t byteWrite = MakeSubCommand(0, 1, 0);
    const std::uint8_t blockWrite = MakeSubCommand(0, 1, 1);
    if (!m_pCalibHelper->WriteRegister(orvane::kNucImageFlag, byteWrite, 0, false)) return false;
    ShowGridCellPattern(m_curCol, m_curRow, orvane::kCellOff, false);
    if (!m_pCalibHelper->WriteRegister(orvane::kListHeaderBacklight, byteWrite, m_regList.bluControlReg, false)) {
        return false;
    }
    const struct {
        int address;
        const std::uint8_t* image;
    } images[3] = {{orvane::kNucImages[0], m_unifTableR},
                   {orvane::kNucImages[1], m_unifTableG},
                   {orvane::kNucImages[2], m_unifTableB}};
    // Each image is written at its full fixed length, whatever the size of the current grid.
    for (const auto& image : images) {
        if (!m_pCalibHelper->WriteRegisterBlock(image.address, blockWrite, image.image, orvane::kNucImageBytes,
                                                kBlockTimeoutMs)) {
            return false;
        }
    }
    if (orvane::LogEnabled(m_pLogger)) {
        std::wostringstream dump;
        dump << L"Writing NUC Coeff to EEPROM";
        for (int i = 0; i < orvane::kNucImageBytes; ++i) {
            dump << orvane::FormatLog(
                L"\nRed Coeff i = %d, value = %02x \nGreen Coeff i = %d, value = %02x \nBlue Coeff "
                L"i = %d, value = %02x",
                i, m_unifTableR[i], i, m_unifTableG[i], i, m_unifTableB[i]);
        }
        dump << L"\n Writing NUC Algorithm register to EEPROM";
        m_pLogger->LogStream(0, dump);
    }
    // The display loads the register blocks with the images: the control byte marks the store
    // complete only once both are written, else it stays 0 and the display loads none of it.
    if (!m_pCalibHelper->WriteRegisterBlock(orvane::kNucListEntries, blockWrite, &m_regList.entry[29][0],
                                            9 * orvane::kListEntryBytes, kBlockTimeoutMs) ||
        !m_pCalibHelper->WriteRegisterBlock(orvane::kRegisterList, blockWrite, &m_regList.entry[0][0],
                                            orvane::kStoredListEntries * orvane::kListEntryBytes, kBlockTimeoutMs)) {
        return false;
    }
    // This last write decides the result: if it fails, the data is in place but the flag is still
    // 0, and the caller gets false.
    const bool complete = m_pCalibHelper->WriteRegister(orvane::kNucImageFlag, byteWrite, 1, false);
    orvane::EngineLog(m_pLogger, 0, L" EEPROM Writing for Local Uniformity : Finished");
    return complete;
}
