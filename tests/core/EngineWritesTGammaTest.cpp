// The engine's T-gamma tables: one channel's power-law table written through the table RAM, and
// the three tables written into the bank that is not shown and then selected.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "tests/core/EngineTest.h"

using enginetest::Model;
using enginetest::MeterlessEngineRig;

namespace {

using Table = sim::Kind4Display::Table;

// The setting appears in register 0xF2, from which the engine learns whether to build a table for
// 10-bit (1) or 8-bit (0) input.
sim::Kind4Settings InputBits(int tenBit) {
    sim::Kind4Settings s;
    s.inputTenBit = tenBit;
    return s;
}

// Runs the table methods against a simulated display with two banks. Register 0xF5 picks the bank
// being written, 0xF6 the one shown, and 0x20 switches the tables on.
class EngineTGamma : public ::testing::Test {
protected:
    // Defaults to model 0x70 and 10-bit input; the derived fixtures change one of the two each.
    explicit EngineTGamma(int model = 0x70, int tenBit = 1) : rig(Model(model), InputBits(tenBit)) {}
    void SetUp() override {
        ASSERT_TRUE(rig.InitAndReadGeometry());
        // Each channel gets a usable gamma up front, so tests set only those they care about.
        engine().m_e_gamma_r = engine().m_e_gamma_g = engine().m_e_gamma_b = 2.2;
    }
    CommonAlgoNuc& engine() { return *rig.engine; }
    std::size_t FramesSoFar() const { return rig.display.RawFrames().size(); }

    // Refuses every frame for which pick is true (so the transport's repetitions fail too).
    void Refuse(std::function<bool(const sim::RegisterAccess&)> pick) {
        // The predicate is copied into the hook, which outlives this call. It must not capture
        // locals by reference that are gone when frames arrive.
        rig.display.SetAccessFaultHook([pick](const sim::RegisterAccess& a) {
            return pick(a) ? sim::Kind4RawFault{sim::Kind4RawFault::Kind::Refuse} : sim::Kind4RawFault{};
        });
    }
    static bool SingleWrite(const sim::RegisterAccess& a, int reg) {
        return a.sub == 0x90 && a.values.size() == 1 && a.address == reg;
    }
    // The value matters for register 1, where one number selects a channel's table and 0 ends the
    // selection, so a test can refuse either step alone.
    static bool SingleWrite(const sim::RegisterAccess& a, int reg, int value) {
        return SingleWrite(a, reg) && a.Value() == value;
    }
    // Counts attempts, including refused frames and their repetitions, so an exact count makes
    // sense only when nothing is refused.
    std::size_t FramesWithSub(std::uint8_t sub, std::size_t first = 0) const {
        std::size_t n = 0;
        for (const sim::RegisterAccess& a : rig.display.RegisterAccesses()) {
            if (a.frame >= first && a.sub == sub) ++n;
        }
        return n;
    }
    // True for an attempted write even if the display refused it. The second argument keeps this
    // apart from the overload that returns a table.
    bool Written(int reg, std::size_t first) const {
        for (const sim::RegisterAccess& a : rig.display.RegisterAccesses()) {
            if (a.frame >= first && SingleWrite(a, reg)) return true;
        }
        return false;
    }
    // Looks in the bank that 0xF5 names at the moment of the call, so it must be called before
    // that register changes. The result refers to the display's own data and is not a copy.
    const std::vector<int>& Written(int channel) const {
        return rig.display.TableData(Table::TGamma, channel, rig.display.Register(0xF5));
    }

    MeterlessEngineRig rig;
};

class EngineTGamma8Bit : public EngineTGamma {
protected:
    EngineTGamma8Bit() : EngineTGamma(0x70, 0) {}
};

class EngineTGamma4E : public EngineTGamma {
protected:
    EngineTGamma4E() : EngineTGamma(0x4E) {}
};

// One expected table entry, so that a few telling points stand for the whole curve.
struct Sample {
    int index;
    int value;
};

}  // namespace

// ---- OnBGammaRGB -----------------------------------------------------------------------------------

TEST_F(EngineTGamma, TenBitTablesReachTheChosenChannel) {
    struct Case {
        double gamma;
        std::vector<Sample> samples;
    };
    // The samples fit 65535 * (i / 1023) ^ gamma, rounded, plus 1 and limited to 0xFFC0. For gamma
    // 1.0, i = 1 gives 64.06, so 64 + 1 = 65, and i = 1022 gives 65470.9, so 65471 + 1 = 65472,
    // which is just 0xFFC0. For gamma 2.2, i = 512 gives 14293.6, so 14295.
    const Case cases[] = {
        {2.2, {{0, 1}, {1, 1}, {2, 1}, {512, 14295}, {1022, 65395}, {1023, 0xFFC0}}},
        {1.0, {{0, 1}, {1, 65}, {1022, 0xFFC0}, {1023, 0xFFC0}}},
    };
    for (const Case& c : cases) {
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << ", channel " << channel);
            // Alternating the write bank shows that OnBGammaRGB fills whichever bank is selected
            // and does not choose one itself.
            rig.display.SetRegister(0xF5, channel % 2);
            // The other two channels get 3.0, so using the wrong channel's gamma would give
            // different samples.
            engine().m_e_gamma_r = engine().m_e_gamma_g = engine().m_e_gamma_b = 3.0;
            double* gammas[3] = {&engine().m_e_gamma_r, &engine().m_e_gamma_g, &engine().m_e_gamma_b};
            *gammas[channel] = c.gamma;
            ASSERT_TRUE(engine().OnBGammaRGB(channel));
            const std::vector<int>& table = Written(channel);
            for (const Sample& s : c.samples) EXPECT_EQ(table[static_cast<std::size_t>(s.index)], s.value) << s.index;
            // All 1024 values arrived, rising, and the selection was taken back.
            EXPECT_EQ(rig.display.TableWritePosition(), 0);
            // While register 1 is nonzero a table stays selected, so it must be back at 0 before
            // other writes follow.
            EXPECT_EQ(rig.display.Register(0x01), 0);
            // Equal neighbours are allowed: the 2.2 curve begins 1, 1, 1 and the 1.0 curve ends
            // with 0xFFC0 twice.
            for (std::size_t i = 1; i < table.size(); ++i) ASSERT_GE(table[i], table[i - 1]) << i;
        }
    }
}

// The 8-bit samples fit 0xFF00 * (i / 255) ^ 2.2 without the added 1: i = 128 gives 14330. Entry
// 256 repeats the last value, and the rest of the 1024 entries are 0.
TEST_F(EngineTGamma8Bit, EightBitTableEndsAtEntry256) {
    ASSERT_TRUE(engine().OnBGammaRGB(1));
    EXPECT_EQ(engine().reg_in_bit, 0);
    const std::vector<int>& table = Written(1);
    for (const Sample s : {Sample{0, 0}, Sample{1, 0}, Sample{128, 14330}, Sample{255, 0xFF00},
                           Sample{256, 0xFF00}, Sample{257, 0}, Sample{1023, 0}}) {
        EXPECT_EQ(table[static_cast<std::size_t>(s.index)], s.value) << s.index;
    }
}

TEST_F(EngineTGamma, EveryTableBuildReadsTheInputWidthAgain) {
    // Changing the register between two builds shows that the width is not remembered from the
    // first one.
    rig.display.SetRegister(0xF2, 0);
    ASSERT_TRUE(engine().OnBGammaRGB(0));
    EXPECT_EQ(engine().reg_in_bit, 0);
    EXPECT_EQ(Written(0)[256], 0xFF00);
    rig.display.SetRegister(0xF2, 1);
    ASSERT_TRUE(engine().OnBGammaRGB(0));
    EXPECT_EQ(engine().reg_in_bit, 1);
    EXPECT_EQ(Written(0)[1023], 0xFFC0);
}

TEST_F(EngineTGamma, UnreadableInputWidthKeepsTheLastOne) {
    // The display itself reports 1 here, so a table of the 8-bit form can only come from the kept
    // value.
    engine().reg_in_bit = 0;  // as last reported
    Refuse([](const sim::RegisterAccess& a) {
        return a.sub == 0x10 && a.address == 0xF2;
    });
    ASSERT_TRUE(engine().OnBGammaRGB(2));
    EXPECT_EQ(engine().reg_in_bit, 0);
    EXPECT_EQ(Written(2)[256], 0xFF00);
    // A 10-bit table would have a nonzero value at this index.
    EXPECT_EQ(Written(2)[257], 0);
}

// The channel is checked before anything is sent, so not even the input width is read for -1 or 3.
TEST_F(EngineTGamma, NoSuchChannelWritesNothing) {
    for (int channel : {-1, 3}) {
        const std::size_t first = FramesSoFar();
        EXPECT_FALSE(engine().OnBGammaRGB(channel));
        EXPECT_EQ(FramesSoFar(), first);
    }
}

TEST_F(EngineTGamma, TableGoesAsOneBurstOnOtherModels) {
    const std::size_t first = FramesSoFar();
    ASSERT_TRUE(engine().OnBGammaRGB(0));
    EXPECT_EQ(rig.display.BurstsCompleted(), 1);
    // The 1024 values travel in 32 frames of sub 0x92, and none uses the block write of model
    // 0x4E.
    EXPECT_EQ(FramesWithSub(0x92, first), 32u);
    EXPECT_EQ(FramesWithSub(0x91, first), 0u);
}

// Only the way of sending differs on this model; the values sampled below match those of the
// burst.
TEST_F(EngineTGamma4E, TableGoesAsABlockWriteOnModel4E) {
    const std::size_t first = FramesSoFar();
    ASSERT_TRUE(engine().OnBGammaRGB(1));
    EXPECT_EQ(rig.display.BurstsCompleted(), 0);
    EXPECT_EQ(FramesWithSub(0x92, first), 0u);
    EXPECT_EQ(FramesWithSub(0x91, first), 32u);
    // The transport waits for every block packet up to 2000 ms.
    for (const auto& call : rig.handler.CallsOf(0xE1)) {
        // Byte 4 of the call data is the sub code. The reads and single writes among the calls are
        // skipped, as the 2000 ms apply to block packets.
        if (call.data[4] == 0x91) {
            EXPECT_EQ(call.timeoutMs, 2000);
        }
    }
    EXPECT_EQ(Written(1)[1023], 0xFFC0);
    EXPECT_EQ(Written(1)[512], 14295);
}

// Any failing step makes the result false, but the state left behind depends on the step. Channel
// 2 is selected by writing 4 to register 1.
TEST_F(EngineTGamma, OnBGammaRGBFailureRules) {
    struct Case {
        const char* name;
        std::function<bool(const sim::RegisterAccess&)> refuse;
        int selectAfter;  // register 1 afterwards
        bool tableSent;
    };
    // A refused select sends no table at all. A refused deselect leaves register 1 at 4, with the
    // table already delivered.
    const Case cases[] = {
        {"select", [](const sim::RegisterAccess& a) { return SingleWrite(a, 0x01, 4); }, 0, false},
        // A failed table still ends the selection, so later writes do not land in the table.
        {"table", [](const sim::RegisterAccess& a) { return a.sub == 0x92; }, 0, true},
        {"deselect", [](const sim::RegisterAccess& a) { return SingleWrite(a, 0x01, 0); }, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a start without a selection, or a 4 left over could not be told from one
        // set by this call.
        rig.display.SetRegister(0x01, 0);
        Refuse(c.refuse);
        const std::size_t first = FramesSoFar();
        EXPECT_FALSE(engine().OnBGammaRGB(2));
        EXPECT_EQ(rig.display.Register(0x01), c.selectAfter);
        // Refused table frames count as sent, which is why the "table" case expects true.
        EXPECT_EQ(FramesWithSub(0x92, first) > 0, c.tableSent);
    }
}

// ---- WriteTGammaLUT --------------------------------------------------------------------------------

TEST_F(EngineTGamma, TablesGoToTheHiddenBankWhichIsThenShown) {
    struct Case {
        int shown;
        int written;
    };
    // Green differs from the other two, so tables swapped between channels would be noticed.
    engine().m_e_gamma_r = 2.2;
    engine().m_e_gamma_g = 1.0;
    engine().m_e_gamma_b = 2.2;
    // Bank 0 leads to bank 1, and any other reading, such as 2, leads to bank 0.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
        SCOPED_TRACE(c.shown);
        rig.display.SetRegister(0xF6, c.shown);
        // Switched off first, so that finding the tables enabled proves the call did it.
        rig.display.SetRegister(0x20, 0);
        // A copy is needed here: a reference would follow later changes and the comparison below
        // could never fail.
        const std::vector<int> before = rig.display.TableData(Table::TGamma, 0, c.shown & 1);

        ASSERT_TRUE(engine().WriteTGammaLUT());

        EXPECT_EQ(rig.display.Register(0xF5), c.written);
        EXPECT_EQ(rig.display.Register(0xF6), c.written);
        EXPECT_TRUE(rig.display.TGammaEnabled());
        EXPECT_EQ(rig.display.ShownTGamma(0)[512], 14295);
        EXPECT_EQ(rig.display.ShownTGamma(1)[1], 65);
        EXPECT_EQ(rig.display.ShownTGamma(2)[1023], 0xFFC0);
        // For the reading 2 the low bit is 0, the same bank that gets written, so there is no
        // untouched bank to compare.
        if ((c.shown & 1) != c.written) {
            // The bank that was shown is left alone.
            EXPECT_EQ(rig.display.TableData(Table::TGamma, 0, c.shown & 1), before);
        }
    }
}

// Each call reads the shown bank again and takes the other one, so a new set of tables does not
// overwrite the set on screen.
TEST_F(EngineTGamma, SuccessiveWritesAlternateBanks) {
    engine().m_e_gamma_r = engine().m_e_gamma_g = engine().m_e_gamma_b = 1.0;
    ASSERT_TRUE(engine().WriteTGammaLUT());
    EXPECT_EQ(rig.display.Register(0xF6), 1);
    engine().m_e_gamma_r = engine().m_e_gamma_g = engine().m_e_gamma_b = 2.2;
    ASSERT_TRUE(engine().WriteTGammaLUT());
    EXPECT_EQ(rig.display.Register(0xF6), 0);
    // The previous tables stay in the other bank.
    EXPECT_EQ(rig.display.TableData(Table::TGamma, 1, 1)[1], 65);
    // Entry 1 tells the curves apart: 65 for gamma 1.0 and 1 for 2.2.
    EXPECT_EQ(rig.display.ShownTGamma(1)[1], 1);
    // The bank select settles before the first table.
    bool waited = false;
    // Looks for a wait of 32 ms anywhere in the run, not for its position in the sequence.
    for (const auto& w : rig.clock.Waits()) waited = waited || w.milliseconds == 32;
    EXPECT_TRUE(waited);
}

TEST_F(EngineTGamma, UnreadableShownBankCountsAsBankZero) {
    // Bank 1 is set although the engine will not get to see it. A successful read would have led
    // to bank 0, so ending at 1 shows that the failed read was taken as 0.
    rig.display.SetRegister(0xF6, 1);
    Refuse([](const sim::RegisterAccess& a) {
        return a.sub == 0x10 && a.address == 0xF6;
    });
    ASSERT_TRUE(engine().WriteTGammaLUT());
    EXPECT_EQ(rig.display.Register(0xF5), 1);
    EXPECT_EQ(rig.display.Register(0xF6), 1);
}

// The order is write bank, red, green, blue, shown bank, enable. Selecting the shown bank after
// all tables means a failure on the way leaves 0xF6 as it was.
TEST_F(EngineTGamma, WriteTGammaLUTFailuresKeepTheOldTablesShown) {
    struct Case {
        const char* name;
        std::function<bool(const sim::RegisterAccess&)> refuse;
        int bursts;   // tables completed
        bool enable;  // 0x20 written
    };
    // The burst counts follow from that order: none if the bank select fails, one (red) if green
    // cannot be selected, and three if only the switch to the new bank is refused.
    const Case cases[] = {
        {"write bank", [](const sim::RegisterAccess& a) { return SingleWrite(a, 0xF5); }, 0, false},
        {"green table", [](const sim::RegisterAccess& a) { return SingleWrite(a, 0x01, 2); }, 1, false},
        {"read bank", [](const sim::RegisterAccess& a) { return SingleWrite(a, 0xF6); }, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.display.SetRegister(0xF5, 0);
        rig.display.SetRegister(0xF6, 0);
        rig.display.SetRegister(0x20, 0);
        Refuse(c.refuse);
        // The counter runs on across the cases, so the difference is what belongs to this call.
        const int bursts = rig.display.BurstsCompleted();
        const std::size_t first = FramesSoFar();
        EXPECT_FALSE(engine().WriteTGammaLUT());
        EXPECT_EQ(rig.display.Register(0xF6), 0);
        EXPECT_EQ(rig.display.BurstsCompleted() - bursts, c.bursts);
        EXPECT_EQ(Written(0x20, first), c.enable);
    }
}

// Enabling is the last step, so its failure makes the result false without undoing the bank switch
// before it.
TEST_F(EngineTGamma, RefusedEnableIsReported) {
    Refuse([](const sim::RegisterAccess& a) { return SingleWrite(a, 0x20); });
    EXPECT_FALSE(engine().WriteTGammaLUT());
    // The new tables are selected all the same.
    EXPECT_EQ(rig.display.Register(0xF6), 1);
    EXPECT_FALSE(rig.display.TGammaEnabled());
}
