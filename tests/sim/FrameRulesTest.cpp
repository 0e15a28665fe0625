// What the simulated displays' ports refuse or ignore: register sub-commands the display does not
// know, a burst longer than one chunk, greyscale pages of a wrong length, malformed TQL frames;
// and the kind-4 display's decoded log of the register accesses it takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/ClassicDisplay.h"
#include "sim/Kind4Display.h"
#include "sim/Replies.h"

namespace {

std::vector<std::uint8_t> Frame(std::uint8_t command, std::uint8_t id, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> f = {0xAA, command, id, static_cast<std::uint8_t>(payload.size())};
    for (std::uint8_t b : payload) f.push_back(b);
    f.push_back(sim::FrameChecksum(f, f.size() - 1));
    return f;
}

enum Outcome { Silent, Refused, Accepted };

Outcome Of(const sim::Reply& r) {
    if (!r) return Silent;
    return r->size() > 4 && (*r)[4] == 'A' ? Accepted : Refused;
}

TEST(Kind4FrameRules, OnlyTheNineRegisterSubCommandsAreTaken) {
    struct Case {
        std::uint8_t sub;
        std::vector<std::uint8_t> data;
        Outcome outcome;
    };
    const std::vector<std::uint8_t> write = {0x02, 0x00, 0x00, 0x07};
    const Case cases[] = {
        {0x10, {0x02, 0x00}, Accepted},       {0x11, {0x02, 0x00, 2}, Accepted},
        {0x90, write, Accepted},              {0x91, {0x02, 0x00, 0x00, 0x07}, Accepted},
        {0x92, {0x80, 0x02, 0x00, 0x00, 0x07}, Accepted},
        {0x00, {0x02, 0x00}, Accepted},       {0x01, {0x02, 0x00, 2}, Accepted},
        {0x80, {0x02, 0x00, 0x07}, Accepted}, {0x81, {0x02, 0x00, 0x07}, Accepted},
        // Bit patterns the display's decoding would otherwise read as one of the nine.
        {0x98, write, Refused},               {0xB0, write, Refused},
        {0x94, write, Refused},               {0x93, {0x02, 0x00, 0x00, 0x07}, Refused},
        {0x83, {0x02, 0x00, 0x07}, Refused},  {0x82, {0x80, 0x02, 0x00, 0x07}, Refused},
        {0x14, {0x02, 0x00}, Refused},        {0x40, {0x02, 0x00}, Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.sub});
        sim::Kind4Display d;
        std::vector<std::uint8_t> payload = {c.sub};
        for (std::uint8_t b : c.data) payload.push_back(b);
        EXPECT_EQ(Of(d.OnRawPacket(Frame(0xE1, 1, payload))), c.outcome);
        if (c.outcome == Refused) {
            EXPECT_EQ(d.Register(0x200), 0);
            EXPECT_EQ(d.Eeprom(0x200), 0xFF);
        }
    }
}

// One chunk of a burst is at most 126 packets: a first packet that names more is refused.
TEST(Kind4FrameRules, ABurstOfMoreThan126PacketsIsRefused) {
    for (int last : {1, 125, 126, 127}) {
        SCOPED_TRACE(last);
        sim::Kind4Display d;
        std::vector<std::uint8_t> payload = {0x92, static_cast<std::uint8_t>(0x80 | last), 0x02, 0x00};
        for (int i = 0; i < 32; ++i) {
            payload.push_back(0);
            payload.push_back(static_cast<std::uint8_t>(i));
        }
        EXPECT_EQ(Of(d.OnRawPacket(Frame(0xE1, 1, payload))), last <= 125 ? Accepted : Refused);
    }
}

// The display's log of register accesses decodes each frame it takes in: kind, memory, form,
// address, values and read counts, a burst's register from its first packet only; frames for
// another set ID or with a wrong checksum are not taken and not logged, refused ones are.
TEST(Kind4AccessLog, DecodesEveryRegisterAccessFrameItTakes) {
    using A = sim::RegisterAccess;
    using K = A::Kind;
    using M = A::Memory;
    using F = A::Form;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
        K kind;
        M memory;
        F form;
        int address;
        std::vector<int> addresses;
        std::vector<int> values;
        int count;
        int burstPacket;
    };
    const Case cases[] = {
        {"FPGA single read", {0x10, 0x00, 0x44}, K::Read, M::Fpga, F::Single, 0x44, {}, {}, 1, -1},
        {"FPGA block read", {0x11, 0x00, 0x40, 9}, K::Read, M::Fpga, F::Block, 0x40, {}, {}, 9, -1},
        {"EEPROM block read", {0x01, 0xC9, 0x04, 0x20}, K::Read, M::Eeprom, F::Block, 0xC904, {}, {}, 0x20, -1},
        {"FPGA list write", {0x90, 0x00, 0x68, 0x00, 0x3F, 0x01, 0x0B, 0x12, 0x34}, K::Write, M::Fpga, F::Single,
         0x68, {0x68, 0x10B}, {0x3F, 0x1234}, 0, -1},
        {"EEPROM single write", {0x80, 0x00, 0x81, 0x01}, K::Write, M::Eeprom, F::Single, 0x81, {0x81}, {1}, 0, -1},
        {"FPGA block write", {0x91, 0x00, 0x40, 0xFF, 0xFF, 0x00, 0x00}, K::Write, M::Fpga, F::Block, 0x40, {},
         {0xFFFF, 0}, 0, -1},
        {"EEPROM block write", {0x81, 0xCA, 0x00, 7, 8, 9}, K::Write, M::Eeprom, F::Block, 0xCA00, {}, {7, 8, 9}, 0,
         -1},
        {"burst, first packet", {0x92, 0x81, 0x00, 0x21, 0x01, 0x02}, K::Write, M::Fpga, F::Burst, 0x21, {}, {0x0102},
         0, 1},
        {"burst, later packet", {0x92, 0x00, 0x03, 0x04}, K::Write, M::Fpga, F::Burst, -1, {}, {0x0304}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Kind4Display d;
        d.OnRawPacket(Frame(0xE1, 1, c.payload));
        ASSERT_EQ(d.RegisterAccesses().size(), 1u);
        const A& a = d.RegisterAccesses().front();
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.memory, c.memory);
        EXPECT_EQ(a.form, c.form);
        EXPECT_EQ(a.sub, c.payload[0]);
        EXPECT_EQ(a.address, c.address);
        EXPECT_EQ(a.addresses, c.addresses);
        EXPECT_EQ(a.values, c.values);
        EXPECT_EQ(a.count, c.count);
        EXPECT_EQ(a.burstPacket, c.burstPacket);
        EXPECT_EQ(a.frame, 0u);
    }

    sim::Kind4Display d;
    d.SetAccessFaultHook([](const A& a) {
        return a.address == 0x44 ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
    });
    auto badSum = Frame(0xE1, 1, {0x10, 0x00, 0x45});
    badSum.back() ^= 0xFF;
    d.OnRawPacket(badSum);
    d.OnRawPacket(Frame(0xE1, 2, {0x10, 0x00, 0x46}));   // another display's set ID
    EXPECT_EQ(Of(d.OnRawPacket(Frame(0xE1, 1, {0x10, 0x00, 0x44}))), Refused);
    EXPECT_EQ(Of(d.OnRawPacket(Frame(0xE1, 1, {0x10, 0x00, 0x47}))), Accepted);
    ASSERT_EQ(d.RegisterAccesses().size(), 2u);
    EXPECT_EQ(d.RegisterAccesses()[0].address, 0x44);
    EXPECT_EQ(d.RegisterAccesses()[0].frame, 2u);
    EXPECT_EQ(d.RegisterAccesses()[1].address, 0x47);
    EXPECT_EQ(d.RegisterAccesses()[1].frame, 3u);
}

// A greyscale page is its number and seven values: any other length is refused and changes no
// table; the commit frame is one byte.
TEST(ClassicFrameRules, GreyscalePagesOfAnotherLengthAreRefused) {
    for (std::size_t values : {7u, 6u, 8u, 1u}) {
        SCOPED_TRACE(values);
        sim::ClassicDisplay d;
        std::vector<std::uint8_t> payload = {2};  // red page 2: entries 14..20
        for (std::size_t v = 0; v < values; ++v) {
            payload.push_back(0x01);
            payload.push_back(static_cast<std::uint8_t>(v));
        }
        const bool whole = values == 7;
        EXPECT_EQ(Of(d.OnRawPacket(Frame(0xC2, 1, payload))), whole ? Accepted : Refused);
        EXPECT_EQ(d.LiveTables()[0][14], whole ? 0x100 : sim::ClassicDisplay::IdentityTable()[14]);
    }
    sim::ClassicDisplay d;
    EXPECT_EQ(Of(d.OnRawPacket(Frame(0xC2, 1, {0xFF}))), Accepted);
    EXPECT_EQ(d.CommitCount(), 1);
}

// A TQL frame the display cannot read gets no reply at all, as any malformed frame.
TEST(ClassicFrameRules, MalformedTqlFramesAreNotAnswered) {
    std::vector<std::uint8_t> gains(30, 128);
    auto gainFrame = [&](std::uint8_t length) {
        std::vector<std::uint8_t> f = {0xAA, 0xE5, 1, length};
        for (std::uint8_t g : gains) f.push_back(g);
        f.push_back(sim::FrameChecksum(f, f.size() - 1));
        return f;
    };
    auto badSum = gainFrame(0x1E);
    badSum.back() ^= 1;
    auto shortFrame = gainFrame(0x1E);
    shortFrame.erase(shortFrame.begin() + 10);
    auto service = [](std::vector<std::uint8_t> f) {
        std::uint8_t x = f[1];
        for (std::size_t i = 2; i < f.size(); ++i) x = static_cast<std::uint8_t>(x ^ f[i]);
        f.push_back(x);
        return f;
    };
    auto badService = service({0x1F, 0x08, 0x51, 0x05});
    badService.back() ^= 1;
    auto miscounted = service({0x1F, 0x10, 0x51, 0x05});
    const struct {
        const char* name;
        std::vector<std::uint8_t> frame;
        Outcome outcome;
    } cases[] = {
        {"gain table", gainFrame(0x1E), Accepted},
        {"gain table of a wrong length byte", gainFrame(0x1D), Silent},
        {"gain table with a wrong checksum", badSum, Silent},
        {"gain table a byte short", shortFrame, Silent},
        {"service frame", service({0x1F, 0x08, 0x51, 0x05}), Accepted},
        {"service frame with a wrong xor", badService, Silent},
        {"service frame of a wrong operand count", miscounted, Silent},
    };
    sim::ClassicDisplay d;
    for (const auto& c : cases) EXPECT_EQ(Of(d.OnRawPacket(c.frame)), c.outcome) << c.name;
    EXPECT_EQ(d.Tql().GainFrames(), 1);
    EXPECT_EQ(d.Tql().RejectedFrames(), 5);
}

}  // namespace
