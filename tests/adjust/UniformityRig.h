#pragma once
// The kind-4 display the uniformity runs start from: its output stage tuned to its own seeded
// panel, and a user's matrix, offsets and backlight that every exit must give back.
#include <cstdint>

#include "sim/Kind4Display.h"
#include "sim/Panel.h"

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

}  // namespace uniformity_rig
