// Putting a display's initial values back, by model, and the maximum-luminance measurement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companions/Logger.h"
#include "tests/whitebalance/AutoCalibrationTestRig.h"

namespace {
using namespace autocal_test;

// Sends 0xFE with a sub-code and one value byte through the same handler and record the
// calibration uses. Only the low byte of value goes out, so keep it within 0 to 255. The result of
// SendCommand is dropped, so a failed write shows up only in later checks.
void Service(AutoCalRig& rig, std::uint8_t sub, int value) {
    unsigned char data[2] = {sub, static_cast<unsigned char>(value & 0xFF)};
    rig.world.handler.SendCommand(&rig.world.record, 0xFE, 2, data, nullptr, 0);
}

// Values a run could leave behind, all different from the user's.
void Disturb(AutoCalRig& rig) {
    for (std::uint8_t sub : {0x81, 0x91, 0xA1}) Service(rig, sub, 90);
    for (std::uint8_t sub : {0xB1, 0xC1, 0xD1}) Service(rig, sub, 110);
    Service(rig, 0xE1, 9);
    Service(rig, 0xF1, 9);
    unsigned char level[1] = {50};
    rig.world.handler.SendCommand(&rig.world.record, 0x58, 1, level, nullptr, 0);
}

// Each row reads the initial values, disturbs the display, reverts, and then looks at the
// simulated display itself. The return value has its own column because a value left unwritten
// makes the revert fail only if it is still compared.
TEST(AutoCalibrationRevert, WritesAndComparesTheValuesItsModelAllows) {
    const struct {
        const char* label;
        int modelCode;
        bool panel78InTable;
        int recordPanelType;  // with feature information and the record's own kind (3)
        bool offsetsBack;
        bool settingsBack;  // 0xE1 and 0xF1
        bool result;
    } cases[] = {
        {"ordinary model", 0x43, false, 0, true, true, true},
        {"panel type 7/8 by the display-set library", 0x43, true, 0, false, false, true},
        {"panel type 8 by the record", 0x43, false, 8, false, false, true},
        {"model 0x52: settings neither written nor compared", 0x52, false, 0, true, false, true},
        // Not written but compared: the display still holds the disturbed values.
        {"restore-first model 0x60", 0x60, false, 0, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const sim::ClassicSettings user = UserSettings(3);
        AutoCalRig rig({3, c.modelCode, "Tarvik"}, 3, user);
        if (c.panel78InTable) orvane::InstallLFDModels({{c.modelCode, "Tarvik", 3, false, false, true, false}});
        if (c.recordPanelType != 0) {
            // A reference into the rig's own record, so these changes reach the calibration under
            // test.
            auto& s = rig.world.record.Settings();
            s.hasFeatureInfo = true;
            s.hasDisplayKind = true;
            s.displayKind = 3;
            s.panelType = c.recordPanelType;
        }
        // Must come before Disturb, otherwise the disturbed values would be taken as the initial
        // ones. A failed ASSERT leaves the whole test, so the remaining rows would not run.
        ASSERT_TRUE(rig.cal.GetLfdInitialData());
        Disturb(rig);

        // For 0x52 and 0x60 alike, 0xE1 stays at 9. The first returns true because that value is
        // not compared, the second false because it is.
        EXPECT_EQ(rig.cal.RevertAutoCalibration(), c.result);
        EXPECT_EQ(rig.Gains(), (std::array<int, 3>{user.gains[0], user.gains[1], user.gains[2]}));
        EXPECT_EQ(rig.display->Backlight(), user.backlight);
        // The outcome of the equality is matched against the flag, so a false flag demands that
        // the offsets still differ from the user's.
        EXPECT_EQ(rig.Offsets() == (std::array<int, 3>{user.offsets[0], user.offsets[1], user.offsets[2]}),
                  c.offsetsBack);
        EXPECT_EQ(rig.display->ValueE1() == user.valueE1, c.settingsBack);
        EXPECT_EQ(rig.display->ValueF1() == user.valueF1, c.settingsBack);
    }
}

TEST(AutoCalibrationRevert, NothingReadYetWritesNothing) {
    AutoCalRig rig(kKind1, 3, UserSettings(1));
    rig.world.record.Settings().hasFeatureInfo = true;
    rig.world.record.Settings().allSourceSupport = 1;
    rig.cal.SetSourceStatus(true);
    // GetLfdInitialData was never called, so there are no initial values to send.
    EXPECT_FALSE(rig.cal.RevertAutoCalibration());
    std::vector<std::pair<int, std::vector<std::uint8_t>>> sent;
    for (const auto& c : rig.world.handler.Calls()) sent.push_back({c.command, c.data});
    // Source status on and off around the two read-back queries, and nothing else.
    const std::vector<std::pair<int, std::vector<std::uint8_t>>> expected = {
        {0xC3, {1}}, {0xFE, {}}, {0x58, {}}, {0xC3, {0}}};
    // Compares order and data as well as commands. A 0xFE that sets something carries two bytes,
    // as in Service, and would not match the empty query.
    EXPECT_EQ(sent, expected);
}

// A display that no longer answers cannot confirm anything: the record's old values, which may
// well equal the initial ones, must not pass for a successful revert.
TEST(AutoCalibrationRevert, SilentDisplayIsNoSuccess) {
    AutoCalRig rig(kKind1, 3, UserSettings(1));
    ASSERT_TRUE(rig.cal.GetLfdInitialData());
    // The calls made so far are the threshold: if reading took n calls, the revert's first call is
    // already unanswered.
    rig.world.handler.Faults().StopFromCall(static_cast<int>(rig.world.handler.Calls().size()));
    EXPECT_FALSE(rig.cal.RevertAutoCalibration());
    // The same revert while the display answers succeeds.
    rig.world.handler.Faults().Clear();
    // There is no second GetLfdInitialData, so the initial values must survive the failed revert.
    EXPECT_TRUE(rig.cal.RevertAutoCalibration());
}

TEST(AutoCalibrationMaxLuminance, MeasuresTheReachAndRevertsTheDisplay) {
    // The reach a run publishes when asked for far too much light, on the same panel and meter.
    AutoCalRig probe(kKind2, 11, UserSettings(2));
    probe.SetTarget(0.3127, 0.3290, 1000);
    probe.world.gui.SetAskContinueAnswer(false);
    probe.cal.ExecuteCalibration();
    // Copied out now because the workflow is a singleton that the second rig's measurement shares.
    const int reach = COrvaneWorkflow::GetInstance()->GetMaxLumValue();

    const sim::ClassicSettings user = UserSettings(2);
    AutoCalRig rig(kKind2, 11, user);
    rig.cal.SetHDMIBlackLevelSettings(true);
    orvane::LogCapture log;
    ASSERT_TRUE(rig.cal.GetMaxLuminance());
    EXPECT_EQ(rig.cal.GetResultData().maxLuminance, reach);
    EXPECT_TRUE(log.Contains(L"AutoCalibration::GetMaxLuminance : Success"));
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    EXPECT_TRUE(rig.world.gui.Progress().empty());
    EXPECT_TRUE(rig.world.handler.CallsOf(0xA3).empty());
    EXPECT_TRUE(rig.world.handler.CallsOf(0xC3).empty());
    EXPECT_EQ(rig.Gains(), (std::array<int, 3>{user.gains[0], user.gains[1], user.gains[2]}));
    EXPECT_EQ(rig.display->Backlight(), user.backlight);
    EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
    // One 0x94 sets the black level for the measurement and one writes it back.
    EXPECT_EQ(rig.world.handler.CallsOf(0x94).size(), 2u);
}

TEST(AutoCalibrationMaxLuminance, FailuresReportTheirCode) {
    const struct {
        const char* label;
        int tableKind;
        bool dark;
        bool silent;
        bool stop;
        std::vector<int> errors;
        // Judged by the log line that opens the revert, so it tells whether one was started, not
        // whether it succeeded.
        bool reverted;
    } cases[] = {
        {"kind 4", 4, false, false, false, {9}, true},
        {"dark panel", 0, true, false, false, {5}, true},
        {"stopped", 0, false, false, true, {}, true},
        {"silent display", 0, false, true, false, {10}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AutoCalRig rig(kKind1, 3, UserSettings(1), c.tableKind);
        // Scales only Y, so the primaries keep their chromaticity and the panel is just ten times
        // darker.
        if (c.dark)
            for (auto& p : rig.world.panel.MutableParams().primaries) p.Y *= 0.1;
        if (c.silent) rig.world.handler.Faults().StopFromCall(0);
        if (c.stop) rig.world.gui.StopAfterPolls(2);
        orvane::LogCapture log;
        EXPECT_FALSE(rig.cal.GetMaxLuminance());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), c.errors);
        EXPECT_EQ(log.Contains(L"AutoCalibration::RevertAutoCalibration : Start"), c.reverted);
        // Holds for every row, including the silent display, where no revert starts.
        EXPECT_EQ(rig.Gains(), (std::array<int, 3>{124, 119, 127}));
    }
}

}  // namespace
