/*
 * Provides a few Win32 functions without calling the system: time and sleep go to the installed
 * clock, while power settings and capture releases are only recorded. The record lives in one
 * shared object, so tests should reset it between cases.
 */
#include "orvane/core/platform/Windows.h"

#include "companions/Clock.h"
#include "companions/PowerFeatures.h"

void Sleep(DWORD milliseconds) { orvane::CurrentClock().SleepMs(milliseconds); }

BOOL SystemParametersInfoW(UINT action, UINT param, void* /*pvParam*/, UINT winIni) {
    orvane::PowerFeatures::Instance().Record(action, param, winIni);
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* time) {
    if (time != nullptr) *time = orvane::CurrentClock().LocalTime();
}

std::uint64_t GetTickCount64() { return orvane::CurrentClock().NowMs(); }

BOOL ReleaseCapture() {
    ++orvane::PowerFeatures::Instance().releaseCaptureCalls;
    return TRUE;
}

namespace orvane {

PowerFeatures& PowerFeatures::Instance() {
    static PowerFeatures instance;
    return instance;
}

void PowerFeatures::Reset() {
    m_calls.clear();
    releaseCaptureCalls = 0;
}

void PowerFeatures::Record(UINT action, UINT param, UINT winIni) {
    m_calls.push_back(SystemParametersCall{action, param, winIni});
}

bool PowerFeatures::IsOn(UINT action) const {
    // Searched from the newest call back, so switching off and then on again reads as on. An
    // action never recorded counts as on.
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        if (it->action == action) return it->param != 0;
    }
    return true;
}

bool PowerFeatures::AllOn() const {
    return IsOn(SPI_SETSCREENSAVEACTIVE) && IsOn(SPI_SETLOWPOWERACTIVE) && IsOn(SPI_SETPOWEROFFACTIVE);
}

}  // namespace orvane
