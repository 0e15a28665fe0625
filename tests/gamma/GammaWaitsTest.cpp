// The waits of a gamma run, judged from the virtual time at which each command and register frame
// reached the simulated display: per pass, after the colour-engine start, in the display set-up,
// in the table send, in the EEPROM write, in the revert and before the picture-mode retry.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "GammaRunRig.h"
#include "sim/StoredColours.h"
#include "tests/gamma/IdgWritesRig.h"

namespace {

using gamma_run_rig::GammaClassRig;
using Call = sim::HandlerCall;

// The register access a raw call carries, if any.
std::optional<sim::RegisterAccess> AccessOf(const Call& c) {
    return c.op == Call::Op::Raw ? sim::DecodeRegisterAccess(c.data) : std::nullopt;
}
bool Write(const Call& c, int reg) {
    const auto a = AccessOf(c);
    return a && idg_writes_rig::SingleWrite(*a, reg);
}
bool Write(const Call& c, int reg, int value) {
    const auto a = AccessOf(c);
    return a && idg_writes_rig::SingleWrite(*a, reg, value);
}
bool EepromWrite(const Call& c, int address) {
    const auto a = AccessOf(c);
    return a && idg_writes_rig::IsAccess(*a, 0x80) && a->address == address;
}
bool EepromBlock(const Call& c, int address) {
    const auto a = AccessOf(c);
    return a && idg_writes_rig::IsAccess(*a, 0x81) && a->address == address;
}

// Milliseconds between call i and the next call.
std::uint64_t GapAfter(const std::vector<Call>& calls, std::size_t i) { return calls[i + 1].timeMs - calls[i].timeMs; }

std::size_t Find(const std::vector<Call>& calls, const std::function<bool(const Call&)>& pick, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (pick(calls[i])) return i;
    }
    ADD_FAILURE() << "call not found";
    return calls.size() - 2;
}

struct WaitCase {
    const char* what;
    std::function<bool(const Call&)> after;  // the call the wait follows (first such call)
    std::uint64_t ms;
};

TEST(GammaWaits, DisplaySetUpTableSendAndEepromWriteWaitAtTheirSteps) {
    GammaClassRig rig;
    ASSERT_TRUE(rig.Run());
    const std::vector<Call>& calls = rig.world.handler.Calls();
    const std::size_t setUp = Find(calls, [](const Call& c) { return Write(c, 0x68, 0x39); });
    const std::size_t send = Find(calls, [](const Call& c) { return Write(c, 0x68, 0x3B); }, setUp);

    // Set-up: 50 ms after the backlight command, 32 ms after the T-gamma write bank.
    EXPECT_EQ(GapAfter(calls, Find(calls, [](const Call& c) { return Write(c, 0x80, 0); }) - 1), 50u);
    EXPECT_EQ(GapAfter(calls, Find(calls, [](const Call& c) { return Write(c, 0xF5); })),
              32u);
    const WaitCase sendCases[] = {
        {"enables cleared", [](const Call& c) { return Write(c, 0x20, 0); }, 100},
        {"offsets written", [](const Call& c) { return Write(c, 0x57, 0); }, 100},
        {"write bank", [](const Call& c) { return Write(c, 0x10C); }, 32},
    };
    for (const WaitCase& c : sendCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GapAfter(calls, Find(calls, c.after, send)), c.ms);
    }

    // 100 ms after each T-gamma table of the set-up and after each D-gamma table of the send; the
    // set-up's D-gamma tables go one after the other.
    std::vector<std::uint64_t> setUpTables;
    std::vector<std::uint64_t> sendTables;
    int selected = 0;
    for (std::size_t i = setUp; i + 1 < calls.size(); ++i) {
        if (!Write(calls[i], 0x01)) continue;
        const int value = (calls[i].data[7] << 8) | calls[i].data[8];
        if (value == 0 && selected != 0) (i < send ? setUpTables : sendTables).push_back(GapAfter(calls, i));
        selected = value;
        if (sendTables.size() == 3) break;
    }
    EXPECT_EQ(setUpTables, (std::vector<std::uint64_t>{100, 100, 100, 0, 0, 0}));
    EXPECT_EQ(sendTables, (std::vector<std::uint64_t>{100, 100, 100}));

    // EEPROM: 100 ms before each image and before the list; a block's last chunk adds the
    // transport's own 100 ms.
    const std::size_t marker = Find(calls, [](const Call& c) { return EepromWrite(c, 0xC903); }, send);
    EXPECT_EQ(GapAfter(calls, marker), 100u);
    EXPECT_TRUE(EepromBlock(calls[marker + 1], 0x0178));
    for (const int next : {0x2178, 0x4178}) {
        SCOPED_TRACE(next);
        const std::size_t at = Find(calls, [next](const Call& c) { return EepromBlock(c, next); }, marker);
        EXPECT_EQ(GapAfter(calls, at - 1), 200u);
    }
    const std::size_t list = Find(calls, [](const Call& c) { return EepromWrite(c, 0xC904); }, marker);
    EXPECT_EQ(GapAfter(calls, list - 1), 200u);
}

TEST(GammaWaits, EachDriverPassWaits200Ms) {
    GammaClassRig rig;
    ASSERT_TRUE(rig.Run());
    int passes = 0;
    for (const auto& w : rig.world.clock.Waits()) passes += w.milliseconds == 200 ? 1 : 0;
    EXPECT_EQ(passes, rig.gamma->GetCommonAlgo().m_driverPasses);
    EXPECT_GT(passes, 117);
}

TEST(GammaWaits, EachVerificationPassWaits200Ms) {
    GammaClassRig rig;
    rig.targets.runVerification = true;
    rig.Run();
    const std::vector<Call>& calls = rig.world.handler.Calls();
    const std::size_t send = Find(calls, [](const Call& c) { return Write(c, 0x68, 0x3B); });
    // The grey patterns of the verification, one per pass, after the tables were sent.
    std::vector<std::size_t> passes;
    for (std::size_t i = send; i < calls.size(); ++i) {
        const auto a = AccessOf(calls[i]);
        if (a && idg_writes_rig::IsAccess(*a, 0x90) && a->address == 0xE5)
            passes.push_back(i);
    }
    // 24, 26, ..., 254, 255, the last pass's pattern off, and the class's own after the run.
    ASSERT_EQ(passes.size(), 119u);
    EXPECT_EQ(GapAfter(calls, passes[0] - 1), 200u);
    for (std::size_t k = 1; k + 1 < passes.size(); ++k) {
        const std::uint64_t gap = calls[passes[k]].timeMs - calls[passes[k - 1]].timeMs;
        // 100 ms more after the last step before level 255.
        EXPECT_EQ(gap, k == 116 ? 300u : 200u) << "pass " << k;
    }
}

TEST(GammaWaits, ColourEngineStartWaitsOneSecond) {
    sim::RecordSettings record;
    record.hasFeatureInfo = true;
    record.supportsIdgImprovement = true;
    GammaClassRig rig(record);
    ASSERT_TRUE(rig.Run());
    const std::vector<Call>& calls = rig.world.handler.Calls();
    const std::size_t start = Find(calls, [](const Call& c) {
        return c.command == 0xE3 && c.data == std::vector<std::uint8_t>{0, 0};
    });
    EXPECT_EQ(GapAfter(calls, start), 1000u);
}

TEST(GammaWaits, RevertWaitsAfterTheBacklightAndEachColourValue) {
    GammaClassRig rig;
    stored_colours::NothingStored(rig.display);
    rig.world.gui.StopAfterPolls(3);
    ASSERT_FALSE(rig.Run());
    const std::size_t first = rig.world.clock.Waits().size();
    ASSERT_TRUE(rig.gamma->RevertGammaCorrectionQ7());
    EXPECT_EQ(rig.world.clock.WaitLengths(first), (std::vector<std::uint32_t>(7, 100)));
}

TEST(GammaWaits, PictureModeIsAskedAgainHalfASecondAfterAWrongReply) {
    GammaClassRig rig;
    rig.world.handler.Faults().OnCommand(0x71, sim::Fault{sim::Fault::Kind::Short, 5}, 1);
    rig.FailRead(0x40);  // ends the run after the picture mode
    EXPECT_FALSE(rig.Run());
    const std::vector<Call> queries = rig.world.handler.CallsOf(0x71);
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(queries[1].timeMs - queries[0].timeMs, 500u);
    EXPECT_EQ(rig.display.PictureMode(), 0x16);  // the second reply counts
}

}  // namespace
