// A table whose burst reached the display but whose last reply went missing: the display's write
// position has moved on, so the burst sent again must not land behind the first copy. The table
// the display then holds is the one a clean send leaves.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "tests/core/EngineTest.h"

using enginetest::Model;
using enginetest::MeterlessEngineRig;
using Table = sim::Kind4Display::Table;

namespace {

// D-gamma LUTs with a different content per channel and per burst of 512.
std::vector<int> Lut(int channel) {
    std::vector<int> lut(4096);
    for (int i = 0; i < 4096; ++i) lut[static_cast<std::size_t>(i)] = (i * 16 + channel * 0x1111) & 0xFFFF;
    return lut;
}

bool SendLuts(MeterlessEngineRig& rig) {
    const std::array<std::vector<int>, 3> luts = {Lut(0), Lut(1), Lut(2)};
    return rig.engine->AllIDGSend(luts[0].data(), luts[1].data(), luts[2].data(), 4096);
}

bool SendNuc(MeterlessEngineRig& rig) {
    std::vector<double> r(81), g(81), b(81);
    for (int i = 0; i < 81; ++i) {
        r[static_cast<std::size_t>(i)] = 0.5 + i / 200.0;
        g[static_cast<std::size_t>(i)] = 0.9 - i / 300.0;
        b[static_cast<std::size_t>(i)] = 0.25 + i / 400.0;
    }
    return rig.engine->NucAllSend(1, 7, 7, r.data(), g.data(), b.data()) == 1;  // 9 x 9 grid points
}

// The reply to the last packet of one burst is lost `times` times: the burst that a table's
// select starts, with `firstValue` as its first value (-1: the first such burst).
void LoseLastReply(MeterlessEngineRig& rig, int select, int firstValue, int times) {
    auto left = std::make_shared<int>(times);
    rig.display.SetAccessFaultHook([&rig, select, firstValue, left](const sim::RegisterAccess& a) {
        const bool picked = a.sub == 0x92 && a.burstStart && rig.display.Register(0x01) == select &&
                            (firstValue < 0 || (!a.values.empty() && a.values.front() == firstValue));
        if (picked && *left > 0) {
            --*left;
            // This frame is the handler's latest call; the burst's last packet follows burstPacket calls on.
            const int now = rig.handler.RawFrames() + rig.handler.DisplayCommands() - 1;
            rig.handler.Faults().AtCall(now + a.burstPacket, {sim::Fault::Kind::LostReply});
        }
        return sim::Kind4RawFault{};
    });
}

struct Case {
    const char* what;
    Table table;
    int select;
    int firstValue;
    int times;  // one loss: the transport writes the burst again; five: it gives up and the run repeats it
    int entries;  // the entries of the table that the display uses
    std::function<bool(MeterlessEngineRig&)> run;
};

std::vector<std::vector<int>> LiveTables(const sim::Kind4Display& display, Table table, int entries) {
    std::vector<std::vector<int>> out;
    for (int bank = 0; bank < 2; ++bank) {
        for (int c = 0; c < 3; ++c) {
            const std::vector<int>& t = display.TableData(table, c, bank);
            out.emplace_back(t.begin(), t.begin() + entries);
        }
    }
    return out;
}

TEST(TableStartsOver, ABurstSentAgainLeavesTheTableOfACleanSend) {
    const Case cases[] = {
        {"T-gamma green", Table::TGamma, 0x02, -1, 1, 1024, [](MeterlessEngineRig& r) { return r.engine->WriteTGammaLUT(); }},
        {"D-gamma set-up, red", Table::Idg, 0x08, -1, 1, 4096, [](MeterlessEngineRig& r) { return r.engine->InitialIDGSend(); }},
        {"D-gamma LUT, green first burst", Table::Idg, 0x10, 0x1111, 1, 4096, SendLuts},
        {"D-gamma LUT, red fourth burst", Table::Idg, 0x08, 3 * 512 * 16, 1, 4096, SendLuts},
        {"D-gamma LUT, red fourth burst on every try", Table::Idg, 0x08, 3 * 512 * 16, 5, 4096, SendLuts},
        {"NUC blue", Table::Nuc, 0x100, -1, 1, 81, SendNuc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterlessEngineRig clean(Model(0x70));
        ASSERT_TRUE(clean.InitAndReadGeometry());
        ASSERT_TRUE(c.run(clean));

        MeterlessEngineRig rig(Model(0x70));
        ASSERT_TRUE(rig.InitAndReadGeometry());
        LoseLastReply(rig, c.select, c.firstValue, c.times);
        EXPECT_TRUE(c.run(rig));
        EXPECT_GT(rig.display.BurstsCompleted(), clean.display.BurstsCompleted());
        EXPECT_TRUE(LiveTables(rig.display, c.table, c.entries) == LiveTables(clean.display, c.table, c.entries));
        EXPECT_EQ(rig.display.Register(0x01), 0);
    }
}

}  // namespace
