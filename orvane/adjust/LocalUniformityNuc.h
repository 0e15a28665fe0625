#pragma once
// Local (screen) uniformity of kind-4 displays: the meter visits a grid of cells, the engine finds
// per-cell gains that bring every cell to the centre's white, loads them into the display's NUC
// stage, verifies the result against the centre and stores the correction in the EEPROM. Also a
// five-point uniformity measurement, the undo of a run's colour settings and the removal of a
// stored correction.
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

// The host's targets of a uniformity run.
class LocalUniformityTargetData {
public:
    // Low colour temperature: a brighter target between 2800 K and 3500 K, a dimmer blue accepted
    // at the centre, and no common normalisation of the coefficients.
    bool lowCCT;
    std::int32_t rows;     // grid rows, 1 to 7
    std::int32_t columns;  // grid columns, 1 to 7
    std::int32_t reserved1;
    std::int32_t reserved2;
    double targetX;  // target white, only for its colour temperature
    double targetY;
    // Share of the centre white's luminance every cell is brought to; -1.0 selects 0.6.
    double luminanceFactor;
    bool verify;           // measure every cell again after the correction
    bool manualPlacement;  // the user places the meter; false: the library waits for its light

    LocalUniformityTargetData();
};

// What a run or a five-point measurement found.
class LocalUniformityResult {
public:
    // Smallest over largest luminance of the measured points, percent, truncated.
    std::int32_t luminanceUniformity;
    double maxDeltaE;
    // Per grid cell (row * columns + column) after a run; the five points after MeasureUniformity.
    double deltaE[49];

    LocalUniformityResult();
};

class LocalUniformityNuc final : public ICalibrationAlgorithm {
public:
    LocalUniformityNuc();
    ~LocalUniformityNuc();

    bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                    int videoWallIndex, bool sourceStatus) override;
    void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) override;
    // True when the verification passed (every cell within 4.0 of the centre).
    bool ExecuteCalibration() override;
    bool UnInitialize() override;

    void SetTargetValues(const LocalUniformityTargetData& target);
    // 1 all five points measured, -1 a patch refused, 0 no record, no utility, or stopped.
    int MeasureUniformity(bool drawPatches);
    // Puts back what the last run read of the matrix, backlight, gains and offsets. True when it
    // has nothing to send, or when the matrix, gains and offsets all went back.
    bool RemoveAdjustment();
    LocalUniformityResult& GetResultData();
    // Loads unity coefficients and stores them in place of the display's stored correction.
    void ResetUniformityResult();

private:
    bool RunCalibration();

    LocalUniformityNuc(const LocalUniformityNuc&) = delete;
    LocalUniformityNuc& operator=(const LocalUniformityNuc&) = delete;

public:
    IVexlCommandHandler* m_pCommandHandler;
    ILFDData* m_pLFDData;
    IVexlCommand* m_pCommand;
    int currentCalibDevice;
    ICalibrationGUIHelper* m_pGUIHelper;
    COrvaneWorkflow* m_pWorkflow;
    CommonAlgoNuc m_commonAlgo;
    bool m_bSourceStatus;
    ILFDInitialData m_lfdInitialData;
    ILFDInitialData m_lfdBackupData;
    LocalUniformityResult m_result;
    int m_command14Value;
    double m_savedCCMatrix[3][3];  // raw contents of 0x40..0x48 at the start of the last run
    LocalUniformityTargetData m_targetData;
    int videoWallIndex;
    // What the last run could read of the colour state, raw: the matrix when all of it was read,
    // the offsets when all three were, and the backlight the display reported. RemoveAdjustment
    // sends only these.
    orvane::SavedColourState m_saved;
};
