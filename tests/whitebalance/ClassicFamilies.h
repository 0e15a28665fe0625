#pragma once
// The three classic display families as the display-set library knows them, seeded worlds for
// them, a display of a family with the white-balance engine on it, and what the tests judge the
// simulator's white by.
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "companions/LFDUtility.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"
#include "sim/ClassicDisplay.h"
#include "sim/World.h"

namespace classic_families {

struct Family {
    int kind;
    int modelCode;
    const char* modelName;
};

inline constexpr Family kFamilies[] = {{1, 0x45, "Dravo45"}, {2, 0x47, "Zelt47"}, {3, 0x43, "Tarvik43"}};

// A world whose record names the family, on the panel and meter of this seed.
inline sim::WorldSettings SettingsFor(const Family& f, std::uint32_t seed) {
    sim::WorldSettings ws;
    ws.record.modelCode = f.modelCode;
    ws.record.modelName = f.modelName;
    ws.panelSeed = seed;
    ws.meterSeed = seed + 100;
    return ws;
}

// The display's own full white at the meter, as the simulator makes it.
inline sim::XYZ SimulatedWhite(sim::World& world, sim::ClassicDisplay& display) {
    display.OnHostPatch(255, 255, 255);
    return world.LightAt(world.MeterX(), world.MeterY());
}

// One display of the family (its kind set in `ds`) in the seeded world, known to the display-set
// library while the rig lives, and the white-balance engine with the command object its
// calibration classes give it. The engine is attached by AttachEngine.
class FamilyEngineRig {
public:
    FamilyEngineRig(const Family& f, std::uint32_t seed, sim::ClassicSettings ds = {})
        : models({orvane::LFDModel{f.modelCode, f.modelName, f.kind, false, false, false, false}}),
          world(SettingsFor(f, seed)) {
        ds.kind = f.kind;
        display = &world.Emplace<sim::ClassicDisplay>(std::move(ds));
    }

    // Attaches the engine aimed at chromaticity (x, y) and this luminance (all 0: a run that is
    // handed its own target).
    void AttachEngine(double x = 0.0, double y = 0.0, int luminance = 0) {
        algo.Initialize(&world.gui, COrvaneWorkflow::GetInstance(), &world.record, &world.handler, command.get(), 0,
                        x, y, luminance, 7);
    }

    // The display's full white as the simulator makes it, at the meter's position.
    sim::XYZ White() { return SimulatedWhite(world, *display); }

    orvane::ScopedLFDModels models;
    sim::World world;
    sim::ClassicDisplay* display = nullptr;
    std::unique_ptr<IVexlCommand> command{IVexlCommandFactory::CreateInstance()};
    WhiteBalanceAlgo algo;
};

// CIE 1976 difference of a light from the white of chromaticity (x, y) at luminance Y, that
// white being the reference.
inline double DeltaEFromWhite(const sim::XYZ& c, double x, double y, double Y) {
    const double ref[3] = {x / y * Y, Y, (1.0 - x - y) / y * Y};
    const double v[3] = {c.X, c.Y, c.Z};
    double f[3];
    for (int i = 0; i < 3; ++i) f[i] = std::cbrt(v[i] / ref[i]);
    const double L = 116.0 * f[1] - 16.0 - 100.0;
    const double a = 500.0 * (f[0] - f[1]);
    const double b = 200.0 * (f[1] - f[2]);
    return std::sqrt(L * L + a * a + b * b);
}

}  // namespace classic_families
