#pragma once
// The library's one door to the colour meter: every reading, the colour-temperature conversions
// and the three values published for the host go through this process-wide object.
#include <cstdint>

class CCalibrationDevice;
class ILFDData;

class COrvaneWorkflow {
public:
    // Published by the last SetMaxPossibleValues; 0 until then.
    std::int32_t m_targetLumValue = 0;
    std::int32_t m_maxLumValue = 0;
    std::int32_t m_targetCT = 0;
    // The meter object; not owned.
    CCalibrationDevice* m_pDevice = nullptr;

    COrvaneWorkflow();

    // Created on the first call and never destroyed; null only when it could not be allocated.
    static COrvaneWorkflow* GetInstance();

    // Plain reading into values[0..2] plus the correlated colour temperature of values[0], values[1].
    bool DoMeasure(int deviceType, float* values, int* cct, int colourMode);
    // Reading taken after each pattern change.
    bool DoCalibColorChangeOper(int deviceType, float* values);
    // Reading of the black stage.
    bool DoCalibStage4ColorOper(int deviceType, float* values, int count);

    // 0: later readings are x, y, Y (cd/m2); 1: X, Y, Z.
    void SetColSpace(int space);
    void SetCalibDevice(int deviceType);

    void CTToXY(int cct, double* x, double* y);
    void XYToCT(double x, double y, int* cct);

    int GetTargetLumValue();
    int GetMaxLumValue();
    int GetTargetCT();
    void SetMaxPossibleValues(int targetLum, int maxLum, int targetCT);
};

// Left in by the host's project template; no behaviour.
int fnOrvaneWorkflow();
extern int nOrvaneWorkflow;

namespace orvane {

// The facade a calibration class keeps from Initialize, or null when it cannot be had: no
// exception leaves an exported member.
COrvaneWorkflow* SetUpWorkflow();
// The same, and the set-up line for the classes that write one (only with a record), opening with
// `opening`. A line that fails is lost without failing Initialize: the set-up is stored by then.
COrvaneWorkflow* SetUpWorkflow(const wchar_t* opening, const void* handler, ILFDData* record, int videoWallIndex,
                               int calibDevice);

}  // namespace orvane
