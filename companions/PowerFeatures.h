#pragma once
// What SystemParametersInfoW and ReleaseCapture were asked to do, for tests and the demo.
#include <vector>

#include "orvane/core/platform/Windows.h"

namespace orvane {

struct SystemParametersCall {
    UINT action;
    UINT param;
    UINT winIni;
};

class PowerFeatures {
public:
    static PowerFeatures& Instance();

    void Reset();
    void Record(UINT action, UINT param, UINT winIni);
    // True unless the last call for that action switched it off (param 0).
    bool IsOn(UINT action) const;
    // Screen saver, low power and power off all on.
    bool AllOn() const;
    const std::vector<SystemParametersCall>& Calls() const { return m_calls; }

    int releaseCaptureCalls = 0;

private:
    std::vector<SystemParametersCall> m_calls;
};

}  // namespace orvane
