// Local uniformity runs of LocalUniformityNuc against the simulated kind-4 display: the corrected
// light of the screen, what the display keeps in its EEPROM, the aborts and their restore, and the
// members around the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/Logger.h"
#include "orvane/adjust/LocalUniformityNuc.h"
#include "tests/sim/PowerCycleLight.h"
#include "sim/Kind4Display.h"
#include "sim/StoredColours.h"
#include "sim/Rigs.h"
#include "sim/World.h"
#include "adjust/UniformityRig.h"
#include "core/BulkThrowingHandler.h"

namespace {

using namespace uniformity_rig;

constexpr int kWall = 4;

struct Uniformity {
    double maxDeltaE = 0.0;  // of the cell centres from the screen centre
    double lumRatio = 0.0;   // smallest over largest luminance of the cell centres
};

struct Options {
    int rows = 3;
    int columns = 3;
    bool mirrored = false;
    // Extra left-to-right luminance slope of the panel, so mirrored coefficients would show.
    double slope = 0.0;
    sim::RecordSettings record = {};
    int modelCode = kModel;
    bool allSource = false;  // the display-set library's answer
    bool sourceStatus = false;
    std::uint32_t panelSeed = 11;
};

sim::WorldSettings MakeWorld(const Options& o) {
    sim::WorldSettings w;
    w.panelSeed = o.panelSeed;
    w.meterSeed = 12;
    w.record = o.record;
    w.record.modelCode = o.modelCode;
    return w;
}

class UniformityRunRig : public UniformityCalRig {
public:
    explicit UniformityRunRig(const Options& o = {})
        : UniformityCalRig(orvane::LFDModel{o.modelCode, "", 4, false, o.allSource, false, o.mirrored}, MakeWorld(o)),
          options(o) {
        world.meter.SetLightSource([this] { return LightAt(world.MeterX(), world.MeterY()); });
        // The user puts the meter on the cell the display lights up.
        world.gui.OnWaitForUser([this] { MeterToWindow(); });
        Attach(kWall, o.sourceStatus);
        target.rows = o.rows;
        target.columns = o.columns;
        target.targetX = 0.3127;
        target.targetY = 0.3290;
        target.luminanceFactor = 0.6;
    }

    bool Run() {
        cal->SetTargetValues(target);
        return cal->ExecuteCalibration();
    }

    sim::XYZ LightAt(double x, double y) const {
        sim::XYZ l = world.LightAt(x, y);
        const double g = 1.0 - options.slope * x;
        return {l.X * g, l.Y * g, l.Z * g};
    }

    // Full white over the whole screen, judged at the cell centres of the grid.
    Uniformity Judge() {
        display.ShowFullScreen(1020);
        const sim::XYZ centre = LightAt(0.5, 0.5);
        Uniformity u;
        double lo = 1e9, hi = 0.0;
        for (int r = 0; r < options.rows; ++r) {
            for (int c = 0; c < options.columns; ++c) {
                const sim::XYZ l = LightAt((c + 0.5) / options.columns, (r + 0.5) / options.rows);
                u.maxDeltaE = std::max(u.maxDeltaE, sim::DeltaE76(centre, centre, l));
                lo = std::min(lo, l.Y);
                hi = std::max(hi, l.Y);
            }
        }
        u.lumRatio = lo / hi;
        return u;
    }

    std::vector<std::array<std::uint8_t, 2>> E3() const { return display.ColourEngineCommands(); }

    Options options;
    LocalUniformityTargetData target;
};

// Every value as the run found it, to the last bit.
void ExpectRestored(const sim::Kind4Display& d) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(d.Register(0x40 + i), kInitialMatrix[i]) << "register 0x" << std::hex << 0x40 + i;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.Register(0x55 + i), kInitialOffsets[i]) << "offset " << i;
    EXPECT_EQ(d.Backlight(), kInitialBacklight);
}

// Refuses the nth read (1 = first) of one register, and every repeat of it.
void RefuseRead(UniformityRunRig& rig, int reg, int nth) {
    auto seen = std::make_shared<int>(0);
    auto last = std::make_shared<std::vector<int>>();
    rig.display.SetAccessFaultHook([reg, nth, seen, last](const sim::RegisterAccess& a) {
        const bool read = a.sub == 0x10 && a.address == reg;
        if (!read) return sim::Kind4RawFault{};
        const std::vector<int> access{a.sub, a.address, a.count};
        if (*last != access || *seen != nth) ++*seen;  // the transport's repeats of the refused frame
        *last = access;
        return sim::Kind4RawFault{*seen == nth ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
}

// The colour difference of every cell centre from the screen centre, from the display's light.
std::vector<double> CellDifferences(UniformityRunRig& rig) {
    rig.Judge();
    const sim::XYZ centre = rig.LightAt(0.5, 0.5);
    std::vector<double> d;
    for (int r = 0; r < rig.options.rows; ++r) {
        for (int c = 0; c < rig.options.columns; ++c) {
            const sim::XYZ l = rig.LightAt((c + 0.5) / rig.options.columns, (r + 0.5) / rig.options.rows);
            d.push_back(sim::DeltaE76(centre, centre, l));
        }
    }
    return d;
}

class UniformityOnPanel : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(UniformityOnPanel, CorrectsTheScreenAndStoresTheCorrection) {
    Options o;
    o.panelSeed = GetParam();
    UniformityRunRig rig(o);
    rig.world.meter.SetNoise(0.0);
    const Uniformity before = rig.Judge();
    ASSERT_TRUE(rig.Run());
    const Uniformity after = rig.Judge();

    // Uncorrected, the panel falls off and tints towards the edges; corrected, the cell centres
    // come close to the centre's white (the smoothing of the coefficients leaves a little).
    EXPECT_GT(before.maxDeltaE, 1.5);
    EXPECT_LT(after.maxDeltaE, 0.6 * before.maxDeltaE);
    EXPECT_LT(after.maxDeltaE, 1.5);
    EXPECT_GT(after.lumRatio, 0.97);
    EXPECT_LT(before.lumRatio, after.lumRatio);

    // Each cell's result is its light's difference from the centre; the centre cell is the
    // reference itself.
    const LocalUniformityResult& result = rig.cal->GetResultData();
    const std::vector<double> expected = CellDifferences(rig);
    double largest = 0.0;
    for (int i = 0; i < 9; ++i) {
        if (i == 4) continue;
        EXPECT_NEAR(result.deltaE[i], expected[static_cast<std::size_t>(i)], 0.02) << "cell " << i;
        largest = std::max(largest, expected[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(result.deltaE[4], 0.0);
    EXPECT_NEAR(result.maxDeltaE, largest, 0.02);
    EXPECT_LE(result.maxDeltaE, 4.0);
    EXPECT_EQ(result.luminanceUniformity, static_cast<int>(after.lumRatio * 100.0));

    // The EEPROM holds what the NUC stage holds, and the write is marked complete.
    const sim::Kind4Display& d = rig.display;
    EXPECT_EQ(d.Eeprom(0x82), 1);
    const int addresses[3] = {0xCA00, 0xCAF2, 0xCBE4};
    for (int ch = 0; ch < 3; ++ch) {
        const std::vector<int> image = d.EepromBytes(addresses[ch], 50);
        const std::vector<int>& ram = d.TableData(sim::Kind4Display::Table::Nuc, ch);
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(image[2 * i] * 256 + image[2 * i + 1], ram[i]) << "channel " << ch << " point " << i;
        }
    }
    EXPECT_EQ(d.EepromBytes(0xCCD6, 4), (std::vector<int>{0x00, 0xF7, 0x00, 0x01}));
    EXPECT_EQ(d.EepromBytes(0xCCEA, 8), (std::vector<int>{0x00, 0xFC, 0x00, 0x03, 0x00, 0xFD, 0x00, 0x03}));
    EXPECT_EQ(d.Eeprom(0xC903), 100);
    EXPECT_EQ(d.Register(0xFE), 1920 / 3);
    EXPECT_EQ(d.Register(0xFF), 1080 / 3);

    // Start and end of the run told to the colour engine; the host told the run is over.
    const auto e3 = rig.E3();
    ASSERT_GE(e3.size(), 2u);
    EXPECT_EQ(e3.front(), (std::array<std::uint8_t, 2>{4, 2}));
    EXPECT_EQ(e3.back(), (std::array<std::uint8_t, 2>{4, 3}));
    EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size(), 1u);
    EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, UniformityOnPanel, ::testing::Values(11u, 3u, 29u));

TEST(UniformityRun, VisitsTheCellsInSerpentineOrderInBothPasses) {
    UniformityRunRig rig;
    ASSERT_TRUE(rig.Run());
    std::vector<std::array<int, 2>> seen;
    for (const sim::GuiCall& c : rig.world.gui.CallsOf(sim::GuiCall::Op::ShowSensorPosition)) seen.push_back({c.a, c.b});
    const std::vector<std::array<int, 2>> pass = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 1},
                                                  {1, 0}, {2, 0}, {2, 1}, {2, 2}};
    std::vector<std::array<int, 2>> expected = {{1, 1}};
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back({1, 1});
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(seen, expected);
}

TEST(UniformityRun, MirroredLayoutGetsEachCoefficientAtItsOwnPlace) {
    // A slope from left to right: coefficients put at the mirrored place would double it.
    Options o;
    o.mirrored = true;
    o.slope = 0.15;
    UniformityRunRig rig(o);
    const Uniformity before = rig.Judge();
    ASSERT_TRUE(rig.Run());
    const Uniformity after = rig.Judge();
    EXPECT_LT(before.lumRatio, 0.9);
    EXPECT_GT(after.lumRatio, 0.96);
    EXPECT_LT(after.maxDeltaE, 1.5);
}

TEST(UniformityRun, SingleRowAndSingleCellGrids) {
    // The centre cell of a row is the reference; the only cell of a 1 x 1 grid keeps its result.
    for (const auto& grid : {std::array<int, 2>{1, 5}, std::array<int, 2>{1, 1}}) {
        Options o;
        o.rows = grid[0];
        o.columns = grid[1];
        UniformityRunRig rig(o);
        // The one cell of a 1 x 1 grid is the reference measured again: only the meter's noise
        // tells the two readings apart, and a run without any difference does not pass.
        if (grid[1] > 1) rig.world.meter.SetNoise(0.0);
        EXPECT_TRUE(rig.Run()) << grid[1];
        const LocalUniformityResult& result = rig.cal->GetResultData();
        const std::vector<double> expected = CellDifferences(rig);
        const int centre = grid[1] / 2;
        for (int c = 0; c < grid[1]; ++c) {
            if (c == centre && grid[1] > 1) {
                EXPECT_EQ(result.deltaE[c], 0.0);
            } else {
                EXPECT_NEAR(result.deltaE[c], expected[static_cast<std::size_t>(c)], grid[1] > 1 ? 0.02 : 1.5)
                    << "cell " << c;
            }
        }
        EXPECT_GT(result.deltaE[0], 0.0);
        EXPECT_LT(rig.Judge().maxDeltaE, 1.5);
        EXPECT_EQ(rig.display.Register(0xFC), grid[1]);
        EXPECT_EQ(rig.display.Register(0xFD), 1);
    }
}

TEST(UniformityRun, WithoutVerificationStoresButFails) {
    UniformityRunRig rig;
    rig.target.verify = false;
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.display.Eeprom(0x82), 1);
    for (double d : rig.cal->GetResultData().deltaE) EXPECT_EQ(d, 0.0);
    EXPECT_GT(rig.Judge().lumRatio, 0.97);
}

TEST(UniformityRun, AutomaticPlacementFindsTheLitCells) {
    UniformityRunRig rig;
    rig.target.manualPlacement = false;
    // The meter follows the lit cell (as a user moving it would) once the centre is measured.
    rig.world.meter.SetLightSource([&rig] {
        rig.MeterToWindow();
        return rig.LightAt(rig.world.MeterX(), rig.world.MeterY());
    });
    ASSERT_TRUE(rig.Run());
    EXPECT_GT(rig.Judge().lumRatio, 0.97);
    // Only the centre asked the user.
    EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::WaitForUser).size(), 1u);
}

struct TargetCase {
    bool lowCCT;
    double x;
    double y;
    double factor;
    double share;  // of the centre white's luminance
};

TEST(UniformityRun, TargetLuminanceFollowsTheTarget) {
    const TargetCase cases[] = {
        {false, 0.3127, 0.3290, -1.0, 0.6},
        {false, 0.3127, 0.3290, 0.5, 0.5},
        {true, 0.4369, 0.4041, 0.5, 0.8},  // about 3000 K
        {true, 0.3127, 0.3290, 0.5, 0.5},  // low-CCT mode, but the target is not warm
    };
    for (const TargetCase& c : cases) {
        UniformityRunRig rig;
        rig.target.lowCCT = c.lowCCT;
        rig.target.targetX = c.x;
        rig.target.targetY = c.y;
        rig.target.luminanceFactor = c.factor;
        rig.target.verify = false;
        rig.Run();
        const CommonAlgoNuc& e = rig.cal->m_commonAlgo;
        EXPECT_NEAR(e.m_nucSavedTargetLum, c.share * e.m_centerWhite[2], 1e-9) << c.share;
        EXPECT_GT(e.m_centerWhite[2], 100.0);
    }
}

TEST(UniformityRun, CellsThatNeverConvergeTakeBothSteps) {
    UniformityRunRig rig;
    rig.target.verify = false;
    // Every other reading 2 % redder, the rest 2 % less red: no correction can bring a cell within
    // 0.3 of its target, and nothing looks misplaced.
    rig.world.meter.SetNoise(0.0);
    int readings = 0;
    rig.world.meter.SetLightSource([&rig, &readings] {
        sim::XYZ l = rig.LightAt(rig.world.MeterX(), rig.world.MeterY());
        l.X *= (readings++ % 2 == 0) ? 1.02 : 0.98;
        return l;
    });
    rig.Run();
    // Centre: four colours. Each cell: white and one try, four corrections, the second step's
    // white and try, and four more corrections.
    EXPECT_EQ(rig.world.meter.ReadingCalls().size(), 4u + 9u * 12u);
    EXPECT_EQ(rig.display.Eeprom(0x82), 1);
}

struct AbortCase {
    const char* name;
    std::function<void(UniformityRunRig&)> arrange;
    int errorCode;  // -1: none
};

class UniformityAbort : public ::testing::TestWithParam<AbortCase> {};

TEST_P(UniformityAbort, RestoresTheColourStateAndEndsTheRun) {
    UniformityRunRig rig;
    GetParam().arrange(rig);
    EXPECT_FALSE(rig.Run());
    ExpectRestored(rig.display);
    // Nothing stored: the display keeps its earlier correction.
    EXPECT_EQ(rig.display.Eeprom(0x82), 0xFF);
    ASSERT_FALSE(rig.E3().empty());
    EXPECT_EQ(rig.E3().back(), (std::array<std::uint8_t, 2>{4, 3}));
    EXPECT_NE(rig.display.ValueA3() & 0x08, 0);  // the lock the run lifted is back
    EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size(), 1u);
    const std::vector<int> codes = rig.world.gui.ErrorCodes();
    if (GetParam().errorCode < 0) {
        EXPECT_TRUE(codes.empty());
    } else {
        EXPECT_EQ(codes, std::vector<int>{GetParam().errorCode});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UniformityAbort,
    ::testing::Values(
        AbortCase{"StopBeforeSetUp", [](UniformityRunRig& b) { b.world.gui.StopAfterPolls(0); }, -1},
        AbortCase{"StopInSweep", [](UniformityRunRig& b) { b.world.gui.StopAfterPolls(20); }, -1},
        AbortCase{"MeterFails", [](UniformityRunRig& b) { b.world.meter.FailFromReading(12); }, 2},
        AbortCase{"MeterMisplaced", [](UniformityRunRig& b) { b.world.meter.SetMisplaced(true); }, 5},
        // The display stops showing cell patterns for good: the sweep cannot finish.
        AbortCase{"PatternsRefused",
                  [](UniformityRunRig& b) {
                      b.display.SetAccessFaultHook([&b](const sim::RegisterAccess& a) {
                          const bool pattern = a.sub == 0x90 && a.address == 0xE5;
                          return sim::Kind4RawFault{pattern && b.world.meter.Readings() > 8
                                                        ? sim::Kind4RawFault::Kind::Refuse
                                                        : sim::Kind4RawFault::Kind::None};
                      });
                  },
                  10},
        AbortCase{"GainUnreadable", [](UniformityRunRig& b) { RefuseRead(b, 0x44, 1); }, 10},
        // Offsets are read twice; the second time for the values the run puts back.
        AbortCase{"OffsetUnreadableSecondTime", [](UniformityRunRig& b) { RefuseRead(b, 0x56, 2); }, 10},
        // The set-up has already put the backlight to full when its first register write fails.
        AbortCase{"SetUpRefused",
                  [](UniformityRunRig& b) {
                      b.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
                          const bool write68 = a.sub == 0x90 && a.address == 0x68;
                          return sim::Kind4RawFault{write68 ? sim::Kind4RawFault::Kind::Refuse
                                                            : sim::Kind4RawFault::Kind::None};
                      });
                  },
                  8},
        // After the centre, the cells read no blue (Z): the search would divide by it.
        AbortCase{"CellWithoutZ",
                  [](UniformityRunRig& b) {
                      b.world.meter.SetLightSource([&b] {
                          sim::XYZ l = b.LightAt(b.world.MeterX(), b.world.MeterY());
                          if (b.world.meter.Readings() >= 4) l.Z = 0.0;
                          return l;
                      });
                  },
                  5},
        // The verification's reference reads no light: no colour difference can be taken from it.
        AbortCase{"DarkVerificationReference",
                  [](UniformityRunRig& b) {
                      // Below its floor the meter reports black as exact zeros.
                      b.world.meter.SetBlack(sim::Meter::Black::ZeroLuminance);
                      b.world.meter.SetLightSource([&b] {
                          if (b.display.Register(0xF7) != 0) return sim::XYZ{};
                          return b.LightAt(b.world.MeterX(), b.world.MeterY());
                      });
                  },
                  1}),
    [](const ::testing::TestParamInfo<AbortCase>& info) { return info.param.name; });

// A host handler whose record takes a backlight level outside 0..100 from the display's answer.
class OutOfRangeBacklight : public sim::CommandHandler {
public:
    OutOfRangeBacklight(sim::DisplayModel* model, int level) : sim::CommandHandler(model), m_level(level) {}
    int SendCommand(ILFDData* record, unsigned char command, int length, unsigned char* data, IVexlCommand* object,
                    int reserved) override {
        const int result = sim::CommandHandler::SendCommand(record, command, length, data, object, reserved);
        if (command == 0x58 && length == 0) record->GetCurrentData()->m_backlight = m_level;
        return result;
    }

private:
    int m_level;
};

TEST(UniformityRun, AnExceptionInsideTheSetUpLeavesNoBulkModeForTheRestore) {
    Options o;
    o.record.connectionType = 2;  // bulk mode reaches serial displays
    UniformityRunRig rig(o);
    bulk_rig::BulkThrowingHandler handler(&rig.display, 5);
    rig.cal->Initialize(&handler, &rig.world.record, 0, kWall, false);
    EXPECT_FALSE(rig.Run());
    EXPECT_GT(bulk_rig::FramesAfterTheThrowWithoutBulk(handler), 9);
    ExpectRestored(rig.display);
    EXPECT_EQ(rig.E3().back(), (std::array<std::uint8_t, 2>{4, 3}));
}

// A backlight level outside 0..100 is none the display can be given back, on any way out.
TEST(UniformityRun, ABacklightOutsideItsRangeIsNeverWrittenBack) {
    const std::function<void(UniformityRunRig&)> exits[] = {
        [](UniformityRunRig& b) { b.world.gui.StopAfterPolls(20); },
        [](UniformityRunRig& b) { b.world.meter.FailFromReading(12); },
        [](UniformityRunRig& b) { b.world.meter.SetMisplaced(true); },
    };
    for (const int level : {101, 255}) {
        for (std::size_t e = 0; e < std::size(exits); ++e) {
            SCOPED_TRACE(::testing::Message() << "level " << level << ", exit " << e);
            UniformityRunRig rig;
            stored_colours::NothingStored(rig.display);
            OutOfRangeBacklight handler(&rig.display, level);
            rig.cal->Initialize(&handler, &rig.world.record, 0, kWall, false);
            exits[e](rig);
            EXPECT_FALSE(rig.Run());
            EXPECT_TRUE(rig.cal->RemoveAdjustment());
            for (const auto& c : handler.CallsOf(0x58)) {
                if (!c.data.empty()) {
                    EXPECT_LE(c.data[0], 100);
                }
            }
        }
    }
}

TEST(UniformityRun, CellReadingWithoutZNeverBecomesAGain) {
    // The corrective step divides the target by the cell's reading: a reading without Z would
    // give gains of no number, which reach the display as a black matrix.
    UniformityRunRig rig;
    bool blackMatrixShown = false;
    rig.world.meter.SetLightSource([&rig, &blackMatrixShown] {
        const sim::Kind4Display& d = rig.display;
        if (d.Register(0x40) == 0 && d.Register(0x44) == 0 && d.Register(0x48) == 0) blackMatrixShown = true;
        sim::XYZ l = rig.LightAt(rig.world.MeterX(), rig.world.MeterY());
        // Readings through trial gains (the white readings are taken with the identity matrix).
        if (d.Register(0x40) != 0xFFFF || d.Register(0x44) != 0xFFFF || d.Register(0x48) != 0xFFFF) l.Z = 0.0;
        return l;
    });
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{5});
    EXPECT_FALSE(blackMatrixShown);
}

TEST(UniformityRun, RemoveAdjustmentAfterAnEarlyEndSendsNothingUnread) {
    // A gain unreadable at the start, or the offsets unreadable the second time: the screen must
    // keep its matrix, offsets and backlight, not get zeros.
    const std::array<int, 2> cases[] = {{0x44, 1}, {0x56, 2}};
    for (const auto& c : cases) {
        UniformityRunRig rig;
        stored_colours::NothingStored(rig.display);
        RefuseRead(rig, c[0], c[1]);
        EXPECT_FALSE(rig.Run());
        rig.display.SetRawFaultHook(nullptr);
        EXPECT_TRUE(rig.cal->RemoveAdjustment());
        ExpectRestored(rig.display);
    }
}

// A matrix whose read stopped partway, or offsets of which one could not be read, stay out of the
// removal altogether: the registers read before the failure are not sent either.
TEST(UniformityRun, RemoveAdjustmentSendsNoPartOfAReadThatFailed) {
    struct Case {
        const char* what;
        int reg;  // refused at its second read, the one of the saved colour state
        int first;
        int last;
    };
    const Case cases[] = {{"matrix read stopped at 0x44", 0x44, 0x40, 0x48}, {"offset 0x56 unreadable", 0x56, 0x55, 0x57}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UniformityRunRig rig;
        stored_colours::NothingStored(rig.display);
        RefuseRead(rig, c.reg, 2);
        rig.world.gui.StopAfterPolls(0);
        EXPECT_FALSE(rig.Run());
        rig.display.SetAccessFaultHook(nullptr);
        const std::size_t before = rig.display.RegisterAccesses().size();
        EXPECT_TRUE(rig.cal->RemoveAdjustment());
        const std::vector<sim::RegisterAccess>& accesses = rig.display.RegisterAccesses();
        int writes = 0;
        for (std::size_t i = before; i < accesses.size(); ++i) {
            const sim::RegisterAccess& a = accesses[i];
            if (!a.IsWrite() || !a.IsFpga()) continue;
            ++writes;
            for (std::size_t k = 0; k < a.values.size(); ++k) {
                const bool block = a.form == sim::RegisterAccess::Form::Block;
                const int reg = block ? a.address + static_cast<int>(k) : a.addresses[k];
                EXPECT_FALSE(reg >= c.first && reg <= c.last) << "register 0x" << std::hex << reg;
            }
        }
        EXPECT_GT(writes, 0);  // what was read whole still goes back
    }
}

// The removal writes the registers in bulk mode on the models whose transport needs it, and only
// there.
TEST(UniformityRun, RemoveAdjustmentWritesInBulkModeWhereTheModelNeedsIt) {
    for (const int model : {0x56, 0x61, kModel}) {
        SCOPED_TRACE(model);
        Options o;
        o.modelCode = model;
        o.record.connectionType = 2;  // bulk mode reaches serial displays
        UniformityRunRig rig(o);
        stored_colours::NothingStored(rig.display);
        rig.world.gui.StopAfterPolls(0);
        EXPECT_FALSE(rig.Run());
        const std::size_t before = rig.world.handler.Calls().size();
        EXPECT_TRUE(rig.cal->RemoveAdjustment());
        const std::vector<sim::HandlerCall>& calls = rig.world.handler.Calls();
        int frames = 0;
        int bulk = 0;
        for (std::size_t i = before; i < calls.size(); ++i) {
            if (calls[i].op != sim::HandlerCall::Op::Raw) continue;
            ++frames;
            bulk += calls[i].bulk ? 1 : 0;
        }
        EXPECT_GT(frames, 0);
        EXPECT_EQ(bulk > 0, model != kModel);
    }
}

TEST(UniformityRun, ClassicDisplayIsRefusedUntouched) {
    Options o;
    UniformityRunRig rig(o);
    orvane::ScopedLFDModels classic({orvane::LFDModel{kModel, "", 2}});
    EXPECT_FALSE(rig.Run());
    EXPECT_TRUE(rig.display.RawFrames().empty());
    EXPECT_TRUE(rig.E3().empty());
    EXPECT_EQ(rig.world.gui.Calls().size(), 1u);
    EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size(), 1u);
}

TEST(UniformityRun, GridOutsideOneToSevenIsRefusedUntouched) {
    for (const auto& grid : {std::array<int, 2>{0, 3}, std::array<int, 2>{3, 8}}) {
        Options o;
        o.rows = grid[0];
        o.columns = grid[1];
        UniformityRunRig rig(o);
        EXPECT_FALSE(rig.Run());
        EXPECT_TRUE(rig.display.RawFrames().empty());
    }
}

TEST(UniformityRun, InitialSetUpRefusedReportsColourEngineError) {
    UniformityRunRig rig;
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool write68 = a.sub == 0x90 && a.address == 0x68;
        return sim::Kind4RawFault{write68 ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{8});
    // The lock the run lifted is back.
    EXPECT_NE(rig.display.ValueA3() & 0x08, 0);
}

TEST(UniformityRun, UnreadableGainEndsBeforeTheSetUp) {
    UniformityRunRig rig;
    rig.display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool read44 = a.sub == 0x10 && a.address == 0x44;
        return sim::Kind4RawFault{read44 ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
    EXPECT_NE(rig.display.ValueA3() & 0x08, 0);
    EXPECT_EQ(rig.display.Backlight(), kInitialBacklight);  // no set-up reached the display
    EXPECT_EQ(rig.world.record.InitialDataSets(), 0);
}

struct SourceCase {
    const char* name;
    int modelCode;
    bool feature;
    int support;
    bool deferred;
    bool libraryAllSource;
    bool stop;
    int before;  // 0xC3 value the display holds right after the preparation, -1 none
    int after;   // at the end of the run
};

TEST(UniformityRun, SourceStatusAroundTheRun) {
    const SourceCase cases[] = {
        {"model52", 0x52, false, 0, false, false, false, 1, 0},
        {"deferredDone", kModel, true, 1, true, false, false, -1, 1},
        {"notDeferredStopped", kModel, true, 1, false, false, true, 1, 0},
        {"libraryStopped", kModel, false, 0, false, true, true, 1, 0},
        {"none", kModel, false, 0, false, false, false, -1, -1},
    };
    for (const SourceCase& c : cases) {
        Options o;
        o.modelCode = c.modelCode;
        o.record.hasFeatureInfo = c.feature;
        o.record.allSourceSupport = c.support;
        o.record.allSourceDeferred = c.deferred;
        o.allSource = c.libraryAllSource;
        o.sourceStatus = true;
        UniformityRunRig rig(o);
        rig.target.verify = false;
        int before = -2;
        // The first placement happens after the preparation.
        rig.world.gui.OnWaitForUser([&] {
            if (before == -2) before = rig.display.SourceStatus();
            rig.MeterToWindow();
        });
        if (c.stop) rig.world.gui.StopAfterPolls(3);
        rig.Run();
        EXPECT_EQ(before, c.before) << c.name;
        EXPECT_EQ(rig.display.SourceStatus(), c.after) << c.name;
    }
}

struct PictureModeCase {
    std::uint8_t current;
    std::uint8_t expected;
};

TEST(UniformityRun, PictureModeOfTheRun) {
    const PictureModeCase cases[] = {{3, 5}, {4, 5}, {5, 0x16}, {0x10, 0x16}, {0x20, 0x16}, {0x16, 0x16}};
    for (const PictureModeCase& c : cases) {
        UniformityRunRig rig;
        rig.display.OnCommand(0x71, {c.current});
        rig.world.gui.StopAfterPolls(0);
        rig.Run();
        EXPECT_EQ(rig.display.PictureMode(), c.expected) << "mode " << int(c.current);
    }
}

TEST(UniformityRun, StoppedRunLeavesTheUsersValuesInTheStoredList) {
    // The user's values, low bits included, are also what the display loads at start-up.
    std::array<int, 12> user{};
    for (int i = 0; i < 9; ++i) user[static_cast<std::size_t>(i)] = kInitialMatrix[i];
    for (int i = 0; i < 3; ++i) user[static_cast<std::size_t>(9 + i)] = kInitialOffsets[i];
    for (const bool listStored : {true, false}) {
        SCOPED_TRACE(listStored);
        UniformityRunRig rig;
        stored_colours::Load(rig.display, user, listStored);
        const std::vector<int> list = rig.display.EepromBytes(0xC904, 116);
        rig.world.gui.StopAfterPolls(20);
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(stored_colours::Registers(rig.display), user);
        EXPECT_EQ(rig.display.EepromBytes(0xC904, 116), list);
        EXPECT_EQ(rig.display.Eeprom(0x81), listStored ? 1 : 0);
        if (listStored) {
            rig.display.PowerCycle();
            EXPECT_EQ(stored_colours::Registers(rig.display), user);
        }
        // The host's undo as well.
        EXPECT_TRUE(rig.cal->RemoveAdjustment());
        EXPECT_EQ(rig.display.EepromBytes(0xC904, 116), list);
        EXPECT_EQ(rig.display.Eeprom(0x81), listStored ? 1 : 0);
    }
}

// A store of the correction that the display refuses at one of its blocks fails the run: error 10,
// no correction marked as stored, and after a power cycle the display shows what it showed before.
TEST(UniformityRun, AStoreTheDisplayRefusesFailsTheRunAndLeavesNothingToLoad) {
    struct Case {
        const char* name;
        int first;  // EEPROM bytes whose block writes the display refuses
        int end;
    };
    const Case cases[] = {
        {"GreenImage", 0xCAF2, 0xCAF2 + 242},
        {"UniformityListEntries", 0xCCD6, 0xCCD6 + 36},
        {"RegisterList", 0xC904, 0xC904 + 116},
    };
    std::array<int, 12> user{};
    for (int i = 0; i < 9; ++i) user[static_cast<std::size_t>(i)] = kInitialMatrix[i];
    for (int i = 0; i < 3; ++i) user[static_cast<std::size_t>(9 + i)] = kInitialOffsets[i];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniformityRunRig rig;
        // The user's values are also what the display loads at start-up; no correction is stored.
        stored_colours::Load(rig.display, user, true);
        rig.display.SetEeprom(0x82, 0);
        rig.display.PowerCycle();
        const std::vector<sim::xyY> before = power_cycle::GreyLights(rig.world, rig.display);
        rig.display.SetAccessFaultHook([&c](const sim::RegisterAccess& a) {
            const bool refused = a.IsWrite() && !a.IsFpga() && a.form == sim::RegisterAccess::Form::Block &&
                                 a.address >= c.first && a.address < c.end;
            return sim::Kind4RawFault{refused ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
        });
        EXPECT_FALSE(rig.Run());
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{10});
        EXPECT_EQ(rig.display.Eeprom(0x82), 0);
        rig.display.SetAccessFaultHook({});
        rig.display.PowerCycle();
        EXPECT_TRUE(power_cycle::SameLight(power_cycle::GreyLights(rig.world, rig.display), before));
    }
}

TEST(UniformityRun, RemoveAdjustmentThatCannotRewriteTheStoredListIsNoSuccess) {
    std::array<int, 12> user{};
    for (int i = 0; i < 9; ++i) user[static_cast<std::size_t>(i)] = kInitialMatrix[i];
    for (int i = 0; i < 3; ++i) user[static_cast<std::size_t>(9 + i)] = kInitialOffsets[i];
    UniformityRunRig rig;
    stored_colours::Load(rig.display, user, true);
    rig.world.gui.StopAfterPolls(20);
    EXPECT_FALSE(rig.Run());
    stored_colours::RefuseEepromWrites(rig.display);
    for (int i = 0; i < 9; ++i) rig.display.SetRegister(0x40 + i, 0x1234);
    EXPECT_FALSE(rig.cal->RemoveAdjustment());
    EXPECT_EQ(stored_colours::Registers(rig.display), user);
}

TEST(UniformityRun, BacklightTheDisplayNeverReportedIsNotRestored) {
    // Both backlight queries go unanswered: the record's level is the host's, not the display's.
    UniformityRunRig rig;
    stored_colours::NothingStored(rig.display);
    rig.world.record.Current().m_backlight = 20;
    rig.world.handler.Faults().OnCommand(0x58, sim::Fault{sim::Fault::Kind::NoReply}, 2);
    rig.world.gui.StopAfterPolls(20);
    EXPECT_FALSE(rig.Run());
    EXPECT_TRUE(rig.cal->RemoveAdjustment());
    EXPECT_NE(rig.display.Backlight(), 20);
    for (const auto& call : rig.world.handler.CallsOf(0x58)) EXPECT_NE(call.data, std::vector<std::uint8_t>{20});
}

// The display reports its backlight to the run's first query and not to the second: the level it
// reported is still the one to go back to.
TEST(UniformityRun, ABacklightReportedOnlyToTheFirstQueryIsRestored) {
    UniformityRunRig rig;
    stored_colours::NothingStored(rig.display);
    // The matrix is read between the two queries; from its first off-diagonal entry on, the
    // display answers no backlight query once.
    rig.display.SetAccessFaultHook([&rig](const sim::RegisterAccess& a) {
        if (a.sub == 0x10 && a.address == 0x41) {
            rig.world.handler.Faults().OnCommand(0x58, sim::Fault{sim::Fault::Kind::NoReply}, 1);
        }
        return sim::Kind4RawFault{};
    });
    rig.world.gui.StopAfterPolls(20);
    EXPECT_FALSE(rig.Run());
    EXPECT_EQ(rig.display.Backlight(), kInitialBacklight);
    rig.display.OnCommand(0x58, {100});
    EXPECT_TRUE(rig.cal->RemoveAdjustment());
    EXPECT_EQ(rig.display.Backlight(), kInitialBacklight);
}

TEST(UniformityRun, RemoveAdjustmentTwiceWritesTheSameValues) {
    UniformityRunRig rig;
    stored_colours::NothingStored(rig.display);
    rig.world.gui.StopAfterPolls(0);
    rig.Run();
    // Change everything, then undo twice.
    for (int i = 0; i < 9; ++i) rig.display.SetRegister(0x40 + i, 0x1234);
    EXPECT_TRUE(rig.cal->RemoveAdjustment());
    ExpectRestored(rig.display);
    EXPECT_TRUE(rig.cal->RemoveAdjustment());
    ExpectRestored(rig.display);
}

TEST(UniformityRun, RemoveAdjustmentBeforeAnyRunWritesNothing) {
    UniformityRunRig rig;
    EXPECT_TRUE(rig.cal->RemoveAdjustment());
    EXPECT_TRUE(rig.display.RawFrames().empty());
    EXPECT_EQ(rig.display.Backlight(), kInitialBacklight);
}

TEST(UniformityRun, ResetUniformityResultStoresUnityCoefficients) {
    UniformityRunRig rig;
    const Uniformity before = rig.Judge();
    ASSERT_TRUE(rig.Run());
    // An earlier calibration stored a register list.
    rig.display.SetEeprom(0x81, 1);
    rig.cal->ResetUniformityResult();
    const sim::Kind4Display& d = rig.display;
    for (int ch = 0; ch < 3; ++ch) {
        const std::vector<int>& ram = d.TableData(sim::Kind4Display::Table::Nuc, ch);
        EXPECT_TRUE(std::all_of(ram.begin(), ram.begin() + 35, [](int v) { return v == 0xFFFF; }));
    }
    EXPECT_EQ(d.Register(0xFC), 5);
    EXPECT_EQ(d.Register(0xFD), 3);
    EXPECT_EQ(d.Eeprom(0x82), 1);
    // All 0xFF but entry 27, which switching the cell pattern off records before the list is stored.
    std::vector<int> list(116, 0xFF);
    list[4 * 27] = 0x00;
    list[4 * 27 + 1] = 0x50;
    list[4 * 27 + 2] = 0x00;
    list[4 * 27 + 3] = 0x00;
    EXPECT_EQ(d.EepromBytes(0xC904, 116), list);
    for (int a : {0xCA00, 0xCAF2, 0xCBE4}) EXPECT_EQ(d.EepromBytes(a, 242), std::vector<int>(242, 0xFF));
    std::vector<int> block(36, 0xFF);
    block[0] = 0x00;
    block[1] = 0xF7;
    block[2] = 0x00;
    block[3] = 0x01;
    block[0xCCEC - 0xCCD6] = block[0xCCED - 0xCCD6] = block[0xCCF0 - 0xCCD6] = block[0xCCF1 - 0xCCD6] = 0;
    EXPECT_EQ(d.EepromBytes(0xCCD6, 36), block);
    EXPECT_EQ(d.PictureMode(), 0x16);
    // The screen is uncorrected again: unity coefficients everywhere.
    EXPECT_NEAR(rig.Judge().lumRatio, before.lumRatio, 1e-9);
    // The erased list is marked as not stored: the next DICOM set-up takes the identity matrix
    // instead of the erased 0xFF bytes.
    EXPECT_EQ(d.Eeprom(0x81), 0);
    ASSERT_TRUE(rig.cal->m_commonAlgo.InitialDicomFPGAWrite(1));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.Register(0x40 + i), i % 4 == 0 ? 0xFFFF : 0) << i;
}

TEST(UniformityRun, FivePointMeasurementOnPatches) {
    // A left-to-right slope tells the corners apart.
    Options o;
    o.slope = 0.15;
    UniformityRunRig rig(o);
    rig.cal->SetTargetValues(rig.target);
    rig.world.meter.SetNoise(0.0);
    EXPECT_EQ(rig.cal->MeasureUniformity(true), 1);
    const LocalUniformityResult& r = rig.cal->GetResultData();
    // The patches sit at the centres of the centre and corner cells of a 3 x 3 layout: each
    // point's result is its light's difference from the centre's.
    const double at[5][2] = {{0.5, 0.5}, {1.0 / 6, 1.0 / 6}, {5.0 / 6, 1.0 / 6}, {1.0 / 6, 5.0 / 6}, {5.0 / 6, 5.0 / 6}};
    const sim::XYZ centre = rig.LightAt(0.5, 0.5);
    double lo = 1e9, hi = 0.0, largest = 0.0;
    for (int p = 0; p < 5; ++p) {
        const sim::XYZ l = rig.LightAt(at[p][0], at[p][1]);
        const double expected = sim::DeltaE76(centre, centre, l);
        EXPECT_NEAR(r.deltaE[p], expected, 0.02) << "point " << p;
        largest = std::max(largest, expected);
        lo = std::min(lo, l.Y);
        hi = std::max(hi, l.Y);
    }
    EXPECT_EQ(r.deltaE[0], 0.0);
    EXPECT_NEAR(r.maxDeltaE, largest, 0.02);
    EXPECT_NEAR(r.luminanceUniformity, lo / hi * 100.0, 1.0);
    EXPECT_EQ(rig.display.Register(0x50), 0);  // patch switched off
    EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::ShowSensorPosition).size(), 5u);
}

TEST(UniformityRun, FivePointMeasurementStoppedOrWithoutRecord) {
    UniformityRunRig rig;
    rig.cal->SetTargetValues(rig.target);
    rig.world.gui.StopAfterPolls(2);
    EXPECT_EQ(rig.cal->MeasureUniformity(true), 0);
    EXPECT_EQ(rig.display.Register(0x50), 0);

    auto unset = std::make_unique<LocalUniformityNuc>();
    EXPECT_EQ(unset->MeasureUniformity(true), 0);
}

TEST(UniformityRun, FivePointMeasurementWithoutPatchesDrawsNothing) {
    UniformityRunRig rig;
    rig.cal->SetTargetValues(rig.target);
    EXPECT_EQ(rig.cal->MeasureUniformity(false), 1);
    EXPECT_TRUE(rig.display.RawFrames().empty());
    for (const sim::GuiCall& c : rig.world.gui.CallsOf(sim::GuiCall::Op::ShowSensorPosition)) {
        EXPECT_EQ(c.a, 0);
        EXPECT_EQ(c.b, 0);
    }
}

// A GUI helper that throws from one kind of call and passes everything else on to the world's.
class ThrowingGui : public ICalibrationGUIHelper {
public:
    enum class At { NotifyEnd, ProgressStart, ProgressEeprom, ErrorReport, SensorPosition, CancelPoll };
    ThrowingGui(sim::GuiHelper& inner, At at) : m_inner(inner), m_at(at) {}

    void DrawColorPatch(int r, int g, int b) override { m_inner.DrawColorPatch(r, g, b); }
    void ReportProgress(int remaining, int percent, int stage) override {
        m_inner.ReportProgress(remaining, percent, stage);
        if ((m_at == At::ProgressStart && stage == 1) || (m_at == At::ProgressEeprom && stage == 4)) Throw();
    }
    void ReportError(int wall, int reserved, int code) override {
        m_inner.ReportError(wall, reserved, code);
        if (m_at == At::ErrorReport) Throw();
    }
    void ShowSensorPosition(int row, int column) override {
        m_inner.ShowSensorPosition(row, column);
        if (m_at == At::SensorPosition) Throw();
    }
    void WaitForUser() override { m_inner.WaitForUser(); }
    bool IsCancelRequested() override {
        if (m_at == At::CancelPoll) Throw();
        return m_inner.IsCancelRequested();
    }
    bool IsCalibratorDisconnected() override { return m_inner.IsCalibratorDisconnected(); }
    bool AskContinue() override { return m_inner.AskContinue(); }
    void NotifyUniformityEnd() override {
        m_inner.NotifyUniformityEnd();
        if (m_at == At::NotifyEnd) Throw();
    }

private:
    static void Throw() { throw std::runtime_error("host GUI failed"); }
    sim::GuiHelper& m_inner;
    At m_at;
};

TEST(UniformityRun, GuiHelperThatThrowsNeverReachesTheHost) {
    using At = ThrowingGui::At;
    struct Case {
        At at;
        bool misplaced;
        bool succeeds;  // the run itself got through
    };
    const Case cases[] = {{At::NotifyEnd, false, true},      {At::ProgressStart, false, false},
                          {At::ProgressEeprom, false, false}, {At::ErrorReport, true, false},
                          {At::SensorPosition, false, false}, {At::CancelPoll, false, false}};
    for (const Case& c : cases) {
        UniformityRunRig rig;
        ThrowingGui gui(rig.world.gui, c.at);
        rig.cal->SetCalibrationGUIHelper(&gui);
        if (c.misplaced) rig.world.meter.SetMisplaced(true);
        bool result = !c.succeeds;
        EXPECT_NO_THROW(result = rig.Run()) << static_cast<int>(c.at);
        EXPECT_EQ(result, c.succeeds) << static_cast<int>(c.at);
        // Whatever the GUI did, the display is left as the run promises.
        if (!c.succeeds) ExpectRestored(rig.display);
        // A colour-engine mode the run entered is ended (a run stopped before it enters none).
        const auto e3 = rig.E3();
        const auto count = [&e3](std::uint8_t v) {
            return std::count(e3.begin(), e3.end(), std::array<std::uint8_t, 2>{4, v});
        };
        EXPECT_EQ(count(2), count(3)) << static_cast<int>(c.at);
        if (c.at != At::ProgressStart) {
            ASSERT_FALSE(e3.empty());
            EXPECT_EQ(e3.back(), (std::array<std::uint8_t, 2>{4, 3})) << static_cast<int>(c.at);
        }
        EXPECT_NE(rig.display.ValueA3() & 0x08, 0) << static_cast<int>(c.at);
        EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size(), 1u);

        EXPECT_NO_THROW(rig.cal->MeasureUniformity(true));
        EXPECT_NO_THROW(rig.cal->ResetUniformityResult());
        EXPECT_NO_THROW(rig.cal->RemoveAdjustment());
    }
}

TEST(UniformityRun, LuminanceFactorNoCellCanMeetIsRefusedUntouched) {
    struct Case {
        double factor;
        bool manual;
    };
    const Case cases[] = {{0.0, false},
                          {-0.5, false},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {std::numeric_limits<double>::infinity(), false},
                          {1.5, false},
                          {0.0, true},
                          {std::numeric_limits<double>::quiet_NaN(), true},
                          // Above the centre's own white: no cell can be brought there.
                          {1.5, true}};
    for (const Case& c : cases) {
        UniformityRunRig rig;
        rig.target.luminanceFactor = c.factor;
        rig.target.manualPlacement = c.manual;
        // A library that waited anyway is stopped here rather than hanging the test.
        rig.world.gui.StopAfterPolls(500);
        EXPECT_FALSE(rig.Run()) << c.factor;
        EXPECT_TRUE(rig.display.RawFrames().empty()) << c.factor << (c.manual ? " manual" : " automatic");
        EXPECT_TRUE(rig.E3().empty()) << c.factor;
        EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size(), 1u);
    }
}

// A factor that puts the target below what every cell reading must reach: no cell can meet it,
// with the meter where it belongs. The run ends after the centre reading, before the sweep, with
// nothing blamed on the meter and the display as it was.
TEST(UniformityRun, TargetBelowTheCellFloorIsRefusedAfterTheCentre) {
    struct Case {
        double factor;
        bool manual;
    };
    for (const Case c : {Case{0.05, false}, Case{0.05, true}, Case{0.09, true}, Case{1e-300, false},
                         Case{1e-300, true}}) {
        SCOPED_TRACE(testing::Message() << c.factor << (c.manual ? " manual" : " automatic"));
        UniformityRunRig rig;
        rig.target.luminanceFactor = c.factor;
        rig.target.manualPlacement = c.manual;
        // A library that waited anyway is stopped here rather than hanging the test.
        rig.world.gui.StopAfterPolls(500);
        EXPECT_FALSE(rig.Run());
        const CommonAlgoNuc& e = rig.cal->m_commonAlgo;
        ASSERT_LT(c.factor * e.m_centerWhite[2], 50.0);
        EXPECT_GT(e.m_centerWhite[2], 100.0);
        EXPECT_TRUE(rig.world.gui.ErrorCodes().empty());
        // The centre's white only: neither its primaries nor any cell were read.
        EXPECT_EQ(rig.world.meter.ReadingCalls().size(), 1u);
        EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::ShowSensorPosition).size(), 1u);
        EXPECT_NE(rig.display.Eeprom(0x82), 1);  // no correction stored
        ExpectRestored(rig.display);
        EXPECT_EQ(rig.world.gui.CallsOf(sim::GuiCall::Op::NotifyUniformityEnd).size(), 1u);
    }
}

TEST(UniformityRun, VerdictAndLogLineAtTheLimit) {
    // The verification sees one light everywhere but at the top-left cell, which differs from it
    // only in X, by a chosen colour difference.
    struct Case {
        double difference;
        bool passes;
    };
    for (const Case c : {Case{3.99998, true}, Case{4.0001, false}}) {
        UniformityRunRig rig;
        rig.world.meter.SetNoise(0.0);
        const sim::XYZ reference{180.0, 190.0, 200.0};
        const double ratio = std::pow(1.0 + c.difference / 500.0, 3.0);
        rig.world.meter.SetLightSource([&rig, reference, ratio] {
            if (rig.display.Register(0xF7) == 0) return rig.LightAt(rig.world.MeterX(), rig.world.MeterY());
            const bool topLeft = rig.world.MeterX() < 1.0 / 3 && rig.world.MeterY() < 1.0 / 3;
            return topLeft ? sim::XYZ{reference.X * ratio, reference.Y, reference.Z} : reference;
        });
        orvane::LogCapture log;
        EXPECT_EQ(rig.Run(), c.passes) << c.difference;
        EXPECT_NEAR(rig.cal->GetResultData().maxDeltaE, c.difference, 5e-5);
        EXPECT_EQ(log.Count(L"Result\t: PASS"), c.passes ? 1u : 0u) << c.difference;
        EXPECT_EQ(log.Count(L"Result\t: FAIL"), c.passes ? 0u : 1u) << c.difference;
    }
}

TEST(UniformityRun, FivePointMeasurementWithADarkCentreJudgesNothing) {
    UniformityRunRig rig;
    rig.cal->SetTargetValues(rig.target);
    rig.world.meter.SetBlack(sim::Meter::Black::ZeroLuminance);
    rig.world.meter.QueueReading({0.0, 0.0, 0.0});
    EXPECT_EQ(rig.cal->MeasureUniformity(true), 0);
    const LocalUniformityResult& r = rig.cal->GetResultData();
    EXPECT_EQ(r.maxDeltaE, 0.0);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(r.deltaE[p], 0.0);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{1});
    EXPECT_EQ(rig.display.Register(0x50), 0);  // patch switched off
}

// ---- After power-off ------------------------------------------------------------------------------

// A stored correction shows the same light across the screen after a power cycle, whether the
// library or the display itself set up the run.
TEST(UniformityPowerCycle, TheDisplayShowsTheStoredCorrection) {
    for (const bool idgImprovement : {false, true}) {
        SCOPED_TRACE(idgImprovement ? "the display's own set-up" : "the library's set-up");
        Options o;
        o.record.hasFeatureInfo = idgImprovement;
        o.record.supportsIdgImprovement = idgImprovement;
        UniformityRunRig rig(o);
        rig.display.StoreRegisterList();
        ASSERT_TRUE(rig.Run());
        EXPECT_TRUE(power_cycle::SurvivesPowerCycle(rig.world, rig.display));
    }
}

// A stopped run and the host's removal put the user's colour values back, in the display and in
// its stored list, so they come back after a power cycle.
TEST(UniformityPowerCycle, StopAndRemovalBringBackTheUsersValuesAfterAPowerCycle) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "removed");
        UniformityRunRig rig;
        rig.display.StoreRegisterList();
        if (stop) rig.world.gui.StopAfterPolls(20);
        ASSERT_EQ(rig.Run(), !stop);
        if (!stop) {
            ASSERT_TRUE(rig.cal->RemoveAdjustment());
        }
        rig.display.PowerCycle();
        for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.display.Register(0x40 + i), kInitialMatrix[i]) << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.display.Register(0x55 + i), kInitialOffsets[i]) << i;
    }
}

// The removal after a stored run is a success only where the display comes up with what it put
// back: the list the uniformity image carries is rewritten even where no calibration image was
// stored before, and after a reset (whose image makes the display load an erased list) the
// removal leaves those bytes alone and says that its values last until power-off only.
TEST(UniformityPowerCycle, RemovalAfterAStoredRunSucceedsOnlyWhereItsValuesComeBack) {
    struct Case {
        const char* name;
        bool calibrationImage;  // the user's values stored in the calibration image before the run
        bool reset;             // ResetUniformityResult between the run and the removal
    };
    const Case cases[] = {{"calibration image before", true, false},
                          {"uniformity image only", false, false},
                          {"reset after the run", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniformityRunRig rig;
        if (c.calibrationImage) {
            rig.display.StoreRegisterList();
        } else {
            stored_colours::NothingStored(rig.display);
        }
        ASSERT_TRUE(rig.Run());
        if (c.reset) rig.cal->ResetUniformityResult();
        const std::vector<int> list = rig.display.EepromBytes(0xC900, 4 + 4 * 29);
        const bool removed = rig.cal->RemoveAdjustment();
        ExpectRestored(rig.display);
        if (c.reset) {
            EXPECT_EQ(rig.display.EepromBytes(0xC900, 4 + 4 * 29), list);
        }
        rig.display.PowerCycle();
        bool back = true;
        for (int i = 0; i < 9; ++i) back = back && rig.display.Register(0x40 + i) == kInitialMatrix[i];
        for (int i = 0; i < 3; ++i) back = back && rig.display.Register(0x55 + i) == kInitialOffsets[i];
        EXPECT_EQ(removed, back);
        if (!c.reset) {
            EXPECT_TRUE(back);
        }
    }
}

}  // namespace
