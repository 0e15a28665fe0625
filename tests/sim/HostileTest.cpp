// The hostile host's faults do what they say, and its limits end a run that would not end.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "orvane/core/platform/Windows.h"
#include "sim/Hostile.h"
#include "sim/Replies.h"
#include "sim/World.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class EchoDisplay : public sim::DisplayModel {
public:
    sim::Reply OnCommand(std::uint8_t command, const Bytes&) override { return sim::AckReply(command, true, {7, 9}); }
    // Echoes byte 1 as the command; at() throws on a frame of fewer than two bytes.
    sim::Reply OnRawPacket(const Bytes& frame) override { return sim::RawReply(frame.at(1), true, 0, {1, 2}); }
    void OnHostPatch(int, int, int) override {}
    sim::Drive DriveAt(double, double) const override { return {}; }
    void RefreshRecord(std::uint8_t, ILFDInitialData&) override {}
    void AttachFaultPlan(sim::FaultPlan*) override {}
};

TEST(HostileFaults, CorruptedRepliesAreWellFormedButForTheirOneFault) {
    struct Case {
        sim::Fault::Kind kind;
        int byte;  // the byte that differs from the sound reply
    };
    const Case cases[] = {{sim::Fault::Kind::WrongEcho, 5}, {sim::Fault::Kind::WrongSetId, 2}};
    for (const Case& c : cases) {
        sim::World world;
        world.Emplace<EchoDisplay>();
        // Each case has its own world, so index 0 is the very next command.
        world.handler.Faults().AtCall(0, {c.kind, 0});
        world.handler.SendCommand(&world.record, 0x71, 0, nullptr, nullptr, 0);
        const Bytes sound = sim::AckReply(0x71, true, {7, 9});
        const Bytes got = world.handler.Calls().back().reply;
        // Must stop the test on a mismatch, since the loop below indexes both replies by one size.
        ASSERT_EQ(got.size(), sound.size());
        // Leaves out the last byte: the changed byte changes the checksum as well, so it would
        // differ from the sound reply.
        for (std::size_t i = 0; i + 1 < got.size(); ++i) {
            if (static_cast<int>(i) == c.byte) {
                EXPECT_NE(got[i], sound[i]);
            } else {
                EXPECT_EQ(got[i], sound[i]) << i;
            }
        }
        // The checksum fits the altered bytes, so a reader can notice the fault only by looking at
        // the byte itself.
        EXPECT_EQ(got.back(), sim::FrameChecksum(got, got.size() - 2));
    }

    sim::World world;
    world.Emplace<EchoDisplay>();
    world.handler.Faults().AtCall(0, {sim::Fault::Kind::BadChecksum, 0});
    world.handler.SendCommand(&world.record, 0x71, 0, nullptr, nullptr, 0);
    const Bytes got = world.handler.Calls().back().reply;
    // The reverse case: here it is the checksum that does not fit the bytes before it.
    EXPECT_NE(got.back(), sim::FrameChecksum(got, got.size() - 2));
}

TEST(HostileFaults, MeterDeliversTheCorruptReadingOnceAndGuiThrowsOnce) {
    sim::World world;
    // A steady light, so a reading that is not finite can come only from the corruption.
    world.meter.SetLightSource([] { return sim::XYZ{95, 100, 108}; });
    const float nan = std::nanf("");
    // Readings count from 0, so the second one is replaced, and the third must be sound again.
    world.meter.CorruptReading(1, {0.3f, nan, 5.0f});
    float v[3] = {};
    EXPECT_EQ(world.meter.Measure(v, 0, 0, 0), 1);
    EXPECT_TRUE(std::isfinite(v[1]));
    EXPECT_EQ(world.meter.Measure(v, 0, 0, 0), 1);
    EXPECT_TRUE(std::isnan(v[1]));
    EXPECT_EQ(world.meter.Measure(v, 0, 0, 0), 1);
    EXPECT_TRUE(std::isfinite(v[1]));

    // The index runs over all GUI calls, not over one method: ReportProgress is call 0 and the
    // poll for cancelling is call 1.
    world.gui.ThrowAtCall(1);
    EXPECT_NO_THROW(world.gui.ReportProgress(1, 2, 3));
    EXPECT_THROW(world.gui.IsCancelRequested(), sim::HostError);
    EXPECT_NO_THROW(world.gui.ReportError(0, 0, 2));
}

TEST(Hostile, SameSeedArmsTheSameFaultsAndSeedsDiffer) {
    std::set<std::string> plans;
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        sim::World a;
        // Each of the two Hostile objects gets its own world, so that the first arming cannot
        // influence the second.
        sim::World b;
        sim::Hostile ha(seed);
        sim::Hostile hb(seed);
        ha.Arm(a);
        hb.Arm(b);
        EXPECT_EQ(ha.Describe(), hb.Describe());
        plans.insert(ha.Describe());
    }
    // 40 seeds may share some plans, but more than 30 must be distinct.
    EXPECT_GT(plans.size(), 30u);
    // At least one seed has to leave the host undisturbed.
    EXPECT_TRUE(plans.count("nothing armed"));
}

TEST(Hostile, LimitsEndARunThatWouldNotEnd) {
    sim::HostileLimits limits;
    limits.calls = 50;
    limits.virtualMs = 60'000;
    // A "run" that keeps asking a display until it has answered 1000 times: the display falls
    // silent at the call limit.
    {
        sim::World world;
        world.Emplace<EchoDisplay>();
        sim::Hostile hostile(0, limits);
        hostile.Arm(world);
        int answered = 0;
        // The bound on i ends the loop even if the display never falls silent. A single unanswered
        // call is then enough to keep answered below 1000.
        for (int i = 0; i < 1000 && answered < 1000; ++i) {
            answered += world.handler.SendCommand(&world.record, 0x12, 0, nullptr, nullptr, 0);
        }
        EXPECT_LT(answered, 1000);
        // In all three blocks Disarm comes before the verdict is read.
        hostile.Disarm();
        EXPECT_TRUE(hostile.Runaway());
    }
    // A run that waits for ever: the wait past the limit throws, and the run counts as runaway.
    {
        sim::World world;
        sim::Hostile hostile(0, limits);
        hostile.Arm(world);
        bool thrown = false;
        try {
            // Asks for 1,000,000 ms in all, far beyond the 60,000 allowed, and takes no real time
            // because the clock is virtual.
            for (int i = 0; i < 1000; ++i) Sleep(1000);
        } catch (const std::exception&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        hostile.Disarm();
        EXPECT_TRUE(hostile.Runaway());
        // The description must also name the limit that ended the run.
        EXPECT_NE(hostile.Describe().find("virtual time"), std::string::npos);
    }
    // Within the limits: no runaway.
    {
        sim::World world;
        sim::Hostile hostile(0, limits);
        hostile.Arm(world);
        // One second out of sixty, and no commands at all, so neither limit is touched.
        Sleep(1000);
        hostile.Disarm();
        EXPECT_FALSE(hostile.Runaway());
    }
}

}  // namespace
