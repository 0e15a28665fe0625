#pragma once
// White point of kind-4 displays (the FPGA colour engine): the class prepares the display, hands
// the targets to the engine's calibration loop, stores the achieved white and the register list in
// the display's EEPROM, and puts back what it changed. The colour arithmetic is the engine's.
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

// Target of a run (SetTargetValues) and its result (GetResultData).
class AutoCalibNucTargetData {
public:
    // Target: luminance the maximum-luminance pass aims at. Result: white luminance at backlight
    // 100 after a white balance, or the reachable maximum found by GetMaxLuminance (cd/m2).
    std::int32_t maxLuminance;
    // Target white luminance; result: achieved white luminance, truncated (cd/m2).
    std::int32_t luminance;
    // Target colour temperature (K), used when x or y is 0; result: that of the achieved white.
    std::int32_t colourTemperature;
    double x;
    double y;
    double reserved;
    // Target gamma of the three channels, handed to the engine.
    double gammaR;
    double gammaG;
    double gammaB;

    AutoCalibNucTargetData();
};

class AutoCalibrationNuc final : public ICalibrationAlgorithm {
public:
    AutoCalibrationNuc();
    ~AutoCalibrationNuc();

    bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                    int videoWallIndex, bool sourceStatus) override;
    void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) override;
    bool ExecuteCalibration() override;
    bool UnInitialize() override;

    void SetTargetValues(const AutoCalibNucTargetData& target);
    AutoCalibNucTargetData& GetResultData();
    void SetHDMIBlackLevelSettings(bool enabled);
    // Shows pattern over the whole screen (codes 1020, or level x 4 for pattern 13), or removes the
    // generated pattern when off is set. setId -1 addresses the display itself. 1 or 0.
    int DrawPatterns(int pattern, bool off, int level, int setId);
    // Primaries of the last run (for an ICC profile).
    double GetIccProfRx();
    double GetIccProfRy();
    double GetIccProfGx();
    double GetIccProfGy();
    double GetIccProfBx();
    double GetIccProfBy();
    // Writes back the matrix, offsets and backlight the last run found; false when nothing was
    // captured yet or a gain or offset did not go back.
    bool RevertAutoCalibrationNuc();
    bool GetMaxLuminance();

private:
    AutoCalibrationNuc(const AutoCalibrationNuc&) = delete;
    AutoCalibrationNuc& operator=(const AutoCalibrationNuc&) = delete;

    // Reads gains, offsets and backlight into the host's current record, m_lfdInitialData and
    // m_saved.
    bool GetLfdInitialData();
    bool GetNetworkCommunicationStatus();
    bool SaveCalibrationSettings();
    void ResetWindow();
    // The matrix (one block), backlight, gains and offsets the run found; their stored records too
    // after the run wrote its image. The result is that of the gains and offsets.
    bool RestoreInitialGains();
    bool CalculateMaxLuminance(CommonAlgoNuc& engine);

public:
    bool m_bSourceStatus;
    IVexlCommandHandler* m_pCommandHandler;
    ILFDData* m_pLFDData;
    IVexlCommand* m_pCommand;
    int currentCalibDevice;
    ICalibrationGUIHelper* m_pGUIHelper;
    COrvaneWorkflow* m_pWorkflow;
    CommonAlgoNuc m_commonAlgo;
    ILFDInitialData m_lfdInitialData;
    double m_savedCCMatrix[3][3];   // raw register values of 0x40..0x48 at the start of a run
    double m_initialCCMatrix[3][3];  // identity, handed to the neutral start state (1.0 = 0xFFFF)
    bool m_bHDMIBlackLevel;
    AutoCalibNucTargetData m_targetData;
    AutoCalibNucTargetData m_resultData;
    int videoWallIndex;
    // What the last run read before it changed the colour path, raw (the gain scale of the
    // initial-data record drops the low seven bits), and the level the display reported.
    orvane::SavedColourState m_saved;
    // The last run wrote its calibration image to the display's EEPROM: a revert must put the
    // records of the registers it restores back too, or a power cycle brings the run back.
    bool m_imageWritten = false;
};
