#pragma once
// Manual adjustments: the host sets single picture values of one display by hand (a gain, an
// offset, or one of the colour-engine values 0xF1 and 0xE1), records the values in force before,
// and later removes the adjustment or resets the display to its initial values. Nothing is
// measured. Members named Q7 address the FPGA registers of colour-engine displays, members named
// NONQ7 or NonQ7 the service values (command 0xFE) of all other displays.
//
// The object holds the engine by value (about 2.4 MB): create it on the heap.
#include <cstdint>

#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ILFDInitialData.h"
#include "orvane/whitebalance/ICalibrationAlgorithm.h"

class IVexlCommandHandler;
class ILFDData;
class IVexlCommand;
class ICalibrationGUIHelper;
class COrvaneWorkflow;

class ManualCalibration final : public ICalibrationAlgorithm {
public:
    ManualCalibration();
    ~ManualCalibration();

    // Keeps handler, record, meter device code and source status; videoWallIndex is not used.
    bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                    int videoWallIndex, bool sourceStatus) override;
    void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) override;
    // Picture mode, then the register and value of SetCommandAndData; the write's result. False
    // without a write when SetCommandAndData has not been called yet.
    bool ExecuteCalibration() override;
    bool UnInitialize() override;

    // The register ExecuteCalibration writes and its value in engine units (512 = 0xFFFF).
    void SetCommandAndData(int reg, int value);
    void SetSourceStatus(bool sourceStatus);
    // Source-status command 0xC3 before and after every write.
    void ApplyCurrentAllSourceCmd();
    void ApplyCurrentSourceCmd();
    // Clears the display's video-wall setting 0x84 where the record allows it.
    void SetVideoWallStatus();
    // True when the display answers the backlight query (one retry after 100 ms).
    bool GetStatusMonitorConnected();
    // A full-white window in the middle third of the screen, or the pattern generator off.
    void DrawWhitePatch(bool remove);

    // Records around an adjustment (indices as in ILFDInitialData).
    ILFDInitialData& GetPreviousManualCalibrationData();
    ILFDInitialData& GetManualCalibrationQ7Data(bool& ok);
    ILFDInitialData& GetResetCalibrationQ7Data(bool& ok);
    ILFDInitialData& GetManualCalibrationNONQ7Data(bool& ok);
    ILFDInitialData& GetResetCalibrationNONQ7Data(bool& ok);
    void GetWBQ7RGBData(int reg, int& value);
    // Write back the recorded values: previous values (removals) or the host's initial values
    // (resets). A removal refuses, sending nothing, while a value it would send has not been read
    // (-999); a reset refuses while a gain or offset is unread and never sends an unread backlight.
    bool RemoveAdjustmentManualCalibrationQ7Data();
    bool RemoveAdjustmentRGBOffsetQ7Data();
    bool ResetCalibrationQ7();
    bool RemoveAdjustmentManualCalibrationNONQ7Data();
    bool RemoveAdjustmentRGBOffsetNONQ7Data();
    bool ResetCalibrationNonQ7();

private:
    ManualCalibration(const ManualCalibration&) = delete;
    ManualCalibration& operator=(const ManualCalibration&) = delete;

    bool WriteRegisterValue(int reg, int value);
    void SendBacklight(int level);
    // Service value (0xFE) within the range of the display kind, then 100 ms.
    void SendServiceValue(std::uint8_t subCommand, int value, int kind);
    // Queries 0xFE and 0x58 so that the host's current record holds the display's values; false
    // when a query was not answered.
    bool RefreshCurrentData(ILFDInitialData& into);
    // Display kind and panel-7/8 class; false without the display-set library.
    bool ReadDisplayClass(int& kind, bool* panel78);

public:
    IVexlCommandHandler* m_pCommandHandler;
    ILFDData* m_pLFDData;
    IVexlCommand* m_pCommand;
    COrvaneWorkflow* m_pWorkflow;
    CommonAlgoNuc m_commonAlgo;
    int currentCalibDevice;
    ICalibrationGUIHelper* m_pGUIHelper;
    int m_register;  // -1 until SetCommandAndData
    int m_value;
    bool m_bSourceStatus;
    ILFDInitialData m_previousData;
};

namespace orvane {

// Index 0..10 of a values record.
std::int32_t& InitialDataValue(ILFDInitialData& data, int index);

}  // namespace orvane
