#pragma once
// The host's record of one display.
#include <string>

#include "orvane/core/ILFDInitialData.h"

class ILFDData {
public:
    virtual ~ILFDData() = default;

    // Identity and connection.
    virtual int GetSetID() = 0;
    virtual int GetConnectionType() = 0;  // 2: serial, anything else Ethernet
    virtual std::string GetConnectionStr() = 0;
    virtual int GetPort() = 0;
    virtual bool IsVerified() = 0;
    virtual bool IsChecked() = 0;
    virtual bool IsQ7() = 0;

    // Model and firmware.
    virtual int GetModelCode() = 0;
    virtual std::string GetModelName() = 0;
    virtual std::string GetFirmwareVersion() = 0;

    // Feature information (meaningful only when HasFeatureInfo is true).
    virtual bool HasFeatureInfo() = 0;
    virtual bool SupportsIDGImprovement() = 0;
    virtual int GetAllSourceSupport() = 0;
    virtual bool IsAllSourceDeferred() = 0;
    virtual int GetPanelType() = 0;
    virtual bool HasDisplayKind() = 0;
    virtual int GetDisplayKind() = 0;
    virtual int GetVideoWallMode() = 0;
    virtual int GetCommand14Value() = 0;

    // Adjustable values.
    virtual ILFDInitialData* GetCurrentData() = 0;
    virtual void SetInitialData(ILFDInitialData* data) = 0;
    virtual ILFDInitialData& GetInitialData() = 0;
};
