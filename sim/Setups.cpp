/*
 * Builds seeded worlds with a classic or kind-4 display, setting the model, then the world, then
 * the display. The classic setup leaves the backlight curve at its default whatever the seed.
 */
#include "sim/Setups.h"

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

ClassicSettings ClassicOfKind(int kind) {
    ClassicSettings ds;
    ds.kind = kind;
    return ds;
}

Kind4Settings Kind4WithFloor() {
    Kind4Settings ds;
    // Set here for every seed, since no seeded curve is applied in these setups.
    ds.backlightFloor = 0.03;
    return ds;
}

}  // namespace

ClassicSetup::ClassicSetup(int kind, std::uint32_t seed)
    : models({orvane::LFDModel{kClassicModels[kind].modelCode, kClassicModels[kind].name, kind}}),
      world(SeededSettings(kClassicModels[kind].modelCode, kClassicModels[kind].name, seed)),
      display(world.Emplace<ClassicDisplay>(ClassicOfKind(kind))) {}

Kind4Setup::Kind4Setup(std::uint32_t seed)
    : models({orvane::LFDModel{kKind4ModelCode, "", 4}}),
      world(SeededSettings(kKind4ModelCode, nullptr, seed)),
      display(world.Emplace<Kind4Display>(Kind4WithFloor())) {
    // Exponent 1 makes the panel's response equal to its drive, replacing the seeded gammas.
    world.panel.MutableParams().gamma = {1.0, 1.0, 1.0};
}

}  // namespace sim
