#pragma once
// Ready-made seeded worlds as the demo and the benchmark run them: one display of a given kind,
// its model known to the display-set library while the rig lives. And the meter placement on the
// window a kind-4 display lights, which the tests' own kind-4 rigs use as well.
//
//   sim::ClassicRig rig(1, seed);
//   cal.Initialize(&rig.world.handler, &rig.world.record, 0, 1, false);
#include <cstdint>

#include "companions/LFDUtility.h"
#include "sim/ClassicDisplay.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"

namespace sim {

// Model codes and names of the display-set library for the three classic kinds (index: kind).
struct ClassicModel {
    int modelCode;
    const char* name;
};
inline constexpr ClassicModel kClassicModels[4] = {
    {0, ""}, {0x45, "Dravo45"}, {0x47, "Zelt47"}, {0x43, "Tarvik43"}};

// Model code of the kind-4 display.
inline constexpr int kKind4ModelCode = 0x70;

// A classic display (kind 1..3) on the panel of this seed, with the seed's backlight.
class ClassicRig {
public:
    ClassicRig(int kind, std::uint32_t seed);

    orvane::ScopedLFDModels models;
    World world;
    ClassicDisplay& display;
};

// How a kind-4 display is built.
struct Kind4Options {
    // Its output stage linearises the panel, so its colour engine works in linear light (white
    // balance, uniformity). Off: the grey ramp shows the panel's own response (gamma, DICOM).
    bool linearOutput = true;
    bool inputTenBit = true;       // a 10-bit input (else 8-bit)
    bool idgImprovement = false;   // the record says the display stores its gamma tables itself
    // No calibration stored yet: the EEPROM's flags of a stored register list (0x81), uniformity
    // correction (0x82) and DICOM table (0x83) read 0. Off: they read as the erased EEPROM does.
    bool nothingStored = true;
};

// Puts the meter at the centre of the window the display's pattern generator lights (0xE5..0xE8
// within the active area 0x58 x 0x59); it stays where it is while the display reports no area.
void MeterToLitWindow(World& world, const Kind4Display& display);

// A kind-4 display on the panel of this seed; its backlight dims to a floor rather than to dark
// (and, for the seeds Panel::BacklightForSeed names, along a curve).
class Kind4Rig {
public:
    explicit Kind4Rig(std::uint32_t seed, const Kind4Options& options = {});

    // Puts the meter at the centre of the window the display lights up.
    void MeterToLitWindow();
    // A user who places the meter on the lit window whenever the library asks for it.
    void PlaceMeterWhenAsked();
    // A meter that follows the lit window (the user moves it with the pattern, unasked).
    void MeterFollowsLitWindow();
    // The meter stays where it is put again.
    void MeterStaysPut();

    orvane::ScopedLFDModels models;
    World world;
    Kind4Display& display;
};

}  // namespace sim
