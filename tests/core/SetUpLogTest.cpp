// The set-up line the calibration classes write from Initialize.
#include <gtest/gtest.h>

#include <memory>

#include "companions/Logger.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "sim/DisplayRecord.h"

TEST(SetUpLog, NamesTheRecordFieldsInOrderOrLeavesThemEmptyWithoutARecord) {
    sim::RecordSettings settings;
    settings.setId = 7;
    settings.connectionType = 2;
    settings.connectionStr = "COM3";
    settings.port = 9;
    settings.verified = true;
    settings.q7 = false;
    settings.checked = false;
    sim::DisplayRecord record(settings);

    orvane::LogCapture capture;
    orvane::LogSetUp(CLoggerFactory::GetLogger(), L"Cls::Initialize", nullptr, &record, 4, 2);
    orvane::LogSetUp(CLoggerFactory::GetLogger(), L"Cls::Initialize", nullptr, nullptr, 5, 1);
    ASSERT_EQ(capture.Lines().size(), 2u);
    const std::wstring& full = capture.Lines()[0].text;
    EXPECT_EQ(full.rfind(L"Cls::Initialize: m_pCommandHandler {", 0), 0u);
    EXPECT_NE(full.find(L"} SetID {7} Verified {1} Q7 {0} ConnectionType {2} ConnectionStr {COM3} Port {9} "
                        L"Checked {0} videoWallIndex {4} currentCalibDevice {2}"),
              std::wstring::npos);
    EXPECT_NE(capture.Lines()[1].text.find(L"} SetID {} Verified {} Q7 {} ConnectionType {} ConnectionStr {} "
                                           L"Port {} Checked {} videoWallIndex {5} currentCalibDevice {1}"),
              std::wstring::npos);
}

TEST(SetUpLog, CalibrationClassWritesItUnderItsOwnName) {
    sim::DisplayRecord record;
    orvane::LogCapture capture;
    auto cal = std::make_unique<AutoCalibrationNuc>();
    cal->Initialize(nullptr, &record, 3, 6, false);
    EXPECT_TRUE(capture.Contains(L"AutoCalibrationNuc::Initialize: m_pCommandHandler {"));
    EXPECT_TRUE(capture.Contains(L"videoWallIndex {6} currentCalibDevice {3}"));
}
