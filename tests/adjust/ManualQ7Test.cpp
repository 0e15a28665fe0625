// Manual adjustments of a colour-engine display against the simulated kind-4 display: the
// hand-framed register write with its EEPROM mirror, the picture mode of ExecuteCalibration, and
// the records, removals and resets that go through the FPGA registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/adjust/ManualCalibration.h"
#include "tests/sim/PowerCycleLight.h"
#include "sim/Kind4Display.h"
#include "sim/Replies.h"
#include "sim/World.h"
#include "tests/adjust/ManualRig.h"

namespace {

// The host's record and the model handed to the rig share kModel, and the record and the display
// share kSetId, so both ends agree on the id. The hand-built frame below also carries kSetId as
// its third byte.
constexpr int kModel = 0x70;
constexpr int kSetId = 3;

sim::WorldSettings Q7World() {
    sim::WorldSettings ws;
    ws.record.modelCode = kModel;
    ws.record.setId = kSetId;
    return ws;
}

sim::Kind4Settings Q7Display() {
    sim::Kind4Settings ds;
    ds.setId = kSetId;
    return ds;
}

// A kind-4 display on the simulated host and a ManualCalibration set up on it (on the heap: it
// holds the large engine). The display keeps its user's settings in the register list it loads at
// start-up. The handler's log starts empty.
struct ManualQ7Rig : manual_rig::ManualRig<sim::Kind4Display, sim::Kind4Settings> {
    explicit ManualQ7Rig(sim::Kind4Settings ds = Q7Display()) : ManualRig(orvane::LFDModel{kModel, "", 4}, Q7World(), ds) {
        // The list goes in before Attach, so each test starts with a list the display takes as its
        // own. A test that wants no list, or a foreign one, has to overwrite the EEPROM bytes
        // after the rig is built.
        display.StoreRegisterList();
        Attach(9, false);
    }

    // 0xE1 frames that reached the display, from `first` on.
    std::vector<std::vector<std::uint8_t>> RegisterFrames(std::size_t first = 0) const {
        std::vector<std::vector<std::uint8_t>> out;
        const auto& frames = display.RawFrames();
        // `first` counts all raw frames, not only the 0xE1 ones. The size check keeps the index in
        // range and drops frames too short to hold the sub-command in byte 4.
        for (std::size_t i = first; i < frames.size(); ++i)
            if (frames[i].size() > 4 && frames[i][1] == 0xE1) out.push_back(frames[i]);
        return out;
    }
    // Handler calls of one kind carrying one command.
    int Count(sim::HandlerCall::Op op, std::uint8_t command) const {
        int n = 0;
        // CallsOf mixes both directions of a command. The op tells them apart, such as the 0x71
        // query (Get) from the 0x71 that sets the mode (Send).
        for (const auto& c : world.handler.CallsOf(command)) n += c.op == op ? 1 : 0;
        return n;
    }
    // Refuses (or silences) the register accesses that match.
    void FailFrames(std::function<bool(const sim::RegisterAccess&)> match,
                    sim::Kind4RawFault::Kind kind = sim::Kind4RawFault::Kind::Refuse) {
        // Both captures are copies because the hook runs long after this function has returned. A
        // default-built Kind4RawFault lets the access through.
        display.SetAccessFaultHook([match, kind](const sim::RegisterAccess& a) {
            return match(a) ? sim::Kind4RawFault{kind} : sim::Kind4RawFault{};
        });
    }
};

// The hooks in these tests tell accesses apart by sub-command: 0x10 reads a register and 0x90
// writes one, while 0x00 reads an EEPROM byte and 0x80 writes one.
bool IsRead(const sim::RegisterAccess& a, int reg) {
    return a.sub == 0x10 && a.address == reg;
}

// Keeps the order of the writes, so a comparison checks the sequence as well as the bytes.
std::vector<std::pair<int, int>> EepromLog(const sim::Kind4Display& d) {
    std::vector<std::pair<int, int>> out;
    for (const auto& w : d.EepromWrites()) out.emplace_back(w.address, w.value);
    return out;
}

// ---- The register write ------------------------------------------------------------------------

TEST(ManualQ7Write, GainWriteSendsOneFrameAndRewritesItsEepromEntry) {
    ManualQ7Rig rig;
    rig.cal->SetCommandAndData(0x44, 300);
    ASSERT_TRUE(rig.cal->ExecuteCalibration());

    const auto frames = rig.RegisterFrames();
    ASSERT_FALSE(frames.empty());
    // The value travels as 300 * 128 = 38400 = 0x9600, high byte first. The length byte 0x05
    // counts the five bytes from 0x90 to the low value byte. The checksum leaves out the leading
    // 0xAA and keeps the low byte of the sum: 595 gives 0x53.
    const std::uint8_t sum = static_cast<std::uint8_t>(0xE1 + kSetId + 0x05 + 0x90 + 0x00 + 0x44 + 0x96 + 0x00);
    EXPECT_EQ(frames[0], (std::vector<std::uint8_t>{0xAA, 0xE1, kSetId, 0x05, 0x90, 0x00, 0x44, 0x96, 0x00, sum}));
    EXPECT_EQ(rig.display.Register(0x44), 300 * 128);
    // The flag at 0x81 drops to 0 before the entry is touched and returns to 1 only after its
    // fourth byte, so a rewrite that stops halfway leaves a list marked as not valid. Entries are
    // four bytes from 0xC904 on, here entry 14: 0xC904 + 4 * 14 = 0xC93C.
    EXPECT_EQ(EepromLog(rig.display), (std::vector<std::pair<int, int>>{
                                          {0x81, 0}, {0xC93C, 0}, {0xC93D, 0x44}, {0xC93E, 0x96}, {0xC93F, 0}, {0x81, 1}}));
    EXPECT_EQ(rig.display.EepromBytes(0xC93C, 4), (std::vector<int>{0x00, 0x44, 0x96, 0x00}));
}

// What the display loads at start-up decides the mirror: where it loads no list (0x81 = 0), or one
// that is not its own (an erased EEPROM, an entry naming another register), only the register
// changes, so those bytes never become a list the display and the next calibration take as the
// user's; the value lasts until power-off. Only a flag that cannot be read fails the write.
TEST(ManualQ7Write, WithoutAListOfItsOwnOnlyTheRegisterChanges) {
    struct Case {
        const char* what;
        int flag;         // 0x81
        bool erased;      // the list's bytes read 0xFF, as an erased EEPROM does
        int entryReg;     // register byte of entry 22 (0x56's), -1 to leave it
        bool flagReadable;
        bool result;
    };
    // Only the silent flag read makes the call return false. In the other rows the missing or
    // foreign list is a normal state and the write counts as done.
    const Case cases[] = {{"no list stored", 0, false, -1, true, true},
                          {"flag unreadable", 1, false, -1, false, false},
                          {"erased EEPROM", 0xFF, true, -1, true, true},
                          {"foreign entry", 1, false, 0x57, true, true}};
    for (const Case& c : cases) {
        ManualQ7Rig rig;
        if (c.erased) {
            for (int a = 0x80; a <= 0x83; ++a) rig.display.SetEeprom(a, 0xFF);
            for (int a = 0xC900; a < 0xC904 + 4 * 29; ++a) rig.display.SetEeprom(a, 0xFF);
        }
        // Set after the erase loop, so the row's flag wins. For the erased row it is the same
        // 0xFF.
        rig.display.SetEeprom(0x81, c.flag);
        // Entry 22 starts at 0xC904 + 4 * 22 = 0xC95C and its second byte names the register. With
        // 0x57 there, the entry no longer belongs to 0x56.
        if (c.entryReg >= 0) rig.display.SetEeprom(0xC95D, c.entryReg);
        if (!c.flagReadable) {
            rig.FailFrames([](const sim::RegisterAccess& a) { return a.sub == 0x00 && (a.address & 0xFF) == 0x81; },
                           sim::Kind4RawFault::Kind::Silent);
        }
        // Taken after all the seeding, so the comparison at the end shows any change the
        // calibration makes to the 29 entries.
        const std::vector<int> list = rig.display.EepromBytes(0xC904, 4 * 29);
        rig.cal->SetCommandAndData(0x56, 20);
        EXPECT_EQ(rig.cal->ExecuteCalibration(), c.result) << c.what;
        // Holds for the failing row too: the register has its new content, 20 * 128 = 2560, and is
        // not put back when the flag cannot be read.
        EXPECT_EQ(rig.display.Register(0x56), 20 * 128) << c.what;
        EXPECT_TRUE(rig.display.EepromWrites().empty()) << c.what;
        EXPECT_EQ(rig.display.Eeprom(0x81), c.flag) << c.what;
        EXPECT_EQ(rig.display.EepromBytes(0xC904, 4 * 29), list) << c.what;
    }
}

struct ScaleCase {
    int reg;
    int value;
    int content;       // register content the display ends with
    int mirrorEntry;   // EEPROM address of the register's list entry, 0 when none is kept
};

class ManualQ7Scale : public ::testing::TestWithParam<ScaleCase> {};

// The content is the value times 128, held within 0 and 0xFFFF. A mirrored entry repeats it as 0,
// register, high byte, low byte.
TEST_P(ManualQ7Scale, DisplayHoldsTheScaledValueAndOnlyGainsAndOffsetsAreMirrored) {
    const ScaleCase c = GetParam();
    ManualQ7Rig rig;
    // A start content that no row expects, so the rows ending at 0x0000 still prove that a write
    // took place.
    rig.display.SetRegister(c.reg, 0x1234);
    rig.cal->SetCommandAndData(c.reg, c.value);
    ASSERT_TRUE(rig.cal->ExecuteCalibration());
    EXPECT_EQ(rig.display.Register(c.reg), c.content);
    if (c.mirrorEntry == 0) {
        EXPECT_TRUE(rig.display.EepromWrites().empty());
    } else {
        EXPECT_EQ(rig.display.EepromBytes(c.mirrorEntry, 4),
                  (std::vector<int>{0, c.reg, (c.content >> 8) & 0xFF, c.content & 0xFF}));
        // The flag has to be back at 1, or the display would not load the rewritten list at its
        // next start.
        EXPECT_EQ(rig.display.Eeprom(0x81), 1);
    }
}

// 511 * 128 = 0xFF80 is the largest product that fits. 512 gives 0x10000 and becomes 0xFFFF, 600
// gives 0x12C00 and would wrap to 0x2C00, and -5 ends at 0. The rows for 0xF1, 0xE1 and 0x52 scale
// in the same way but have no list entry.
INSTANTIATE_TEST_SUITE_P(
    Values, ManualQ7Scale,
    ::testing::Values(ScaleCase{0x40, 512, 0xFFFF, 0xC92C}, ScaleCase{0x48, -5, 0x0000, 0xC94C},
                      ScaleCase{0x55, 511, 0xFF80, 0xC954}, ScaleCase{0x56, 3, 0x0180, 0xC95C},
                      ScaleCase{0x57, 0, 0x0000, 0xC964},
                      // Above full scale the content saturates instead of wrapping to a small gain.
                      ScaleCase{0x40, 600, 0xFFFF, 0xC92C}, ScaleCase{0xF1, 2, 0x0100, 0},
                      ScaleCase{0xE1, 512, 0xFFFF, 0}, ScaleCase{0x52, 8, 0x0400, 0}));

struct FailCase {
    const char* name;
    sim::Fault::Kind kind;
    std::uint64_t silence;  // what an unanswered send costs: its timeout
};

class ManualQ7Unanswered : public ::testing::TestWithParam<FailCase> {};

// A register write is sent at most five times. The second send follows the first failure at once;
// after each later failure, the fifth included, 200 ms pass, which makes the four waits. With a
// silence of 2000 ms the sends fall at 0, 2000, 4200, 6400 and 8600, and the call returns at
// 10800.
TEST_P(ManualQ7Unanswered, FiveSendsFourWaitsAndNothingStored) {
    ManualQ7Rig rig;
    rig.world.handler.Faults().OnCommand(0xE1, sim::Fault{GetParam().kind, 0});
    // A content that differs from 300 * 128, so the check below can tell that the register was
    // left alone.
    rig.display.SetRegister(0x44, 0x1111);
    rig.cal->SetCommandAndData(0x44, 300);
    const auto start = rig.world.clock.NowMs();

    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    std::vector<std::uint64_t> sentAt;
    for (const auto& c : rig.world.handler.CallsOf(0xE1)) sentAt.push_back(c.timeMs - start);
    const std::uint64_t t = GetParam().silence;
    EXPECT_EQ(sentAt, (std::vector<std::uint64_t>{0, t, 200 + 2 * t, 400 + 3 * t, 600 + 4 * t}));
    EXPECT_EQ(rig.world.clock.NowMs() - start, 800u + 5 * t);
    EXPECT_EQ(rig.display.Register(0x44), 0x1111);
    // The mirror follows only an accepted register write; otherwise the list would hold a value
    // the display never took.
    EXPECT_TRUE(rig.display.EepromWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ManualQ7Unanswered,
                         ::testing::Values(FailCase{"Refused", sim::Fault::Kind::Refuse, 0},
                                           FailCase{"Silent", sim::Fault::Kind::NoReply, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManualQ7Write, AcceptedRetryStoresTheValue) {
    ManualQ7Rig rig;
    // The fault covers two sends, so the third of the five possible ones is accepted. The earlier
    // refusals must not keep the value out of the list: 256 * 128 = 0x8000.
    rig.world.handler.Faults().OnCommand(0xE1, sim::Fault{sim::Fault::Kind::Refuse, 0}, 2);
    rig.cal->SetCommandAndData(0x40, 256);
    EXPECT_TRUE(rig.cal->ExecuteCalibration());
    EXPECT_EQ(rig.display.Register(0x40), 0x8000);
    EXPECT_EQ(rig.display.EepromBytes(0xC92C, 4), (std::vector<int>{0, 0x40, 0x80, 0}));
}

TEST(ManualQ7Write, ReplyOfTheHandlersFullSizeIsTakenSafely) {
    ManualQ7Rig rig;
    // The answer to the register write is stretched to kRawReplySize, and the write must still
    // count as accepted. 0xF1 has no list entry, so no mirror step is mixed into the result.
    rig.world.handler.Faults().OnCommand(
        0xE1, sim::Fault{sim::Fault::Kind::Long, static_cast<int>(IVexlCommandHandler::kRawReplySize)});
    rig.cal->SetCommandAndData(0xF1, 4);
    EXPECT_TRUE(rig.cal->ExecuteCalibration());
    EXPECT_EQ(rig.display.Register(0xF1), 4 * 128);
}

TEST(ManualQ7Write, RefusedMirrorWriteFailsAfterTheRegisterChanged) {
    ManualQ7Rig rig;
    // The low byte 0x3D picks 0xC93D, the second byte of the entry for 0x44. By then 0x81 has been
    // cleared and 0xC93C written.
    rig.FailFrames([](const sim::RegisterAccess& a) { return a.sub == 0x80 && (a.address & 0xFF) == 0x3D; });
    rig.cal->SetCommandAndData(0x44, 10);
    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    // The register comes first and is not rolled back, so a false result does not mean that the
    // display is unchanged.
    EXPECT_EQ(rig.display.Register(0x44), 10 * 128);
    // The entry was left half written and the list marked incomplete.
    EXPECT_EQ(rig.display.Eeprom(0x81), 0);
    // 10 * 128 = 0x0500, so the high byte would be 5. Its write comes after the refused one and
    // must not be tried once that has failed.
    EXPECT_NE(rig.display.Eeprom(0xC93E), (10 * 128) >> 8);
}

// Without a SetCommandAndData beforehand the call gives up at the start. Even the picture mode is
// not asked for.
TEST(ManualQ7Write, NothingIsWrittenBeforeAValueIsChosen) {
    ManualQ7Rig rig;
    EXPECT_FALSE(rig.cal->ExecuteCalibration());
    EXPECT_TRUE(rig.world.handler.Calls().empty());
}

// ---- Picture mode of ExecuteCalibration ----------------------------------------------------------

struct ModeCase {
    int current;
    int expected;
    bool sent;
};

class ManualQ7Mode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ManualQ7Mode, WantedModeIsSetOnlyWhenItDiffers) {
    sim::Kind4Settings ds = Q7Display();
    ds.pictureMode = static_cast<std::uint8_t>(GetParam().current);
    ManualQ7Rig rig(ds);
    rig.cal->SetCommandAndData(0xF1, 1);
    EXPECT_TRUE(rig.cal->ExecuteCalibration());
    EXPECT_EQ(rig.display.PictureMode(), GetParam().expected);
    // The mode is queried exactly once and not read back after a change, so a run costs one Get
    // and at most one Send.
    EXPECT_EQ(rig.Count(sim::HandlerCall::Op::Send, 0x71), GetParam().sent ? 1 : 0);
    EXPECT_EQ(rig.Count(sim::HandlerCall::Op::Get, 0x71), 1);
}

// Two modes are left as they are, 5 and 0x16. Of the others, 3 moves to 5, while 6 and 0x20 move
// to 0x16.
INSTANTIATE_TEST_SUITE_P(Modes, ManualQ7Mode,
                         ::testing::Values(ModeCase{3, 5, true}, ModeCase{5, 5, false}, ModeCase{0x16, 0x16, false},
                                           ModeCase{0x20, 0x16, true}, ModeCase{6, 0x16, true}));

// A kind-4 display whose picture-mode replies echo a wrong command byte a number of times.
class WrongEcho : public sim::Kind4Display {
public:
    WrongEcho(sim::Kind4Settings ds, int times) : sim::Kind4Display(ds), m_times(times) {}
    sim::Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) override {
        sim::Reply reply = sim::Kind4Display::OnCommand(command, data);
        // Only the query has no data, so a command that sets the mode passes through unchanged and
        // does not use up a wrong echo. A missing reply is skipped because there is no byte to
        // alter.
        if (command == 0x71 && data.empty() && m_times > 0 && reply) {
            --m_times;
            (*reply)[5] = 0x70;
        }
        return reply;
    }

private:
    int m_times;
};

TEST(ManualQ7ModeQuery, WrongEchoIsAskedAgainAfter500ms) {
    sim::Kind4Settings ds = Q7Display();
    ds.pictureMode = 2;
    ManualQ7Rig rig;
    // This display takes over from the one the rig built, so the mode is read through the returned
    // reference and not through rig.display. It has had no StoreRegisterList call, and the value
    // goes to 0xF1, which needs no list.
    auto& display = rig.world.Emplace<WrongEcho>(ds, 1);
    rig.cal->SetCommandAndData(0xF1, 1);
    EXPECT_TRUE(rig.cal->ExecuteCalibration());
    const auto queries = rig.world.handler.CallsOf(0x71);
    // Three calls: the query with the wrong echo, the repeated query, and the command that moves
    // mode 2 to 5.
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[1].timeMs - queries[0].timeMs, 500u);
    EXPECT_EQ(display.PictureMode(), 5);
}

TEST(ManualQ7ModeQuery, ReplyThatNeverAnswersTheQueryChangesNothing) {
    sim::Kind4Settings ds = Q7Display();
    ds.pictureMode = 2;
    ManualQ7Rig rig;
    // Two wrong echoes use up both queries. With no mode known none is set, yet the calibration
    // goes on and returns true.
    auto& display = rig.world.Emplace<WrongEcho>(ds, 2);
    rig.cal->SetCommandAndData(0xF1, 1);
    EXPECT_TRUE(rig.cal->ExecuteCalibration());
    EXPECT_EQ(rig.Count(sim::HandlerCall::Op::Get, 0x71), 2);
    EXPECT_EQ(rig.Count(sim::HandlerCall::Op::Send, 0x71), 0);
    EXPECT_EQ(display.PictureMode(), 2);
}

// Only a reply with the wrong echo is worth a second query. After silence or a refusal the mode
// step is dropped, and its failure does not reach the result of the calibration.
TEST(ManualQ7ModeQuery, MissingOrRefusedReplyIsNotRetriedAndTheValueStillGoesOut) {
    for (const auto kind : {sim::Fault::Kind::NoReply, sim::Fault::Kind::Refuse}) {
        sim::Kind4Settings ds = Q7Display();
        ds.pictureMode = 2;
        ManualQ7Rig rig(ds);
        rig.world.handler.Faults().OnCommand(0x71, sim::Fault{kind, 0});
        rig.cal->SetCommandAndData(0x48, 100);
        EXPECT_TRUE(rig.cal->ExecuteCalibration());
        EXPECT_EQ(rig.world.handler.CallsOf(0x71).size(), 1u);
        EXPECT_EQ(rig.display.PictureMode(), 2);
        EXPECT_EQ(rig.display.Register(0x48), 100 * 128);
    }
}

// ---- Records from the registers --------------------------------------------------------------------

// Register contents (multiples of 128 where the record's units keep them exactly) and backlight.
void LoadUserValues(sim::Kind4Display& d) {
    d.SetRegister(0x40, 0x8000);
    d.SetRegister(0x44, 0xFFFF);
    d.SetRegister(0x48, 0x7F7F);  // 254 in record units
    d.SetRegister(0x55, 0x0100);
    d.SetRegister(0x56, 0x0000);
    d.SetRegister(0x57, 0x0280);
    d.SetRegister(0xF1, 0x0C00);
    d.SetRegister(0xE1, 0x0380);
}

TEST(ManualQ7Records, PreviousValuesComeFromTheRegistersAndTheBacklightQuery) {
    sim::Kind4Settings ds = Q7Display();
    ds.backlight = 70;
    ManualQ7Rig rig(ds);
    LoadUserValues(rig.display);
    bool ok = false;
    ILFDInitialData& got = rig.cal->GetManualCalibrationQ7Data(ok);
    EXPECT_TRUE(ok);
    // The result is the calibration's own previous record and not a copy, so a later read changes
    // what this reference shows.
    EXPECT_EQ(&got, &rig.cal->GetPreviousManualCalibrationData());
    EXPECT_EQ(got.m_redGain, 256);
    EXPECT_EQ(got.m_greenGain, 512);
    EXPECT_EQ(got.m_blueGain, 254);
    EXPECT_EQ(got.m_redOffset, 2);
    EXPECT_EQ(got.m_greenOffset, 0);
    EXPECT_EQ(got.m_blueOffset, 5);
    EXPECT_EQ(got.m_valueF1, 24);
    EXPECT_EQ(got.m_valueE1, 7);
    EXPECT_EQ(got.m_backlight, 70);
    // This read does not fill m_command14Value, which keeps its not-read mark.
    EXPECT_EQ(got.m_command14Value, ILFDInitialData::kNotRead);
}

TEST(ManualQ7Records, UnreadableFirstGainLeavesTheRecordAndAsksNothingElse) {
    ManualQ7Rig rig;
    // The first gain acts as a probe. If it cannot be read, the remaining registers and the
    // backlight query (0x58) are skipped, so a silent display does not cost a timeout for every
    // value.
    rig.FailFrames([](const sim::RegisterAccess& a) { return IsRead(a, 0x40); },
                   sim::Kind4RawFault::Kind::Silent);
    bool ok = true;
    const ILFDInitialData& got = rig.cal->GetManualCalibrationQ7Data(ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(got.m_redGain, ILFDInitialData::kNotRead);
    EXPECT_EQ(got.m_backlight, ILFDInitialData::kNotRead);
    EXPECT_TRUE(rig.world.handler.CallsOf(0x58).empty());
    // Repeated tries on 0x40 are allowed here; an access to another register is not.
    for (const sim::RegisterAccess& a : rig.display.RegisterAccesses()) EXPECT_TRUE(IsRead(a, 0x40));
}

TEST(ManualQ7Records, UnreadableLaterValueKeepsItsEarlierContent) {
    ManualQ7Rig rig;
    LoadUserValues(rig.display);
    bool ok = false;
    rig.cal->GetManualCalibrationQ7Data(ok);
    rig.display.SetRegister(0xE1, 0x0500);
    rig.display.SetRegister(0x44, 0x1000);
    // Past the first gain a failed read is tolerated: ok stays true and the field keeps its last
    // value, 7 instead of 0x0500 / 128 = 10. The green gain is still refreshed, 0x1000 / 128 = 32.
    rig.FailFrames([](const sim::RegisterAccess& a) { return IsRead(a, 0xE1); });
    const ILFDInitialData& got = rig.cal->GetManualCalibrationQ7Data(ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got.m_valueE1, 7);
    EXPECT_EQ(got.m_greenGain, 0x20);
}

TEST(ManualQ7Records, InitialRecordIsRefreshedOnlyWhenComplete) {
    ManualQ7Rig rig;
    LoadUserValues(rig.display);
    bool ok = true;
    ILFDInitialData& initial = rig.world.record.GetInitialData();
    EXPECT_EQ(&rig.cal->GetResetCalibrationQ7Data(ok), &initial);
    // An initial record whose gains and offsets were never read is handed back untouched and
    // nothing is sent, so current values cannot pass for initial ones.
    EXPECT_FALSE(ok);
    EXPECT_EQ(initial.m_redGain, ILFDInitialData::kNotRead);
    EXPECT_TRUE(rig.world.handler.Calls().empty());

    // These six fields decide whether the record is complete. Any read value will do, and the 1s
    // are then replaced by the register contents. m_valueE1 and the backlight are filled as well,
    // although they were not set here.
    for (int* v : {&initial.m_redGain, &initial.m_greenGain, &initial.m_blueGain, &initial.m_redOffset,
                   &initial.m_greenOffset, &initial.m_blueOffset})
        *v = 1;
    rig.cal->GetResetCalibrationQ7Data(ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(initial.m_redGain, 256);
    EXPECT_EQ(initial.m_blueOffset, 5);
    EXPECT_EQ(initial.m_valueE1, 7);
    EXPECT_EQ(initial.m_backlight, 100);
}

TEST(ManualQ7Records, SingleRegisterInRecordUnits) {
    ManualQ7Rig rig;
    rig.display.SetRegister(0x44, 0x9600);
    int value = -1;
    rig.cal->GetWBQ7RGBData(0x44, value);
    EXPECT_EQ(value, 300);
    rig.FailFrames([](const sim::RegisterAccess&) { return true; });
    // The assignment yields `value` itself, so the call gets a reference to a variable that
    // already holds 42. A failed read must leave it alone.
    rig.cal->GetWBQ7RGBData(0x44, value = 42);
    EXPECT_EQ(value, 42);
}

// ---- Removals and resets ---------------------------------------------------------------------------

TEST(ManualQ7Removal, AdjustedGainsAndEngineValuesGoBack) {
    sim::Kind4Settings ds = Q7Display();
    ds.backlight = 70;
    ds.pictureMode = 0x20;
    ManualQ7Rig rig(ds);
    LoadUserValues(rig.display);
    bool ok = false;
    // Records the state to go back to. It has to run before the adjustments, since the removal
    // writes back this record and not the initial one.
    rig.cal->GetManualCalibrationQ7Data(ok);
    ASSERT_TRUE(ok);
    for (const auto& [reg, value] : std::vector<std::pair<int, int>>{{0x40, 100}, {0x48, 3}, {0xF1, 9}, {0xE1, 1}}) {
        rig.cal->SetCommandAndData(reg, value);
        ASSERT_TRUE(rig.cal->ExecuteCalibration());
    }
    // Changes the backlight past the calibration object. The temporary vector lives until the end
    // of the full statement, so its data pointer is valid during the call.
    rig.world.handler.SendCommand(&rig.world.record, 0x58, 1, std::vector<unsigned char>{20}.data(), nullptr, 0);

    EXPECT_TRUE(rig.cal->RemoveAdjustmentManualCalibrationQ7Data());
    EXPECT_EQ(rig.display.Register(0x40), 0x8000);
    EXPECT_EQ(rig.display.Register(0x44), 0xFFFF);
    // The record held 254, so the register gets 0x7F00 and not the 0x7F7F it had at first; the
    // remainder was lost in reading. 0xFFFF comes back exactly because 512 saturates again.
    EXPECT_EQ(rig.display.Register(0x48), 254 * 128);
    EXPECT_EQ(rig.display.Register(0xF1), 0x0C00);
    EXPECT_EQ(rig.display.Register(0xE1), 0x0380);
    EXPECT_EQ(rig.display.Backlight(), 70);
    EXPECT_EQ(rig.display.EepromBytes(0xC92C, 4), (std::vector<int>{0, 0x40, 0x80, 0x00}));
    EXPECT_EQ(rig.display.PictureMode(), 0x16);
    // The removal leaves the last register of its sequence here. The 128 equals 1 * 128, from the
    // last value chosen by hand for 0xE1, and not the 7 * 128 = 896 that was written back.
    EXPECT_EQ(rig.cal->m_register, 0xE1);
    EXPECT_EQ(rig.cal->m_value, 128);
}

TEST(ManualQ7Removal, OffsetsGoBackWithoutAPictureModeStep) {
    ManualQ7Rig rig;
    LoadUserValues(rig.display);
    bool ok = false;
    rig.cal->GetManualCalibrationQ7Data(ok);
    // The offsets are changed directly on the display, so no calibration runs and no picture mode
    // is set before the removal. Clearing the log then leaves only the removal's own calls to
    // check.
    rig.display.SetRegister(0x55, 0x3000);
    rig.display.SetRegister(0x57, 0x0000);
    rig.world.handler.ClearLog();
    EXPECT_TRUE(rig.cal->RemoveAdjustmentRGBOffsetQ7Data());
    EXPECT_EQ(rig.display.Register(0x55), 0x0100);
    EXPECT_EQ(rig.display.Register(0x57), 0x0280);
    EXPECT_TRUE(rig.world.handler.CallsOf(0x71).empty());
    EXPECT_EQ(rig.cal->m_register, 0x57);
}

TEST(ManualQ7Removal, NothingRecordedYetSendsNothing) {
    ManualQ7Rig rig;
    LoadUserValues(rig.display);
    // Both removals need an earlier successful read of the previous values. Without one they
    // return false before any traffic, so not-read marks cannot end up in the registers.
    EXPECT_FALSE(rig.cal->RemoveAdjustmentManualCalibrationQ7Data());
    EXPECT_FALSE(rig.cal->RemoveAdjustmentRGBOffsetQ7Data());
    EXPECT_TRUE(rig.world.handler.Calls().empty());
    EXPECT_EQ(rig.display.Register(0x40), 0x8000);
}

void FillInitial(ILFDInitialData& d);

// A refused register write anywhere in a write-back fails it, and the sequence still runs to its
// end: the later registers and the backlight still go back.
TEST(ManualQ7Removal, AnyRefusedWriteFailsTheWriteBackAfterTheWholeSequence) {
    enum class Member { RemoveGains, RemoveOffsets, Reset };
    struct Case {
        const char* what;
        Member member;
        int refused;     // register whose write the display refuses
        int lastReg;     // last register of the sequence
        int lastContent;  // what it holds afterwards
    };
    // Where the refused register is itself the last one, the row names an earlier register of the
    // sequence instead. The removal rows expect contents from LoadUserValues, the reset rows the
    // blue offset 3 from FillInitial.
    const Case cases[] = {
        {"gain removal, first write", Member::RemoveGains, 0x40, 0xE1, 0x0380},
        {"gain removal, middle write", Member::RemoveGains, 0x44, 0xE1, 0x0380},
        {"gain removal, last write", Member::RemoveGains, 0xE1, 0xF1, 0x0C00},
        {"offset removal, first write", Member::RemoveOffsets, 0x55, 0x57, 0x0280},
        {"offset removal, last write", Member::RemoveOffsets, 0x57, 0x55, 0x0100},
        {"reset, first write", Member::Reset, 0x40, 0x57, 3 * 128},
        {"reset, middle write", Member::Reset, 0x48, 0x57, 3 * 128},
    };
    for (const Case& c : cases) {
        ManualQ7Rig rig;
        LoadUserValues(rig.display);
        bool ok = false;
        rig.cal->GetManualCalibrationQ7Data(ok);
        ASSERT_TRUE(ok);
        // Filled after the previous values were recorded, so the two records differ and each
        // member shows which one it writes back: the removals the previous record, the reset the
        // initial one.
        FillInitial(rig.world.record.GetInitialData());
        // 0x1111 is not a multiple of 128 and not 0xFFFF, so no scaled write can produce it. A
        // register that still holds it was not written.
        for (int reg : {0x40, 0x44, 0x48, 0x55, 0x56, 0x57, 0xF1, 0xE1}) rig.display.SetRegister(reg, 0x1111);
        // Capturing `c` by reference works because the rig, and the hook with it, is gone before
        // the loop moves on to the next row.
        rig.FailFrames([&c](const sim::RegisterAccess& a) {
            return a.sub == 0x90 && a.address == c.refused;
        });
        rig.world.handler.ClearLog();
        bool result = true;
        switch (c.member) {
            case Member::RemoveGains: result = rig.cal->RemoveAdjustmentManualCalibrationQ7Data(); break;
            case Member::RemoveOffsets: result = rig.cal->RemoveAdjustmentRGBOffsetQ7Data(); break;
            case Member::Reset: result = rig.cal->ResetCalibrationQ7(); break;
        }
        EXPECT_FALSE(result) << c.what;
        EXPECT_EQ(rig.display.Register(c.refused), 0x1111) << c.what;
        EXPECT_EQ(rig.display.Register(c.lastReg), c.lastContent) << c.what;
        // The gain removal and the reset each send the backlight once, even after a refused
        // register. The offsets have no backlight step to check.
        if (c.member != Member::RemoveOffsets) {
            EXPECT_EQ(rig.world.handler.CallsOf(0x58).size(), 1u) << c.what;
        }
    }
}

// Values in record units, all different, so a mix-up of two registers would show. F1 and E1 are
// left out because a reset works without them.
void FillInitial(ILFDInitialData& d) {
    d.m_redGain = 500;
    d.m_greenGain = 480;
    d.m_blueGain = 470;
    d.m_redOffset = 1;
    d.m_greenOffset = 2;
    d.m_blueOffset = 3;
    d.m_backlight = 55;
}

TEST(ManualQ7Reset, InitialValuesReturnIntoRegistersAndTheEepromList) {
    sim::Kind4Settings ds = Q7Display();
    ds.pictureMode = 3;
    ManualQ7Rig rig(ds);
    FillInitial(rig.world.record.GetInitialData());
    EXPECT_TRUE(rig.cal->ResetCalibrationQ7());
    // Register, record value and list entry address. An offset of 1 becomes 0x0080, so its entry
    // ends in 0x00, 0x80, while 500 becomes 0xFA00.
    const int expected[6][3] = {{0x40, 500, 0xC92C}, {0x44, 480, 0xC93C}, {0x48, 470, 0xC94C},
                                {0x55, 1, 0xC954},   {0x56, 2, 0xC95C},   {0x57, 3, 0xC964}};
    for (const auto& e : expected) {
        EXPECT_EQ(rig.display.Register(e[0]), e[1] * 128) << std::hex << e[0];
        EXPECT_EQ(rig.display.EepromBytes(e[2], 4), (std::vector<int>{0, e[0], (e[1] * 128) >> 8, (e[1] * 128) & 0xFF}));
    }
    EXPECT_EQ(rig.display.Backlight(), 55);
    EXPECT_EQ(rig.display.PictureMode(), 5);
    EXPECT_EQ(rig.cal->m_register, 0x57);
}

TEST(ManualQ7Reset, IncompleteInitialRecordSendsNothing) {
    sim::Kind4Settings ds = Q7Display();
    ds.pictureMode = 3;
    ManualQ7Rig rig(ds);
    ILFDInitialData& initial = rig.world.record.GetInitialData();
    FillInitial(initial);
    // One missing value among the six is enough to stop the reset. The check comes before the
    // picture mode step, so a refused reset leaves the display as it was.
    initial.m_greenOffset = ILFDInitialData::kNotRead;
    EXPECT_FALSE(rig.cal->ResetCalibrationQ7());
    EXPECT_TRUE(rig.world.handler.Calls().empty());
    EXPECT_EQ(rig.display.PictureMode(), 3);
}

TEST(ManualQ7Reset, UnreadBacklightIsNotSent) {
    ManualQ7Rig rig;
    ILFDInitialData& initial = rig.world.record.GetInitialData();
    FillInitial(initial);
    // The backlight is optional, unlike the gains and offsets: when it was never read the reset
    // leaves it out and still succeeds.
    initial.m_backlight = ILFDInitialData::kNotRead;
    EXPECT_TRUE(rig.cal->ResetCalibrationQ7());
    EXPECT_EQ(rig.display.Backlight(), 100);
    // A 0x58 without data only asks for the backlight, so such calls are allowed; one with data
    // would set it.
    for (const auto& c : rig.world.handler.CallsOf(0x58)) EXPECT_TRUE(c.data.empty());
}

// ---- After power-off ------------------------------------------------------------------------------

// Hand-set values on a display that keeps a stored list are there again after a power cycle,
// each alone and all together, as the light shows.
TEST(ManualQ7PowerCycle, WritesWhileAListIsStoredSurviveAPowerCycle) {
    const std::vector<std::vector<std::pair<int, int>>> cases = {
        {{0x40, 400}}, {{0x44, 300}}, {{0x48, 450}}, {{0x55, 3}}, {{0x56, 2}}, {{0x57, 4}},
        {{0x40, 480}, {0x44, 420}, {0x48, 380}, {0x55, 1}, {0x57, 2}, {0xF1, 7}, {0xE1, 3}},
    };
    for (const auto& writes : cases) {
        // The trace names only the first register of a case, so 40 stands for both the single
        // write and the combined one.
        SCOPED_TRACE(testing::Message() << std::hex << writes.front().first);
        ManualQ7Rig rig;
        rig.display.StoreRegisterList();
        for (const auto& [reg, value] : writes) {
            rig.cal->SetCommandAndData(reg, value);
            ASSERT_TRUE(rig.cal->ExecuteCalibration());
        }
        // Checked after all writes of a case, so in the combined case a later list rewrite must
        // not spoil an entry stored earlier.
        EXPECT_TRUE(power_cycle::SurvivesPowerCycle(rig.world, rig.display));
    }
}

}  // namespace

