#include "orvane/core/StringToWString.h"

#include <cstdint>

std::wstring StringToWString(std::string text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text) {
        // Sign-extend the byte, then keep 16 bits: the platform's wide characters are 16 bits wide.
        const auto extended = static_cast<std::uint16_t>(static_cast<signed char>(c));
        wide.push_back(static_cast<wchar_t>(extended));
    }
    return wide;
}
