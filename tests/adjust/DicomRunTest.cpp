// DICOM curve adjustment against the simulated colour-engine display, judged from the display's
// own light: complete runs (the grey ramp ends up on the GSDF, the table reaches the FPGA and the
// EEPROM), the grey-ramp schedule and progress, the display preparation and its undo, every
// failure path with its restore, the verification rules and the result record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/Logger.h"
#include "orvane/adjust/DicomCurveAdj.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "sim/GsdfReference.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/sim/PowerCycleLight.h"

namespace {

constexpr int kWall = 4;
constexpr int kModel = 0x70;

using sim::gsdf::StandardJnd;
using sim::gsdf::StandardLuminance;

// Registers a user left set, with low bits that the gain scale (1/128) would lose.
constexpr std::array<std::array<int, 2>, 12> kUserRegisters = {{{0x40, 0xE000},
                                                                {0x41, 0x0123},
                                                                {0x42, 0x0031},
                                                                {0x43, 0x0207},
                                                                {0x44, 0xF03C},
                                                                {0x45, 0x0000},
                                                                {0x46, 0x0011},
                                                                {0x47, 0x0142},
                                                                {0x48, 0xFF80},
                                                                {0x55, 0x017F},
                                                                {0x56, 0x0001},
                                                                {0x57, 0x007F}}};
constexpr int kUserBacklight = 80;

struct RunOptions {
    std::uint32_t seed = 1;
    int kind = 4;
    int inputTenBit = 1;
    int backlight = kUserBacklight;
    std::uint8_t pictureMode = 7;
    sim::RecordSettings record;
    bool sourceStatus = true;
};

RunOptions With(const std::function<void(RunOptions&)>& change) {
    RunOptions s;
    change(s);
    return s;
}

// What the display showed when the meter took a reading.
struct Seen {
    int mode;
    int code;  // red code of the pattern (grey patterns have equal codes)
};

class DicomRunRig {
public:
    explicit DicomRunRig(RunOptions s = {})
        : models({orvane::LFDModel{kModel, "", s.kind, false, false, false, false}}), world(WorldFor(s)) {
        sim::Kind4Settings ks;
        ks.backlight = s.backlight;
        ks.pictureMode = s.pictureMode;
        ks.inputTenBit = s.inputTenBit;
        ks.setId = s.record.setId;
        display = &world.Emplace<sim::Kind4Display>(ks);
        for (const auto& r : kUserRegisters) display->SetRegister(r[0], r[1]);
        display->SetEeprom(0x81, 0);  // no calibration stored yet
        display->SetEeprom(0x83, 0);
        // A meter of 0.1 % noise without a floor: the GSDF limits below judge the fit of the
        // curve, not how well the meter sees black.
        world.meter.SetNoise(0.001);
        cal->Initialize(&world.handler, &world.record, 0, kWall, s.sourceStatus);
        cal->SetCalibrationGUIHelper(&world.gui);
        Watch();
    }

    static sim::WorldSettings WorldFor(RunOptions s) {
        sim::WorldSettings ws;
        ws.record = s.record;
        ws.record.modelCode = kModel;
        ws.panelSeed = s.seed;
        ws.meterSeed = s.seed + 30;
        return ws;
    }

    // Records what every reading saw; `change` may replace the light of a reading by its index.
    void Watch(std::function<std::optional<sim::XYZ>(int index, const Seen&)> change = {}) {
        world.meter.SetLightSource([this, change] {
            const Seen s{display->Register(0x50), display->Register(0x51)};
            seen.push_back(s);
            if (change) {
                if (auto other = change(static_cast<int>(seen.size()) - 1, s)) return *other;
            }
            return world.LightAt(world.MeterX(), world.MeterY());
        });
    }

    // The luminance the display gives now for a full-screen grey of this 8-bit level.
    double GreyLuminance(int level) {
        display->ShowFullScreenGrey(level);
        const double Y = world.LightAt(world.MeterX(), world.MeterY()).Y;
        display->SetRegister(0x50, 0);
        return Y;
    }

    // Largest deviation (percent) of the display's contrast per JND from the GSDF's over the
    // verification levels, from the display's own light.
    double WorstGsdfDeviation() {
        sim::gsdf::GreyRamp L{};
        // Light below the curve's first index is as dark as the curve describes.
        for (int i = 0; i < 18; ++i) {
            L[static_cast<std::size_t>(i)] = std::max(GreyLuminance(15 * i), StandardLuminance(1.0));
        }
        return sim::gsdf::WorstDeviation(L);
    }

    // Grey levels of the ramp's readings (after the white pre-check, before the verification).
    std::vector<int> RampLevels(int verificationReadings) const {
        std::vector<int> out;
        const std::size_t end = seen.size() - static_cast<std::size_t>(verificationReadings);
        for (std::size_t i = 1; i < end; ++i) out.push_back(seen[i].code / 4);
        return out;
    }

    int Sent(std::uint8_t command, std::vector<std::uint8_t> data) const {
        int n = 0;
        for (const auto& c : world.handler.CallsOf(command)) n += c.data == data ? 1 : 0;
        return n;
    }

    bool UserValuesBack() const {
        for (const auto& r : kUserRegisters) {
            if (display->Register(r[0]) != r[1]) return false;
        }
        return display->Backlight() == kUserBacklight;
    }

    orvane::ScopedLFDModels models;
    sim::World world;
    sim::Kind4Display* display = nullptr;
    std::unique_ptr<DicomCurveAdj> cal = std::make_unique<DicomCurveAdj>();
    std::vector<Seen> seen;
};

// ---- Complete runs --------------------------------------------------------------------------------

class DicomRun : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DicomRun, PutsTheGreyRampOnTheGsdfAndStoresTheTable) {
    const std::uint32_t seed = GetParam();
    DicomRunRig b(With([seed](RunOptions& s) { s.seed = seed; }));
    ASSERT_GT(b.WorstGsdfDeviation(), 10.0);  // the panel as it comes is far from the GSDF

    ASSERT_TRUE(b.cal->ExecuteCalibration());
    EXPECT_TRUE(b.world.gui.ErrorCodes().empty());
    EXPECT_LT(b.WorstGsdfDeviation(), 2.0);

    // One table for all three channels, enabled, shown, and the same table in the EEPROM.
    const std::vector<int>& shown = b.display->ShownTGamma(0);
    EXPECT_TRUE(b.display->TGammaEnabled());
    EXPECT_EQ(b.display->ShownTGamma(1), shown);
    EXPECT_EQ(b.display->ShownTGamma(2), shown);
    for (int base : {0xD000, 0xD800, 0xE000}) {
        const std::vector<int> bytes = b.display->EepromBytes(base, 2048);
        for (int i = 0; i < 1024; ++i) {
            ASSERT_EQ((bytes[static_cast<std::size_t>(2 * i)] << 8) | bytes[static_cast<std::size_t>(2 * i + 1)],
                      shown[static_cast<std::size_t>(i)])
                << std::hex << base << " " << i;
        }
    }
    EXPECT_EQ(b.display->Eeprom(0x83), 1);
    EXPECT_EQ(b.display->Eeprom(0xC903), 100);
    EXPECT_EQ(b.display->Register(0x68), 0x3F);
    EXPECT_EQ(b.display->Register(0x40), 0xFFFF);
    EXPECT_EQ(b.display->Register(0x41), 0);
    // The generated pattern is off, the lock put back, the host told the initial values.
    EXPECT_EQ(b.display->Register(0x50), 0);
    EXPECT_EQ(b.display->ValueA3() & 0x08, 0x08);
    EXPECT_EQ(b.world.record.InitialDataSets(), 1);
    EXPECT_EQ(b.world.record.GetInitialData().m_redGain, 0xE000 / 128);
    EXPECT_EQ(b.world.handler.OutstandingCopies(), 0);

    // The result record: the verification as measured, the curve ends of the ramp.
    DicomCurveAdjResultData result;
    result.SetData(*b.cal);
    EXPECT_NEAR(result.measuredLuminance[17], b.GreyLuminance(255), b.GreyLuminance(255) * 0.01);
    EXPECT_NEAR(result.measuredLuminance[0], b.GreyLuminance(0), b.GreyLuminance(0) * 0.01 + 0.01);
    EXPECT_EQ(result.errorPercent[0], 0.0);
    EXPECT_EQ(result.jndMidpoint[0], 0.0);
    EXPECT_EQ(result.gsdfContrast[0], 0.0);
    EXPECT_EQ(result.maxErrorPercent, *std::max_element(result.errorPercent, result.errorPercent + 18));
    EXPECT_LE(result.maxErrorPercent, 10.0);
    for (int i = 1; i < 18; ++i) {
        EXPECT_GT(result.jndMidpoint[i], result.jndMidpoint[i - 1]);
        EXPECT_GT(result.gsdfLuminance[i], result.gsdfLuminance[i - 1]);
    }
    EXPECT_EQ(result.maxLuminance, static_cast<int>(b.cal->GetCommonAlgo().dicomMaxLuminance));
    EXPECT_EQ(result.whiteLuminance, result.maxLuminance);
    EXPECT_GT(result.colourTemperature, 4000);
    EXPECT_LT(result.colourTemperature, 12000);
}

INSTANTIATE_TEST_SUITE_P(DicomPanels, DicomRun, ::testing::Values(1u, 2u, 5u));

TEST(DicomRunEightBit, AnEightBitInputGetsA256EntryTable) {
    DicomRunRig b(With([](RunOptions& s) {
        s.seed = 3;
        s.inputTenBit = 0;
    }));
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    EXPECT_LT(b.WorstGsdfDeviation(), 2.0);
    const std::vector<int>& shown = b.display->ShownTGamma(0);
    for (std::size_t i = 256; i < 1024; ++i) ASSERT_EQ(shown[i], 0) << i;
    const std::vector<int> image = b.display->EepromBytes(0xD000, 2048);
    EXPECT_TRUE(std::all_of(image.begin() + 0x200, image.end(), [](int v) { return v == 0; }));
}

TEST(DicomRunLog, AnEnabledLoggerGetsTheRunsStoryAndItsDumps) {
    orvane::LogCapture log;
    DicomRunRig b;
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    for (const wchar_t* line :
         {L"DiCom::ExecuteCalibration: Init completed", L"Initial Writing for DICOM : Finished",
          L"LFD model Code : 70, model Name  : SimDisplay", L"Gray(254, 254, 254)   Lumaniance is: ",
          L"------  Dicom Panel measurement : Finished -------", L"gsdf_equation : ", L"Dicom_lut : ",
          L"Final FPGA Writing for DICOM : Finished", L"min_jnd = ", L"Percentage of sigma : ", L"MAX = ",
          L"DiCom::ExecuteCalibration: SUCCESS, writing the data to EEPROM.",
          L"EEPROM Writing for DICOM : Finished"}) {
        EXPECT_TRUE(log.Contains(line)) << std::wstring(line).size();
    }
    EXPECT_FALSE(log.Contains(L"FAILED"));
}

// ---- Grey-ramp schedule and progress ---------------------------------------------------------------

struct StepsCase {
    int steps;
    int levelStep;
};

class DicomRampSchedule : public ::testing::TestWithParam<StepsCase> {};

TEST_P(DicomRampSchedule, MeasuresEveryStepAndAlwaysWhite) {
    const StepsCase c = GetParam();
    DicomRunRig b;
    b.cal->SetNumberOfSteps(c.steps);
    b.cal->ExecuteCalibration();
    std::vector<int> expected;
    for (int l = 0; l < 256; l += c.levelStep) expected.push_back(l);
    if (expected.back() != 255) expected.push_back(255);
    ASSERT_GE(b.seen.size(), expected.size() + 1);
    EXPECT_EQ(b.seen[0].code, 1020);  // white pre-check
    std::vector<int> measured;
    for (std::size_t i = 1; i <= expected.size(); ++i) measured.push_back(b.seen[i].code / 4);
    EXPECT_EQ(measured, expected);
    EXPECT_EQ(b.cal->GetCommonAlgo().dicomLevelStep, c.levelStep);
}

INSTANTIATE_TEST_SUITE_P(DicomSteps, DicomRampSchedule,
                         ::testing::Values(StepsCase{128, 2}, StepsCase{32, 8}, StepsCase{1, 256},
                                           StepsCase{256, 1}, StepsCase{85, 3}, StepsCase{17, 15}));

TEST(DicomRampProgress, RisesPerQualifyingLevelAndCarriesTheEstimate) {
    struct Case {
        int steps;
        int connection;
        int device;
        int expectedTotal;
        int percentBeforeLut;
    };
    const Case cases[] = {{128, 1, 0, 12, 70}, {32, 1, 0, 7, 65}, {64, 2, 2, 7, 70}, {1, 2, 4, 10, 5}};
    for (const Case& c : cases) {
        RunOptions s;
        s.record.connectionType = c.connection;
        DicomRunRig b(s);
        b.cal->Initialize(&b.world.handler, &b.world.record, c.device, kWall, true);
        b.cal->SetNumberOfSteps(c.steps);
        b.cal->ExecuteCalibration();
        const auto progress = b.world.gui.Progress();
        ASSERT_GE(progress.size(), 3u);
        EXPECT_EQ(progress[0][2], 3);
        EXPECT_EQ(progress[1], (std::array<int, 3>{c.expectedTotal, 0, 1}));
        // The last report of the ramp, then the one after the table write.
        std::size_t lutReport = 0;
        for (std::size_t i = 0; i < progress.size(); ++i) {
            if (progress[i][2] == 2) lutReport = i;
        }
        ASSERT_GT(lutReport, 0u) << c.steps;
        EXPECT_EQ(progress[lutReport - 1][1], c.percentBeforeLut) << c.steps;
        EXPECT_EQ(progress[lutReport][1], c.percentBeforeLut + 10) << c.steps;
        EXPECT_EQ(progress.back()[1], 100);
        EXPECT_EQ(progress.back()[2], 4);
    }
}

TEST(DicomRampSteps, AnUnwalkableNumberOfStepsIsRefusedBeforeAnythingIsSent) {
    for (const int steps : {0, -3, 257, 7, 20}) {
        DicomRunRig b;
        b.cal->SetNumberOfSteps(steps);
        EXPECT_FALSE(b.cal->ExecuteCalibration()) << steps;
        EXPECT_TRUE(b.world.handler.Calls().empty()) << steps;
    }
}

// ---- Display kind and preparation ------------------------------------------------------------------

TEST(DicomKind, ClassicDisplaysAreRefusedWithoutACommand) {
    for (const int kind : {1, 2, 3}) {
        DicomRunRig b(With([kind](RunOptions& s) { s.kind = kind; }));
        EXPECT_FALSE(b.cal->ExecuteCalibration());
        EXPECT_TRUE(b.world.handler.Calls().empty());
        EXPECT_TRUE(b.world.gui.Calls().empty());
    }
    // Kind 3 that the record itself calls kind 4 is run.
    RunOptions s;
    s.kind = 3;
    s.record.hasFeatureInfo = true;
    s.record.hasDisplayKind = true;
    s.record.displayKind = 4;
    DicomRunRig b(s);
    EXPECT_TRUE(b.cal->ExecuteCalibration());
}

TEST(DicomPreparation, PictureModeFollowsTheCurrentMode) {
    struct Case {
        std::uint8_t current;
        std::uint8_t after;
        bool sent;
    };
    const Case cases[] = {{4, 5, true}, {0, 5, true}, {5, 0x16, true}, {7, 0x16, true}, {0x16, 0x16, false}};
    for (const Case& c : cases) {
        DicomRunRig b(With([&c](RunOptions& s) { s.pictureMode = c.current; }));
        b.cal->ExecuteCalibration();
        EXPECT_EQ(b.display->PictureMode(), c.after) << int(c.current);
        EXPECT_EQ(b.Sent(0x71, {c.after}), c.sent ? 1 : 0) << int(c.current);
    }
}

TEST(DicomPreparation, TheLockIsLiftedAndPutBackOnlyWhenSet) {
    for (const bool locked : {true, false}) {
        DicomRunRig b;
        b.display->SetValueA3(locked ? 0x08 : 0x00);
        ASSERT_TRUE(b.cal->ExecuteCalibration());
        EXPECT_EQ(b.Sent(0xA3, {1, 0, 3}), locked ? 1 : 0);
        EXPECT_EQ(b.Sent(0xA3, {1, 1, 3}), locked ? 1 : 0);
        EXPECT_EQ(b.display->ValueA3() & 0x08, locked ? 0x08 : 0);
        EXPECT_EQ(b.world.handler.OutstandingCopies(), 0);
    }
}

TEST(DicomPreparation, SourceStatusBeforeAndAfter) {
    struct Case {
        int modelSource;      // 0: by feature info, 1: deferred feature info
        bool fail;            // verification made to fail
        int finalStatus;      // display's source status after the run (-1: never sent)
    };
    const Case cases[] = {{0, false, 1}, {1, false, 1}, {1, true, -1}};
    for (const Case& c : cases) {
        RunOptions s;
        s.record.hasFeatureInfo = true;
        s.record.allSourceSupport = 1;
        s.record.allSourceDeferred = c.modelSource == 1;
        DicomRunRig b(s);
        if (c.fail) {
            b.Watch([&b](int index, const Seen&) -> std::optional<sim::XYZ> {
                if (index == 1 + 129 + 2) {  // the third verification reading
                    sim::XYZ l = b.world.LightAt(0.5, 0.5);
                    return sim::XYZ{l.X * 3, l.Y * 3, l.Z * 3};
                }
                return std::nullopt;
            });
        }
        EXPECT_EQ(b.cal->ExecuteCalibration(), !c.fail);
        EXPECT_EQ(b.display->SourceStatus(), c.finalStatus);
    }
}

// ---- Failures --------------------------------------------------------------------------------------

TEST(DicomAbort, AStopOrAMeterFailureRestoresTheUserValues) {
    struct Case {
        const char* what;
        int stopAfterPolls;
        int failFromReading;
        std::vector<int> errors;
    };
    const Case cases[] = {{"stop in the ramp", 40, -1, {}},
                          {"stop at the pre-check", 0, -1, {}},
                          {"meter fails in the ramp", -1, 30, {2}},
                          {"meter fails in the verification", -1, 135, {2}}};
    for (const Case& c : cases) {
        DicomRunRig b;
        if (c.stopAfterPolls >= 0) b.world.gui.StopAfterPolls(c.stopAfterPolls);
        if (c.failFromReading >= 0) b.world.meter.FailFromReading(c.failFromReading);
        EXPECT_FALSE(b.cal->ExecuteCalibration()) << c.what;
        EXPECT_EQ(b.world.gui.ErrorCodes(), c.errors) << c.what;
        EXPECT_TRUE(b.UserValuesBack()) << c.what;
        EXPECT_EQ(b.display->Register(0x50), 0) << c.what;
        EXPECT_EQ(b.display->Eeprom(0x83), 0) << c.what;  // nothing stored
        // Every way out of the run puts the lock back.
        EXPECT_EQ(b.display->ValueA3() & 0x08, 0x08) << c.what;
    }
}

// A value the run could not read is 0 in the records, and the revert leaves that register alone
// rather than darkening its channel.
TEST(DicomAbort, AValueThatCouldNotBeReadIsZeroAndNotWrittenBack) {
    DicomRunRig b;
    b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool greenGainRead = a.sub == 0x10 && a.address == 0x44;
        return greenGainRead ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
    });
    b.world.gui.StopAfterPolls(10);
    EXPECT_FALSE(b.cal->ExecuteCalibration());
    EXPECT_EQ(b.world.record.GetInitialData().m_greenGain, 0);
    EXPECT_EQ(b.world.record.GetInitialData().m_redGain, 0xE000 / 128);
    EXPECT_EQ(b.display->Register(0x44), 0xFFFF);  // as the run's set-up left it
    EXPECT_EQ(b.display->Register(0x40), 0xE000);
    EXPECT_EQ(b.display->Register(0x57), 0x007F);
    for (const auto& c : b.world.handler.CallsOf(0x58)) EXPECT_NE(c.data, std::vector<std::uint8_t>{0});
}

// The backlight goes back only when the display reported it at the start of this run: neither a
// level the record kept from an earlier query nor the record's cleared 0.
TEST(DicomAbort, ABacklightIsWrittenBackOnlyWhenItWasRead) {
    for (const bool reported : {true, false}) {
        SCOPED_TRACE(reported);
        DicomRunRig b;
        b.world.record.GetCurrentData()->m_backlight = 30;
        if (!reported) b.world.handler.Faults().OnCommand(0x58, sim::Fault{sim::Fault::Kind::Refuse}, 1);
        b.world.gui.StopAfterPolls(40);
        EXPECT_FALSE(b.cal->ExecuteCalibration());
        std::vector<std::vector<std::uint8_t>> set;
        for (const auto& c : b.world.handler.CallsOf(0x58)) {
            if (!c.data.empty()) set.push_back(c.data);
        }
        EXPECT_EQ(set, reported ? std::vector<std::vector<std::uint8_t>>{{kUserBacklight}}
                                : std::vector<std::vector<std::uint8_t>>{});
        EXPECT_EQ(b.display->Backlight(), kUserBacklight);
        EXPECT_TRUE(b.cal->RemoveDicomAdjustment());
        EXPECT_EQ(b.display->Backlight(), kUserBacklight);
    }
}

// The matrix is read after the picture mode, the gains before it: a gain the display changed in
// between goes back as the matrix block carried it and then as the run first found it.
TEST(DicomAbort, TheBlockCarriesTheMatrixAsReadAndTheGainsGoBackAsFirstRead) {
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal);
        DicomRunRig b;
        int redReads = 0;
        b.display->SetAccessFaultHook([&b, &redReads](const sim::RegisterAccess& a) {
            const bool redRead = a.kind == sim::RegisterAccess::Kind::Read && a.IsFpga() && a.address == 0x40;
            if (redRead && ++redReads == 2) b.display->SetRegister(0x40, 0xD000);
            return sim::Kind4RawFault{};
        });
        if (!removal) b.world.gui.StopAfterPolls(40);
        // A stopped run restores at once; a complete one when the host removes the adjustment.
        EXPECT_EQ(b.cal->ExecuteCalibration(), removal);
        const std::size_t before = b.display->RegisterAccesses().size();
        if (removal) {
            EXPECT_TRUE(b.cal->RemoveDicomAdjustment());
        }
        std::vector<int> blocks;
        const std::vector<sim::RegisterAccess>& accesses = b.display->RegisterAccesses();
        for (std::size_t i = removal ? before : 0; i < accesses.size(); ++i) {
            const sim::RegisterAccess& a = accesses[i];
            if (a.IsWrite() && a.form == sim::RegisterAccess::Form::Block && a.address == 0x40) {
                blocks.push_back(a.Value());
            }
        }
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.back(), 0xD000);
        EXPECT_EQ(b.display->Register(0x40), 0xE000);
        EXPECT_EQ(b.display->Register(0x41), 0x0123);
    }
}

TEST(DicomAbort, ADisplayThatStopsAnsweringIsReportedAndLeftAlone) {
    DicomRunRig b;
    b.world.meter.FailFromReading(30);
    b.world.handler.Faults().OnCommand(0x12, sim::Fault{sim::Fault::Kind::NoReply});
    EXPECT_FALSE(b.cal->ExecuteCalibration());
    EXPECT_EQ(b.world.gui.ErrorCodes(), (std::vector<int>{2, 10}));
    EXPECT_FALSE(b.UserValuesBack());
    EXPECT_EQ(b.display->Register(0x40), 0xFFFF);  // the run's set-up stays
}

// A run that stops before its table is written keeps the transport in bulk mode: on a serial
// display what the class sends after the stop (pattern off, restore) goes in bulk mode too, after
// an exception as after a failed ramp.
TEST(DicomAbort, ARunThatStopsBeforeItsTableSendsTheRestInBulkMode) {
    struct Case {
        const char* what;
        int stopAfterPolls;
        bool misplaced;
    };
    const Case cases[] = {{"stop in the ramp", 40, false}, {"meter beside the screen", -1, true}};
    for (const Case& c : cases) {
        RunOptions s;
        s.record.connectionType = 2;  // bulk mode reaches serial displays
        DicomRunRig b(s);
        if (c.stopAfterPolls >= 0) b.world.gui.StopAfterPolls(c.stopAfterPolls);
        b.world.meter.SetMisplaced(c.misplaced);
        EXPECT_FALSE(b.cal->ExecuteCalibration()) << c.what;
        // From the set-up's first frame on, every frame of the run goes in bulk mode.
        const std::vector<sim::HandlerCall>& calls = b.world.handler.Calls();
        bool entered = false;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].op != sim::HandlerCall::Op::Raw) continue;
            entered = entered || calls[i].bulk;
            if (entered) {
                EXPECT_TRUE(calls[i].bulk) << c.what << ", call " << i;
            }
        }
        EXPECT_TRUE(entered) << c.what;
        // The pattern went off in the end.
        EXPECT_EQ(b.display->Register(0x50), 0) << c.what;
    }
}

TEST(DicomFailure, MisplacedOrDarkReadingsEndTheRampWithTheirCode) {
    struct Case {
        const char* what;
        int backlight;
        bool misplaced;
        bool stuck;
        int error;
        int readings;  // including the pre-check
    };
    const Case cases[] = {
        // Pre-check and level 0 only.
        {"meter beside the screen", kUserBacklight, true, false, 1, 2},
        // Levels 0, 2, ..., 202.
        {"dim white above level 200", 10, false, false, 5, 1 + 102},
        // Levels 0, 2, ..., 172: the eleven readings from 152 on are equal.
        {"stuck meter between 150 and 240", kUserBacklight, false, true, 5, 1 + 87},
    };
    for (const Case& c : cases) {
        RunOptions s;
        s.backlight = c.backlight;
        DicomRunRig b(s);
        b.world.meter.SetNoise(0.0);
        b.world.meter.SetMisplaced(c.misplaced);
        if (c.stuck) b.world.meter.SetStuck(true);
        EXPECT_FALSE(b.cal->ExecuteCalibration()) << c.what;
        EXPECT_EQ(b.world.gui.ErrorCodes(), (std::vector<int>{c.error})) << c.what;
        EXPECT_EQ(b.world.meter.Readings(), c.readings) << c.what;
        EXPECT_EQ(b.display->Register(0x50), 0) << c.what;
        // A misplaced meter also leaves the window over the whole screen.
        if (c.error == 5) {
            EXPECT_EQ(b.display->Register(0x5B), 1920) << c.what;
        }
        EXPECT_EQ(b.display->Eeprom(0x83), 0) << c.what;
        // A failed run keeps the set-up it measured through; the lock is put back.
        EXPECT_EQ(b.display->Register(0x40), 0xFFFF) << c.what;
        EXPECT_EQ(b.display->ValueA3() & 0x08, 0x08) << c.what;
    }
}

TEST(DicomFailure, ARefusedSetUpIsReportedAsNotAnswering) {
    DicomRunRig b;
    b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool modeWrite = a.sub == 0x90 && a.address == 0x68;
        return modeWrite ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
    });
    EXPECT_FALSE(b.cal->ExecuteCalibration());
    EXPECT_EQ(b.world.gui.ErrorCodes(), (std::vector<int>{10}));
    EXPECT_TRUE(b.seen.empty());
}

// The final write is run once more when it fails; a second failure ends the run with error 10
// before the verification, and nothing reaches the EEPROM.
TEST(DicomFailure, ATableWriteIsRepeatedOnceAndASecondFailureIsReported) {
    struct Case {
        const char* what;
        int lastRefused;  // red-table selects 2 .. lastRefused are refused (the first is the set-up's)
        bool success;
    };
    // The transport tries each write five times: selects 2..6 are the whole first final write.
    const Case cases[] = {{"fails once", 6, true}, {"fails twice", 1000, false}};
    for (const Case& c : cases) {
        DicomRunRig b;
        int selects = 0;
        b.display->SetAccessFaultHook([&selects, &c](const sim::RegisterAccess& a) {
            const bool redSelect = a.sub == 0x90 && a.address == 0x01 &&
                                   a.Value() == 1;
            if (redSelect && ++selects >= 2 && selects <= c.lastRefused) {
                return sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse};
            }
            return sim::Kind4RawFault{};
        });
        EXPECT_EQ(b.cal->ExecuteCalibration(), c.success) << c.what;
        if (c.success) {
            EXPECT_TRUE(b.world.gui.ErrorCodes().empty()) << c.what;
            EXPECT_LT(b.WorstGsdfDeviation(), 2.0) << c.what;
            EXPECT_EQ(b.display->Eeprom(0x83), 1) << c.what;
        } else {
            EXPECT_EQ(b.world.gui.ErrorCodes(), (std::vector<int>{10})) << c.what;
            EXPECT_EQ(b.world.meter.Readings(), 1 + 129) << c.what;  // no verification
            EXPECT_EQ(b.display->Eeprom(0x83), 0) << c.what;
            EXPECT_EQ(b.display->Register(0x50), 0) << c.what;
        }
        EXPECT_EQ(b.display->ValueA3() & 0x08, 0x08) << c.what;
    }
}

// A run whose table does not reach the EEPROM has not calibrated the display: it would lose the
// table at the next power-off.
TEST(DicomFailure, ATableThatIsNotStoredFailsTheRunWithError10) {
    struct Case {
        const char* what;
        bool refuseStore;  // the display refuses the EEPROM block writes
        bool goneAfterRun;  // the display stops answering 0x12
    };
    const Case cases[] = {{"EEPROM store refused", true, false}, {"display gone after the run", false, true}};
    for (const Case& c : cases) {
        DicomRunRig b;
        if (c.refuseStore) {
            b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
                const bool eepromBlock = a.sub == 0x81;
                return eepromBlock ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
            });
        }
        if (c.goneAfterRun) b.world.handler.Faults().OnCommand(0x12, sim::Fault{sim::Fault::Kind::NoReply});
        EXPECT_FALSE(b.cal->ExecuteCalibration()) << c.what;
        EXPECT_EQ(b.world.gui.ErrorCodes(), (std::vector<int>{10})) << c.what;
        EXPECT_NE(b.display->Eeprom(0x83), 1) << c.what;
        // The table itself reached the FPGA: only storing it failed.
        EXPECT_LT(b.WorstGsdfDeviation(), 2.0) << c.what;
        if (!c.goneAfterRun) {
            EXPECT_EQ(b.display->ValueA3() & 0x08, 0x08) << c.what;
        }
    }
}

// A black below the curve's first JND index (about 0.05 cd/m2): the index is held at 1, every
// target is a luminance, and the display still follows the curve above its black.
class DicomDarkBlack : public ::testing::TestWithParam<double> {};

TEST_P(DicomDarkBlack, TheCurveStartsAtItsFirstIndex) {
    DicomRunRig b;
    const double factor = GetParam() / b.GreyLuminance(0);
    sim::XYZ& black = b.world.panel.MutableParams().black;
    black = sim::XYZ{black.X * factor, black.Y * factor, black.Z * factor};
    ASSERT_NEAR(b.GreyLuminance(0), GetParam(), 0.002);

    ASSERT_TRUE(b.cal->ExecuteCalibration());
    EXPECT_TRUE(b.world.gui.ErrorCodes().empty());
    EXPECT_LT(b.WorstGsdfDeviation(), 3.0);
    // The table rises from the first input on; none of it is crushed to the bottom code.
    const std::vector<int>& shown = b.display->ShownTGamma(0);
    for (std::size_t i = 1; i < 1024; ++i) ASSERT_GE(shown[i], shown[i - 1]) << i;
    EXPECT_GT(shown[4], shown[0]);
    EXPECT_GT(b.GreyLuminance(15), 2.0 * StandardLuminance(1.0));
    DicomCurveAdjResultData result;
    result.SetData(*b.cal);
    for (int i = 0; i < 18; ++i) {
        EXPECT_TRUE(std::isfinite(result.errorPercent[i])) << i;
        EXPECT_TRUE(std::isfinite(result.gsdfLuminance[i])) << i;
    }
    EXPECT_LE(result.maxErrorPercent, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Blacks, DicomDarkBlack, ::testing::Values(0.04, 0.02));

// A display brighter than the GSDF table's last index (about 4000 cd/m2): above the table the
// published functions apply, and the display follows them within the verification's limit.
class DicomBrightWhite : public ::testing::TestWithParam<double> {};

// Every luminance of the panel times `factor`.
void ScalePanel(sim::World& world, double factor) {
    sim::PanelParams& p = world.panel.MutableParams();
    for (sim::xyY& primary : p.primaries) primary.Y *= factor;
    for (sim::XYZ* v : {&p.whiteDeviation, &p.black}) *v = sim::XYZ{v->X * factor, v->Y * factor, v->Z * factor};
}

TEST_P(DicomBrightWhite, FollowsThePublishedFunctionsAboveTheTable) {
    DicomRunRig b;
    ScalePanel(b.world, GetParam() / b.GreyLuminance(255));
    ASSERT_NEAR(b.GreyLuminance(255), GetParam(), GetParam() * 0.01);

    ASSERT_TRUE(b.cal->ExecuteCalibration());
    EXPECT_TRUE(b.world.gui.ErrorCodes().empty());
    EXPECT_EQ(b.display->Eeprom(0x83), 1);
    EXPECT_LT(b.WorstGsdfDeviation(), 10.0);
    DicomCurveAdjResultData result;
    result.SetData(*b.cal);
    EXPECT_LE(result.maxErrorPercent, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Whites, DicomBrightWhite, ::testing::Values(4500.0, 6000.0, 9000.0));

// Far brighter than any display: the curve still gives a luminance for every level.
TEST(DicomBrightWhite, FiftyThousandCandelasGiveFiniteTargets) {
    DicomRunRig b;
    ScalePanel(b.world, 50000.0 / b.GreyLuminance(255));
    ASSERT_NEAR(b.GreyLuminance(255), 50000.0, 500.0);
    b.cal->ExecuteCalibration();
    DicomCurveAdjResultData result;
    result.SetData(*b.cal);
    for (int i = 0; i < 18; ++i) {
        EXPECT_TRUE(std::isfinite(result.gsdfLuminance[i])) << i;
        EXPECT_GT(result.gsdfLuminance[i], 0.0) << i;
        EXPECT_TRUE(std::isfinite(result.errorPercent[i])) << i;
    }
    // The table the display shows rises with its input.
    const std::vector<int>& shown = b.display->ShownTGamma(0);
    for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_GE(shown[i], shown[i - 1]) << i;
}

// ---- Verification ----------------------------------------------------------------------------------

// The verification alone, fed 18 readings: the GSDF luminances between the given black and white,
// with one reading scaled.
struct DicomVerifyRig {
    DicomRunRig rig;
    CommonAlgoNuc& engine;
    explicit DicomVerifyRig(RunOptions s = {}) : rig(s), engine(rig.cal->GetCommonAlgo()) {
        engine.Initialize(&rig.world.gui, COrvaneWorkflow::GetInstance(), &rig.world.handler,
                          &rig.world.record, nullptr, 0, kWall);
        engine.InitializeParameter();
        engine.ResetDicomState();
        rig.world.meter.SetNoise(0.0);
    }
    static std::array<double, 18> Gsdf(double black, double white) {
        std::array<double, 18> L{};
        const double j0 = StandardJnd(black), jp = (StandardJnd(white) - j0) / 255.0;
        for (int i = 0; i < 18; ++i) L[static_cast<std::size_t>(i)] = StandardLuminance(j0 + 15 * i * jp);
        L[0] = black;
        L[17] = white;
        return L;
    }
    void Queue(const std::array<double, 18>& L) {
        for (double Y : L) rig.world.meter.QueueReading(sim::ToXYZ({0.3127, 0.3290, Y}));
    }
};

TEST(DicomVerification, PassesOnTheGsdfAndFailsOnAStepOffByMoreThanTenPercent) {
    struct Case {
        double scaleOfLevel1;
        bool passes;
    };
    // Level 15's luminance sets the first two steps' contrast.
    const Case cases[] = {{1.0, true}, {1.04, true}, {1.25, false}, {0.75, false}};
    for (const Case& c : cases) {
        DicomVerifyRig v;
        auto L = DicomVerifyRig::Gsdf(0.4, 320.0);
        L[1] *= c.scaleOfLevel1;
        v.Queue(L);
        int misplaced = 0;
        EXPECT_EQ(v.engine.VerifyDicomCurve(&misplaced), c.passes) << c.scaleOfLevel1;
        EXPECT_EQ(misplaced, 0);
        EXPECT_TRUE(v.rig.world.gui.ErrorCodes().empty());
        const double* e = v.engine.dicomErrorPercent;
        EXPECT_EQ(e[0], 0.0);
        EXPECT_EQ(v.engine.dicomMaxError, *std::max_element(e, e + 18));
        EXPECT_EQ(v.engine.dicomMaxError <= 10.0, c.passes);
        for (int i = 1; i < 18; ++i) EXPECT_GE(e[i], 0.0);
        if (c.scaleOfLevel1 == 1.0) {
            EXPECT_LT(v.engine.dicomMaxError, 0.1);
        }
        // A pass switches the pattern off; a failed pass leaves the last grey on.
        EXPECT_EQ(v.rig.display->Register(0x50), c.passes ? 0 : 14);
    }
}

// The limit of 10 percent, approached from both sides as closely as the meter's float readings
// allow: the largest step error, as the standard's curve gives it, just inside and just outside.
TEST(DicomVerification, TheTenPercentLimitPassesAndJustAboveFails) {
    const std::array<double, 18> base = DicomVerifyRig::Gsdf(0.4, 320.0);
    // The readings as the meter delivers them (floats), with level 15's luminance replaced.
    auto readings = [&base](float level15) {
        std::array<double, 18> L{};
        for (std::size_t i = 0; i < 18; ++i) L[i] = static_cast<float>(base[i]);
        L[1] = level15;
        return L;
    };
    auto worstError = [](const std::array<double, 18>& L) {
        const double j0 = StandardJnd(L[0]), jp = (StandardJnd(L[17]) - j0) / 255.0;
        double worst = 0.0;
        for (std::size_t i = 1; i < 18; ++i) {
            const double ja = j0 + 15.0 * static_cast<double>(i - 1) * jp, jb = j0 + 15.0 * static_cast<double>(i) * jp;
            const double ga = StandardLuminance(ja), gb = StandardLuminance(jb);
            const double measured = 2.0 * (L[i] - L[i - 1]) / ((L[i] + L[i - 1]) * (jb - ja));
            const double gsdf = 2.0 * (gb - ga) / ((gb + ga) * (jb - ja));
            worst = std::max(worst, std::fabs((measured - gsdf) / gsdf) * 100.0);
        }
        return worst;
    };
    // Raising level 15 raises the first step's error past 10 percent; find the crossing.
    double lo = base[1], hi = base[1] * 1.5;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2.0;
        (worstError(readings(static_cast<float>(mid))) <= 10.0 ? lo : hi) = mid;
    }
    float inside = static_cast<float>(lo);
    while (worstError(readings(inside)) > 10.0) inside = std::nextafter(inside, 0.0f);
    float outside = std::nextafter(inside, 1e9f);
    ASSERT_GT(worstError(readings(outside)), 10.0);
    ASSERT_GT(worstError(readings(inside)), 9.9999);
    ASSERT_LT(worstError(readings(outside)), 10.0001);

    for (const float level15 : {inside, outside}) {
        DicomVerifyRig v;
        v.Queue(readings(level15));
        int misplaced = 0;
        const bool passes = level15 == inside;
        EXPECT_EQ(v.engine.VerifyDicomCurve(&misplaced), passes) << level15;
        EXPECT_NEAR(v.engine.dicomMaxError, 10.0, 0.0001);
        EXPECT_TRUE(v.rig.world.gui.ErrorCodes().empty());
        EXPECT_EQ(v.rig.display->Register(0x50), passes ? 0 : 14);
    }
}

TEST(DicomVerification, ADarkTopMeansAMisplacedMeter) {
    for (const int index : {14, 13}) {  // levels 210 and 195
        DicomVerifyRig v;
        auto L = DicomVerifyRig::Gsdf(0.4, 320.0);
        L[static_cast<std::size_t>(index)] = 49.0;
        v.Queue(L);
        int misplaced = 0;
        EXPECT_FALSE(v.engine.VerifyDicomCurve(&misplaced));
        const bool top = index == 14;
        EXPECT_EQ(misplaced, top ? 1 : 0);
        EXPECT_EQ(v.rig.world.gui.ErrorCodes(), top ? std::vector<int>{5} : std::vector<int>{});
        EXPECT_EQ(v.rig.world.meter.Readings(), top ? 15 : 18);
    }
}

TEST(DicomVerification, AFlatRampIsNoPass) {
    DicomVerifyRig v;
    std::array<double, 18> L;
    L.fill(120.0);
    v.Queue(L);
    int misplaced = 0;
    EXPECT_FALSE(v.engine.VerifyDicomCurve(&misplaced));
}

// Lists the run must not take as the user's stored one, from the display the rig builds.
struct NotOwnList {
    const char* name;
    void (*prepare)(sim::Kind4Display&);
};

const NotOwnList kNotOwnLists[] = {
    // As the EEPROM leaves the factory: every byte 0xFF, flags included.
    {"erased EEPROM", [](sim::Kind4Display& d) { for (int f = 0x80; f <= 0x83; ++f) d.SetEeprom(f, 0xFF); }},
    // Flagged as stored, but each colour entry names the register of the entry after it.
    {"foreign list",
     [](sim::Kind4Display& d) {
         d.StoreRegisterList();
         for (int k = 10; k <= 24; ++k) d.SetEeprom(0xC904 + 4 * k + 1, d.Eeprom(0xC904 + 4 * (k + 1) + 1));
     }},
};

// ---- Revert ----------------------------------------------------------------------------------------

TEST(DicomRemove, PutsBackWhatTheLastRunFound) {
    DicomRunRig b;
    EXPECT_FALSE(b.cal->RemoveDicomAdjustment());  // nothing recorded yet
    EXPECT_TRUE(b.world.handler.Calls().empty());

    ASSERT_TRUE(b.cal->ExecuteCalibration());
    ASSERT_FALSE(b.UserValuesBack());
    EXPECT_TRUE(b.cal->RemoveDicomAdjustment());
    EXPECT_TRUE(b.UserValuesBack());
}

// The revert keeps the register list the display loads at start-up in step where it loads one
// (the calibration image's, or the DICOM image's the run stored), and reports a value that did not
// go back.
TEST(DicomRemove, FollowsTheStoredListAndReportsARefusedValue) {
    struct Case {
        const char* what;
        int listFlag;   // 0x81
        int dicomFlag;  // 0x83, 1 as the stored run left it
        int refused;    // register whose write is refused, 0 for none
    };
    const Case cases[] = {{"no list loaded", 0, 0, 0},
                          {"calibration list", 1, 0, 0},
                          {"the run's DICOM list only", 0, 1, 0},
                          {"refused offset", 0, 0, 0x57}};
    for (const Case& c : cases) {
        DicomRunRig b;
        ASSERT_TRUE(b.cal->ExecuteCalibration()) << c.what;
        b.display->SetEeprom(0x81, c.listFlag);
        b.display->SetEeprom(0x83, c.dicomFlag);
        const bool loaded = c.listFlag != 0 || c.dicomFlag == 1;
        const std::size_t eepromBefore = b.display->EepromWrites().size();
        if (c.refused != 0) {
            b.display->SetAccessFaultHook([&c](const sim::RegisterAccess& a) {
                const bool write = a.sub == 0x90 && a.address == c.refused;
                return write ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
            });
        }
        EXPECT_EQ(b.cal->RemoveDicomAdjustment(), c.refused == 0) << c.what;
        for (const auto& r : kUserRegisters) {
            if (r[0] != c.refused) {
                EXPECT_EQ(b.display->Register(r[0]), r[1]) << c.what << std::hex << r[0];
            }
        }
        if (loaded) {
            // The offset's entry holds the register's own content, low bits included.
            EXPECT_EQ(b.display->EepromBytes(0xC964, 4), (std::vector<int>{0, 0x57, 0x00, 0x7F})) << c.what;
            EXPECT_EQ(b.display->EepromBytes(0xC93C, 4), (std::vector<int>{0, 0x44, 0xF0, 0x3C})) << c.what;
            EXPECT_EQ(b.display->Eeprom(0x81), 1) << c.what;
        } else {
            EXPECT_EQ(b.display->EepromWrites().size(), eepromBefore) << c.what;
            EXPECT_EQ(b.display->Eeprom(0x81), 0) << c.what;
        }
    }
}

// A removal on a display whose list is not its own leaves every EEPROM byte as it was, 0x81
// included, and reports that what it put back lasts until power-off only; the display then starts
// from no 0xFFFF matrix either.
TEST(DicomRemove, OnAnErasedOrForeignListLeavesTheEepromAlone) {
    for (const NotOwnList& list : kNotOwnLists) {
        SCOPED_TRACE(list.name);
        DicomRunRig b;
        list.prepare(*b.display);
        const int flag = b.display->Eeprom(0x81);
        const std::vector<int> bytes = b.display->EepromBytes(0xC900, 4 + 4 * 29);
        b.world.gui.StopAfterPolls(10);
        ASSERT_FALSE(b.cal->ExecuteCalibration());
        EXPECT_FALSE(b.cal->RemoveDicomAdjustment());
        EXPECT_TRUE(b.UserValuesBack());
        EXPECT_TRUE(b.display->EepromWrites().empty());
        EXPECT_EQ(b.display->Eeprom(0x81), flag);
        EXPECT_EQ(b.display->EepromBytes(0xC900, 4 + 4 * 29), bytes);
        b.display->PowerCycle();
        for (int i = 0; i < 9; ++i) EXPECT_NE(b.display->Register(0x40 + i), i % 4 == 0 ? 0 : 0xFFFF) << i;
    }
}

// ---- After power-off ------------------------------------------------------------------------------

// A stored curve shows the same greys after a power cycle; a stopped run leaves the user's own
// stored settings to come back. The user's settings are stored in the EEPROM where a case says so
// (the run then starts from the stored matrix).
TEST(DicomPowerCycle, TheDisplayShowsTheStoredCurveOrTheUsersSettings) {
    const struct {
        const char* name;
        bool userStored;
        int inputTenBit;
        bool stop;
    } cases[] = {
        {"nothing stored before", false, 1, false},
        {"the user's list stored before", true, 1, false},
        {"8-bit input", false, 0, false},
        {"stopped", true, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DicomRunRig b(With([&c](RunOptions& s) { s.inputTenBit = c.inputTenBit; }));
        if (c.userStored) b.display->StoreRegisterList();
        const auto user = power_cycle::GreyLights(b.world, *b.display);
        if (c.stop) b.world.gui.StopAfterPolls(10);
        ASSERT_EQ(b.cal->ExecuteCalibration(), !c.stop);
        if (!c.stop) {
            EXPECT_TRUE(power_cycle::SurvivesPowerCycle(b.world, *b.display));
        } else {
            b.display->PowerCycle();
            EXPECT_TRUE(power_cycle::SameLight(user, power_cycle::GreyLights(b.world, *b.display)));
        }
    }
}

// The host's removal after a stored run puts the user's colour values back, in the display and in
// its stored list, so they come back after a power cycle.
TEST(DicomPowerCycle, RemovalBringsBackTheUsersValuesAfterAPowerCycle) {
    DicomRunRig b;
    b.display->StoreRegisterList();
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    ASSERT_TRUE(b.cal->RemoveDicomAdjustment());
    b.display->PowerCycle();
    for (const auto& r : kUserRegisters) EXPECT_EQ(b.display->Register(r[0]), r[1]) << std::hex << r[0];
}

// A run on a display whose list is not its own measures and stores through the identity, not
// through the erased or foreign bytes (0xFFFF everywhere would make every output channel
// R + G + B): the display comes up with the identity and the stored curve after a power cycle.
TEST(DicomPowerCycle, AnErasedOrForeignListGivesTheRunTheIdentity) {
    for (const NotOwnList& list : kNotOwnLists) {
        SCOPED_TRACE(list.name);
        DicomRunRig b;
        list.prepare(*b.display);
        ASSERT_TRUE(b.cal->ExecuteCalibration());
        EXPECT_LT(b.WorstGsdfDeviation(), 2.0);
        EXPECT_TRUE(power_cycle::SurvivesPowerCycle(b.world, *b.display));
        for (int i = 0; i < 9; ++i) {
            const int identity = i % 4 == 0 ? 0xFFFF : 0;
            EXPECT_EQ(b.display->Register(0x40 + i), identity) << i;
            EXPECT_EQ(b.display->EepromBytes(0xC92C + 4 * i, 4),
                      (std::vector<int>{0, 0x40 + i, identity >> 8, identity & 0xFF}))
                << i;
        }
    }
}

// The removal puts back the whole matrix the run found, in the stored list too: an off-diagonal
// value the user set without storing it comes back after a power cycle, not the stored one.
TEST(DicomPowerCycle, RemovalBringsBackAnOffDiagonalValueThatWasNeverStored) {
    DicomRunRig b;
    b.display->StoreRegisterList();
    b.display->SetRegister(0x41, 0x0456);
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    ASSERT_TRUE(b.cal->RemoveDicomAdjustment());
    b.display->PowerCycle();
    EXPECT_EQ(b.display->Register(0x41), 0x0456);
    EXPECT_EQ(b.display->Register(0x40), 0xE000);
}

}  // namespace

