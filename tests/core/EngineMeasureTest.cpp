// The engine's measurement primitives against the simulated meter and kind-4 display: failed
// readings, the misplaced meter, the stuck-luminance test, cancellation and the grid cells.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "companions/Logger.h"
#include "companions/PowerFeatures.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/core/Kind4EngineRig.h"

namespace {

// Puts an engine in front of a simulated meter and display, calls its measuring primitives and
// checks what they leave behind. The engine ends a failed or abandoned run by throwing an int,
// which ThrownBy turns into a value to compare. Effects are read back from the display's
// registers, the GUI helper's error list, the captured log and engine fields such as
// m_alTristimulus and m_measureCount. Faults and queued readings must be in place before the call
// they are meant for. The stuck-luminance tests need no display, because they hand their own
// history array to the engine.
constexpr int kWall = 3;

// A kind-4 display in a simulated host with an engine (on the heap: it is large) attached to it
// and ready to measure. The meter reads without noise unless a test asks for it.
class MeasureRig : public ::testing::Test, protected kind4_engine::Kind4EngineRig {
protected:
    void SetUp() override {
        world.meter.SetNoise(0.0);
        Attach(kWall);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // engine that could not read its parameters.
        ASSERT_TRUE(engine->InitializeParameter());
    }

    // Calls `action` and returns the int it threw (or -1 when it threw nothing).
    static int ThrownBy(const std::function<void()>& action) {
        // Only an int is caught. An exception of another type passes through and GoogleTest
        // reports the test as failed, so it cannot be mistaken for the engine's own way of ending
        // a run.
        try {
            action();
        } catch (int code) {
            return code;
        }
        return -1;
    }

    // Returns the pattern state in a fixed order: indices 0 to 3 are the window (hStart, hEnd,
    // vStart, vEnd), 4 to 6 the red, green and blue codes, and 7 the mode, which is 0 when the
    // pattern is off. The tests compare by index, so the address list must keep this order
    // although 0x50 comes last.
    std::array<int, 8> PatternRegisters() const {
        std::array<int, 8> out{};
        const int regs[8] = {0xE5, 0xE6, 0xE7, 0xE8, 0x51, 0x5E, 0x5F, 0x50};
        for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = display.Register(regs[i]);
        return out;
    }

    // Copies the engine's buffer, so a reading saved before a second measurement can still be
    // compared after the engine has overwritten or cleared its own values.
    std::array<float, 3> Reading() const {
        return {engine->m_alTristimulus[0], engine->m_alTristimulus[1], engine->m_alTristimulus[2]};
    }
};

// ---- Failed readings ---------------------------------------------------------------------------

enum class Primitive { Counting, NonCounting, WithCT };
// The enumerators also index the name table in Name, so both must stay in the same order. The last
// two faults deliver a reading with one non-finite component, and the engine has to treat that
// like no reading at all.
enum class MeterFault { Unavailable, FailsFromFirst, Infinite, NotANumber };

struct FailureCase {
    Primitive primitive;
    MeterFault fault;
    const wchar_t* log;
};

// Builds the readable part of the test name, for example "NonCountingInfinite". GoogleTest
// requires these names to be unique within the suite and to hold only letters, digits and
// underscores.
std::string Name(const ::testing::TestParamInfo<FailureCase>& info) {
    const char* primitive[] = {"Counting", "NonCounting", "WithCT"};
    const char* fault[] = {"Unavailable", "FailsFromFirst", "Infinite", "NotANumber"};
    return std::string(primitive[static_cast<int>(info.param.primitive)]) +
           fault[static_cast<int>(info.param.fault)];
}

class MeasureFailure : public MeasureRig, public ::testing::WithParamInterface<FailureCase> {};

// Whatever the fault, the outcome must be the same: a thrown 1, one error with code 2 and an
// unchanged count. Only the log text depends on the primitive.
TEST_P(MeasureFailure, ReportsErrorTwoAndThrowsOne) {
    const FailureCase c = GetParam();
    switch (c.fault) {
        case MeterFault::Unavailable: world.meter.SetAvailable(0, false); break;
        case MeterFault::FailsFromFirst: world.meter.FailFromReading(0); break;
        case MeterFault::Infinite:
            // Only the first component is bad; 100 and 90 are plausible values, so a check that
            // looked at the luminance alone would let this reading through.
            world.meter.QueueReading({std::numeric_limits<double>::infinity(), 100.0, 90.0});
            break;
        case MeterFault::NotANumber:
            world.meter.QueueReading({std::numeric_limits<double>::quiet_NaN(), 100.0, 90.0});
            break;
    }
    // Starting from 7 rather than 0 makes both an increment (8) and a reset (0) visible in the
    // check below.
    engine->m_measureCount = 7;
    orvane::LogCapture log;
    const int thrown = ThrownBy([&] {
        switch (c.primitive) {
            case Primitive::Counting: engine->only_measure(false); break;
            case Primitive::NonCounting: engine->only_measure_noncounting(); break;
            case Primitive::WithCT: engine->MeasureWithCT(0xFFFFFF); break;
        }
    });
    EXPECT_EQ(thrown, 1);
    // Comparing the whole list also proves that the error was reported once, not once per layer.
    // The triple starts with the wall number given to Attach and ends with the error code.
    EXPECT_EQ(world.gui.Errors(), (std::vector<std::array<int, 3>>{{kWall, 0, 2}}));
    EXPECT_EQ(engine->m_measureCount, 7);
    EXPECT_TRUE(log.Contains(c.log));
}

// A meter that reports black as exactly 0 (x = y = 0, Y = 0) has answered: that is a reading.
TEST_F(MeasureRig, ExactBlackReadingIsAReading) {
    for (int primitive = 0; primitive < 3; ++primitive) {
        SCOPED_TRACE(primitive);
        // The simulated world lives through all three passes, so each primitive gets its own
        // queued black reading.
        world.meter.QueueReading({0.0, 0.0, 0.0});
        const int thrown = ThrownBy([&] {
            if (primitive == 0) engine->only_measure(false);
            if (primitive == 1) engine->only_measure_noncounting();
            if (primitive == 2) engine->MeasureWithCT(0);
        });
        EXPECT_EQ(thrown, -1);
        EXPECT_EQ(Reading(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    }
    EXPECT_TRUE(world.gui.Errors().empty());
}

// Ten of the twelve combinations are run: the counting primitive meets all four faults, the
// non-counting one is given the infinite value and MeasureWithCT the NaN.
INSTANTIATE_TEST_SUITE_P(
    EngineMeasure, MeasureFailure,
    ::testing::Values(
        FailureCase{Primitive::Counting, MeterFault::Unavailable, L"Measure Operation FAILED!! Device failed to read"},
        FailureCase{Primitive::Counting, MeterFault::FailsFromFirst, L"Measure Operation FAILED!! Device failed to read"},
        FailureCase{Primitive::Counting, MeterFault::Infinite, L"Measure Operation FAILED!! Device failed to read"},
        FailureCase{Primitive::Counting, MeterFault::NotANumber, L"Measure Operation FAILED!! Device failed to read"},
        FailureCase{Primitive::NonCounting, MeterFault::Unavailable, L"Only Measure No Count FAILED!!"},
        FailureCase{Primitive::NonCounting, MeterFault::FailsFromFirst, L"Only Measure No Count FAILED!!"},
        FailureCase{Primitive::NonCounting, MeterFault::Infinite, L"Only Measure No Count FAILED!!"},
        FailureCase{Primitive::WithCT, MeterFault::Unavailable, L"Color Change FAILED, Calibrator Failed to read value"},
        FailureCase{Primitive::WithCT, MeterFault::FailsFromFirst, L"Color Change FAILED, Calibrator Failed to read value"},
        FailureCase{Primitive::WithCT, MeterFault::NotANumber, L"Color Change FAILED, Calibrator Failed to read value"}),
    Name);

// The order of the two failing calls matters. The non-counting one has to come first, because the
// counting one clears the buffer whose survival is being checked.
TEST_F(MeasureRig, FailedReadingClearsOnlyTheCountingBuffer) {
    engine->ShowGridCellPattern(1, 1, 0xFFFFFF, false);
    ASSERT_TRUE(engine->only_measure(false));
    const auto white = Reading();
    // Without a bright first reading, "kept" and "cleared" would look the same and the comparisons
    // below would prove nothing.
    ASSERT_GT(white[2], 100.0f);
    world.meter.SetAvailable(0, false);

    // The counting reading starts from a cleared buffer; the other one keeps what it had.
    EXPECT_EQ(ThrownBy([&] { engine->only_measure_noncounting(); }), 1);
    EXPECT_EQ(Reading(), white);
    EXPECT_EQ(ThrownBy([&] { engine->only_measure(false); }), 1);
    EXPECT_EQ(Reading(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

// The bool passed to only_measure decides whether a failure switches the grid cell off before the
// throw; both settings are tried on the same shown cell.
TEST_F(MeasureRig, FailedCellReadingSwitchesOnlyThatCellOff) {
    ASSERT_TRUE(engine->ShowGridCellPattern(2, 1, 0xFF, false));
    const auto shown = PatternRegisters();
    world.meter.FailFromReading(0);

    // Without the reset the pattern stays as it was.
    EXPECT_EQ(ThrownBy([&] { engine->only_measure(false); }), 1);
    EXPECT_EQ(PatternRegisters(), shown);

    // only_measure has no cell argument, so the cell to switch off is set through these two
    // fields. Column 2 gives 2 * 640 - 1 = 1279 up to 1920, and row 1 gives 360 to 720.
    engine->m_curCol = 2;
    engine->m_curRow = 1;
    EXPECT_EQ(ThrownBy([&] { engine->only_measure(true); }), 1);
    // Cell (2, 1) of a 3 x 3 grid on 1920 x 1080, pattern off, codes 0.
    EXPECT_EQ(PatternRegisters(), (std::array<int, 8>{1279, 1920, 360, 720, 0, 0, 0, 0}));
    EXPECT_EQ(world.gui.ErrorCodes(), (std::vector<int>{2, 2}));
}

// The count goes 0, 3 after three counting readings, still 3 after the non-counting one, then 4,
// because MeasureWithCT counts too.
TEST_F(MeasureRig, SuccessfulReadingsAreCountedAndKept) {
    world.SetMeterPosition(0.5, 0.5);
    ASSERT_TRUE(engine->GenPattern(14, 1020, 1020, 1020, 0, 1920, 0, 1080));
    engine->m_measureCount = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(engine->only_measure(false));
    EXPECT_TRUE(engine->only_measure_noncounting());
    EXPECT_EQ(engine->m_measureCount, 3);
    EXPECT_TRUE(engine->MeasureWithCT(0xFFFFFF));
    EXPECT_EQ(engine->m_measureCount, 4);

    // The last reading is the meter's, unchanged (colour space 0: x, y, Y).
    const sim::MeterCall last = world.meter.ReadingCalls().back();
    ASSERT_TRUE(last.delivered);
    // Exact float equality is intended: the engine must hand on the meter's values without
    // converting or rounding them.
    EXPECT_EQ(Reading(), last.values);
    EXPECT_EQ(last.device, 0);
    EXPECT_TRUE(world.gui.Errors().empty());
}

TEST_F(MeasureRig, ReadingsLogWhatWasMeasured) {
    // The queue takes XYZ while the engine logs x, y and Y, hence the conversion. Two equal
    // readings are queued because two primitives are called.
    world.meter.QueueReading(sim::ToXYZ({0.3127, 0.3290, 250.0}));
    world.meter.QueueReading(sim::ToXYZ({0.3127, 0.3290, 250.0}));
    engine->m_targetWhite[0] = 0.31f;
    engine->m_targetWhite[1] = 0.32f;
    engine->m_min_DE = 1.5;
    orvane::LogCapture log;
    ASSERT_TRUE(engine->only_measure_noncounting());
    ASSERT_TRUE(engine->MeasureWithCT(0xFFFFFF));
    EXPECT_TRUE(log.Contains(
        L"only_measure_noncounting: m_alTristimulus: x = 0.3127, y = 0.3290 Y = 250.0000"));
    // The expected text stops before the CT number and the next check resumes after it, so the
    // computed colour temperature is not pinned here.
    EXPECT_TRUE(log.Contains(L"x=0.312700, y= 0.329000, Y = 250.000000 \nAchieved CT  :: "));
    // The "Achieved" x, y and DeltaE come from m_targetWhite and m_min_DE as set above (0.31, 0.32
    // and 1.5), not from the reading, whose 0.3127 and 0.3290 stand earlier in the message.
    EXPECT_TRUE(log.Contains(L"& Luminance :: 250.000000 \nAchieved x  :: 0.310000, y :: 0.320000 "
                             L"& DeltaE :: 1.500000"));
}

// ---- Misplaced meter ---------------------------------------------------------------------------

class MisplacedMeter : public MeasureRig {
protected:
    void SetUp() override {
        MeasureRig::SetUp();
        // What the white-balance set-up leaves behind: power features off, a centre window.
        engine->m_pRunPreparation = &prep;
        prep.SwitchPowerOff();
        // The window covers just the middle ninth of the panel, so a return to full screen shows
        // up in the registers.
        ASSERT_TRUE(engine->SetWindow(640, 1280, 360, 720));
        ASSERT_TRUE(engine->GenPattern(14, 1020, 1020, 1020, 640, 1280, 360, 720));
        // A non-zero count and a set running flag are needed to see OnDeviceMisplaced reset both.
        engine->m_measureCount = 4;
        engine->m_bRunning = true;
    }

    // Checks that the last three system calls switched the screen saver, low power and power off
    // back on, in that order. The value 1 means on, and 2 is SPIF_SENDCHANGE without
    // SPIF_UPDATEINIFILE, so the user's profile is not written.
    void ExpectPowerFeaturesBackOn() const {
        const auto& calls = orvane::PowerFeatures::Instance().Calls();
        // The size is unsigned, so with fewer than three calls the index below would wrap round;
        // the assertion leaves the helper first.
        ASSERT_GE(calls.size(), 3u);
        const UINT actions[3] = {SPI_SETSCREENSAVEACTIVE, SPI_SETLOWPOWERACTIVE, SPI_SETPOWEROFFACTIVE};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& call = calls[calls.size() - 3 + i];
            EXPECT_EQ(call.action, actions[i]);
            EXPECT_EQ(call.param, 1u);
            EXPECT_EQ(call.winIni, 2u);
        }
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
    }

    // The engine is given only the address of this object, so it has to be a fixture member: a
    // local in SetUp would leave the engine with a dangling pointer when the test body starts.
    orvane::RunPreparation prep{orvane::RunDisplay{}};

    // Reads two groups of four registers, each in the order hStart, hEnd, vStart, vEnd. Both must
    // span the whole panel once the screen has been restored.
    std::array<int, 8> WindowRegisters() const {
        std::array<int, 8> out{};
        const int regs[8] = {0x5A, 0x5B, 0x5C, 0x5D, 0x60, 0x61, 0x62, 0x63};
        for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = display.Register(regs[i]);
        return out;
    }
};

// Covers the complete clean-up in one go: pattern off over the full panel, window opened, error 5
// reported, power features restored, count and running flag cleared, and only then the throw that
// ends the run.
TEST_F(MisplacedMeter, RestoresTheScreenReportsFiveAndThrows) {
    orvane::LogCapture log;
    EXPECT_EQ(ThrownBy([&] { engine->OnDeviceMisplaced(); }), 1);

    EXPECT_EQ(PatternRegisters(), (std::array<int, 8>{0, 1920, 0, 1080, 0, 0, 0, 0}));
    EXPECT_EQ(WindowRegisters(), (std::array<int, 8>{0, 1920, 0, 1080, 0, 1920, 0, 1080}));
    EXPECT_EQ(world.gui.Errors(), (std::vector<std::array<int, 3>>{{kWall, 0, 5}}));
    ExpectPowerFeaturesBackOn();
    EXPECT_EQ(engine->m_measureCount, 0);
    EXPECT_FALSE(engine->m_bRunning);
    EXPECT_TRUE(log.Contains(L"Device has been MISPLACED."));
}

// A run that never switched the power features off (gamma, uniformity) leaves them as the PC had
// them, off or on.
TEST_F(MisplacedMeter, LeavesPowerFeaturesItDidNotSwitchOffAlone) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        // Unlike the fixture's engine, this one is given no run preparation, so it has no
        // switched-off power features to bring back.
        auto fresh = std::make_unique<CommonAlgoNuc>();
        fresh->Initialize(&world.gui, COrvaneWorkflow::GetInstance(), &world.handler, &world.record, nullptr, 0,
                          kWall);
        for (UINT action : {SPI_SETSCREENSAVEACTIVE, SPI_SETLOWPOWERACTIVE, SPI_SETPOWEROFFACTIVE}) {
            SystemParametersInfoW(action, on ? 1 : 0, nullptr, SPIF_SENDCHANGE);
        }
        // The count is taken after the three settings above, so only a call made by
        // OnDeviceMisplaced itself could change it.
        const std::size_t callsBefore = orvane::PowerFeatures::Instance().Calls().size();
        EXPECT_EQ(ThrownBy([&] { fresh->OnDeviceMisplaced(); }), 1);
        EXPECT_EQ(orvane::PowerFeatures::Instance().Calls().size(), callsBefore);
    }
}

TEST_F(MisplacedMeter, EndsTheRunEvenWhenTheDisplayHasGone) {
    // The index equals the number of calls made so far, so the very next command is the first to
    // hit the stop. Error 5, the power features and the running flag must not depend on the
    // display answering.
    world.handler.Faults().StopFromCall(static_cast<int>(world.handler.Calls().size()));
    EXPECT_EQ(ThrownBy([&] { engine->OnDeviceMisplaced(); }), 1);
    EXPECT_EQ(world.gui.ErrorCodes(), (std::vector<int>{5}));
    ExpectPowerFeaturesBackOn();
    EXPECT_FALSE(engine->m_bRunning);
}

// A measurement loop as the gamma and DICOM runs keep it: one whole-number luminance per reading,
// a misplaced meter once eleven of them agree.
TEST_F(MisplacedMeter, StuckLuminanceOfAMisplacedMeterEndsARun) {
    struct Case {
        bool misplaced;
        bool stuck;
        int readingsBeforeAbort;  // -1: the loop runs to its end
    };
    for (const Case c : {Case{true, false, 11}, Case{false, true, 11}, Case{false, false, -1}}) {
        SCOPED_TRACE(testing::Message() << c.misplaced << c.stuck);
        // A fresh helper drops the error code 5 left by the case before; otherwise the list in the
        // next case would hold two entries.
        world.gui = sim::GuiHelper{&display};
        prep.SwitchPowerOff();
        // A little noise keeps the readings realistic. The cast to int further down removes it, so
        // a dark or stuck meter still yields equal history entries.
        world.meter.SetNoise(0.001);
        world.meter.SetMisplaced(c.misplaced);
        world.meter.SetStuck(c.stuck);
        engine->m_histCount = 0;
        int readings = 0;
        const int thrown = ThrownBy([&] {
            // Levels run 1020, 1004 and so on down to 28, which makes 63 readings when nothing
            // aborts the loop.
            for (int level = 1020; level >= 20; level -= 16) {
                engine->GenPattern(14, level, level, level, 0, 1920, 0, 1080);
                engine->only_measure(false);
                ++readings;
                // The return value is the index of the newest entry, not the number of entries:
                // the eleventh reading returns 10, and that is the first index at which
                // IsLuminanceStuck can answer true.
                const int n = orvane::AppendLuminance(engine->m_lumHistory, engine->m_histCount,
                                                      static_cast<int>(engine->m_alTristimulus[2]));
                if (n > 5 && engine->IsLuminanceStuck(engine->m_lumHistory, n)) {
                    // This call throws, so it leaves the loop at once and the reading counter
                    // stops at 11.
                    engine->OnDeviceMisplaced();
                }
            }
        });
        if (c.readingsBeforeAbort > 0) {
            EXPECT_EQ(thrown, 1);
            EXPECT_EQ(readings, c.readingsBeforeAbort);
            EXPECT_EQ(display.Register(0x50), 0);
            EXPECT_EQ(world.gui.ErrorCodes(), (std::vector<int>{5}));
            ExpectPowerFeaturesBackOn();
        } else {
            EXPECT_EQ(thrown, -1);
            EXPECT_EQ(readings, 63);
            // The history is capped at 50 entries, so 63 readings leave the count at 50.
            EXPECT_EQ(engine->m_histCount, 50);
        }
    }
}

// ---- Stuck luminance ---------------------------------------------------------------------------

TEST(EngineLuminanceStuck, ElevenEqualReadingsEndingAtN) {
    auto engine = std::make_unique<CommonAlgoNuc>();
    struct Case {
        const char* what;
        int n;
        std::function<void(std::array<int, 50>&)> edit;
        bool stuck;
    };
    // The value n is the index of the newest entry and the test looks at n - 10 to n. With n = 20
    // that is 10 to 20, so edits at 9 and 21 change nothing while one at 10 does. With n = 9 the
    // range would start below zero, so the answer is false. The INT_MIN and INT_MAX case would
    // overflow a comparison done by subtraction.
    const Case cases[] = {
        {"eleven equal", 10, [](auto&) {}, true},
        {"oldest of the eleven differs", 10, [](auto& h) { h[0] = 36; }, false},
        {"newest differs", 10, [](auto& h) { h[10] = 38; }, false},
        {"only the eleven up to n count", 20, [](auto& h) { h[9] = 5; h[21] = 5; }, true},
        {"one of the eleven up to n differs", 20, [](auto& h) { h[10] = 36; }, false},
        {"fewer than eleven readings", 9, [](auto&) {}, false},
        {"no readings", 0, [](auto&) {}, false},
        {"negative count", -3, [](auto&) {}, false},
        {"full history", 49, [](auto& h) { h[38] = 1; }, true},
        {"extreme values do not overflow", 10, [](auto& h) { h[3] = INT_MIN; h[4] = INT_MAX; }, false},
    };
    for (const Case& c : cases) {
        std::array<int, 50> history{};
        history.fill(37);
        c.edit(history);
        EXPECT_EQ(engine->IsLuminanceStuck(history.data(), c.n), c.stuck) << c.what;
    }
    EXPECT_FALSE(engine->IsLuminanceStuck(nullptr, 20));
}

TEST(EngineLuminanceStuck, CountBeyondTheHistoryReadsOnlyTheHistory) {
    auto engine = std::make_unique<CommonAlgoNuc>();
    // Exactly 50 entries on the heap: any read past the end is caught by the address sanitizer.
    auto history = std::make_unique<int[]>(50);
    // Entries 0 to 38 hold their own index and 39 to 49 hold 7, so exactly the last eleven agree.
    // Counts of 50 and 400 must both be treated as index 49 for the check to find them.
    for (int i = 0; i < 50; ++i) history[static_cast<std::size_t>(i)] = i < 39 ? i : 7;
    EXPECT_TRUE(engine->IsLuminanceStuck(history.get(), 50));
    EXPECT_TRUE(engine->IsLuminanceStuck(history.get(), 400));
    history[45] = 8;
    EXPECT_FALSE(engine->IsLuminanceStuck(history.get(), 75));
}

TEST(EngineLuminanceStuck, FullHistoryKeepsTheLatestReadings) {
    auto engine = std::make_unique<CommonAlgoNuc>();
    auto history = std::make_unique<std::int32_t[]>(50);
    std::int32_t count = 0;
    for (int i = 0; i < 49; ++i) EXPECT_EQ(orvane::AppendLuminance(history.get(), count, i), i);
    EXPECT_EQ(count, 49);
    // From the fiftieth reading on the newest is always at index 49.
    for (int i = 49; i < 80; ++i) EXPECT_EQ(orvane::AppendLuminance(history.get(), count, i), 49);
    EXPECT_EQ(count, 50);
    // Of the values 0 to 79, the oldest thirty have been shifted out, so index 0 holds 30 and
    // index 49 holds 79.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(history[static_cast<std::size_t>(i)], 30 + i);

    // Eleven equal readings after a full history are found at its end.
    for (int i = 0; i < 10; ++i) orvane::AppendLuminance(history.get(), count, 12);
    // Ten values of 12 fill indices 40 to 49 while index 39 still holds 79. The next append shifts
    // that out and completes the eleven.
    EXPECT_FALSE(engine->IsLuminanceStuck(history.get(), 49));
    EXPECT_TRUE(engine->IsLuminanceStuck(history.get(), orvane::AppendLuminance(history.get(), count, 12)));
}

// ---- Cancellation ------------------------------------------------------------------------------

TEST_F(MeasureRig, CheckCancelThrowsOnceTheUserStops) {
    world.gui.StopAfterPolls(2);
    EXPECT_TRUE(engine->CheckCancel());
    EXPECT_TRUE(engine->CheckCancel());
    EXPECT_EQ(ThrownBy([&] { engine->CheckCancel(); }), 1);
    // Each CheckCancel polls the GUI once: two polls allow the run to go on and the third stops
    // it. A stop by the user throws like a failure but is not reported as an error.
    EXPECT_EQ(world.gui.CancelPolls(), 3);
    EXPECT_TRUE(world.gui.Errors().empty());
}

// ---- Grid cells --------------------------------------------------------------------------------

struct CellCase {
    int column, row;
    bool mirrored;
    std::array<int, 4> window;  // hStart, hEnd, vStart, vEnd
};

class GridCells : public MeasureRig, public ::testing::WithParamInterface<CellCase> {};

TEST_P(GridCells, CellWindowOnA1920x1080Panel) {
    const CellCase c = GetParam();
    engine->m_bMirrored = c.mirrored ? 1 : 0;
    ASSERT_TRUE(engine->ShowGridCellPattern(c.column, c.row, 0xFFFFFF, false));
    const auto regs = PatternRegisters();
    EXPECT_EQ((std::array<int, 4>{regs[0], regs[1], regs[2], regs[3]}), c.window);
    EXPECT_EQ(regs[7], 13);
    // With the last argument false the cell is shown but no reading is taken.
    EXPECT_EQ(world.meter.Readings(), 0);

    // The light is in that cell of the screen, not in the cell diagonally opposite.
    const double cx = (c.window[0] + c.window[1]) / 2.0 / 1920.0;
    const double cy = (c.window[2] + c.window[3]) / 2.0 / 1080.0;
    // For cell (0, 0) this compares the light at about (0.167, 0.167) with that at (0.833, 0.833).
    // The centre cell is absent from the cases because it is its own opposite, so the check could
    // not hold there.
    EXPECT_GT(world.LightAt(cx, cy).Y, 50.0 * world.LightAt(1.0 - cx, 1.0 - cy).Y);
}

// Unmirrored, a column ends at (column + 1) * 640 and starts one pixel before column * 640, or at
// 0 for the first; rows start at row * 360 exactly. Mirrored, the end is counted back from the far
// edge and the start is the end - 639 across and the end - 358 down: cell (0, 0) gives 1281 to
// 1920 and 722 to 1080.
INSTANTIATE_TEST_SUITE_P(
    EngineMeasure, GridCells,
    ::testing::Values(CellCase{0, 0, false, {0, 640, 0, 360}},
                      CellCase{1, 2, false, {639, 1280, 720, 1080}},
                      CellCase{2, 0, false, {1279, 1920, 0, 360}},
                      // Mirrored: counted from the opposite corner in both directions.
                      CellCase{0, 0, true, {1281, 1920, 722, 1080}},
                      CellCase{2, 2, true, {1, 640, 2, 360}},
                      CellCase{1, 0, true, {641, 1280, 722, 1080}}));

TEST_F(MeasureRig, GridCellColourCodes) {
    struct Case {
        int code;
        std::array<int, 4> rgbMode;
    };
    // Red sits in the low byte of the code. Black (0) keeps the pattern on with zero codes,
    // whereas 0x24D switches it off. A code outside the known set, such as 0x123456, is shown as
    // black and not split into its components.
    const Case cases[] = {
        {0xFFFFFF, {1020, 1020, 1020, 13}}, {0xFF, {1020, 0, 0, 13}},
        {0xFF00, {0, 1020, 0, 13}},         {0xFF0000, {0, 0, 1020, 13}},
        {0x24D, {0, 0, 0, 0}},              {0, {0, 0, 0, 13}},
        {0x123456, {0, 0, 0, 13}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(engine->ShowGridCellPattern(1, 1, c.code, false));
        const auto regs = PatternRegisters();
        EXPECT_EQ((std::array<int, 4>{regs[4], regs[5], regs[6], regs[7]}), c.rgbMode) << std::hex << c.code;
        EXPECT_EQ((std::array<int, 4>{regs[0], regs[1], regs[2], regs[3]}),
                  (std::array<int, 4>{639, 1280, 360, 720}));
    }
}

TEST_F(MeasureRig, GridCellMeasurementReadsThatCell) {
    world.SetMeterPosition(0.5, 0.5);  // inside cell (1, 1)
    world.meter.SetNoise(0.0);
    engine->m_measureCount = 0;
    ASSERT_TRUE(engine->ShowGridCellPattern(1, 1, 0xFF00, true));
    // Takes the expected value straight from the simulated screen while the cell is still lit; the
    // next ShowGridCellPattern call moves the light away.
    const sim::xyY seen = world.MeasureAt(0.5, 0.5);
    EXPECT_NEAR(engine->m_alTristimulus[0], seen.x, 1e-6);
    EXPECT_NEAR(engine->m_alTristimulus[1], seen.y, 1e-6);
    // The luminance tolerance is relative, since a fixed 1e-6 would be finer than a float can
    // resolve at such values.
    EXPECT_NEAR(engine->m_alTristimulus[2], seen.Y, 1e-4 * seen.Y);
    EXPECT_GT(seen.y, 0.5);  // green
    EXPECT_EQ(engine->m_measureCount, 1);

    // A cell elsewhere leaves the meter in the dark: black light only.
    ASSERT_TRUE(engine->ShowGridCellPattern(0, 0, 0xFF00, true));
    EXPECT_LT(engine->m_alTristimulus[2], seen.Y / 50.0f);
}

TEST_F(MeasureRig, GridCellWithAFailedPatternWriteTakesNoReading) {
    // Register accesses travel in 0xE1 frames, so leaving them unanswered makes the pattern write
    // fail. This ends in a false return, not in a throw or a GUI error, and the meter must stay
    // untouched.
    world.handler.Faults().OnCommand(0xE1, sim::Fault{sim::Fault::Kind::NoReply, 0});
    EXPECT_FALSE(engine->ShowGridCellPattern(1, 1, 0xFFFFFF, true));
    EXPECT_FALSE(engine->ShowGridCellPattern(1, 1, 0xFFFFFF, false));
    EXPECT_EQ(world.meter.Readings(), 0);
    EXPECT_TRUE(world.gui.Errors().empty());
}

TEST_F(MeasureRig, GridCellMeasurementFailureSwitchesTheCellOff) {
    world.meter.FailFromReading(0);
    // Both fields are set to the cell about to be shown, because the reset after a failed reading
    // relies on the engine's current cell.
    engine->m_curCol = 0;
    engine->m_curRow = 2;
    EXPECT_EQ(ThrownBy([&] { engine->ShowGridCellPattern(0, 2, 0xFFFFFF, true); }), 1);
    EXPECT_EQ(PatternRegisters(), (std::array<int, 8>{0, 640, 720, 1080, 0, 0, 0, 0}));
    EXPECT_EQ(world.gui.ErrorCodes(), (std::vector<int>{2}));
}

TEST_F(MeasureRig, GridWithoutCellsShowsNothing) {
    // Comparing the number of frames shows that the empty grid is refused before anything is sent
    // to the display.
    const std::size_t frames = display.RawFrames().size();
    engine->m_gridCols = 0;
    EXPECT_FALSE(engine->ShowGridCellPattern(0, 0, 0xFFFFFF, true));
    // Columns go back to 3 so that the second call is refused for its missing rows alone.
    engine->m_gridCols = 3;
    engine->m_gridRows = 0;
    EXPECT_FALSE(engine->ShowGridCellPattern(0, 0, 0xFFFFFF, true));
    EXPECT_EQ(display.RawFrames().size(), frames);
    EXPECT_EQ(world.meter.Readings(), 0);
}

}  // namespace
