#pragma once
// The meter library's device object. The virtual operations keep the meter library's slot order.

class CCalibrationDevice {
public:
    virtual ~CCalibrationDevice() = default;

    virtual bool IsDeviceAvailable(int deviceType) = 0;
    virtual int SetDevice(int deviceType) = 0;
    virtual int SetColorSpace(int space) = 0;
    virtual int CalibStage4ColorOper(float* values, int count, int a, int b) = 0;
    virtual int CalibColorChangeOper(float* values, int a, int b) = 0;
    virtual int Measure(float* values, int colourMode, int a, int b) = 0;

    // The meter installed by the host (null until one is installed).
    static CCalibrationDevice* GetInstance();
    static void SetInstance(CCalibrationDevice* device);
};
