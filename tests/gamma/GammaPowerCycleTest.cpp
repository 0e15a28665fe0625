// What a gamma run leaves in the display after power-off, judged from the light: a run that
// stores its result shows the same greys after a power cycle as before it; a run that fails, is
// stopped or is reverted leaves the user's own stored settings to come back.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "GammaRunRig.h"
#include "tests/sim/PowerCycleLight.h"

namespace {

using gamma_run_rig::GammaClassRig;

constexpr int kColourRegisters[12] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x55, 0x56, 0x57};

// Colour values a user left in the display, stored in its EEPROM as every display keeps them.
void UserSettings(sim::Kind4Display& d) {
    const std::array<int, 9> matrix = {0xF0A3, 0x0123, 0x0031, 0x0207, 0xEE51, 0x0000, 0x0011, 0x0142, 0xF7C9};
    for (int i = 0; i < 9; ++i) d.SetRegister(0x40 + i, matrix[static_cast<std::size_t>(i)]);
    d.SetRegister(0x55, 0x0305);
    d.SetRegister(0x57, 0x0120);
    d.StoreRegisterList();
}

sim::RecordSettings Improved() {
    sim::RecordSettings record;
    record.hasFeatureInfo = true;
    record.supportsIdgImprovement = true;
    return record;
}

struct StoredCase {
    const char* name;
    bool idgImprovement;
    bool fast;
    double gamma = 2.2;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class GammaStoredResult : public ::testing::TestWithParam<StoredCase> {};

TEST_P(GammaStoredResult, ShowsTheSameGreysAfterAPowerCycle) {
    const StoredCase& c = GetParam();
    GammaClassRig rig(c.idgImprovement ? Improved() : sim::RecordSettings{}, sim::DimmableDisplay());
    UserSettings(rig.display);
    if (c.fast) gamma_run_rig::AimFast(rig.targets);
    rig.targets.gamma = c.gamma;
    ASSERT_TRUE(rig.Run());
    EXPECT_TRUE(power_cycle::SurvivesPowerCycle(rig.world, rig.display));
}

INSTANTIATE_TEST_SUITE_P(Runs, GammaStoredResult,
                         ::testing::Values(StoredCase{"tables", false, false}, StoredCase{"tablesFast", false, true},
                                           StoredCase{"ownTables", true, false}, StoredCase{"ownTablesFast", true, true},
                                           StoredCase{"tablesGamma24", false, false, 2.4},
                                           StoredCase{"tablesFastGamma18", false, true, 1.8},
                                           StoredCase{"ownTablesGamma24", true, false, 2.4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs that store nothing, and the revert of a run that did: after a power cycle the display
// shows what the user's own settings give.
TEST(GammaUnstoredResult, APowerCycleShowsTheUsersSettings) {
    enum class End { Stopped, SilentAtTheEnd };
    const struct {
        const char* name;
        End end;
    } cases[] = {{"stopped", End::Stopped}, {"display silent at the end", End::SilentAtTheEnd}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GammaClassRig rig({}, sim::DimmableDisplay());
        UserSettings(rig.display);
        const auto user = power_cycle::GreyLights(rig.world, rig.display);
        if (c.end == End::Stopped) rig.world.gui.StopAfterPolls(6);
        if (c.end == End::SilentAtTheEnd) {
            rig.world.meter.SetLightSource([&rig] {
                rig.world.handler.Faults().OnCommand(0x12, sim::Fault{sim::Fault::Kind::NoReply});
                return rig.world.LightAt(0.5, 0.5);
            });
        }
        EXPECT_FALSE(rig.Run());
        rig.world.meter.SetLightSource({});
        rig.display.PowerCycle();
        EXPECT_TRUE(power_cycle::SameLight(user, power_cycle::GreyLights(rig.world, rig.display)));
    }
}

// A fast run whose read-back of the shown matrix fails at the store ends with error 10 and stores
// nothing: the stored list keeps what the user stored, and after a power cycle the display shows
// the user's colours.
TEST(GammaUnstoredResult, FastRunWhoseMatrixCannotBeReadAtTheStoreKeepsTheUsersList) {
    constexpr int kMatrixRegister = 0x42;
    auto matrixRead = [](const sim::RegisterAccess& a) { return a.sub == 0x10 && a.address == kMatrixRegister; };
    for (const bool improved : {false, true}) {
        SCOPED_TRACE(improved);
        // Reads of the matrix in a clean run: the last one is the store's.
        int reads = 0;
        {
            GammaClassRig clean(improved ? Improved() : sim::RecordSettings{}, sim::DimmableDisplay());
            UserSettings(clean.display);
            gamma_run_rig::AimFast(clean.targets);
            ASSERT_TRUE(clean.Run());
            for (const sim::RegisterAccess& a : clean.display.RegisterAccesses()) reads += matrixRead(a) ? 1 : 0;
            ASSERT_GE(reads, 2);
        }
        GammaClassRig rig(improved ? Improved() : sim::RecordSettings{}, sim::DimmableDisplay());
        UserSettings(rig.display);
        const auto user = power_cycle::GreyLights(rig.world, rig.display);
        std::vector<int> userColours;
        for (int reg : kColourRegisters) userColours.push_back(rig.display.Register(reg));
        const std::vector<int> storedList = rig.display.EepromBytes(0xC900, 4 + 29 * 4);
        gamma_run_rig::AimFast(rig.targets);
        int seen = 0;
        rig.display.SetAccessFaultHook([&](const sim::RegisterAccess& a) {
            const bool fail = matrixRead(a) && ++seen >= reads;
            return sim::Kind4RawFault{fail ? sim::Kind4RawFault::Kind::Silent : sim::Kind4RawFault::Kind::None};
        });
        EXPECT_FALSE(rig.Run());
        EXPECT_GE(seen, reads);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
        EXPECT_EQ(rig.display.EepromBytes(0xC900, 4 + 29 * 4), storedList);
        rig.display.SetAccessFaultHook({});
        rig.display.PowerCycle();
        std::vector<int> colours;
        for (int reg : kColourRegisters) colours.push_back(rig.display.Register(reg));
        EXPECT_EQ(colours, userColours);
        // The greys in the user's colours; the backlight the run's search chose is the run's to
        // undo (the host's revert), so only their chromaticity is the user's.
        const auto after = power_cycle::GreyLights(rig.world, rig.display);
        ASSERT_EQ(after.size(), user.size());
        for (std::size_t i = 0; i < user.size(); ++i) {
            EXPECT_GT(after[i].Y, 0.1 * user[i].Y) << i;  // no black screen
            EXPECT_NEAR(after[i].x, user[i].x, 0.001) << i;
            EXPECT_NEAR(after[i].y, user[i].y, 0.001) << i;
        }
    }
}

// The host's revert puts the user's colour values back, in the display and in its stored list,
// so they come back after a power cycle (the revert leaves the run's gamma tables in place).
TEST(GammaUnstoredResult, APowerCycleAfterTheRevertBringsBackTheUsersValues) {
    for (const bool improved : {false, true}) {
        SCOPED_TRACE(improved);
        GammaClassRig rig(improved ? Improved() : sim::RecordSettings{}, sim::DimmableDisplay());
        UserSettings(rig.display);
        std::vector<int> user;
        for (int reg : kColourRegisters) user.push_back(rig.display.Register(reg));
        ASSERT_TRUE(rig.Run());
        ASSERT_TRUE(rig.gamma->RevertGammaCorrectionQ7());
        rig.display.PowerCycle();
        std::vector<int> after;
        for (int reg : kColourRegisters) after.push_back(rig.display.Register(reg));
        EXPECT_EQ(after, user);
    }
}

}  // namespace
