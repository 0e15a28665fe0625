#pragma once
// Fits the grey response of a kind-4 display to the DICOM Grayscale Standard Display Function:
// the class prepares the display, hands measurement and correction to the engine's DICOM run,
// stores a successful result in the display's EEPROM and can put the colour settings back.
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
class DicomCurveAdj;

// The verification of the last run, one entry per verification level 0, 15, ..., 255.
class DicomCurveAdjResultData {
public:
    double measuredLuminance[18];
    double gsdfLuminance[18];
    double errorPercent[18];     // entry 0 is 0
    double measuredContrast[18];  // per JND between level i-1 and i; entry 0 is 0
    double gsdfContrast[18];
    double jndMidpoint[18];
    double maxErrorPercent;
    std::int32_t maxLuminance;  // ends of the target curve (cd/m2)
    std::int32_t whiteLuminance;
    std::int32_t minLuminance;
    std::int32_t blackLuminance;
    std::int32_t colourTemperature;  // of the grey ramp's white (K)

    DicomCurveAdjResultData();
    void SetData(DicomCurveAdj& adjustment);
};

class DicomCurveAdj final : public ICalibrationAlgorithm {
public:
    DicomCurveAdj();
    ~DicomCurveAdj();
    DicomCurveAdj(const DicomCurveAdj&) = delete;
    DicomCurveAdj& operator=(const DicomCurveAdj&) = delete;

    bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                    int videoWallIndex, bool sourceStatus) override;
    void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) override;
    bool ExecuteCalibration() override;
    bool UnInitialize() override;

    void SetNumberOfSteps(int steps);
    CommonAlgoNuc& GetCommonAlgo();
    // Puts back the matrix and the colour values the last run found, as far as it could read them.
    // False (nothing sent) when no run has recorded them yet, and when a value did not go back.
    bool RemoveDicomAdjustment();

private:
    bool RunCalibration();
    void PatternOff();
    bool IsDisplayResponding();
    // Writes back what the run read at its start, as the registers held it: the matrix block, the
    // backlight, the gains, offsets and stored list entries. True when every value it had went back.
    bool RestoreInitialDisplaySettings();

public:
    CommonAlgoNuc m_commonAlgo;
    IVexlCommandHandler* m_pCommandHandler;
    ILFDData* m_pLFDData;
    IVexlCommand* m_pCommand;
    int currentCalibDevice;
    ICalibrationGUIHelper* m_pGUIHelper;
    COrvaneWorkflow* m_pWorkflow;
    bool m_bSourceStatus;
    ILFDInitialData m_initialData;
    ILFDInitialData m_backupData;
    int m_command14Value;
    int m_numberOfSteps;
    int videoWallIndex;

private:
    // What the last run read at its start; a value it could not read is never written back. The
    // gains and offsets are as read with the initial values, the rest of the matrix only when the
    // run read all of it (the engine keeps that matrix, m_dicomSavedCC, for the block write).
    orvane::SavedColourState m_saved;
    bool m_recorded = false;  // a run has recorded m_saved
};
