// The display-state helpers around a manual adjustment, against the simulated kind-4 display: the
// source-status command before and after a write, the video-wall setting, the display-presence
// test and the white patch in the middle of the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/adjust/ManualCalibration.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/adjust/ManualRig.h"
#include "tests/sim/StrayQueryReply.h"

namespace {

// Drives ManualCalibration on a rig that joins a simulated host with a simulated kind-4 display
// and judges it from two sides: the host's call log shows which commands went out, in what order
// and when, and the display's state shows what they did. Rows of record settings or faults feed
// the table tests, with the expected commands or values in the same row. Each test or loop pass
// builds its own rig, so settings, faults and logs do not carry over.
constexpr int kModel = 0x70;

// The library's model entry takes its code from the record settings, so both describe the same
// display; allSourceByModel sets only the library's side, which lets a case make the two disagree.
struct ManualDisplayStateRig : manual_rig::ManualRig<sim::Kind4Display, sim::Kind4Settings> {
    explicit ManualDisplayStateRig(sim::RecordSettings rs = {}, sim::Kind4Settings ds = {}, bool allSourceByModel = false,
                      bool sourceStatus = true)
        : ManualRig(orvane::LFDModel{rs.modelCode, "", 4, false, allSourceByModel}, Settings(rs), ds) {
        Attach(2, sourceStatus);
    }
    // Static because it runs while the base class is still being constructed, before this object's
    // own part exists.
    static sim::WorldSettings Settings(const sim::RecordSettings& rs) {
        sim::WorldSettings ws;
        ws.record = rs;
        return ws;
    }
};

// ---- Source status around a write ----------------------------------------------------------------

struct SourceCall {
    int value;
    bool withCommandObject;
    bool operator==(const SourceCall&) const = default;
};

struct SourceCase {
    const char* name;
    int modelCode;
    // For kModel this chooses who decides: with feature info the record's allSourceSupport counts,
    // without it the library's model entry. FeatureWithoutSupport has support in the library alone
    // and sends nothing; None has it in the record alone, without feature info, and sends nothing
    // either.
    bool featureInfo;
    int allSourceSupport;
    bool deferred;
    bool supportedByModel;
    bool status;
    std::vector<SourceCall> calls;  // 0xC3 sends, in order
};

class ManualSourceStatus : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ManualSourceStatus, CommandsBeforeAndAfterTheWrite) {
    const SourceCase c = GetParam();
    sim::RecordSettings rs;
    rs.modelCode = c.modelCode;
    rs.hasFeatureInfo = c.featureInfo;
    rs.allSourceSupport = c.allSourceSupport;
    rs.allSourceDeferred = c.deferred;
    ManualDisplayStateRig rig(rs, {}, c.supportedByModel, c.status);
    rig.cal->SetCommandAndData(0xF1, 2);
    ASSERT_TRUE(rig.cal->ExecuteCalibration());

    std::vector<SourceCall> calls;
    bool writeSeen = false;
    bool beforeWrite = true;
    for (const auto& call : rig.world.handler.Calls()) {
        // Turns true at the first raw access and stays so, which splits the log into the part
        // before the write and the part after.
        if (call.op == sim::HandlerCall::Op::Raw) writeSeen = true;
        if (call.command != 0xC3) continue;
        ASSERT_EQ(call.data.size(), 1u);
        calls.push_back({call.data[0], call.hadCommandObject});
        // An object-carrying command goes before the write, the other after it.
        beforeWrite = call.hadCommandObject;
        // For Model52 the send of 1 carries an object and must find writeSeen false; the send of 0
        // carries none and must find it true. A deferred command, {1, false}, is likewise accepted
        // only after the write.
        EXPECT_EQ(writeSeen, !beforeWrite);
    }
    EXPECT_EQ(calls, c.calls);
    if (!c.calls.empty()) {
        EXPECT_EQ(rig.display.SourceStatus(), c.calls.back().value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, ManualSourceStatus,
    ::testing::Values(SourceCase{"Model52", 0x52, false, 0, false, false, true, {{1, true}, {0, false}}},
                      SourceCase{"Model62", 0x62, true, 0, false, false, false, {{0, true}, {0, false}}},
                      SourceCase{"FeatureAtOnce", kModel, true, 1, false, false, true, {{1, true}}},
                      SourceCase{"FeatureDeferred", kModel, true, 1, true, false, true, {{1, false}}},
                      SourceCase{"FeatureWithoutSupport", kModel, true, 0, false, true, true, {}},
                      SourceCase{"ModelTable", kModel, false, 0, false, true, true, {{1, true}}},
                      SourceCase{"None", kModel, false, 1, true, false, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Video wall ----------------------------------------------------------------------------------

struct WallCase {
    const char* name;
    int setting;
    bool featureInfo;
    int wallMode;
    // The call count at the end follows from this: one 0x84 call, the query, if setting equals
    // expected, and a second, the write, if it differs.
    int expected;
};

class ManualVideoWall : public ::testing::TestWithParam<WallCase> {};

TEST_P(ManualVideoWall, SettingIsClearedOnlyWhereTheRecordAllows) {
    const WallCase c = GetParam();
    sim::RecordSettings rs;
    rs.hasFeatureInfo = c.featureInfo;
    rs.videoWallMode = c.wallMode;
    sim::Kind4Settings ds;
    ds.setting84 = static_cast<std::uint8_t>(c.setting);
    ManualDisplayStateRig rig(rs, ds);
    rig.cal->SetVideoWallStatus();
    EXPECT_EQ(rig.display.Setting84(), c.expected);
    EXPECT_EQ(rig.world.handler.CallsOf(0x84).size(), c.setting == c.expected ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Records, ManualVideoWall,
                         ::testing::Values(WallCase{"Cleared", 1, true, 0, 0}, WallCase{"WallMode", 1, true, 1, 1},
                                           WallCase{"NoFeatureInfo", 1, false, 0, 1},
                                           WallCase{"OtherValue", 2, true, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManualVideoWallQuery, UnansweredQueryChangesNothing) {
    sim::RecordSettings rs;
    rs.hasFeatureInfo = true;
    sim::Kind4Settings ds;
    ds.setting84 = 1;
    ManualDisplayStateRig rig(rs, ds);
    rig.world.handler.Faults().OnCommand(0x84, sim::Fault{sim::Fault::Kind::NoReply, 0});
    rig.cal->SetVideoWallStatus();
    EXPECT_EQ(rig.display.Setting84(), 1);
}

TEST(ManualVideoWallQuery, StrayRepliesLeaveTheUsersSetting) {
    for (const stray_query::StrayCase& c : stray_query::kStrays) {
        SCOPED_TRACE(c.name);
        sim::RecordSettings rs;
        rs.hasFeatureInfo = true;
        sim::Kind4Settings ds;
        ds.setting84 = 2;
        ManualDisplayStateRig rig(rs, ds);
        // The stray replies are built with 1, the value that leads to clearing, while the display
        // holds 2; believing one would overwrite the user's setting. The new display takes the
        // place of the rig's in the world, so the check below reads it and not rig.display.
        auto& display = rig.world.Emplace<stray_query::StrayQueryDisplay<sim::Kind4Display>>(ds, 0x84, c.stray, 1);
        rig.cal->SetVideoWallStatus();
        EXPECT_EQ(display.Setting84(), 2);
    }
}

// ---- Display presence ----------------------------------------------------------------------------

struct PresenceCase {
    const char* name;
    sim::Fault::Kind fault;
    // 0 installs no fault, 1 spoils the first query only, and -1 spoils both the query and its
    // retry.
    int times;
    bool connected;
    std::size_t queries;
};

class ManualPresence : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(ManualPresence, BacklightQueryWithOneRetry) {
    const PresenceCase c = GetParam();
    ManualDisplayStateRig rig;
    if (c.times != 0) rig.world.handler.Faults().OnCommand(0x58, sim::Fault{c.fault, 0}, c.times);
    EXPECT_EQ(rig.cal->GetStatusMonitorConnected(), c.connected);
    const auto queries = rig.world.handler.CallsOf(0x58);
    ASSERT_EQ(queries.size(), c.queries);
    if (queries.size() == 2) {
        // 100 ms between the two, after the host's 2000 ms wait for an answer that never came.
        const std::uint64_t silence = queries[0].answered ? 0u : 2000u;
        // In SilentOnce the first query goes unanswered, so the retry comes 2000 + 100 = 2100 ms
        // after it was sent.
        EXPECT_EQ(queries[1].timeMs - queries[0].timeMs, 100u + silence);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ManualPresence,
                         ::testing::Values(PresenceCase{"Answers", sim::Fault::Kind::None, 0, true, 1},
                                           PresenceCase{"SilentOnce", sim::Fault::Kind::NoReply, 1, true, 2},
                                           PresenceCase{"Silent", sim::Fault::Kind::NoReply, -1, false, 2},
                                           PresenceCase{"Refuses", sim::Fault::Kind::Refuse, -1, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- White patch -----------------------------------------------------------------------------------

TEST(ManualWhitePatch, FirstPatchReadsTheScreenAndLightsOnlyTheMiddleThird) {
    for (const int shift : {0, 1}) {
        sim::Kind4Settings ds;
        ds.channelShift = shift;
        ManualDisplayStateRig rig({}, ds);
        const double darkBefore = rig.world.MeasureAt(0.5, 0.5).Y;
        rig.cal->DrawWhitePatch(false);
        EXPECT_EQ(rig.display.Register(0x50), 14);
        // Middle thirds of 1920 by 1080: columns from 1920 / 3 = 640 to 1280, rows from 1080 / 3 =
        // 360 to 720.
        EXPECT_EQ(rig.display.Register(0xE5), 640) << shift;
        EXPECT_EQ(rig.display.Register(0xE6), 1280) << shift;
        EXPECT_EQ(rig.display.Register(0xE7), 360);
        EXPECT_EQ(rig.display.Register(0xE8), 720);
        const double centre = rig.world.MeasureAt(0.5, 0.5).Y;
        EXPECT_GT(centre, darkBefore + 50.0);
        EXPECT_LT(rig.world.MeasureAt(0.1, 0.1).Y, centre * 0.01);
        // Inside the lit columns but below the lit rows, so this point catches a patch of full
        // height; the corner point alone would not.
        EXPECT_LT(rig.world.MeasureAt(0.5, 0.9).Y, centre * 0.01);

        // The size is read once.
        rig.cal->DrawWhitePatch(true);
        // Counts over both draws, so the second has to use the size kept from the first.
        int geometryReads = 0;
        for (const sim::RegisterAccess& a : rig.display.RegisterAccesses())
            geometryReads += a.sub == 0x10 && (a.address & 0xFF) == 0xF2 ? 1 : 0;
        EXPECT_EQ(geometryReads, 1);
        EXPECT_EQ(rig.display.Register(0x50), 0);
        EXPECT_EQ(rig.display.Register(0x51), 0);
        EXPECT_LT(rig.world.MeasureAt(0.5, 0.5).Y, centre * 0.01);
    }
}

TEST(ManualWhitePatch, UnreadableScreenSizeDoesNotStopThePatch) {
    ManualDisplayStateRig rig;
    // Refuses each access with sub 0x10, the one used to read the screen size above, and lets the
    // rest through; the patch must still be switched on.
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        return a.sub == 0x10 ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
    });
    rig.cal->DrawWhitePatch(false);
    EXPECT_EQ(rig.display.Register(0x50), 14);
}

}  // namespace
