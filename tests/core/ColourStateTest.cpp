// The save and the restore of the colour state a run changes, on a simulated kind-4 display: the
// values read and those not read, and the register list the display loads at start-up (its own,
// none, an erased or foreign one, one that cannot be read).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "TransportTestRig.h"
#include "orvane/core/ColourRegisters.h"
#include "tests/sim/StoredColours.h"

namespace {

using orvane::ColourState;
using orvane::OnReadFailure;
using orvane::StoredList;
using stored_colours::kEntries;
using stored_colours::kRegisters;
using Values = std::array<int, 12>;  // 0x40..0x48, then 0x55..0x57

// What the list holds from an earlier calibration, what the user had set when the run started,
// and what the run left in the registers.
constexpr Values kStored = {0x9000, 0x0200, 0x0001, 0x0002, 0xE000, 0x0003,
                            0x0004, 0x0005, 0xD000, 0x0010, 0x0020, 0x0030};
constexpr Values kFound = {0x8123, 0x0100, 0x0011, 0x0022, 0xF0FF, 0x0040,
                           0x0033, 0x0044, 0xF000, 0x01FF, 0x007F, 0x0300};
constexpr Values kLeftByRun = {0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0};

constexpr std::uint8_t kFpgaRead = 0x10;
constexpr std::uint8_t kFpgaWrite = 0x90;
constexpr std::uint8_t kEepromRead = 0x00;
constexpr std::uint8_t kEepromBlockRead = 0x01;

void SetRegisters(sim::Kind4Display& d, const Values& v) {
    for (std::size_t i = 0; i < kRegisters.size(); ++i) d.SetRegister(kRegisters[i], v[i]);
}

// The values the stored entries of the twelve registers hold.
Values StoredValues(const sim::Kind4Display& d) {
    Values out{};
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        const int at = orvane::ListEntryAddress(kEntries[i]);
        out[i] = d.Eeprom(at + 2) * 256 + d.Eeprom(at + 3);
    }
    return out;
}

// Reads the twelve registers into a state, the reads of `unread` refused.
ColourState Save(transport_test::ConnectedRig& rig, const std::vector<int>& unread, OnReadFailure onFailure,
                 bool* all = nullptr) {
    rig.Refuse([&unread](const sim::RegisterAccess& a) {
        if (a.sub != kFpgaRead) return false;
        for (int reg : unread)
            if (a.address == reg) return true;
        return false;
    });
    ColourState state;
    const bool read = orvane::SaveColourState(&rig.helper, kRegisters, state, onFailure);
    if (all != nullptr) *all = read;
    rig.Refuse([](const sim::RegisterAccess&) { return false; });
    return state;
}

int Saved(const ColourState& s, std::size_t i) { return i < 9 ? s.matrix[i] : s.offsets[i - 9]; }

TEST(SaveColourState, AFailedReadLeavesItsValueUnreadAndStopsOrGoesOnAsAsked) {
    struct Case {
        const char* what;
        std::vector<int> refused;
        OnReadFailure onFailure;
        bool all;
        std::size_t firstUnread;  // under Stop: this slot and every later one are unread
    };
    const Case cases[] = {
        {"every read answers", {}, OnReadFailure::Stop, true, 12},
        {"green gain, stop", {0x44}, OnReadFailure::Stop, false, 4},
        {"first register, stop", {0x40}, OnReadFailure::Stop, false, 0},
        {"last offset, stop", {0x57}, OnReadFailure::Stop, false, 11},
        {"green gain and an offset, go on", {0x44, 0x56}, OnReadFailure::GoOn, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transport_test::ConnectedRig rig;
        SetRegisters(rig.display, kFound);
        bool all = false;
        const ColourState s = Save(rig, c.refused, c.onFailure, &all);
        EXPECT_EQ(all, c.all);
        for (std::size_t i = 0; i < 12; ++i) {
            bool refused = false;
            for (int reg : c.refused) refused = refused || reg == kRegisters[i];
            const bool read = !refused && i < c.firstUnread;
            EXPECT_EQ(Saved(s, i), read ? kFound[i] : -1) << kRegisters[i];
        }
    }
}

// What the display loads from its EEPROM at start-up before the run.
enum class List {
    Own,          // its own list, 0x81 set
    OwnByImage,   // its own list, 0x81 = 0 but the uniformity image complete
    None,         // 0x81, 0x82, 0x83 are 0
    Erased,       // the erased EEPROM: 0x81 and the entries read 0xFF
    Foreign,      // 0x81 set, but the green gain's entry names another register
    FlagUnread,   // its own list, but the read of 0x81 is refused
    EntryUnread,  // its own list, but the entries cannot be read
};

struct RestoreCase {
    const char* what;
    List list;
    StoredList mode;
    std::vector<int> unread;  // registers whose save read was refused
    int refusedWrite;         // register whose restore write is refused, -1 none
    bool result;
    bool listRewritten;
};

void Prepare(sim::Kind4Display& d, List list) {
    if (list == List::Erased) return;
    if (list == List::None) {
        stored_colours::NothingStored(d);
        return;
    }
    SetRegisters(d, kStored);
    d.StoreRegisterList();
    if (list == List::OwnByImage) {
        d.SetEeprom(orvane::kRegisterListFlag, 0);
        d.SetEeprom(orvane::kNucImageFlag, 1);
    }
    if (list == List::Foreign) d.SetEeprom(orvane::ListEntryAddress(orvane::ListEntryOf(0x44)) + 1, 0x52);
}

TEST(RestoreColourState, PutsBackWhatWasReadAndRewritesOnlyAListOfTheDisplaysOwn) {
    const std::vector<int> some = {0x41, 0x44, 0x57};  // an off-diagonal entry, a gain, an offset
    const std::vector<int> colourValues = {0x40, 0x44, 0x48, 0x55, 0x56, 0x57};
    const std::vector<int> all(kRegisters.begin(), kRegisters.end());
    const RestoreCase cases[] = {
        {"own list", List::Own, StoredList::FollowRegisters, {}, -1, true, true},
        {"own list, some values unread", List::Own, StoredList::FollowRegisters, some, -1, true, true},
        {"own list, only the off-diagonal entries read", List::Own, StoredList::FollowRegisters, colourValues, -1,
         true, true},
        {"own list, nothing read", List::Own, StoredList::FollowRegisters, all, -1, true, false},
        {"own list through the uniformity image", List::OwnByImage, StoredList::FollowRegisters, {}, -1, true, true},
        {"own list, left alone", List::Own, StoredList::Leave, {}, -1, true, false},
        {"own list, a gain write refused", List::Own, StoredList::FollowRegisters, {}, 0x44, false, false},
        {"own list, an offset write refused", List::Own, StoredList::FollowRegisters, {}, 0x55, false, false},
        {"no list", List::None, StoredList::FollowRegisters, {}, -1, true, false},
        {"no list, some values unread", List::None, StoredList::FollowRegisters, some, -1, true, false},
        {"erased EEPROM", List::Erased, StoredList::FollowRegisters, {}, -1, false, false},
        {"erased EEPROM, left alone", List::Erased, StoredList::Leave, {}, -1, true, false},
        {"foreign entry", List::Foreign, StoredList::FollowRegisters, {}, -1, false, false},
        {"foreign entry of a value not read", List::Foreign, StoredList::FollowRegisters, {0x44}, -1, true, true},
        {"list flag unread", List::FlagUnread, StoredList::FollowRegisters, {}, -1, false, false},
        {"entries unread", List::EntryUnread, StoredList::FollowRegisters, {}, -1, false, false},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        transport_test::ConnectedRig rig;
        sim::Kind4Display& d = rig.display;
        Prepare(d, c.list);
        const Values storedBefore = StoredValues(d);
        SetRegisters(d, kFound);
        const ColourState saved = Save(rig, c.unread, OnReadFailure::GoOn);
        SetRegisters(d, kLeftByRun);
        const std::size_t eepromWritesBefore = d.EepromWrites().size();
        rig.Refuse([&c](const sim::RegisterAccess& a) {
            if (a.sub == kFpgaWrite) return a.address == c.refusedWrite;
            if (c.list == List::FlagUnread) return a.sub == kEepromRead && a.address == orvane::kRegisterListFlag;
            if (c.list == List::EntryUnread) return a.sub == kEepromBlockRead;
            return false;
        });

        EXPECT_EQ(orvane::RestoreColourState(&rig.helper, saved, c.mode), c.result);

        // The gains and offsets read are back, to the bit; the off-diagonal entries are not this
        // function's to write.
        for (std::size_t i = 0; i < 12; ++i) {
            const int reg = kRegisters[i];
            const bool colourValue = reg == 0x40 || reg == 0x44 || reg == 0x48 || reg >= 0x55;
            const bool back = colourValue && Saved(saved, i) >= 0 && reg != c.refusedWrite;
            EXPECT_EQ(d.Register(reg), back ? kFound[i] : kLeftByRun[i]) << reg;
        }
        const std::vector<sim::Kind4Display::EepromWrite> writes(d.EepromWrites().begin() + eepromWritesBefore,
                                                                 d.EepromWrites().end());
        if (!c.listRewritten) {
            EXPECT_TRUE(writes.empty());
            EXPECT_EQ(StoredValues(d), storedBefore);
            continue;
        }
        // One bracket: the flag goes to 0 first and to 1 last.
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes.front().address, orvane::kRegisterListFlag);
        EXPECT_EQ(writes.front().value, 0);
        EXPECT_EQ(writes.back().address, orvane::kRegisterListFlag);
        EXPECT_EQ(writes.back().value, 1);
        // The display comes up with the values read, and with what its list held for the others.
        d.PowerCycle();
        for (std::size_t i = 0; i < 12; ++i) {
            // A foreign entry loads into the register it names, not into its own.
            if (c.list == List::Foreign && kRegisters[i] == 0x44) continue;
            EXPECT_EQ(d.Register(kRegisters[i]), Saved(saved, i) >= 0 ? kFound[i] : storedBefore[i]) << kRegisters[i];
        }
    }
}

}  // namespace
