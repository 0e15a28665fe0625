#pragma once
// The engine of the two calibrations of classic displays (kinds 1 to 3): display reset, the
// readings, the matrix white-point method and (with the greyscale run) the greyscale tables.
// Held by value by its calibration class and used on the calling thread only.
#include <cstdint>

class ICalibrationGUIHelper;
class COrvaneWorkflow;
class ILFDData;
class IVexlCommandHandler;
class IVexlCommand;
class ILogger;

// Target and result record exchanged with the greyscale calibration.
class CALIB {
public:
    std::int32_t maxLuminance = 0;
    std::int32_t luminance = 0;
    std::int32_t colourTemperature = 0;
    double x = 0.0;
    double y = 0.0;
    double deltaE = 0.0;
    double reserved[3] = {0.0, 0.0, 0.0};

    CALIB() = default;
};

class WhiteBalanceAlgo {
public:
    // Connections (not owned).
    ICalibrationGUIHelper* m_pGUIHelper = nullptr;
    COrvaneWorkflow* m_pWorkflow = nullptr;
    ILFDData* m_pLFDData = nullptr;
    IVexlCommandHandler* m_pCommandHandler = nullptr;
    IVexlCommand* m_pCommand = nullptr;
    int currentCalibDevice = 0;
    bool m_bFailed = false;
    int videoWallIndex = 0;
    ILogger* m_pLogger = nullptr;

    // White-balance work data.
    double m_primaries[3][3] = {};
    double DXYZ[3][3] = {};
    double DigitalWhite[3] = {};
    double Inv_DXYZ[3][3] = {};
    double Intensity_RGB[3] = {};
    double m_lastMeasurement[3] = {};
    double m_maxIntensity = 0.0;
    double m_clippedIntensity[3] = {};
    double new_TW[3] = {};
    double Gain[3] = {};
    double Measured_White[3] = {};
    int m_rgbGain[3] = {};
    int m_displayKind = 0;
    bool m_bKSeries = false;
    double Theoretical_TW[3] = {};
    int iLum_Tolerance = 0;
    int m_bestGain[3] = {};
    double DE = 0.0;

    // Targets and flags.
    double m_targetXYZ[3] = {};
    double m_target_x = 0.0;
    double m_target_y = 0.0;
    int m_target_Y = 0;
    int m_resetWhiteY = 0;
    bool m_bMaxLuminancePass = false;
    // The greyscale run reported error 10 itself (the display stopped taking its tables).
    bool m_bNoAnswerReported = false;
    double min_DE = 0.0;
    double m_DE_threshold = 0.1;
    double m_white[3] = {};
    bool m_bGainLimit = false;
    std::uint8_t m_value96 = 0;
    CALIB m_target;
    CALIB m_result;

    // Greyscale work data.
    float m_primariesF[9] = {};
    double m_gs_Inv_PanelRGB[3][3] = {};
    double m_gs_PanelRGB[3][3] = {};
    double m_gs_DXYZ[3][3] = {};
    double m_gs_Inv_DXYZ[3][3] = {};
    double m_gs_DigitalWhite[3] = {};
    double m_gs_targetXYZ[3] = {};
    double m_gs_Theoretical_TW[3] = {};
    double m_gs_Intensity[3] = {};
    double m_gs_new_TW[3] = {};
    int m_verifyIndex = 0;
    double m_verify_x[256] = {};
    double m_verify_y[256] = {};
    double m_verify_Y[256] = {};
    double m_averageGamma = 0.0;
    int m_algorithm1Result = 0;
    int m_algorithm2Result = 0;
    double m_MW[3] = {};
    double m_DE = 0.0;
    double m_gs_min_DE = 0.0;
    double m_gs_Gain[3] = {};
    int m_sampleCount = 0;
    double m_gs_x = 0.0;
    double m_gs_y = 0.0;
    double m_gs_white[3] = {};
    double m_maxDeltaE = 0.0;
    int m_cct[256] = {};
    double m_deltaE[256] = {};
    double m_target_Y_level[256] = {};

    WhiteBalanceAlgo();

    // Set-up and display reset.
    bool Initialize(ICalibrationGUIHelper* guiHelper, COrvaneWorkflow* workflow, ILFDData* lfdData,
                    IVexlCommandHandler* commandHandler, IVexlCommand* command, int currentCalibDevice,
                    double targetX, double targetY, int targetLuminance, int videoWallIndex);
    bool ResetPanel();
    bool IsPanelType19or21();
    void ResetColour(int waitMs);
    bool IsPictureModeFirstModel(int modelCode);
    void SetGains128();
    void DisableSetting84();

    // Readings and the white-point method.
    bool Measure(int r, int g, int b, int colourSpace);
    bool ShowPatternAndMeasure(int r, int g, int b, double out[3], int colourSpace);
    bool MeasureMonitorColorsRGBW();
    void CalcCalibrationTarget();
    void CalcInitialIntensity();
    bool CalcAndSetInitialIntensity();
    void CalcDXYZ(const double PanelRGB[3][3], const double Inv_PanelRGB[3][3]);
    void ClipIntensity();
    bool PrepareAndSetPanelIntensity();
    bool SetRGBGain(int r, int g, int b);
    void CheckMinimumIntensity();
    bool CheckCalibratorConnected();
    void ComputeMinimumDE();
    bool CalcWhiteIntensity();
    void ComputeDE();
    double CalcDeltaE(const double refWhite[3], const double first[3], const double second[3]) const;
    bool CheckUserCancel();

    // Greyscale linearity run, its tables over command 0xC2 and its verification; defined with
    // the greyscale run.
    bool RunGreyscaleCalibration(int sampleCount, int colourTemperature, double x, double y,
                                 double targetLuminance, double gamma);
    void BuildGreyscaleMatrices(double x, double y, double Y);
    void ClipGreyscaleIntensity(double v[3]);
    int SendGreyscaleTable(int startPage, const int* table, int count);
    bool CommitGreyscaleTables();
    void AppendChecksum(const std::uint8_t* packet, std::uint8_t* out, int n);
    void GreyScaleVerificationStep(int N);
    int Algorithm1(int N);
    int Algorithm2(int N);
    double LabF(double t);
};

namespace orvane {

// A white target the classic-display runs can work with: a chromaticity inside the diagram
// (x and y above 0, x + y below 1) and a luminance above 0 up to kLuminanceCeiling, all
// finite.
// Anything else is refused before a run sends anything.
bool IsPlausibleWhiteTarget(double x, double y, double luminance);

// The three primaries and the white of the engine's last MeasureMonitorColorsRGBW are all readings
// of lit colours (IsPlausibleLitReading). A meter that answers nonsense (negative values, y = 0
// for a primary) gives none, and a matrix built on it steers the run to a white nobody asked for.
bool PrimariesArePlausible(const WhiteBalanceAlgo& algo);

}  // namespace orvane
