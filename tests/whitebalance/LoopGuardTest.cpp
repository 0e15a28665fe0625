// The calibration loop's guards against a meter that is not looking at the display's white, and
// the preparation of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "companions/Logger.h"
#include "companions/PowerFeatures.h"
#include "tests/whitebalance/Kind4LoopRig.h"

namespace {

using loop_test::Kind4LoopRig;
using Seen = Kind4LoopRig::Seen;
using Change = std::function<std::optional<sim::XYZ>(const Seen&)>;

// A meter reading of the given chromaticity and luminance whenever `when` holds.
Change Reading(std::function<bool(const Seen&)> when, sim::xyY reading) {
    // Both arguments are captured by value because the returned function is kept by the light
    // source and called long after this one returns. An empty result lets the display's own light
    // through.
    return [when, reading](const Seen& s) -> std::optional<sim::XYZ> {
        if (when(s)) return sim::ToXYZ(reading);
        return std::nullopt;
    };
}

// Loop mode 1 with pattern mode 14 is the backlight search. The iteration reads in pattern mode 13
// and the verification in loop mode 5, so a change bound to this condition touches neither.
bool CalibrationRed(const Seen& s) { return s.loopMode == 1 && s.mode == 14 && s.Is(1020, 0, 0); }

// Pairs of cases pin each limit from both sides: red fails at 29.9 and passes at 30.0, and a white
// x of 0.61 fails at the start of the run but passes in the verification. A misplaced meter must
// end in a thrown 1 with error 5 as the only report.
TEST(Kind4LoopGuard, ImplausibleWhiteDarkRedOrLostMeterEndTheRunAsMisplaced) {
    struct Case {
        std::string what;
        std::function<void(Kind4LoopRig&)> arrange;
        bool misplaced;
    };
    const Case cases[] = {
        {"white far from plausible chromaticity",
         [](Kind4LoopRig& b) {
             // A queued reading is used once, so only the loop's first white is replaced and the
             // later readings come from the display.
             b.world.meter.QueueReading(sim::ToXYZ({0.61, 0.33, 300.0}));
         },
         true},
        {"red of 29.9 cd/m2", [](Kind4LoopRig& b) { b.WatchReadings(Reading(CalibrationRed, {0.64, 0.33, 29.9})); },
         true},
        {"red of 30.0 cd/m2 passes",
         [](Kind4LoopRig& b) { b.WatchReadings(Reading(CalibrationRed, {0.64, 0.33, 30.0})); }, false},
        {"white x of 0.61 in the verification pass passes",
         [](Kind4LoopRig& b) {
             // The same x that ends the run when it is read first is accepted here: the
             // verification white is not held to the chromaticity limit.
             b.WatchReadings(Reading(
                 [](const Seen& s) { return s.loopMode == 5 && s.mode == 14 && s.White(); },
                 {0.61, 0.33, 200.0}));
         },
         false},
        // The result of the run comes from the verification white.
        {"verification white of no light",
         [](Kind4LoopRig& b) {
             b.WatchReadings([](const Seen& s) -> std::optional<sim::XYZ> {
                 if (s.loopMode == 5 && s.mode == 14 && s.White()) return sim::XYZ{0.0, 0.0, 0.0};
                 return std::nullopt;
             });
         },
         true},
        {"verification white of a luminance no meter reports",
         [](Kind4LoopRig& b) {
             // Together with the next case this shows that the upper limit is not tied to the
             // white at full backlight: 1.3 times that white passes, 150000 cd/m2 does not.
             b.WatchReadings(Reading([](const Seen& s) { return s.loopMode == 5 && s.mode == 14 && s.White(); },
                                     {0.31, 0.33, 1.5e5}));
         },
         true},
        // A display that warmed up or did not start neutral: its corrected white may pass the white
        // it gave at full backlight before the correction.
        {"verification white a third brighter than the white at full backlight",
         [](Kind4LoopRig& b) {
             b.WatchReadings([&b](const Seen& s) -> std::optional<sim::XYZ> {
                 if (!(s.loopMode == 5 && s.mode == 14 && s.White())) return std::nullopt;
                 const sim::XYZ l = b.Light();
                 // One factor for X, Y and Z keeps the chromaticity and changes the luminance
                 // alone. With 300 at full backlight and 200 now, f is 1.95 and the meter sees
                 // 390, which is 1.3 times 300.
                 const double f = 1.3 * b.engine->m_whiteAt100 / l.Y;
                 return f > 0.0 ? sim::XYZ{l.X * f, l.Y * f, l.Z * f} : l;
             });
         },
         false},
        {"meter off the screen from the start", [](Kind4LoopRig& b) { b.world.meter.SetMisplaced(true); }, true},
        {"meter taken off the screen during the iteration",
         [](Kind4LoopRig& b) {
             b.WatchReadings([&b](const Seen& s) -> std::optional<sim::XYZ> {
                 // The first iteration reading takes the meter away and it stays away, so the
                 // backlight search before it has run on true readings.
                 if (s.mode == 13) b.world.meter.SetMisplaced(true);
                 return std::nullopt;
             });
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case keeps queued readings, light sources and a misplaced meter from
        // reaching the next one.
        Kind4LoopRig rig(3);
        rig.Prepare();
        // Without noise 29.9 and 30.0 stay on their own sides of the limit.
        rig.world.meter.SetNoise(0.0);
        c.arrange(rig);
        const auto outcome = rig.Run();
        if (c.misplaced) {
            EXPECT_EQ(outcome.thrown, 1);
            EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{5});
            EXPECT_EQ(rig.display.Register(0x50), 0);  // generated pattern off
            EXPECT_FALSE(rig.engine->m_bRunning);
            EXPECT_EQ(rig.engine->m_measureCount, 0);
        } else {
            EXPECT_TRUE(outcome.result);
            EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        }
        // Prepare switched the features off, and the rig with its preparation object is still
        // alive here, so the run itself must have switched them on again, whether it returned or
        // threw.
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
    }
}

// A meter that repeats its first white for every colour: the backlight seems to have no effect
// (which the search copes with), but primaries of the white's chromaticity leave nothing to solve.
TEST(Kind4LoopGuard, StuckMeterFailsTheSearch) {
    orvane::LogCapture log;
    Kind4LoopRig rig(3);
    rig.Prepare();
    rig.world.meter.SetStuck(true);
    const auto outcome = rig.Run();
    EXPECT_FALSE(outcome.result);
    // Unlike a misplaced meter, a search that cannot be solved comes back as a plain false and
    // throws no int.
    EXPECT_EQ(outcome.thrown, -1);
    EXPECT_TRUE(log.Contains(L"Adjust backlight failed and returning from the Auto calibration"));
    EXPECT_EQ(rig.engine->m_bAbort, 1);
}

// Both endings throw 1, so only the error list tells them apart: a failed reading reports code 2,
// a stop by the user reports nothing.
TEST(Kind4LoopGuard, FailedReadingOrStopPassesOutOfTheLoop) {
    struct Case {
        const char* what;
        std::function<void(Kind4LoopRig&)> arrange;
        std::vector<int> errors;
    };
    const Case cases[] = {
        {"meter fails mid-run", [](Kind4LoopRig& b) { b.world.meter.FailFromReading(30); }, {2}},
        {"user stops", [](Kind4LoopRig& b) { b.world.gui.StopAfterPolls(12); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kind4LoopRig rig(3);
        rig.Prepare();
        c.arrange(rig);
        const auto outcome = rig.Run();
        EXPECT_EQ(outcome.thrown, 1);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), c.errors);
        // No end report: the caller's handler reports and reverts.
        EXPECT_NE(rig.world.gui.Progress().back()[2], 4);
    }
}

// The display record's firmware decides whether the initial T-gamma tables are written.
TEST(Kind4LoopPrepare, InitialTGammaTablesByFirmware) {
    struct Case {
        const char* what;
        bool featureInfo;
        bool idgImprovement;
        std::string firmware;
        bool written;
    };
    // The first and third cases share a firmware string and differ only in the feature flags,
    // which turns the outcome round. The last two differ only in the number, so the limit for that
    // prefix lies above 1001 and no higher than 1019.
    const Case cases[] = {
        {"old firmware without feature information", false, false, "T-SIMDISP-1000.0", true},
        {"new first-family firmware", false, false, "T-RUPTAZQNV-1021.0", false},
        {"improved gamma, platform without the prefixes", true, true, "T-SIMDISP-1000.0", false},
        {"improved gamma, old platform firmware", true, true, "T-HMOBZQNV-1001.0", true},
        {"improved gamma, new platform firmware", true, true, "T-HMOBZQNV-1019.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::LogCapture log;
        sim::RecordSettings record;
        record.hasFeatureInfo = c.featureInfo;
        record.supportsIdgImprovement = c.idgImprovement;
        record.firmware = c.firmware;
        Kind4LoopRig rig(3, record);
        rig.Prepare();
        rig.world.gui.StopAfterPolls(1);  // the preparation is all this test needs
        // The stop leaves the loop as a thrown int, which Run catches; the outcome says nothing
        // about the tables and is ignored.
        rig.Run();
        EXPECT_EQ(rig.display.TGammaEnabled(), c.written);
        EXPECT_EQ(log.Contains(L"Initial Gamma LUT table Writing for Auto Calibration : Finished"), c.written);
        if (c.written) {
            // A power law of the loop's target gamma 2.2.
            const std::vector<int>& red = rig.display.ShownTGamma(0);
            // At index 512 the curve gives 0.5005 to the power 2.2, about 0.218, so the entry
            // should be near 14294. The tolerance of 0.001 allows about 65 steps either way.
            EXPECT_NEAR(red[512] / 65535.0, std::pow(512.0 / 1023.0, 2.2), 0.001);
        }
        // These hold in every case, whether or not the tables were written.
        EXPECT_DOUBLE_EQ(rig.engine->m_e_gamma_g, 2.2);
        EXPECT_EQ(reg_read_wht_red, 1020);
        EXPECT_EQ(reg_read_red_grn, 0);
    }
}

TEST(Kind4LoopPrepare, FailedTGammaWriteReportsTenWithoutAPattern) {
    Kind4LoopRig rig(3);
    rig.Prepare();
    // Table-select writes refused: no table can be loaded.
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        // The hook is set after Prepare and refuses just the single write to this one address, so
        // the set-up and other register traffic work as usual.
        const bool hit = a.sub == 0x90 && a.address == 0x01;
        return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    orvane::LogCapture log;
    const auto outcome = rig.Run();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.thrown, -1);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
    EXPECT_TRUE(log.Contains(L"TGAM Write FAILED and hence returning from Orvane Auto calibration"));
    EXPECT_EQ(rig.display.Register(0x50), 0);
    // No reading and no pattern: the failure must end the run before anything is shown or
    // measured.
    EXPECT_EQ(rig.world.meter.Readings(), 0);
    EXPECT_FALSE(rig.engine->m_bRunning);
    // The loop sends its own end report here because it returns false; when it throws, that is
    // left to the caller.
    EXPECT_EQ(rig.world.gui.Progress().back()[2], 4);
}

}  // namespace
