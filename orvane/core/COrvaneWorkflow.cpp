#include "orvane/core/COrvaneWorkflow.h"

#include <algorithm>
#include <new>

#include "orvane/core/LogFormat.h"
#include "orvane/core/platform/CCalibrationDevice.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Orvmath.h"

namespace orvane {
namespace {

COrvaneWorkflow* g_instance = nullptr;

// The host may install (or replace) its meter after the facade was made, so the facade follows
// the meter library's current object; without one there is nothing to measure with.
CCalibrationDevice* CurrentMeter(COrvaneWorkflow& facade) {
    facade.m_pDevice = CCalibrationDevice::GetInstance();
    return facade.m_pDevice;
}

// The meter to measure with, or null when none of that type is present.
CCalibrationDevice* AvailableMeter(COrvaneWorkflow& facade, int deviceType) {
    CCalibrationDevice* device = CurrentMeter(facade);
    if (device == nullptr || !device->IsDeviceAvailable(deviceType)) return nullptr;
    return device;
}

}  // namespace
}  // namespace orvane

int nOrvaneWorkflow = 0;

int fnOrvaneWorkflow() { return 42; }

COrvaneWorkflow::COrvaneWorkflow() : m_pDevice(CCalibrationDevice::GetInstance()) {}

COrvaneWorkflow* COrvaneWorkflow::GetInstance() {
    // A failed allocation leaves the pointer null so that the next call tries again.
    if (orvane::g_instance == nullptr) orvane::g_instance = new (std::nothrow) COrvaneWorkflow();
    return orvane::g_instance;
}

bool COrvaneWorkflow::DoMeasure(int deviceType, float* values, int* cct, int colourMode) {
    CCalibrationDevice* device = orvane::AvailableMeter(*this, deviceType);
    if (device == nullptr) return false;
    device->SetDevice(deviceType);
    int k = 0;
    int e = 0;
    if (deviceType == 4) {
        k = 1;
    } else if (deviceType == 2) {
        k = 2;
        e = 100;
    }
    // The meter measures into a buffer of our own: a reading it reports as failed never reaches
    // the caller, whose buffer keeps what it held.
    float reading[3] = {values[0], values[1], values[2]};
    if (device->Measure(reading, colourMode, k, e) == 0) return false;
    std::copy(reading, reading + 3, values);
    // Computed whatever the colour space; meaningful only for x, y readings.
    double u = 0.0;
    double v = 0.0;
    xy2uv(static_cast<double>(values[0]), static_cast<double>(values[1]), &u, &v);
    uv2CT(u, v, cct);
    return true;
}

bool COrvaneWorkflow::DoCalibColorChangeOper(int deviceType, float* values) {
    CCalibrationDevice* device = orvane::AvailableMeter(*this, deviceType);
    if (device == nullptr) return false;
    device->SetDevice(deviceType);
    float reading[3] = {values[0], values[1], values[2]};
    if (device->CalibColorChangeOper(reading, 0, 0) == 0) return false;
    std::copy(reading, reading + 3, values);
    return true;
}

bool COrvaneWorkflow::DoCalibStage4ColorOper(int deviceType, float* values, int count) {
    CCalibrationDevice* device = orvane::AvailableMeter(*this, deviceType);
    if (device == nullptr) return false;
    device->SetDevice(deviceType);
    float reading[3] = {values[0], values[1], values[2]};
    if (device->CalibStage4ColorOper(reading, count, 1, 0) == 0) return false;
    std::copy(reading, reading + 3, values);
    return true;
}

void COrvaneWorkflow::SetColSpace(int space) {
    if (CCalibrationDevice* device = orvane::CurrentMeter(*this)) device->SetColorSpace(space);
}

void COrvaneWorkflow::SetCalibDevice(int deviceType) {
    if (CCalibrationDevice* device = orvane::CurrentMeter(*this)) device->SetDevice(deviceType);
}

void COrvaneWorkflow::CTToXY(int cct, double* x, double* y) {
    if (x != nullptr && y != nullptr) CT2xy(static_cast<double>(cct), x, y);
}

void COrvaneWorkflow::XYToCT(double x, double y, int* cct) {
    if (cct == nullptr) return;
    double u = 0.0;
    double v = 0.0;
    xy2uv(x, y, &u, &v);
    uv2CT(u, v, cct);
}

int COrvaneWorkflow::GetTargetLumValue() { return m_targetLumValue; }

int COrvaneWorkflow::GetMaxLumValue() { return m_maxLumValue; }

int COrvaneWorkflow::GetTargetCT() { return m_targetCT; }

void COrvaneWorkflow::SetMaxPossibleValues(int targetLum, int maxLum, int targetCT) {
    m_targetLumValue = targetLum;
    m_maxLumValue = maxLum;
    m_targetCT = targetCT;
}

namespace orvane {

COrvaneWorkflow* SetUpWorkflow() {
    try {
        return COrvaneWorkflow::GetInstance();
    } catch (...) {
        return nullptr;
    }
}

COrvaneWorkflow* SetUpWorkflow(const wchar_t* opening, const void* handler, ILFDData* record, int videoWallIndex,
                               int calibDevice) {
    COrvaneWorkflow* workflow = SetUpWorkflow();
    if (record == nullptr) return workflow;
    try {
        LogSetUp(CLoggerFactory::GetLogger(), opening, handler, record, videoWallIndex, calibDevice);
    } catch (...) {
        // Only the log line is lost.
    }
    return workflow;
}

}  // namespace orvane
