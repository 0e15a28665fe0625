#pragma once
// The TQL gain adjustment: measures a display's red, green, blue and grey response with its own
// internal patterns, derives a grey target per level from the measured white, searches the drive
// codes that reach the targets and sends them as a 3 x 10 table of gain bytes (128 = neutral).
// It writes no register and no EEPROM; everything goes by display commands, service values and
// its own gain-table frames.
#include <cstdint>

#include "orvane/adjust/TQLRecords.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ICalibrationAlgorithm.h"

class IVexlCommandHandler;
class ILFDData;
class IVexlCommand;
class COrvaneWorkflow;
class ICalibrationGUIHelper;
class ILFDUtility;

// Monotone cubic Hermite interpolation (Fritsch and Carlson) of sampled values.
class MonotoneCubicInterpolator {
public:
    // xs strictly increasing, n from 2 to 20; writes xs[n-1] - xs[0] + 1 positions and values.
    bool Interpolate(const int* xs, const double* ys, int* outXs, double* outYs, int n) const;
};

class TQLCalibration final : public ICalibrationAlgorithm {
public:
    static constexpr int kCodes = 4081;  // twelve-bit drive codes 0..4080

    TQLCalibration();
    ~TQLCalibration();
    TQLCalibration(const TQLCalibration&) = delete;
    TQLCalibration& operator=(const TQLCalibration&) = delete;

    bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                    int videoWallIndex, bool sourceStatus) override;
    void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) override;
    bool ExecuteCalibration() override;
    bool UnInitialize() override;

    void SetHDMIBlackLevelSettings(bool enabled);

    // ---- Run internals ---------------------------------------------------------------------------
    void UpdateProgress(int stage);
    void CheckStopRequest();
    void CheckCancelRequest();

    // Characteristic curves and code search.
    void InputRGBData(ColorTriple** levels, ColorTriple* table);
    int FindRedCode(double luminance);
    int FindGreenCode(double luminance);
    int FindBlueCode(double luminance);
    ColorTriple* SearchRGBCodes(const ColorTriple* aim, int* red, int* green, int* blue);
    // The light of the three channel colours shown together, the panel's black included (xyY).
    ColorTriple MixWithBlack(const ColorTriple& red, const ColorTriple& green, const ColorTriple& blue) const;
    // A reading (xyY) less the panel's black.
    ColorTriple LessBlack(const ColorTriple& reading) const;

    // Service packets.
    // Completes, sends (one more attempt when the first is not acknowledged) and frees the frame;
    // 1 when the display acknowledged it, else 0.
    std::uint8_t SendServicePacket(std::uint8_t* buffer, std::uint8_t length);
    // True when the display took the table.
    bool SendTQLGains(const std::int32_t gains[3][10]);

    // Measurement and targets.
    void InitializeMeasurementData();
    void LoadSpecTargets();
    void ReleaseWorkingData();
    // False when the display did not take the pattern (nothing to send counts as shown).
    bool ShowPattern(int colour, int level);
    ColorTriple* ReadMeter(int colourSpace);
    ColorTriple* MeasureColor();
    ColorTriple* MeasureRedLevel(int k);
    ColorTriple* MeasureGreenLevel(int k);
    ColorTriple* MeasureBlueLevel(int k);
    ColorTriple* MeasureGreyLevel(int level);
    // The panel's black (grey pattern 0) into blackReadingXYZ, when the reading is one of some light
    // (else it stays 0); false only when the display did not show the pattern.
    bool MeasureBlackLevel();
    // False when a pattern of the pass was not taken.
    bool Measure9Gray();
    void SetWhiteTarget(double x, double y, double Y);
    void SetBlackPoint(const ColorTriple& white);
    void SetLevelTargets(const ColorTriple& white);
    void ComputeLevelTargets();
    bool BuildRGBCharacteristics(const ColorTriple* red, const ColorTriple* green, const ColorTriple* blue);

    // Measurement run and gain search.
    bool RunMeasureForWarm2();
    void ComputeInitialCodes(const ColorTriple* corrections);
    // Both false when the display did not take the table.
    bool ApplyTQLGainCodes(const std::int32_t codes[3][10]);
    bool IsLevelInSpec(const ColorTriple* reading, int index);
    void ComputeLevelCodes(const ColorTriple* reading, int index, ColorTriple* correction, int codes[3]);
    bool IsPanelGammaInSpec(int code, int index);
    bool FinalizeTQLGains(const std::int32_t codes[3][10]);

    // =============================================================================================
    bool sourceStatus = false;
    IVexlCommandHandler* m_pCommandHandler = nullptr;
    ILFDData* m_pLFDData = nullptr;
    IVexlCommand* m_pCommand = nullptr;
    COrvaneWorkflow* m_pWorkflow = nullptr;
    CommonAlgoNuc m_commonAlgo;
    std::int32_t videoWallIndex = -1;
    std::int32_t currentCalibDevice = 0;
    ICalibrationGUIHelper* m_pGUIHelper = nullptr;
    std::int32_t lastPatternColour = -1;
    std::int32_t lastPatternLevel = -1;
    std::int32_t ireLevelCodes[5] = {1, 2, 4, 7, 10};
    TQLPanelSpec panelSpec;
    ColorTriple targetWhite;
    ColorTriple levelTargets[11];
    ILFDUtility* lfdUtility = nullptr;
    ColorTriple* blackPoint = nullptr;
    ColorTriple blackSpec;
    ColorTriple* blackPointXYZ = nullptr;
    // X, Y, Z of the panel's measured black. Each primary's reading holds it once: the channel
    // curves hold their readings less it, and every mix of the three adds it once.
    ColorTriple blackReadingXYZ{0.0, 0.0, 0.0};
    std::int32_t codeTable[3][10]{};
    ColorTriple* greyTolerances[10]{};
    ColorTriple levelOffsets[10];
    ColorTriple levelCorrections[10];
    ColorTriple whiteReading;
    bool hdmiBlackLevel = false;
    TQLTargetData targetData;
    double levelGamma = 2.25;
    double firstLevelGamma = 2.25;
    std::int32_t greyLevels[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::int32_t ireLevels[5] = {10, 20, 40, 70, 100};
    std::int32_t ireLevelNumbers[5] = {1, 2, 4, 7, 10};
    std::int32_t iterationLimit = 5;
    double gammaTolerances[10]{};
    ColorTriple redReadings[5];
    ColorTriple greenReadings[5];
    ColorTriple blueReadings[5];
    ColorTriple redTable[kCodes];
    ColorTriple greenTable[kCodes];
    ColorTriple blueTable[kCodes];
    std::int32_t gainScale = 512;
    double luminanceWeight = 0.1;
    std::int32_t progress = 0;
    bool workingDataAllocated = false;
    // A pattern or gain table of this run that the display did not take.
    bool displayRefused = false;
};
