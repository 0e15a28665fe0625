// The FPGA side of a gamma (IDG) run on displays that do not keep their IDG path themselves: the
// fixed starting state before the level measurements, and the final D-gamma tables with the
// neutral colour path and register list that go with them.
#include <cmath>
#include <ctime>
#include <sstream>
#include <vector>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/TableSend.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/gamma/IdgLut.h"

namespace {

using orvane::TGAM_LUTEN;
using orvane::kEngineEnable;
using orvane::kProcMode;
using orvane::kProcWindowMode;
using orvane::REG_DGAM_RD_SEL;
using orvane::REG_DGAM_WR_SEL;
using orvane::kProcModeSetUp;
using orvane::kProcModeIdg;
using orvane::kUnitSlope;
constexpr int kIdentity = orvane::kMatrixOne;
constexpr int kLutEntries = 4096;
constexpr int kBurstBlock = 512;
constexpr int kCodeCap = 0xFF00;

const wchar_t* const kTrace = L"FPGA Writing Address (unsigned) = %u , Data (hex)= %x \n";
const wchar_t* const kTraceFlag = L"FPGA Writing Address (unsigned) = %u , Data (hex)= %d \n";

void LogTable(ILogger* logger, int port, const int* values, int count) {
    if (!orvane::LogEnabled(logger)) return;
    std::wostringstream record;
    record << orvane::FormatLog(L"FPGA Writing Address (unsigned) = %u , Data (hex)= Below:",
                                static_cast<unsigned>(port));
    for (int i = 0; i < count; ++i) {
        record << orvane::FormatLog(L"FPGA Writing Data (hex)= %x\n", static_cast<unsigned>(values[i]));
    }
    logger->LogStream(0, record);
}

}  // namespace

bool CommonAlgoNuc::InitialIDGSend() {
    const std::uint64_t start = GetTickCount64();
    orvane::LogAlways(m_pLogger, L"Gamma::InitialIDGSend: Start");
    if (m_pCalibHelper == nullptr) return false;
    ICalibrationHelper& io = *m_pCalibHelper;
    const std::uint8_t write = MakeSubCommand(1, 1, 0);
    const bool firstListOnly = m_pLFDData != nullptr && orvane::IsBlockWriteModel(m_pLFDData->GetModelCode());

    // Geometry and backlight are refreshed on the way; neither result decides the set-up.
    InitializeParameter();
    if (m_pCommandHandler != nullptr) {
        unsigned char full = 100;
        m_pCommandHandler->SendCommand(m_pLFDData, 0x58, 1, &full, m_pCommand, 0);
    }
    m_regList.bluControlReg = 100;
    if (!firstListOnly) m_regList2.bluControlReg = 100;
    Sleep(50);
    orvane::LogAlways(m_pLogger, L"Gamma::InitialIDGSend: Writing Values of initial data of IDG to FPGA");

    auto put = [&](int reg, int value, const wchar_t* trace) {
        orvane::LogWhenEnabled(m_pLogger, trace, static_cast<unsigned>(reg), static_cast<unsigned>(value));
        return io.WriteRegister(reg, write, value, false);
    };
    auto putValue = [&](int reg, int value) { return put(reg, value, kTrace); };

    // Enables off, mode 0x39, and a neutral colour path in the display only.
    const int setUp[][2] = {
        {kEngineEnable, 0}, {TGAM_LUTEN, 0}, {kProcMode, kProcModeSetUp}, {kProcWindowMode, kProcModeSetUp}};
    for (const auto& rv : setUp) {
        if (!putValue(rv[0], rv[1])) return false;
    }
    if (!orvane::WriteNeutralColourPath(putValue)) return false;

    // Fresh T-gamma tables into the bank that is not shown, then shown.
    orvane::BankSwitch tBanks(io, orvane::kTGammaBanks, orvane::OnShownBankUnread::Stop,
                              orvane::OnSelectFailure::StopAfterWait);
    const bool tSwitched = tBanks.Run([&] {
        for (int c = 0; c < 3; ++c) {
            if (!OnBGammaRGB(c)) return false;
            Sleep(100);
        }
        return true;
    });
    if (!tSwitched) return false;

    // The initial D-gamma table, capped at 0xFF00. Its exponent is the one the coefficient codes
    // and the final tables are encoded with (0.45454): with the inverse of the target curve
    // instead, every target gamma but 2.2 would be searched through one curve and stored
    // through another.
    std::vector<int> lut(orvane::kIdgLutEntries);
    const double exponent = 0.45454;
    orvane::FillIdgLut(lut.data(), [&](int code) {
        const int capped = code < kCodeCap ? code : kCodeCap;
        return orvane::TruncToInt(std::pow(capped / 65535.0, exponent) * 65535.0);
    });

    orvane::LogAlways(m_pLogger, L"Gamma::InitialIDGSend: setting REG_DGAM_RD_SEL");
    orvane::TableSender sender(io, firstListOnly);
    sender.writeSelect = [&](int value) { return put(orvane::GAMMA_FLAG_ADD, value, kTraceFlag); };
    sender.clearBeforeSelect = true;
    sender.burstPiece = kBurstBlock;
    orvane::BankSwitch dBanks(io, orvane::kDGammaBanks, orvane::OnShownBankUnread::Stop,
                              orvane::OnSelectFailure::StopAtOnce);
    dBanks.selectWaitMs = 0;
    dBanks.writeSelect = [&](int reg, int bank) {
        orvane::LogAlways(m_pLogger, L"Gamma::InitialIDGSend setting REG_DGAM_WR_SEL");
        return io.WriteRegister(reg, write, bank, false);
    };
    const bool dSwitched = dBanks.Run([&] {
        for (const orvane::TablePort& table : orvane::kDGammaTables) {
            const orvane::TableSent sent = sender.Send(table, [&] {
                LogTable(m_pLogger, table.port, lut.data(), kLutEntries);
                return sender.Transfer(table, lut.data(), kLutEntries);
            });
            if (sent != orvane::TableSent::Sent) return false;
        }
        return true;
    });
    if (!dSwitched) return false;

    if (!io.WriteRegister(TGAM_LUTEN, write, 1, false)) return false;
    if (!putValue(kEngineEnable, 1)) return false;

    const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
    orvane::LogWhenEnabled(m_pLogger, L"\nGamma::InitialIDGSend: Duration = %f \nGamma::InitialIDGSend: End", seconds);
    return true;
}

bool CommonAlgoNuc::AllIDGSend(const int* red, const int* green, const int* blue, int count) {
    // Working copies hold one LUT per colour; nothing else is a table this display takes.
    if (m_pCalibHelper == nullptr || red == nullptr || green == nullptr || blue == nullptr || count <= 0 ||
        count > kLutEntries)
        return false;
    ICalibrationHelper& io = *m_pCalibHelper;
    const std::uint8_t write = MakeSubCommand(1, 1, 0);
    const std::uint8_t read = MakeSubCommand(1, 0, 0);
    const bool firstListOnly = m_pLFDData != nullptr && orvane::IsBlockWriteModel(m_pLFDData->GetModelCode());

    auto once = [&](int reg, int value) {
        orvane::LogWhenEnabled(m_pLogger, kTrace, static_cast<unsigned>(reg), static_cast<unsigned>(value));
        return io.WriteRegister(reg, write, value, false);
    };
    auto twice = [&](int reg, int value) { return once(reg, value) || once(reg, value); };
    auto readWord = [&](int reg, int* value) {
        std::uint8_t raw[2] = {0, 0};
        if (!io.ReadRegister(reg, read, raw)) return false;
        *value = (raw[0] << 8) | raw[1];
        return true;
    };
    // The display must confirm the mode before any table goes in.
    auto modeConfirmed = [&](int reg) {
        if (!twice(reg, kProcModeIdg)) return false;
        int value = -1;
        if (!readWord(reg, &value) && !readWord(reg, &value)) return false;
        return value == kProcModeIdg;
    };

    orvane::LogAlways(m_pLogger, L"Writing Values of initial data of IDG to FPGA ");
    if (!modeConfirmed(kProcMode) || !modeConfirmed(kProcWindowMode)) return false;
    if (!twice(kEngineEnable, 0) || !twice(TGAM_LUTEN, 0)) return false;
    Sleep(100);

    // Neutral colour path, kept in the engine as well: later users of the stored matrix and the
    // register list see what the display now runs with.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m_ccMatrix[r][c] = r == c ? kIdentity : 0;
    m_slope_r = m_slope_g = m_slope_b = kUnitSlope;
    m_offset_r = m_offset_g = m_offset_b = 0;
    if (!orvane::WriteNeutralColourPath(twice)) return false;
    Sleep(100);
    orvane::LogAlways(m_pLogger, L"Gamma::AllIDGSend Slope send complete");

    const int* tables[3] = {red, green, blue};
    std::uint8_t* images[3] = {m_idgEepromR, m_idgEepromG, m_idgEepromB};
    orvane::TableSender sender(io, firstListOnly);
    sender.writeSelect = [&](int value) { return twice(orvane::GAMMA_FLAG_ADD, value); };
    sender.clearBeforeSelect = true;
    sender.burstPiece = kBurstBlock;
    sender.burstRepeats = 1;
    orvane::BankSwitch banks(io, orvane::kDGammaBanks, orvane::OnShownBankUnread::Stop,
                             orvane::OnSelectFailure::RepeatAfterWait);
    banks.writeSelect = once;
    banks.writeShown = twice;
    const bool switched = banks.Run([&] {
        for (int c = 0; c < 3; ++c) {
            const orvane::TablePort& table = orvane::kDGammaTables[c];
            const int* values = tables[c];
            sender.beforeBurstRepeat = [&] {
                if (c == 0) orvane::LogAlways(m_pLogger, L"Gamma::AllIDGSend DGAM_R_WADDR send with size again");
            };
            const orvane::TableSent sent = sender.Send(table, [&] {
                LogTable(m_pLogger, table.port, values, count);
                if (sender.Transfer(table, values, count)) return true;
                // The bursts repeat inside the transfer; the block is repeated once here.
                return firstListOnly && sender.TransferAgain(table, values, count);
            });
            if (sent != orvane::TableSent::Sent) return false;
            Sleep(100);
            for (int i = 0; i < count; ++i) {
                images[c][2 * i] = static_cast<std::uint8_t>((values[i] >> 8) & 0xFF);
                images[c][2 * i + 1] = static_cast<std::uint8_t>(values[i] & 0xFF);
            }
        }
        return true;
    });
    if (!switched) return false;
    const int bank = banks.Bank();

    if (!twice(kProcMode, kProcModeIdg) || !twice(kProcWindowMode, kProcModeIdg)) return false;

    orvane::LogAlways(m_pLogger, L"Gamma::AllIDGSend Writing burst complete, Now set the EEPROM buffer");
    RecordGammaPathList(kProcModeIdg);
    // The tables work on T-gamma tables of the target gamma, which the display rebuilds from the
    // header after power-off.
    RecordTargetGammaHeader();

    // Both selects end on 0, which is the bank of the new tables when the run started on bank 1.
    // Started on bank 0, the tables went to bank 1, and the read select stays there: selecting 0
    // would show the initial table again while the run counts as calibrated.
    if (!once(REG_DGAM_WR_SEL, 0) || !once(REG_DGAM_RD_SEL, bank)) return false;
    if (!twice(kEngineEnable, 1)) return false;
    const bool enabled = twice(TGAM_LUTEN, 1);
    orvane::LogAlways(m_pLogger, L"Gamma::AllIDGSend complete");
    return enabled;
}

bool CommonAlgoNuc::RecordShownGammaPathList(int mode) {
    // The display's own white-balance matrix as it shows it now, with a neutral path around it.
    double shown[3][3] = {};
    if (!ReadCCMatrix(shown)) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m_ccMatrix[r][c] = static_cast<std::uint32_t>(shown[r][c]);
    m_slope_r = m_slope_g = m_slope_b = kUnitSlope;
    m_offset_r = m_offset_g = m_offset_b = 0;
    RecordGammaPathList(mode);
    return true;
}
