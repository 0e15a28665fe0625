#pragma once
// The few Windows calls and types the library uses. On this platform they are provided by the
// companions layer: Sleep goes through the replaceable clock, the power-feature switch is recorded.

#include <cstdint>

using DWORD = std::uint32_t;
using UINT = unsigned int;
using WORD = std::uint16_t;
using BOOL = int;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
constexpr UINT SPI_SETLOWPOWERACTIVE = 0x0055;
constexpr UINT SPI_SETPOWEROFFACTIVE = 0x0056;
constexpr UINT SPIF_SENDWININICHANGE = 0x0002;
constexpr UINT SPIF_SENDCHANGE = SPIF_SENDWININICHANGE;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void Sleep(DWORD milliseconds);
BOOL SystemParametersInfoW(UINT action, UINT param, void* pvParam, UINT winIni);
void GetLocalTime(SYSTEMTIME* time);
// Milliseconds since an arbitrary start, from the same clock as Sleep.
std::uint64_t GetTickCount64();
BOOL ReleaseCapture();
