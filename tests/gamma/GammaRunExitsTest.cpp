// How a gamma run starts and ends: host targets it cannot compute with are refused before anything
// reaches the display, every way out puts the lock back and leaves the PC's power features alone, a
// revert without display objects writes nothing, readings no display gives end the run as failed
// while meter noise does not, and the timing lines give the run's elapsed time.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "GammaRunRig.h"
#include "tests/core/BulkThrowingHandler.h"
#include "companions/Clock.h"
#include "companions/Logger.h"
#include "companions/PowerFeatures.h"
#include "sim/CommandHandler.h"
#include "sim/GuiHelper.h"

namespace {

using gamma_run_rig::GammaClassRig;
using Bytes = std::vector<std::uint8_t>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TargetCase {
    const char* what;
    std::function<void(IDGGammaTargetData&)> spoil;
};

TEST(GammaRunExits, TargetsNoRunCanComputeWithAreRefusedBeforeAnythingIsSent) {
    auto fast = gamma_run_rig::AimFast;
    const TargetCase cases[] = {
        {"gamma 0", [](IDGGammaTargetData& t) { t.gamma = 0.0; }},
        {"gamma below 0", [](IDGGammaTargetData& t) { t.gamma = -2.2; }},
        {"gamma NaN", [](IDGGammaTargetData& t) { t.gamma = kNaN; }},
        {"gamma infinite", [](IDGGammaTargetData& t) { t.gamma = kInf; }},
        {"gamma beyond the register list's two digits", [](IDGGammaTargetData& t) { t.gamma = 10.0; }},
        {"steps 0", [](IDGGammaTargetData& t) { t.numberOfSteps = 0; }},
        {"steps 257", [](IDGGammaTargetData& t) { t.numberOfSteps = 257; }},
        {"x NaN, unused white", [](IDGGammaTargetData& t) { t.targetX = kNaN; }},
        {"y infinite, unused white", [](IDGGammaTargetData& t) { t.targetY = -kInf; }},
        {"white x NaN", [](IDGGammaTargetData& t) { t.useTargetWhite = true; t.targetX = kNaN; t.targetY = 0.3290; }},
        {"fast, luminance INT_MAX", [&](IDGGammaTargetData& t) { fast(t); t.targetLuminance = INT_MAX; }},
        {"fast, luminance INT_MIN", [&](IDGGammaTargetData& t) { fast(t); t.targetLuminance = INT_MIN; }},
        {"fast, tolerance INT_MIN", [&](IDGGammaTargetData& t) { fast(t); t.luminanceTolerance = INT_MIN; }},
        {"fast, tolerance INT_MAX", [&](IDGGammaTargetData& t) { fast(t); t.luminanceTolerance = INT_MAX; }},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        GammaClassRig rig;
        c.spoil(rig.targets);
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.world.handler.DisplayCommands(), 0);
        EXPECT_EQ(rig.world.handler.RawFrames(), 0);
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        EXPECT_EQ(rig.world.meter.Readings(), 0);
    }
}

// A run that cannot aim at any white fails before anything is sent, and says so: a host that gets
// false and no error has nothing to show its user.
// Error 11 is a target above the reachable maximum and comes with the published maxima; a white no
// run can aim at is refused as the other unusable targets are, before the display is touched.
TEST(GammaRunExits, WhiteNoRunCanAimAtIsRefusedLikeTheOtherUnusableTargets) {
    auto fast = [](IDGGammaTargetData& t) {
        t.fastAlgorithm = true;
        t.targetLuminance = 150;
        t.luminanceTolerance = 5;
    };
    auto white = [](IDGGammaTargetData& t) {
        t.useTargetWhite = true;
        t.targetX = 0.3127;
        t.targetY = 0.3290;
    };
    const TargetCase cases[] = {
        {"white y 0", [&](IDGGammaTargetData& t) { white(t); t.targetY = 0.0; }},
        {"white outside the diagram", [&](IDGGammaTargetData& t) { white(t); t.targetX = 0.8; }},
        {"fast, no white given", [&](IDGGammaTargetData& t) { fast(t); }},
        {"fast, y 0", [&](IDGGammaTargetData& t) { fast(t); t.targetX = 0.3127; }},
        {"fast with the white flag, white 0, 0", [&](IDGGammaTargetData& t) { fast(t); t.useTargetWhite = true; }},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        GammaClassRig rig;
        c.spoil(rig.targets);
        EXPECT_FALSE(rig.Run());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        EXPECT_EQ(rig.world.handler.DisplayCommands(), 0);
        EXPECT_EQ(rig.world.handler.RawFrames(), 0);
        EXPECT_EQ(rig.world.meter.Readings(), 0);
    }
}

// A display that stores its tables itself takes them through the gamma-table command, which has
// size codes for 8 to 256 points in powers of two only. Other step counts are refused before the
// display is touched, as the other unusable targets are, and not as a display that stopped
// answering.
TEST(GammaRunExits, StepCountWithoutGammaTableSizeIsRefusedOnADisplayThatStoresItsTables) {
    sim::RecordSettings record;
    record.hasFeatureInfo = true;
    record.supportsIdgImprovement = true;
    for (const int steps : {1, 7, 24, 100, 255}) {
        SCOPED_TRACE(steps);
        GammaClassRig rig(record);
        rig.targets.numberOfSteps = steps;
        EXPECT_FALSE(rig.Run());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        EXPECT_EQ(rig.world.handler.DisplayCommands(), 0);
        EXPECT_EQ(rig.world.handler.RawFrames(), 0);
        EXPECT_EQ(rig.world.meter.Readings(), 0);
    }
    // A display that takes its tables through the data ports takes any count whose level step
    // divides 256.
    GammaClassRig plain;
    plain.targets.numberOfSteps = 100;
    EXPECT_TRUE(plain.Run());
    EXPECT_TRUE(plain.world.gui.ErrorCodes().empty());
    EXPECT_EQ(plain.gamma->GetCommonAlgo().m_lutSent, 1);
}

// Levels are measured from 255 down by the step, tables built from 0 up by it: with a step that
// does not divide 256 the tables would come from levels never measured, and be stored as a
// success. Such counts are refused before the display is touched.
TEST(GammaRunExits, StepCountWhoseLevelStepDoesNotDivide256IsRefused) {
    for (const int steps : {3, 24, 50, 70, 85}) {
        SCOPED_TRACE(steps);
        GammaClassRig rig;
        rig.targets.numberOfSteps = steps;
        EXPECT_FALSE(rig.Run());
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        EXPECT_EQ(rig.world.handler.DisplayCommands(), 0);
        EXPECT_EQ(rig.world.handler.RawFrames(), 0);
        EXPECT_TRUE(rig.display.EepromWrites().empty());
    }
}

TEST(GammaRunExits, TargetsAtTheEdgeOfTheUsableRangeStillRun) {
    // A flat and a steep curve and a fast run with no tolerance get past the start.
    for (const double gamma : {0.5, 9.9}) {
        SCOPED_TRACE(gamma);
        GammaClassRig rig;
        rig.targets.gamma = gamma;
        rig.world.gui.StopAfterPolls(3);
        EXPECT_FALSE(rig.Run());
        EXPECT_GT(rig.world.meter.Readings(), 0);
    }
}

struct ExitCase {
    const char* what;
    std::function<void(GammaClassRig&)> arrange;
    bool succeeds;
};

// The run never switches the PC's power features off, so on no way out does it switch them on.
TEST(GammaRunExits, EveryWayOutPutsTheLockBackAndLeavesThePowerFeaturesAlone) {
    const ExitCase cases[] = {
        {"complete run", [](GammaClassRig&) {}, true},
        {"user stop", [](GammaClassRig& r) { r.world.gui.StopAfterPolls(3); }, false},
        {"meter failure", [](GammaClassRig& r) { r.world.meter.FailFromReading(2); }, false},
        {"misplaced meter", [](GammaClassRig& r) { r.world.meter.SetMisplaced(true); }, false},
        {"initial value unreadable", [](GammaClassRig& r) { r.FailRead(0x48); }, false},
        {"matrix unreadable", [](GammaClassRig& r) { r.FailRead(0x42); }, false},
        {"display silent at the end",
         [](GammaClassRig& r) {
             r.world.meter.SetLightSource([&r] {
                 r.world.handler.Faults().OnCommand(0x12, sim::Fault{sim::Fault::Kind::NoReply});
                 return r.world.LightAt(0.5, 0.5);
             });
         },
         false},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        GammaClassRig rig;
        orvane::PowerFeatures::Instance().Reset();
        // Another program (or an earlier calibration) left them off.
        for (UINT action : {SPI_SETSCREENSAVEACTIVE, SPI_SETLOWPOWERACTIVE, SPI_SETPOWEROFFACTIVE}) {
            SystemParametersInfoW(action, FALSE, nullptr, SPIF_SENDCHANGE);
        }
        c.arrange(rig);
        const std::size_t powerCalls = orvane::PowerFeatures::Instance().Calls().size();
        EXPECT_EQ(rig.Run(), c.succeeds);
        EXPECT_EQ(rig.display.ValueA3() & 0x08, 0x08);
        const std::vector<Bytes> a3 = rig.Sent(0xA3);
        int restores = 0;
        for (const Bytes& b : a3) restores += b == Bytes{1, 1, 3} ? 1 : 0;
        EXPECT_EQ(restores, 1);
        EXPECT_EQ(orvane::PowerFeatures::Instance().Calls().size(), powerCalls);
        for (UINT action : {SPI_SETSCREENSAVEACTIVE, SPI_SETLOWPOWERACTIVE, SPI_SETPOWEROFFACTIVE}) {
            EXPECT_FALSE(orvane::PowerFeatures::Instance().IsOn(action));
        }
    }
}

TEST(GammaRunExits, RevertAfterAnInitializeWithoutDisplayObjectsWritesNothing) {
    GammaClassRig rig;
    rig.world.gui.StopAfterPolls(3);
    EXPECT_FALSE(rig.Run());  // the initial values are saved
    rig.gamma->Initialize(nullptr, nullptr, 0, gamma_run_rig::kWallIndex, false);
    rig.world.handler.ClearLog();
    const std::size_t frames = rig.display.RawFrames().size();
    EXPECT_FALSE(rig.gamma->RevertGammaCorrectionQ7());
    EXPECT_FALSE(rig.gamma->ExecuteCalibration());
    EXPECT_TRUE(rig.world.handler.Calls().empty());
    EXPECT_EQ(rig.display.RawFrames().size(), frames);
}

TEST(GammaRunExits, PrimaryWithoutChromaticityEndsTheFastRunAsAFailedReading) {
    GammaClassRig rig({}, sim::DimmableDisplay());
    gamma_run_rig::AimFast(rig.targets);
    // Full red reads X and Z only: y = 0.
    rig.world.meter.SetLightSource([&rig] {
        const sim::Kind4Display& d = rig.display;
        if (d.Register(0x51) == 1020 && d.Register(0x5E) == 0 && d.Register(0x5F) == 0) return sim::XYZ{40.0, 0.0, 2.0};
        return rig.world.LightAt(rig.world.MeterX(), rig.world.MeterY());
    });
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{2}));
    EXPECT_EQ(rig.gamma->GetCommonAlgo().m_lutSent, 0);
    EXPECT_EQ(rig.display.Register(0x50), 0);  // the restore ran
}

double LoggedSeconds(const orvane::LogCapture& log, const std::wstring& prefix) {
    for (const orvane::LogLine& line : log.Lines()) {
        const std::size_t at = line.text.find(prefix);
        if (at != std::wstring::npos) return std::stod(line.text.substr(at + prefix.size()));
    }
    return -1.0;
}

TEST(GammaRunExits, TimingLinesGiveTheElapsedSecondsOfTheRun) {
    orvane::LogCapture log;
    GammaClassRig rig({}, sim::DimmableDisplay());
    orvane::VirtualClock& clock = rig.world.clock;
    clock.Advance(123456);  // the run does not start at time 0
    gamma_run_rig::AimFast(rig.targets);
    const std::uint64_t start = clock.NowMs();
    ASSERT_TRUE(rig.Run());
    const double total = static_cast<double>(clock.NowMs() - start) / 1000.0;
    ASSERT_GT(total, 20.0);
    const double running = LoggedSeconds(log, L"Fast Algo Running Time: ");
    const double withEeprom = LoggedSeconds(log, L"Fast Algo Calibration + EEPROM Writing  Time: ");
    // The whole run up to its EEPROM write; the measuring part before it, which holds the
    // display's set-up, whose own waits alone come to 0.38 s.
    EXPECT_NEAR(withEeprom, total, 0.001);
    const double setUp = LoggedSeconds(log, L"Gamma::InitialIDGSend: Duration = ");
    EXPECT_GT(setUp, 0.38);
    EXPECT_GT(running, setUp);
    EXPECT_LT(running, withEeprom);
}

// A user interface whose error report throws.
class ThrowingGui : public sim::GuiHelper {
public:
    void ReportError(int videoWallIndex, int reserved, int code) override {
        sim::GuiHelper::ReportError(videoWallIndex, reserved, code);
        throw std::runtime_error("report failed");
    }
};

TEST(GammaRunExits, FailureBeforeTheValuesAreSavedWritesNoColourValues) {
    // Registers of the colour engine as the display holds them before the run.
    const int colour[] = {0x40, 0x41, 0x44, 0x48, 0x52, 0x55, 0x56, 0x57};
    for (const int failing : {0x48, 0xF2, 0x42}) {  // initial values, parameters, matrix
        SCOPED_TRACE(failing);
        GammaClassRig rig;
        ThrowingGui gui;
        gui.SetModel(&rig.display);
        rig.gamma->SetCalibrationGUIHelper(&gui);
        for (int i = 0; i < 8; ++i) rig.display.SetRegister(colour[i], 0x1234 + 0x80 * i);
        rig.FailRead(failing);
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(gui.ErrorCodes(), (std::vector<int>{10}));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.display.Register(colour[i]), 0x1234 + 0x80 * i) << colour[i];
        EXPECT_EQ(rig.display.ValueA3() & 0x08, 0x08);
    }
}

// An exit's report that throws is an exception of the run: the exception's undo follows, and with
// it the pattern off over the full window.
TEST(GammaRunExits, AReportThatThrowsAtAnEarlyExitIsUndoneAsAnException) {
    GammaClassRig rig;
    ThrowingGui gui;
    gui.SetModel(&rig.display);
    rig.gamma->SetCalibrationGUIHelper(&gui);
    const int window[4] = {0x5A, 0x5B, 0x5C, 0x5D};
    for (const int reg : window) rig.display.SetRegister(reg, 0x40);
    rig.FailRead(0x42);  // the matrix: the run stops before the colour engine changed
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(gui.ErrorCodes(), (std::vector<int>{10}));
    const int full[4] = {0, rig.display.Register(0x58), 0, rig.display.Register(0x59)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.display.Register(window[i]), full[i]) << window[i];
    EXPECT_EQ(rig.display.Register(0x50), 0);
    EXPECT_EQ(rig.display.ValueA3() & 0x08, 0x08);
}

TEST(GammaRunExits, RevertSendsNoBacklightTheDisplayNeverReported) {
    for (const int recorded : {-999, 300}) {
        SCOPED_TRACE(recorded);
        sim::Kind4Settings display;
        display.backlight = 60;
        GammaClassRig rig({}, display);
        rig.world.record.Current().m_backlight = recorded;
        rig.world.handler.Faults().OnCommand(0x58, sim::Fault{sim::Fault::Kind::NoReply}, 1);  // no refresh
        rig.world.gui.StopAfterPolls(3);
        EXPECT_FALSE(rig.Run());
        // The run's own full backlight stays; no level cut from the record's value.
        EXPECT_EQ(rig.display.Backlight(), 100);
        for (const auto& sent : rig.Sent(0x58)) {
            if (!sent.empty()) {
                EXPECT_EQ(sent, (std::vector<std::uint8_t>{100}));
            }
        }
    }
}

TEST(GammaRunExits, ExceptionInsideATableTransferLeavesNoBulkModeForTheRestore) {
    sim::RecordSettings record;
    record.connectionType = 2;  // bulk mode reaches serial displays
    GammaClassRig rig(record);
    bulk_rig::BulkThrowingHandler handler(&rig.display, 5);
    rig.gamma->Initialize(&handler, &rig.world.record, 0, gamma_run_rig::kWallIndex, true);
    rig.display.SetRegister(0x44, 0xE123);
    EXPECT_FALSE(rig.Run());
    EXPECT_GT(bulk_rig::FramesAfterTheThrowWithoutBulk(handler), 6);
    EXPECT_EQ(rig.display.Register(0x44), 0xE123);  // the restore went through
}

TEST(GammaRunExits, ReadingNoDisplayGivesEndsTheRunAsAFailedReading) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::array<float, 3> readings[] = {
        {0.31f, 0.33f, 1e30f}, {0.31f, 0.33f, 100001.0f}, {0.31f, 0.33f, inf}, {0.31f, nan, 80.0f}};
    for (const auto& r : readings) {
        SCOPED_TRACE(::testing::Message() << r[0] << ", " << r[1] << ", " << r[2]);
        GammaClassRig rig;
        rig.targets.numberOfSteps = 32;
        rig.world.meter.CorruptReading(42, r);  // a try of the level phase
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), (std::vector<int>{2}));
        EXPECT_EQ(rig.gamma->GetCommonAlgo().m_lutSent, 0);
        EXPECT_EQ(rig.display.Register(0x50), 0);  // the restore ran
    }
}

// A real meter reports a little below no light at black, and a saturated red on the spectral locus
// a hair beyond x + y = 1: those are readings, and the run goes on to its end.
TEST(GammaRunExits, MeterNoiseNearBlackAndOnTheLocusIsAReading) {
    struct Case {
        const char* what;
        bool (*shown)(const sim::Kind4Display&);
        sim::xyY light;
    };
    const Case cases[] = {
        {"black a little below no light",
         [](const sim::Kind4Display& d) {
             return d.Register(0x50) == 14 && d.Register(0x51) == 0 && d.Register(0x5E) == 0 && d.Register(0x5F) == 0;
         },
         {0.28, 0.30, -0.003}},
        {"red a hair beyond the locus",
         [](const sim::Kind4Display& d) {
             return d.Register(0x50) == 14 && d.Register(0x51) > 0 && d.Register(0x5E) == 0 && d.Register(0x5F) == 0;
         },
         {0.692, 0.312, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GammaClassRig rig;
        rig.targets.numberOfSteps = 32;
        int replaced = 0;
        rig.world.meter.SetLightSource([&rig, &c, &replaced] {
            const sim::XYZ real = rig.world.LightAt(0.5, 0.5);
            if (!c.shown(rig.display)) return real;
            ++replaced;
            // The red keeps its luminance and moves to the edge of the diagram.
            const double Y = c.light.Y != 0.0 ? c.light.Y : real.Y;
            return sim::ToXYZ({c.light.x, c.light.y, Y});
        });
        EXPECT_TRUE(rig.Run());
        EXPECT_GT(replaced, 0);
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        EXPECT_EQ(rig.display.Register(0x50), 0);  // pattern off at the end
    }
}

}  // namespace
