// Seeded robustness runs of the TQL gain adjustment against a hostile host: faulty display
// replies, meter readings and user interface. Each run is judged from the simulated display.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/PowerFeatures.h"
#include "orvane/adjust/TQLCalibration.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "sim/ClassicDisplay.h"
#include "sim/Hostile.h"
#include "sim/World.h"

namespace {

constexpr int kSetId = 4;
constexpr std::uint8_t kValue94 = 0x21;

// The light of the display's internal grey pattern n (1..10), straight from the simulator.
sim::xyY Grey(sim::World& world, sim::ClassicDisplay& display, int n) {
    display.OnCommand(0xFE, {0x51, static_cast<std::uint8_t>(n)});
    const sim::xyY light = world.MeasureAtMeter();
    display.OnCommand(0xFE, {0x51, 0xFF});
    return light;
}

// Every grey level from 10 % to 90 % lies on its target from the white (chromaticity at the
// white's plus the level's offset, luminance on the level's curve), within its tolerances.
bool GreysOnTarget(sim::World& world, sim::ClassicDisplay& display, const sim::xyY& white) {
    const double offsetXY[9] = {0.007, 0.007, 0.007, 0.005, 0.005, 0.005, 0.004, 0.004, 0.004};
    const double lumTol[9] = {0.11, 0.08, 0.06, 0.05, 0.04, 0.03, 0.02, 0.01, 0.01};
    const double black = white.Y / 300000.0;
    const double slack = 0.0005;
    for (int n = 1; n <= 9; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        const double tY = (white.Y - black) * std::pow(n / 10.0, 2.25 + lumTol[i]) + black;
        const sim::xyY g = Grey(world, display, n);
        if (std::fabs(g.x - white.x - offsetXY[i]) > offsetXY[i] + slack ||
            std::fabs(g.y - white.y - offsetXY[i]) > offsetXY[i] + slack ||
            std::fabs(g.Y - tY) / tY > lumTol[i] + 10 * slack)
            return false;
    }
    return true;
}

// Whether the display itself took this command: refused and unanswered calls never reached it,
// a lost reply did.
bool ReachedTheDisplay(const sim::HandlerCall& call) {
    if (!call.answered) return false;  // silent (the model may still have seen a lost reply)
    return call.reply.size() > 4 && call.reply[4] == 'A';
}

TEST(TqlHostile, EverySeededRunEndsSoundly) {
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        // A whole run makes about 70 display calls, 60 readings and 180 calls of the user
        // interface: the faults are placed within them.
        sim::HostileLimits limits;
        limits.callSpan = 75;
        limits.readingSpan = 60;
        limits.guiSpan = 180;
        sim::Hostile hostile(seed, limits);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const int model = hostile.Uniform(0.0, 1.0) < 0.5 ? 0x45 : 0x52;
        orvane::ScopedLFDModels models({orvane::LFDModel{model, "Tql", 1, false, false, false, false}});
        sim::WorldSettings ws;
        ws.record.modelCode = model;
        ws.record.modelName = "Tql";
        ws.record.setId = kSetId;
        ws.panelSeed = 5;
        ws.meterSeed = 105;
        sim::World world(ws);
        sim::ClassicSettings ds;
        ds.kind = 1;
        ds.setId = kSetId;
        ds.value94 = kValue94;
        ds.valueA3 = 0x08;
        auto& display = world.Emplace<sim::ClassicDisplay>(ds);
        world.panel.MutableParams().gamma = {2.2, 2.25, 2.3};
        if (COrvaneWorkflow* wf = COrvaneWorkflow::GetInstance()) wf->SetColSpace(0);

        auto cal = std::make_unique<TQLCalibration>();
        const bool absurd = hostile.Absurd();
        const int wallIndex = absurd ? hostile.AbsurdInt() : 2;
        const int device = absurd ? hostile.AbsurdInt() : 0;
        cal->Initialize(&world.handler, &world.record, device, wallIndex, true);
        cal->SetCalibrationGUIHelper(&world.gui);
        cal->SetHDMIBlackLevelSettings(hostile.Uniform(0.0, 1.0) < 0.5);
        const sim::xyY white = Grey(world, display, 10);

        hostile.Arm(world);
        SCOPED_TRACE(hostile.Describe());
        bool result = false;
        EXPECT_NO_THROW(result = cal->ExecuteCalibration());
        hostile.Disarm();
        ASSERT_FALSE(hostile.Runaway());
        if (hostile.Clean()) {
            EXPECT_TRUE(result);
        }

        const auto& calls = world.handler.Calls();
        // The pattern is switched off on every way out, unless the display never took that.
        int lastOff = -1;
        for (const auto& c : calls)
            if (c.command == 0xFE && c.data == std::vector<std::uint8_t>{0x51, 0xFF}) lastOff = c.index;
        ASSERT_GE(lastOff, 0);
        if (ReachedTheDisplay(calls[static_cast<std::size_t>(lastOff)])) {
            EXPECT_FALSE(display.Tql().PatternActive());
        }
        // The lock is set again whenever it was lifted, unless that command never reached it.
        if ((display.ValueA3() & 0x08) == 0) {
            int lastSet = -1;
            for (const auto& c : calls)
                if (c.command == 0xA3 && c.data == std::vector<std::uint8_t>{kSetId, 1, 3}) lastSet = c.index;
            ASSERT_GE(lastSet, 0) << "lifted and never set again";
            EXPECT_FALSE(ReachedTheDisplay(calls[static_cast<std::size_t>(lastSet)]));
        }
        // Nothing but the saved black level is written back as 0x94.
        for (const auto& c : calls)
            if (c.command == 0x94 && !c.data.empty() && c.op != sim::HandlerCall::Op::GetCopy) {
                EXPECT_EQ(c.data, std::vector<std::uint8_t>{kValue94});
            }
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
        EXPECT_EQ(world.handler.OutstandingCopies(), 0);
        EXPECT_TRUE(cal->panelSpec.mixedWhite == nullptr);
        for (const auto& e : world.gui.Errors()) EXPECT_EQ(e[0], wallIndex);

        // Success shows in the display: a gain table it took, greys on their targets.
        if (result) {
            EXPECT_GE(display.Tql().GainFrames(), 3);
            EXPECT_TRUE(GreysOnTarget(world, display, white));
        }
    }
}

}  // namespace
