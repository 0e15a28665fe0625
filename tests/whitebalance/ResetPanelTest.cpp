// The display reset of the classic-display engine: the command sequences by display class, the
// picture-mode query and the clearing of setting 0x84.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "sim/ClassicDisplay.h"
#include "tests/sim/StrayQueryReply.h"
#include "tests/whitebalance/MeterlessClassicRig.h"

namespace {

using classic_test::MeterlessClassicRig;
using Seq = std::vector<std::string>;

Seq Join(Seq a, const Seq& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Seq kKind1Full = {"FE:E1,00", "FE:F1,00", "FE:B1,80", "FE:C1,80", "FE:D1,80",
                        "FE:81,80", "FE:91,80", "FE:A1,80"};
const Seq kKind1Gains = {"FE:81,80", "FE:91,80", "FE:A1,80"};
const Seq kKind3Full = {"FE:E1,80", "FE:F1,80", "FE:B1,00", "FE:C1,00", "FE:D1,00",
                        "FE:81,00", "FE:91,00", "FE:A1,00"};
const Seq kKind3Gains = {"FE:81,00", "FE:91,00", "FE:A1,00"};
const Seq kKind2Full = {"FE:E1,00", "FE:F1,00", "FE:81,64", "FE:91,64", "FE:A1,64",
                        "FE:B1,64", "FE:C1,64", "FE:D1,64"};

struct ResetCase {
    const char* label;
    // Display-set library row.
    int utilityKind;
    int modelCode;
    const char* modelName;
    bool kSeries;
    bool panel78;
    // Display record.
    bool featureInfo;
    bool hasKind;
    int recordKind;
    int panelType;
    // Expected traffic and waits, and the kind the engine keeps.
    Seq sent;
    std::vector<std::uint32_t> waits;
    int kind;
};

const ResetCase kResetCases[] = {
    {"kind1 Kestrava K-Series", 1, 0x41, "Kestrava400QZ", true, false, false, false, 0, 0,
     Join({"9F:00", "92:00", "58:64"}, kKind1Full), {4000}, 1},
    {"kind1 Kestrava", 1, 0x41, "Kestrava400QZ", false, false, false, false, 0, 0,
     Join({"92:00", "9F:00", "58:64"}, kKind1Full), {4000}, 1},
    // The name comparison is exact: this is an ordinary kind-1 model (0x41 is not picture-mode-first).
    {"kind1 0x41 other name", 1, 0x41, "kestrava400QZ", false, false, false, false, 0, 0,
     Join({"92:00", "9F:00", "71:10", "58:64"}, kKind1Full), {4000}, 1},
    {"kind1 K-Series PMF", 1, 0x50, "K-Model", true, false, false, false, 0, 0,
     Join({"71:10", "9F:00", "92:00", "58:64"}, kKind1Full), {4000}, 1},
    {"kind1 K-Series", 1, 0x45, "K-Model", true, false, false, false, 0, 0,
     Join({"9F:00", "71:10", "92:00", "58:64"}, kKind1Full), {4000}, 1},
    {"kind1 PMF 0x52 long wait", 1, 0x52, "Dravo52", false, false, false, false, 0, 0,
     Join({"92:00", "71:10", "9F:00", "58:64"}, kKind1Full), {5000}, 1},
    {"kind1 PMF 0x5D long wait", 1, 0x5D, "Dravo5D", false, false, false, false, 0, 0,
     Join({"92:00", "71:10", "9F:00", "58:64"}, kKind1Full), {5000}, 1},
    {"kind1 panel78", 1, 0x44, "Dravo44", false, true, false, false, 0, 0,
     Join({"92:00", "9F:00", "71:16", "58:64"}, kKind1Gains), {4000}, 1},
    // Panel types of the record count only for a utility kind 3 replaced by the record's kind.
    {"kind1 record panel 8 ignored", 1, 0x44, "Dravo44", false, false, true, true, 1, 8,
     Join({"92:00", "9F:00", "71:10", "58:64"}, kKind1Full), {4000}, 1},
    {"kind3 replaced by record kind1 panel 7", 3, 0x44, "Tarvik44", false, false, true, true, 1, 7,
     Join({"92:00", "9F:00", "71:16", "58:64"}, kKind1Gains), {4000}, 1},
    {"kind3 K-Series PMF", 3, 0x55, "K-Tarvik", true, false, false, false, 0, 0,
     Join({"71:15", "9F:00", "92:00", "58:64"}, kKind3Full), {4000}, 3},
    {"kind3 K-Series", 3, 0x42, "K-Tarvik", true, false, false, false, 0, 0,
     Join({"9F:00", "71:15", "92:00", "58:64"}, kKind3Full), {4000}, 3},
    {"kind3 0x53", 3, 0x53, "Tarvik53", false, false, false, false, 0, 0,
     Join({"71:16", "9F:00", "92:00", "58:64"}, kKind3Gains), {6000}, 3},
    {"kind3 0x51 no picture mode", 3, 0x51, "Tarvik51", false, false, false, false, 0, 0,
     Join({"9F:00", "92:00", "58:64"}, kKind3Gains), {6000}, 3},
    {"kind3 not PMF", 3, 0x43, "Tarvik43", false, false, false, false, 0, 0,
     Join({"9F:00", "71:15", "92:00", "58:64"}, kKind3Full), {6000}, 3},
    {"kind3 PMF other", 3, 0x58, "Tarvik58", false, false, false, false, 0, 0,
     Join({"71:15", "9F:00", "92:00", "58:64"}, kKind3Full), {6000}, 3},
    {"kind2 K-Series", 2, 0x47, "K-Zelt", true, false, false, false, 0, 0,
     Join({"9F:00", "92:00", "58:64"}, kKind2Full), {4000}, 2},
    {"kind2", 2, 0x47, "Zelt", false, false, false, false, 0, 0, Join({"92:00", "9F:00", "58:64"}, kKind2Full),
     {4000}, 2},
    {"kind3 replaced by record kind2", 3, 0x53, "Tarvik53", false, false, true, true, 2, 0,
     Join({"92:00", "9F:00", "58:64"}, kKind2Full), {4000}, 2},
    // Gains 128 in place of the colour reset, and no wait.
    {"kind2 panel type 19", 2, 0x47, "Zelt", false, false, true, false, 0, 19,
     Join({"92:00", "FE:81,80", "FE:91,80", "FE:A1,80", "58:64"}, kKind2Full), {}, 2},
    {"kind1 panel type 21", 1, 0x45, "K-Model", true, false, true, false, 0, 21,
     Join({"FE:81,80", "FE:91,80", "FE:A1,80", "71:10", "92:00", "58:64"}, kKind1Full), {}, 1},
};

TEST(ResetPanel, SendsTheSequenceOfEachDisplayClass) {
    for (const auto& c : kResetCases) {
        SCOPED_TRACE(c.label);
        orvane::ScopedLFDModels models({orvane::LFDModel{c.modelCode, c.modelName, c.utilityKind, c.kSeries, false,
                                                         c.panel78, false}});
        sim::RecordSettings rs;
        rs.modelCode = c.modelCode;
        rs.modelName = c.modelName;
        rs.hasFeatureInfo = c.featureInfo;
        rs.hasDisplayKind = c.hasKind;
        rs.displayKind = c.recordKind;
        rs.panelType = c.panelType;
        sim::ClassicSettings ds;
        ds.kind = c.kind;
        ds.backlight = 40;
        ds.gains = {10, 20, 30};
        MeterlessClassicRig rig(ds, rs);

        EXPECT_TRUE(rig.algo.ResetPanel());
        EXPECT_EQ(rig.Sent(), c.sent);
        EXPECT_EQ(rig.clock.WaitLengths(), c.waits);
        EXPECT_EQ(rig.algo.m_displayKind, c.kind);
        EXPECT_EQ(rig.algo.m_bKSeries, c.kSeries);
        // The display itself is back at full drive and full backlight.
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rig.display.Gain(ch), rig.display.NeutralCode()) << ch;
        EXPECT_EQ(rig.display.Backlight(), 100);
        EXPECT_EQ(orvane::LiveLFDUtilityCount(), 0u);
    }
}

TEST(ResetPanel, WithoutDisplaySetLibrarySendsNothing) {
    MeterlessClassicRig rig;
    orvane::SetLFDUtilityCreationFails(true);
    const bool result = rig.algo.ResetPanel();
    orvane::SetLFDUtilityCreationFails(false);
    EXPECT_FALSE(result);
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_EQ(rig.algo.m_displayKind, 0);
}

// A display whose picture-mode answers echo another command (late answers to earlier ones) and
// carry a mode of the 0x16 family.
class OtherEchoPictureDisplay : public sim::ClassicDisplay {
public:
    using sim::ClassicDisplay::ClassicDisplay;
    sim::Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) override {
        sim::Reply reply = sim::ClassicDisplay::OnCommand(command, data);
        if (command == 0x71 && data.empty() && reply && reply->size() > 6) {
            (*reply)[5] = 0x92;
            (*reply)[6] = 0x20;
        }
        return reply;
    }
};

// Kind 3, not K-Series, model 0x60: the picture step queries the mode and picks 5 or 0x16.
struct PictureCase {
    const char* label;
    std::uint8_t currentMode;
    sim::Fault::Kind fault;  // on the first 0x71 query
    bool wrongEcho;
    Seq picture;  // traffic of the picture step
    std::vector<std::uint32_t> waits;
    std::uint8_t modeAfter;
    bool otherEcho = false;  // every answer echoes another command
};

const PictureCase kPictureCases[] = {
    {"mode 5 kept", 0x05, sim::Fault::Kind::None, false, {"?71"}, {100, 6000}, 0x05},
    {"mode 0x16 kept", 0x16, sim::Fault::Kind::None, false, {"?71"}, {100, 6000}, 0x16},
    {"mode 0x0A to 5", 0x0A, sim::Fault::Kind::None, false, {"?71", "71:05"}, {100, 6000}, 0x05},
    {"mode 0x20 to 0x16", 0x20, sim::Fault::Kind::None, false, {"?71", "71:16"}, {100, 6000}, 0x16},
    {"refused query", 0x0A, sim::Fault::Kind::Refuse, false, {"?71"}, {100, 6000}, 0x0A},
    {"silent display", 0x0A, sim::Fault::Kind::NoReply, false, {"?71"}, {6000}, 0x0A},
    {"wrong echo asked again", 0x20, sim::Fault::Kind::None, true, {"?71", "?71", "71:16"}, {500, 100, 6000}, 0x16},
    {"answers to another command are no answer", 0x05, sim::Fault::Kind::None, false, {"?71", "?71"}, {500, 6000},
     0x05, true},
};

TEST(ResetPanel, ConditionalPictureMode) {
    for (const auto& c : kPictureCases) {
        SCOPED_TRACE(c.label);
        orvane::ScopedLFDModels models({orvane::LFDModel{0x60, "Tarvik60", 3, false, false, false, false}});
        sim::RecordSettings rs;
        rs.modelCode = 0x60;
        rs.modelName = "Tarvik60";
        sim::ClassicSettings ds;
        ds.kind = 3;
        ds.pictureMode = c.currentMode;
        ds.wrongPictureEchoOnce = c.wrongEcho;
        MeterlessClassicRig rig(ds, rs);
        if (c.fault != sim::Fault::Kind::None) rig.handler.Faults().OnCommand(0x71, sim::Fault{c.fault, 0}, 1);
        OtherEchoPictureDisplay otherEcho(ds);
        if (c.otherEcho) rig.handler.SetModel(&otherEcho);

        rig.algo.ResetPanel();
        EXPECT_EQ(rig.Sent(), Join(c.picture, Join({"9F:00", "92:00", "58:64"}, kKind3Gains)));
        EXPECT_EQ(rig.clock.WaitLengths(), c.waits);
        EXPECT_EQ(c.otherEcho ? otherEcho.PictureMode() : rig.display.PictureMode(), c.modeAfter);
        rig.handler.SetModel(&rig.display);
    }
}

TEST(DisableSetting84, ClearsOnlyAnAcceptedOneOutsideVideoWalls) {
    const struct {
        const char* label;
        std::uint8_t value;
        bool ffForm;
        bool featureInfo;
        int videoWallMode;
        bool cleared;
    } cases[] = {
        {"value 1", 1, false, true, 0, true},
        {"value 2", 2, false, true, 0, false},
        {"video wall", 1, false, true, 2, false},
        {"no feature info", 1, false, false, 0, false},
        // The 0xFF form carries the value where the acknowledgement is looked for.
        {"0xFF form", 1, true, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sim::ClassicSettings ds;
        ds.setting84 = c.value;
        ds.setting84FFForm = c.ffForm;
        sim::RecordSettings rs;
        rs.hasFeatureInfo = c.featureInfo;
        rs.videoWallMode = c.videoWallMode;
        MeterlessClassicRig rig(ds, rs);
        rig.algo.DisableSetting84();
        EXPECT_EQ(rig.display.Setting84(), c.cleared ? 0 : c.value);
        EXPECT_EQ(rig.Sent(), c.cleared ? Seq({"?84", "84:00"}) : Seq({"?84"}));
        EXPECT_TRUE(rig.clock.WaitLengths().empty());
    }
}

// A reply that does not answer the 0x84 query with an accepted value is no reason to clear the
// user's setting, whatever its value byte holds.
TEST(DisableSetting84, StrayRepliesLeaveTheUsersSetting) {
    for (const stray_query::StrayCase& c : stray_query::kStrays) {
        SCOPED_TRACE(c.name);
        sim::ClassicSettings ds;
        ds.setting84 = 2;
        sim::RecordSettings rs;
        rs.hasFeatureInfo = true;
        MeterlessClassicRig rig(ds, rs);
        stray_query::StrayQueryDisplay<sim::ClassicDisplay> display(ds, 0x84, c.stray, 1);
        rig.handler.SetModel(&display);
        rig.algo.DisableSetting84();
        EXPECT_EQ(display.Setting84(), 2);
        rig.handler.SetModel(&rig.display);
    }
}

}  // namespace
