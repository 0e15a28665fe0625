#pragma once
// Greyscale linearity of classic displays (kinds 1 to 3): the grey ramp made to follow a 2.2
// power law at a target white through three correction tables. The measuring and the tables are
// the engine's (WhiteBalanceAlgo); this class reads and restores the display's adjustable values,
// handles the source status and the 0xA3 setting around a run, and tells the host how it ended.
#include <cstdint>

#include "orvane/core/ILFDInitialData.h"
#include "orvane/core/ICalibrationAlgorithm.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"

class IVexlCommand;

class GreyscaleLinearity final : public ICalibrationAlgorithm {
public:
    GreyscaleLinearity();
    ~GreyscaleLinearity();

    bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                    int videoWallIndex, bool sourceStatus) override;
    void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) override;
    bool ExecuteCalibration() override;
    bool UnInitialize() override;

    // Takes the colour temperature, luminance and maximum luminance; x and y always follow the
    // colour temperature.
    bool SetTargetValues(const CALIB& target);
    CALIB& GetResultData();
    // Reads the display's gains, offsets, settings, backlight and 0x96 value into m_initialData.
    bool GetLfdInitialData();
    // Writes m_initialData back and reports whether the display now holds it.
    bool RevertAutoCalibrationGreyScale();
    // The engine's maximum-luminance pass; the luminance is maxLuminance of GetResultData.
    bool GetMaxLuminance();

private:
    GreyscaleLinearity(const GreyscaleLinearity&);
    GreyscaleLinearity& operator=(const GreyscaleLinearity&);

    // True when the display answers command 0x12; reports error 10 when it does not.
    bool GetNetworkCommunicationStatus();
    bool AnswerTest(bool reportSilence);
    // The answer test at the end of a run: error 10 only when the run has not reported it.
    void ClosingAnswerTest();

    IVexlCommandHandler* m_pCommandHandler;
    ILFDData* m_pLFDData;
    IVexlCommand* m_pCommand;
    int m_currentCalibDevice;
    ICalibrationGUIHelper* m_pGUIHelper;
    WhiteBalanceAlgo m_whiteBalanceAlgo;
    int m_videoWallIndex;
    bool m_sourceStatus;
    int m_targetLuminance;
    int m_maxLuminance;
    int m_targetCT;
    double m_target_x;
    double m_target_y;
    ILFDInitialData m_initialData;
};
