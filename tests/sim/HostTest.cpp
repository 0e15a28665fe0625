// The simulated host: the GUI helper, the world (clock, meter, light) and the seeded rigs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "companions/PowerFeatures.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/platform/Windows.h"
#include "sim/BasicDisplay.h"
#include "sim/Replies.h"
#include "sim/Rigs.h"
#include "sim/World.h"

namespace {

TEST(GuiHelper, StopsAndDisconnectsAfterTheChosenPolls) {
    sim::GuiHelper gui;
    // Three polls pass and the fourth asks to stop. The request then stays up, as the fifth poll
    // shows.
    gui.StopAfterPolls(3);
    // Zero means at once: no poll has to come first.
    gui.DisconnectAfterPolls(0);
    std::vector<bool> stops;
    for (int i = 0; i < 5; ++i) stops.push_back(gui.IsCancelRequested());
    EXPECT_EQ(stops, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_TRUE(gui.IsCalibratorDisconnected());
    // Polls are still counted after the stop was requested.
    EXPECT_EQ(gui.CancelPolls(), 5);

    // With no limits set, the helper never stops a run by itself and answers yes to AskContinue.
    sim::GuiHelper calm;
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(calm.IsCancelRequested());
    EXPECT_FALSE(calm.IsCalibratorDisconnected());
    EXPECT_TRUE(calm.AskContinue());
    calm.SetAskContinueAnswer(false);
    EXPECT_FALSE(calm.AskContinue());
}

TEST(GuiHelper, RecordsArgumentsAndShowsPatchesOnTheDisplay) {
    sim::BasicDisplay display;
    // Patches are passed on to the display given here; the other calls are checked through the
    // helper's own records.
    sim::GuiHelper gui(&display);
    gui.DrawColorPatch(255, 128, 0);
    gui.ReportProgress(3, 40, 2);
    gui.ReportError(1, 0, 5);
    gui.ShowSensorPosition(2, 3);
    EXPECT_EQ(display.Patch(), (std::array<int, 3>{255, 128, 0}));
    EXPECT_EQ(gui.Progress(), (std::vector<std::array<int, 3>>{{3, 40, 2}}));
    EXPECT_EQ(gui.Errors(), (std::vector<std::array<int, 3>>{{1, 0, 5}}));
    ASSERT_EQ(gui.CallsOf(sim::GuiCall::Op::ShowSensorPosition).size(), 1u);
    // The field b holds the second argument, here 3 from ShowSensorPosition(2, 3).
    EXPECT_EQ(gui.CallsOf(sim::GuiCall::Op::ShowSensorPosition)[0].b, 3);
}

TEST(World, InstallsClockAndMeterWhileItLivesAndRestoresThem) {
    // Kept so that the end of the test can compare with whatever was installed, without assuming
    // what that is.
    CCalibrationDevice* const before = CCalibrationDevice::GetInstance();
    // Leaves an entry behind on purpose, so the empty list below proves that a new World clears
    // the calls.
    orvane::PowerFeatures::Instance().Record(0x11, 0, 2);
    {
        sim::World world;
        EXPECT_EQ(CCalibrationDevice::GetInstance(), &world.meter);
        EXPECT_TRUE(orvane::PowerFeatures::Instance().Calls().empty());
        // Goes to the world's clock, which moves by 1500 ms and also notes the wait itself.
        Sleep(1500);  // no real wait
        EXPECT_EQ(world.clock.NowMs(), 1500u);
        EXPECT_EQ(world.clock.WaitLengths(), (std::vector<std::uint32_t>{1500}));
    }
    // The inner block has ended the world's life by now, so this checks what its destructor put
    // back.
    EXPECT_EQ(CCalibrationDevice::GetInstance(), before);
}

TEST(World, TheMeterSeesTheDisplaysLightAtItsPosition) {
    sim::World world;
    // Without noise a reading can be held against the true light within rounding.
    world.meter.SetNoise(0.0);
    sim::BasicDisplay& display = world.Emplace<sim::BasicDisplay>();
    world.gui.DrawColorPatch(255, 255, 255);
    EXPECT_EQ(display.Patch(), (std::array<int, 3>{255, 255, 255}));

    // Two places, because the panel is not equally bright all over; a meter that ignored its
    // position would fail at one of them.
    for (const auto& [x, y] : {std::pair{0.5, 0.5}, std::pair{0.1, 0.9}}) {
        world.SetMeterPosition(x, y);
        float values[3] = {};
        int cct = 0;
        // The workflow is not handed the world. It has to find the meter that the world installed
        // as the current device.
        ASSERT_TRUE(COrvaneWorkflow::GetInstance()->DoMeasure(0, values, &cct, 0));
        const sim::xyY truth = world.MeasureAtMeter();
        // The three values are x, y and Y as floats, while the truth is in doubles, hence the
        // small tolerances.
        EXPECT_NEAR(values[0], truth.x, 1e-5);
        EXPECT_NEAR(values[1], truth.y, 1e-5);
        EXPECT_NEAR(values[2], truth.Y, 1e-3);
    }
    EXPECT_LT(world.MeasureAt(0.0, 0.0).Y, world.MeasureAt(0.5, 0.5).Y);
    world.gui.DrawColorPatch(0, 0, 0);
    // The meter still stands at 0.1, 0.9 from the last pass of the loop. Black must equal the
    // panel's light for a default Drive at that same place.
    EXPECT_NEAR(world.MeasureAtMeter().Y, world.panel.Light({}, 0.1, 0.9).Y, 1e-12);
}

}  // namespace

namespace {

// The panel of a seed is the panel, whatever kind of classic display drives it: at neutral codes
// every kind shows the same light, and kinds 1 and 3 (the same 128 steps, neutral 128 and 0)
// show the same light for the same gain and offset steps.
TEST(ClassicRig, EveryKindShowsThePanelOfItsSeed) {
    struct Step {
        std::uint8_t subCommand;
        int step;  // from neutral
    };
    const Step steps[] = {{0x81, 22}, {0x91, -8}, {0xA1, 0}, {0xB1, 5}, {0xD1, -3}};
    // Three greys and one colour, so that an error in a single channel shows too.
    const int patches[][3] = {{255, 255, 255}, {128, 128, 128}, {0, 0, 0}, {200, 40, 90}};
    for (const std::uint32_t seed : {1u, 7u, 11u}) {
        // Builds a new rig for each call, so no gain step or patch is carried from one comparison
        // to the next.
        auto lights = [&](int kind, bool stepped) {
            sim::ClassicRig rig(kind, seed);
            if (stepped) {
                for (const Step& s : steps) {
                    // Kind 1 with neutral 128 turns step -8 into 120. Kind 3 with neutral 0 gets
                    // -8, which the mask below sends as 248, its two's complement byte.
                    const int code = rig.display.NeutralCode() + s.step;
                    rig.display.OnCommand(0xFE, {s.subCommand, static_cast<std::uint8_t>(code & 0xFF)});
                }
            }
            std::vector<double> out;
            for (const auto& p : patches) {
                rig.display.OnHostPatch(p[0], p[1], p[2]);
                const sim::XYZ light = rig.world.LightAt(0.3, 0.6);
                out.insert(out.end(), {light.X, light.Y, light.Z});
            }
            return out;
        };
        SCOPED_TRACE(seed);
        // Twelve doubles, X, Y and Z for four patches, compared exactly and without a tolerance:
        // the kinds must not differ even by rounding.
        EXPECT_EQ(lights(1, false), lights(2, false));
        EXPECT_EQ(lights(1, false), lights(3, false));
        // Kind 2 is left out here, because only kinds 1 and 3 are expected to share the same
        // steps.
        EXPECT_EQ(lights(1, true), lights(3, true));
        // Guards the line above, which would also hold if both kinds ignored the steps.
        EXPECT_NE(lights(1, true), lights(1, false));
    }
}

// The backlight of the seeded rigs: in proportion to its level for most seeds (a kind-4
// display keeps its small floor), along a curve to a floor for every third seed.
TEST(SeededRigs, EveryThirdSeedDimsAlongACurveToAFloor) {
    // Generic, since it serves both rig types. It sets only the backlight, so the caller must have
    // put white on the screen first.
    auto whiteAt = [](auto& rig, int level) {
        rig.display.OnCommand(0x58, {static_cast<std::uint8_t>(level)});
        return rig.world.LightAt(0.5, 0.5).Y;
    };
    for (const std::uint32_t seed : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(seed);
        // Of the seeds used, 2 and 5 leave remainder 2 and are curved; 1 and 3 are not.
        const bool curved = seed % 3 == 2;
        sim::ClassicRig classic(1, seed);
        classic.display.OnHostPatch(255, 255, 255);
        const double full = whiteAt(classic, 100);
        if (curved) {
            EXPECT_GT(whiteAt(classic, 0), 0.01 * full);
            // In proportion, level 50 would give half, so a value below 0.45 shows the curve.
            EXPECT_LT(whiteAt(classic, 50), 0.45 * full);
        } else {
            EXPECT_EQ(whiteAt(classic, 0), 0.0);
            EXPECT_NEAR(whiteAt(classic, 50), 0.5 * full, 1e-9 * full);
        }
        sim::Kind4Rig kind4(seed);
        ASSERT_EQ(kind4.display.OnCommand(0xE3, {2, 0}).has_value(), true);
        // White in 10-bit codes: 4 * 255 = 1020.
        kind4.display.ShowFullScreen(1020);
        const double full4 = whiteAt(kind4, 100);
        // With no light at full level the comparisons below would say nothing.
        ASSERT_GT(full4, 0.0);
        EXPECT_GT(whiteAt(kind4, 0), 0.01 * full4);
        if (curved) {
            EXPECT_LT(whiteAt(kind4, 50), 0.45 * full4);
        } else {
            // A straight line that starts at a floor lies above half at level 50: a floor of 2 %
            // would give 51 %.
            EXPECT_GT(whiteAt(kind4, 50), 0.5 * full4);
        }
    }
}

}  // namespace

namespace {

// Adds the low byte of the sum over all bytes but the first. For AA C2 03 01 FF the sum is 0x1C5,
// so C5 is appended.
std::vector<std::uint8_t> Framed(std::vector<std::uint8_t> f) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<std::uint8_t>(sum));
    return f;
}

// A classic display on set ID 3 answers only whole frames addressed to it, and answers with its
// own set ID.
TEST(ClassicDisplayFrames, OnlyWholeFramesForItsOwnSetIdAreAnswered) {
    sim::ClassicSettings settings;
    settings.setId = 3;
    sim::ClassicDisplay display(settings);
    std::vector<std::uint8_t> gains = {0xAA, 0xE5, 3, 0x1E};
    // Four header bytes and the 0x1E = 30 values the length byte announces make 34; Framed adds
    // the checksum later.
    gains.resize(34, 128);
    auto extra = Framed({0xAA, 0xC2, 3, 0x01, 0xFF});
    // Comes after the checksum, so the frame is sound up to here and only its size is wrong.
    extra.push_back(0);
    auto badSum = Framed({0xAA, 0xC2, 3, 0x01, 0xFF});
    // Flipping one bit is certain to give a different value from the right checksum.
    badSum.back() ^= 1;
    auto gainsForOne = gains;
    // Changed before framing, so the checksum fits and only the set ID can be the reason for
    // silence.
    gainsForOne[2] = 1;
    const struct {
        const char* name;
        std::vector<std::uint8_t> frame;
        bool answered;
    } cases[] = {
        {"commit for 3", Framed({0xAA, 0xC2, 3, 0x01, 0xFF}), true},
        {"commit for 1", Framed({0xAA, 0xC2, 1, 0x01, 0xFF}), false},
        {"a byte beyond its length", extra, false},
        {"wrong checksum", badSum, false},
        {"gain table for 3", Framed(gains), true},
        {"gain table for 1", Framed(gainsForOne), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::Reply reply = display.OnRawPacket(c.frame);
        ASSERT_EQ(reply.has_value(), c.answered);
        if (reply) {
            EXPECT_EQ((*reply)[4], 'A');
            EXPECT_EQ((*reply)[2], 3);
            EXPECT_EQ(reply->back(), sim::FrameChecksum(*reply, reply->size() - 2));
        }
    }
    // All cases went to the same display. Four of its frames were commits, and only the first may
    // count.
    EXPECT_EQ(display.CommitCount(), 1);
    const sim::Reply answer = display.OnCommand(0x12, {});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)[2], 3);
    EXPECT_EQ(answer->back(), sim::FrameChecksum(*answer, answer->size() - 2));
}

}  // namespace
