// The simulated kind-4 display at a power cycle: its FPGA forgets registers, tables and bank
// selects, then it loads the images its EEPROM holds, each as its flag says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/Kind4Display.h"
#include "sim/Replies.h"
#include "sim/Rigs.h"

namespace {

using Table = sim::Kind4Display::Table;

std::vector<std::uint8_t> Frame(std::uint8_t command, std::uint8_t sub, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> f = {0xAA, command, 1, static_cast<std::uint8_t>(data.size() + 1), sub};
    for (std::uint8_t b : data) f.push_back(b);
    f.push_back(sim::FrameChecksum(f, f.size() - 1));
    return f;
}

bool Accepted(const sim::Reply& r) { return r && r->size() > 4 && (*r)[4] == 'A'; }

bool Write(sim::Kind4Display& d, int reg, int value) {
    return Accepted(d.OnRawPacket(Frame(0xE1, 0x90,
                                        {static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg),
                                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)})));
}

void StoreWord(sim::Kind4Display& d, int at, int value) {
    d.SetEeprom(at, value >> 8);
    d.SetEeprom(at + 1, value & 0xFF);
}

// Stored list entry k: {register, value}.
void StoreEntry(sim::Kind4Display& d, int k, int reg, int value) {
    StoreWord(d, 0xC904 + 4 * k, reg);
    StoreWord(d, 0xC904 + 4 * k + 2, value);
}

// A grey patch through the display, centre of the screen, from the panel of seed 5.
struct GreyPatchRig {
    GreyPatchRig() : simulated(5) { simulated.display.OnHostPatch(128, 128, 128); }
    sim::xyY Centre() const { return simulated.world.MeasureAt(0.5, 0.5); }
    sim::Kind4Rig simulated;
    sim::Kind4Display& d = simulated.display;
};

TEST(Kind4PowerCycle, TheFpgaForgetsWhatNoImageHolds) {
    GreyPatchRig rig;
    const sim::xyY bare = rig.Centre();
    // A colour engine, tables of every family in both banks, selects and a 0xE2 table.
    ASSERT_TRUE(Write(rig.d, 0x40, 0x8000));
    ASSERT_TRUE(Write(rig.d, 0x52, 0x300));
    ASSERT_TRUE(Write(rig.d, 0x20, 1));
    ASSERT_TRUE(Write(rig.d, 0x80, 1));
    ASSERT_TRUE(Write(rig.d, 0xF7, 1));
    for (int bank = 0; bank < 2; ++bank) {
        ASSERT_TRUE(Write(rig.d, 0xF5, bank));
        ASSERT_TRUE(Write(rig.d, 0x10C, bank));
        const int selects[3] = {0x01, 0x08, 0x40}, ports[3] = {0x21, 0x81, 0x101};
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE(Write(rig.d, 1, selects[f]));
            ASSERT_TRUE(Write(rig.d, ports[f], 0x1234));
        }
    }
    ASSERT_TRUE(Write(rig.d, 0xF6, 1));
    ASSERT_TRUE(Write(rig.d, 0x10B, 1));
    ASSERT_TRUE(Accepted(rig.d.OnRawPacket(Frame(0xE2, 0x00, std::vector<std::uint8_t>(16, 0x40)))));
    ASSERT_NE(rig.Centre().Y, bare.Y);

    rig.d.PowerCycle();
    for (int reg : {0x01, 0x20, 0x80, 0xF5, 0xF6, 0xF7, 0x10B, 0x10C}) EXPECT_EQ(rig.d.Register(reg), 0) << reg;
    EXPECT_EQ(rig.d.Register(0x40), 0xFFFF);
    EXPECT_EQ(rig.d.Register(0x52), 0x400);
    EXPECT_EQ(rig.d.Register(0x58), 1920);
    EXPECT_EQ(rig.d.Register(0xF2), 1);
    for (int bank = 0; bank < 2; ++bank) {
        EXPECT_EQ(rig.d.TableData(Table::TGamma, 0, bank)[0], 0);
        EXPECT_EQ(rig.d.TableData(Table::Idg, 0, bank)[0], 0);
    }
    EXPECT_EQ(rig.d.TableData(Table::Nuc, 0)[0], 0);
    EXPECT_FALSE(rig.d.GammaTable(0).complete);
    EXPECT_EQ(rig.Centre().Y, bare.Y);
    // A table write needs a fresh select.
    EXPECT_FALSE(Write(rig.d, 0x21, 5));
}

// The list is loaded unless 0x81 says none is stored (0); the images that carry the list load it
// when complete (exactly 1) and not while being written (0).
TEST(Kind4PowerCycle, TheRegisterListLoadsWhenAFlagSaysItIsStored) {
    struct Case {
        int list, idg, nuc, dicom;
        bool loaded;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false}, {1, 0, 0, 0, true}, {2, 0, 0, 0, true}, {0xFF, 0, 0, 0, true},
        {0, 1, 0, 0, true},  {0, 0, 1, 0, true}, {0, 0, 0, 1, true}, {0, 0xFF, 0xFF, 0xFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list << " " << c.idg << " " << c.nuc << " " << c.dicom);
        GreyPatchRig rig;
        rig.d.SetEeprom(0x81, c.list);
        rig.d.SetEeprom(0x80, c.idg);
        rig.d.SetEeprom(0x82, c.nuc);
        rig.d.SetEeprom(0x83, c.dicom);
        StoreEntry(rig.d, 10, 0x40, 0x9000);
        StoreEntry(rig.d, 19, 0x52, 0x380);
        StoreEntry(rig.d, 28, 0x10B, 1);
        rig.d.PowerCycle();
        EXPECT_EQ(rig.d.Register(0x40), c.loaded ? 0x9000 : 0xFFFF);
        EXPECT_EQ(rig.d.Register(0x52), c.loaded ? 0x380 : 0x400);
        EXPECT_EQ(rig.d.Register(0x10B), c.loaded ? 1 : 0);
    }
}

// With the list the T-gamma tables come back: from the DICOM image when it is complete, else of
// the header's target gamma (the display's own 2.2 when the header holds no gamma).
TEST(Kind4PowerCycle, TGammaTablesFollowTheDicomImageOrTheHeaderGamma) {
    auto tableOf = [](double gamma, int i) {
        return std::min(static_cast<int>(std::pow(i / 1023.0, gamma) * 65535.0 + 0.5) + 1, 0xFFC0);
    };
    struct Case {
        const char* name;
        int header;
        int dicomFlag;
        double gamma;  // 0: the DICOM image
    };
    const Case cases[] = {
        {"header 2.4", 0x24, 0, 2.4},  {"header 1.8", 0x18, 0, 1.8},       {"no gamma in the header", 0xFF, 0, 2.2},
        {"DICOM image", 0x24, 1, 0.0}, {"DICOM image half written", 0x24, 0, 2.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GreyPatchRig rig;
        rig.d.SetEeprom(0x81, 1);
        rig.d.SetEeprom(0x83, c.dicomFlag);
        for (int h = 0; h < 3; ++h) rig.d.SetEeprom(0xC900 + h, c.header);
        StoreEntry(rig.d, 25, 0x20, 1);
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 1024; ++i) StoreWord(rig.d, 0xD000 + 0x800 * ch + 2 * i, i * 40 + ch);
        rig.d.PowerCycle();
        EXPECT_EQ(rig.d.Register(0x20), 1);
        for (int ch = 0; ch < 3; ++ch) {
            const auto& t = rig.d.ShownTGamma(ch);
            for (int i : {1, 300, 700, 1023}) {
                EXPECT_EQ(t[static_cast<std::size_t>(i)], c.gamma == 0.0 ? i * 40 + ch : tableOf(c.gamma, i))
                    << ch << " " << i;
            }
        }
    }
}

// The gamma and uniformity images come back where their flags say they are whole; a half-written
// image (flag 0) is not taken.
TEST(Kind4PowerCycle, GammaAndUniformityImagesLoadWhenComplete) {
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        GreyPatchRig rig;
        rig.d.SetEeprom(0x81, 1);
        rig.d.SetEeprom(0x80, flag);
        rig.d.SetEeprom(0x82, flag);
        StoreEntry(rig.d, 26, 0x80, 1);
        StoreEntry(rig.d, 28, 0x10B, 1);
        const int idgAt[3] = {0x0178, 0x2178, 0x4178}, nucAt[3] = {0xCA00, 0xCAF2, 0xCBE4};
        for (int ch = 0; ch < 3; ++ch) {
            for (int k = 0; k < 4096; ++k) StoreWord(rig.d, idgAt[ch] + 2 * k, (k * 16 + ch) & 0xFFFF);
            for (int i = 0; i < 121; ++i) StoreWord(rig.d, nucAt[ch] + 2 * i, 0xF000 + i + ch);
        }
        const int nucRegisters[9] = {1, 0, 0, 0, 0, 3, 3, 640, 360};
        for (int k = 0; k < 9; ++k) {
            StoreWord(rig.d, 0xCCD6 + 4 * k, 0xF7 + k);
            StoreWord(rig.d, 0xCCD6 + 4 * k + 2, nucRegisters[k]);
        }
        rig.d.PowerCycle();
        const bool loaded = flag == 1;
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(rig.d.TableData(Table::Idg, ch, 1)[100], loaded ? 1600 + ch : 0);
            EXPECT_EQ(rig.d.TableData(Table::Idg, ch, 0)[100], 0);
            EXPECT_EQ(rig.d.TableData(Table::Nuc, ch)[120], loaded ? 0xF000 + 120 + ch : 0);
        }
        for (int k = 0; k < 9; ++k) EXPECT_EQ(rig.d.Register(0xF7 + k), loaded ? nucRegisters[k] : 0) << k;
    }
}

// A corrupt image shows as the light it makes: a stored matrix entry with a wrong value changes
// the light after the power cycle.
TEST(Kind4PowerCycle, ACorruptStoredListShowsInTheLight) {
    GreyPatchRig good, bad;
    for (GreyPatchRig* r : {&good, &bad}) {
        r->d.SetEeprom(0x81, 1);
        StoreEntry(r->d, 10, 0x40, 0xC000);
        StoreEntry(r->d, 14, 0x44, 0xC000);
        StoreEntry(r->d, 18, 0x48, 0xC000);
    }
    StoreWord(bad.d, 0xC904 + 4 * 14 + 2, 0x8000);
    good.d.PowerCycle();
    bad.d.PowerCycle();
    EXPECT_GT(std::abs(good.Centre().Y - bad.Centre().Y), 0.05 * good.Centre().Y);
}

// Displays with the IDG improvement: {0, 1} stores the gamma path it runs, which then survives a
// power cycle; {1, 0} sets up the uniformity path itself.
TEST(Kind4ColourEngineControl, StoredOwnGammaSurvivesAPowerCycle) {
    GreyPatchRig rig;
    ASSERT_TRUE(rig.d.OnCommand(0xE3, {0, 0}).has_value());
    std::vector<std::uint8_t> points;
    for (int j = 0; j < 8; ++j) {
        const int v = (j + 1) * 6000;
        points.push_back(static_cast<std::uint8_t>(v >> 8));
        points.push_back(static_cast<std::uint8_t>(v));
    }
    for (std::uint8_t ch : {0x00, 0x40, 0x80}) ASSERT_TRUE(Accepted(rig.d.OnRawPacket(Frame(0xE2, ch, points))));
    const sim::xyY shown = rig.Centre();
    rig.d.OnCommand(0xE3, {0, 1});
    EXPECT_EQ(rig.d.Eeprom(0x80), 1);
    EXPECT_EQ(rig.d.Eeprom(0x81), 1);
    rig.d.PowerCycle();
    EXPECT_NEAR(rig.Centre().Y, shown.Y, 1e-9 * shown.Y);
    EXPECT_NEAR(rig.Centre().x, shown.x, 1e-9);
}

TEST(Kind4ColourEngineControl, OwnUniformitySetUpMakesANeutralGammaPath) {
    GreyPatchRig rig;
    ASSERT_TRUE(Write(rig.d, 0x40, 0x8000));
    ASSERT_TRUE(Write(rig.d, 0x57, 0x100));
    rig.d.OnCommand(0x58, {40});
    rig.d.OnCommand(0xE3, {1, 0});
    EXPECT_EQ(rig.d.Backlight(), 100);
    for (int reg : {0x68, 0x69}) EXPECT_EQ(rig.d.Register(reg), 0x39);
    EXPECT_EQ(rig.d.Register(0x40), 0xFFFF);
    EXPECT_EQ(rig.d.Register(0x57), 0);
    EXPECT_EQ(rig.d.Register(0x20), 1);
    EXPECT_EQ(rig.d.Register(0x80), 1);
    EXPECT_EQ(rig.d.Register(0xF6), 1);
    // Its own gamma-2.2 tables in the bank it now shows.
    EXPECT_EQ(rig.d.ShownTGamma(0)[512], 14295);
    EXPECT_EQ(rig.d.ShownTGamma(2)[1023], 0xFFC0);
}

}  // namespace
