// Seeded robustness runs of the gamma correction against a hostile host: damaged or missing display
// replies, readings that fail or are absurd, a user interface that throws or stops, absurd targets.
// Every run must end, let no exception out, restore what the class promises, and report success
// only when the display's own tables, EEPROM and light show the calibration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "GammaRunRig.h"
#include "companions/PowerFeatures.h"
#include "sim/Hostile.h"

namespace {

using gamma_run_rig::GammaClassRig;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFirstSeed = 7000;
constexpr int kSeeds = 200;
constexpr int kSteps = 32;

// Spoils one target field with the seed's absurd value.
void SpoilTarget(sim::Hostile& hostile, IDGGammaTargetData& t) {
    const int which = static_cast<int>(hostile.Uniform(0.0, 7.0));
    switch (which) {
        case 0: t.gamma = hostile.AbsurdDouble(); break;
        case 1: t.numberOfSteps = hostile.AbsurdInt(); break;
        case 2:
            t.useTargetWhite = true;
            t.targetX = hostile.AbsurdDouble();
            t.targetY = 0.3290;
            break;
        case 3:
            t.useTargetWhite = true;
            t.targetX = 0.3127;
            t.targetY = hostile.AbsurdDouble();
            break;
        case 4:
            t.fastAlgorithm = true;
            t.targetLuminance = hostile.AbsurdInt();
            break;
        case 5:
            t.fastAlgorithm = true;
            t.luminanceTolerance = hostile.AbsurdInt();
            break;
        default:
            t.fastAlgorithm = true;
            t.targetY = hostile.AbsurdDouble();
            break;
    }
}

// Average gamma of the light the display gives now for the levels 24 to 248.
double LitGamma(GammaClassRig& rig) {
    const double black = gamma_run_rig::GreyLight(rig, 0).Y;
    const double white = gamma_run_rig::GreyLight(rig, 255).Y;
    double sum = 0.0;
    int counted = 0;
    for (int level = 24; level < 255; level += 16) {
        sum += std::log((gamma_run_rig::GreyLight(rig, level).Y - black) / (white - black)) / std::log(level / 255.0);
        ++counted;
    }
    return sum / counted;
}

int SentCount(const GammaClassRig& rig, const Bytes& data) {
    int n = 0;
    for (const auto& call : rig.world.handler.CallsOf(0xA3)) n += call.data == data ? 1 : 0;
    return n;
}

TEST(GammaCorrectionQ7Hostile, SeededHostileRunsEndSoundly) {
    int succeeded = 0;
    for (int i = 0; i < kSeeds; ++i) {
        const std::uint32_t seed = kFirstSeed + static_cast<std::uint32_t>(i);
        sim::Hostile hostile(seed);
        orvane::PowerFeatures::Instance().Reset();
        GammaClassRig rig;
        rig.targets.numberOfSteps = kSteps;
        rig.targets.runVerification = (seed % 3) == 0;
        hostile.Arm(rig.world);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ": " << hostile.Describe());
        if (hostile.Absurd()) SpoilTarget(hostile, rig.targets);
        rig.gamma->SetTargetValues(rig.targets);
        bool ok = false;
        EXPECT_NO_THROW(ok = rig.gamma->ExecuteCalibration());
        hostile.Disarm();
        ASSERT_FALSE(hostile.Runaway());

        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
        // The lock goes back whenever the run lifted it.
        EXPECT_LE(SentCount(rig, Bytes{1, 0, 3}), SentCount(rig, Bytes{1, 1, 3}));
        if (hostile.Clean() && !hostile.Absurd()) {
            EXPECT_TRUE(ok);
        }
        if (!ok) continue;
        ++succeeded;

        // Success shows in the display: the tables it reads are the run's, its EEPROM holds the
        // same tables, the pattern is off and the light follows the target curve.
        const CommonAlgoNuc& e = rig.gamma->GetCommonAlgo();
        const int shown = rig.display.Register(0x10B) & 1;
        const std::int32_t* luts[3] = {e.m_lutR, e.m_lutG, e.m_lutB};
        const int images[3] = {0x0178, 0x2178, 0x4178};
        for (int c = 0; c < 3; ++c) {
            const std::vector<int>& table = rig.display.TableData(sim::Kind4Display::Table::Idg, c, shown);
            ASSERT_EQ(table.size(), 4096u);
            EXPECT_TRUE(std::equal(table.begin(), table.end(), luts[c])) << "channel " << c;
            const std::vector<int> bytes = rig.display.EepromBytes(images[c], 8192);
            bool same = true;
            for (std::size_t k = 0; k < 4096 && same; ++k) same = ((bytes[2 * k] << 8) | bytes[2 * k + 1]) == table[k];
            EXPECT_TRUE(same) << "channel " << c;
        }
        EXPECT_EQ(rig.display.Eeprom(0x80), 1);
        EXPECT_EQ(rig.display.Register(0x50), 0);
        if (!hostile.Absurd()) {
            const double gamma = LitGamma(rig);
            EXPECT_GE(gamma, 0.95 * 2.2);
            EXPECT_LE(gamma, 1.05 * 2.2);
        }
    }
    // The seeds also see sound runs.
    EXPECT_GT(succeeded, kSeeds / 10);
}

}  // namespace
