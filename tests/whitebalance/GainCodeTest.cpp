// Gain codes of the white-balance method, as the simulated display receives and holds them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/whitebalance/MeterlessClassicRig.h"

namespace {

using classic_test::MeterlessClassicRig;

// One drive per channel as a fraction of full, with the code it must become and the flags the
// method must leave.
struct CodeCase {
    int kind;
    double intensity[3];
    int codes[3];  // what the display holds afterwards
    bool result;
    bool gainLimit;
};

// Kinds 1 and 2 round the drive times 128 or 100, so 0.7 gives 89.6 and code 90. Kind 3 does the
// same with 128 and then subtracts 128, so 0.25 gives 32 - 128 = -96. A code of 0 is the gain
// limit for kinds 1 and 2 but plain full drive for kind 3.
const CodeCase kCodeCases[] = {
    {1, {0.5, 0.999, 1.0}, {64, 128, 128}, true, false},
    {1, {0.003, 0.5, 1.0}, {0, 64, 128}, false, true},  // sent, then the method fails
    {1, {0.5 / 128, 1.5 / 128, 0.7}, {1, 2, 90}, true, false},  // halves go up
    {2, {0.5, 0.005, 1.0}, {50, 1, 100}, true, false},
    {2, {0.004, 0.5, 1.0}, {0, 50, 100}, false, true},
    {3, {0.5, 0.0, 1.0}, {-64, -128, 0}, true, false},  // -128 is still inside the range
    {3, {0.25, 0.75, 0.999}, {-96, -32, 0}, true, false},
};

TEST(GainCodes, RoundedPerKindAndHeldByTheDisplay) {
    for (const auto& c : kCodeCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.intensity[0] << "," << c.intensity[1] << ","
                                        << c.intensity[2]);
        sim::ClassicSettings ds;
        ds.kind = c.kind;
        MeterlessClassicRig rig(ds);
        // The engine rounds by its own kind, which has to match the one the display was built
        // with.
        rig.algo.m_displayKind = c.kind;
        for (int i = 0; i < 3; ++i) rig.algo.Intensity_RGB[i] = c.intensity[i];

        EXPECT_EQ(rig.algo.PrepareAndSetPanelIntensity(), c.result);
        EXPECT_EQ(rig.algo.m_bGainLimit, c.gainLimit);
        EXPECT_EQ(rig.algo.m_bFailed, c.gainLimit);
        // Checked for the failing cases too: at the gain limit all three codes still reach the
        // display, and the engine's copy agrees with it.
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(rig.display.Gain(ch), c.codes[ch]) << ch;
            EXPECT_EQ(rig.algo.m_rgbGain[ch], c.codes[ch]) << ch;
        }
        // The record was refreshed with what the display holds.
        EXPECT_EQ(rig.record.Current().m_redGain, c.codes[0]);
    }
}

TEST(GainCodes, DisplayThatNeverConfirmsIsTriedTwiceThenFails) {
    MeterlessClassicRig rig;
    rig.algo.m_displayKind = 1;
    // Half drive is code 64, well inside the range, so only the missing confirmation can make the
    // method fail.
    for (double& v : rig.algo.Intensity_RGB) v = 0.5;
    rig.handler.Faults().OnCommand(0xFE, sim::Fault{sim::Fault::Kind::NoReply, 0});

    EXPECT_FALSE(rig.algo.PrepareAndSetPanelIntensity());
    EXPECT_TRUE(rig.algo.m_bFailed);
    EXPECT_FALSE(rig.algo.m_bGainLimit);
    // Two rounds of three gains and one refresh each.
    EXPECT_EQ(rig.handler.CallsOf(0xFE).size(), 8u);
}

TEST(GainCodes, DriveThatIsNotANumberSendsNothing) {
    // Only the middle channel is bad, yet the good first gain must not go out either: the drives
    // are checked before the first send.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double v : bad) {
        MeterlessClassicRig rig;
        rig.algo.m_displayKind = 1;
        rig.algo.Intensity_RGB[0] = 0.5;
        rig.algo.Intensity_RGB[1] = v;
        rig.algo.Intensity_RGB[2] = 0.5;
        EXPECT_FALSE(rig.algo.PrepareAndSetPanelIntensity());
        EXPECT_TRUE(rig.algo.m_bFailed);
        EXPECT_TRUE(rig.handler.Calls().empty());
        EXPECT_EQ(rig.display.Gain(1), 128);
    }
}

}  // namespace
