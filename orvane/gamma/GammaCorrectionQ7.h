#pragma once
// Gamma correction of kind-4 displays through the display's IDG gamma tables: the class prepares
// the display, hands the measuring work to the engine's IDG driver, stores the result in the
// display and puts back what it changed when a run is aborted.
//
// The object holds the engine by value (about 2.4 MB): create it on the heap.
#include <cstdint>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ILFDInitialData.h"
#include "orvane/core/ICalibrationAlgorithm.h"

class IVexlCommandHandler;
class ILFDData;
class IVexlCommand;
class ICalibrationGUIHelper;
class COrvaneWorkflow;

// Targets of one gamma run (SetTargetValues).
class IDGGammaTargetData {
public:
    bool runVerification;      // verify the tables after the calibration
    bool useTargetWhite;       // true: aim at targetX, targetY; false: at the display's own white
    std::int32_t targetLuminance;     // cd/m2, fast algorithm only
    std::int32_t luminanceTolerance;  // handed on to the meter facade by the fast algorithm
    std::int32_t numberOfSteps;       // sampled grey levels, 1 to 256
    double targetX;
    double targetY;
    double gamma;
    bool fastAlgorithm;  // maximum-luminance check, backlight search, register list to EEPROM

    IDGGammaTargetData();
};

class GammaCorrectionQ7 final : public ICalibrationAlgorithm {
public:
    GammaCorrectionQ7();
    ~GammaCorrectionQ7();

    bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                    int videoWallIndex, bool sourceStatus) override;
    void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) override;
    bool ExecuteCalibration() override;
    bool UnInitialize() override;

    void SetTargetValues(const IDGGammaTargetData& target);
    CommonAlgoNuc& GetCommonAlgo();
    // Writes back the matrix, backlight and colour values a run saved, to their registers and,
    // where the display keeps one, its stored register list. False when no run has saved them
    // (nothing written) or when the matrix, a gain or an offset did not go back.
    bool RevertGammaCorrectionQ7();

private:
    GammaCorrectionQ7(const GammaCorrectionQ7&) = delete;
    GammaCorrectionQ7& operator=(const GammaCorrectionQ7&) = delete;

    void SetExpectedDuration();
    void ResetPatternAndWindow();
    bool RevertInitialData();
    bool GetNetworkCommunicationStatus();
    bool RunSteps();

public:
    CommonAlgoNuc m_commonAlgo;
    double initialCCMatrix[3][3];
    IVexlCommandHandler* m_pCommandHandler;
    ILFDData* m_pLFDData;
    IVexlCommand* m_pCommand;
    std::int32_t currentCalibDevice;
    ICalibrationGUIHelper* m_pGUIHelper;
    COrvaneWorkflow* m_pWorkflow;
    ILFDInitialData initialData;
    ILFDInitialData initialDataBackup;
    bool sourceStatus;
    std::int32_t videoWallIndex;
    IDGGammaTargetData targets;

private:
    bool m_tableSupport = false;  // all-source support by the display-set table
    // What the last run read before it changed the colour path: the matrix and the offsets raw (the
    // colour-value scale of the initial-data record drops their low seven bits) and the backlight
    // the display reported. Complete once the matrix was read.
    orvane::SavedColourState m_saved;
};

// Results of a gamma run, copied out of the engine by SetData.
class GreyScaleAdjResultData {
public:
    double targetLuminance[256];
    double luminance[256];
    std::int32_t cct[256];
    double averageGamma;
    double maxDeltaE;
    std::uint8_t backlightAdjusted;
    float targetWhite[3];
    float maxLuminance;
    float primaries[6];

    GreyScaleAdjResultData();
    void SetData(GammaCorrectionQ7& calibration);
};
