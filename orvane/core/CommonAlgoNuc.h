#pragma once
// The engine object of every kind-4 calibration and of the manual and TQL adjustments: links to the
// host objects and the meter, the register transport, the display geometry, the register lists, the
// colour-correction state and the work data of the white-balance, gamma, DICOM and uniformity runs.
//
// The object is large (about 2.4 MB, nearly all work tables): owners hold it by value, tests create
// it on the heap. Every field is initialised by the constructor, so nothing uninitialised can reach
// a display register or the EEPROM.
#include <cstdint>
#include <optional>

#include "orvane/core/LogFormat.h"

class ILogger;
class ICalibrationGUIHelper;
class COrvaneWorkflow;
class ILFDData;
class IVexlCommandHandler;
class IVexlCommand;
class ICalibrationHelper;

namespace orvane {
class RunPreparation;
}

// Register list as the display keeps it in its EEPROM: four header bytes and fifty entries
// {register high, register low, value high, value low}.
struct FpgaRegisterList {
    static constexpr int kEntries = 50;

    std::uint8_t targetGammaR;  // BCD tenths of the red target gamma (2.2 -> 0x22)
    std::uint8_t targetGammaG;
    std::uint8_t targetGammaB;
    std::uint8_t bluControlReg;  // backlight level
    std::uint8_t entry[kEntries][4];
};
static_assert(sizeof(FpgaRegisterList) == 204, "the list is an EEPROM image, byte for byte");

// Pattern-level table: 10-bit drive codes of the five test colours, shared by every engine of the
// process. Zero at load; filled by the calibration loop and the backlight search.
extern int reg_read_wht_red;
extern int reg_read_wht_grn;
extern int reg_read_wht_blu;
extern int reg_read_grn_red;
extern int reg_read_grn_grn;
extern int reg_read_grn_blu;
extern int reg_read_blu_red;
extern int reg_read_blu_grn;
extern int reg_read_blu_blu;
extern int reg_read_red_red;
extern int reg_read_red_grn;
extern int reg_read_red_blu;
extern int reg_read_blk_red;
extern int reg_read_blk_grn;
extern int reg_read_blk_blu;

class CommonAlgoNuc {
public:
    CommonAlgoNuc();
    // Frees the register transport made by Initialize and the coefficient buffers (new double[]).
    ~CommonAlgoNuc();
    CommonAlgoNuc(const CommonAlgoNuc&) = delete;
    CommonAlgoNuc& operator=(const CommonAlgoNuc&) = delete;

    // ---- State, construction and initialisation -------------------------------------------------
    //      defined in core/CommonAlgoNuc.cpp
    bool Initialize(ICalibrationGUIHelper* gui, COrvaneWorkflow* workflow,
                    IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command,
                    int currentCalibDevice, int videoWallIndex);
    bool InitializeParameter();
    void SetSourceStatusFlags(bool sourceStatus);
    void SetRegisterListEntry(int index, int reg, int value);

    // ---- Colour values and the colour-correction matrix ----------------------------------------
    //      defined in core/CommonAlgoNucColor.cpp
    std::uint8_t MakeSubCommand(int fpga, int write, int mode);
    bool GetColorValue(int reg, int* value);
    bool SetColorValue(int reg, int value);
    bool ReadCCMatrix(double cc[3][3]);
    int SetCCMatrix(const double m[3][3]);
    int RestoreCCMatrix(const double raw[3][3]);
    void ClipIntensity(double* intensity);

    // ---- Work data -------------------------------------------------------------------------------
    //      defined in core/CommonAlgoNucWorkData.cpp
    void ResetWorkData();

    // ---- Test patterns and windows ---------------------------------------------------------------
    //      defined in core/CommonAlgoNucPattern.cpp
    bool GenPattern(int mode, int red, int green, int blue, int hStart, int hEnd, int vStart,
                    int vEnd, int setId = -1);
    bool SetWindow(int hStart, int hEnd, int vStart, int vEnd);

    // ---- Register list and FPGA writes of results -------------------------------------------------
    //      defined in core/CommonAlgoNucWrites.cpp
    bool InitialSend(const double matrix[3][3]);
    int AllSend(const double matrix[3][3], const double offsets[3]);
    bool SendToFPGA();
    bool SendSlopeR();
    bool SendSlopeG();
    bool SendSlopeB();
    void SendOffsetAndSlopeR();
    bool SendOffsetAndSlopeG();
    bool SendOffsetAndSlopeB();

    // ---- EEPROM images ---------------------------------------------------------------------------
    //      defined in core/CommonAlgoNucWrites.cpp
    bool FillEEPROMCalibData();
    bool WriteEEPROMCalibData();
    bool WriteEEPROMDicomData();

    // ---- T-gamma tables --------------------------------------------------------------------------
    //      defined in core/CommonAlgoNucWrites.cpp
    bool OnBGammaRGB(int channel);
    bool WriteTGammaLUT();

    // ---- Measurement primitives ------------------------------------------------------------------
    //      defined in core/CommonAlgoNucMeasure.cpp
    bool only_measure(bool resetCellOnFail);
    bool only_measure_noncounting();
    bool MeasureWithCT(int colourCode);
    [[noreturn]] void OnDeviceMisplaced();
    bool IsLuminanceStuck(const int* history, int n);
    bool CheckCancel();
    double DeltaE76(const double white[3], const double xyz1[3], const double xyz2[3]);
    bool ShowGridCellPattern(int column, int row, int colourCode, bool measure);

    // ---- Colour-maths helpers --------------------------------------------------------------------
    //      defined in core/CommonAlgoNucMeasure.cpp
    void CalcPrimaryXYZ();
    void CalcPrimaryTargets(double x, double y, double Y);
    void ClampToZero(int* value);
    void ClipAndNormalize3(double v[3]);

    // ---- Progress, colour-engine control and display-state helpers -------------------------------
    //      defined in core/CommonAlgoNucProgress.cpp
    void SetProgressEstimate(int expectedTotal);
    bool UpdateProgress(int expectedTotal, int percent, int stage);
    bool SendColorEngineControl(std::uint8_t block, std::uint8_t action);
    void SetVideoWallStatus();
    bool IsPanelType19or21(int modelCode);
    bool IsPictureModeFirstModel(int modelCode);

    // ---- Manual adjustment: one hand-framed register write and the picture mode it needs ------
    //      defined in adjust/ManualEngine.cpp
    bool SetColorValueDirect(int reg, int value);
    void SetPictureModeForModel();

    // ---- Kind-4 white balance: calibration loop, backlight search, iteration, final write -------
    //      defined in whitebalance/CalibrationLoop.cpp, BacklightSearch.cpp and WhiteBalanceIteration.cpp
    bool CalibrationLoop();
    bool ReportLoopProgress(int stage, int remaining, int percent);
    int AdjustBLU();
    int AdjustBLU2();
    bool wt_main();
    bool wt_brightness(bool askOnShortfall);
    bool FinalFPGAWrite();

    // ---- Gamma correction (IDG) -------------------------------------------------------------------
    //      defined in gamma/IdgDriver.cpp, IdgDriverTargets.cpp and IdgCoefficients*.cpp
    bool DoGammaCorrectionQ7(bool runVerification);
    void Mes_Ct_WRGB();
    void SetTargetGamma(double gamma);
    void InitWBCalib();
    void MeasureBlackLevel();
    bool CheckMaxLuminance();
    bool Meas_new_Y(int r, int g, int b);
    void MeasureWhiteXYZ();
    void WB_Calib();
    void SecondAlgorithm(int level);
    void PreventCoeffInversion16bit(int level, int tries);
    void InterpolateToPreventInversion(int level);
    void BuildSampledCoeffTables();
    void BuildWholeCoeffTables();
    void FirstAlgorithm(int level, double x, double y, double lum, double targetX, double targetY,
                        double targetLum, double whiteX, double whiteY, double whiteLum);
    void GetStepFromDeltaXY(double dx, double dy, int coeffR, int coeffG, int* stepR, int* stepG);

    // ---- Gamma correction (IDG): verification, EEPROM store, initial set-up and LUT send ------
    //      defined in gamma/IdgVerify.cpp, IdgWrite.cpp and IdgWriteFpga.cpp; RecordTargetGammaHeader
    //      and RecordGammaPathList in core/CommonAlgoNucWrites.cpp
    void IDG_Verify();
    int Algorithm1();
    bool Algorithm2();
    double LabF(double t);
    bool WriteIDGToEEPROM();
    bool InitialIDGSend();
    bool AllIDGSend(const int* red, const int* green, const int* blue, int count);
    // The target gammas as the register-list header's BCD bytes (both lists unless the model code
    // keeps the first only): the display builds its T-gamma tables from them at start-up.
    void RecordTargetGammaHeader();
    // Register-list entries 0 to 28 of the gamma path: mode in 0x68 and 0x69, the full window, the
    // engine's matrix, slopes and offsets, both gamma stages on, no pattern, and `dGammaBank` as
    // the D-gamma bank shown (none: its entry is left as it is).
    void RecordGammaPathList(int mode, std::optional<int> dGammaBank = 0);
    // The same with the matrix the display shows (read back) and a neutral path around it; false
    // when the matrix cannot be read.
    bool RecordShownGammaPathList(int mode);

    // ---- DICOM (GSDF) curve adjustment -------------------------------------------------------------
    //      defined in adjust/DicomRun.cpp, DicomLut.cpp, DicomFpga.cpp and DicomVerify.cpp
    void ResetDicomState();
    void EstimateDicomDuration();
    bool ExecuteDicom();
    bool DicomAdjustment();
    bool GenerateDicomLut(int inputTenBit);
    void FillDicomGaps(double g, int first, int step, int count, const double* measured, double* table);
    void KeepDicomEndLevels(int first, int last, const double* head, const double* tail, double* table);
    void BuildDicomTarget(int points, double maxLuminance, double minLuminance, double* target);
    void GsdfLuminanceToJnd(double L, double* j);
    void GsdfJndToLuminance(double j, double* L);
    void CubicBSpline(int sub, int count, const double* points, double* samples);
    bool InitialDicomFPGAWrite(int mode);
    // The matrix the display loads from its stored list at start-up; false, and `matrix` left as
    // it was, where it loads none, its matrix entries are not its own or one cannot be read.
    bool ReadStoredCCMatrix(double matrix[3][3]);
    bool VerifyDicomCurve(int* misplaced);
    bool FinalDicomFPGAWrite(const std::int32_t* lut, int mode);

    // ---- Local uniformity (NUC): coefficient send, sweep, verification, coefficients, set-up ----
    //      defined in adjust/NucSend.cpp, NucSweep.cpp, NucVerify.cpp and NucCoefficients.cpp
    int NucAllSend(int iNuc, int X_DIV, int Y_DIV, const double* coefR, const double* coefG,
                   const double* coefB);
    int NucAllSendReset(int iNuc, int X_DIV, int Y_DIV);
    bool NUCCalibrationLoop();
    void UpdateGridPosition();
    void NextPosition();
    void WaitForSensorPlacement(int column, int row, float referenceLuminance, int mode);
    bool MeasureCenterWRGB(int row, int column);
    bool UniformityCalibrationLoop(int row, int column);
    bool MeasureXYZ(int column, int row);
    void AllocateUniformityBuffers();
    bool VerifyGridPosition(int row, int column);
    bool VerifyGridColour(int row, int column);
    int MeasureFivePointUniformity(bool drawPatches);
    int MeasureUniformityPoint(bool drawPatches, int a, int b, int point);
    int ShowUniformityPatch(int column, int row, int colourCode, bool measure);
    void CalcRGBCoff();
    void ComputeNucCoefficients();
    void NormalizeAndPadGrid(const double* cells, double* table);
    void SmoothGrid(double* table);
    bool InitialNUCSend();
    bool WriteNUCCoeffToEEPROM();

    // =============================================================================================
    // Shared members, in order.
    ILogger* m_pLogger{};
    ICalibrationGUIHelper* m_pGUIHelper{};
    COrvaneWorkflow* m_pWorkflow{};
    ILFDData* m_pLFDData{};
    IVexlCommandHandler* m_pCommandHandler{};
    IVexlCommand* m_pCommand{};
    ICalibrationHelper* m_pCalibHelper{};
    std::int32_t currentCalibDevice{};
    std::int32_t reg_in_bit{};  // FPGA 0xF2: 1 = 10-bit input codes, 0 = 8-bit
    std::int32_t reg_ch_num{};  // FPGA 0xF8: the panel has 1 << reg_ch_num channels
    std::int32_t m_iteration{};
    double m_target_DE{};
    std::int32_t m_max_iteration{};
    FpgaRegisterList m_regList{};
    FpgaRegisterList m_regList2{};  // not updated for model code 0x4E
    std::uint32_t m_ccMatrix[3][3]{};  // registers 0x40..0x48 row by row, 0xFFFF = 1.0
    bool m_bAllSourceSupported{};
    bool m_bSourceStatus{};
    std::uint32_t m_slope_b{};  // 0x54, 0x400 = 1.0
    std::uint32_t m_slope_g{};  // 0x53
    std::uint32_t m_slope_r{};  // 0x52
    std::uint32_t m_offset_r{};  // 0x55
    std::uint32_t m_offset_g{};  // 0x56
    std::uint32_t m_offset_b{};  // 0x57
    double PanelRGB[3][3]{};
    double m_DXYZ[3][3]{};
    double Inv_DXYZ[3][3]{};
    double Inv_PanelRGB[3][3]{};
    double DigitalWhite[3]{};
    double Intensity_RGB[3]{};
    double m_targetXYZ[3]{};
    double Theoretical_TW[3]{};
    float m_alTristimulus[3]{};  // last reading: x, y, Y (colour space 0) or X, Y, Z (space 1)
    double new_TW[3]{};
    double Measured_White[3]{};
    double m_min_DE{};
    double m_maxIntensity{};
    double m_DE{};
    double m_l[3]{};
    double Gain[3]{};
    double m_finalCC[3][3]{};
    std::int32_t m_dR1{};
    std::int32_t m_dG1{};
    std::int32_t m_dB1{};
    float m_primaryXY[6]{};  // Rx, Ry, Gx, Gy, Bx, By
    float m_red[3]{};
    float m_green[3]{};
    float m_blue[3]{};
    std::int32_t videoWallIndex{};
    std::int32_t m_expectedTotal{};
    bool m_bLumAsked{};
    bool m_bRunning{};
    // The preparation of the run under way (PreparedEngine), null outside one: through it a
    // misplaced meter switches on again the power features the run switched off.
    orvane::RunPreparation* m_pRunPreparation{};
    std::int32_t reg_h_active_size{};  // FPGA 0x58
    std::int32_t reg_v_active_size{};  // FPGA 0x59
    std::int32_t m_win_x{};  // centre window: left and width channel-scaled, top and height in lines
    std::int32_t m_win_y{};
    std::int32_t m_win_w{};
    std::int32_t m_win_h{};
    std::int32_t m_tableInit{};
    std::int32_t m_bAbort{};
    std::int32_t m_maxLumAt100{};
    // Luminance the balanced white reaches at full backlight, truncated: worked out by the first
    // probe of a backlight search (0 before one).
    std::int32_t m_reachableAt100{};
    double m_whiteAt100{};
    bool m_bMaxLumPass{};
    std::uint8_t m_backlightAdjusted{};
    std::int32_t m_colourCode{};
    std::int32_t m_backlightLevel{};
    std::int32_t m_loopMode{};
    bool m_bPrimariesDone{};
    bool m_bIterating{};
    std::int32_t m_measureCount{};
    std::int32_t m_bIntensityFits{};
    std::int32_t m_bDEReached{};
    std::int32_t m_bStepUp{};
    std::int32_t m_bNeedMoreLight{};
    std::int32_t m_progressPercent{};
    std::int32_t m_progressRemaining{};
    double* m_pCoefR{};  // heap buffers (new double[]): 256 grey levels or one per grid cell
    double* m_pCoefG{};
    double* m_pCoefB{};
    std::int32_t m_gridCols{};
    std::int32_t m_gridRows{};
    std::int32_t m_bMirrored{};
    std::int32_t m_curCol{};
    std::int32_t m_curRow{};

    // ---- Work data: uniformity state ----
    std::int32_t m_unifState{};
    bool m_bCenterPending{};
    double m_centerWhite[3]{};
    double m_centerExtra{};
    // ---- uniformity grid ----
    std::uint8_t m_unifFlag1{};
    std::uint8_t m_unifFlag2{};
    double m_unifGridValue{};
    std::int32_t m_gridOrder{};
    std::int32_t m_refCell{};
    double m_unifRefLum{};
    double m_unifRefValue{};
    double m_unifGammaValue{};  // used by the gamma driver
    std::int32_t m_unifCoeffTable[49]{};
    double m_unifCoeffValue{};
    double m_unifTolerance{};
    // ---- uniformity tables (per-cell coefficient bytes of the EEPROM image) ----
    std::uint8_t m_unifTableR[242]{};
    std::uint8_t m_unifTableG[242]{};
    std::uint8_t m_unifTableB[242]{};
    // ---- uniformity values ----
    std::int32_t m_unifLumUniformity{};
    std::int32_t m_unifPointIndex{};
    double m_unifPointDeltaE[5]{};
    double m_unifCellDeltaE[49]{};
    double m_unifMaxDeltaE{};
    double m_unifChannelMax{};
    // ---- DICOM state ----
    bool m_dicomFlag{};
    std::int32_t m_dicomInt1{};
    std::int32_t m_dicomInt2{};
    std::int32_t m_dicomInt3{};
    double m_dicomCurve[257]{};
    std::int32_t m_histCount{};
    double m_dicomVerifyLevels[18]{};
    std::int32_t m_dicomInt4{};
    std::int32_t m_dicomInt5{};
    std::int32_t m_dicomInt6{};
    std::int32_t m_lumHistory[50]{};
    double m_dicomValue1{};
    double m_dicomValue2{};
    double m_dicomValue3{};
    double m_dicomValue4{};
    double m_dicomValue5{};
    std::int32_t m_dicomMode{};
    // ---- DICOM tables ----
    std::int32_t m_dicomCurveTable[1024]{};
    std::uint8_t m_dicomLutR[2048]{};  // 1024 big-endian 16-bit entries; EEPROM 0xD000
    std::uint8_t m_dicomLutG[2048]{};  // EEPROM 0xD800
    std::uint8_t m_dicomLutB[2048]{};  // EEPROM 0xE000
    std::int32_t m_dicomVerifyCount{};
    double m_dicomVerify17[17]{};
    double m_dicomVerifyValue{};
    double m_dicomVerify1[18]{};
    double m_dicomVerify2[18]{};
    double m_dicomVerify3[18]{};
    double m_dicomVerify4[18]{};
    double m_dicomVerifyEnd{};

    std::int32_t m_ch_count{};  // 1 << reg_ch_num

    // ---- gamma (IDG) scalars ----
    bool m_bIDGImprovement{};
    bool m_bFirstPass{};
    std::int32_t m_idgInt1{};
    std::int32_t m_idgInt2{};
    std::int32_t m_idgPassCounter{};
    std::int32_t m_idgInt4{};
    std::int32_t m_idgInt5{};
    std::int32_t m_iterLimit{};
    std::int32_t m_iterLimitEnd{};
    std::int32_t m_idgLimitInt{};
    double m_deviceGamma{};
    double m_xyTolerance{};
    std::int32_t m_numberOfSteps{};
    std::int32_t m_requestedSteps{};
    std::int32_t m_patternR{};
    std::int32_t m_patternG{};
    std::int32_t m_patternB{};
    double m_idgValue1{};
    double m_idgValue2{};
    double m_idgValue3{};
    std::int32_t m_idgInt6{};
    std::int32_t m_refLevel{};
    double m_idgStepTable[33]{};
    std::int32_t m_lutFullScale{};
    double m_lutValue1{};
    double m_lutValue2{};
    double m_idgValue4{};
    // ---- gamma targets and deltas ----
    double m_idgTargetX{};
    double m_idgTargetY{};
    double m_levelTargetXYZ[3]{};
    double m_levelTargetY{};
    double m_runValue1{};  // read by the gamma and the uniformity runs
    double m_runValue2{};
    double m_runValue3{};
    bool m_unifLowCCT{};
    double m_unifLumFactor{};
    std::int32_t m_targetInt{};
    std::int32_t m_coeffR{};  // coefficients of the current try x 65535
    std::int32_t m_coeffG{};
    std::int32_t m_coeffB{};
    std::int32_t m_code16R{};
    std::int32_t m_code16G{};
    std::int32_t m_code16B{};
    std::int32_t m_codeInt1{};
    std::int32_t m_codeInt2{};
    std::int32_t m_codeInt3{};
    double m_deltaLum{};
    double m_delta_x{};
    double m_delta_y{};
    double m_percent_Y{};
    double m_deltaValue{};
    std::int32_t m_deltaInt{};
    double m_first_delta_x{};
    double m_first_delta_y{};
    double m_first_deltaLum{};
    double m_refLevelY{};
    std::int32_t m_prevCoeff[3]{};
    std::int32_t m_prevPrevCoeff[3]{};
    std::int32_t m_upperOffset{};
    std::int32_t m_upperCoeff[3]{};
    std::int32_t m_level0Coeff[3]{};
    std::int32_t m_nowCode8[3]{};
    std::int32_t m_upperCode8[3]{};
    std::int32_t m_level0Code8[3]{};
    std::int32_t m_invTryCount{};
    double m_searchValue1{};
    double m_searchValue2{};
    double m_searchValue3{};
    double m_targetsEnd{};
    // ---- gamma code tables ----
    std::int32_t m_code16TableR[257]{};
    std::int32_t m_code16TableG[257]{};
    std::int32_t m_code16TableB[257]{};
    std::int32_t m_code8TableR[257]{};
    std::int32_t m_code8TableG[257]{};
    std::int32_t m_code8TableB[257]{};
    // ---- gamma whole tables ----
    std::int32_t m_invCoeff[3]{};
    std::int32_t m_invSaved[5]{};
    double m_wholeR[65536]{};
    double m_wholeG[65536]{};
    double m_wholeB[65536]{};
    // ---- gamma search records ----
    double m_xyDistance{};
    double m_bestXyDistance{};
    double m_best_delta_x{};
    double m_best_delta_y{};
    double m_best_deltaLum{};
    std::int32_t m_invHistoryR[100]{};
    std::int32_t m_invHistoryG[100]{};
    std::int32_t m_invHistoryB[100]{};
    std::int32_t m_bestCoeff[3]{};
    double m_inversionTolerance{};
    std::int32_t m_inversionTryLimit{};
    bool m_secondSearchActive{};
    std::int32_t m_idealCode16[256]{};
    std::int32_t m_sampleCount{};
    std::int32_t m_sampleTargetCode[257]{};
    double m_invMeas[6]{};  // the inversion search's own x, y, Y, dx, dy, dE
    double m_meas_x{};
    double m_meas_y{};
    double m_measLum{};
    std::int32_t m_collisionPending{};
    std::int32_t m_collisionRunEnded{};
    std::int32_t m_collisionCount{};
    double m_coeffD[3]{};
    std::int32_t m_stepR{};
    std::int32_t m_stepG{};
    double m_bestCoefR[256]{};
    double m_bestCoefG[256]{};
    double m_bestCoefB[256]{};
    std::int32_t m_bestCode16[3]{};
    std::int32_t m_searchInt1{};
    std::int32_t m_searchInt2{};
    // ---- gamma driver tables ----
    std::int32_t m_targetCodeTable[1024]{};
    std::int32_t m_levelTargetCode[257]{};
    std::int32_t m_driverInt1{};
    std::int32_t m_driverInt2{};
    double m_driverTable1[33]{};
    double m_driverTable2[33]{};
    double m_driverTable3[33]{};
    double m_driverStepTable[45]{};
    std::int32_t m_driverTable100[100]{};
    std::int32_t m_driverLast{};
    // ---- gamma LUTs (the first 4096 entries hold the compressed LUT) ----
    std::int32_t m_lutR[65536]{};
    std::int32_t m_lutG[65536]{};
    std::int32_t m_lutB[65536]{};
    // ---- gamma EEPROM images ----
    std::uint8_t m_idgEepromR[8192]{};
    std::uint8_t m_idgEepromG[8192]{};
    std::uint8_t m_idgEepromB[8192]{};
    // ---- gamma verification ----
    std::int32_t m_verifyFlag1{};
    std::int32_t m_verifyFlag2{};
    std::uint8_t m_verifyByte{};
    std::int32_t m_verifyStartLevel{};
    double m_verifyTable1[256]{};
    double m_verifyTable2[256]{};
    double m_verifyY[256]{};
    std::int32_t m_verifyInt{};
    double m_verifyValue1{};
    double m_verifyValue2{};
    double m_verifyAvgGamma{};
    double m_verifyMaxDeltaE{};
    std::int32_t m_verifyCCT[256]{};
    double m_verifyTable3[256]{};
    double m_verifyDeltaE[256]{};

    // ---- run targets and the last white ----
    double m_targetX{};
    double m_targetY{};
    double m_targetLum{};
    double m_targetCCT{};
    bool m_bFastMode{};
    double m_e_gamma_r{};
    double m_e_gamma_g{};
    double m_e_gamma_b{};
    float m_targetWhite[3]{};

    // ---- local uniformity (NUC) sweep state beyond the work data above ----
    bool m_nucDirectionBack{};     // serpentine direction: false = left to right
    bool m_nucRetry{};             // the current cell needs another corrective attempt
    bool m_nucSecondStep{};        // the current cell runs with its lowered target luminance
    bool m_nucVerify{true};        // run the verification pass
    bool m_nucManualPlacement{true};  // the user places the meter on each cell
    double m_nucSavedTargetLum{};  // target luminance as computed at the centre
    double m_nucCellMinLum{};      // smallest Y measured at the current cell
    double m_nucReference[3]{};    // verification reference reading, X, Y, Z
    double m_nucCurrent[3]{};      // last verification or five-point reading, X, Y, Z
    double m_nucDeltaE{};          // colour difference of the last point
    double m_nucLumMin{2400.0};    // running luminance minimum and maximum of a measurement
    double m_nucLumMax{};
    double m_nucMaxCoeff{};        // largest coefficient of the grid before the common normalisation
    double m_nucTableR[81]{};      // padded coefficient tables (9 x 9 for a 7 x 7 grid)
    double m_nucTableG[81]{};
    double m_nucTableB[81]{};
    std::int32_t m_nucColourSpace{};  // meter colour space the sweep selected last (0 xyY, 1 XYZ)

    // ---- gamma per-level white balance (level phase, first search, final stage) ----
    std::int32_t m_currentLevel{256};     // level counter of the level phase; 256 = level 255 next
    std::int32_t m_firstIterLimit{10};    // tries of the first search; level 255's first pass: 3
    std::int32_t m_normalIterLimit{10};
    double m_deThreshold{0.3};            // 0.5 with the IDG improvement
    double whiteXyY[3]{};                 // full white measured before the level phase
    double blackXyY[3]{};                 // level 0
    double targetWhiteXy[2]{};            // chromaticity every level aims at
    double targetWhiteXy2[2]{};           // the copy handed to the first search
    double m_level0Coef[3]{};             // level-0 coefficients (0 in this flow)
    bool m_bNativeWhite{};                // the run keeps the display's own white
    std::int32_t m_level255Passes{};      // passes of level 255 made so far
    double m_lumShortfall{};              // target minus measured Y at level 255
    double m_firstBestDE{};               // the first search's best try (its latest ΔE is m_DE)
    double m_firstBestCoef[3]{};
    double m_firstBestY{};
    std::int32_t m_progressLastLevel{-1};  // last level counter counted for progress
    std::int32_t m_progressStage{};
    std::int32_t m_lutSent{};             // 1 when the final tables reached the display
    bool m_bCalibComplete{};              // the final write succeeded

    // ---- gamma driver and measurement scheduler ----
    // Also set by InitWBCalib: m_iterLimit / m_iterLimitEnd = the second search's limits (29, and 50
    // at levels 0 and 255), m_xyTolerance = its distance threshold, m_deviceGamma = the target
    // gamma, m_numberOfSteps = the sample step count; m_requestedSteps is the host's step count,
    // m_patternR/G/B the codes last asked for, m_lutFullScale the code scale (0xFF00).
    bool firstPhase{};                  // white, primaries and black still to measure
    std::int32_t measureCase{};         // next first-phase reading: 0 white, 1 red, 2 green, 3 blue
    std::int32_t wbCallCount{};         // second-phase scheduler calls of this run
    std::int32_t m_driverPasses{};      // passes of the driver's loops
    double m_lumTolerance{};            // the host's luminance tolerance (fast algorithm)
    std::int32_t m_iLumTolerance{};     // 1 % of the target luminance, as compared
    std::int32_t m_predictedMaxLum{};   // M of the maximum-luminance check
    double m_targetWhiteXYZ[3]{};       // target white of the maximum-luminance check

    // Names under which the gamma, DICOM and uniformity code reaches the same state.
    bool& bKeepRunning = m_bRunning;
    float (&targetWhite)[3] = m_targetWhite;
    // The gamma driver's names for the progress figures, the primaries and the target curve.
    std::int32_t& progressPercent = m_progressPercent;
    std::int32_t& progressStage = m_progressStage;
    float (&redXyY)[3] = m_red;
    float (&greenXyY)[3] = m_green;
    float (&blueXyY)[3] = m_blue;
    float (&primariesXy)[6] = m_primaryXY;
    std::int32_t (&targetCodeTable)[1024] = m_targetCodeTable;
    std::int32_t (&targetLevelTable)[257] = m_levelTargetCode;  // entries 0..255 are used
    std::int32_t (&targetStepTable)[257] = m_sampleTargetCode;
    std::int32_t& targetStepCount = m_sampleCount;  // level positions the scheduler walks (256 or 257)

    // The DICOM work data under the names its code uses.
    std::int32_t& dicomLevel = m_dicomInt1;             // grey level of the ramp in progress
    std::int32_t& dicomLevelStep = m_dicomInt2;         // distance between measured grey levels
    std::int32_t& dicomColourTemperature = m_dicomInt3;  // of the ramp's white reading (K)
    std::int32_t& dicomStage = m_dicomInt4;             // progress stage of the run
    double (&dicomLuminance)[257] = m_dicomCurve;       // per grey level; 256 copies 255
    double (&dicomVerifyLuminance)[18] = m_dicomVerifyLevels;  // levels 0, 15, ..., 255
    double& dicomMinLuminance = m_dicomValue1;          // ends of the target curve
    double& dicomMaxLuminance = m_dicomValue2;
    std::int32_t (&dicomLut)[1024] = m_dicomCurveTable;
    double (&dicomJndMidpoint)[17] = m_dicomVerify17;   // steps 1..17 (step 0 has none)
    double (&dicomGsdfLuminance)[18] = m_dicomVerify1;
    double (&dicomMeasuredContrast)[18] = m_dicomVerify2;
    double (&dicomGsdfContrast)[18] = m_dicomVerify3;
    double (&dicomErrorPercent)[18] = m_dicomVerify4;
    double& dicomMaxError = m_dicomVerifyEnd;
    // Raw 0x40..0x48 contents read at the start of a DICOM run; its restore writes them as one block
    // when all nine were read.
    double m_dicomSavedCC[3][3]{};

};

namespace orvane {

// Luminance (cd/m2) taken off the white the gamma target curve is anchored to; one per process,
// shared by all engines. The gamma scheduler clears it at the start of a run.
extern double idgSubtractValue;

// The engine reaches the preparation of the run under way for as long as this lives.
class PreparedEngine {
public:
    PreparedEngine(CommonAlgoNuc& engine, RunPreparation& prep) : m_engine(engine) {
        m_engine.m_pRunPreparation = &prep;
    }
    ~PreparedEngine() { m_engine.m_pRunPreparation = nullptr; }
    PreparedEngine(const PreparedEngine&) = delete;
    PreparedEngine& operator=(const PreparedEngine&) = delete;

private:
    CommonAlgoNuc& m_engine;
};

}  // namespace orvane
