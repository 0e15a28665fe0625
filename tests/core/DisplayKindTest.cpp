// The model and panel groups the engines treat apart, and the classic picture-mode table. Each
// model group is checked over every model code, so a code added to or dropped from a group fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "orvane/core/DisplayKind.h"
#include "sim/DisplayRecord.h"

namespace {

// A predicate and the codes it must accept. The two ways of belonging are combined: the listed
// members, and an open range upwards for groups that also take in later codes.
struct ModelGroup {
    const char* name;
    bool (*inGroup)(int);
    std::vector<int> members;
    int openFrom;  // every code from here up is in the group as well; 0: none
};

TEST(DisplayKind, EachModelGroupHoldsExactlyItsModels) {
    // The expected lists are written out in full rather than derived from one another, so a change
    // to a shared group shows up in each predicate it reaches. IsRestoreFirstOr68, for example,
    // repeats the restore-first codes and adds 0x68.
    const ModelGroup groups[] = {
        {"IsRestoreFirstModel", orvane::IsRestoreFirstModel, {0x4A, 0x51, 0x53, 0x59, 0x5C, 0x60, 0x63, 0x67}, 0},
        {"IsRestoreFirstOr68", orvane::IsRestoreFirstOr68, {0x4A, 0x51, 0x53, 0x59, 0x5C, 0x60, 0x63, 0x67, 0x68}, 0},
        {"TakesPictureModeFirst", orvane::TakesPictureModeFirst, {0x46, 0x49, 0x4A, 0x4D}, 0x50},
        {"IsSourceStatusModel", orvane::IsSourceStatusModel, {0x52, 0x62}, 0},
        {"TakesLongColourReset", orvane::TakesLongColourReset, {0x52, 0x5D, 0x62}, 0},
        {"IsBlockWriteModel", orvane::IsBlockWriteModel, {0x4E}, 0},
        {"IsBulkTransportModel", orvane::IsBulkTransportModel, {0x56, 0x61}, 0},
        {"ClearsFrostAfterMaxLuminance", orvane::ClearsFrostAfterMaxLuminance, {0x56}, 0},
        {"TakesKind3ModeFromQuery", orvane::TakesKind3ModeFromQuery, {0x5C, 0x60, 0x63, 0x67, 0x68}, 0},
        {"KeepsKind3PictureMode", orvane::KeepsKind3PictureMode, {0x51}, 0},
    };
    for (const ModelGroup& g : groups) {
        // Runs one step beyond the byte range on both sides, so -1 and 0x100 are checked too. -1
        // belongs to no group, while 0x100 belongs to the group with an open range.
        for (int code = -1; code <= 0x100; ++code) {
            const bool listed = std::find(g.members.begin(), g.members.end(), code) != g.members.end();
            // The test for 0 is needed because otherwise every code from 0 up would be expected in
            // a group without an open range. With openFrom 0x50, code 0x4F is expected outside and
            // 0x50 inside.
            const bool expected = listed || (g.openFrom != 0 && code >= g.openFrom);
            EXPECT_EQ(g.inGroup(code), expected) << g.name << " model 0x" << std::hex << code;
        }
    }
}

// Code and name must both match. The rows vary one thing at a time: a neighbouring code, the
// letter case, a missing last letter, a trailing space and an empty name each turn the answer to
// false.
TEST(DisplayKind, OnlyTheExactKestravaNameOnItsCodeKeepsItsPictureMode) {
    const struct {
        int code;
        const char* name;
        bool expected;
    } cases[] = {
        {0x41, "Kestrava400QZ", true},   {0x40, "Kestrava400QZ", false}, {0x42, "Kestrava400QZ", false},
        {0x41, "kestrava400qz", false},  {0x41, "Kestrava400Q", false},  {0x41, "Kestrava400QZ ", false},
        {0x41, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvane::KeepsItsPictureMode(c.code, c.name), c.expected) << c.code << " '" << c.name << "'";
    }
}

// Sets just the three values the panel checks depend on; the other settings keep their defaults.
sim::DisplayRecord Record(bool featureInfo, bool displayKind, int panelType) {
    sim::RecordSettings settings;
    settings.hasFeatureInfo = featureInfo;
    settings.hasDisplayKind = displayKind;
    settings.panelType = panelType;
    return sim::DisplayRecord(settings);
}

// The two groups need different flags. Panel types 19 and 21 count as soon as the record has
// feature info, while 7 and 8 also need the display kind: without it, type 19 is still accepted
// but type 7 is not.
TEST(DisplayKind, PanelGroups) {
    const struct {
        bool featureInfo;
        bool displayKind;
        int panelType;
        bool panel1921;
        bool panel78;  // with the library saying no
    } cases[] = {
        {true, true, 6, false, false},    {true, true, 7, false, true},     {true, true, 8, false, true},
        {true, true, 9, false, false},    {true, true, 18, false, false},   {true, true, 19, true, false},
        {true, true, 20, false, false},   {true, true, 21, true, false},    {true, true, 22, false, false},
        {true, false, 7, false, false},   {true, false, 19, true, false},   {false, true, 8, false, false},
        {false, true, 21, false, false},  {false, false, 19, false, false},
    };
    for (const auto& c : cases) {
        sim::DisplayRecord record = Record(c.featureInfo, c.displayKind, c.panelType);
        SCOPED_TRACE(testing::Message() << "feature " << c.featureInfo << " kind " << c.displayKind << " panel "
                                        << c.panelType);
        EXPECT_EQ(orvane::IsPanel1921(&record), c.panel1921);
        // With the library saying no, the record alone decides; a yes from the library wins
        // whatever the record holds, as the next check shows.
        EXPECT_EQ(orvane::IsPanel78(false, record), c.panel78);
        EXPECT_TRUE(orvane::IsPanel78(true, record));
    }
    // A null record is a permitted input and means the panel is not in the group.
    EXPECT_FALSE(orvane::IsPanel1921(nullptr));
}

// The display reset takes the record's panel type only when the record's kind was taken, whatever
// the record's flags say otherwise.
TEST(DisplayKind, ResetPanel78CountsTheRecordOnlyWithItsKind) {
    const struct {
        bool recordKind;
        int panelType;
        bool expected;
    } cases[] = {
        {true, 6, false}, {true, 7, true}, {true, 8, true}, {true, 9, false}, {false, 7, false}, {false, 8, false},
    };
    for (const auto& c : cases) {
        // Both flags are off, so the result can come only from recordKind and the panel type.
        // IsPanel78 would reject such a record even with type 7.
        sim::DisplayRecord record = Record(false, false, c.panelType);
        EXPECT_EQ(orvane::IsPanel78AfterRecordKind(false, c.recordKind, record), c.expected)
            << c.recordKind << " panel " << c.panelType;
        EXPECT_TRUE(orvane::IsPanel78AfterRecordKind(true, c.recordKind, record));
    }
}

using How = orvane::ClassicPictureStep::How;

TEST(DisplayKind, ClassicPictureModeTable) {
    // The rows pin down which rule wins. For kind 1 the exact name on 0x41 comes before the K
    // series, and the K series before the panel question. For kind 3 the K series gives 0x15 even
    // on 0x51, 0x53 and 0x5C, which have rules of their own otherwise. Kinds 0, 2 and 4 give no
    // step.
    const struct {
        int kind;
        int code;
        const char* name;
        bool kSeries;
        bool panel78;
        How how;
        int mode;  // Send: the mode; FromQuery: the highest mode that goes to 5
        bool asksPanel;
    } cases[] = {
        {1, 0x41, "Kestrava400QZ", false, true, How::None, 0, false},
        {1, 0x41, "Kestrava400QZ", true, false, How::None, 0, false},
        {1, 0x41, "Other", false, false, How::Send, 0x10, true},
        {1, 0x41, "Other", false, true, How::Send, 0x16, true},
        {1, 0x45, "Dravo45", true, true, How::Send, 0x10, false},
        {1, 0x53, "", false, false, How::Send, 0x10, true},
        {1, 0x5C, "", false, false, How::Send, 0x10, true},
        {1, 0x51, "", false, false, How::Send, 0x10, true},
        {3, 0x53, "", true, false, How::Send, 0x15, false},
        {3, 0x5C, "", true, false, How::Send, 0x15, false},
        {3, 0x51, "", true, false, How::Send, 0x15, false},
        {3, 0x53, "", false, true, How::Send, 0x16, false},
        {3, 0x52, "", false, false, How::Send, 0x15, false},
        {3, 0x54, "", false, false, How::Send, 0x15, false},
        {3, 0x51, "", false, false, How::None, 0, false},
        {3, 0x50, "", false, false, How::Send, 0x15, false},
        {3, 0x5C, "", false, false, How::FromQuery, 0x0F, false},
        {3, 0x60, "", false, false, How::FromQuery, 0x0F, false},
        {3, 0x63, "", false, false, How::FromQuery, 0x0F, false},
        {3, 0x67, "", false, false, How::FromQuery, 0x0F, false},
        {3, 0x68, "", false, false, How::FromQuery, 0x0F, false},
        {3, 0x5B, "", false, false, How::Send, 0x15, false},
        {3, 0x69, "", false, false, How::Send, 0x15, false},
        {3, 0x43, "Tarvik43", false, true, How::Send, 0x15, false},
        {3, 0x41, "Kestrava400QZ", false, false, How::Send, 0x15, false},
        {2, 0x47, "Zelt47", false, true, How::None, 0, false},
        {4, 0x70, "", false, false, How::None, 0, false},
        {0, 0x53, "", false, false, How::None, 0, false},
    };
    for (const auto& c : cases) {
        // Counts how often the callback runs, so the table can check the cost of a decision as
        // well as its result.
        int asked = 0;
        const orvane::ClassicPictureStep step =
            orvane::ClassicPictureMode(c.kind, c.code, c.name, c.kSeries, [&] {
                ++asked;
                return c.panel78;
            });
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " model 0x" << std::hex << c.code << " '" << c.name
                                        << "' K " << c.kSeries << " panel78 " << c.panel78);
        EXPECT_EQ(step.how, c.how);
        // The mode column is compared with a different field depending on the kind of step; for
        // None it has no meaning and is not checked.
        if (c.how == How::Send) {
            EXPECT_EQ(step.mode, c.mode);
        } else if (c.how == How::FromQuery) {
            EXPECT_EQ(step.highestForFive, c.mode);
        }
        // The panel-7/8 question costs a library call: it is asked only where it decides the mode.
        EXPECT_EQ(asked, c.asksPanel ? 1 : 0);
    }
}

}  // namespace
