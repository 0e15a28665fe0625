// The meter library's entry point: the host (or the simulator) installs its meter object here.
#include "orvane/core/platform/CCalibrationDevice.h"

namespace orvane {
namespace {

CCalibrationDevice* g_device = nullptr;

}  // namespace
}  // namespace orvane

CCalibrationDevice* CCalibrationDevice::GetInstance() { return orvane::g_device; }

void CCalibrationDevice::SetInstance(CCalibrationDevice* device) { orvane::g_device = device; }
