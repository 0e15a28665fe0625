// The greyscale linearity calibration class on the simulated host: a whole calibration, the
// display preparation and its undo, the restore of the display after a stop or a meter failure,
// the maximum-luminance pass and the revert.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "tests/whitebalance/GreyRamp.h"
#include "sim/ClassicDisplay.h"
#include "sim/StrayLockReply.h"
#include "tests/sim/StrayQueryReply.h"
#include "sim/World.h"

namespace {

// The display family a rig is built for: its kind drives the simulated display, and the code and
// name go into both the record and the display-set library.
struct Model {
    int kind = 1;
    int modelCode = 0x45;
    const char* modelName = "Dravo45";
};

// A display that starts away from neutral, so a restore shows.
sim::ClassicSettings StartSettings(int kind) {
    // Kind 3 counts its gains and offsets from 0 with a sign, the other kinds in unsigned codes,
    // so each needs start values of its own.
    sim::ClassicSettings ds;
    ds.kind = kind;
    if (kind == 3) {
        ds.gains = {-10, -20, -5};
        ds.offsets = {3, -2, 1};
    } else {
        ds.gains = {kind == 2 ? 90 : 120, kind == 2 ? 95 : 110, kind == 2 ? 85 : 100};
        ds.offsets = {kind == 2 ? 101 : 130, kind == 2 ? 99 : 126, kind == 2 ? 100 : 129};
    }
    ds.backlight = 80;
    ds.valueE1 = 5;
    ds.valueF1 = 7;
    ds.value96 = 0x21;
    return ds;
}

// One calibration object on one simulated display, set up as a host would do it, with helpers that
// read back from the logs of the handler and the GUI what the run sent and reported. A test may
// change the panel, the target or the faults after construction and before the run.
class GreyscaleLinearityRig {
public:
    explicit GreyscaleLinearityRig(Model m = {}, sim::RecordSettings record = {}, bool allSource = false)
        : models({orvane::LFDModel{m.modelCode, m.modelName, m.kind, false, allSource, false, false}}),
          world(Settings(m, std::move(record))),
          display(&world.Emplace<sim::ClassicDisplay>(StartSettings(m.kind))) {
        auto& gamma = world.panel.MutableParams().gamma;
        // Each channel gets its own exponent, none of them 2.2, so the greys are off in both
        // brightness and colour until the run corrects the tables.
        gamma = {1.8, 2.6, 2.4};
        cal.Initialize(&world.handler, &world.record, 0, 4, true);
        cal.SetCalibrationGUIHelper(&world.gui);
        CALIB target;
        target.colourTemperature = 6500;
        target.luminance = 200;
        target.maxLuminance = 5000;
        cal.SetTargetValues(target);
    }

    // Static, since it is called from the initialiser list while the rig is still being built. The
    // model's code and name are written over those in the given record, and the fixed seeds make
    // every rig's panel and meter alike.
    static sim::WorldSettings Settings(const Model& m, sim::RecordSettings record) {
        sim::WorldSettings ws;
        ws.record = std::move(record);
        ws.record.modelCode = m.modelCode;
        ws.record.modelName = m.modelName;
        ws.panelSeed = 3;
        ws.meterSeed = 103;
        return ws;
    }

    // The display holds the values it started with (backlight, settings, gains, offsets).
    void ExpectRestored() const {
        // The expected values are worked out again from the display's kind, so this holds only for
        // a display that was started with StartSettings.
        const sim::ClassicSettings start = StartSettings(display->Kind());
        EXPECT_EQ(display->Backlight(), start.backlight);
        EXPECT_EQ(display->ValueE1(), start.valueE1);
        EXPECT_EQ(display->ValueF1(), start.valueF1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(display->Gain(c), start.gains[static_cast<std::size_t>(c)]) << c;
            EXPECT_EQ(display->Offset(c), start.offsets[static_cast<std::size_t>(c)]) << c;
        }
        EXPECT_EQ(display->Value96(), start.value96);
    }

    int Notices() const { return static_cast<int>(world.gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size()); }

    // 0xA3 sends with {id, state, 3}: the state bytes in order.
    std::vector<int> A3Switches() const {
        // The one-byte 0xA3 commands are queries and are left out. State 0 lifts the setting and 1
        // puts it back.
        std::vector<int> out;
        for (const auto& c : world.handler.CallsOf(0xA3))
            if (c.data.size() == 3) out.push_back(c.data[1]);
        return out;
    }
    std::vector<int> SourceStatusSent() const {
        std::vector<int> out;
        for (const auto& c : world.handler.CallsOf(0xC3))
            if (c.data.size() == 1) out.push_back(c.data[0]);
        return out;
    }
    bool Sent96(int value) const {
        // Only a real one-byte write counts, not a query of the value.
        for (const auto& c : world.handler.CallsOf(0x96))
            if (c.op == sim::HandlerCall::Op::Send && c.data.size() == 1 && c.data[0] == value) return true;
        return false;
    }

    // The order of these members matters: the display comes out of the world, so the world has to
    // be built first. On the way down the calibration goes first, while the handler, record and
    // GUI it was given still exist.
    orvane::ScopedLFDModels models;
    sim::World world;
    sim::ClassicDisplay* display;
    GreyscaleLinearity cal;
};

TEST(GreyscaleLinearity, TargetChromaticityAlwaysFollowsTheColourTemperature) {
    GreyscaleLinearityRig rig;
    // Replaces the exponents the constructor chose.
    rig.world.panel.MutableParams().gamma = {2.3, 2.1, 2.4};
    CALIB target;
    target.colourTemperature = 9300;
    // x and y are filled in as well, but the result is judged against the chromaticity computed
    // from 9300 K, which must win.
    target.x = 0.28;
    target.y = 0.29;
    target.luminance = 180;
    target.maxLuminance = 5000;
    EXPECT_TRUE(rig.cal.SetTargetValues(target));
    EXPECT_TRUE(rig.cal.ExecuteCalibration());
    double x = 0.0;
    double y = 0.0;
    CT2xy(9300, &x, &y);
    EXPECT_NEAR(rig.cal.GetResultData().x, x, 0.004);
    EXPECT_NEAR(rig.cal.GetResultData().y, y, 0.004);
}

TEST(GreyscaleLinearity, CalibrationCorrectsAndKeepsTheRampOnEveryFamily) {
    for (const Model& m : {Model{1, 0x45, "Dravo45"}, Model{2, 0x47, "Zelt47"}, Model{3, 0x43, "Tarvik43"}}) {
        SCOPED_TRACE(m.kind);
        GreyscaleLinearityRig rig(m);
        ASSERT_TRUE(rig.cal.ExecuteCalibration());
        // The tables are stored exactly once, after a run that passed.
        EXPECT_EQ(rig.display->CommitCount(), 1);
        const CALIB& result = rig.cal.GetResultData();
        // The tolerance of 12 is 6 percent of the target of 200.
        EXPECT_NEAR(result.luminance, 200, 12);
        EXPECT_GT(result.maxLuminance, 250);
        EXPECT_NEAR(result.colourTemperature, 6500, 150);
        EXPECT_LT(result.deltaE, 3.0);
        // The 0xA3 setting is lifted for the run and put back once; the display answers at the end.
        EXPECT_EQ(rig.A3Switches(), (std::vector<int>{0, 1}));
        EXPECT_EQ(rig.display->ValueA3(), 0x08);
        EXPECT_EQ(rig.Notices(), 1);
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
        EXPECT_EQ(rig.world.record.InitialDataSets(), 1);
    }
}

// A run cut short by the user or the meter: the display gets back what it had, uncommitted.
TEST(GreyscaleLinearity, StopOrMeterFailureRestoresTheDisplay) {
    // stopPoll is the number of GUI polls after which the user stops, failReading the meter
    // reading from which it fails, and -1 leaves either out. A stop is the user's own wish and
    // reports nothing, while a failing meter reports error 2.
    const struct {
        const char* what;
        int stopPoll;
        int failReading;
        std::vector<int> errors;
    } cases[] = {
        {"stop early", 3, -1, {}},
        {"stop among the grey levels", 60, -1, {}},
        {"meter fails in the backlight search", -1, 12, {2}},
        {"meter fails in the verification", -1, 110, {2}},
    };
    // One kind with unsigned and one with signed codes, as the restore has to write both forms.
    for (const Model& m : {Model{1, 0x45, "Dravo45"}, Model{3, 0x43, "Tarvik43"}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << m.kind << ": " << c.what);
            GreyscaleLinearityRig rig(m);
            if (c.stopPoll >= 0) rig.world.gui.StopAfterPolls(c.stopPoll);
            if (c.failReading >= 0) rig.world.meter.FailFromReading(c.failReading);
            EXPECT_FALSE(rig.cal.ExecuteCalibration());
            rig.ExpectRestored();
            // Equal values alone would also pass if the run had never touched this one, so the
            // write itself is looked for.
            EXPECT_TRUE(rig.Sent96(0x21));
            // Nothing may be stored by a run that did not finish.
            EXPECT_EQ(rig.display->CommitCount(), 0);
            EXPECT_EQ(rig.world.gui.ErrorCodes(), c.errors);
            // Undone in the handler and again on the way out.
            EXPECT_EQ(rig.A3Switches(), (std::vector<int>{0, 1, 1}));
            EXPECT_EQ(rig.Notices(), 1);
            EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
        }
    }
}

TEST(GreyscaleLinearity, DisplayThatStopsAnsweringIsReportedNotReverted) {
    GreyscaleLinearityRig rig;
    // A stop by itself reports no error, as the test above shows. With the display silent the run
    // has to report error 10 instead, and no restore is expected of a display that takes no
    // commands.
    rig.world.gui.StopAfterPolls(40);
    // The display goes silent a few commands into the run.
    rig.world.handler.Faults().StopFromCall(40);
    EXPECT_FALSE(rig.cal.ExecuteCalibration());
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
    EXPECT_EQ(rig.Notices(), 1);
}

TEST(GreyscaleLinearity, ColourEngineDisplayIsRefused) {
    // Kind 4 is outside the three classic families. The run must end before the first meter
    // reading, and the maximum-luminance pass must refuse as well.
    GreyscaleLinearityRig rig(Model{4, 0x70, "Vexa70"});
    EXPECT_FALSE(rig.cal.ExecuteCalibration());
    EXPECT_EQ(rig.world.meter.Readings(), 0);
    // Lifted once and put back three times; the last state sent is what leaves the setting on.
    EXPECT_EQ(rig.A3Switches(), (std::vector<int>{0, 1, 1, 1}));
    // The host gets its one end notice even for a run that was refused.
    EXPECT_EQ(rig.Notices(), 1);
    EXPECT_FALSE(rig.cal.GetMaxLuminance());
    EXPECT_EQ(rig.world.meter.Readings(), 0);
}

TEST(GreyscaleLinearity, UnreadableInitialValuesEndTheRunWithErrorTen) {
    GreyscaleLinearityRig rig;
    // The 0xFE query for the starting values is refused. Without them nothing could be restored
    // later, so the run must not go on to measure.
    rig.world.handler.Faults().OnCommand(0xFE, sim::Fault{sim::Fault::Kind::Refuse, 0}, 1);
    EXPECT_FALSE(rig.cal.ExecuteCalibration());
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
    EXPECT_EQ(rig.world.meter.Readings(), 0);
    // Even this early end puts back the setting it had lifted.
    EXPECT_EQ(rig.A3Switches(), (std::vector<int>{0, 1}));
    EXPECT_EQ(rig.Notices(), 1);
}

TEST(GreyscaleLinearity, LockReplyThatAnswersAnotherCommandLeavesAnUnlockedDisplayUnlocked) {
    GreyscaleLinearityRig rig;
    sim::ClassicSettings settings = StartSettings(1);
    // The display starts with bit 0x08 clear, that is unlocked. Its reply to the 0xA3 query names
    // another command, so it says nothing about the lock and must not lead to a write.
    settings.valueA3 = 0x00;
    // The pointer has to follow the new display, as the checks read through it.
    rig.display = &rig.world.Emplace<stray_lock::OtherEchoA3Display>(settings);
    // The result is left unchecked, since only the lock matters here.
    rig.cal.ExecuteCalibration();
    EXPECT_EQ(rig.display->ValueA3() & 0x08, 0);
    // One byte of data is the query; a switch would carry three.
    for (const auto& call : rig.world.handler.CallsOf(0xA3)) EXPECT_EQ(call.data.size(), 1u);
}

TEST(GreyscaleLinearity, SourceStatusAroundTheRun) {
    // sent lists the one-byte 0xC3 commands in order. Model 0x52 gets 1 and then 0 once the run is
    // over, while a display that supports all sources gets a single 1, whether the record or the
    // library says so.
    const struct {
        const char* what;
        int modelCode;
        bool featureInfo;
        int allSourceSupport;
        bool deferred;
        bool utilityAllSource;
        std::vector<int> sent;
    } cases[] = {
        {"model 0x52", 0x52, false, 0, false, false, {1, 0}},
        {"all sources now", 0x45, true, 1, false, false, {1}},
        {"all sources deferred", 0x45, true, 1, true, false, {1}},
        {"all sources by the display-set library", 0x45, false, 0, false, true, {1}},
        {"none", 0x45, false, 0, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::RecordSettings record;
        record.hasFeatureInfo = c.featureInfo;
        record.allSourceSupport = c.allSourceSupport;
        record.allSourceDeferred = c.deferred;
        // The kind stays 1 throughout, so only the model code and the support flags decide what is
        // sent.
        GreyscaleLinearityRig rig(Model{1, c.modelCode, "Dravo"}, record, c.utilityAllSource);
        ASSERT_TRUE(rig.cal.ExecuteCalibration());
        EXPECT_EQ(rig.SourceStatusSent(), c.sent);
        // Deferred: nothing before the run, so the one send comes after the last reading's patch.
        if (c.deferred) {
            const auto sends = rig.world.handler.CallsOf(0xC3);
            EXPECT_GT(sends.front().index, rig.world.handler.CallsOf(0xC2).back().index);
        }
    }
}

TEST(GreyscaleLinearity, MaximumLuminanceRevertsValuesButKeepsTheTables) {
    {
        // An ordinary target: the pass corrects and stores the tables, then gives the user back
        // the gains, offsets and backlight.
        GreyscaleLinearityRig rig;
        EXPECT_TRUE(rig.cal.GetMaxLuminance());
        EXPECT_EQ(rig.display->CommitCount(), 1);
        rig.ExpectRestored();
        EXPECT_GT(rig.cal.GetResultData().maxLuminance, 250);
        // Unlike a whole calibration, this pass leaves the 0xA3 setting and the source status
        // alone.
        EXPECT_TRUE(rig.world.handler.CallsOf(0xA3).empty());
        EXPECT_TRUE(rig.world.handler.CallsOf(0xC3).empty());
        EXPECT_EQ(rig.Notices(), 1);
    }
    {
        GreyscaleLinearityRig rig;
        CALIB target;
        target.colourTemperature = 6500;
        // More than the panel can give. The pass still succeeds, as finding this out is an answer,
        // but it sends no table and reports no error.
        target.luminance = 5000;
        rig.cal.SetTargetValues(target);
        EXPECT_TRUE(rig.cal.GetMaxLuminance());
        EXPECT_TRUE(rig.world.handler.CallsOf(0xC2).empty());
        rig.ExpectRestored();
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    }
}

TEST(GreyscaleLinearity, RevertBeforeAnyReadWritesNothing) {
    GreyscaleLinearityRig rig;
    // No values were saved, so the revert has nothing to write. It only queries the gains and then
    // the backlight, and returns false.
    EXPECT_FALSE(rig.cal.RevertAutoCalibrationGreyScale());
    std::vector<std::uint8_t> commands;
    for (const auto& c : rig.world.handler.Calls()) {
        // A command without data is a query, so this shows that nothing was written.
        EXPECT_TRUE(c.data.empty());
        commands.push_back(c.command);
    }
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{0xFE, 0x58}));
}

TEST(GreyscaleLinearity, RevertLeavesSettingsOfRestoreFirstModelsAlone) {
    // Model code 0x53 is what sets this display apart; its kind is the usual 1.
    GreyscaleLinearityRig rig(Model{1, 0x53, "Dravo53"});
    ASSERT_TRUE(rig.cal.GetLfdInitialData());
    // Another set of values in the display, then the revert.
    unsigned char e1[2] = {0xE1, 40};
    unsigned char gain[2] = {0x81, 60};
    rig.world.handler.SendCommand(&rig.world.record, 0xFE, 2, e1, nullptr, 0);
    rig.world.handler.SendCommand(&rig.world.record, 0xFE, 2, gain, nullptr, 0);
    EXPECT_FALSE(rig.cal.RevertAutoCalibrationGreyScale());  // 0xE1 was not written back
    // The 40 stays in place while the red gain returns from 60 to 120, so the exception covers the
    // setting and not the gains.
    EXPECT_EQ(rig.display->ValueE1(), 40);
    EXPECT_EQ(rig.display->Gain(0), 120);
}

// The revert puts back only a 0x96 value the display reported: after a reply that does not answer
// the query, the user's value stays.
TEST(GreyscaleLinearity, RevertKeepsA96ValueItsQueryDidNotReport) {
    // Each case answers the 0x96 query with a different reply that does not belong to it.
    for (const stray_query::StrayCase& c : stray_query::kStrays) {
        SCOPED_TRACE(c.name);
        GreyscaleLinearityRig rig;
        rig.display = &rig.world.Emplace<stray_query::StrayQueryDisplay<sim::ClassicDisplay>>(
            StartSettings(1), std::uint8_t{0x96}, c.stray, std::uint8_t{0x00});
        // The host's record still holds a value from some earlier query.
        rig.world.record.Current().m_command96Value = 0;
        ASSERT_TRUE(rig.cal.GetLfdInitialData());
        // Leaving out a value that was never reported is no failure of the revert.
        EXPECT_TRUE(rig.cal.RevertAutoCalibrationGreyScale());
        rig.ExpectRestored();
    }
}

// A GUI helper that throws from one of its calls: the exception must not reach the host.
class ThrowingGui : public sim::GuiHelper {
public:
    // The call that throws; the other one behaves normally.
    enum class At { EndNotice, ErrorReport };
    ThrowingGui(sim::DisplayModel* model, At at) : sim::GuiHelper(model), m_at(at) {}
    // The base class logs the call before the throw, so the test can still count the notice.
    void NotifyUniformityEnd() override {
        sim::GuiHelper::NotifyUniformityEnd();
        if (m_at == At::EndNotice) throw std::runtime_error("host end notice");
    }
    void ReportError(int videoWallIndex, int reserved, int code) override {
        sim::GuiHelper::ReportError(videoWallIndex, reserved, code);
        if (m_at == At::ErrorReport) throw std::runtime_error("host error report");
    }

private:
    At m_at;
};

TEST(GreyscaleLinearity, ThrowingGuiHelperDoesNotEscapeToTheHost) {
    const struct {
        const char* what;
        ThrowingGui::At at;
        bool maxLuminance;  // GetMaxLuminance in place of ExecuteCalibration
        bool silentTables;  // the display stops answering at the first table page
        bool expected;
    } cases[] = {
        {"end notice of a calibration", ThrowingGui::At::EndNotice, false, false, true},
        {"end notice of a maximum-luminance pass", ThrowingGui::At::EndNotice, true, false, true},
        {"error report of a silent display", ThrowingGui::At::ErrorReport, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleLinearityRig rig;
        // Takes the place of the world's own helper, so the notices have to be looked up in this
        // object and not through the rig.
        ThrowingGui gui(rig.display, c.at);
        rig.cal.SetCalibrationGUIHelper(&gui);
        if (c.silentTables) rig.world.handler.Faults().OnCommand(0xC2, sim::Fault{sim::Fault::Kind::NoReply, 0});
        // Starts as the wrong answer, so an exception that skips the assignment fails the
        // comparison too.
        bool result = !c.expected;
        EXPECT_NO_THROW(result = c.maxLuminance ? rig.cal.GetMaxLuminance() : rig.cal.ExecuteCalibration());
        EXPECT_EQ(result, c.expected);
        // The tables are already stored when the end notice throws, so the run still counts as a
        // success.
        EXPECT_EQ(rig.display->CommitCount(), c.expected ? 1 : 0);
        EXPECT_GE(gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size(), 1u);
        EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
    }
}

// A display that falls silent while the tables go out: no success, error 10, nothing stored.
TEST(GreyscaleLinearity, DisplaySilentAtTheTablesIsNoSuccess) {
    // A run without faults gives the call indexes of the first and last 0xC2 frame. The rigs are
    // seeded alike, so a second run makes the same calls until the display falls silent.
    GreyscaleLinearityRig reference;
    ASSERT_TRUE(reference.cal.ExecuteCalibration());
    const auto frames = reference.world.handler.CallsOf(0xC2);
    ASSERT_FALSE(frames.empty());
    // Silence at the very first frame and at the very last: even when nearly the whole run went
    // well, there may be no success and no commit.
    for (std::size_t frame : {std::size_t{0}, frames.size() - 1}) {
        SCOPED_TRACE(frame);
        GreyscaleLinearityRig rig;
        rig.world.handler.Faults().StopFromCall(frames[frame].index);
        EXPECT_FALSE(rig.cal.ExecuteCalibration());
        // Reported once, by the run, not again by the closing answer test.
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
        EXPECT_EQ(rig.display->CommitCount(), 0);
        EXPECT_EQ(rig.Notices(), 1);
    }
}

// Host targets are outside input: absurd ones are refused before anything is sent.
TEST(GreyscaleLinearity, AbsurdTargetsAreRefusedBeforeAnythingIsSent) {
    // Each row spoils one of the two luminances and leaves the other usable, so the refusal can be
    // put down to that value.
    const struct {
        const char* what;
        int luminance;
        int maxLuminance;
        bool refusesMaxPass;  // GetMaxLuminance works on the luminance only
    } cases[] = {
        {"luminance near INT_MIN", INT_MIN + 5, 5000, true},
        {"luminance near INT_MAX", INT_MAX - 5, 5000, true},
        {"negative luminance", -200, 5000, true},
        {"luminance 0", 0, 5000, true},
        {"maximum luminance near INT_MIN", 200, INT_MIN, false},
        {"maximum luminance near INT_MAX", 200, INT_MAX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleLinearityRig rig;
        CALIB target;
        target.colourTemperature = 6500;
        target.luminance = c.luminance;
        target.maxLuminance = c.maxLuminance;
        rig.cal.SetTargetValues(target);
        EXPECT_FALSE(rig.cal.ExecuteCalibration());
        // Not even the 0xA3 setting is lifted before the target has been checked.
        EXPECT_TRUE(rig.world.handler.Calls().empty());
        EXPECT_EQ(rig.world.meter.Readings(), 0);
        // In the rows with a bad maximum the luminance of 200 is fine, so this pass would really
        // run and is not called.
        if (c.refusesMaxPass) {
            EXPECT_FALSE(rig.cal.GetMaxLuminance());
            EXPECT_TRUE(rig.world.handler.Calls().empty());
            EXPECT_EQ(rig.world.meter.Readings(), 0);
        }
        // The refusal shows in the return value alone.
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    }
}

// The revert re-reads the display; unanswered re-reads must not pass for a restored display.
TEST(GreyscaleLinearity, RevertWithUnansweredReReadIsNoSuccess) {
    // The revert's two re-read queries, as call indexes of a revert on an answering display.
    GreyscaleLinearityRig reference;
    ASSERT_TRUE(reference.cal.GetLfdInitialData());
    // Calls are counted from 0, so the number made so far is the index of the revert's first call.
    const int start = static_cast<int>(reference.world.handler.Calls().size());
    ASSERT_TRUE(reference.cal.RevertAutoCalibrationGreyScale());
    int valuesQuery = -1;
    int backlightQuery = -1;
    // Keeps the last query of each command, skipping those made while the starting values were
    // read.
    for (const auto& call : reference.world.handler.Calls()) {
        if (call.index < start || !call.data.empty()) continue;
        if (call.command == 0xFE) valuesQuery = call.index;
        if (call.command == 0x58) backlightQuery = call.index;
    }
    ASSERT_GE(valuesQuery, start);
    ASSERT_GE(backlightQuery, start);

    // The first case silences every call from the given index on, the other two drop the reply to
    // a single one. In those the values are written back as usual, and only the check afterwards
    // goes unanswered.
    const struct {
        const char* what;
        int silentFrom;  // -1: none
        int refused;     // -1: none
    } cases[] = {
        {"display silent for the whole revert", start, -1},
        {"values re-read unanswered", -1, valuesQuery},
        {"backlight re-read unanswered", -1, backlightQuery},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GreyscaleLinearityRig rig;
        // The same steps as in the reference, so the indexes found there fit this rig.
        ASSERT_TRUE(rig.cal.GetLfdInitialData());
        if (c.silentFrom >= 0) rig.world.handler.Faults().StopFromCall(c.silentFrom);
        if (c.refused >= 0) rig.world.handler.Faults().AtCall(c.refused, sim::Fault{sim::Fault::Kind::NoReply, 0});
        EXPECT_FALSE(rig.cal.RevertAutoCalibrationGreyScale());
    }
}

// In video-wall mode 2 the run shows its full colours as internal patterns; whichever way it
// ends, none stays on the screen, and the greys it judged were the greys it asked for.
TEST(GreyscaleLinearity, VideoWallModeLeavesNoInternalPatternOn) {
    // Poll 60 falls among the grey levels, when the run has already shown patterns of its own.
    const struct {
        const char* what;
        int stopPoll;  // -1: none
        bool expected;
    } cases[] = {
        {"whole calibration", -1, true},
        {"stopped among the grey levels", 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::RecordSettings record;
        record.hasFeatureInfo = true;
        record.videoWallMode = 2;
        GreyscaleLinearityRig rig(Model{}, record);
        if (c.stopPoll >= 0) rig.world.gui.StopAfterPolls(c.stopPoll);
        EXPECT_EQ(rig.cal.ExecuteCalibration(), c.expected);
        // 0xFF means that no internal pattern is showing.
        EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
        EXPECT_EQ(rig.display->CommitCount(), c.expected ? 1 : 0);
        EXPECT_EQ(rig.Notices(), 1);
    }
    // The maximum-luminance pass has to clean up after itself in the same way.
    sim::RecordSettings record;
    record.hasFeatureInfo = true;
    record.videoWallMode = 2;
    GreyscaleLinearityRig rig(Model{}, record);
    EXPECT_TRUE(rig.cal.GetMaxLuminance());
    EXPECT_EQ(rig.display->InternalPattern(), 0xFF);
}

// ---- After power-off ------------------------------------------------------------------------------

// The greys the display shows, as a noise-free meter reads them.
std::vector<sim::xyY> Greys(GreyscaleLinearityRig& rig) {
    // Reading leaves the display on the level 255 patch, but does not count as a meter reading, so
    // fault positions given in readings still hold.
    std::vector<sim::xyY> out;
    for (int level : {24, 64, 128, 200, 255}) out.push_back(sim::ToxyY(grey_ramp::LightOfGrey(rig.world, *rig.display, level)));
    return out;
}

// The luminance may differ by 0.5 percent plus 0.05, which is 1.05 at 200; the fixed part keeps
// the darkest greys from being judged too tightly.
void ExpectSameGreys(const std::vector<sim::xyY>& a, const std::vector<sim::xyY>& b) {
    // Ends the helper on unequal lengths, before the loop could read past the end of b.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].Y, b[i].Y, 0.005 * a[i].Y + 0.05) << i;
        EXPECT_NEAR(a[i].x, b[i].x, 0.001) << i;
        EXPECT_NEAR(a[i].y, b[i].y, 0.001) << i;
    }
}

// A committed calibration shows the same greys after a power cycle; a stopped or failed run leaves
// the user's own greys, the host's revert the user's values.
TEST(GreyscaleLinearity, APowerCycleShowsTheStoredTablesOrTheUsersGreys) {
    // How the run ends before the power cycle; Reverted is a successful run followed by the host's
    // revert.
    enum class End { Stored, Stopped, MeterFails, Reverted };
    const struct {
        const char* name;
        End end;
    } cases[] = {{"stored", End::Stored}, {"stopped among the greys", End::Stopped},
                 {"meter fails in the verification", End::MeterFails}, {"reverted", End::Reverted}};
    for (const Model& m : {Model{1, 0x45, "Dravo45"}, Model{3, 0x43, "Tarvik43"}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << m.kind << ": " << c.name);
            GreyscaleLinearityRig rig(m);
            // Taken before the run, while the display still has the user's values and its first
            // tables.
            const std::vector<sim::xyY> user = Greys(rig);
            if (c.end == End::Stopped) rig.world.gui.StopAfterPolls(60);
            if (c.end == End::MeterFails) rig.world.meter.FailFromReading(110);
            // A revert only makes sense after a run that succeeded, so both cases expect true.
            const bool stored = c.end == End::Stored || c.end == End::Reverted;
            ASSERT_EQ(rig.cal.ExecuteCalibration(), stored);
            if (c.end == End::Reverted) {
                ASSERT_TRUE(rig.cal.RevertAutoCalibrationGreyScale());
            }
            // Read before the power cycle, to tell what the display showed from what it kept.
            const std::vector<sim::xyY> shown = Greys(rig);
            rig.display->PowerCycle();
            if (c.end == End::Reverted) {
                rig.ExpectRestored();  // the user's values; the committed tables stay
            } else {
                // A stored run must look the same before and after the power cycle. A stopped or
                // failed one is held against the greys from before the run, which also shows that
                // no half-sent table survived.
                ExpectSameGreys(c.end == End::Stored ? shown : user, Greys(rig));
            }
        }
    }
}

}  // namespace

