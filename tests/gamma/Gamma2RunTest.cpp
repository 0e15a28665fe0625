// Complete gamma runs against the simulated colour-engine display: the tables reach the display
// and its EEPROM (or the display stores them itself), the fast algorithm's register list, the
// preparation's undo and the result record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "Gamma2Rig.h"

namespace {

using gamma2_test::ClassRig;
using Bytes = std::vector<std::uint8_t>;

bool AnyNonZero(const std::vector<int>& values) {
    for (int v : values) {
        if (v != 0) return true;
    }
    return false;
}

int IdgReadBank(const sim::Kind4Display& d) { return d.Register(0x10B) & 1; }

TEST(Gamma2Run, CompleteRunStoresTheTablesAndUndoesThePreparation) {
    ClassRig rig(gamma2_test::Record62());
    rig.display.SetEeprom(0x0178, 0);
    EXPECT_TRUE(rig.Run());
    const CommonAlgoNuc& e = rig.gamma->GetCommonAlgo();
    EXPECT_EQ(e.m_lutSent, 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(AnyNonZero(rig.display.TableData(sim::Kind4Display::Table::Idg, c, IdgReadBank(rig.display))));
    }
    // The tables went to the EEPROM too.
    EXPECT_TRUE(AnyNonZero([&] {
        std::vector<int> v;
        for (int b : rig.display.EepromBytes(0x0178, 64)) v.push_back(b);
        return v;
    }()));
    EXPECT_EQ(rig.Sent(0xA3).back(), (Bytes{1, 1, 3}));
    EXPECT_EQ(rig.Sent(0xC3), (std::vector<Bytes>{{1}, {0}}));
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
    EXPECT_EQ(rig.display.Register(0x50), 0);  // pattern off at the end
    EXPECT_EQ(rig.world.gui.Progress().back()[1], 100);
}

TEST(Gamma2Run, DisplaySilentAtTheEndGetsNothingStoredAndFails) {
    ClassRig rig;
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

TEST(Gamma2Run, FastAlgorithmStoresTheRegisterListAndReportsItsWhite) {
    sim::Kind4Settings display;
    display.backlightFloor = 0.03;  // a real backlight dims, it does not go dark
    ClassRig rig({}, display);
    rig.targets.fastAlgorithm = true;
    rig.targets.targetX = 0.3127;
    rig.targets.targetY = 0.3290;
    rig.targets.targetLuminance = 150;
    rig.targets.luminanceTolerance = 5;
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

TEST(Gamma2Run, DisplayWithIdgImprovementStoresItsTablesItself) {
    sim::RecordSettings record;
    record.hasFeatureInfo = true;
    record.supportsIdgImprovement = true;
    int storeCall = -1;  // handler call index of the store command in the accepted run
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        ClassRig rig(record);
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

TEST(Gamma2Run, VerifiedRunReportsItsLevels) {
    ClassRig rig;
    rig.targets.runVerification = true;
    const bool ok = rig.Run();
    const CommonAlgoNuc& e = rig.gamma->GetCommonAlgo();
    EXPECT_EQ(ok, e.m_verifyFlag1 != 0 && e.m_verifyFlag2 != 0);
    GreyScaleAdjResultData result;
    result.SetData(*rig.gamma);
    EXPECT_EQ(result.averageGamma, e.m_verifyAvgGamma);
    EXPECT_GT(result.averageGamma, 0.0);
    double largest = 0.0;
    for (int l = 24; l < 256; ++l) {
        if (result.luminance[l] > 0.0) largest = std::max(largest, e.m_verifyDeltaE[l]);
        ASSERT_EQ(result.luminance[l], e.m_verifyY[l]);
    }
    EXPECT_DOUBLE_EQ(result.maxDeltaE, largest);
    EXPECT_GT(result.targetLuminance[254], result.targetLuminance[128]);
}

}  // namespace
