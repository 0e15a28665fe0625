// The DICOM run's FPGA writes: the set-up the grey ramp is measured through, and the final write
// of the DICOM table with the colour path it belongs to and the register list the EEPROM keeps.
#include <array>
#include <sstream>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/TableSend.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Windows.h"

namespace {

using orvane::kProcModeStandard;
constexpr double kTargetGamma = 2.2;
using orvane::kUnitSlope;
using orvane::TGAM_LUTEN;
using orvane::kEngineEnable;
constexpr int kLutEntries = 1024;

const wchar_t* const kWriteLog = L"FPGA Writing Address (unsigned) = %u , Data (hex)= %x \n";

}  // namespace

bool CommonAlgoNuc::ReadStoredCCMatrix(double matrix[3][3]) {
    if (m_pCalibHelper == nullptr) return false;
    // Entries 10..18 hold 0x40..0x48. The matrix counts only when the display loads them at
    // start-up as that matrix: an erased or foreign list, or one entry that cannot be read, gives
    // no matrix rather than 0xFFFF or 0 elements.
    constexpr int kMatrixEntries[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    int values[9] = {};
    if (orvane::ReadStartUpList(m_pCalibHelper, kMatrixEntries, values) != orvane::StartUpList::Own) return false;
    for (int e = 0; e < 9; ++e) matrix[e / 3][e % 3] = values[e];
    return true;
}

namespace orvane {
namespace {

// The colour path a DICOM table is measured and written through: the matrix the display loads
// from its stored register list, unit slopes and no offsets. Where it loads none (or the list
// cannot be read, or is not its own) the identity is the safe matrix.
void LoadStoredColourPath(CommonAlgoNuc& e) {
    double stored[3][3] = {};
    const bool kept = e.ReadStoredCCMatrix(stored);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int identity = r == c ? kMatrixOne : 0;
            e.m_ccMatrix[r][c] = static_cast<std::uint32_t>(kept ? TruncToInt(stored[r][c]) : identity);
        }
    }
    e.m_slope_r = e.m_slope_g = e.m_slope_b = kUnitSlope;
    e.m_offset_r = e.m_offset_g = e.m_offset_b = 0;
}

// The engine's matrix row by row, as its registers take it.
std::array<int, 9> EngineMatrix(const CommonAlgoNuc& e) {
    std::array<int, 9> m{};
    for (int i = 0; i < 9; ++i) m[i] = static_cast<int>(e.m_ccMatrix[i / 3][i % 3]);
    return m;
}

}  // namespace
}  // namespace orvane

bool CommonAlgoNuc::InitialDicomFPGAWrite(int mode) {
    orvane::EngineLog(m_pLogger, 0, L"Writing Values of initial data of DICOM to FPGA");
    InitializeParameter();
    if (m_pCalibHelper == nullptr) return false;
    // Only the gamma-2.2 set-up is defined; nothing is written for any other mode.
    if (mode != 1) return false;
    m_e_gamma_r = kTargetGamma;
    m_e_gamma_g = kTargetGamma;
    m_e_gamma_b = kTargetGamma;

    const std::uint8_t write = MakeSubCommand(1, 1, 0);
    auto put = [&](int reg, int value) {
        orvane::EngineLogf(m_pLogger, 0, kWriteLog, static_cast<unsigned>(reg), static_cast<unsigned>(value));
        return m_pCalibHelper->WriteRegister(reg, write, value, false);
    };

    if (!put(orvane::kProcMode, kProcModeStandard) || !put(orvane::kProcWindowMode, kProcModeStandard)) return false;

    orvane::LoadStoredColourPath(*this);

    if (!orvane::WriteNeutralColourPath(put, orvane::EngineMatrix(*this))) return false;
    if (!put(TGAM_LUTEN, 1) || !put(kEngineEnable, 1)) return false;

    orvane::EngineLog(m_pLogger, 0, L"FPGA GAMMA Writing");
    orvane::BankSwitch banks(*m_pCalibHelper, orvane::kTGammaBanks, orvane::OnShownBankUnread::Stop,
                             orvane::OnSelectFailure::StopAtOnce);
    banks.writeSelect = banks.writeShown = put;
    const bool switched = banks.Run([&] {
        for (int channel = 0; channel < 3; ++channel) {
            if (!OnBGammaRGB(channel)) return false;
        }
        return true;
    });
    if (!switched) return false;
    if (!put(TGAM_LUTEN, 1)) return false;
    orvane::EngineLogf(m_pLogger, 0,
                       L"FPGA Writing Address (unsigned) = %u , Data (hex)= %x \nInitial Writing for DICOM : Finished",
                       static_cast<unsigned>(kEngineEnable), 1u);
    return m_pCalibHelper->WriteRegister(kEngineEnable, write, 1, false);
}

bool CommonAlgoNuc::FinalDicomFPGAWrite(const std::int32_t* lut, int mode) {
    orvane::EngineLog(m_pLogger, 0, L"Writing Values of Final data of DICOM to FPGA");
    if (m_pCalibHelper == nullptr || lut == nullptr) return false;
    (void)mode;  // the gamma-2.2 set-up is the only one; its registers take 0x3F

    const std::uint8_t write = MakeSubCommand(1, 1, 0);
    auto put = [&](int reg, int value) {
        orvane::EngineLogf(m_pLogger, 0, kWriteLog, static_cast<unsigned>(reg), static_cast<unsigned>(value));
        return m_pCalibHelper->WriteRegister(reg, write, value, false);
    };

    std::uint8_t raw[2] = {0, 0};
    if (!m_pCalibHelper->ReadRegister(orvane::kInputBits, MakeSubCommand(1, 0, 0), raw)) return false;
    reg_in_bit = raw[0] * 256 + raw[1];
    if (!put(TGAM_LUTEN, 1)) return false;

    // EEPROM images: the same table for the three channels, big-endian 16-bit entries.
    const int filled = reg_in_bit == 1 ? kLutEntries : 256;
    std::uint8_t* images[3] = {m_dicomLutR, m_dicomLutG, m_dicomLutB};
    for (std::uint8_t* image : images) {
        for (int i = 0; i < kLutEntries; ++i) {
            const int v = i < filled ? lut[i] : 0;
            image[2 * i] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            image[2 * i + 1] = static_cast<std::uint8_t>(v & 0xFF);
        }
    }

    const int repeats[3] = {3, 4, 4};
    const bool blockModel = m_pLFDData != nullptr && orvane::IsBlockWriteModel(m_pLFDData->GetModelCode());
    orvane::TableSender sender(*m_pCalibHelper, blockModel);
    sender.writeSelect = [&](int value) { return put(orvane::GAMMA_FLAG_ADD, value); };
    sender.failedDeselectThroughWriteSelect = true;
    orvane::BankSwitch banks(*m_pCalibHelper, orvane::kTGammaBanks, orvane::OnShownBankUnread::Stop,
                             orvane::OnSelectFailure::StopAfterWait);
    banks.writeSelect = banks.writeShown = put;
    const bool switched = banks.Run([&] {
        for (int channel = 0; channel < 3; ++channel) {
            const orvane::TablePort& table = orvane::kTGammaTables[channel];
            const orvane::TableSent sent = sender.Send(table, [&] {
                bool through = sender.Transfer(table, lut, kLutEntries);
                if (m_pLogger != nullptr && m_pLogger->IsEnabled(0)) {
                    std::wostringstream stream;
                    for (int i = 0; i < kLutEntries; ++i) {
                        stream << orvane::FormatLog(L"FPGA Writing Data (hex)= %x\n", static_cast<unsigned>(lut[i]));
                    }
                    m_pLogger->LogStream(0, stream);
                }
                Sleep(80);
                for (int r = 0; !through && r < repeats[channel]; ++r) {
                    through = sender.TransferAgain(table, lut, kLutEntries);
                    if (!through) Sleep(1000);
                }
                return through;
            });
            // A table that still failed does not end the sequence: the EEPROM images hold it whole.
            if (sent == orvane::TableSent::NotSelected || sent == orvane::TableSent::StillSelected) return false;
        }
        return true;
    });
    if (!switched) return false;

    orvane::LoadStoredColourPath(*this);
    const std::array<int, 9> m = orvane::EngineMatrix(*this);
    if (!orvane::WriteNeutralColourPath(put, m)) return false;
    const int W = reg_h_active_size;
    const int H = reg_v_active_size;
    using orvane::kWindow1;
    using orvane::kWindow2;
    const int window[8][2] = {{kWindow1.xEnd, W},   {kWindow2.xEnd, W},   {kWindow1.yEnd, H},   {kWindow2.yEnd, H},
                              {kWindow1.yStart, 0}, {kWindow2.yStart, 0}, {kWindow1.xStart, 0}, {kWindow2.xStart, 0}};
    for (const auto& w : window) {
        if (!put(w[0], w[1])) return false;
    }
    if (!put(orvane::kProcMode, kProcModeStandard)) return false;
    const bool result = put(orvane::kProcWindowMode, kProcModeStandard);

    // The DICOM table goes to the T-gamma stage: the D-gamma bank keeps the entry its writer left.
    RecordGammaPathList(kProcModeStandard, std::nullopt);

    orvane::EngineLog(m_pLogger, 0, L"Final FPGA Writing for DICOM : Finished");
    return result;
}
