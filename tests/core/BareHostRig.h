#pragma once
// A display model behind the simulated host's command handler and record, on a virtual clock,
// without the rest of a world (no meter, panel or GUI): for the units that only talk to the
// display.
#include <utility>

#include "companions/Clock.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayRecord.h"

namespace bare_host {

template <class Display, class DisplaySettings>
struct BareHostRig {
    explicit BareHostRig(DisplaySettings displaySettings = {}, sim::RecordSettings recordSettings = {})
        : display(std::move(displaySettings)), record(std::move(recordSettings)) {}

    orvane::VirtualClock clock;
    orvane::ScopedClock scoped{clock};
    Display display;
    sim::DisplayRecord record;
    sim::CommandHandler handler{&display};
};

}  // namespace bare_host
