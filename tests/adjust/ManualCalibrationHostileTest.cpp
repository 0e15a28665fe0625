// Manual adjustments of a colour-engine display against a hostile host: seeded sequences of a
// record, a write, the removals and a reset, with damaged, lost and silent display replies and
// absurd values. Every member must return, let nothing escape, claim success only when the
// display holds the values, and never mark an absent register list as stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/PowerFeatures.h"
#include "orvane/adjust/ManualCalibration.h"
#include "sim/Hostile.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"

namespace {

// Runs one fixed chain of calls per seed: read the display's values, write one register, take the
// gains back, take the offsets back, reset. Registers, initial record, target register and value
// are drawn before the faults are armed, so only the calls themselves meet a hostile display. Each
// call's own claim of success decides whether registers are compared, because a false result is
// allowed and promises nothing. Checks on state that must hold whatever the outcome follow once
// the faults are disarmed.
constexpr int kModel = 0x70;

// The register content of a value in engine units.
int Content(int value) { return value < 0 ? 0 : value >= 512 ? 0xFFFF : value * 128; }

// value is in engine units and goes through Content before comparing: 300 becomes 38400, and 512
// becomes 0xFFFF because 512 * 128 = 65536 exceeds 16 bits.
struct Expected {
    int reg;
    int value;
};

class ManualHostile : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ManualHostile, EndsSafelyAndClaimsOnlyWhatTheDisplayHolds) {
    const std::uint32_t first = GetParam();
    for (std::uint32_t seed = first; seed < first + 50; ++seed) {
        orvane::ScopedLFDModels models({orvane::LFDModel{kModel, "", 4, false, false, false, false}});
        sim::WorldSettings ws;
        ws.record.modelCode = kModel;
        sim::World world(ws);
        sim::Kind4Display& display = world.Emplace<sim::Kind4Display>();
        sim::Hostile hostile(seed);
        const bool listStored = hostile.Uniform(0.0, 1.0) < 0.5;
        for (int reg : {0x40, 0x44, 0x48, 0x55, 0x56, 0x57, 0xF1, 0xE1}) {
            display.SetRegister(reg, static_cast<int>(hostile.Uniform(0.0, 65536.0)));
        }
        if (listStored) {
            display.StoreRegisterList();
        } else {
            display.SetEeprom(0x81, 0);
        }
        ILFDInitialData& initial = world.record.GetInitialData();
        for (int i = 1; i <= 6; ++i) orvane::InitialDataValue(initial, i) = static_cast<int>(hostile.Uniform(0.0, 513.0));
        initial.m_backlight = 60;
        orvane::PowerFeatures::Instance().Reset();

        auto cal = std::make_unique<ManualCalibration>();
        cal->Initialize(&world.handler, &world.record, 0, 1, false);
        const int regs[] = {0x40, 0x44, 0x48, 0x55, 0x56, 0x57, 0xF1, 0xE1, 0x52};
        const int reg = regs[static_cast<int>(hostile.Uniform(0.0, 9.0))];
        const int value = hostile.Absurd() ? hostile.AbsurdInt() : static_cast<int>(hostile.Uniform(0.0, 513.0));
        const std::string what = "seed " + std::to_string(seed);

        hostile.Arm(world);
        // All start false, so a call skipped by an exception counts as no success in the check on
        // Clean() below.
        bool read = false, written = false, gainsBack = false, offsetsBack = false, reset = false;
        try {
            // A reference, not a copy: the comparisons after the removals see the record as it
            // stands then.
            const ILFDInitialData& previous = cal->GetManualCalibrationQ7Data(read);
            cal->SetCommandAndData(reg, value);
            written = cal->ExecuteCalibration();
            if (written) {
                EXPECT_EQ(display.Register(reg), Content(value)) << what << ": " << hostile.Describe();
            }
            gainsBack = cal->RemoveAdjustmentManualCalibrationQ7Data();
            if (gainsBack) {
                for (const Expected e : {Expected{0x40, previous.m_redGain}, Expected{0x44, previous.m_greenGain},
                                         Expected{0x48, previous.m_blueGain}, Expected{0xF1, previous.m_valueF1},
                                         Expected{0xE1, previous.m_valueE1}}) {
                    EXPECT_EQ(display.Register(e.reg), Content(e.value)) << what << std::hex << " " << e.reg;
                }
            }
            offsetsBack = cal->RemoveAdjustmentRGBOffsetQ7Data();
            if (offsetsBack) {
                for (const Expected e : {Expected{0x55, previous.m_redOffset}, Expected{0x56, previous.m_greenOffset},
                                         Expected{0x57, previous.m_blueOffset}}) {
                    EXPECT_EQ(display.Register(e.reg), Content(e.value)) << what << std::hex << " " << e.reg;
                }
            }
            // Copied before the reset, so a reset that changes the host's record cannot also
            // change what it is judged by.
            ILFDInitialData target = world.record.GetInitialData();
            reset = cal->ResetCalibrationQ7();
            if (reset) {
                const int resetRegs[6] = {0x40, 0x44, 0x48, 0x55, 0x56, 0x57};
                for (int i = 0; i < 6; ++i) {
                    const int want = orvane::InitialDataValue(target, i + 1);
                    EXPECT_EQ(display.Register(resetRegs[i]), Content(want)) << what << std::hex << " " << resetRegs[i];
                }
            }
        } catch (...) {
            ADD_FAILURE() << "an exception left a member; " << what << ": " << hostile.Describe();
        }
        hostile.Disarm();

        // ASSERT leaves the test body, so a runaway seed ends its whole block of fifty; the EXPECT
        // checks let later seeds run.
        ASSERT_FALSE(hostile.Runaway()) << what << ": " << hostile.Describe();
        // Without this, members that always return false would pass every comparison above.
        if (hostile.Clean()) {
            EXPECT_TRUE(read && written && gainsBack && offsetsBack && reset) << what;
        }
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn()) << what;
        // An absent register list stays absent whatever happened: no EEPROM byte is written.
        if (!listStored) {
            // The log is checked besides the byte because a write that put 0 back would leave the
            // byte unchanged.
            EXPECT_TRUE(display.EepromWrites().empty()) << what << ": " << hostile.Describe();
            EXPECT_EQ(display.Eeprom(0x81), 0) << what;
        }
    }
}

// The values lie fifty apart to match the loop's first + 50, giving seeds 1 to 300 with no gap or
// overlap; change both together.
INSTANTIATE_TEST_SUITE_P(Seeds, ManualHostile, ::testing::Values(1u, 51u, 101u, 151u, 201u, 251u));

}  // namespace
