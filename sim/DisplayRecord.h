#pragma once
// The simulated host's record of one display, configured per test through RecordSettings.
#include <string>

#include "orvane/core/ILFDInitialData.h"
#include "orvane/core/platform/ILFDData.h"

namespace sim {

struct RecordSettings {
    // Identity and connection.
    int setId = 1;
    int connectionType = 1;  // 2: serial, anything else Ethernet
    std::string connectionStr = "192.168.0.10";
    int port = 1515;
    bool verified = true;
    bool checked = true;
    bool q7 = false;
    // Model and firmware.
    int modelCode = 0x70;
    std::string modelName = "SimDisplay";
    std::string firmware = "T-SIMDISP-1000.0";
    // Feature information (the library reads it only when hasFeatureInfo is true).
    bool hasFeatureInfo = false;
    bool supportsIdgImprovement = false;
    int allSourceSupport = 0;
    bool allSourceDeferred = false;
    int panelType = 0;
    bool hasDisplayKind = false;
    int displayKind = 4;
    int videoWallMode = 0;
    int command14Value = 0;
};

class DisplayRecord : public ILFDData {
public:
    explicit DisplayRecord(RecordSettings settings = {}) : m_settings(std::move(settings)) {}

    int GetSetID() override { return m_settings.setId; }
    int GetConnectionType() override { return m_settings.connectionType; }
    std::string GetConnectionStr() override { return m_settings.connectionStr; }
    int GetPort() override { return m_settings.port; }
    bool IsVerified() override { return m_settings.verified; }
    bool IsChecked() override { return m_settings.checked; }
    bool IsQ7() override { return m_settings.q7; }

    int GetModelCode() override { return m_settings.modelCode; }
    std::string GetModelName() override { return m_settings.modelName; }
    std::string GetFirmwareVersion() override { return m_settings.firmware; }

    bool HasFeatureInfo() override { return m_settings.hasFeatureInfo; }
    bool SupportsIDGImprovement() override { return m_settings.supportsIdgImprovement; }
    int GetAllSourceSupport() override { return m_settings.allSourceSupport; }
    bool IsAllSourceDeferred() override { return m_settings.allSourceDeferred; }
    int GetPanelType() override { return m_settings.panelType; }
    bool HasDisplayKind() override { return m_settings.hasDisplayKind; }
    int GetDisplayKind() override { return m_settings.displayKind; }
    int GetVideoWallMode() override { return m_settings.videoWallMode; }
    int GetCommand14Value() override { return m_settings.command14Value; }

    ILFDInitialData* GetCurrentData() override { return &m_current; }
    // The host keeps its own copy, so the caller's record may go away afterwards. Null is ignored.
    void SetInitialData(ILFDInitialData* data) override {
        if (data == nullptr) return;
        m_initial = *data;
        ++m_initialDataSets;
    }
    ILFDInitialData& GetInitialData() override { return m_initial; }

    // For tests: change settings between runs, and see how often the initial record was handed over.
    RecordSettings& Settings() { return m_settings; }
    ILFDInitialData& Current() { return m_current; }
    int InitialDataSets() const { return m_initialDataSets; }

private:
    RecordSettings m_settings;
    ILFDInitialData m_current;
    ILFDInitialData m_initial;
    int m_initialDataSets = 0;
};

}  // namespace sim
