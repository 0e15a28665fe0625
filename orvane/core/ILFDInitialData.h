#pragma once
// A display's adjustable values; -999 marks a value not read yet, never sent to a display.
#include <cstdint>

class ILFDInitialData {
public:
    static constexpr std::int32_t kNotRead = -999;

    std::int32_t m_command14Value = kNotRead;
    std::int32_t m_redGain = kNotRead;
    std::int32_t m_greenGain = kNotRead;
    std::int32_t m_blueGain = kNotRead;
    std::int32_t m_redOffset = kNotRead;
    std::int32_t m_greenOffset = kNotRead;
    std::int32_t m_blueOffset = kNotRead;
    std::int32_t m_valueF1 = kNotRead;
    std::int32_t m_valueE1 = kNotRead;
    std::int32_t m_backlight = kNotRead;
    std::int32_t m_command96Value = kNotRead;

    ILFDInitialData() = default;
};
