// The simulated kind-4 display as a display that keeps its gamma tables itself: a table sent with
// command 0xE2 becomes the D-gamma table of its channel and shows in the light at the meter, once
// all its packets have arrived in order; frames it must not take leave the light as it was.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Replies.h"
#include "sim/Rigs.h"

namespace {

constexpr std::uint8_t kSetId = 1;

// A 0xE2 frame as a sender frames it: start, command, set ID, length, sub-command, the values two
// bytes each (high first), checksum over bytes 1 onward.
std::vector<std::uint8_t> Checksummed(std::vector<std::uint8_t> f) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return f;
}

std::vector<std::uint8_t> FrameOfBytes(std::uint8_t sub, const std::vector<std::uint8_t>& bytes,
                                       std::uint8_t setId = kSetId) {
    std::vector<std::uint8_t> f{0xAA, 0xE2, setId, static_cast<std::uint8_t>(1 + bytes.size()), sub};
    f.insert(f.end(), bytes.begin(), bytes.end());
    return Checksummed(f);
}

std::vector<std::uint8_t> GammaFrame(std::uint8_t sub, const std::vector<int>& values, std::uint8_t setId = kSetId) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) {
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return FrameOfBytes(sub, bytes, setId);
}

bool Differs(const sim::XYZ& a, const sim::XYZ& b) { return std::abs(a.X - b.X) > 0.02 * b.X; }

std::uint8_t Sub(int channel, int points, int packet) {
    int size = 0;
    while ((8 << size) < points) ++size;
    return static_cast<std::uint8_t>((channel << 6) | (size << 3) | (packet << 1));
}

int Level(int point, int points) { return std::min((point + 1) * (256 / points), 255); }

// Each channel's own share of a rising curve, so that a table in the wrong channel or a packet in
// the wrong place shows at once.
constexpr std::array<double, 3> kShare{0.95, 0.7, 0.45};
int Value(int channel, int level) {
    return static_cast<int>(std::lround(65535.0 * kShare[static_cast<std::size_t>(channel)] * std::pow(level / 255.0, 0.6)));
}

std::vector<int> Points(int channel, int points) {
    std::vector<int> v;
    for (int j = 0; j < points; ++j) v.push_back(Value(channel, Level(j, points)));
    return v;
}

// A display that keeps its gamma tables itself, after its own start of a gamma run, full backlight.
struct SelfStoringGammaRig {
    SelfStoringGammaRig() : simulated(7, Options()) { simulated.display.OnCommand(0xE3, {0, 0}); }

    static sim::Kind4Options Options() {
        sim::Kind4Options o;
        o.linearOutput = false;
        o.idgImprovement = true;
        return o;
    }

    // A grey level through the pattern generator, 10-bit codes, over the whole active area.
    sim::XYZ LightOfGrey(int level) {
        simulated.display.ShowFullScreen(4 * level);
        return simulated.world.LightAt(0.5, 0.5);
    }
    // What the panel makes of these drives (0xFFFF = full).
    sim::XYZ LightOfDrive(int r, int g, int b) const {
        sim::Drive d;
        d.r = r / 65535.0;
        d.g = g / 65535.0;
        d.b = b / 65535.0;
        d.backlight = 1.0;
        return simulated.world.panel.Light(d, 0.5, 0.5);
    }

    sim::Reply Packet(int channel, const std::vector<int>& points, int packet) {
        const int per = std::min<int>(static_cast<int>(points.size()), 64);
        const std::vector<int> part(points.begin() + packet * per, points.begin() + (packet + 1) * per);
        return simulated.display.OnRawPacket(GammaFrame(Sub(channel, static_cast<int>(points.size()), packet), part));
    }
    bool SendWhole(int channel, const std::vector<int>& points) {
        bool all = true;
        const int packets = std::max<int>(1, static_cast<int>(points.size()) / 64);
        for (int p = 0; p < packets; ++p) {
            const sim::Reply r = Packet(channel, points, p);
            all = all && r && sim::IsAccepted(*r);
        }
        return all;
    }

    sim::Kind4Rig simulated;
};

void ExpectSameLight(const sim::XYZ& got, const sim::XYZ& want, const std::string& where) {
    EXPECT_NEAR(got.X, want.X, 0.005 * want.X + 1e-3) << where;
    EXPECT_NEAR(got.Y, want.Y, 0.005 * want.Y + 1e-3) << where;
    EXPECT_NEAR(got.Z, want.Z, 0.005 * want.Z + 1e-3) << where;
}

// At every sampled grey level the panel is driven with the values sent for that level, channel
// by channel, whether the table came in one packet or in four.
TEST(Kind4GammaTable, SentTableDrivesEachChannelAtItsGreyLevels) {
    for (int points : {8, 32, 64, 128, 256}) {
        SCOPED_TRACE(points);
        SelfStoringGammaRig rig;
        // Blue first: the order of the channels does not matter, only the channel each one names.
        for (int c : {2, 0, 1}) ASSERT_TRUE(rig.SendWhole(c, Points(c, points)));
        for (int j = 0; j < points; ++j) {
            const int level = Level(j, points);
            if (level < 24 || level == 255) continue;
            ExpectSameLight(rig.LightOfGrey(level), rig.LightOfDrive(Value(0, level), Value(1, level), Value(2, level)),
                            "level " + std::to_string(level));
        }
    }
}

// The packets of a table come in order; the packet just taken may come again. A table shows only
// when it is whole, and until then the one shown before stays.
TEST(Kind4GammaTable, PacketsTakenInOrderAndTheTableShownWhenWhole) {
    struct Row {
        const char* name;
        std::vector<int> order;
        std::vector<bool> accepted;
        bool shown;
    };
    const Row rows[] = {
        {"in order", {0, 1, 2, 3}, {true, true, true, true}, true},
        {"a packet again", {0, 1, 1, 2, 3, 3}, {true, true, true, true, true, true}, true},
        {"a packet skipped", {0, 2, 1, 2, 3}, {true, false, true, true, true}, true},
        {"no first packet", {1, 2, 3}, {false, false, false}, false},
        {"backwards", {0, 3, 2, 1}, {true, false, false, true}, false},
        {"last packet missing", {0, 1, 2}, {true, true, true}, false},
        {"started again", {0, 1, 2, 0}, {true, true, true, true}, false},
    };
    constexpr int kLevel = 160;  // point 159, in packet 2
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SelfStoringGammaRig rig;
        const sim::XYZ before = rig.LightOfGrey(kLevel);
        const std::vector<int> red = Points(0, 256);
        std::vector<bool> accepted;
        for (int p : row.order) {
            const sim::Reply r = rig.Packet(0, red, p);
            accepted.push_back(r && sim::IsAccepted(*r));
        }
        EXPECT_EQ(accepted, row.accepted);
        const sim::XYZ after = rig.LightOfGrey(kLevel);
        if (row.shown) {
            EXPECT_TRUE(Differs(after, before));
            SelfStoringGammaRig twin;
            ASSERT_TRUE(twin.SendWhole(0, red));
            ExpectSameLight(after, twin.LightOfGrey(kLevel), "as sent once in order");
        } else {
            ExpectSameLight(after, before, "the display's own table");
        }
    }
}

TEST(Kind4GammaTable, UnfinishedNewTableKeepsTheOneShown) {
    SelfStoringGammaRig rig;
    ASSERT_TRUE(rig.SendWhole(1, Points(1, 256)));
    const sim::XYZ shown = rig.LightOfGrey(200);
    std::vector<int> other = Points(1, 256);
    for (int& v : other) v /= 2;
    for (int p = 0; p < 3; ++p) ASSERT_TRUE(rig.Packet(1, other, p).has_value());
    ExpectSameLight(rig.LightOfGrey(200), shown, "three of four packets");
    ASSERT_TRUE(rig.Packet(1, other, 3).has_value());
    EXPECT_LT(rig.LightOfGrey(200).Y, 0.95 * shown.Y);
}

// Frames the port cannot take get no answer; whole frames the display cannot take are refused.
// Neither changes the light.
TEST(Kind4GammaTable, FramesTakenStrictly) {
    const std::vector<int> points64 = Points(0, 64);
    const std::vector<int> points256 = Points(0, 256);
    const std::vector<int> first64(points256.begin(), points256.begin() + 64);
    auto corrupt = [](std::vector<std::uint8_t> f, std::size_t at, int delta) {
        f[at] = static_cast<std::uint8_t>(f[at] + delta);
        return f;
    };
    // The length byte changed and the checksum made to fit it.
    auto relength = [](std::vector<std::uint8_t> f, int delta) {
        f.pop_back();
        f[3] = static_cast<std::uint8_t>(f[3] + delta);
        return Checksummed(f);
    };
    auto cut = [](std::vector<std::uint8_t> f, std::size_t n) {
        f.resize(f.size() - n);
        return f;
    };
    const std::vector<std::uint8_t> good = GammaFrame(Sub(0, 64, 0), points64);
    enum class Answer { Accepted, Refused, None };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> frame;
        Answer answer;
    };
    const Row rows[] = {
        {"well-formed", good, Answer::Accepted},
        {"checksum wrong", corrupt(good, good.size() - 1, 1), Answer::None},
        {"a value byte damaged", corrupt(good, 9, 1), Answer::None},
        {"another display's set ID", GammaFrame(Sub(0, 64, 0), points64, 2), Answer::None},
        {"frame cut short", cut(good, 1), Answer::None},
        {"length byte too long", relength(good, 2), Answer::None},
        {"length byte too short", relength(good, -2), Answer::None},
        {"sub-command bit 0 set", GammaFrame(static_cast<std::uint8_t>(Sub(0, 64, 0) | 1), points64), Answer::Refused},
        {"channel 3", GammaFrame(static_cast<std::uint8_t>(0xC0 | Sub(0, 64, 0)), points64), Answer::Refused},
        {"size code 6", GammaFrame(0x30, points64), Answer::Refused},
        {"size code 7", GammaFrame(0x38, points64), Answer::Refused},
        {"packet 1 of a one-packet table", GammaFrame(Sub(0, 64, 1), points64), Answer::Refused},
        {"63 values for 64 points", GammaFrame(Sub(0, 64, 0), std::vector<int>(points64.begin(), points64.end() - 1)),
         Answer::Refused},
        {"65 values for 64 points", GammaFrame(Sub(0, 64, 0), [&] {
             std::vector<int> v = points64;
             v.push_back(0xFFFF);
             return v;
         }()),
         Answer::Refused},
        {"an odd byte count", FrameOfBytes(Sub(0, 8, 0), std::vector<std::uint8_t>(15, 0x40)), Answer::Refused},
        {"no values", GammaFrame(Sub(0, 64, 0), {}), Answer::Refused},
        {"first of four packets, alone", GammaFrame(Sub(0, 256, 0), first64), Answer::Accepted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SelfStoringGammaRig rig;
        const sim::XYZ before = rig.LightOfGrey(128);
        const sim::Reply r = rig.simulated.display.OnRawPacket(row.frame);
        const Answer got = !r ? Answer::None : (sim::IsAccepted(*r) ? Answer::Accepted : Answer::Refused);
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(row.answer));
        if (row.answer == Answer::Accepted && rig.simulated.display.GammaTable(0).complete) {
            EXPECT_TRUE(Differs(rig.LightOfGrey(128), before));
        } else {
            ExpectSameLight(rig.LightOfGrey(128), before, "unchanged");
        }
    }
}

}  // namespace
