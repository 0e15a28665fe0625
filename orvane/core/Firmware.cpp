#include "orvane/core/Firmware.h"

#include <cfloat>
#include <cwchar>
#include <limits>

namespace orvane {
namespace {

// The version behind the prefix, as wcstod reads it, narrowed to float.
float ParseVersion(const CStringW& rest) {
    const double value = std::wcstod(rest.c_str(), nullptr);
    // Out-of-range doubles would be undefined when narrowed; beyond float they count as infinite.
    if (value > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (value < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

struct FirmwareRow {
    bool secondFamily;
    const wchar_t* prefix;
    float minimum;
};

constexpr FirmwareRow kNewFirmware[] = {
    {true, L"T-HMOBZQNV-", 1018.1f},   {true, L"HMOBPYXJ-", 1018.1f},
    {true, L"T-HMOBK7ZQNV-", 0.0f},    {true, L"T-HMOBK7PYXJ-", 0.0f},
    {false, L"T-RUPTAZQNV-", 1020.0f}, {false, L"RUPTAPYXJ-", 1022.0f},
};

}  // namespace
}  // namespace orvane

int IsFirmwareVersionAtLeast(CStringW version, CStringW prefix, float minimum) {
    const CStringW::size_type at = version.find(prefix);
    if (at == CStringW::npos) return 0;
    const float v = orvane::ParseVersion(version.substr(at + prefix.size()));
    // Single precision throughout: the thresholds are written with one decimal.
    const float difference = static_cast<float>(v - minimum);
    if (difference > 0.09f) return 1;
    if (difference == 0.0f) return 1;
    return 0;
}

bool IsNewFirmwareVersion(CStringW firmware, bool secondFamily) {
    for (const orvane::FirmwareRow& row : orvane::kNewFirmware) {
        if (row.secondFamily != secondFamily) continue;
        if (IsFirmwareVersionAtLeast(firmware, row.prefix, row.minimum) != 0) return true;
    }
    return false;
}

bool IsIDGImprovementSupported(int /*modelCode*/, const char* /*modelName*/, CStringW firmware) {
    if (IsFirmwareVersionAtLeast(firmware, L"T-RUPTAZQNV-", 1014.0f) != 0) return true;
    if (IsFirmwareVersionAtLeast(firmware, L"RUPTAPYXJ-", 1015.0f) != 0) return true;
    if (firmware.find(L"T-RUPTAZQNV-0000") != CStringW::npos) return true;
    if (firmware.find(L"RUPTAPYXJ-0000") != CStringW::npos) return true;
    return false;
}
