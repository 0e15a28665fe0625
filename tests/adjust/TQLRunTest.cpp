// Whole TQL runs on a simulated classic display, judged from the display's own gain table, state
// and light.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/Logger.h"
#include "orvane/adjust/TQLCalibration.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "sim/ClassicDisplay.h"
#include "sim/GuiHelper.h"
#include "sim/World.h"

namespace {

constexpr int kWallIndex = 3;
constexpr int kSetId = 4;

sim::WorldSettings WorldFor(int modelCode, std::uint32_t seed) {
    sim::WorldSettings ws;
    ws.record.modelCode = modelCode;
    ws.record.modelName = "Tql";
    ws.record.setId = kSetId;
    ws.panelSeed = seed;
    ws.meterSeed = seed + 100;
    return ws;
}

struct TqlRig {
    explicit TqlRig(int modelCode = 0x45, int kind = 1, std::uint32_t seed = 5, sim::ClassicSettings ds = {},
                    bool initialize = true)
        : models({orvane::LFDModel{modelCode, "Tql", kind, false, false, false, false}}),
          world(WorldFor(modelCode, seed)) {
        ds.kind = kind;
        ds.setId = kSetId;
        display = &world.Emplace<sim::ClassicDisplay>(ds);
        // A panel whose channels the default targets can reach at every level.
        world.panel.MutableParams().gamma = {2.2, 2.25, 2.3};
        cal = std::make_unique<TQLCalibration>();
        if (initialize) cal->Initialize(&world.handler, &world.record, 0, kWallIndex, true);
        cal->SetCalibrationGUIHelper(&world.gui);
        if (COrvaneWorkflow* wf = COrvaneWorkflow::GetInstance()) wf->SetColSpace(0);
    }

    // The display's light with its internal grey pattern at level n (1..10), as the simulator makes it.
    sim::xyY Grey(int n) {
        display->OnCommand(0xFE, {0x51, static_cast<std::uint8_t>(n)});
        const sim::xyY light = world.MeasureAtMeter();
        display->OnCommand(0xFE, {0x51, 0xFF});
        return light;
    }

    // Display commands sent with data, as "CC:dd,dd".
    std::vector<std::string> Sent(std::uint8_t command) const {
        std::vector<std::string> out;
        for (const auto& c : world.handler.CallsOf(command)) {
            if (c.op == sim::HandlerCall::Op::Raw) continue;
            std::string s;
            for (std::size_t i = 0; i < c.data.size(); ++i) s += (i ? "," : "") + std::to_string(c.data[i]);
            out.push_back(s);
        }
        return out;
    }

    int IndexOf(std::uint8_t command, const std::vector<std::uint8_t>& data) const {
        for (const auto& c : world.handler.Calls())
            if (c.op != sim::HandlerCall::Op::Raw && c.command == command && c.data == data) return c.index;
        return -1;
    }

    // Readings fail from now on: the run stops at its first colour reading.
    void NoMeter() { world.meter.SetAvailable(0, false); }

    // Meter reading n (0 = the first, counted over the rig's life) delivers these x, y, Y.
    void BadReadingAt(int n, std::array<float, 3> xyY) { world.meter.CorruptReading(n, xyY); }

    // Notes, for every meter reading, how many handler calls came before it and when it came.
    void RecordReadings() {
        world.meter.SetLightSource([this]() {
            callsAtReadings.push_back(world.handler.Calls().size());
            timesOfReadings.push_back(world.clock.NowMs());
            return sim::ToXYZ(world.MeasureAtMeter());
        });
    }
    std::vector<std::size_t> callsAtReadings;
    std::vector<std::uint64_t> timesOfReadings;

    // Every grey level from 10 % to 90 % as the display now shows it lies on the level's target
    // derived from its white (chromaticity at the white's plus the level's offset, luminance on
    // the level's curve from white to black), within the level's tolerances and the meter's noise.
    // firstGamma: the target gamma of the lowest level (the others keep 2.25).
    void ExpectGreysOnTarget(const sim::xyY& white, double firstGamma = 2.25) {
        const double offsetXY[9] = {0.007, 0.007, 0.007, 0.005, 0.005, 0.005, 0.004, 0.004, 0.004};
        const double lumTol[9] = {0.11, 0.08, 0.06, 0.05, 0.04, 0.03, 0.02, 0.01, 0.01};
        const double black = white.Y / 300000.0;
        const double slack = 0.0005;
        for (int n = 1; n <= 9; ++n) {
            SCOPED_TRACE(testing::Message() << "level " << n);
            const std::size_t i = static_cast<std::size_t>(n - 1);
            const double tx = white.x + offsetXY[i];
            const double ty = white.y + offsetXY[i];
            const double gamma = (n == 1 ? firstGamma : 2.25) + lumTol[i];
            const double tY = (white.Y - black) * std::pow(n / 10.0, gamma) + black;
            const sim::xyY g = Grey(n);
            EXPECT_LE(std::fabs(g.x - tx), offsetXY[i] + slack);
            EXPECT_LE(std::fabs(g.y - ty), offsetXY[i] + slack);
            EXPECT_LE(std::fabs(g.Y - tY) / tY, lumTol[i] + 10 * slack);
        }
    }

    orvane::ScopedLFDModels models;
    sim::World world;
    sim::ClassicDisplay* display = nullptr;
    std::unique_ptr<TQLCalibration> cal;
};

// Model 0x52 (source status before and after the run) holding an HDMI black level of 0x21 that
// the run saves and writes back.
struct BlackLevelRig : TqlRig {
    BlackLevelRig() : TqlRig(0x52, 1, 5, WithBlackLevel()) { cal->SetHDMIBlackLevelSettings(true); }
    static sim::ClassicSettings WithBlackLevel() {
        sim::ClassicSettings ds;
        ds.value94 = 0x21;
        return ds;
    }
};

bool AllNeutral(const sim::TqlService::GainTable& g) {
    for (const auto& row : g)
        for (int v : row)
            if (v != 128) return false;
    return true;
}

TEST(TqlRun, SeededPanelsReachTheGreyTargetsOfEveryLevel) {
    struct Case {
        std::uint32_t seed;
        std::array<double, 3> gamma;
    };
    const Case cases[] = {
        {5, {2.2, 2.25, 2.3}}, {17, {2.05, 2.3, 2.45}}, {41, {2.4, 2.2, 2.05}}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << cs.seed);
        TqlRig rig(0x45, 1, cs.seed);
        rig.world.panel.MutableParams().gamma = cs.gamma;
        // A deep black: each channel's readings carry the black once, their mix three times.
        rig.world.panel.MutableParams().black = sim::ToXYZ({0.28, 0.30, 0.02});
        std::vector<sim::xyY> before;
        for (int n = 1; n <= 9; ++n) before.push_back(rig.Grey(n));
        const sim::xyY white = rig.Grey(10);

        // Another calibration may have left the meter in X, Y, Z.
        if (cs.seed == 17) COrvaneWorkflow::GetInstance()->SetColSpace(1);
        orvane::LogCapture log;
        ASSERT_TRUE(rig.cal->ExecuteCalibration());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        // The neutral table, the first real one, one per try out of its tolerances, the final one.
        EXPECT_EQ(rig.display->Tql().GainFrames(),
                  3 + static_cast<int>(log.Count(L"TQLCalibration::RunMeasureForWarm2 IRE Spec Out")));
        // This panel brings every searched level (90 % down to 10 %) within its tolerances, each
        // with one reading in spec that ends its tries.
        const auto specIn = log.Count(L"IRE Spec In, break from here");
        const auto specOut = log.Count(L"TQLCalibration::RunMeasureForWarm2 IRE Spec Out");
        EXPECT_EQ(specIn, 9u);
        EXPECT_EQ(log.Count(L"IRE Panel Gamma spec over"), 0u);
        // One reading per try: 15 primaries, the white, the black, three logged passes over ten
        // greys, and the tries of the search.
        EXPECT_EQ(rig.world.meter.ReadingCalls().size(), 15 + 1 + 1 + 30 + specIn + specOut);

        // Level 100 % is never searched and stays neutral; the display's white is unchanged.
        const auto& gains = rig.display->Tql().Gains();
        for (int c = 0; c < 3; ++c) EXPECT_EQ(gains[static_cast<std::size_t>(c)][9], 128);
        const sim::xyY whiteAfter = rig.Grey(10);
        EXPECT_NEAR(whiteAfter.Y, white.Y, 1e-9);

        // Every grey level from 10 % to 90 %: chromaticity at the white's plus the level's offset,
        // luminance on the level's curve from the white to black, within the level's tolerances
        // (and the meter's noise).
        const double offsetXY[9] = {0.007, 0.007, 0.007, 0.005, 0.005, 0.005, 0.004, 0.004, 0.004};
        const double lumTol[9] = {0.11, 0.08, 0.06, 0.05, 0.04, 0.03, 0.02, 0.01, 0.01};
        const double black = white.Y / 300000.0;
        bool offBefore = false;
        for (int n = 1; n <= 9; ++n) {
            SCOPED_TRACE(testing::Message() << "level " << n);
            const std::size_t i = static_cast<std::size_t>(n - 1);
            const double gamma = 2.25 + lumTol[i];
            const double tx = white.x + offsetXY[i];
            const double ty = white.y + offsetXY[i];
            const double tY = (white.Y - black) * std::pow(n / 10.0, gamma) + black;
            auto within = [&](const sim::xyY& g, double slack) {
                return std::fabs(g.x - tx) <= offsetXY[i] + slack && std::fabs(g.y - ty) <= offsetXY[i] + slack &&
                       std::fabs(g.Y - tY) / tY <= lumTol[i] + 10 * slack;
            };
            const sim::xyY after = rig.Grey(n);
            EXPECT_TRUE(within(after, 0.0005)) << after.x - tx << " " << after.y - ty << " " << (after.Y - tY) / tY;
            if (!within(before[i], 0.0)) offBefore = true;
        }
        EXPECT_TRUE(offBefore) << "the panel starts with some grey level off its target";

        // Progress reaches 100 % with no time left in the last stage, held at 95 % before it.
        const auto progress = rig.world.gui.Progress();
        const auto end = std::find_if(progress.begin(), progress.end(),
                                      [](const std::array<int, 3>& p) { return p[2] == 4; });
        ASSERT_NE(end, progress.end());
        EXPECT_EQ((*end)[0], 0);
        EXPECT_EQ((*end)[1], 100);
        for (auto p = progress.begin(); p != end; ++p) EXPECT_LE((*p)[1], 95);
        // The display was left with the pattern off.
        EXPECT_FALSE(rig.display->Tql().PatternActive());
        EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
        EXPECT_EQ(rig.display->Tql().LastGainSetId(), kSetId);
    }
}

TEST(TqlRun, RepeatedRunStartsFromFreshWorkingData) {
    TqlRig rig;
    rig.world.panel.MutableParams().black = sim::ToXYZ({0.28, 0.30, 0.02});
    ASSERT_TRUE(rig.cal->ExecuteCalibration());
    const auto first = rig.display->Tql().Gains();
    ASSERT_TRUE(rig.cal->ExecuteCalibration());
    // The second run measured the display from a neutral table again and found much the same table.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(rig.display->Tql().Gains()[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)],
                        first[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)], 4);
    EXPECT_TRUE(rig.cal->panelSpec.mixedWhite == nullptr);
    EXPECT_TRUE(rig.cal->greyTolerances[0] == nullptr);
}

TEST(TqlRun, ExecuteWithoutRecordOrGuiSendsNothing) {
    {
        TqlRig rig(0x45, 1, 5, {}, false);
        EXPECT_FALSE(rig.cal->ExecuteCalibration());
        EXPECT_TRUE(rig.world.handler.Calls().empty());
    }
    {
        TqlRig rig;
        rig.cal->SetCalibrationGUIHelper(nullptr);
        EXPECT_FALSE(rig.cal->ExecuteCalibration());
        EXPECT_TRUE(rig.world.handler.Calls().empty());
    }
}

TEST(TqlRun, ScreenLockIsLiftedForTheRunAndRestored) {
    {
        TqlRig rig;  // 0xA3 value 0x08: bit 3 set
        rig.NoMeter();
        EXPECT_FALSE(rig.cal->ExecuteCalibration());
        const std::vector<std::string> a3 = {"4", "4,0,3", "4,1,3"};
        EXPECT_EQ(rig.Sent(0xA3), a3);
        EXPECT_EQ(rig.display->ValueA3() & 0x08, 0x08);
        EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
    }
    {
        sim::ClassicSettings ds;
        ds.valueA3 = 0x01;
        TqlRig rig(0x45, 1, 5, ds);
        rig.NoMeter();
        EXPECT_FALSE(rig.cal->ExecuteCalibration());
        EXPECT_EQ(rig.Sent(0xA3), std::vector<std::string>{"4"});
    }
}

TEST(TqlRun, PictureModeFollowsTheReportedMode) {
    struct Case {
        std::uint8_t reported;
        std::uint8_t after;
        bool set;
    };
    const Case cases[] = {{3, 5, true}, {5, 5, false}, {0x10, 0x16, true}, {0x30, 0x16, true}, {0x16, 0x16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reported));
        sim::ClassicSettings ds;
        ds.pictureMode = c.reported;
        TqlRig rig(0x45, 1, 5, ds);
        rig.NoMeter();
        rig.cal->ExecuteCalibration();
        EXPECT_EQ(rig.display->PictureMode(), c.after);
        const auto sets = rig.Sent(0x71);
        const bool anySet = std::any_of(sets.begin(), sets.end(), [](const std::string& s) { return !s.empty(); });
        EXPECT_EQ(anySet, c.set);
    }
    // A wrong echo is asked again once after 500 ms.
    sim::ClassicSettings ds;
    ds.pictureMode = 3;
    ds.wrongPictureEchoOnce = true;
    TqlRig rig(0x45, 1, 5, ds);
    rig.NoMeter();
    rig.cal->ExecuteCalibration();
    EXPECT_EQ(rig.display->PictureMode(), 5);
    const auto waits = rig.world.clock.WaitLengths();
    EXPECT_NE(std::find(waits.begin(), waits.end(), 500u), waits.end());
}

TEST(TqlRun, PictureModeReplyThatKeepsEchoingAnotherCommandIsNoReply) {
    // Mode 0x10 is left alone or turned into 0x16; a reply cut before its echo byte reads as
    // mode 0 and would turn it into 5. The run queries twice: in its preparation and at its start.
    struct Case {
        int wrongEchoes;
        std::uint8_t after;
    };
    const Case cases[] = {{1, 0x16}, {2, 0x16}, {4, 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrongEchoes);
        sim::ClassicSettings ds;
        ds.pictureMode = 0x10;
        TqlRig rig(0x45, 1, 5, ds);
        rig.world.handler.Faults().OnCommand(0x71, sim::Fault{sim::Fault::Kind::Short, 5}, c.wrongEchoes);
        rig.NoMeter();
        rig.cal->ExecuteCalibration();
        EXPECT_EQ(rig.display->PictureMode(), c.after);
    }
}

TEST(TqlRun, SourceStatusAndColourResetOfModel52) {
    TqlRig rig(0x52, 1);
    rig.NoMeter();
    rig.cal->ExecuteCalibration();
    const std::vector<std::string> c3 = {"1", "0"};
    EXPECT_EQ(rig.Sent(0xC3), c3);
    EXPECT_EQ(rig.display->SourceStatus(), 0);
    EXPECT_EQ(rig.display->ColourResets(), 1);
    // The colour reset is followed by 5 s.
    const auto& calls = rig.world.handler.Calls();
    const auto reset = std::find_if(calls.begin(), calls.end(), [](const sim::HandlerCall& c) { return c.command == 0x9F; });
    ASSERT_NE(reset, calls.end());
    bool found = false;
    for (const auto& w : rig.world.clock.Waits())
        if (w.at >= reset->timeMs && w.milliseconds == 5000) found = true;
    EXPECT_TRUE(found);
}

TEST(TqlRun, PreparationFollowsTheRecordAndTheModel) {
    struct Case {
        const char* what;
        int model;
        bool feature;
        int allSources;
        bool deferred;
        bool tableAllSources;  // the display-set library's answer without feature information
        int panelType;
        int c3Before, c3After;  // 0xC3 {sourceStatus} around the run
        bool gainsInsteadOfReset;
    };
    const Case cases[] = {
        {"feature: all sources at once", 0x45, true, 1, false, false, 0, 1, 0, false},
        {"feature: deferred to the end", 0x45, true, 1, true, false, 0, 0, 1, false},
        {"feature: no all-source support", 0x45, true, 0, false, true, 0, 0, 0, false},
        {"no feature: the library's table says all sources", 0x45, false, 0, false, true, 0, 1, 0, false},
        {"no feature: the library's table says no", 0x45, false, 1, false, false, 0, 0, 0, false},
        {"panel type 19: gains instead of the colour reset", 0x45, true, 0, false, false, 19, 0, 0, true},
        {"panel type 21, picture mode first", 0x46, true, 0, false, false, 21, 0, 0, true},
        {"picture mode first", 0x46, false, 0, false, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TqlRig rig(c.model);
        orvane::ScopedLFDModels models({orvane::LFDModel{c.model, "Tql", 1, false, c.tableAllSources, false, false}});
        auto& r = rig.world.record.Settings();
        r.hasFeatureInfo = c.feature;
        r.allSourceSupport = c.allSources;
        r.allSourceDeferred = c.deferred;
        r.panelType = c.panelType;
        rig.NoMeter();
        rig.cal->ExecuteCalibration();

        const int neutral = rig.world.handler.CallsOf(0xE5).at(0).index;
        int before = 0, after = 0;
        for (const auto& call : rig.world.handler.CallsOf(0xC3)) {
            EXPECT_EQ(call.data, std::vector<std::uint8_t>{1});
            (call.index < neutral ? before : after) += 1;
        }
        EXPECT_EQ(before, c.c3Before);
        EXPECT_EQ(after, c.c3After);
        // Neither the HDMI black level nor its restore without the host asking for it.
        EXPECT_TRUE(rig.world.handler.CallsOf(0x94).empty());

        const int query = rig.IndexOf(0x71, {});
        ASSERT_GE(query, 0);
        const int colour = c.gainsInsteadOfReset ? rig.IndexOf(0xFE, {0x81, 128}) : rig.IndexOf(0x9F, {0});
        ASSERT_GE(colour, 0);
        // The picture mode is set before the colour preparation on the picture-mode-first models.
        EXPECT_EQ(query < colour, c.model == 0x46);
        if (c.gainsInsteadOfReset) {
            for (std::uint8_t sub : {0x91, 0xA1}) EXPECT_GE(rig.IndexOf(0xFE, {sub, 128}), 0) << int(sub);
            EXPECT_GE(rig.IndexOf(0x58, {100}), 0);
            EXPECT_EQ(rig.display->ColourResets(), 0);
        } else {
            const int reset = colour;
            EXPECT_EQ(rig.display->ColourResets(), 1);
            // The display gets 4 s after its colour reset.
            const auto& calls = rig.world.handler.Calls();
            bool waited = false;
            for (const auto& w : rig.world.clock.Waits())
                if (w.at >= calls[static_cast<std::size_t>(reset)].timeMs && w.milliseconds == 4000) waited = true;
            EXPECT_TRUE(waited);
        }
    }
}

TEST(TqlRun, HdmiBlackLevelIsRestoredWhereTheModelWantsIt) {
    // Model 0x4A: before the pattern is switched off; model 0x41: after the screen lock is restored.
    for (int model : {0x4A, 0x41}) {
        SCOPED_TRACE(model);
        sim::ClassicSettings ds;
        ds.value94 = 0x33;
        TqlRig rig(model, 1, 5, ds);
        rig.cal->SetHDMIBlackLevelSettings(true);
        rig.NoMeter();
        rig.cal->ExecuteCalibration();
        const int restore = rig.IndexOf(0x94, {0x33});
        const int off = rig.IndexOf(0xFE, {0x51, 0xFF});
        const int unlock = rig.IndexOf(0xA3, {kSetId, 1, 3});
        ASSERT_GE(restore, 0);
        ASSERT_GE(off, 0);
        ASSERT_GE(unlock, 0);
        if (model == 0x4A) {
            EXPECT_LT(restore, off);
        } else {
            EXPECT_GT(restore, unlock);
        }
        EXPECT_EQ(rig.display->Value94(), 0x33);
    }
    // A refused query, or a reply cut before its echo (another command's answer): nothing to
    // write back, and the display keeps its value.
    for (sim::Fault fault : {sim::Fault{sim::Fault::Kind::Refuse, 0}, sim::Fault{sim::Fault::Kind::Short, 5}}) {
        sim::ClassicSettings ds;
        ds.value94 = 0x33;
        TqlRig rig(0x4A, 1, 5, ds);
        rig.cal->SetHDMIBlackLevelSettings(true);
        rig.world.handler.Faults().OnCommand(0x94, fault, 1);
        rig.NoMeter();
        rig.cal->ExecuteCalibration();
        for (const auto& c : rig.world.handler.CallsOf(0x94)) EXPECT_TRUE(c.op == sim::HandlerCall::Op::GetCopy);
        EXPECT_EQ(rig.display->Value94(), 0x33);
    }
}

TEST(TqlRun, StopDuringTheGreySearchUndoesThePreparation) {
    orvane::LogCapture log;
    sim::ClassicSettings ds;
    ds.value94 = 0x21;
    TqlRig rig(0x45, 1, 5, ds);
    rig.cal->SetHDMIBlackLevelSettings(true);
    // 15 polls after the primaries, 10 in the first grey pass, then one per searched level.
    rig.world.gui.StopAfterPolls(26);
    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    EXPECT_TRUE(log.Contains(L"TQLCalibration::ExecuteCalibration Exception Caught"));
    // The neutral table, the first real one and at least one correction went out, not the final one.
    EXPECT_GE(rig.display->Tql().GainFrames(), 2);
    EXPECT_FALSE(AllNeutral(rig.display->Tql().Gains()));
    EXPECT_FALSE(log.Contains(L"TQLCalibration::RunMeasureForWarm2 Final Gains"));
    EXPECT_FALSE(rig.display->Tql().PatternActive());
    EXPECT_GE(rig.IndexOf(0xA3, {kSetId, 1, 3}), 0);
    EXPECT_GE(rig.IndexOf(0x94, {0x21}), 0);
    EXPECT_TRUE(rig.cal->panelSpec.mixedWhite == nullptr);
    EXPECT_TRUE(rig.cal->blackPoint == nullptr);
    // No final progress after an exception.
    EXPECT_NE(rig.world.gui.Progress().back()[2], 4);
}

// A host GUI helper that throws from one of its operations once a condition holds.
class ThrowingGui : public sim::GuiHelper {
public:
    enum class Where { ProgressAfterTheEnd, AnyProgress, CancelPoll, DisconnectPoll, ErrorReport };
    ThrowingGui(Where where, int after) : m_where(where), m_after(after) {}

    void ReportProgress(int remaining, int percent, int stage) override {
        sim::GuiHelper::ReportProgress(remaining, percent, stage);
        if (m_where == Where::ProgressAfterTheEnd && m_endSeen) throw std::runtime_error("progress");
        if (stage == 4) m_endSeen = true;
        if (m_where == Where::AnyProgress && m_progress++ >= m_after) throw std::runtime_error("progress");
    }
    bool IsCancelRequested() override {
        if (m_where == Where::CancelPoll && m_polls++ >= m_after) throw std::runtime_error("cancel");
        return sim::GuiHelper::IsCancelRequested();
    }
    bool IsCalibratorDisconnected() override {
        if (m_where == Where::DisconnectPoll && m_polls++ >= m_after) throw 7;
        return sim::GuiHelper::IsCalibratorDisconnected();
    }
    void ReportError(int videoWallIndex, int reserved, int code) override {
        sim::GuiHelper::ReportError(videoWallIndex, reserved, code);
        if (m_where == Where::ErrorReport) throw std::runtime_error("error");
    }

private:
    Where m_where;
    int m_after;
    bool m_endSeen = false;
    int m_progress = 0;
    int m_polls = 0;
};

TEST(TqlRun, GuiHelperThatThrowsStillGetsTheDisplayRestored) {
    using Where = ThrowingGui::Where;
    struct Case {
        const char* what;
        Where where;
        int after;
        bool meter;       // false: the meter is gone, the run ends at its first reading
        bool refuseGains; // the first real gain table is refused (error 10)
        bool succeeds;
    };
    const Case cases[] = {
        {"progress while the pattern is switched off", Where::ProgressAfterTheEnd, 0, false, false, false},
        {"progress after a whole run", Where::ProgressAfterTheEnd, 0, true, false, true},
        {"the first progress report", Where::AnyProgress, 0, true, false, false},
        {"progress in the grey search", Where::AnyProgress, 40, true, false, false},
        {"a stop poll in the grey search", Where::CancelPoll, 20, true, false, false},
        {"a disconnection poll", Where::DisconnectPoll, 3, true, false, false},
        {"the error report", Where::ErrorReport, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlackLevelRig rig;
        ThrowingGui gui(c.where, c.after);
        rig.cal->SetCalibrationGUIHelper(&gui);
        if (!c.meter) rig.NoMeter();
        if (c.refuseGains) rig.world.handler.Faults().OnCommand(0xE5, sim::Fault{sim::Fault::Kind::Refuse, 0}, -1);
        bool result = false;
        EXPECT_NO_THROW(result = rig.cal->ExecuteCalibration());
        EXPECT_EQ(result, c.succeeds);
        // Pattern off, source status back to 0, the lock set again, the 0x94 value written back
        // after it, and the run's working data given back.
        EXPECT_FALSE(rig.display->Tql().PatternActive());
        EXPECT_EQ(rig.display->SourceStatus(), 0);
        EXPECT_EQ(rig.display->ValueA3() & 0x08, 0x08);
        const int unlock = rig.IndexOf(0xA3, {kSetId, 1, 3});
        EXPECT_GE(unlock, 0);
        EXPECT_GT(rig.IndexOf(0x94, {0x21}), unlock);
        EXPECT_TRUE(rig.cal->panelSpec.mixedWhite == nullptr);
        EXPECT_FALSE(rig.cal->workingDataAllocated);
        EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
    }
}

// A host handler that throws, in place of the display's answer, at the first call of one command.
class HandlerThrowingAt : public sim::CommandHandler {
public:
    HandlerThrowingAt(sim::DisplayModel* model, std::uint8_t command) : sim::CommandHandler(model), m_command(command) {}
    int SendCommand(ILFDData* record, unsigned char command, int length, unsigned char* data, IVexlCommand* object,
                    int reserved) override {
        Check(command);
        return sim::CommandHandler::SendCommand(record, command, length, data, object, reserved);
    }
    unsigned char* GetCommand(ILFDData* record, unsigned char command, int length, unsigned char* data,
                              IVexlCommand* object) override {
        Check(command);
        return sim::CommandHandler::GetCommand(record, command, length, data, object);
    }
    unsigned char* GetCommandCopy(ILFDData* record, unsigned char command, int length, unsigned char* data,
                                  int reserved) override {
        Check(command);
        return sim::CommandHandler::GetCommandCopy(record, command, length, data, reserved);
    }
    bool thrown = false;

private:
    void Check(unsigned char command) {
        if (command != m_command || thrown) return;
        thrown = true;
        throw std::runtime_error("host handler failed");
    }
    std::uint8_t m_command;
};

TEST(TqlRun, PreparationThatThrowsIsUndoneAsARunThatFailed) {
    // Model 0x52: the source status before the run, the picture mode, then the colour reset.
    struct Case {
        const char* what;
        std::uint8_t command;
        bool blackLevelSaved;
    };
    const Case cases[] = {{"source status", 0xC3, false},
                          {"black-level query", 0x94, false},
                          {"picture mode", 0x71, true},
                          {"colour reset", 0x9F, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlackLevelRig rig;
        HandlerThrowingAt handler(rig.display, c.command);
        rig.cal->Initialize(&handler, &rig.world.record, 0, kWallIndex, true);
        bool result = true;
        EXPECT_NO_THROW(result = rig.cal->ExecuteCalibration());
        EXPECT_FALSE(result);
        ASSERT_TRUE(handler.thrown);
        // The lock is set again, the source status back to 0, the pattern off and the black
        // level written back where it was read.
        EXPECT_EQ(rig.display->ValueA3() & 0x08, 0x08);
        EXPECT_EQ(rig.display->SourceStatus(), 0);
        EXPECT_FALSE(rig.display->Tql().PatternActive());
        int blackLevelWrites = 0;
        for (const auto& call : handler.CallsOf(0x94)) blackLevelWrites += call.data == std::vector<std::uint8_t>{0x21};
        EXPECT_EQ(blackLevelWrites, c.blackLevelSaved ? 1 : 0);
        EXPECT_FALSE(rig.cal->workingDataAllocated);
        EXPECT_EQ(handler.OutstandingCopies(), 0);
    }
}

TEST(TqlRun, StopDuringTheRedLevelsLeavesTheNeutralTable) {
    TqlRig rig;
    rig.world.gui.StopAfterPolls(2);
    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    EXPECT_EQ(rig.display->Tql().GainFrames(), 1);
    EXPECT_TRUE(AllNeutral(rig.display->Tql().Gains()));
    // Only red patterns were shown.
    for (const auto& c : rig.world.handler.CallsOf(0xFE))
        if (c.data.size() == 2 && c.data[0] == 0x51 && c.data[1] != 0xFF) {
            EXPECT_EQ(c.data[1] >> 4, 1);
        }
}

TEST(TqlRun, DisconnectedMeterReportsErrorTwo) {
    TqlRig rig;
    rig.world.gui.DisconnectAfterPolls(3);
    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    const auto errors = rig.world.gui.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][0], kWallIndex);
    EXPECT_EQ(errors[0][2], 2);
}

TEST(TqlRun, MissingColourReadingEndsTheRunWithFinalProgress) {
    TqlRig rig;
    rig.world.meter.FailFromReading(3);
    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    EXPECT_EQ(rig.display->Tql().GainFrames(), 1);
    // The final report (100 %, stage 4) still comes; switching the pattern off reports once more.
    const auto progress = rig.world.gui.Progress();
    ASSERT_GE(progress.size(), 2u);
    const std::array<int, 3> final{0, 100, 4};
    EXPECT_EQ(progress[progress.size() - 2], final);
}

TEST(TqlRun, FailingMeterDuringTheGreySearchIsNotReportedAsSuccess) {
    TqlRig rig;
    // 15 primaries, the white, the ten-level pass (11 with the white's one retry at most): the
    // meter stops during the grey search.
    rig.world.meter.FailFromReading(30);
    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    EXPECT_FALSE(rig.display->Tql().PatternActive());
}

TEST(TqlRun, ReadingsThatAreNoMeasurementNeverCountAsGrey) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Readings 0..14 are the primaries (red, green, blue from 100 IRE down), 15 the white, 16 the
    // black, 17..26 the logged pass over ten greys, 27 on the grey search (90 % first).
    constexpr int kRed40 = 2, kBlue10 = 14, kWhite = 15, kBlack = 16, kPassGrey = 18, kSearch = 27;
    struct Case {
        const char* what;
        int reading;
        std::array<float, 3> xyY;
        bool succeeds;
    };
    const Case cases[] = {
        {"NaN primary", kRed40, {nan, nan, nan}, false},
        {"primary with a NaN y", kRed40, {0.31f, nan, 10.0f}, false},
        {"infinite primary", kBlue10, {inf, inf, inf}, false},
        {"dark primary", kBlue10, {0.0f, 0.0f, 0.0f}, false},
        {"negative primary", kRed40, {-0.3f, -0.3f, -50.0f}, false},
        {"huge primary", kRed40, {0.31f, 0.33f, 1e30f}, false},
        {"primary with light but no chromaticity", kBlue10, {0.0f, 0.0f, 0.01f}, false},
        // The white is read once more when its first reading does not match the primaries.
        {"NaN white", kWhite, {nan, nan, nan}, true},
        {"infinite white", kWhite, {inf, inf, inf}, true},
        {"white of infinitely little light", kWhite, {0.31f, 0.33f, -inf}, true},
        {"dark white", kWhite, {0.0f, 0.0f, 0.0f}, true},
        {"negative white", kWhite, {-0.3f, -0.3f, -50.0f}, true},
        {"huge white", kWhite, {0.31f, 0.33f, 1e30f}, true},
        // A black that is no reading of light is not subtracted from the primaries: the run
        // keeps the black of the panel's contrast.
        {"NaN black", kBlack, {nan, nan, nan}, true},
        {"huge black", kBlack, {0.31f, 0.33f, 1e30f}, true},
        {"black a little below no light", kBlack, {0.25f, 0.21f, -0.002f}, true},
        {"black without chromaticity", kBlack, {0.0f, 0.0f, 0.0f}, true},
        // The logged pass keeps nothing it reads.
        {"NaN logged grey", kPassGrey, {nan, nan, nan}, true},
        // A grey of the search that is no reading cannot steer its level's codes.
        {"NaN searched grey", kSearch, {nan, nan, nan}, false},
        {"infinite searched grey", kSearch + 1, {inf, inf, inf}, false},
        // A grey without light, or with a negative or absurd one, is out of its tolerances: the
        // level is tried again.
        {"dark searched grey", kSearch, {0.0f, 0.0f, 0.0f}, true},
        {"negative searched grey", kSearch, {-0.3f, -0.3f, -50.0f}, true},
        {"huge searched grey", kSearch, {0.31f, 0.33f, 1e30f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TqlRig rig;
        const sim::xyY white = rig.Grey(10);
        rig.BadReadingAt(c.reading, c.xyY);
        const bool result = rig.cal->ExecuteCalibration();
        EXPECT_EQ(result, c.succeeds);
        if (result) rig.ExpectGreysOnTarget(white);
        EXPECT_FALSE(rig.display->Tql().PatternActive());
        // Whatever the readings, nothing beyond the display's range was sent.
        EXPECT_EQ(rig.display->Tql().RejectedFrames(), 0);
    }
}

// Real meters at black often fail, give no chromaticity or a luminance a little below 0. The run
// does without such a reading: it reaches the targets drawn to the black of the panel's contrast.
TEST(TqlRun, BlackTheMeterCannotReadLeavesTheRunToThePanelsContrast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    constexpr int kBlack = 16;  // after the 15 primaries and the white
    struct Case {
        const char* what;
        bool meterFails;
        std::array<float, 3> xyY;
    };
    const Case cases[] = {
        {"meter fails", true, {}},
        {"no chromaticity", false, {nan, nan, 0.0f}},
        {"a little below no light", false, {0.25f, 0.21f, -0.003f}},
        {"luminance not a number", false, {0.25f, 0.21f, nan}},
        {"infinite luminance", false, {0.25f, 0.21f, inf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::LogCapture log;
        TqlRig rig;
        // A black the meter could read, were it usable.
        rig.world.panel.MutableParams().black = sim::ToXYZ({0.28, 0.30, 0.02});
        const sim::xyY white = rig.Grey(10);
        if (c.meterFails) {
            rig.world.meter.FailReading(kBlack);
        } else {
            rig.BadReadingAt(kBlack, c.xyY);
        }
        EXPECT_TRUE(rig.cal->ExecuteCalibration());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        rig.ExpectGreysOnTarget(white);
        EXPECT_EQ(log.Count(L"Black reading not usable, the black from the panel's contrast is used"), 1u);
        EXPECT_FALSE(rig.display->Tql().PatternActive());
    }
}

TEST(TqlRun, GreyWithoutLightLeavesTheLevelsCorrectionAsItWas) {
    TqlRig rig;
    ASSERT_TRUE(rig.cal->ExecuteCalibration());
    // Level 50 %, with a correction learned earlier: a reading on its target keeps it.
    const int i = 4;
    const ColorTriple learned(0.002, -0.001, 1.05);
    const ColorTriple onTarget = rig.cal->levelTargets[i];
    ColorTriple correction = learned;
    int expected[3] = {0, 0, 0};
    rig.cal->ComputeLevelCodes(&onTarget, i, &correction, expected);
    ASSERT_GT(expected[0], 0);
    const ColorTriple dark[] = {{0.0, 0.0, 0.0}, {0.3, 0.3, 0.0}, {0.0, 0.0, -2.0}};
    for (const ColorTriple& reading : dark) {
        SCOPED_TRACE(reading.third);
        correction = learned;
        int codes[3] = {-1, -1, -1};
        rig.cal->ComputeLevelCodes(&reading, i, &correction, codes);
        EXPECT_EQ(correction.first, learned.first);
        EXPECT_EQ(correction.second, learned.second);
        EXPECT_EQ(correction.third, learned.third);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(codes[c], expected[c]);
    }
}

// Handler call indices of a clean run on the default rig: the gain-table frames and the 0x51
// pattern values, in order.
struct CleanRunCalls {
    std::vector<int> gainFrames;
    std::vector<std::pair<int, int>> patterns;  // call index, 0x51 value
};

CleanRunCalls CallsOfACleanRun() {
    TqlRig rig;
    EXPECT_TRUE(rig.cal->ExecuteCalibration());
    CleanRunCalls out;
    for (const auto& c : rig.world.handler.Calls()) {
        if (c.op == sim::HandlerCall::Op::Raw && c.command == 0xE5) out.gainFrames.push_back(c.index);
        if (c.op == sim::HandlerCall::Op::Send && c.command == 0xFE && c.data.size() == 2 && c.data[0] == 0x51)
            out.patterns.emplace_back(c.index, c.data[1]);
    }
    return out;
}

TEST(TqlRun, GainTableTheDisplayDidNotTakeEndsTheRunWithErrorTen) {
    const CleanRunCalls clean = CallsOfACleanRun();
    ASSERT_GE(clean.gainFrames.size(), 3u);
    struct Case {
        const char* what;
        std::size_t frame;  // which gain table of the clean run is not taken
        sim::Fault::Kind fault;
    };
    const Case cases[] = {
        {"neutral table silent", 0, sim::Fault::Kind::NoReply},
        {"first real table refused", 1, sim::Fault::Kind::Refuse},
        {"a correction refused", 2, sim::Fault::Kind::Refuse},
        {"final table silent", clean.gainFrames.size() - 1, sim::Fault::Kind::NoReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TqlRig rig;
        // The frame and its one repeat, which comes as the next call.
        rig.world.handler.Faults().AtCall(clean.gainFrames[c.frame], sim::Fault{c.fault, 0});
        rig.world.handler.Faults().AtCall(clean.gainFrames[c.frame] + 1, sim::Fault{c.fault, 0});
        EXPECT_FALSE(rig.cal->ExecuteCalibration());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
        for (const auto& e : rig.world.gui.Errors()) EXPECT_EQ(e[0], kWallIndex);
        // Nothing was sent after the table the display did not take.
        EXPECT_EQ(rig.display->Tql().GainFrames(), static_cast<int>(c.frame));
        if (c.frame == 0) {
            EXPECT_TRUE(rig.world.meter.ReadingCalls().empty());
        }
        EXPECT_FALSE(rig.display->Tql().PatternActive());
        EXPECT_GE(rig.IndexOf(0xA3, {kSetId, 1, 3}), 0);
    }
}

TEST(TqlRun, PatternTheDisplayDidNotShowIsNeverReadAndEndsTheRun) {
    const CleanRunCalls clean = CallsOfACleanRun();
    // The nth pattern command of the clean run carrying this value.
    auto callOf = [&](int value, int nth) {
        for (const auto& p : clean.patterns)
            if (p.second == value && nth-- == 0) return p.first;
        return -1;
    };
    struct Case {
        const char* what;
        int value;
        int nth;
        sim::Fault::Kind fault;
    };
    const Case cases[] = {
        {"red 70 IRE", 0x17, 0, sim::Fault::Kind::Refuse},
        {"blue 10 IRE", 0x31, 0, sim::Fault::Kind::NoReply},
        {"full white", 0x0A, 0, sim::Fault::Kind::Refuse},
        {"grey 30 % of the logged pass", 0x03, 0, sim::Fault::Kind::Refuse},
        {"grey 90 % of the search", 0x09, 1, sim::Fault::Kind::LostReply},
        {"grey 50 % of the last pass", 0x05, 3, sim::Fault::Kind::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int call = callOf(c.value, c.nth);
        ASSERT_GE(call, 0);
        TqlRig rig;
        rig.RecordReadings();
        rig.world.handler.Faults().AtCall(call, sim::Fault{c.fault, 0});
        EXPECT_FALSE(rig.cal->ExecuteCalibration());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
        // No reading was taken after the pattern that was not shown.
        for (std::size_t callsBefore : rig.callsAtReadings) EXPECT_LE(callsBefore, static_cast<std::size_t>(call));
        EXPECT_FALSE(rig.display->Tql().PatternActive());
    }
}

TEST(TqlRun, PatternsReadingsAndProgressOfAWholeRun) {
    // Red, green and blue from 100 IRE down, the white, the black, the logged pass, the search
    // from 90 % down, the two last passes, then the pattern off.
    std::vector<int> expected = {0x1A, 0x17, 0x14, 0x12, 0x11, 0x2A, 0x27, 0x24, 0x22, 0x21,
                                 0x3A, 0x37, 0x34, 0x32, 0x31, 0x0A, 0x00};
    for (int n = 10; n >= 1; --n) expected.push_back(n);
    for (int n = 9; n >= 1; --n) expected.push_back(n);
    for (int pass = 0; pass < 2; ++pass)
        for (int n = 10; n >= 1; --n) expected.push_back(n);
    expected.push_back(0xFF);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int badReading;  // -1: none
        int extraReadings;
        int extraProgress;
    };
    const Case cases[] = {
        {"every reading usable", -1, 0, 0},
        // The run's own white is read again; only the logged passes count a failed reading.
        {"first white reading unusable", 15, 1, 0},
        {"white of the logged pass unusable", 17, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::LogCapture log;
        TqlRig rig;
        if (c.badReading >= 0) rig.BadReadingAt(c.badReading, {nan, nan, nan});
        ASSERT_TRUE(rig.cal->ExecuteCalibration());
        std::vector<int> patterns;
        for (const auto& call : rig.world.handler.CallsOf(0xFE))
            if (call.data.size() == 2 && call.data[0] == 0x51) patterns.push_back(call.data[1]);
        EXPECT_EQ(patterns, expected);

        const auto tries = log.Count(L"IRE Spec In, break from here") +
                           log.Count(L"TQLCalibration::RunMeasureForWarm2 IRE Spec Out");
        EXPECT_EQ(rig.world.meter.ReadingCalls().size(), 15 + 1 + 1 + 30 + tries + c.extraReadings);

        // 10 when the working data is ready; then 1 per pattern, 2 per searched level, 5 after the
        // first logged pass and after the search, 1 per failed reading of a logged pass.
        const auto progress = rig.world.gui.Progress();
        const auto firstOf = [&](int stage) {
            return std::find_if(progress.begin(), progress.end(),
                                [stage](const std::array<int, 3>& p) { return p[2] == stage; });
        };
        ASSERT_NE(firstOf(2), progress.end());
        EXPECT_EQ((*firstOf(2))[1], 10);
        const auto end = firstOf(4);
        ASSERT_NE(end, progress.begin());
        ASSERT_NE(end, progress.end());
        const int shownInRun = static_cast<int>(expected.size()) - 1;
        EXPECT_EQ((*(end - 1))[1], 10 + shownInRun + 2 * 9 + 5 + 5 + c.extraProgress);
    }
}

TEST(TqlRun, EveryReadingWaitsForItsPattern) {
    TqlRig rig;
    rig.RecordReadings();
    ASSERT_TRUE(rig.cal->ExecuteCalibration());
    ASSERT_FALSE(rig.callsAtReadings.empty());
    const auto& calls = rig.world.handler.Calls();
    for (std::size_t r = 0; r < rig.callsAtReadings.size(); ++r) {
        // The last pattern command before this reading.
        std::uint64_t patternAt = 0;
        for (std::size_t k = 0; k < rig.callsAtReadings[r]; ++k)
            if (calls[k].command == 0xFE && calls[k].data.size() == 2 && calls[k].data[0] == 0x51)
                patternAt = calls[k].timeMs;
        EXPECT_GE(rig.timesOfReadings[r], patternAt + 100) << "reading " << r;
    }
}

TEST(TqlRun, StopOrDisconnectionEndsTheRunAtThePollThatSaysSo) {
    struct Case {
        const char* what;
        bool disconnect;
        int polls;  // polls answered "no" first
        std::size_t readings;
        int gainFrames;
    };
    const Case cases[] = {
        {"stop after the third red level", false, 2, 3, 1},
        {"disconnected after the fifth primary", true, 4, 5, 1},
        {"disconnected after the white", true, 15, 16, 1},
        {"stop after the first logged grey", false, 15, 18, 1},
        {"disconnected after the first real table", true, 26, 27, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TqlRig rig;
        if (c.disconnect) {
            rig.world.gui.DisconnectAfterPolls(c.polls);
        } else {
            rig.world.gui.StopAfterPolls(c.polls);
        }
        EXPECT_FALSE(rig.cal->ExecuteCalibration());
        EXPECT_EQ(rig.world.meter.ReadingCalls().size(), c.readings);
        EXPECT_EQ(rig.display->Tql().GainFrames(), c.gainFrames);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), c.disconnect ? std::vector<int>{2} : std::vector<int>{});
    }
}

TEST(TqlRun, LowestLevelFollowsItsOwnTargetGamma) {
    TqlRig rig;
    rig.cal->targetData.firstLevelGamma = 2.1;
    const sim::xyY white = rig.Grey(10);
    ASSERT_TRUE(rig.cal->ExecuteCalibration());
    rig.ExpectGreysOnTarget(white, 2.1);
}

TEST(TqlRun, GreyWithinItsTolerancesIncludesTheLimits) {
    TqlRig rig;
    rig.cal->InitializeMeasurementData();
    // Binary fractions, so that a reading at a limit lies exactly on it.
    const int i = 3;
    rig.cal->levelTargets[i] = ColorTriple(0.25, 0.3125, 64.0);
    *rig.cal->greyTolerances[i] = ColorTriple(0.0078125, 0.015625, 0.0625);
    struct Case {
        ColorTriple reading;
        bool inSpec;
    };
    const Case cases[] = {
        {{0.25, 0.3125, 64.0}, true},
        {{0.25 + 0.0078125, 0.3125 - 0.015625, 64.0 + 4.0}, true},
        {{0.25 - 0.0078125, 0.3125 + 0.015625, 64.0 - 4.0}, true},
        {{0.25 + 0.0079, 0.3125, 64.0}, false},
        {{0.25, 0.3125 - 0.0157, 64.0}, false},
        {{0.25, 0.3125, 64.0 + 4.01}, false},
        {{0.25, 0.3125, 64.0 - 4.01}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reading.first << " " << c.reading.second << " " << c.reading.third);
        EXPECT_EQ(rig.cal->IsLevelInSpec(&c.reading, i), c.inSpec);
    }
    rig.cal->ReleaseWorkingData();
}

TEST(TqlRun, WhiteFarBelowTheMixOfPrimariesFails) {
    orvane::LogCapture log;
    TqlRig rig;
    auto& p = rig.world.panel.MutableParams();
    const sim::XYZ r = sim::ToXYZ(p.primaries[0]), g = sim::ToXYZ(p.primaries[1]), b = sim::ToXYZ(p.primaries[2]);
    // Full white at half the sum of the primaries.
    p.whiteDeviation = {-(r.X + g.X + b.X) * 0.5, -(r.Y + g.Y + b.Y) * 0.5, -(r.Z + g.Z + b.Z) * 0.5};
    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    EXPECT_TRUE(log.Contains(L"TQLCalibration::RunMeasureForWarm2 FAIL!! Luminance is less then minimum"));
    EXPECT_EQ(rig.display->Tql().GainFrames(), 1);
    // Two readings of the white were taken: 15 primaries and 2 whites.
    EXPECT_EQ(rig.world.meter.ReadingCalls().size(), 17u);
    // The run gives the display half a second before it looks for a disconnected meter.
    const auto waits = rig.world.clock.WaitLengths();
    EXPECT_NE(std::find(waits.begin(), waits.end(), 500u), waits.end());
}

// A panel whose white sub-pixel lights with the grey: its white is far brighter than the mix of
// the primaries, and the run scales the primaries to it.
TEST(TqlRun, WhiteBrighterThanTheMixOfPrimariesIsCalibrated) {
    for (double ratio : {1.8, 2.2}) {
        SCOPED_TRACE(testing::Message() << "white " << ratio << " times the mix");
        TqlRig rig;
        auto& p = rig.world.panel.MutableParams();
        p.black = sim::ToXYZ({0.28, 0.30, 0.02});
        const sim::XYZ r = sim::ToXYZ(p.primaries[0]), g = sim::ToXYZ(p.primaries[1]),
                       b = sim::ToXYZ(p.primaries[2]);
        const double extra = ratio - 1.0;
        p.whiteDeviation = {(r.X + g.X + b.X) * extra, (r.Y + g.Y + b.Y) * extra, (r.Z + g.Z + b.Z) * extra};
        const sim::xyY white = rig.Grey(10);
        ASSERT_NEAR(white.Y / (r.Y + g.Y + b.Y), ratio, 0.05);
        ASSERT_TRUE(rig.cal->ExecuteCalibration());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        // The grey search ran and left its table: the display's white is untouched.
        EXPECT_GT(rig.display->Tql().GainFrames(), 2);
        EXPECT_FALSE(AllNeutral(rig.display->Tql().Gains()));
        EXPECT_NEAR(rig.Grey(10).Y, white.Y, 1e-9);
    }
}

// Each primary's reading holds the panel's black, so a mix of the three would hold it three times:
// on an ordinary panel (about 1000:1) that is most of the light the 10 % grey is meant to have.
TEST(TqlRun, DarkLevelsOfAnOrdinaryPanelReachTheirTargets) {
    for (std::uint32_t seed : {5u, 17u, 41u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        TqlRig rig(0x45, 1, seed);
        auto& p = rig.world.panel.MutableParams();
        const sim::xyY white = rig.Grey(10);
        p.black = sim::ToXYZ({0.28, 0.30, white.Y / 1000.0});
        ASSERT_TRUE(rig.cal->ExecuteCalibration());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        rig.ExpectGreysOnTarget(rig.Grey(10));
    }
}

TEST(TqlRun, PatternOffIsNotSentToAKindTwoDisplay) {
    TqlRig rig(0x47, 2);
    rig.NoMeter();
    rig.cal->ExecuteCalibration();
    EXPECT_LT(rig.IndexOf(0xFE, {0x51, 0xFF}), 0);
    EXPECT_GE(rig.IndexOf(0xFE, {0x51, 0x1A}), 0);
}

TEST(TqlRun, PatternsAreSentOnlyWhenTheyChange) {
    TqlRig rig;
    rig.cal->progress = 20;
    rig.cal->ShowPattern(0, 7);
    rig.cal->ShowPattern(0, 7);
    rig.cal->ShowPattern(0, 10);
    rig.cal->ShowPattern(1, 3);
    rig.cal->ShowPattern(3, 6);
    rig.cal->ShowPattern(4, 1);
    const std::vector<std::string> fe = {"81,23", "81,26", "81,0", "81,6"};
    EXPECT_EQ(rig.Sent(0xFE), fe);
    EXPECT_EQ(rig.cal->progress, 25);
    EXPECT_EQ(rig.cal->lastPatternColour, 4);
    EXPECT_EQ(rig.cal->lastPatternLevel, 1);
    EXPECT_EQ(rig.display->Tql().PatternColour(), 3);
    EXPECT_EQ(rig.display->Tql().PatternLevel(), 6);
}

TEST(TqlRun, ProgressIsHeldAt95UntilTheEnd) {
    TqlRig rig;
    struct Case {
        int progress, remaining, reported;
    };
    const Case cases[] = {{0, 6, 0}, {50, 3, 50}, {97, 1, 95}, {100, 0, 100}, {104, 0, 100}};
    for (const Case& c : cases) {
        rig.cal->progress = c.progress;
        rig.cal->UpdateProgress(3);
        const auto last = rig.world.gui.Progress().back();
        EXPECT_EQ(last[0], c.remaining) << c.progress;
        EXPECT_EQ(last[1], c.reported) << c.progress;
    }
}

TEST(TqlRun, GainBytesOfCodesAsTheDisplayReceivesThem) {
    TqlRig rig;
    // 256 * code / (408 * level) - 128, rounded to the nearer byte and limited to 0..255.
    struct Row {
        int channel, index, code, gain;
    };
    const Row rows[] = {
        {0, 0, 612, 255},   // 256 * 1.5 - 128 = 256: limited to 255
        {1, 0, 100, 0},     // -65.25: limited to 0
        {2, 1, 867, 144},   // 144.0
        {2, 2, 1239, 131},  // 131.1 -> 131
        {0, 1, 412 * 2, 131},  // 130.51 -> 131
        {1, 1, 404 * 2, 125},  // 125.49 -> 125
        {0, 2, 1279, 140},     // 139.503 -> 140
        {1, 2, 1169, 116},     // 116.497 -> 116
    };
    std::int32_t codes[3][10];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 10; ++i) codes[c][i] = 408 * (i + 1);
    for (const Row& r : rows) codes[r.channel][r.index] = r.code;
    EXPECT_TRUE(rig.cal->ApplyTQLGainCodes(codes));
    const auto& g = rig.display->Tql().Gains();
    for (const Row& r : rows)
        EXPECT_EQ(g[static_cast<std::size_t>(r.channel)][static_cast<std::size_t>(r.index)], r.gain) << r.code;
    for (int i = 3; i < 10; ++i) EXPECT_EQ(g[0][static_cast<std::size_t>(i)], 128);
    EXPECT_EQ(g[2][9], 128);
}

TEST(TqlRun, PanelGammaWindowOfEachLevel) {
    TqlRig rig;
    rig.cal->InitializeMeasurementData();
    struct Case {
        int code, index;
        bool pass;
    };
    const Case cases[] = {
        {816, 1, true},   // neutral: the implied gamma is the target's
        {408, 0, true},   {3672, 8, true},
        {0, 0, false},    // no drive
        {1000, 0, false}, // far too bright for 10 %
        {3550, 8, true},  // 2.25 +- 0.70 at 90 %
        {3300, 8, false},
    };
    for (const Case& c : cases) EXPECT_EQ(rig.cal->IsPanelGammaInSpec(c.code, c.index), c.pass) << c.code;
    rig.cal->ReleaseWorkingData();
}

// ---- After power-off ------------------------------------------------------------------------------

// The gain table a run sends is the display's own: its greys and primaries look the same after a
// power cycle.
TEST(TqlPowerCycle, TheDisplayKeepsTheGainTable) {
    for (const std::uint32_t seed : {5u, 17u}) {
        SCOPED_TRACE(seed);
        TqlRig rig(0x45, 1, seed);
        ASSERT_TRUE(rig.cal->ExecuteCalibration());
        auto seen = [&rig] {
            std::vector<sim::xyY> out;
            for (int colour = 0; colour < 4; ++colour)
                for (int n = 1; n <= 10; ++n) out.push_back(rig.Grey(colour * 0x10 + n));
            return out;
        };
        const std::vector<sim::xyY> before = seen();
        rig.display->PowerCycle();
        const std::vector<sim::xyY> after = seen();
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_NEAR(after[i].Y, before[i].Y, 0.005 * before[i].Y + 0.05) << i;
            EXPECT_NEAR(after[i].x, before[i].x, 0.001) << i;
        }
    }
}

}  // namespace

