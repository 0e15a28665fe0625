// Local uniformity runs against a hostile host: seeded faults on the display's replies, the meter's
// readings and the GUI helper, and absurd targets. Every run must end, let nothing escape, and
// leave the display as the class promises; a run that says it succeeded must show it in the
// display's own state and light.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/PowerFeatures.h"
#include "orvane/adjust/LocalUniformityNuc.h"
#include "sim/Hostile.h"
#include "sim/Kind4Display.h"
#include "sim/Rigs.h"
#include "sim/World.h"
#include "adjust/UniformityRig.h"

namespace {

using namespace uniformity_rig;

sim::WorldSettings Settings() {
    sim::WorldSettings w;
    w.panelSeed = 11;
    w.meterSeed = 12;
    w.record.modelCode = kModel;
    return w;
}

struct MeterFollowsRig : UniformityCalRig {
    MeterFollowsRig() : UniformityCalRig(orvane::LFDModel{kModel, "", 4}, Settings()) {
        // The meter follows the lit cell, as a user (or the automatic placement's user) moves it.
        world.meter.SetLightSource([this] {
            MeterToWindow();
            return world.LightAt(world.MeterX(), world.MeterY());
        });
        Attach(2, false);
    }

    // Largest colour difference of the cell centres from the screen centre, full white.
    double ScreenDeltaE(int rows, int columns) {
        display.ShowFullScreen(1020);
        const sim::XYZ centre = world.LightAt(0.5, 0.5);
        double largest = 0.0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                largest = std::max(largest, sim::DeltaE76(centre, centre, world.LightAt((c + 0.5) / columns, (r + 0.5) / rows)));
            }
        }
        return largest;
    }

    bool ColoursAsFound() const {
        for (int i = 0; i < 9; ++i) {
            if (display.Register(0x40 + i) != kInitialMatrix[i]) return false;
        }
        for (int i = 0; i < 3; ++i) {
            if (display.Register(0x55 + i) != kInitialOffsets[i]) return false;
        }
        return display.Backlight() == kInitialBacklight;
    }

    // The stored NUC images hold what the NUC stage holds for the grid in use.
    bool EepromHoldsTheNucStage() const {
        const int points = (display.Register(0xFC) + 2) * (display.Register(0xFD) + 2);
        const int addresses[3] = {0xCA00, 0xCAF2, 0xCBE4};
        for (int ch = 0; ch < 3; ++ch) {
            const std::vector<int> image = display.EepromBytes(addresses[ch], 2 * points);
            const std::vector<int>& ram = display.TableData(sim::Kind4Display::Table::Nuc, ch);
            for (int i = 0; i < points; ++i) {
                if (image[2 * i] * 256 + image[2 * i + 1] != ram[static_cast<std::size_t>(i)]) return false;
            }
        }
        return true;
    }
};

TEST(UniformityHostile, EveryRunEndsSoundlyAndTrueOnlyWhenTheScreenShowsIt) {
    constexpr std::uint32_t kFirstSeed = 1000;
    constexpr int kRuns = 240;
    int succeeded = 0;
    for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + kRuns; ++seed) {
        orvane::PowerFeatures::Instance().Reset();
        MeterFollowsRig rig;
        sim::Hostile hostile(seed);
        LocalUniformityTargetData target;
        const int grids[3][2] = {{3, 3}, {1, 3}, {2, 2}};
        const int g = static_cast<int>(hostile.Uniform(0.0, 3.0));
        target.rows = grids[g][0];
        target.columns = grids[g][1];
        target.targetX = 0.3127;
        target.targetY = 0.3290;
        target.luminanceFactor = 0.6;
        target.manualPlacement = hostile.Uniform(0.0, 1.0) < 0.7;
        target.verify = hostile.Uniform(0.0, 1.0) < 0.9;
        if (hostile.Absurd()) {
            const int which = static_cast<int>(hostile.Uniform(0.0, 4.0));
            if (which == 0) target.rows = hostile.AbsurdInt();
            if (which == 1) target.columns = hostile.AbsurdInt();
            if (which == 2) target.luminanceFactor = hostile.AbsurdDouble();
            if (which == 3) {
                target.lowCCT = true;
                target.targetX = hostile.AbsurdDouble();
                target.targetY = hostile.AbsurdDouble();
            }
        }
        rig.cal->SetTargetValues(target);
        const int rows = target.rows;
        const int columns = target.columns;

        hostile.Arm(rig.world);
        bool ok = false;
        EXPECT_NO_THROW(ok = rig.cal->ExecuteCalibration()) << hostile.Describe();
        hostile.Disarm();

        SCOPED_TRACE(hostile.Describe());
        EXPECT_FALSE(hostile.Runaway()) << seed;
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn()) << seed;
        // Without the verification a run stores its correction but does not pass.
        if (hostile.Clean() && !hostile.Absurd()) {
            EXPECT_EQ(ok, target.verify) << seed << " grid " << rows << "x" << columns
                                         << (target.manualPlacement ? " manual" : " automatic");
        }
        if (ok) {
            ++succeeded;
            // Stored complete, what the NUC stage holds, and the screen within the limit.
            EXPECT_EQ(rig.display.Eeprom(0x82), 1) << seed;
            EXPECT_TRUE(rig.EepromHoldsTheNucStage()) << seed;
            EXPECT_EQ(rig.display.Register(0xFC), columns) << seed;
            EXPECT_EQ(rig.display.Register(0xFD), rows) << seed;
            EXPECT_LE(rig.cal->GetResultData().maxDeltaE, 4.0) << seed;
            EXPECT_LE(rig.ScreenDeltaE(rows, columns), 4.0) << seed;
        }
        if (!rig.display.RawFrames().empty() && !hostile.DisplayFaulty()) {
            // What the run lifted and entered is back; a run that did not complete put the colour
            // state back as it found it.
            EXPECT_NE(rig.display.ValueA3() & 0x08, 0) << seed;
            const auto e3 = rig.display.ColourEngineCommands();
            if (!e3.empty()) {
                EXPECT_EQ(e3.back(), (std::array<std::uint8_t, 2>{4, 3})) << seed;
            }
            if (!ok && rig.display.Eeprom(0x82) != 1) {
                EXPECT_TRUE(rig.ColoursAsFound()) << seed;
            }
        }
        EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size(), 1u) << seed;
    }
    // The seeds include sound runs, so the judgement of success above was exercised.
    EXPECT_GT(succeeded, kRuns / 10);
}

}  // namespace
