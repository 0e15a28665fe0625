// The engine's uniformity members one by one against the simulated kind-4 display: the NUC
// coefficient send and reset, the initial set-up and the EEPROM write, the visiting order and
// the automatic placement, the coefficient tables, and the verification bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/Logger.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/core/Kind4EngineRig.h"

namespace {

// The two codes stand for the two ways a coefficient table travels in these tests: 0x70 gets it as
// a burst (sub-command 0x92), 0x4E as block writes (0x91).
constexpr int kModel = 0x70;
constexpr int kModelBlock = 0x4E;

sim::WorldSettings WorldFor(int modelCode) {
    sim::WorldSettings w;
    w.record.modelCode = modelCode;
    return w;
}

// The engine on a display of this model code, known to the display-set library.
class UniformityEngineRig : public kind4_engine::Kind4EngineRig {
public:
    // Both the simulated display record and the display-set library get the same model code. The
    // library entry is a member, so it exists before the constructor body runs Attach and
    // InitializeParameter.
    explicit UniformityEngineRig(int modelCode = kModel, sim::Kind4Settings settings = {})
        : Kind4EngineRig(WorldFor(modelCode), settings), models({orvane::LFDModel{modelCode, "", 4}}) {
        Attach(3);
        engine->InitializeParameter();
    }

    // Every register-access frame for which refuse() holds is answered 'N' (the transport's
    // repeats are refused too).
    void Refuse(std::function<bool(std::uint8_t sub, int address)> refuse) {
        // The predicate is captured by value because the hook stays installed after Refuse
        // returns. A test's own predicate may still hold references, so what it refers to must
        // outlive the sends.
        display.SetAccessFaultHook([refuse](const sim::RegisterAccess& a) {
            const bool hit = refuse(a.sub, a.address);
            return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
        });
    }

    // Sub-commands of the register accesses that reached the display addressed at `address` (a
    // burst names its register only in its first packet).
    std::vector<int> SubCommandsAt(int address) const {
        // Order of arrival is kept and repeats are counted, so comparing with a one-element vector
        // also proves that the register was opened just once.
        std::vector<int> subs;
        for (const sim::RegisterAccess& a : display.RegisterAccesses()) {
            if (a.address == address) subs.push_back(a.sub);
        }
        return subs;
    }

    // An entry is four bytes, high byte first: register address, then value. Entry 28 as {0x01,
    // 0x0B, 0, 1} therefore means register 0x10B holding 1.
    const std::uint8_t* Entry(int k) const { return engine->m_regList.entry[k]; }

    orvane::ScopedLFDModels models;
};

// Copying into a vector makes EXPECT_EQ compare the four bytes; comparing the raw pointers would
// compare addresses.
std::vector<int> EntryBytes(const std::uint8_t* e) { return {e[0], e[1], e[2], e[3]}; }

// ---- coefficient send ----------------------------------------------------------------------------

struct GridCase {
    int xDiv;
    int yDiv;
    int width;
    int height;
    // Expected cell size in pixels, the active size divided by the divisions with the remainder
    // dropped: 1000 / 7 gives 142, 1000 / 3 gives 333.
    int xSub;
    int ySub;
};

class NucSendGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(NucSendGrid, LoadsCodesRegistersAndImages) {
    const GridCase g = GetParam();
    sim::Kind4Settings s;
    s.hActive = g.width;
    s.vActive = g.height;
    UniformityEngineRig rig(kModel, s);
    CommonAlgoNuc& e = *rig.engine;
    // 0xAB marks the image bytes, so the check after the send can tell bytes that were written
    // from bytes left alone.
    std::fill(std::begin(e.m_unifTableR), std::end(e.m_unifTableR), std::uint8_t{0xAB});
    // A value other than neutral goes in first; otherwise the 0 expected in 0x41 after the send
    // could simply be the register's starting value.
    rig.display.SetRegister(0x41, 0x1111);
    rig.display.SetRegister(0x10B, 1);
    // The table carries one extra point on each side of the grid. The largest case here, 7 x 7,
    // needs 9 * 9 = 81 values, which is the length of the vectors.
    const int n = (g.xDiv + 2) * (g.yDiv + 2);
    std::vector<double> r(81, 0.0), gr(81, 0.0), b(81, 0.0);
    for (int i = 0; i < n; ++i) {
        // Red cycles through full, half and zero, so a shifted or reordered transfer shows up at
        // once. Green and blue are constant but different, which exposes swapped channels.
        r[i] = (i % 3 == 0) ? 1.0 : (i % 3 == 1 ? 0.5 : 0.0);
        gr[i] = 0.75;
        b[i] = 0.25;
    }
    ASSERT_EQ(e.NucAllSend(1, g.xDiv, g.yDiv, r.data(), gr.data(), b.data()), 1);

    const sim::Kind4Display& d = rig.display;
    const auto& ramR = d.TableData(sim::Kind4Display::Table::Nuc, 0);
    const auto& ramG = d.TableData(sim::Kind4Display::Table::Nuc, 1);
    const auto& ramB = d.TableData(sim::Kind4Display::Table::Nuc, 2);
    for (int i = 0; i < n; ++i) {
        // Codes are the coefficient times 65535 with the fraction cut off, not rounded: 0.5 gives
        // 32767.5 and so 0x7FFF, 0.75 gives 49151.25 and 49151, 0.25 gives 16383.75 and 16383.
        const int expected = (i % 3 == 0) ? 0xFFFF : (i % 3 == 1 ? 0x7FFF : 0);
        ASSERT_EQ(ramR[i], expected) << i;
        ASSERT_EQ(ramG[i], 49151) << i;
        ASSERT_EQ(ramB[i], 16383) << i;
        // The image in memory holds the same code as the display RAM, high byte first, two bytes
        // per point.
        EXPECT_EQ(e.m_unifTableR[2 * i] * 256 + e.m_unifTableR[2 * i + 1], expected);
    }
    // Image entries beyond the grid keep their bytes.
    for (int i = 2 * n; i < 242; ++i) ASSERT_EQ(e.m_unifTableR[i], 0xAB) << i;

    EXPECT_EQ(d.Register(0xF7), 1);
    EXPECT_EQ(d.Register(0xFC), g.xDiv);
    EXPECT_EQ(d.Register(0xFD), g.yDiv);
    EXPECT_EQ(d.Register(0xFE), g.xSub);
    EXPECT_EQ(d.Register(0xFF), g.ySub);
    EXPECT_EQ(d.Register(0x41), 0);  // the colour path is neutral again
    EXPECT_EQ(d.Register(0x48), 0xFFFF);
    EXPECT_EQ(d.Register(0x68), 0x3F);
    EXPECT_EQ(d.Register(0x01), 0);  // no table left selected
    EXPECT_EQ(EntryBytes(rig.Entry(36)), (std::vector<int>{0, 0xFE, g.xSub >> 8, g.xSub & 0xFF}));
    EXPECT_EQ(EntryBytes(rig.Entry(4)), (std::vector<int>{0, 0x5B, g.width >> 8, g.width & 0xFF}));
    EXPECT_EQ(EntryBytes(rig.Entry(28)), (std::vector<int>{0x01, 0x0B, 0, 1}));
    // On this model both register lists take the backlight value; on model 0x4E the second list
    // has to stay as it was.
    EXPECT_EQ(e.m_regList.bluControlReg, 100);
    EXPECT_EQ(e.m_regList2.bluControlReg, 100);
    EXPECT_EQ(rig.display.Backlight(), 100);
    EXPECT_EQ(rig.SubCommandsAt(0x101), std::vector<int>{0x92});
}

// The 7 x 3 grid catches swapped x and y divisions, the 1000 pixel sizes catch rounding in the
// cell size, and 1 x 1 is the smallest grid, with a cell as large as the screen.
INSTANTIATE_TEST_SUITE_P(Grids, NucSendGrid,
                         ::testing::Values(GridCase{7, 7, 1000, 1000, 142, 142},
                                           GridCase{7, 3, 1000, 1000, 142, 333},
                                           GridCase{3, 3, 1920, 1080, 640, 360},
                                           GridCase{1, 1, 1920, 1080, 1920, 1080}));

TEST(NucSend, BlockWritesForModel4EAndFirstListOnly) {
    UniformityEngineRig rig(kModelBlock);
    CommonAlgoNuc& e = *rig.engine;
    // 7 differs from the 100 that the send records, so finding it afterwards shows that the second
    // list was not touched.
    e.m_regList2.bluControlReg = 7;
    const std::vector<double> unity(81, 1.0);
    ASSERT_EQ(e.NucAllSend(1, 3, 3, unity.data(), unity.data(), unity.data()), 1);
    // 0x101, 0x104 and 0x107 are the data ports of red, green and blue. Each must be opened by one
    // block write.
    for (int port : {0x101, 0x104, 0x107}) EXPECT_EQ(rig.SubCommandsAt(port), std::vector<int>{0x91}) << port;
    EXPECT_EQ(e.m_regList.bluControlReg, 100);
    EXPECT_EQ(e.m_regList2.bluControlReg, 7);
    const auto& ram = rig.display.TableData(sim::Kind4Display::Table::Nuc, 2);
    // A 3 x 3 grid pads to 5 x 5, hence 25 entries. Blue is the last table sent, so a full blue
    // table also shows that the send ran to its end.
    EXPECT_TRUE(std::all_of(ram.begin(), ram.begin() + 25, [](int v) { return v == 0xFFFF; }));
}

TEST(NucSend, FailedWriteStopsWithTheEntriesRecordedSoFar) {
    UniformityEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    // With 0xEE in every byte, an entry that still reads 0xEE was not recorded.
    for (auto& entry : e.m_regList.entry) std::fill(std::begin(entry), std::end(entry), std::uint8_t{0xEE});
    rig.Refuse([](std::uint8_t sub, int address) { return sub == 0x90 && address == 0xFC; });
    const std::vector<double> half(81, 0.5);
    EXPECT_EQ(e.NucAllSend(1, 3, 3, half.data(), half.data(), half.data()), 0);
    EXPECT_EQ(EntryBytes(rig.Entry(29)), (std::vector<int>{0, 0xF7, 0, 1}));
    EXPECT_EQ(EntryBytes(rig.Entry(33)), (std::vector<int>{0, 0xFB, 0, 0}));
    // Entry 34 belongs to 0xFC, five places after entry 29 for 0xF7. An entry is filled only once
    // its register write has succeeded, so the refused register leaves no record, nor do those
    // that follow it.
    for (int k : {34, 35, 36, 37, 0, 28}) EXPECT_EQ(EntryBytes(rig.Entry(k)), std::vector<int>(4, 0xEE)) << k;
    // No coefficient reached the RAM.
    EXPECT_EQ(rig.display.TableData(sim::Kind4Display::Table::Nuc, 0)[0], 0);
}

TEST(NucSend, FailedTableTransferStillEndsTheSelection) {
    struct Case {
        const char* name;
        int modelCode;
        std::uint8_t transferSub;  // block write on model 0x4E, burst on the others
        bool reset;
    };
    const Case cases[] = {
        {"burst", kModel, 0x92, false},
        {"block", kModelBlock, 0x91, false},
        {"burst, reset", kModel, 0x92, true},
        {"block, reset", kModelBlock, 0x91, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniformityEngineRig rig(c.modelCode);
        CommonAlgoNuc& e = *rig.engine;
        // Refusing by sub-command alone lets the ordinary register writes (0x90) through, so the
        // send gets as far as selecting the red table and then fails on its data.
        rig.Refuse([&](std::uint8_t sub, int) { return sub == c.transferSub; });
        const std::vector<double> half(81, 0.5);
        const int sent =
            c.reset ? e.NucAllSendReset(1, 3, 3) : e.NucAllSend(1, 3, 3, half.data(), half.data(), half.data());
        EXPECT_EQ(sent, 0);
        // Left selected, the red coefficient RAM would take every later register write as data.
        EXPECT_EQ(rig.display.Register(0x01), 0);
        // The green and blue tables are not tried after the red one failed.
        EXPECT_TRUE(rig.SubCommandsAt(0x104).empty());
    }
}

TEST(NucSend, GridOutsideTheImagesIsRefusedBeforeAnyWrite) {
    UniformityEngineRig rig;
    const std::size_t before = rig.display.RawFrames().size();
    // 200 values are more than either grid could read, so a refusal must come from the grid size.
    // 10 x 10 pads to 12 * 12 = 144 points, or 288 bytes, while an image holds 242.
    const std::vector<double> v(200, 1.0);
    EXPECT_EQ(rig.engine->NucAllSend(1, 0, 3, v.data(), v.data(), v.data()), 0);
    EXPECT_EQ(rig.engine->NucAllSend(1, 10, 10, v.data(), v.data(), v.data()), 0);
    EXPECT_EQ(rig.engine->NucAllSendReset(1, 3, 0), 0);
    // An unchanged frame count covers reads and table selections as well as writes: the check has
    // to come before the first exchange with the display.
    EXPECT_EQ(rig.display.RawFrames().size(), before);
}

TEST(NucSend, ResetLoadsUnityAndRecordsOnlyTheMode) {
    UniformityEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    for (auto& entry : e.m_regList.entry) std::fill(std::begin(entry), std::end(entry), std::uint8_t{0xEE});
    std::fill(std::begin(e.m_unifTableG), std::end(e.m_unifTableG), std::uint8_t{0x12});
    rig.display.SetRegister(0x41, 0x1111);
    ASSERT_EQ(e.NucAllSendReset(1, 5, 3), 1);
    for (int ch = 0; ch < 3; ++ch) {
        const auto& ram = rig.display.TableData(sim::Kind4Display::Table::Nuc, ch);
        // 5 x 3 divisions pad to 7 * 5 = 35 points. Entry 35 must still be 0, so the reset loads
        // just the points of this grid.
        EXPECT_TRUE(std::all_of(ram.begin(), ram.begin() + 35, [](int v) { return v == 0xFFFF; }));
        EXPECT_EQ(ram[35], 0);
    }
    EXPECT_EQ(EntryBytes(rig.Entry(29)), (std::vector<int>{0, 0xF7, 0, 1}));
    for (int k : {30, 34, 37, 0, 28}) EXPECT_EQ(EntryBytes(rig.Entry(k)), std::vector<int>(4, 0xEE)) << k;
    EXPECT_EQ(rig.display.Register(0xFC), 5);
    EXPECT_EQ(rig.display.Register(0x41), 0x1111);  // the colour path is left alone
    // The reset changes the display's RAM only. The images keep the earlier coefficients, so after
    // a reset the two no longer agree.
    EXPECT_TRUE(std::all_of(std::begin(e.m_unifTableG), std::end(e.m_unifTableG), [](int v) { return v == 0x12; }));
}

// ---- initial set-up and EEPROM write ---------------------------------------------------------------

TEST(NucInitialSend, WritesTheOtherTGammaBankAndSwitchesToIt) {
    // The engine writes the bank that is not being read: read bank 0 leads to bank 1, while 1 and
    // 2 both lead to bank 0.
    for (int readBank : {0, 1, 2}) {
        UniformityEngineRig rig;
        rig.display.SetRegister(0xF6, readBank);
        rig.display.SetRegister(0x42, 0x2222);
        ASSERT_TRUE(rig.engine->InitialNUCSend()) << readBank;
        const sim::Kind4Display& d = rig.display;
        const int other = readBank == 0 ? 1 : 0;
        EXPECT_EQ(d.Register(0xF5), other);
        EXPECT_EQ(d.Register(0xF6), other);
        EXPECT_TRUE(d.TGammaEnabled());
        EXPECT_EQ(d.Register(0x68), 0x39);
        EXPECT_EQ(d.Register(0x69), 0x39);
        EXPECT_EQ(d.Register(0x42), 0);
        EXPECT_EQ(d.Register(0x52), 0x400);
        // Gamma 2.2 in the bank now shown, nothing in the other one.
        const std::vector<int>& shown = d.ShownTGamma(1);
        // Entry 512 lies about halfway up the 0..1023 range, and 0.5 to the power 2.2 is about
        // 0.218.
        EXPECT_NEAR(shown[512] / 65535.0, 0.2187, 0.002);
        EXPECT_EQ(d.TableData(sim::Kind4Display::Table::TGamma, 1, 1 - other)[512], 0);
    }
}

TEST(NucInitialSend, FailedMatrixWriteStopsBeforeTheTables) {
    UniformityEngineRig rig;
    rig.display.SetRegister(0x40, 0x1234);
    rig.Refuse([](std::uint8_t sub, int address) { return sub == 0x90 && address == 0x41; });
    EXPECT_FALSE(rig.engine->InitialNUCSend());
    // Register 0x40 is written before 0x41, so it already has its new value when the refusal stops
    // the set-up. There is no rollback.
    EXPECT_EQ(rig.display.Register(0x40), 0xFFFF);
    // The last entry of a loaded curve would be far from 0, so a 0 there shows that neither bank
    // was started.
    for (int bank : {0, 1}) EXPECT_EQ(rig.display.TableData(sim::Kind4Display::Table::TGamma, 0, bank)[1023], 0);
}

TEST(NucEeprom, StoresImagesAndListFramedByTheControlByte) {
    UniformityEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    const std::vector<double> half(81, 0.5);
    // The send comes first because the EEPROM write stores what the send left in the images and
    // the register list.
    ASSERT_EQ(e.NucAllSend(1, 3, 3, half.data(), half.data(), half.data()), 1);
    ASSERT_TRUE(e.WriteNUCCoeffToEEPROM());
    const sim::Kind4Display& d = rig.display;
    EXPECT_EQ(d.Eeprom(0x82), 1);
    EXPECT_EQ(d.Eeprom(0xC903), 100);
    // The images lie back to back, 242 bytes each: red at 0xCA00, green at 0xCAF2, blue at 0xCBE4.
    // The next block starts right behind them at 0xCCD6.
    const std::vector<int> green = d.EepromBytes(0xCAF2, 242);
    for (int i = 0; i < 242; ++i) ASSERT_EQ(green[i], e.m_unifTableG[i]) << i;
    // The block at 0xCCD6 begins with list entry 29 (0xF7), so four bytes times 5 reaches entry
    // 34: register 0xFC with the 3 divisions just sent.
    EXPECT_EQ(d.EepromBytes(0xCCD6 + 4 * 5, 4), (std::vector<int>{0, 0xFC, 0, 3}));
    // Here the list begins with entry 0, directly after the control value at 0xC903, so the offset
    // of entry 25 is 4 * 25.
    EXPECT_EQ(d.EepromBytes(0xC904 + 4 * 25, 4), (std::vector<int>{0, 0x20, 0, 1}));
    // The control byte goes 0 first and 1 last.
    std::vector<int> control;
    for (const auto& w : d.EepromWrites()) {
        if (w.address == 0x82) control.push_back(w.value);
    }
    EXPECT_EQ(control, (std::vector<int>{0, 1}));
}

TEST(NucEeprom, FailedGreenImageLeavesTheWriteMarkedIncomplete) {
    UniformityEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    std::fill(std::begin(e.m_unifTableR), std::end(e.m_unifTableR), std::uint8_t{0x5A});
    // The refused range is exactly the 242 bytes of the green image, so red is stored completely
    // before the failure.
    rig.Refuse([](std::uint8_t sub, int address) { return sub == 0x81 && address >= 0xCAF2 && address < 0xCBE4; });
    EXPECT_FALSE(e.WriteNUCCoeffToEEPROM());
    // The control byte was cleared at the start and becomes 1 only after the last block, so a
    // broken-off write leaves it at 0.
    EXPECT_EQ(rig.display.Eeprom(0x82), 0);
    EXPECT_EQ(rig.display.EepromBytes(0xCA00, 242), std::vector<int>(242, 0x5A));
    // 0xCBE4 is the first byte of the blue image. Still 0xFF, it shows that nothing was stored
    // after the green failure.
    EXPECT_EQ(rig.display.Eeprom(0xCBE4), 0xFF);
}

// ---- visiting order and placement ---------------------------------------------------------------

struct OrderCase {
    int rows;
    int columns;
    // 1 walks the rows in alternating directions, so each step goes to a neighbouring cell; 0
    // walks every row left to right. For 2 x 2, order 1 would give 0, 1, 3, 2.
    int order;
    std::vector<int> cells;
};

TEST(NucOrder, NextPositionVisitsEveryCellOnce) {
    const OrderCase cases[] = {
        {3, 3, 1, {0, 1, 2, 5, 4, 3, 6, 7, 8}},
        {4, 3, 1, {0, 1, 2, 5, 4, 3, 6, 7, 8, 11, 10, 9}},
        {3, 1, 1, {0, 1, 2}},
        {1, 4, 1, {0, 1, 2, 3}},
        {2, 2, 0, {0, 1, 2, 3}},
    };
    for (const OrderCase& c : cases) {
        auto engine = std::make_unique<CommonAlgoNuc>();
        engine->m_gridRows = c.rows;
        engine->m_gridCols = c.columns;
        engine->m_gridOrder = c.order;
        // The second pass shows that a finished walk leaves no direction or position behind that
        // would change the next one.
        for (int pass = 0; pass < 2; ++pass) {
            // -1 means before the first cell, and the first NextPosition moves to cell 0. After
            // the last cell the position equals the number of cells, which ends the loop below.
            engine->m_refCell = -1;
            engine->NextPosition();
            std::vector<int> seen;
            // The limit of 60 ends the test if the order ever runs in a circle; the largest grid
            // here has 12 cells.
            while (engine->m_refCell < c.rows * c.columns && seen.size() < 60) {
                seen.push_back(engine->m_refCell);
                engine->NextPosition();
            }
            EXPECT_EQ(seen, c.cells) << c.rows << "x" << c.columns << " pass " << pass;
            EXPECT_EQ(engine->m_refCell, c.rows * c.columns);
        }
    }
}

struct PlacementCase {
    std::vector<double> luminances;  // readings handed to the meter, in order
    int readingsTaken;
};

TEST(NucPlacement, WaitsForTwoCloseReadingsNearTheReference) {
    const PlacementCase cases[] = {
        {{80, 83}, 2},
        {{80, 86, 80, 83}, 4},  // difference 6 is too large
        {{70, 71, 80, 83}, 4},  // below 75 % of the reference
        {{100, 100}, 2},
    };
    for (const PlacementCase& c : cases) {
        UniformityEngineRig rig;
        rig.world.meter.SetNoise(0.0);
        for (double Y : c.luminances) rig.world.meter.QueueReading(sim::ToXYZ({0.31, 0.33, Y}));
        // Two equal spare readings at the reference let a wait that missed the intended pair
        // finish, so the mistake appears as a wrong reading count.
        rig.world.meter.QueueReading(sim::ToXYZ({0.31, 0.33, 100.0}));
        rig.world.meter.QueueReading(sim::ToXYZ({0.31, 0.33, 100.0}));
        COrvaneWorkflow::GetInstance()->SetColSpace(1);
        rig.engine->m_nucColourSpace = 1;
        rig.engine->WaitForSensorPlacement(1, 1, 100.0f, 0);
        EXPECT_EQ(rig.world.meter.Readings(), c.readingsTaken) << c.luminances[1];
    }
}

// ---- coefficient tables ---------------------------------------------------------------------------

TEST(NucTables, OneCellGridPadsAndSmoothsToItself) {
    auto e = std::make_unique<CommonAlgoNuc>();
    e->m_gridRows = e->m_gridCols = 1;
    const double cell[1] = {0.7};
    double table[81] = {};
    e->NormalizeAndPadGrid(cell, table);
    e->SmoothGrid(table);
    // 1 x 1 pads to 3 x 3. The only value is its own maximum, 0.7 / 0.7 = 1, and the padding
    // repeats it, so smoothing has nothing to change.
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(table[i], 1.0) << i;
    EXPECT_EQ(table[9], 0.0);
}

TEST(NucTables, SmoothingLimitsAnOutlierAndAveragesTheRest) {
    auto e = std::make_unique<CommonAlgoNuc>();
    e->m_gridRows = e->m_gridCols = 3;
    double table[81] = {};
    for (int i = 0; i < 25; ++i) table[i] = 0.9;
    table[2 * 5 + 2] = 1.0;  // the middle inner entry
    table[1 * 5 + 1] = 0.905;
    e->SmoothGrid(table);
    // First entry: within 3/255 of its neighbourhood's mean, takes the mean.
    EXPECT_NEAR(table[6], (8 * 0.9 + 0.905 + 1.0 - 0.9) / 9.0, 1e-12);
    // The middle entry is about 0.09 above its neighbourhood's mean, more than the limit of 3/255
    // (about 0.012). It moves down by the limit only, from 1.0 to 252/255.
    EXPECT_NEAR(table[12], (255.0 - 3.0) / 255.0, 1e-12);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i], 0.9);  // the outer ring stays
}

TEST(NucTables, RunningMaximumCarriesAcrossChannels) {
    auto e = std::make_unique<CommonAlgoNuc>();
    e->m_gridRows = 1;
    e->m_gridCols = 2;
    const double red[2] = {0.4, 0.8};
    const double green[2] = {0.5, 0.4};
    double tr[81] = {}, tg[81] = {};
    // Red has to go first: its maximum of 0.8 stays in force for green, whose own maximum is just
    // 0.5. A common divisor keeps the ratio between the channels.
    e->NormalizeAndPadGrid(red, tr);
    e->NormalizeAndPadGrid(green, tg);
    EXPECT_DOUBLE_EQ(tr[4 + 2], 1.0);  // padded row 1, column 2 = cell 1
    EXPECT_DOUBLE_EQ(tr[4 + 1], 0.5);
    EXPECT_DOUBLE_EQ(tg[4 + 1], 0.5 / 0.8);  // green is divided by the red maximum
    EXPECT_DOUBLE_EQ(tg[0], 0.5 / 0.8);      // the corner repeats the corner cell
}

TEST(NucTables, MirroredGridIsTurnedBeforeTheSend) {
    UniformityEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    e.ResetWorkData();
    e.m_gridRows = e.m_gridCols = 3;
    e.m_bMirrored = 1;
    e.m_unifLowCCT = true;
    e.AllocateUniformityBuffers();
    for (int i = 0; i < 9; ++i) {
        e.m_pCoefR[i] = e.m_pCoefG[i] = e.m_pCoefB[i] = 1.0;
    }
    e.m_pCoefR[0] = 0.5;  // measured top left
    // 9 is the number of cells, so the grid counts as fully measured and the coefficients can be
    // computed.
    e.m_refCell = 9;
    e.ComputeNucCoefficients();
    EXPECT_EQ(e.m_unifState, 4);
    EXPECT_TRUE(e.m_bCenterPending);
    // The call frees the measuring buffers and clears the pointers, so they must be allocated
    // again before another measurement.
    EXPECT_EQ(e.m_pCoefR, nullptr);
    const auto& ram = rig.display.TableData(sim::Kind4Display::Table::Nuc, 0);
    // Cell 8 (bottom right, padded point 3 * 5 + 3) got the low value, cell 0 (point 6) did not.
    EXPECT_LT(ram[18], ram[6]);
    EXPECT_EQ(ram[24], 0x7FFF);  // the padding repeats the corner cell as measured
}

TEST(NucTables, AllZeroCoefficientsEndTheRunInsteadOfDividingByZero) {
    UniformityEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    e.ResetWorkData();
    e.m_gridRows = e.m_gridCols = 2;
    e.AllocateUniformityBuffers();
    // The grid counts as complete, but no coefficient was stored after the allocation, so the
    // maximum to divide by is 0.
    e.m_refCell = 4;
    const std::size_t before = rig.display.RawFrames().size();
    EXPECT_THROW(e.ComputeNucCoefficients(), int);
    EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{1});
    // The throw comes before any traffic, so the display keeps the coefficients it had.
    EXPECT_EQ(rig.display.RawFrames().size(), before);
}

// ---- verification bookkeeping ---------------------------------------------------------------------

TEST(NucVerify, CentreEntryClearedAndUniformityCapped) {
    struct Case {
        int rows;
        int columns;
        int cleared;
    };
    // The centre cell (row rows / 2, column columns / 2) is the reference itself.
    for (const Case c : {Case{7, 7, 24}, Case{5, 5, 12}, Case{3, 3, 4}, Case{3, 5, 7}, Case{5, 3, 7},
                         Case{1, 5, 2}, Case{2, 4, 6}}) {
        UniformityEngineRig rig;
        CommonAlgoNuc& e = *rig.engine;
        e.ResetWorkData();
        e.m_gridRows = c.rows;
        e.m_gridCols = c.columns;
        e.m_unifState = 4;
        e.m_refCell = -1;
        rig.world.meter.SetNoise(0.0);
        COrvaneWorkflow::GetInstance()->SetColSpace(1);
        // Every point brighter than 2400 cd/m2 and a little off the reference.
        rig.world.meter.QueueReading({2600.0, 2700.0, 2800.0});
        const int n = c.rows * c.columns;
        for (int i = 1; i <= n; ++i) rig.world.meter.QueueReading({2600.0 + i, 2700.0 + 2 * i, 2800.0});
        // With the position at -1, the first call takes the reference and moves to cell 0. Each
        // later call measures one cell, so n + 1 calls use the n + 1 queued readings.
        ASSERT_TRUE(e.VerifyGridPosition(0, 0));
        for (int i = 0; i < n; ++i) ASSERT_TRUE(e.VerifyGridPosition(0, 0));
        EXPECT_EQ(e.m_refCell, n);
        for (int i = 0; i < n; ++i) {
            // The centre cell was also measured off the reference, so its 0 comes from the
            // clearing. For 2 x 4 the index is 1 * 4 + 2 = 6.
            if (i == c.cleared) {
                EXPECT_EQ(e.m_unifCellDeltaE[i], 0.0) << c.rows << "x" << c.columns;
            } else {
                EXPECT_GT(e.m_unifCellDeltaE[i], 0.0) << c.rows << "x" << c.columns << " cell " << i;
            }
        }
        EXPECT_GT(e.m_unifMaxDeltaE, 0.0);
        // The darkest luminance is capped at 2400 while the brightest is used as measured. For 3 x
        // 3 that is 2400 / 2718, or 88 percent; without the cap it would be 99.
        EXPECT_EQ(e.m_unifLumUniformity, static_cast<int>(2400.0 / (2700.0 + 2 * n) * 100.0));
    }
}

TEST(NucVerify, PassLineAtTheLimit) {
    // An earlier point of the pass left the largest difference at the limit or just above it; the
    // last cell matches the reference.
    struct Case {
        double largest;
        const wchar_t* line;
    };
    for (const Case c : {Case{4.0, L"Result\t: PASS"}, Case{4.0001, L"Result\t: FAIL"}}) {
        UniformityEngineRig rig;
        CommonAlgoNuc& e = *rig.engine;
        e.ResetWorkData();
        e.m_gridRows = e.m_gridCols = 1;
        e.m_unifState = 4;
        e.m_refCell = -1;
        rig.world.meter.SetNoise(0.0);
        COrvaneWorkflow::GetInstance()->SetColSpace(1);
        rig.world.meter.QueueReading({180.0, 190.0, 200.0});
        rig.world.meter.QueueReading({180.0, 190.0, 200.0});
        ASSERT_TRUE(e.VerifyGridPosition(0, 0));
        // Set between the reference and the only cell. That cell equals the reference, so it
        // cannot raise the maximum, and the verdict rests on this value: 4.0 still passes.
        e.m_unifMaxDeltaE = c.largest;
        orvane::LogCapture log;
        ASSERT_TRUE(e.VerifyGridPosition(0, 0));
        EXPECT_EQ(log.Count(L"Result\t: "), 1u);
        EXPECT_TRUE(log.Contains(c.line)) << c.largest;
    }
}

TEST(NucVerify, DarkReferenceEndsThePassUnjudged) {
    // A reference without light in one component would make every difference infinite or NaN.
    for (const sim::XYZ dark : {sim::XYZ{0.0, 0.0, 0.0}, sim::XYZ{180.0, 190.0, 0.0}, sim::XYZ{0.0, 190.0, 200.0}}) {
        UniformityEngineRig rig;
        CommonAlgoNuc& e = *rig.engine;
        e.ResetWorkData();
        e.m_gridRows = e.m_gridCols = 3;
        e.m_unifState = 4;
        e.m_refCell = -1;
        rig.world.meter.SetNoise(0.0);
        COrvaneWorkflow::GetInstance()->SetColSpace(1);
        rig.world.meter.QueueReading(dark);
        EXPECT_THROW(e.VerifyGridPosition(1, 1), int);
        EXPECT_EQ(rig.world.gui.ErrorCodes(), std::vector<int>{1});
        EXPECT_EQ(e.m_unifMaxDeltaE, 0.0);
    }
}

TEST(NucVerify, MirroredFivePointPatchLiesInTheOppositeCell) {
    UniformityEngineRig rig;
    CommonAlgoNuc& e = *rig.engine;
    e.m_gridRows = e.m_gridCols = 3;
    e.m_bMirrored = 1;
    ASSERT_EQ(e.ShowUniformityPatch(0, 0, 0xFFFFFF, false), 1);
    // Cells are 640 x 360. Mirroring turns cell (0, 0) into (2, 2), which starts at 1280 and 720,
    // and the patch begins a fifth of a cell further in: 128 and 72.
    EXPECT_EQ(rig.display.Register(0xE5), 1280 + 128);
    EXPECT_EQ(rig.display.Register(0xE7), 720 + 72);
    e.m_bMirrored = 0;
    ASSERT_EQ(e.ShowUniformityPatch(1, 0, 0xFF, false), 1);
    EXPECT_EQ(rig.display.Register(0xE5), 640 + 128 - 1);
    // The patch is three fifths of the cell wide, 384 of 640 pixels, so in column 1 it ends at 640
    // + 128 + 384 = 1152.
    EXPECT_EQ(rig.display.Register(0xE6), 640 + 128 + 384);
    // The 8-bit colour component is multiplied by 4 for the register: 255 becomes 1020.
    EXPECT_EQ(rig.display.Register(0x51), 1020);
    EXPECT_EQ(rig.display.Register(0x5E), 0);
}

}  // namespace
