/*
 * Assembles complete simulated worlds from a seed and, for kind 4, a set of options. Each rig
 * registers its model, builds the world from its settings and then puts the display in, keeping a
 * reference to it. The kind-4 rig can also tie the meter to the lit window, through callbacks that
 * change the world's meter position.
 */
#include "sim/Rigs.h"

namespace sim {
namespace {

// A null name keeps the record's own model name.
WorldSettings SeededSettings(int modelCode, const char* modelName, std::uint32_t seed) {
    WorldSettings ws;
    ws.record.modelCode = modelCode;
    if (modelName != nullptr) ws.record.modelName = modelName;
    ws.panelSeed = seed;
    ws.meterSeed = seed + 100;
    return ws;
}

WorldSettings Kind4World(std::uint32_t seed, const Kind4Options& o) {
    WorldSettings ws = SeededSettings(kKind4ModelCode, nullptr, seed);
    if (o.idgImprovement) {
        ws.record.hasFeatureInfo = true;
        ws.record.supportsIdgImprovement = true;
    }
    return ws;
}

ClassicSettings ClassicOfKind(int kind, std::uint32_t seed) {
    ClassicSettings ds;
    ds.kind = kind;
    ds.backlightCurve = Panel::BacklightForSeed(seed);
    return ds;
}

Kind4Settings Kind4DisplaySettings(const Kind4Options& o, std::uint32_t seed) {
    Kind4Settings ds = DimmableDisplay();
    const BacklightCurve seeded = Panel::BacklightForSeed(seed);
    // A linear seeded curve is skipped, so the one DimmableDisplay set stays in force.
    if (!seeded.Linear()) ds.backlightCurve = seeded;
    ds.inputTenBit = o.inputTenBit ? 1 : 0;
    return ds;
}

}  // namespace

// The kind indexes kClassicModels unchecked, so it must lie within the table. The display
// reference points into the world's model and dangles once another model is put in.
ClassicRig::ClassicRig(int kind, std::uint32_t seed)
    : models({orvane::LFDModel{kClassicModels[kind].modelCode, kClassicModels[kind].name, kind}}),
      world(SeededSettings(kClassicModels[kind].modelCode, kClassicModels[kind].name, seed)),
      display(world.Emplace<ClassicDisplay>(ClassicOfKind(kind, seed))) {}

Kind4Rig::Kind4Rig(std::uint32_t seed, const Kind4Options& options)
    : models({orvane::LFDModel{kKind4ModelCode, "", 4}}),
      world(Kind4World(seed, options)),
      display(world.Emplace<Kind4Display>(Kind4DisplaySettings(options, seed))) {
    // With exponent 1 the response equals the drive; the other panel parameters stay as the seed
    // drew them.
    if (options.linearOutput) world.panel.MutableParams().gamma = {1.0, 1.0, 1.0};
    if (options.nothingStored)
        for (int flag : {0x81, 0x82, 0x83}) display.SetEeprom(flag, 0);
}

void MeterToLitWindow(World& world, const Kind4Display& display) {
    const double w = display.Register(0x58), h = display.Register(0x59);
    if (w <= 0.0 || h <= 0.0) return;
    // The window's midpoint as a fraction of the area: edges 100 and 300 in a width of 800 give
    // 0.25.
    world.SetMeterPosition((display.Register(0xE5) + display.Register(0xE6)) / 2.0 / w,
                           (display.Register(0xE7) + display.Register(0xE8)) / 2.0 / h);
}

// The qualifier is needed because the member's name hides the free function.
void Kind4Rig::MeterToLitWindow() { sim::MeterToLitWindow(world, display); }

void Kind4Rig::PlaceMeterWhenAsked() {
    world.gui.OnWaitForUser([this] { MeterToLitWindow(); });
}

void Kind4Rig::MeterFollowsLitWindow() {
    world.meter.SetLightSource([this] {
        // The meter moves first, so the light below is taken at the new position.
        MeterToLitWindow();
        return world.LightAt(world.MeterX(), world.MeterY());
    });
}

void Kind4Rig::MeterStaysPut() {
    world.gui.OnWaitForUser({});
    world.meter.SetLightSource([this] { return world.LightAt(world.MeterX(), world.MeterY()); });
}

}  // namespace sim
