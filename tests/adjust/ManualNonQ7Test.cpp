// Manual adjustments of classic displays against the simulated classic display: records taken from
// the host's current values, removals and resets through service values with their read-back, and
// the picture mode each display class gets before a write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/adjust/ManualCalibration.h"
#include "sim/ClassicDisplay.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/adjust/ManualRig.h"
#include "tests/sim/StrayQueryReply.h"

namespace {

// Tests the NONQ7 members of ManualCalibration against a display that keeps its own values. The
// usual path is: record the display's values, change them behind the calibration's back through
// Adjust and SetBacklight, clear the host's log, call the member, then compare the display and the
// service writes left in the log. Refused and unanswered commands show that a true result rests on
// reading the display back, not on having sent the values. The picture-mode tests skip the rig and
// call m_commonAlgo directly, with a table of display classes.
constexpr int kModel = 0x45;

struct ClassicOptions {
    int kind = 1;
    int modelCode = kModel;
    std::string modelName = "Dravo45";
    bool panel78 = false;
    bool kSeries = false;
};

sim::WorldSettings WorldFor(const ClassicOptions& o) {
    sim::WorldSettings ws;
    ws.record.modelCode = o.modelCode;
    ws.record.modelName = o.modelName;
    return ws;
}

// The three channels differ within gains and within offsets, so a swapped channel shows up.
// Several tests compare with the kind 1 numbers and with 60, 0x21 and 0x12 as literals, so a
// change here has to be made there too.
sim::ClassicSettings DisplayFor(const ClassicOptions& o) {
    sim::ClassicSettings ds;
    ds.kind = o.kind;
    ds.backlight = 60;
    ds.valueE1 = 0x21;
    ds.valueF1 = 0x12;
    if (o.kind == 1) {
        ds.gains = {120, 130, 140};
        ds.offsets = {125, 126, 127};
    } else if (o.kind == 2) {
        ds.gains = {90, 95, 99};
        ds.offsets = {98, 97, 96};
    } else {
        // Negative codes have to survive a one-byte value: -10 goes out as 0xF6 and -3 as 0xFD.
        ds.gains = {-10, -3, 0};
        ds.offsets = {-1, 2, 1};
    }
    return ds;
}

// A classic display of the chosen kind on the simulated host, known to the display-set library,
// and a ManualCalibration set up on it. The handler's log starts empty.
struct ManualClassicRig : manual_rig::ManualRig<sim::ClassicDisplay, sim::ClassicSettings> {
    explicit ManualClassicRig(const ClassicOptions& o = {})
        : ManualRig(orvane::LFDModel{o.modelCode, o.modelName, o.kind, o.kSeries, false, o.panel78}, WorldFor(o),
                    DisplayFor(o)) {
        Attach(4, false);
    }

    // Service sub-commands sent with a value, in order.
    std::vector<int> ServiceSubs() const {
        // Queries on 0xFE carry no value and so fewer than two bytes; leaving them out keeps
        // read-backs from appearing among the writes.
        std::vector<int> out;
        for (const auto& c : world.handler.CallsOf(0xFE))
            if (c.data.size() >= 2) out.push_back(c.data[0]);
        return out;
    }
    // Goes straight through the host's handler, so the calibration's recorded values stay as they
    // were. The command is logged like the others, which is why tests clear the log before looking
    // at ServiceSubs.
    void Adjust(std::uint8_t sub, std::uint8_t value) {
        unsigned char data[2] = {sub, value};
        world.handler.SendCommand(&world.record, 0xFE, 2, data, nullptr, 0);
    }
    void SetBacklight(std::uint8_t level) {
        unsigned char data[1] = {level};
        world.handler.SendCommand(&world.record, 0x58, 1, data, nullptr, 0);
    }
};

bool Equal(const ILFDInitialData& a, const ILFDInitialData& b) {
    const std::int32_t va[11] = {a.m_command14Value, a.m_redGain,  a.m_greenGain, a.m_blueGain,
                                 a.m_redOffset,      a.m_greenOffset, a.m_blueOffset, a.m_valueF1,
                                 a.m_valueE1,        a.m_backlight, a.m_command96Value};
    const std::int32_t vb[11] = {b.m_command14Value, b.m_redGain,  b.m_greenGain, b.m_blueGain,
                                 b.m_redOffset,      b.m_greenOffset, b.m_blueOffset, b.m_valueF1,
                                 b.m_valueE1,        b.m_backlight, b.m_command96Value};
    return std::equal(va, va + 11, vb);
}

// The display's own values as an initial record of the host.
ILFDInitialData ValuesOf(const sim::ClassicDisplay& d) {
    // m_command14Value is not filled in and keeps its default; the records and resets below count
    // as complete without it.
    ILFDInitialData v;
    v.m_redGain = d.Gain(0);
    v.m_greenGain = d.Gain(1);
    v.m_blueGain = d.Gain(2);
    v.m_redOffset = d.Offset(0);
    v.m_greenOffset = d.Offset(1);
    v.m_blueOffset = d.Offset(2);
    v.m_valueF1 = d.ValueF1();
    v.m_valueE1 = d.ValueE1();
    v.m_backlight = d.Backlight();
    v.m_command96Value = d.Value96();
    return v;
}

// ---- Records -------------------------------------------------------------------------------------

TEST(ManualNonQ7Records, PreviousValuesAreTheDisplaysCurrentOnes) {
    ManualClassicRig rig;
    bool ok = false;
    const ILFDInitialData& got = rig.cal->GetManualCalibrationNONQ7Data(ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(&got, &rig.cal->GetPreviousManualCalibrationData());
    EXPECT_EQ(got.m_redGain, 120);
    EXPECT_EQ(got.m_blueOffset, 127);
    EXPECT_EQ(got.m_valueE1, 0x21);
    EXPECT_EQ(got.m_valueF1, 0x12);
    EXPECT_EQ(got.m_backlight, 60);
}

TEST(ManualNonQ7Records, UnansweredQueriesReportNotOk) {
    for (const std::uint8_t failing : {std::uint8_t{0xFE}, std::uint8_t{0x58}}) {
        ManualClassicRig rig;
        rig.world.handler.Faults().OnCommand(failing, sim::Fault{sim::Fault::Kind::NoReply, 0});
        bool ok = true;
        const ILFDInitialData& got = rig.cal->GetManualCalibrationNONQ7Data(ok);
        EXPECT_FALSE(ok) << int(failing);
        // Holds for both failures: when only 0xFE goes unanswered the backlight is left unread as
        // well, though no fault was set on 0x58.
        EXPECT_EQ(got.m_backlight, ILFDInitialData::kNotRead);
    }
}

TEST(ManualNonQ7Records, CompleteInitialRecordBecomesTheCurrentValues) {
    ManualClassicRig rig;
    ILFDInitialData& initial = rig.world.record.GetInitialData();
    initial = ValuesOf(rig.display);
    rig.Adjust(0x81, 77);
    rig.SetBacklight(33);
    bool ok = false;
    // initial is a reference into the host's record, and the call overwrites it with the display's
    // present values: the red gain goes from 120 to 77 and the backlight from 60 to 33.
    EXPECT_EQ(&rig.cal->GetResetCalibrationNONQ7Data(ok), &initial);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Equal(initial, *rig.world.record.GetCurrentData()));
    EXPECT_EQ(initial.m_redGain, 77);
    EXPECT_EQ(initial.m_backlight, 33);
}

TEST(ManualNonQ7Records, IncompleteInitialRecordIsLeftAlone) {
    ManualClassicRig rig;
    ILFDInitialData& initial = rig.world.record.GetInitialData();
    initial = ValuesOf(rig.display);
    // One unread field is enough to refuse, and the refusal comes before a command is sent.
    initial.m_blueOffset = ILFDInitialData::kNotRead;
    bool ok = true;
    rig.cal->GetResetCalibrationNONQ7Data(ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(initial.m_blueOffset, ILFDInitialData::kNotRead);
    EXPECT_TRUE(rig.world.handler.Calls().empty());
}

// ---- Removals --------------------------------------------------------------------------------------

TEST(ManualNonQ7Removal, GainsBacklightAndEngineValuesGoBack) {
    ManualClassicRig rig;
    bool ok = false;
    rig.cal->GetManualCalibrationNONQ7Data(ok);
    ASSERT_TRUE(ok);
    rig.Adjust(0x81, 10);
    rig.Adjust(0xA1, 200);
    rig.Adjust(0xE1, 0x55);
    rig.SetBacklight(20);
    rig.world.handler.ClearLog();

    EXPECT_TRUE(rig.cal->RemoveAdjustmentManualCalibrationNONQ7Data());
    EXPECT_EQ(rig.display.Gain(0), 120);
    EXPECT_EQ(rig.display.Gain(2), 140);
    EXPECT_EQ(rig.display.ValueE1(), 0x21);
    EXPECT_EQ(rig.display.Backlight(), 60);
    EXPECT_EQ(rig.display.PictureMode(), 0x10);
    // The whole set is sent, not just what changed: 0xF1 and 0x91 were not adjusted here and still
    // go out. The engine values come before the gains.
    EXPECT_EQ(rig.ServiceSubs(), (std::vector<int>{0xE1, 0xF1, 0x81, 0x91, 0xA1}));
}

TEST(ManualNonQ7Removal, ValueTheDisplayDidNotTakeFailsTheReadBack) {
    ManualClassicRig rig;
    bool ok = false;
    rig.cal->GetManualCalibrationNONQ7Data(ok);
    rig.Adjust(0x91, 3);
    // E1, F1, 0x81 and 0x91 are refused.
    rig.world.handler.Faults().OnCommand(0xFE, sim::Fault{sim::Fault::Kind::Refuse, 0}, 4);
    // The four refusals are used up before 0xA1 goes out, so the read-back itself is answered; it
    // finds green gain 3 where the record has 130.
    EXPECT_FALSE(rig.cal->RemoveAdjustmentManualCalibrationNONQ7Data());
    EXPECT_EQ(rig.display.Gain(1), 3);
}

TEST(ManualNonQ7Removal, UnansweredReadBackIsNoSuccess) {
    ManualClassicRig rig;
    bool ok = false;
    rig.cal->GetManualCalibrationNONQ7Data(ok);
    // Picture mode, backlight and five values go out; then the display stops answering.
    rig.world.handler.Faults().StopFromCall(rig.world.handler.Calls().back().index + 1 + 7);
    // back().index + 1 is the removal's first call and 7 is its count of writes, so the silence
    // starts with the read-back: if the last call was 20, calls 21 to 27 pass and 28 gets no
    // answer. The values have arrived, but unproven success is reported as failure.
    EXPECT_FALSE(rig.cal->RemoveAdjustmentManualCalibrationNONQ7Data());
}

TEST(ManualNonQ7Removal, Panel78SkipsEngineValuesAndComparesBacklightAndGains) {
    ClassicOptions o;
    o.panel78 = true;
    ManualClassicRig rig(o);
    bool ok = false;
    rig.cal->GetManualCalibrationNONQ7Data(ok);
    rig.Adjust(0x91, 50);
    rig.Adjust(0xE1, 0x77);
    rig.world.handler.ClearLog();
    EXPECT_TRUE(rig.cal->RemoveAdjustmentManualCalibrationNONQ7Data());
    EXPECT_EQ(rig.ServiceSubs(), (std::vector<int>{0x81, 0x91, 0xA1}));
    EXPECT_EQ(rig.display.Gain(1), 130);
    // The user's 0x77 stays and the removal still reports success, so this value must be left out
    // of the comparison as well as the sending.
    EXPECT_EQ(rig.display.ValueE1(), 0x77);
    EXPECT_EQ(rig.display.PictureMode(), 0x16);
}

TEST(ManualNonQ7Removal, OffsetsGoBackAndARefusedOneFailsTheReadBack) {
    ManualClassicRig rig;
    bool ok = false;
    rig.cal->GetManualCalibrationNONQ7Data(ok);
    rig.Adjust(0xB1, 1);
    rig.Adjust(0xD1, 255);
    rig.world.handler.ClearLog();
    EXPECT_TRUE(rig.cal->RemoveAdjustmentRGBOffsetNONQ7Data());
    EXPECT_EQ(rig.display.Offset(0), 125);
    EXPECT_EQ(rig.display.Offset(2), 127);
    EXPECT_EQ(rig.ServiceSubs(), (std::vector<int>{0xB1, 0xC1, 0xD1}));
    // Unlike the gains, the offsets go back without a picture-mode command.
    EXPECT_TRUE(rig.world.handler.CallsOf(0x71).empty());

    // Every value refused, then only the last one: the display's own values decide.
    for (const int refusals : {3, 1}) {
        rig.Adjust(0xB1, 1);
        rig.Adjust(0xD1, 255);
        rig.world.handler.ClearLog();
        // The count applies to 0xFE commands from the first one on. With 3 the display keeps all
        // its offsets; with 1 only 0xB1 is lost and the red offset stays at 1 while the other two
        // go back. Both must fail.
        rig.world.handler.Faults().OnCommand(0xFE, sim::Fault{sim::Fault::Kind::Refuse, 0}, refusals);
        EXPECT_FALSE(rig.cal->RemoveAdjustmentRGBOffsetNONQ7Data()) << refusals;
        EXPECT_EQ(rig.display.Offset(0), 1) << refusals;
        rig.world.handler.Faults().Clear();
    }
}

TEST(ManualNonQ7Removal, NothingRecordedYetSendsNothing) {
    ManualClassicRig rig;
    // The removals need values recorded by GetManualCalibrationNONQ7Data, which has not run here.
    EXPECT_FALSE(rig.cal->RemoveAdjustmentManualCalibrationNONQ7Data());
    EXPECT_FALSE(rig.cal->RemoveAdjustmentRGBOffsetNONQ7Data());
    EXPECT_TRUE(rig.world.handler.Calls().empty());
}

// ---- Resets ----------------------------------------------------------------------------------------

struct ResetCase {
    const char* name;
    int kind;
    bool panel78;
    std::vector<int> subs;  // service sub-commands sent, in order
};

class ManualNonQ7Reset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ManualNonQ7Reset, DisplayReturnsToItsInitialValues) {
    const ResetCase c = GetParam();
    ClassicOptions o;
    o.kind = c.kind;
    o.panel78 = c.panel78;
    ManualClassicRig rig(o);
    // Taken before the adjustments and kept as a copy, so the checks do not depend on the host's
    // record, which the reset can reach.
    const ILFDInitialData initial = ValuesOf(rig.display);
    rig.world.record.GetInitialData() = initial;
    // The user's adjustments since then.
    rig.Adjust(0x81, 40);
    rig.Adjust(0xC1, 44);
    rig.SetBacklight(15);
    unsigned char v96[1] = {0x33};
    rig.world.handler.SendCommand(&rig.world.record, 0x96, 1, v96, nullptr, 0);
    rig.world.handler.ClearLog();

    EXPECT_TRUE(rig.cal->ResetCalibrationNonQ7());
    EXPECT_EQ(rig.ServiceSubs(), c.subs);
    EXPECT_EQ(rig.display.Gain(0), initial.m_redGain);
    EXPECT_EQ(rig.display.Backlight(), initial.m_backlight);
    if (!c.panel78) {
        EXPECT_EQ(rig.display.Offset(1), initial.m_greenOffset);
    }
    // Only kind 2 puts this value back; the other kinds keep the user's 0x33.
    EXPECT_EQ(rig.display.Value96(), c.kind == 2 ? initial.m_command96Value : 0x33);
    EXPECT_EQ(rig.world.handler.OutstandingCopies(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ManualNonQ7Reset,
    ::testing::Values(ResetCase{"Kind1", 1, false, {0xE1, 0xF1, 0x81, 0x91, 0xA1, 0xB1, 0xC1, 0xD1}},
                      ResetCase{"Kind2", 2, false, {0xE1, 0xF1, 0x81, 0x91, 0xA1, 0xB1, 0xC1, 0xD1}},
                      // Signed gain codes travel as their low byte and come back equal.
                      ResetCase{"Kind3", 3, false, {0xE1, 0xF1, 0x81, 0x91, 0xA1, 0xB1, 0xC1, 0xD1}},
                      ResetCase{"Panel78", 1, true, {0x81, 0x91, 0xA1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManualNonQ7ResetGuard, Kind2NeedsTheValueOf96) {
    for (const int kind : {2, 1}) {
        ClassicOptions o;
        o.kind = kind;
        ManualClassicRig rig(o);
        ILFDInitialData initial = ValuesOf(rig.display);
        initial.m_command96Value = ILFDInitialData::kNotRead;
        rig.world.record.GetInitialData() = initial;
        // Kind 2 restores the 0x96 value, so an unread one stops the reset before a command goes
        // out; kind 1 does without it and succeeds.
        EXPECT_EQ(rig.cal->ResetCalibrationNonQ7(), kind == 1) << kind;
        EXPECT_EQ(rig.world.handler.Calls().empty(), kind == 2) << kind;
    }
}

// The display refuses the 0x96 value and keeps the user's; a read-back reply that does not answer
// the query is no proof of a reset, whatever value byte it carries.
TEST(ManualNonQ7ResetGuard, Kind2ReadBackOf96NeedsAReplyThatAnswersIt) {
    for (const stray_query::StrayCase& c : stray_query::kStrays) {
        SCOPED_TRACE(c.name);
        ClassicOptions o;
        o.kind = 2;
        ManualClassicRig rig(o);
        sim::ClassicSettings settings = DisplayFor(o);
        settings.value96 = 0x33;
        // The stray reply is built with 0x11, exactly the value the reset wants, so a read-back
        // that looked at the value byte alone would report success while the display still holds
        // 0x33.
        auto& display = rig.world.Emplace<stray_query::StrayQueryDisplay<sim::ClassicDisplay>>(
            settings, std::uint8_t{0x96}, c.stray, std::uint8_t{0x11});
        ILFDInitialData initial = ValuesOf(display);
        initial.m_command96Value = 0x11;
        rig.world.record.GetInitialData() = initial;
        // A single refusal hits the write, leaving the later query to be met by the stray reply.
        rig.world.handler.Faults().OnCommand(0x96, sim::Fault{sim::Fault::Kind::Refuse, 0}, 1);
        EXPECT_FALSE(rig.cal->ResetCalibrationNonQ7());
        EXPECT_EQ(display.Value96(), 0x33);
    }
}

TEST(ManualNonQ7ResetGuard, UnreadF1RefusesAndUnreadBacklightFailsTheReadBack) {
    ManualClassicRig rig;
    ILFDInitialData initial = ValuesOf(rig.display);
    initial.m_valueF1 = ILFDInitialData::kNotRead;
    rig.world.record.GetInitialData() = initial;
    EXPECT_FALSE(rig.cal->ResetCalibrationNonQ7());
    EXPECT_TRUE(rig.world.handler.Calls().empty());

    initial = ValuesOf(rig.display);
    initial.m_backlight = ILFDInitialData::kNotRead;
    rig.world.record.GetInitialData() = initial;
    EXPECT_FALSE(rig.cal->ResetCalibrationNonQ7());
    EXPECT_EQ(rig.display.Backlight(), 60);
    // An unread backlight does not stop the reset at the start as an unread F1 does. The level is
    // simply not sent, which leaves 0x58 calls without data, and the read-back then fails against
    // kNotRead.
    for (const auto& c : rig.world.handler.CallsOf(0x58)) EXPECT_TRUE(c.data.empty());
}

TEST(ManualNonQ7ResetGuard, GainOutsideTheKindsRangeIsNotSentAndFails) {
    ManualClassicRig rig;
    ILFDInitialData initial = ValuesOf(rig.display);
    // Too large for the one-byte value: its low byte is 300 - 256 = 44, a gain the display could
    // take, so it has to be held back rather than cut.
    initial.m_greenGain = 300;
    rig.world.record.GetInitialData() = initial;
    EXPECT_FALSE(rig.cal->ResetCalibrationNonQ7());
    EXPECT_EQ(rig.display.Gain(1), 130);
    const auto subs = rig.ServiceSubs();
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x91), 0);
}

// ---- Picture mode by display class -------------------------------------------------------------------

struct ModelCase {
    const char* name;
    int kind;             // display-set library's kind
    int modelCode;
    // The full name matters: at code 0x41 Kestrava400QZ gets no command, while Kestrava400Q gets
    // 0x10.
    std::string modelName;
    // Wins over panel78 for kind 1: Brel44K has both flags set and gets 0x10, not 0x16.
    bool kSeries;
    bool panel78;
    int currentMode;
    int recordPanelType;  // with feature info and a display kind of the record; 0 none
    // The record's kind outranks the library's: Tarvik43 gets 0x15 as kind 3, but nothing once the
    // record says 2. With 0 the row leaves the record's feature info untouched.
    int recordKind;
    int expectedMode;     // -1: no mode command at all
};

class ManualPictureMode : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ManualPictureMode, EachDisplayClassGetsItsMode) {
    const ModelCase c = GetParam();
    orvane::ScopedLFDModels models({orvane::LFDModel{c.modelCode, c.modelName, c.kind, c.kSeries, false, c.panel78}});
    sim::WorldSettings ws;
    ws.record.modelCode = c.modelCode;
    ws.record.modelName = c.modelName;
    if (c.recordKind != 0) {
        ws.record.hasFeatureInfo = true;
        ws.record.hasDisplayKind = true;
        ws.record.panelType = c.recordPanelType;
        ws.record.displayKind = c.recordKind;
    }
    sim::World world(ws);
    // The casts are unchecked, so the class chosen by c.kind here must match the one emplaced
    // below. The model is looked up at each call, so the lambda may be defined before the display
    // exists.
    auto modeOf = [&]() -> int {
        if (c.kind == 4) return static_cast<sim::Kind4Display*>(world.Model())->PictureMode();
        return static_cast<sim::ClassicDisplay*>(world.Model())->PictureMode();
    };
    if (c.kind == 4) {
        sim::Kind4Settings ds;
        ds.pictureMode = static_cast<std::uint8_t>(c.currentMode);
        world.Emplace<sim::Kind4Display>(ds);
    } else {
        sim::ClassicSettings ds;
        ds.kind = c.kind;
        ds.pictureMode = static_cast<std::uint8_t>(c.currentMode);
        world.Emplace<sim::ClassicDisplay>(ds);
    }
    auto cal = std::make_unique<ManualCalibration>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    cal->m_commonAlgo.SetPictureModeForModel();

    // Queries of 0x71 carry no data and are skipped, so a class that asks for the mode first is
    // not counted as having set it.
    std::vector<int> sent;
    for (const auto& call : world.handler.CallsOf(0x71))
        if (call.op == sim::HandlerCall::Op::Send && !call.data.empty()) sent.push_back(call.data[0]);
    const int mode = modeOf();
    if (c.expectedMode < 0) {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(mode, c.currentMode);
    } else if (c.expectedMode == c.currentMode) {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(mode, c.currentMode);
    } else {
        // Braces around one number make a vector of one element, so exactly one mode command is
        // required.
        EXPECT_EQ(sent, std::vector<int>{c.expectedMode});
        EXPECT_EQ(mode, c.expectedMode);
    }
    // cal is still alive here, so the library object must be released by the call itself and not
    // by the destructor.
    EXPECT_EQ(orvane::LiveLFDUtilityCount(), 0u);
}

// Some rows share a display and differ in the mode it is in, because that can decide the target:
// kind 4 goes from 3 to 5 but from 0x20 to 0x16. Code 0x5C aims at 5 in both its rows, so starting
// from 5 it gets no command.
INSTANTIATE_TEST_SUITE_P(
    Classes, ManualPictureMode,
    ::testing::Values(
        ModelCase{"Kestrava", 1, 0x41, "Kestrava400QZ", false, false, 3, 0, 0, -1},
        ModelCase{"KestravaOtherName", 1, 0x41, "Kestrava400Q", false, false, 3, 0, 0, 0x10},
        ModelCase{"Kind1Panel78", 1, 0x41, "Kestrava401", false, true, 3, 0, 0, 0x16},
        ModelCase{"Kind1RecordPanel8", 1, 0x44, "Brel44", false, false, 3, 8, 1, 0x16},
        ModelCase{"Kind1KSeries", 1, 0x44, "Brel44K", true, true, 3, 0, 0, 0x10},
        ModelCase{"Kind3KSeries", 3, 0x43, "Tarvik43K", true, false, 3, 0, 0, 0x15},
        ModelCase{"Kind3Model53", 3, 0x53, "Tarvik53", false, false, 3, 0, 0, 0x16},
        ModelCase{"Kind3Model5CAtMode5", 3, 0x5C, "Tarvik5C", false, false, 5, 0, 0, 5},
        ModelCase{"Kind3Model5CAtMode3", 3, 0x5C, "Tarvik5C", false, false, 3, 0, 0, 5},
        ModelCase{"Kind3Model68AtMode18", 3, 0x68, "Tarvik68", false, false, 0x18, 0, 0, 0x16},
        ModelCase{"Kind3Model60AtModeF", 3, 0x60, "Tarvik60", false, false, 0x0F, 0, 0, 5},
        ModelCase{"Kind3Model51", 3, 0x51, "Tarvik51", false, false, 3, 0, 0, -1},
        ModelCase{"Kind3Other", 3, 0x43, "Tarvik43", false, false, 3, 0, 0, 0x15},
        ModelCase{"Kind3RecordSaysKind2", 3, 0x43, "Tarvik43", false, false, 3, 0, 2, -1},
        ModelCase{"Kind2", 2, 0x47, "Zelt47", false, false, 3, 0, 0, -1},
        ModelCase{"Kind4AtMode3", 4, 0x70, "SimDisplay", false, false, 3, 0, 0, 5},
        ModelCase{"Kind4AtMode20", 4, 0x70, "SimDisplay", false, false, 0x20, 0, 0, 0x16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManualPictureModeWait, QueriedClassesWait100msAfterwards) {
    orvane::ScopedLFDModels models({orvane::LFDModel{0x63, "", 3}});
    sim::WorldSettings ws;
    ws.record.modelCode = 0x63;
    sim::World world(ws);
    sim::ClassicSettings ds;
    ds.kind = 3;
    world.Emplace<sim::ClassicDisplay>(ds);
    auto cal = std::make_unique<ManualCalibration>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    world.clock.ClearWaits();
    cal->m_commonAlgo.SetPictureModeForModel();
    EXPECT_EQ(world.clock.WaitLengths(), std::vector<std::uint32_t>{100});
}

TEST(ManualPictureModeWait, WithoutTheDisplaySetLibraryNothingIsSent) {
    orvane::ScopedLFDModels models({orvane::LFDModel{0x70, "", 4}});
    sim::World world;
    world.Emplace<sim::Kind4Display>();
    auto cal = std::make_unique<ManualCalibration>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    // A global switch, so it is turned off again before the checks. It is set only after
    // Initialize; the log is not cleared in between, so Initialize must not send anything either.
    orvane::SetLFDUtilityCreationFails(true);
    cal->m_commonAlgo.SetPictureModeForModel();
    const bool resetOk = cal->ResetCalibrationNonQ7();
    orvane::SetLFDUtilityCreationFails(false);
    EXPECT_FALSE(resetOk);
    EXPECT_TRUE(world.handler.Calls().empty());
}

}  // namespace
