// Complete gamma runs against the simulated colour-engine display: the tables reach the display
// and its EEPROM (or the display stores them itself), the fast algorithm's register list, the
// preparation's undo and the result record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <vector>

#include "GammaRunRig.h"
#include "tests/gamma/IdgWritesRig.h"

namespace {

using gamma_run_rig::GammaClassRig;
using Bytes = std::vector<std::uint8_t>;

// Average gamma of the light the display gives for the sampled levels from 24 up.
double LitGamma(GammaClassRig& rig) {
    const double black = gamma_run_rig::GreyLight(rig, 0).Y;
    const double white = gamma_run_rig::GreyLight(rig, 255).Y;
    double sum = 0.0;
    int counted = 0;
    for (int level = 24; level < 255; level += 8) {
        const double grey = gamma_run_rig::GreyLight(rig, level).Y;
        sum += std::log((grey - black) / (white - black)) / std::log(level / 255.0);
        ++counted;
    }
    return sum / counted;
}

int IdgReadBank(const sim::Kind4Display& d) { return d.Register(0x10B) & 1; }

TEST(GammaRun, CompleteRunStoresTheTablesAndUndoesThePreparation) {
    GammaClassRig rig(gamma_run_rig::Record62());
    rig.display.SetEeprom(0x0178, 0);
    EXPECT_TRUE(rig.Run());
    const CommonAlgoNuc& e = rig.gamma->GetCommonAlgo();
    EXPECT_EQ(e.m_lutSent, 1);
    // The shown bank holds the built tables, and the EEPROM the same tables, high byte first, for
    // the display to load after power-off.
    const std::int32_t* luts[3] = {e.m_lutR, e.m_lutG, e.m_lutB};
    const int images[3] = {0x0178, 0x2178, 0x4178};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const std::vector<int>& shown = rig.display.TableData(sim::Kind4Display::Table::Idg, c, IdgReadBank(rig.display));
        ASSERT_EQ(shown.size(), 4096u);
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), luts[c]));
        EXPECT_GT(shown[4095], 60000);
        const std::vector<int> bytes = rig.display.EepromBytes(images[c], 8192);
        for (int i = 0; i < 4096; ++i) {
            ASSERT_EQ((bytes[2 * static_cast<std::size_t>(i)] << 8) | bytes[2 * static_cast<std::size_t>(i) + 1],
                      shown[static_cast<std::size_t>(i)])
                << "entry " << i;
        }
    }
    EXPECT_EQ(rig.display.Eeprom(0x80), 1);
    EXPECT_EQ(rig.Sent(0xA3).back(), (Bytes{1, 1, 3}));
    EXPECT_EQ(rig.Sent(0xC3), (std::vector<Bytes>{{1}, {0}}));
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    EXPECT_EQ(rig.display.Register(0x50), 0);  // pattern off at the end
    EXPECT_EQ(rig.world.gui.Progress().back()[1], 100);
}

// Whatever the host's step count, the levels between the measured ones follow the curve too: the
// display shows every grey from the lowest measured level (32 or below for these counts) up near
// the target, none of them black; the verification judges the levels it measured and passes, and
// the tables are stored.
TEST(GammaRun, EveryGreyBetweenTheSampledLevelsFollowsTheCurve) {
    for (const int steps : {8, 16, 32, 100}) {
        SCOPED_TRACE(::testing::Message() << steps << " steps");
        GammaClassRig rig;
        rig.targets.numberOfSteps = steps;
        rig.targets.runVerification = true;
        ASSERT_TRUE(rig.Run());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        const std::vector<int>& shown =
            rig.display.TableData(sim::Kind4Display::Table::Idg, 1, IdgReadBank(rig.display));
        ASSERT_EQ(shown.size(), 4096u);
        EXPECT_GT(shown[4095], 60000);
        const std::vector<int> stored = rig.display.EepromBytes(0x2178 + 2 * 4095, 2);
        EXPECT_EQ((stored[0] << 8) | stored[1], shown[4095]);
        const double black = gamma_run_rig::GreyLight(rig, 0).Y;
        const double white = gamma_run_rig::GreyLight(rig, 255).Y;
        ASSERT_GT(white, 100.0);
        double previous = 0.0;
        for (int level = 32; level < 255; ++level) {
            const double grey = gamma_run_rig::GreyLight(rig, level).Y;
            const double target = std::pow(level / 255.0, 2.2) * (white - black) + black;
            ASSERT_NEAR(grey, target, 0.05 * target) << "level " << level;
            ASSERT_GT(grey, previous) << "level " << level;
            previous = grey;
        }
    }
}

TEST(GammaRun, DisplaySilentAtTheEndGetsNothingStoredAndFails) {
    GammaClassRig rig;
    rig.world.meter.SetLightSource([&rig] {
        rig.world.handler.Faults().OnCommand(0x12, sim::Fault{sim::Fault::Kind::NoReply});
        return rig.world.LightAt(0.5, 0.5);
    });
    const std::size_t writesBefore = rig.display.EepromWrites().size();
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.gamma->GetCommonAlgo().m_lutSent, 1);  // the tables reached the FPGA only
    EXPECT_EQ(rig.display.EepromWrites().size(), writesBefore);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{10}));
    // The lock goes back all the same: a display that missed 0x12 may take it.
    EXPECT_EQ(rig.display.ValueA3() & 0x08, 0x08);
}

TEST(GammaRun, FastAlgorithmStoresTheRegisterListAndReportsItsWhite) {
    GammaClassRig rig({}, sim::DimmableDisplay());
    gamma_run_rig::AimFast(rig.targets);
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.display.EepromBytes(0xC904, 8), (std::vector<int>{0x00, 0x68, 0x00, 0x3F, 0x00, 0x69, 0x00, 0x3F}));
    EXPECT_EQ(rig.display.Eeprom(0x81), 1);
    EXPECT_EQ(rig.display.Register(0x68), 0x3F);
    GreyScaleAdjResultData result;
    result.SetData(*rig.gamma);
    EXPECT_EQ(result.backlightAdjusted, 1);
    EXPECT_GT(result.maxLuminance, 150.0f);
    EXPECT_EQ(result.maxLuminance, static_cast<float>(static_cast<int>(result.maxLuminance)));
    // The white of the backlight search's last reading, which also ends the run log line.
    EXPECT_GT(result.targetWhite[2], 50.0f);
    EXPECT_EQ(result.targetWhite[2], rig.gamma->GetCommonAlgo().m_alTristimulus[2]);
}

TEST(GammaRun, DisplayWithIdgImprovementStoresItsTablesItself) {
    sim::RecordSettings record;
    record.hasFeatureInfo = true;
    record.supportsIdgImprovement = true;
    int storeCall = -1;  // handler call index of the store command in the accepted run
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        GammaClassRig rig(record);
        const std::size_t writesBefore = rig.display.EepromWrites().size();
        rig.display.SetRegister(0x44, 0xE123);
        // The runs are alike call for call, so the second one can refuse just the store command.
        if (refused) rig.world.handler.Faults().AtCall(storeCall, sim::Fault{sim::Fault::Kind::Refuse});
        EXPECT_EQ(rig.Run(), !refused);
        const auto& e3 = rig.display.ColourEngineCommands();
        ASSERT_FALSE(e3.empty());
        EXPECT_EQ(e3.front(), (std::array<std::uint8_t, 2>{0, 0}));  // the display's own start
        if (!refused) {
            EXPECT_EQ(e3.back(), (std::array<std::uint8_t, 2>{0, 1}));
            EXPECT_EQ(rig.display.EepromWrites().size(), writesBefore);  // no IDG EEPROM image
            EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
            storeCall = rig.world.handler.CallsOf(0xE3).back().index;
        } else {
            EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{8}));
            EXPECT_EQ(rig.display.Register(0x44), 0xE123);  // the full revert
        }
    }
}

TEST(GammaRun, VerifiedRunReportsTheLevelsTheDisplayShows) {
    GammaClassRig rig;
    rig.targets.runVerification = true;
    ASSERT_TRUE(rig.Run());
    GreyScaleAdjResultData result;
    result.SetData(*rig.gamma);
    // The reported luminances are the light the display gives through its tables.
    for (int l = 24; l < 255; l += 2) {
        ASSERT_NEAR(result.luminance[l], gamma_run_rig::GreyLight(rig, l).Y, 1e-3 * result.luminance[l]) << l;
    }
    EXPECT_NEAR(result.luminance[255], gamma_run_rig::GreyLight(rig, 255).Y, 1e-3 * result.luminance[255]);
    EXPECT_EQ(result.luminance[23], 0.0);
    EXPECT_NEAR(result.averageGamma, LitGamma(rig), 0.02);
    EXPECT_LE(result.maxDeltaE, 1.5);
    EXPECT_GT(result.maxDeltaE, 0.0);
    EXPECT_GT(result.targetLuminance[254], result.targetLuminance[128]);
}

TEST(GammaRun, VerificationThatReadsOffTheCurveFailsTheRun) {
    GammaClassRig rig;
    rig.targets.runVerification = true;
    // Once the tables are in, level 128 reads 30 % darker than the display shows it.
    rig.world.meter.SetLightSource([&rig] {
        sim::XYZ light = rig.world.LightAt(0.5, 0.5);
        const sim::Kind4Display& d = rig.display;
        if (rig.gamma->GetCommonAlgo().m_lutSent == 1 && d.Register(0x51) == 512 && d.Register(0x5E) == 512) {
            light.X *= 0.7;
            light.Y *= 0.7;
            light.Z *= 0.7;
        }
        return light;
    });
    const std::size_t writesBefore = rig.display.EepromWrites().size();
    EXPECT_FALSE(rig.Run());
    GreyScaleAdjResultData result;
    result.SetData(*rig.gamma);
    EXPECT_GT(result.maxDeltaE, 1.5);
    EXPECT_NEAR(result.luminance[128], 0.7 * gamma_run_rig::GreyLight(rig, 128).Y, 1e-3 * result.luminance[128]);
    // The tables stay in the display but are not stored.
    EXPECT_EQ(rig.display.EepromWrites().size(), writesBefore);
}

TEST(GammaRun, RunAfterAStoppedRunShowsItsNewTables) {
    // A run stopped after its set-up leaves the initial table shown from the other bank; the next
    // run then starts its final tables from bank 0.
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify);
        GammaClassRig rig;
        rig.targets.gamma = 1.8;
        rig.targets.useTargetWhite = true;
        rig.targets.targetX = 0.2950;
        rig.targets.targetY = 0.3100;
        rig.world.gui.StopAfterPolls(3);
        ASSERT_FALSE(rig.Run());
        rig.world.gui.StopAfterPolls(sim::GuiHelper::kNever);
        rig.targets.runVerification = verify;
        EXPECT_TRUE(rig.Run());
        EXPECT_EQ(rig.gamma->GetCommonAlgo().m_lutSent, 1);
        const double gamma = LitGamma(rig);
        EXPECT_GE(gamma, 0.95 * 1.8);
        EXPECT_LE(gamma, 1.05 * 1.8);
        const sim::xyY white = sim::ToxyY(gamma_run_rig::GreyLight(rig, 255));
        EXPECT_NEAR(white.x, 0.2950, 0.003);
        EXPECT_NEAR(white.y, 0.3100, 0.003);
    }
}

TEST(GammaRun, StoreTheDisplayRefusesFailsTheRun) {
    struct Case {
        const char* what;
        bool fast;
        int address;  // EEPROM block or byte refused
    };
    const Case cases[] = {
        {"green table image", false, 0x2178},
        {"register list of the fast algorithm", true, 0xC900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GammaClassRig rig({}, sim::DimmableDisplay());
        if (c.fast) {
            gamma_run_rig::AimFast(rig.targets);
        }
        const int address = c.address;
        idg_writes_rig::Refuse(rig.display, [address](const sim::RegisterAccess& a) {
            return (a.sub == 0x80 || a.sub == 0x81) &&
                   a.address == address;
        });
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{10}));
        EXPECT_EQ(rig.display.ValueA3() & 0x08, 0x08);
    }
}

}  // namespace
