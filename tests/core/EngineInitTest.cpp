// Engine construction, initialisation against the display record, the geometry read from the FPGA,
// the register lists and the work-data reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/core/EngineTest.h"

using enginetest::Entry;
using enginetest::MeterlessEngineRig;

namespace {

// Checks the engine's state at the points where it changes: construction, Init, the geometry read
// in InitializeParameter, register list writes and ResetWorkData. Most tests fill in simulated
// record or display settings, build a MeterlessEngineRig from them, call Init and compare the
// engine's public members with literal values. Settings have to be complete before the rig is
// built, and Init comes before any call under test. Tests for failure or reset first put odd
// values into the members, so an untouched field can be told from a rewritten one. The helper
// below compares raw bytes, so it covers a whole struct or table at once.
bool AllZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

}  // namespace

// Looks at a bare engine with no rig and no Init, so the values here come from construction alone.
// The heap allocation keeps the engine's large tables off the stack; m_wholeG alone is indexed up
// to 65535 elsewhere in these tests.
TEST(EngineConstruction, EveryReachableMemberStartsDefined) {
    auto engine = std::make_unique<CommonAlgoNuc>();
    EXPECT_TRUE(AllZero(&engine->m_regList, sizeof engine->m_regList));
    EXPECT_TRUE(AllZero(&engine->m_regList2, sizeof engine->m_regList2));
    EXPECT_TRUE(AllZero(engine->m_ccMatrix, sizeof engine->m_ccMatrix));
    EXPECT_EQ(engine->m_gridCols, 3);
    EXPECT_EQ(engine->m_gridRows, 3);
    EXPECT_EQ(engine->m_pCoefR, nullptr);
    EXPECT_EQ(engine->m_pCoefG, nullptr);
    EXPECT_EQ(engine->m_pCoefB, nullptr);
    EXPECT_EQ(engine->m_pCalibHelper, nullptr);
    EXPECT_FALSE(engine->m_bFastMode);
    EXPECT_EQ(engine->reg_h_active_size, 0);
    EXPECT_EQ(engine->m_slope_r, 0u);
    EXPECT_TRUE(AllZero(engine->m_lutR, sizeof engine->m_lutR));
    EXPECT_TRUE(AllZero(engine->m_dicomLutR, sizeof engine->m_dicomLutR));
    EXPECT_TRUE(AllZero(engine->m_idgEepromB, sizeof engine->m_idgEepromB));
    // The second name of the run flag reaches the same state.
    engine->bKeepRunning = true;
    // A write through bKeepRunning has to be visible through m_bRunning, and one through
    // targetWhite through m_targetWhite. Both pairs must therefore stay two names for the same
    // storage; separate members kept equal by hand would fail here.
    EXPECT_TRUE(engine->m_bRunning);
    engine->targetWhite[2] = 7.0f;
    EXPECT_EQ(engine->m_targetWhite[2], 7.0f);
}

// The transport variant shows in the wait after a refused single write: 1080 ms on the serial
// line, 1000 ms over Ethernet.
struct TransportCase {
    // Goes into the simulated record before the rig is built, so Init already sees it when it
    // creates the transport.
    int connectionType;
    // True when a 1080 ms wait must appear after the refused write, false when none may appear.
    bool serial;
};

class EngineTransportChoice : public ::testing::TestWithParam<TransportCase> {};

// Tells the transports apart by their timing, since m_pCalibHelper has the same pointer type for
// both. A refused write makes SetWindow wait, and the recorded wait lengths show which variant
// ran.
TEST_P(EngineTransportChoice, ConnectionTypeTwoIsSerial) {
    sim::RecordSettings settings;
    settings.connectionType = GetParam().connectionType;
    MeterlessEngineRig rig(settings);
    rig.Init();
    ASSERT_NE(rig.engine->m_pCalibHelper, nullptr);
    // The refusal is set up after Init and the recorded waits are cleared next, so the list read
    // below holds only what SetWindow caused.
    rig.handler.Faults().OnCommand(0xE1, sim::Fault{sim::Fault::Kind::Refuse, 0});
    rig.clock.ClearWaits();
    EXPECT_FALSE(rig.engine->SetWindow(0, 1920, 0, 1080));
    const auto waits = rig.clock.WaitLengths();
    const bool sawSerialWait = std::find(waits.begin(), waits.end(), 1080u) != waits.end();
    EXPECT_EQ(sawSerialWait, GetParam().serial);
    // Without this check a transport that never waited would pass as not serial, because 1080
    // would be missing from an empty list too.
    EXPECT_FALSE(waits.empty());
}

// Value 2 alone selects the serial line. The values on both sides of it, 1 and 3, and also 0 must
// take the other transport.
INSTANTIATE_TEST_SUITE_P(ConnectionTypes, EngineTransportChoice,
                         ::testing::Values(TransportCase{2, true}, TransportCase{1, false},
                                           TransportCase{3, false}, TransportCase{0, false}));

// ResetWorkData leaves m_bIterating true, and the next two lines set an iteration of 9 and a
// support flag. Init therefore has to overwrite all three; on a new engine some of these checks
// could pass without it doing anything.
TEST(EngineInitialize, SetsRunDefaultsAndKeepsLinks) {
    MeterlessEngineRig rig;
    rig.engine->ResetWorkData();
    rig.engine->m_iteration = 9;
    rig.engine->m_bAllSourceSupported = true;
    rig.Init();
    EXPECT_FALSE(rig.engine->m_bIterating);
    EXPECT_FALSE(rig.engine->m_bPrimariesDone);
    EXPECT_EQ(rig.engine->m_iteration, 1);
    EXPECT_DOUBLE_EQ(rig.engine->m_target_DE, 0.3);
    EXPECT_EQ(rig.engine->m_max_iteration, 20);
    EXPECT_FALSE(rig.engine->m_bAllSourceSupported);
    EXPECT_EQ(rig.engine->videoWallIndex, 3);
    // The engine holds pointers to the rig's own record and handler, not copies, so both must
    // outlive any use of the engine.
    EXPECT_EQ(rig.engine->m_pLFDData, &rig.record);
    EXPECT_EQ(rig.engine->m_pCommandHandler, &rig.handler);
    // Initialize sends nothing to the display.
    EXPECT_EQ(rig.handler.Calls().size(), 0u);
    // A second run gets a fresh transport (the first is released, not leaked).
    rig.Init();
    EXPECT_NE(rig.engine->m_pCalibHelper, nullptr);
}

// With a firmware string that decides nothing, the support flag counts only when feature info is
// present. In the third case the flag is true but there is no feature info, so the result must be
// false.
TEST(EngineInitialize, FeatureInfoDecidesIdgImprovementWithoutFirmware) {
    struct Case {
        bool hasFeatureInfo;
        bool supports;
        const char* firmware;
        bool expected;
    };
    // A firmware string that the firmware test does not know.
    const Case cases[] = {
        {true, true, "nothing-known", true},
        {true, false, "nothing-known", false},
        {false, true, "nothing-known", false},
    };
    for (const Case& c : cases) {
        sim::RecordSettings settings;
        settings.hasFeatureInfo = c.hasFeatureInfo;
        settings.supportsIdgImprovement = c.supports;
        settings.firmware = c.firmware;
        MeterlessEngineRig rig(settings);
        rig.Init();
        EXPECT_EQ(rig.engine->m_bIDGImprovement, c.expected) << c.hasFeatureInfo << c.supports;
    }
}

struct GeometryCase {
    // Inputs given to the simulated display. The shift is the base-two logarithm of the channel
    // count: 0, 1 and 2 give 1, 2 and 4 channels.
    int h, v, shift, tenBit;
    // Expected results. The horizontal window values are per-channel positions multiplied by the
    // channel count, while the vertical ones are plain lines.
    int chCount, winX, winY, winW, winH;
};

class EngineGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(EngineGeometry, ReadsInputAndCentreWindow) {
    const GeometryCase& c = GetParam();
    sim::Kind4Settings display;
    display.hActive = c.h;
    display.vActive = c.v;
    display.channelShift = c.shift;
    display.inputTenBit = c.tenBit;
    MeterlessEngineRig rig({}, display);
    // Stops the test on a failed read, since the comparisons below would then only show the values
    // from before the read.
    ASSERT_TRUE(rig.InitAndReadGeometry());
    const CommonAlgoNuc& e = *rig.engine;
    EXPECT_EQ(e.reg_in_bit, c.tenBit);
    EXPECT_EQ(e.reg_ch_num, c.shift);
    EXPECT_EQ(e.reg_h_active_size, c.h);
    EXPECT_EQ(e.reg_v_active_size, c.v);
    EXPECT_EQ(e.m_ch_count, c.chCount);
    // The window is the middle third of the screen. For 1366 columns the margin is 1366 / 3 = 455
    // and the width 1366 - 2 x 455 = 456; with four channels these become 1820 and 1824.
    EXPECT_EQ(e.m_win_x, c.winX);
    EXPECT_EQ(e.m_win_y, c.winY);
    EXPECT_EQ(e.m_win_w, c.winW);
    EXPECT_EQ(e.m_win_h, c.winH);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, EngineGeometry,
    ::testing::Values(
        // 3840 x 2160 over two channels: pattern window 1280..2560 by 720..1440.
        GeometryCase{3840, 2160, 1, 1, 2, 2560, 720, 2560, 720},
        // 1366 wide: the window is one column wider than its margins.
        GeometryCase{1366, 768, 0, 0, 1, 455, 256, 456, 256},
        GeometryCase{1366, 768, 2, 1, 4, 455 * 4, 256, 456 * 4, 256}));

class EngineGeometryFailure : public ::testing::TestWithParam<int> {};

// A failed read of any of the four registers leaves every geometry field as it was.
TEST_P(EngineGeometryFailure, FailedReadChangesNoField) {
    const int failingRegister = GetParam();
    sim::Kind4Settings display;
    display.hActive = 3840;
    display.vActive = 2160;
    display.channelShift = 1;
    MeterlessEngineRig rig({}, display);
    rig.Init();
    // Only the chosen register stays silent and the other three answer normally. When the failing
    // one is read late, good values have already arrived, so the engine must hold them back until
    // every read has succeeded.
    rig.display.SetAccessFaultHook([failingRegister](const sim::RegisterAccess& a) {
        const bool hit = a.sub == 0x10 && a.address == failingRegister;
        return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Silent
                                      : sim::Kind4RawFault::Kind::None};
    });
    CommonAlgoNuc& e = *rig.engine;
    // The values differ from each other and from what the display would deliver, for example 11
    // against a real width of 3840, so even a single early assignment shows up.
    e.reg_in_bit = 7;
    e.reg_ch_num = 3;
    e.reg_h_active_size = 11;
    e.reg_v_active_size = 12;
    e.m_ch_count = 8;
    e.m_win_x = 13;
    e.m_win_y = 14;
    e.m_win_w = 15;
    e.m_win_h = 16;
    EXPECT_FALSE(e.InitializeParameter());
    EXPECT_EQ(e.reg_in_bit, 7);
    EXPECT_EQ(e.reg_ch_num, 3);
    EXPECT_EQ(e.reg_h_active_size, 11);
    EXPECT_EQ(e.reg_v_active_size, 12);
    EXPECT_EQ(e.m_ch_count, 8);
    EXPECT_EQ(e.m_win_x, 13);
    EXPECT_EQ(e.m_win_y, 14);
    EXPECT_EQ(e.m_win_w, 15);
    EXPECT_EQ(e.m_win_h, 16);
}

// One run for each register address, so the failure is tried at every place in the read sequence.
INSTANTIATE_TEST_SUITE_P(Registers, EngineGeometryFailure, ::testing::Values(0xF2, 0xF8, 0x58, 0x59));

// A channel count read from the display is only believed in a small range; beyond it the shift
// would leave the integer.
TEST(EngineGeometry, ChannelCountOutOfRangeFails) {
    // 5 is the first value past the accepted range. A shift by 31 overflows a signed 32-bit int
    // and a shift by 32 is undefined. 0x1F00 has a zero low byte, so a check of that byte alone
    // would take it for shift 0, and 0xFFFF sets all sixteen bits.
    for (int shift : {5, 31, 32, 0x1F00, 0xFFFF}) {
        sim::Kind4Settings display;
        display.channelShift = shift;
        MeterlessEngineRig rig({}, display);
        rig.Init();
        rig.engine->reg_h_active_size = 11;
        EXPECT_FALSE(rig.engine->InitializeParameter()) << shift;
        EXPECT_EQ(rig.engine->reg_h_active_size, 11) << shift;
        // The count was never set before the failed read, so it must still be 0.
        EXPECT_EQ(rig.engine->m_ch_count, 0) << shift;
    }
    sim::Kind4Settings display;
    // The largest accepted shift: 1 << 4 gives 16 channels.
    display.channelShift = 4;
    MeterlessEngineRig rig({}, display);
    EXPECT_TRUE(rig.InitAndReadGeometry());
    EXPECT_EQ(rig.engine->m_ch_count, 16);
}

TEST(EngineRegisterList, EntryBytesAndTheSecondCopy) {
    struct Case {
        int modelCode;
        // Whether m_regList2 must receive the same entry as m_regList for this model code.
        bool secondCopyFollows;
    };
    // 0x4D and 0x4E are neighbours with opposite results, so the choice cannot be a range test
    // that puts both on one side.
    for (const Case c : {Case{0x70, true}, Case{0x4E, false}, Case{0x4D, true}}) {
        sim::RecordSettings settings;
        settings.modelCode = c.modelCode;
        MeterlessEngineRig rig(settings);
        rig.Init();
        CommonAlgoNuc& e = *rig.engine;
        // An entry is four bytes, the address and then the value, each with its high byte first.
        // Address 0x10B becomes 01 0B.
        e.SetRegisterListEntry(28, 0x10B, 0);
        // Only the low sixteen bits of the value are stored, so -1 becomes FF FF.
        e.SetRegisterListEntry(3, 0x60, -1);
        EXPECT_EQ(Entry(e.m_regList, 28), (std::vector<std::uint8_t>{0x01, 0x0B, 0x00, 0x00}));
        EXPECT_EQ(Entry(e.m_regList, 3), (std::vector<std::uint8_t>{0x00, 0x60, 0xFF, 0xFF}));
        const std::vector<std::uint8_t> untouched{0, 0, 0, 0};
        EXPECT_EQ(Entry(e.m_regList2, 3),
                  c.secondCopyFollows ? Entry(e.m_regList, 3) : untouched)
            << c.modelCode;
        EXPECT_EQ(Entry(e.m_regList2, 28), c.secondCopyFollows ? Entry(e.m_regList, 28) : untouched)
            << c.modelCode;
    }
}

// The list has 50 entries, 0 to 49. Index 50 and index -1 must leave both lists alone, while 49
// must still be written, which guards against a bound that is one too strict.
TEST(EngineRegisterList, IndexOutsideTheListIsIgnored) {
    MeterlessEngineRig rig;
    rig.Init();
    CommonAlgoNuc& e = *rig.engine;
    const FpgaRegisterList before = e.m_regList;
    e.SetRegisterListEntry(50, 0x1234, 0x5678);
    e.SetRegisterListEntry(-1, 0x1234, 0x5678);
    EXPECT_EQ(std::memcmp(&before, &e.m_regList, sizeof before), 0);
    EXPECT_TRUE(AllZero(&e.m_regList2, sizeof e.m_regList2));
    e.SetRegisterListEntry(49, 0x1234, 0x5678);
    EXPECT_EQ(Entry(e.m_regList, 49), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

TEST(EngineSourceStatus, FeatureInfoOrDisplaySetLibrary) {
    struct Case {
        bool hasFeatureInfo;
        int allSourceSupport;
        bool expected;
    };
    // Feature info is present in all three cases, so the support value alone decides: 1 means
    // supported, 0 and 2 do not.
    for (const Case c : {Case{true, 1, true}, Case{true, 2, false}, Case{true, 0, false}}) {
        sim::RecordSettings settings;
        settings.hasFeatureInfo = c.hasFeatureInfo;
        settings.allSourceSupport = c.allSourceSupport;
        MeterlessEngineRig rig(settings);
        rig.Init();
        rig.engine->SetSourceStatusFlags(true);
        EXPECT_EQ(rig.engine->m_bAllSourceSupported, c.expected) << c.allSourceSupport;
        // The status flag follows the argument even when the support value denies all-source
        // support.
        EXPECT_TRUE(rig.engine->m_bSourceStatus);
    }
}

// Starts every test from an engine that looks used. SetUp runs Init first, because Init writes
// some members itself, and then dirties two groups of fields: those ResetWorkData must set or
// clear, and those it must leave alone.
class EngineWorkData : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Init();
        // Dirty the state a previous run leaves.
        CommonAlgoNuc& e = *rig.engine;
        // The values in this group all differ from what the reset tests expect, so a field that
        // ResetWorkData skips makes a check fail.
        e.m_gridCols = 7;
        e.m_gridRows = 5;
        e.m_bMirrored = 1;
        e.m_curCol = 4;
        e.m_measureCount = 12;
        e.m_expectedTotal = 80;
        e.m_unifState = 3;
        e.m_refCell = 6;
        e.m_unifTolerance = 9.0;
        e.m_refLevel = 2;
        e.m_inversionTryLimit = 1;
        e.m_inversionTolerance = 1.0;
        e.m_verifyStartLevel = 3;
        e.m_dicomMode = 0;
        e.m_histCount = 40;
        e.m_lumHistory[10] = 99;
        // Tables are sampled at a single element. The high indexes, 65535 here and 4095 below,
        // show that clearing reaches far beyond the start of the table.
        e.m_wholeG[65535] = 1.5;
        e.m_lutB[4095] = 77;
        e.m_verifyDeltaE[100] = 2.5;
        e.m_alTristimulus[1] = 0.3f;
        e.DigitalWhite[0] = 95.0;
        e.m_targetLum = 200.0;
        e.m_targetWhite[2] = 180.0f;
        // What a reset must keep.
        e.m_ccMatrix[1][1] = 0x8000;
        e.m_win_x = 2560;
        e.m_win_w = 2560;
        e.reg_h_active_size = 3840;
        e.m_e_gamma_g = 2.4;
        e.m_slope_b = 0x3FF;
        e.m_finalCC[2][2] = 0.9;
        e.m_bIDGImprovement = true;
        e.m_unifTableG[10] = 0x42;
        e.m_idgEepromR[100] = 0x17;
        e.m_dicomLutB[5] = 0x33;
        // Gives the register list a nonzero entry, so comparing the list before and after a reset
        // can detect clearing.
        e.SetRegisterListEntry(10, 0x40, 0xFFFF);
    }
    MeterlessEngineRig rig;
};

TEST_F(EngineWorkData, ResetSetsTheDefaults) {
    CommonAlgoNuc& e = *rig.engine;
    e.ResetWorkData();
    EXPECT_EQ(e.m_iteration, 1);
    // ResetWorkData switches iterating on while Init switches it off, so the order of the two
    // calls decides the final state.
    EXPECT_TRUE(e.m_bIterating);
    EXPECT_EQ(e.currentCalibDevice, 0);
    EXPECT_EQ(e.m_gridCols, 3);
    EXPECT_EQ(e.m_gridRows, 3);
    EXPECT_EQ(e.m_unifState, -1);
    EXPECT_TRUE(e.m_bCenterPending);
    EXPECT_EQ(e.m_gridOrder, 1);
    EXPECT_EQ(e.m_refCell, -1);
    EXPECT_DOUBLE_EQ(e.m_unifTolerance, 3.0);
    EXPECT_DOUBLE_EQ(e.m_unifLumFactor, 0.6);
    EXPECT_EQ(e.m_dicomMode, 1);
    EXPECT_TRUE(e.m_bFirstPass);
    EXPECT_EQ(e.m_refLevel, 32);
    EXPECT_EQ(e.m_inversionTryLimit, 20);
    EXPECT_DOUBLE_EQ(e.m_inversionTolerance, 0.0021);
    EXPECT_EQ(e.m_verifyStartLevel, 24);
    // Cleared.
    EXPECT_EQ(e.m_bMirrored, 0);
    EXPECT_EQ(e.m_curCol, 0);
    EXPECT_EQ(e.m_measureCount, 0);
    EXPECT_EQ(e.m_expectedTotal, 0);
    EXPECT_EQ(e.m_histCount, 0);
    EXPECT_EQ(e.m_lumHistory[10], 0);
    EXPECT_EQ(e.m_wholeG[65535], 0.0);
    EXPECT_EQ(e.m_lutB[4095], 0);
    EXPECT_EQ(e.m_verifyDeltaE[100], 0.0);
    EXPECT_EQ(e.m_alTristimulus[1], 0.0f);
    EXPECT_EQ(e.DigitalWhite[0], 0.0);
    EXPECT_EQ(e.m_targetLum, 0.0);
    EXPECT_EQ(e.m_targetWhite[2], 0.0f);
}

TEST_F(EngineWorkData, ResetKeepsDisplayStateAndImages) {
    CommonAlgoNuc& e = *rig.engine;
    // Saved to show that a reset keeps the same transport object and does not build a new one.
    ICalibrationHelper* transport = e.m_pCalibHelper;
    const FpgaRegisterList list = e.m_regList;
    e.ResetWorkData();
    EXPECT_EQ(e.m_ccMatrix[1][1], 0x8000u);
    EXPECT_EQ(e.m_win_x, 2560);
    EXPECT_EQ(e.m_win_w, 2560);
    EXPECT_EQ(e.reg_h_active_size, 3840);
    EXPECT_EQ(e.m_e_gamma_g, 2.4);
    EXPECT_EQ(e.m_slope_b, 0x3FFu);
    EXPECT_EQ(e.m_finalCC[2][2], 0.9);
    EXPECT_TRUE(e.m_bIDGImprovement);
    EXPECT_EQ(e.m_unifTableG[10], 0x42);
    EXPECT_EQ(e.m_idgEepromR[100], 0x17);
    EXPECT_EQ(e.m_dicomLutB[5], 0x33);
    EXPECT_EQ(std::memcmp(&list, &e.m_regList, sizeof list), 0);
    EXPECT_EQ(e.m_pCalibHelper, transport);
    EXPECT_EQ(e.m_pLFDData, &rig.record);
}

// Runs the two calls in the order that ends with iteration off. The grid returns from 7 columns to
// 3 and stays there through Init.
TEST_F(EngineWorkData, InitializeAfterResetEndsIteration) {
    rig.engine->ResetWorkData();
    rig.Init();
    EXPECT_FALSE(rig.engine->m_bIterating);
    EXPECT_EQ(rig.engine->m_iteration, 1);
    EXPECT_EQ(rig.engine->m_gridCols, 3);
}
