#pragma once
// A classic display on the simulated host with an AutoCalibration set up as a host would do it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/whitebalance/AutoCalibration.h"
#include "sim/ClassicDisplay.h"
#include "sim/World.h"
#include "tests/whitebalance/ClassicFamilies.h"

namespace autocal_test {

using classic_families::DeltaEFromWhite;
using classic_families::Family;

inline const Family kKind1 = classic_families::kFamilies[0];
inline const Family kKind2 = classic_families::kFamilies[1];
inline const Family kKind3 = classic_families::kFamilies[2];

// Gains, offsets and backlight a user left in the display, by kind: what a revert must bring back.
inline sim::ClassicSettings UserSettings(int kind) {
    sim::ClassicSettings s;
    s.kind = kind;
    switch (kind) {
        case 2:
            s.gains = {96, 90, 99};
            s.offsets = {101, 99, 100};
            break;
        case 3:
            s.gains = {-3, -9, -1};
            s.offsets = {1, 0, -1};
            break;
        default:
            s.gains = {124, 119, 127};
            s.offsets = {129, 127, 128};
            break;
    }
    s.valueE1 = 3;
    s.valueF1 = 5;
    s.backlight = 80;
    return s;
}

inline sim::WorldSettings WorldFor(const Family& f, std::uint32_t seed) {
    sim::WorldSettings ws = classic_families::SettingsFor(f, seed);
    ws.record.setId = 4;
    return ws;
}

class AutoCalRig {
public:
    AutoCalRig(const Family& f, std::uint32_t seed, sim::ClassicSettings ds, int tableKind = 0)
        : models({orvane::LFDModel{f.modelCode, f.modelName, tableKind != 0 ? tableKind : f.kind, false, false, false,
                                   false}}),
          world(WorldFor(f, seed)) {
        display = &world.Emplace<sim::ClassicDisplay>(std::move(ds));
        cal.Initialize(&world.handler, &world.record, 0, kWallIndex, false);
        cal.SetCalibrationGUIHelper(&world.gui);
        SetTarget(0.3127, 0.3290, 200);
        if (COrvaneWorkflow* wf = COrvaneWorkflow::GetInstance()) wf->SetMaxPossibleValues(0, 0, 0);
    }

    void SetTarget(double x, double y, int luminance, int cct = 6500) {
        AutoCalibTargetData t;
        t.x = x;
        t.y = y;
        t.luminance = luminance;
        t.colourTemperature = cct;
        t.maxLuminance = 1000;
        cal.SetTargetValues(t);
    }

    // The display's own full white at the meter, as the simulator makes it.
    sim::XYZ White() { return classic_families::SimulatedWhite(world, *display); }

    std::array<int, 3> Gains() const { return {display->Gain(0), display->Gain(1), display->Gain(2)}; }
    std::array<int, 3> Offsets() const { return {display->Offset(0), display->Offset(1), display->Offset(2)}; }

    // Correction passes the run made, from its progress reports.
    int Passes() const {
        int n = 0;
        for (const auto& p : world.gui.Progress())
            if (p[0] == 3 && p[2] == 3 && p[1] >= 43) ++n;
        return n;
    }

    // Length-0 0xFE commands (the record fetches the display's values after each gain triple).
    int Refreshes() const {
        int n = 0;
        for (const auto& c : world.handler.CallsOf(0xFE))
            if (c.op == sim::HandlerCall::Op::Send && c.data.empty()) ++n;
        return n;
    }

    static constexpr int kWallIndex = 6;
    orvane::ScopedLFDModels models;
    sim::World world;
    sim::ClassicDisplay* display = nullptr;
    AutoCalibration cal;
};

}  // namespace autocal_test
