// Colour values in the gain scale and the colour-correction matrix, as the engine reads and writes
// them; the save and restore of the colour state are in ColourRegisters.cpp.
#include <cmath>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/ILFDInitialData.h"
#include "orvane/core/platform/Windows.h"

namespace {

// A register value from a double: truncated toward zero and kept inside 16 bits, so an
// out-of-range coefficient saturates instead of wrapping into a different one.
int ToRegisterValue(double value) {
    if (!(value > 0.0)) return 0;  // also NaN
    if (value >= 65535.0) return 0xFFFF;
    return static_cast<int>(value);
}

}  // namespace

std::uint8_t CommonAlgoNuc::MakeSubCommand(int fpga, int write, int mode) {
    if (fpga == 1) {
        if (write == 0 && mode == 0) return 0x10;
        if (write == 0 && mode == 1) return 0x11;
        if (write == 1 && mode == 0) return 0x90;
        if (write == 1 && mode == 1) return 0x91;
        if (write == 1 && mode == 2) return 0x92;
    } else if (fpga == 0) {
        if (write == 0 && mode == 0) return 0x00;
        if (write == 0 && mode == 1) return 0x01;
        if (write == 1 && mode == 0) return 0x80;
        if (write == 1 && mode == 1) return 0x81;
    }
    return 0x99;
}

bool CommonAlgoNuc::GetColorValue(int reg, int* value) {
    if (m_pCalibHelper == nullptr || value == nullptr) return false;
    std::uint8_t raw[2] = {0, 0};
    if (!m_pCalibHelper->ReadRegister(reg, MakeSubCommand(1, 0, 0), raw)) return false;
    *value = orvane::GainFromRaw(raw[0] * 256 + raw[1]);
    return true;
}

bool CommonAlgoNuc::SetColorValue(int reg, int value) {
    // Outside the gain scale (a value never read is -999) nothing may reach the display.
    if (value < 0 || value > orvane::kFullGain) return false;
    if (m_pCalibHelper == nullptr) return false;
    const int raw = orvane::RawFromGain(value);
    ICalibrationHelper* transport = m_pCalibHelper;
    const std::uint8_t write = MakeSubCommand(1, 1, 0);
    return orvane::WriteMirroredColourRegister(
        transport, reg, raw, [&] { return transport->WriteRegister(reg, write, raw, false); });
}

bool CommonAlgoNuc::ReadCCMatrix(double cc[3][3]) {
    if (m_pCalibHelper == nullptr) return false;
    orvane::ColourState found;
    const bool read = orvane::SaveColourState(m_pCalibHelper, orvane::kMatrixRegisters, found);
    found.MatrixInto(cc);
    return read;
}

int CommonAlgoNuc::SetCCMatrix(const double m[3][3]) {
    if (m_pCalibHelper == nullptr) return 0;
    int values[9];
    for (int i = 0; i < 9; ++i) values[i] = ToRegisterValue(m[i / 3][i % 3] * 65535.0);
    return orvane::WriteMatrixBlock(m_pCalibHelper, values) ? 1 : 0;
}

int CommonAlgoNuc::RestoreCCMatrix(const double raw[3][3]) {
    if (m_pCalibHelper == nullptr) return 0;
    int values[9];
    for (int i = 0; i < 9; ++i) values[i] = ToRegisterValue(raw[i / 3][i % 3]);
    return orvane::WriteMatrixBlock(m_pCalibHelper, values) ? 1 : 0;
}

void CommonAlgoNuc::ClipIntensity(double* intensity) {
    for (int i = 0; i < 3; ++i) {
        if (intensity[i] < 0.0) intensity[i] = 0.0;
    }
    double largest = intensity[0];
    if (intensity[1] > largest) largest = intensity[1];
    if (intensity[2] > largest) largest = intensity[2];
    m_maxIntensity = largest;
    if (m_maxIntensity > 1.0) {
        for (int i = 0; i < 3; ++i) intensity[i] /= m_maxIntensity;
    }
}
