#pragma once
// The kind-4 display the uniformity runs start from: its output stage tuned to its own seeded
// panel, and a user's matrix, offsets and backlight that every exit must give back; and the
// uniformity calibration on it.
#include <cstdint>
#include <memory>
#include <utility>

#include "companions/LFDUtility.h"
#include "orvane/adjust/LocalUniformityNuc.h"
#include "sim/Kind4Display.h"
#include "sim/Panel.h"
#include "sim/Rigs.h"
#include "sim/World.h"

namespace uniformity_rig {

constexpr int kModel = 0x70;
constexpr int kInitialMatrix[9] = {0x8123, 0x0100, 0x0000, 0x0000, 0xFFFF, 0x0040, 0x0000, 0x0000, 0xF000};
// Low seven bits set on purpose: the colour-value scale (value / 128) would lose them.
constexpr int kInitialOffsets[3] = {0x01FF, 0x007F, 0x0300};
constexpr int kInitialBacklight = 70;

// The display's output stage is tuned to its own (seeded) panel, so its colour engine works in
// linear light.
inline sim::Kind4Settings TunedTo(const sim::Panel& panel) {
    sim::Kind4Settings s;
    s.panelResponse = panel.Params().gamma;
    return s;
}

// The user's values the run finds in the display.
inline void LoadUserValues(sim::Kind4Display& display) {
    for (int i = 0; i < 9; ++i) display.SetRegister(0x40 + i, kInitialMatrix[i]);
    for (int i = 0; i < 3; ++i) display.SetRegister(0x55 + i, kInitialOffsets[i]);
    display.OnCommand(0x58, {static_cast<std::uint8_t>(kInitialBacklight)});
}

// That display in the world, known to the display-set library while the rig lives, and the
// uniformity calibration (on the heap: it holds the large engine). Attach initialises the
// calibration on the display.
class UniformityCalRig {
public:
    UniformityCalRig(const orvane::LFDModel& model, sim::WorldSettings worldSettings)
        : models({model}),
          world(std::move(worldSettings)),
          display(world.Emplace<sim::Kind4Display>(TunedTo(world.panel))),
          cal(std::make_unique<LocalUniformityNuc>()) {
        LoadUserValues(display);
    }

    // For the video wall position `wall`; `sourceStatus`: the run switches the source status.
    void Attach(int wall, bool sourceStatus) {
        cal->Initialize(&world.handler, &world.record, 0, wall, sourceStatus);
        cal->SetCalibrationGUIHelper(&world.gui);
    }

    void MeterToWindow() { sim::MeterToLitWindow(world, display); }

    orvane::ScopedLFDModels models;
    sim::World world;
    sim::Kind4Display& display;
    std::unique_ptr<LocalUniformityNuc> cal;
};

}  // namespace uniformity_rig
