// The simulated classic display: what it keeps of the commands and frames it is sent, and the
// light it makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/ClassicDisplay.h"
#include "sim/World.h"

namespace {

// A 0xC2 table page: seven 12-bit values from `first` of `values`, padded, with its checksum.
std::vector<std::uint8_t> TablePage(int page, const std::vector<int>& values, std::size_t first) {
    // The length byte 15 covers the page number and seven values of two bytes each, 1 + 14. With
    // the checksum the whole frame is 20 bytes.
    std::vector<std::uint8_t> f = {0xAA, 0xC2, 0x01, 15, static_cast<std::uint8_t>(page)};
    // Places past the end of the table go out as 0. Page 76 starts at entry 36 * 7 = 252, so it
    // carries entries 252 to 255 and three zeros.
    for (std::size_t i = first; i < first + 7; ++i) {
        const int v = i < values.size() ? values[i] : 0;
        // High byte first: 2047, which is 0x07FF, goes out as 0x07, 0xFF.
        f.push_back(static_cast<std::uint8_t>(v >> 8));
        f.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    // The sum leaves out the leading 0xAA and keeps its low eight bits.
    unsigned sum = 0;
    for (std::size_t i = 1; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<std::uint8_t>(sum));
    return f;
}

// True if the display acknowledged the frame. The buffer starts zeroed, so a reply that was never
// written counts as a refusal.
bool SendRaw(sim::World& world, std::vector<std::uint8_t> frame) {
    unsigned char reply[200] = {};
    world.handler.SendRawPacket(&world.record, nullptr, frame.data(), static_cast<int>(frame.size()), reply, 2000, 0,
                                false);
    return reply[4] == 'A';
}

TEST(ClassicDisplaySim, GreyscaleTablesShapeTheLightAndCommitKeepsThem) {
    sim::World world;
    auto& display = world.Emplace<sim::ClassicDisplay>();
    // A green table at half the identity, sent on pages 40..76 as a run would.
    std::vector<int> half(256);
    // Integer division at both steps: entry 255 is 4095 / 2 = 2047, the value expected below.
    for (int i = 0; i < 256; ++i) half[static_cast<std::size_t>(i)] = (i * 4095 / 255) / 2;
    display.OnHostPatch(0, 255, 0);
    // Taken while the tables are still the identity, as the reference for the dimmed patch.
    const double fullGreen = world.LightAt(0.5, 0.5).Y;
    // 37 pages of seven give 259 places, enough for the 256 entries.
    for (int p = 0; p < 37; ++p) ASSERT_TRUE(SendRaw(world, TablePage(40 + p, half, static_cast<std::size_t>(p) * 7)));

    // Pages take effect in the live table at once, while the committed one stays at the identity
    // until the commit frame.
    EXPECT_EQ(display.LiveTables()[1][255], 2047);
    EXPECT_EQ(display.LiveTables()[1][252], half[252]);
    EXPECT_EQ(display.LiveTables()[0], sim::ClassicDisplay::IdentityTable());
    EXPECT_EQ(display.CommittedTables()[1], sim::ClassicDisplay::IdentityTable());
    // Half the drive gives clearly less than half the light, as light rises faster than drive: at
    // an exponent of 2.2 it is about 0.22.
    EXPECT_LT(world.LightAt(0.5, 0.5).Y, 0.5 * fullGreen);

    // A corrupted checksum is refused and changes nothing.
    auto bad = TablePage(40, std::vector<int>(7, 4095), 0);
    // The page would write 4095 to entry 0, where the table holds 0, so a wrongly accepted frame
    // would show.
    bad.back() ^= 0x01;
    EXPECT_FALSE(SendRaw(world, bad));
    EXPECT_EQ(display.LiveTables()[1][0], half[0]);

    // The commit frame, page 0xFF with no values. Its checksum follows the same rule: 0xC2 + 0x01
    // + 0x01 + 0xFF = 0x1C3, so 0xC3.
    EXPECT_TRUE(SendRaw(world, {0xAA, 0xC2, 0x01, 0x01, 0xFF, 0xC3}));
    EXPECT_EQ(display.CommitCount(), 1);
    EXPECT_EQ(display.CommittedTables()[1], display.LiveTables()[1]);
}

TEST(ClassicDisplaySim, GainCodesByKindAsTheRecordReportsThem) {
    // Kind 2 refuses bytes above 200 and keeps its code of 100. Kind 3 reads the byte as signed:
    // 0xC0 is 192 - 256 = -64.
    const struct {
        int kind;
        std::uint8_t byte;
        bool accepted;
        int code;
    } cases[] = {
        {1, 0x40, true, 64}, {1, 0xFF, true, 255}, {2, 200, true, 200}, {2, 201, false, 100},
        {3, 0xC0, true, -64}, {3, 0x80, true, -128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " byte " << int{c.byte});
        sim::World world;
        sim::ClassicSettings ds;
        ds.kind = c.kind;
        auto& display = world.Emplace<sim::ClassicDisplay>(ds);
        // 0x91 addresses the green gain, channel 1.
        unsigned char data[2] = {0x91, c.byte};
        EXPECT_EQ(world.handler.SendCommand(&world.record, 0xFE, 2, data, nullptr, 0) != 0, c.accepted);
        EXPECT_EQ(display.Gain(1), c.code);
        // A 0xFE command without data asks for the values, and the answer updates the record.
        world.handler.SendCommand(&world.record, 0xFE, 0, nullptr, nullptr, 0);
        EXPECT_EQ(world.record.Current().m_greenGain, c.code);
    }
}

TEST(ClassicDisplaySim, GainScalesTheLightOfItsChannel) {
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        sim::World world;
        sim::ClassicSettings ds;
        ds.kind = kind;
        auto& display = world.Emplace<sim::ClassicDisplay>(ds);
        display.OnHostPatch(255, 0, 0);
        // The black light is taken off both readings, so that the ratio compares only what the red
        // channel adds.
        const double full = world.LightAt(0.5, 0.5).X - world.panel.BlackLight().X;
        const int neutral = display.NeutralCode();
        const int scale = kind == 2 ? 100 : 128;
        // Half a scale below neutral: 64 for kind 1, 50 for kind 2 and -64 for kind 3, which the
        // cast sends as byte 192.
        unsigned char data[2] = {0x81, static_cast<std::uint8_t>(neutral - scale / 2)};
        world.handler.SendCommand(&world.record, 0xFE, 2, data, nullptr, 0);
        const double half = world.LightAt(0.5, 0.5).X - world.panel.BlackLight().X;
        // Near half: the panel's own exponent differs from the display's nominal 2.2.
        EXPECT_NEAR(half / full, 0.5, 0.08);
    }
}

TEST(ClassicDisplaySim, LockBitOfA3AndBacklightRange) {
    sim::World world;
    auto& display = world.Emplace<sim::ClassicDisplay>();
    // The middle byte is the state: 0 clears bit 0x08 of the setting, 1 sets it.
    unsigned char unlock[3] = {1, 0, 3};
    unsigned char* reply = world.handler.GetCommandCopy(&world.record, 0xA3, 3, unlock, 0);
    ASSERT_NE(reply, nullptr);
    // Each reply copy has to be handed back, which the count of outstanding copies checks at the
    // end.
    IVexlCommandHandler::ReleaseCommandCopy(reply);
    EXPECT_EQ(display.ValueA3() & 0x08, 0);
    unsigned char lock[3] = {1, 1, 3};
    IVexlCommandHandler::ReleaseCommandCopy(world.handler.GetCommandCopy(&world.record, 0xA3, 3, lock, 0));
    EXPECT_EQ(display.ValueA3() & 0x08, 0x08);
    EXPECT_EQ(world.handler.OutstandingCopies(), 0);

    unsigned char level[1] = {110};
    world.handler.SendCommand(&world.record, 0x58, 1, level, nullptr, 0);
    // A level above the range is held at its upper end, 110 becoming 100.
    EXPECT_EQ(display.Backlight(), 100);
    level[0] = 40;
    world.handler.SendCommand(&world.record, 0x58, 1, level, nullptr, 0);
    world.handler.SendCommand(&world.record, 0x58, 0, nullptr, nullptr, 0);
    EXPECT_EQ(world.record.Current().m_backlight, 40);
}

}  // namespace
