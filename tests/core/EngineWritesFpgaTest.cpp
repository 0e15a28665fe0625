// The engine's FPGA writes of results: the neutral start state, the final white-balance registers,
// slopes and offsets per channel with their register-list entries, and the target-gamma header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "tests/core/EngineTest.h"

using enginetest::Entry;
using enginetest::MeterlessEngineRig;

namespace {

using Bytes = std::vector<std::uint8_t>;
using RegValue = std::pair<int, int>;

// The engine scales 1.0 to 0xFFFF, so this matrix is sent as 0xFFFF on the diagonal and 0
// elsewhere.
constexpr double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// A display that refuses every single FPGA write to one register (so the transport's repetitions
// fail too) and the register-list entries before and after a call.
class EngineWrites : public ::testing::Test {
protected:
    // Both settings have defaults because gtest builds a fixture without arguments, while a
    // derived fixture can pass its own display settings.
    explicit EngineWrites(sim::RecordSettings record = {}, sim::Kind4Settings display = {})
        : rig(record, display) {}
    // The geometry is read here, before a test takes its frame mark, so those reads never count
    // among the frames of the call under test.
    void SetUp() override { ASSERT_TRUE(rig.InitAndReadGeometry()); }

    CommonAlgoNuc& engine() { return *rig.engine; }
    // Taken just before a call, this count is the index of the first frame that the call will
    // send, which is the value Writes expects as `first`.
    std::size_t FramesSoFar() const { return rig.display.RawFrames().size(); }

    // The set is captured by value because the display keeps the hook after this function returns.
    // Reads and accesses carrying several values pass untouched, as only sub 0x90 with exactly one
    // value is matched.
    void RefuseWritesTo(std::set<int> regs) {
        rig.display.SetAccessFaultHook([regs](const sim::RegisterAccess& a) {
            const bool single = a.sub == 0x90 && a.values.size() == 1;
            if (single && regs.count(a.address) != 0) return sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse};
            return sim::Kind4RawFault{};
        });
    }

    // Single FPGA writes (register, value) that reached the display from frame `first` on; the
    // refused repetitions of one write count once.
    std::vector<RegValue> Writes(std::size_t first) const {
        // Refused writes are in the access list too, so the last element shows where a call
        // stopped. Only neighbouring equal pairs are merged: a register written again later, or
        // with another value, appears again. Two intended writes of the same value in direct
        // succession would also appear as one.
        std::vector<RegValue> out;
        for (const sim::RegisterAccess& a : rig.display.RegisterAccesses()) {
            if (a.frame < first || a.sub != 0x90 || a.values.size() != 1) continue;
            const RegValue w{a.address, a.Value()};
            if (out.empty() || out.back() != w) out.push_back(w);
        }
        return out;
    }
    // Drops the values so that tests can compare the order of registers alone.
    static std::vector<int> Registers(const std::vector<RegValue>& writes) {
        std::vector<int> out;
        for (const auto& w : writes) out.push_back(w.first);
        return out;
    }

    // Marks entries so that a test can tell which ones a call recorded.
    void MarkEntries() {
        // 0xEE differs from zero, so an entry that a call records as all zeros still counts as
        // recorded. Both lists are marked, although Recorded looks at the first one only. Tests
        // that run several cases on one rig must mark again before each case, or entries of the
        // previous case would still look recorded.
        for (int i = 0; i < FpgaRegisterList::kEntries; ++i) {
            for (int b = 0; b < 4; ++b) {
                engine().m_regList.entry[i][b] = 0xEE;
                engine().m_regList2.entry[i][b] = 0xEE;
            }
        }
    }
    // Works only after MarkEntries. Without the marks, an untouched entry differs from 0xEE and
    // would be reported as recorded.
    bool Recorded(int index) { return Entry(engine().m_regList, index) != Bytes(4, 0xEE); }

    MeterlessEngineRig rig;
};

// Same rig with a channel shift of 1, which doubles the horizontal centre that InitialSend writes.
class EngineWritesTwoChannels : public EngineWrites {
protected:
    EngineWritesTwoChannels() : EngineWrites({}, TwoChannels()) {}
    // Static because it runs to build the argument of the base constructor, before there is any
    // base object to call a method on.
    static sim::Kind4Settings TwoChannels() {
        sim::Kind4Settings s;
        s.channelShift = 1;
        return s;
    }
};

}  // namespace

// ---- InitialSend ---------------------------------------------------------------------------------

TEST_F(EngineWritesTwoChannels, InitialSendLeavesTheNeutralStartState) {
    // Leftovers of an earlier calibration that the start state must replace.
    for (int reg : {0x52, 0x53, 0x54}) rig.display.SetRegister(reg, 0x123);
    // These registers end at 0, so they are given a nonzero value first; otherwise the checks
    // would pass even if nothing had been written.
    for (int reg : {0x55, 0x56, 0x57, 0x20, 0x10B}) rig.display.SetRegister(reg, 0x77);
    MarkEntries();
    const double matrix[3][3] = {{1.0, 0.5, 0.0}, {0.0, 0.99999, 0.0}, {0.0, 0.0, 1.0}};

    ASSERT_TRUE(engine().InitialSend(matrix));

    // Coefficients are multiplied by 65535 and truncated: 0.5 gives 32767.5 and is sent as 32767,
    // and 0.99999 gives 65534.3 and is sent as 65534. Rounding would turn the first into 32768.
    const int expectedMatrix[9] = {0xFFFF, 32767, 0, 0, 65534, 0, 0, 0, 0xFFFF};
    // The nine coefficients lie row by row from 0x40 to 0x48.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.display.Register(0x40 + i), expectedMatrix[i]) << i;
    for (int reg : {0x52, 0x53, 0x54}) EXPECT_EQ(rig.display.Register(reg), 0x400) << std::hex << reg;
    for (int reg : {0x55, 0x56, 0x57, 0x20, 0x10B}) EXPECT_EQ(rig.display.Register(reg), 0) << std::hex << reg;
    EXPECT_EQ(rig.display.Register(0x80), 1);
    EXPECT_EQ(rig.display.Register(0x68), 0x3F);
    EXPECT_EQ(rig.display.Register(0x69), 0x3F);
    // The centre of a 1920 x 1080 panel driven over two channels.
    EXPECT_EQ(rig.display.Register(0x136), 1920);
    // The channel shift affects the horizontal centre only; the vertical one is 1080 / 2 = 540
    // here as with a single channel.
    EXPECT_EQ(rig.display.Register(0x137), 540);
    // Black over the whole active area.
    EXPECT_EQ(rig.display.Register(0x50), 13);
    EXPECT_EQ(rig.display.Register(0xE6), 1920);
    EXPECT_EQ(rig.display.Register(0xE8), 1080);
    for (int reg : {0x51, 0x5E, 0x5F, 0xE5, 0xE7}) EXPECT_EQ(rig.display.Register(reg), 0);

    // Of the list only entry 28 is InitialSend's (27 is the pattern's).
    EXPECT_EQ(Entry(engine().m_regList, 28), (Bytes{0x01, 0x0B, 0x00, 0x00}));
    // Together with the marks set above, this shows that InitialSend changes the slope, offset and
    // matrix registers without recording them in the first list.
    for (int i = 0; i < FpgaRegisterList::kEntries; ++i) {
        if (i != 27 && i != 28) {
            EXPECT_FALSE(Recorded(i)) << i;
        }
    }
    // The members must follow the registers, because the later slope and offset calls send from
    // these fields.
    EXPECT_EQ(engine().m_slope_r, 0x400u);
    EXPECT_EQ(engine().m_offset_b, 0u);
}

// Fixes the sequence matrix, slopes, offsets, 0x20, 0x10B, 0x80, 0x68, 0x69 and then the centre.
// Registers of the black pattern such as 0x50 are absent because Writes keeps single-value frames
// of sub 0x90 only.
TEST_F(EngineWrites, InitialSendWritesInItsOrder) {
    const std::size_t first = FramesSoFar();
    ASSERT_TRUE(engine().InitialSend(kIdentity));
    const std::vector<int> order = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,  0x47,
                                    0x48, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,  0x20,
                                    0x10B, 0x80, 0x68, 0x69, 0x136, 0x137};
    EXPECT_EQ(Registers(Writes(first)), order);
    // One channel: the centre is half the width.
    EXPECT_EQ(rig.display.Register(0x136), 960);
}

// InitialSend gives up at a refused write and returns false, leaving the registers after it alone.
// What the engine holds in memory by then does not depend on how far the writes got.
TEST_F(EngineWrites, InitialSendStopsAtTheFirstRefusedWrite) {
    struct Case {
        int refused;
        int lastWritten;  // the refused one is still attempted
        bool entry28;
    };
    // Entry 28 belongs to 0x10B and is recorded even if that very write is refused, but not if the
    // sequence stops earlier, as at 0x55. Refusing the first and the last register covers both
    // ends of the sequence.
    const Case cases[] = {
        {0x40, 0x40, false}, {0x55, 0x55, false}, {0x10B, 0x10B, true},
        {0x80, 0x80, true},  {0x137, 0x137, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // All cases share one rig, so the marks and the frame index are renewed each time to keep
        // the results of one case out of the next.
        MarkEntries();
        RefuseWritesTo({c.refused});
        const std::size_t first = FramesSoFar();
        EXPECT_FALSE(engine().InitialSend(kIdentity));
        const auto regs = Registers(Writes(first));
        // Must stop the test when empty, since back() on an empty vector is undefined.
        ASSERT_FALSE(regs.empty());
        EXPECT_EQ(regs.back(), c.lastWritten);
        EXPECT_EQ(Recorded(28), c.entry28);
        // The engine already holds the neutral values.
        EXPECT_EQ(engine().m_slope_g, 0x400u);
    }
}

// InitialSend needs the panel size for the centre registers, so it fetches the geometry itself
// when nobody has done so. This test uses the rig directly because the fixture would have read it
// already.
TEST(EngineWritesGeometry, InitialSendReadsAMissingGeometryFirst) {
    MeterlessEngineRig rig;
    rig.Init();  // no InitializeParameter yet
    ASSERT_TRUE(rig.engine->InitialSend(kIdentity));
    // The size must also stay in the engine, not just be used for the two centre registers.
    EXPECT_EQ(rig.engine->reg_h_active_size, 1920);
    EXPECT_EQ(rig.display.Register(0x136), 960);
    EXPECT_EQ(rig.display.Register(0x137), 540);
}

// A geometry that cannot be read ends InitialSend before its first write, so the display keeps
// what it had.
TEST(EngineWritesGeometry, InitialSendWritesNothingWhenTheGeometryCannotBeRead) {
    MeterlessEngineRig rig;
    rig.Init();
    rig.display.SetRegister(0x40, 0x1234);
    // Silencing command 0xE1 as a whole makes the register reads fail. Writes would use the same
    // command, which is why the calls are inspected below.
    rig.handler.Faults().OnCommand(0xE1, sim::Fault{sim::Fault::Kind::NoReply, 0});
    EXPECT_FALSE(rig.engine->InitialSend(kIdentity));
    // Byte 4 of the call data is the sub code, and 0x90 marks a single write. Looking at the calls
    // catches an attempted write, while the register value alone would not, as the fault would
    // have swallowed it.
    for (const auto& call : rig.handler.CallsOf(0xE1)) EXPECT_NE(call.data[4], 0x90);
    EXPECT_EQ(rig.display.Register(0x40), 0x1234);
}

// ---- AllSend ---------------------------------------------------------------------------------------

TEST_F(EngineWrites, AllSendWritesMatrixSlopesAndOffsetsAndRecordsTheMatrix) {
    // Marking makes it visible that entries 19 to 28 stay untouched.
    MarkEntries();
    const double matrix[3][3] = {{0.9, 0.05, 0.0}, {0.02, 0.95, 0.01}, {0.0, 0.03, 0.75}};
    const double offsets[3] = {0.0625, 0.0, -0.01};
    // AllSend returns an int, 1 for success and 0 for failure, unlike the bool of its neighbours.
    ASSERT_EQ(engine().AllSend(matrix, offsets), 1);

    // Each value is the coefficient times 65535, truncated: 0.9 gives 58981.5 and is sent as
    // 58981, and 0.05 gives 3276.75 and is sent as 3276.
    const int expected[9] = {58981, 3276, 0, 1310, 62258, 655, 0, 1966, 49151};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(rig.display.Register(0x40 + i), expected[i]) << i;
        // An entry holds the register address and then the value, high byte first in both. For i =
        // 0 the value 58981 is 0xE665, so entry 10 is 00 40 E6 65.
        EXPECT_EQ(Entry(engine().m_regList, 10 + i),
                  (Bytes{0x00, static_cast<std::uint8_t>(0x40 + i),
                         static_cast<std::uint8_t>(expected[i] >> 8),
                         static_cast<std::uint8_t>(expected[i] & 0xFF)}))
            << i;
        // The second list must carry the same matrix entries on this model.
        EXPECT_EQ(Entry(engine().m_regList2, 10 + i), Entry(engine().m_regList, 10 + i));
    }
    // The slopes are sent neutral here whatever the offsets are; the slope that makes up for an
    // offset comes later, from SendOffsetAndSlope.
    for (int reg : {0x52, 0x53, 0x54}) EXPECT_EQ(rig.display.Register(reg), 0x400);
    // 0.0625 * 65535 is 4095.9, truncated to 4095.
    EXPECT_EQ(rig.display.Register(0x55), 4095);
    EXPECT_EQ(rig.display.Register(0x56), 0);
    // A negative offset goes out as it is (-655 in 16 bits).
    EXPECT_EQ(rig.display.Register(0x57), 0x10000 - 655);
    // AllSend records the matrix only.
    for (int i = 19; i <= 28; ++i) EXPECT_FALSE(Recorded(i)) << i;
}

// AllSend stops at the first refused write and returns 0. The matrix entries are recorded after
// the writes up to 0x56 have succeeded, so a list may lack a matrix that the display already has.
TEST_F(EngineWrites, AllSendFailureRules) {
    struct Case {
        int refused;
        bool matrixRecorded;  // only a failure of the last write still records the matrix
    };
    const double offsets[3] = {0.0, 0.0, 0.0};
    for (const Case c : {Case{0x40, false}, Case{0x53, false}, Case{0x56, false}, Case{0x57, true}}) {
        SCOPED_TRACE(c.refused);
        MarkEntries();
        RefuseWritesTo({c.refused});
        const std::size_t first = FramesSoFar();
        EXPECT_EQ(engine().AllSend(kIdentity, offsets), 0);
        // The refused register being the last one attempted proves that nothing follows a failure.
        EXPECT_EQ(Registers(Writes(first)).back(), c.refused);
        for (int i = 10; i <= 18; ++i) EXPECT_EQ(Recorded(i), c.matrixRecorded) << i;
    }
}

// ---- SendOffsetAndSlope and SendSlope ------------------------------------------------------------

namespace {

// One matrix row and offset with the values expected after clamping. The row and the offset are
// unsigned like the engine's fields, so negative inputs are given in two's complement.
struct SlopeCase {
    const char* name;
    std::uint32_t row[3];
    std::uint32_t offset;  // the field as it stands before the call
    // The offset limited to 0 through 0x3FFF, expected in the register, the list entry and the
    // member alike.
    int sentOffset;
    int slope;
};

// The channel's registers, list entries and member.
struct Channel {
    // Row of m_ccMatrix that the channel takes its sum from; it also serves as the channel number
    // for Call.
    int row;
    int offsetReg, slopeReg;
    int offsetEntry, slopeEntry;
    // A pointer to member, so that one loop can set and check the field belonging to each channel.
    std::uint32_t CommonAlgoNuc::*offset;
};

// The offset entry is one above the slope entry of the same channel, although the offset is
// written first.
const Channel kChannels[3] = {
    {0, 0x55, 0x52, 20, 19, &CommonAlgoNuc::m_offset_r},
    {1, 0x56, 0x53, 22, 21, &CommonAlgoNuc::m_offset_g},
    {2, 0x57, 0x54, 24, 23, &CommonAlgoNuc::m_offset_b},
};

// Drops the results because the red method returns none, so this suits tests that look at
// registers and entries only.
void Call(CommonAlgoNuc& e, int channel) {
    if (channel == 0) e.SendOffsetAndSlopeR();
    if (channel == 1) e.SendOffsetAndSlopeG();
    if (channel == 2) e.SendOffsetAndSlopeB();
}

}  // namespace

TEST_F(EngineWrites, OffsetAndSlopeOfEachChannel) {
    // Matrix fields are unsigned, so a negative coefficient is held as its wrapped value. The
    // engine must read it as signed, or this row would look huge instead of giving slope 0.
    const std::uint32_t minus = static_cast<std::uint32_t>(-3276);
    // For a row adding up to 65535 the slope is (65535 - offset) * 1024 / 65535, truncated: offset
    // 0x1000 gives 61439 * 1024 / 65535 = 959.99, so 959. The limited offset is the one used:
    // 0x4000 becomes 0x3FFF and gives 768. With three full columns the same 0x1000 costs less,
    // 985. A row that is zero, negative or smaller than the offset ends at slope 0, without a
    // division by zero or a wrapped result.
    const SlopeCase cases[] = {
        {"unit", {0xFFFF, 0, 0}, 0, 0, 0x400},
        {"spread row", {20000, 20000, 25535}, 0, 0, 0x400},
        {"identity with offset", {0, 0xFFFF, 0}, 0x1000, 0x1000, 959},
        {"three full columns", {0xFFFF, 0xFFFF, 0xFFFF}, 0x1000, 0x1000, 985},
        {"offset above 14 bits", {0xFFFF, 0, 0}, 0x4000, 0x3FFF, 768},
        {"negative offset", {0xFFFF, 0, 0}, static_cast<std::uint32_t>(-5), 0, 0x400},
        // A row without drive has slope 0, with or without an offset.
        {"zero row", {0, 0, 0}, 0, 0, 0},
        {"zero row with offset", {0, 0, 0}, 0x1000, 0x1000, 0},
        {"negative row sum", {minus, 0, 0}, 0, 0, 0},
        {"offset larger than the row", {1, 0, 0}, 0x3FFF, 0x3FFF, 0},
    };
    for (const SlopeCase& c : cases) {
        for (const Channel& ch : kChannels) {
            SCOPED_TRACE(testing::Message() << c.name << ", channel " << ch.row);
            // The row and the offset are set anew each time because the call writes the limited
            // offset back into its field.
            for (int k = 0; k < 3; ++k) engine().m_ccMatrix[ch.row][k] = c.row[k];
            engine().*ch.offset = c.offset;
            Call(engine(), ch.row);
            EXPECT_EQ(rig.display.Register(ch.offsetReg), c.sentOffset);
            EXPECT_EQ(rig.display.Register(ch.slopeReg), c.slope);
            // The limited value replaces the field, so a second call starts from what the display
            // has: -5 becomes 0 and 0x4000 becomes 0x3FFF.
            EXPECT_EQ(engine().*ch.offset, static_cast<std::uint32_t>(c.sentOffset));
            EXPECT_EQ(Entry(engine().m_regList, ch.offsetEntry),
                      (Bytes{0x00, static_cast<std::uint8_t>(ch.offsetReg),
                             static_cast<std::uint8_t>(c.sentOffset >> 8),
                             static_cast<std::uint8_t>(c.sentOffset & 0xFF)}));
            EXPECT_EQ(Entry(engine().m_regList, ch.slopeEntry),
                      (Bytes{0x00, static_cast<std::uint8_t>(ch.slopeReg),
                             static_cast<std::uint8_t>(c.slope >> 8),
                             static_cast<std::uint8_t>(c.slope & 0xFF)}));
        }
    }
}

// Green and blue return false at a refused offset or slope, skip what follows and leave the entry
// of the refused write unrecorded. An offset entry already recorded before a refused slope stays.
TEST_F(EngineWrites, OffsetAndSlopeFailureRulesPerChannel) {
    struct Case {
        int channel;
        int refused;
        bool result;  // red has none
        std::set<int> recorded;
        std::set<int> notRecorded;
        std::set<int> notWritten;
    };
    // In blue, a refused 0x20 is tolerated: entries 25 and 26 are recorded and the result is true.
    // A refused 0x80 makes the call fail and leaves only entry 26 out.
    const Case cases[] = {
        // Red records whatever the writes gave and always goes on to the slope.
        {0, 0x55, false, {20, 19}, {}, {}},
        {0, 0x52, false, {20, 19}, {}, {}},
        {1, 0x56, false, {}, {22, 21}, {0x53}},
        {1, 0x53, false, {22}, {21}, {}},
        {2, 0x57, false, {}, {24, 23, 25, 26}, {0x54, 0x20, 0x80}},
        {2, 0x54, false, {24}, {23, 25, 26}, {0x20, 0x80}},
        {2, 0x20, true, {24, 23, 25, 26}, {}, {}},
        {2, 0x80, false, {24, 23, 25}, {26}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " refusing " << std::hex << c.refused);
        // A full diagonal coefficient gives the channel a valid slope, so a missing entry can only
        // come from the refused write.
        for (int k = 0; k < 3; ++k) engine().m_ccMatrix[c.channel][k] = k == c.channel ? 0xFFFF : 0;
        MarkEntries();
        RefuseWritesTo({c.refused});
        const std::size_t first = FramesSoFar();
        bool result = false;
        if (c.channel == 0) engine().SendOffsetAndSlopeR();
        if (c.channel == 1) result = engine().SendOffsetAndSlopeG();
        if (c.channel == 2) result = engine().SendOffsetAndSlopeB();
        // Red has no result to compare, so its false in the table is just a filler.
        if (c.channel != 0) {
            EXPECT_EQ(result, c.result);
        }
        for (int e : c.recorded) EXPECT_TRUE(Recorded(e)) << e;
        for (int e : c.notRecorded) EXPECT_FALSE(Recorded(e)) << e;
        const auto regs = Registers(Writes(first));
        for (int r : c.notWritten) EXPECT_EQ(std::count(regs.begin(), regs.end(), r), 0) << std::hex << r;
    }
}

TEST_F(EngineWrites, BlueSwitchesTablesAndRegister80On) {
    // A full row for blue gives its slope write an ordinary value before the two switches follow.
    engine().m_ccMatrix[2][2] = 0xFFFF;
    MarkEntries();
    ASSERT_TRUE(engine().SendOffsetAndSlopeB());
    EXPECT_EQ(rig.display.Register(0x20), 1);
    EXPECT_EQ(rig.display.Register(0x80), 1);
    EXPECT_EQ(Entry(engine().m_regList, 25), (Bytes{0x00, 0x20, 0x00, 0x01}));
    EXPECT_EQ(Entry(engine().m_regList, 26), (Bytes{0x00, 0x80, 0x00, 0x01}));
}

// The slope senders limit the member to 0 through 0xFFF, send it and store the limited value back.
// The member is read as signed, so a wrapped -3 becomes 0 and not 0xFFF.
TEST_F(EngineWrites, SendSlopeClampsToTwelveBits) {
    struct Case {
        std::uint32_t field;
        std::uint32_t sent;
    };
    for (const Case c : {Case{0x400, 0x400}, Case{0xFFF, 0xFFF}, Case{0x1234, 0xFFF},
                         Case{static_cast<std::uint32_t>(-3), 0}}) {
        engine().m_slope_r = engine().m_slope_g = engine().m_slope_b = c.field;
        EXPECT_TRUE(engine().SendSlopeR());
        EXPECT_TRUE(engine().SendSlopeG());
        EXPECT_TRUE(engine().SendSlopeB());
        for (int reg : {0x52, 0x53, 0x54}) EXPECT_EQ(rig.display.Register(reg), static_cast<int>(c.sent));
        EXPECT_EQ(engine().m_slope_r, c.sent);
        EXPECT_EQ(engine().m_slope_b, c.sent);
    }
    // A refused slope write is passed on as false.
    RefuseWritesTo({0x53});
    EXPECT_FALSE(engine().SendSlopeG());
}

// ---- SendToFPGA ------------------------------------------------------------------------------------

TEST_F(EngineWrites, SendToFpgaAfterAllSendLeavesTheFinalRegisters) {
    // AllSend leaves matrix and offsets in the engine's fields, and SendToFPGA works from them.
    // The order of the two calls therefore matters: the offset registers expected below come from
    // these numbers.
    const double offsets[3] = {0.0625, 0.0, -0.01};
    ASSERT_EQ(engine().AllSend(kIdentity, offsets), 1);
    // Three different values show that each channel's gamma lands in its own header byte.
    engine().m_e_gamma_r = 2.2;
    engine().m_e_gamma_g = 2.4;
    engine().m_e_gamma_b = 1.0;
    const std::size_t first = FramesSoFar();

    EXPECT_TRUE(engine().SendToFPGA());

    // The three slopes go out first as they stand, then each channel sends its offset and its
    // recomputed slope, so 0x52 to 0x54 appear twice. The second write is the one that stays. 0x20
    // and 0x80 come from the blue call.
    const std::vector<int> order = {0x52, 0x53, 0x54, 0x55, 0x52, 0x56, 0x53,
                                    0x57, 0x54, 0x20, 0x80, 0x68, 0x69};
    EXPECT_EQ(Registers(Writes(first)), order);
    EXPECT_EQ(rig.display.Register(0x55), 4095);
    EXPECT_EQ(rig.display.Register(0x52), 960);  // (65535 - 4095) * 1024 / 65535
    EXPECT_EQ(rig.display.Register(0x53), 0x400);
    // The negative offset AllSend sent is clamped now.
    EXPECT_EQ(rig.display.Register(0x57), 0);
    // With the offset limited to 0, nothing is taken from the blue slope and it stays at 0x400.
    EXPECT_EQ(rig.display.Register(0x54), 0x400);
    for (int reg : {0x68, 0x69}) EXPECT_EQ(rig.display.Register(reg), 0x3F);
    EXPECT_EQ(Entry(engine().m_regList, 0), (Bytes{0x00, 0x68, 0x00, 0x3F}));
    EXPECT_EQ(Entry(engine().m_regList, 1), (Bytes{0x00, 0x69, 0x00, 0x3F}));
    // 960 is 0x03C0, so the entry holds the recomputed slope and not the 0x400 sent first.
    EXPECT_EQ(Entry(engine().m_regList, 19), (Bytes{0x00, 0x52, 0x03, 0xC0}));
    for (const FpgaRegisterList* list : {&engine().m_regList, &engine().m_regList2}) {
        // The header packs gamma as two decimal digits, units in the high and tenths in the low
        // four bits: 2.4 becomes 0x24 and 1.0 becomes 0x10.
        EXPECT_EQ(list->targetGammaR, 0x22);
        EXPECT_EQ(list->targetGammaG, 0x24);
        EXPECT_EQ(list->targetGammaB, 0x10);
    }
}

// SendToFPGA returns true even if no reply ever comes, so a caller cannot learn from its result
// whether the display took the values.
TEST_F(EngineWrites, SendToFpgaSucceedsWhateverTheWritesGive) {
    engine().m_e_gamma_r = engine().m_e_gamma_g = engine().m_e_gamma_b = 1.8;
    MarkEntries();
    rig.handler.Faults().OnCommand(0xE1, sim::Fault{sim::Fault::Kind::NoReply, 0});
    EXPECT_TRUE(engine().SendToFPGA());
    // What does not depend on a write is recorded all the same.
    EXPECT_TRUE(Recorded(0));
    // Entry 20 is red's offset, recorded regardless of its write, while green's entry 22 needs a
    // successful one.
    EXPECT_TRUE(Recorded(1));
    EXPECT_TRUE(Recorded(20));
    EXPECT_FALSE(Recorded(22));
    EXPECT_EQ(engine().m_regList.targetGammaR, 0x18);
}

// On model 0x4E the second list stays at zero, header and entries alike; on 0x70 it mirrors the
// first. A new rig for each model makes sure that zero means never written.
TEST(EngineWritesModel, TargetGammaHeaderGoesToTheSecondListUnlessModel4E) {
    for (const int model : {0x4E, 0x70}) {
        SCOPED_TRACE(model);
        sim::RecordSettings record;
        record.modelCode = model;
        MeterlessEngineRig rig(record);
        ASSERT_TRUE(rig.InitAndReadGeometry());
        rig.engine->m_e_gamma_r = rig.engine->m_e_gamma_g = rig.engine->m_e_gamma_b = 2.2;
        ASSERT_TRUE(rig.engine->SendToFPGA());
        EXPECT_EQ(rig.engine->m_regList.targetGammaG, 0x22);
        EXPECT_EQ(rig.engine->m_regList2.targetGammaG, model == 0x4E ? 0x00 : 0x22);
        EXPECT_EQ(Entry(rig.engine->m_regList2, 0),
                  model == 0x4E ? Bytes(4, 0) : (Bytes{0x00, 0x68, 0x00, 0x3F}));
    }
}
