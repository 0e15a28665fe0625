#pragma once
// Widens a display-record string (model name, firmware text) for logs and the display-set
// library: one wide character per byte, sign-extended to 16 bits as the platform's wide
// characters are, so bytes 0x80..0xFF become 0xFF80..0xFFFF.
#include <string>

std::wstring StringToWString(std::string text);
