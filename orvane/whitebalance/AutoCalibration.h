#pragma once
// White point and white luminance of classic displays (kinds 1 to 3) through their RGB gains and
// backlight. The measuring and the white-point arithmetic are the engine's (WhiteBalanceAlgo);
// this class prepares the display, drives the engine's iteration, adjusts the backlight, reports
// progress and errors, and puts the display back on every way out of a run.
#include <cstdint>

#include "orvane/core/ILFDInitialData.h"
#include "orvane/core/ICalibrationAlgorithm.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"

class IVexlCommand;

// Target of a run (SetTargetValues) and its result (GetResultData).
class AutoCalibTargetData {
public:
    // Target: what the maximum-luminance measurement aims at. Result: white luminance at
    // backlight 100 during a run, or the reachable maximum found by GetMaxLuminance (cd/m2).
    std::int32_t maxLuminance;
    // Target white luminance; result: measured white luminance at the end of a run (cd/m2).
    std::int32_t luminance;
    // Target colour temperature (K), used when x or y is 0; result: that of the measured x, y.
    std::int32_t colourTemperature;
    double x;
    double y;
    // Result only: final CIE 1976 difference of the white; a run succeeds below 1.0.
    double deltaE;

    AutoCalibTargetData();
};

namespace orvane {
class AutoCalibrationSteps;
}

class AutoCalibration final : public ICalibrationAlgorithm {
public:
    AutoCalibration();
    ~AutoCalibration();

    bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                    int videoWallIndex, bool sourceStatus) override;
    void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) override;
    bool ExecuteCalibration() override;
    bool UnInitialize() override;

    bool SetTargetValues(const AutoCalibTargetData& target);
    void SetSourceStatus(bool sourceStatus);
    void SetHDMIBlackLevelSettings(bool enabled);
    AutoCalibTargetData& GetResultData();
    // Reads the display's gains, offsets, settings and backlight into m_initialData.
    bool GetLfdInitialData();
    bool GetMaxLuminance();
    // Writes m_initialData back and reports whether the display now holds it.
    bool RevertAutoCalibration();

private:
    AutoCalibration(const AutoCalibration&) = delete;
    AutoCalibration& operator=(const AutoCalibration&) = delete;

    // True when the display answers command 0x12.
    bool GetNetworkCommunicationStatus();
    bool LuminanceAdjustment(bool afterWhitePoint, float luminanceBefore);
    bool CalculateMaxLuminance(WhiteBalanceAlgo& algo);

    // The steps of one run and of the maximum-luminance pass.
    friend class orvane::AutoCalibrationSteps;

    IVexlCommandHandler* m_pCommandHandler;
    ILFDData* m_pLFDData;
    IVexlCommand* m_pCommand;
    AutoCalibTargetData m_target;
    AutoCalibTargetData m_result;
    std::int32_t m_currentCalibDevice;
    ICalibrationGUIHelper* m_pGUIHelper;
    WhiteBalanceAlgo m_whiteBalanceAlgo;
    std::int32_t m_videoWallIndex;
    ILFDInitialData m_initialData;
    bool m_sourceStatus;
    bool m_hdmiBlackLevel;
};
