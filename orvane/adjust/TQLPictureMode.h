#pragma once
// The picture-mode rule of the TQL run, shared by its preparation and its gain search; private to
// adjust/.
#include "orvane/core/DisplayCommands.h"

namespace orvane {

// Picture mode 5 for modes 5 and below, else 0x16; the preparation gives the display 100 ms to
// settle after a reply.
inline constexpr PictureModeRule kTqlPictureMode{5, 100};
// The gain search sets it again without a wait.
inline constexpr PictureModeRule kTqlGainSearchPictureMode{5, 0};

}  // namespace orvane
