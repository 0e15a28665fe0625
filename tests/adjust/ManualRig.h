#pragma once
// A display in the simulated world, known to the display-set library while the rig lives, and a
// ManualCalibration (on the heap: it holds the large engine). Attach initialises the calibration
// on the display and empties the handler's log, so a test sees only what it does itself.
#include <memory>
#include <utility>

#include "companions/LFDUtility.h"
#include "orvane/adjust/ManualCalibration.h"
#include "sim/World.h"

namespace manual_rig {

template <class Display, class DisplaySettings>
class ManualRig {
public:
    ManualRig(const orvane::LFDModel& model, sim::WorldSettings worldSettings, DisplaySettings displaySettings)
        : models({model}),
          world(std::move(worldSettings)),
          display(world.Emplace<Display>(std::move(displaySettings))),
          cal(std::make_unique<ManualCalibration>()) {}

    // For the video wall position `wall`; `sourceStatus`: the calibration switches the source
    // status around its writes.
    void Attach(int wall, bool sourceStatus) {
        cal->Initialize(&world.handler, &world.record, 0, wall, sourceStatus);
        world.handler.ClearLog();
    }

    orvane::ScopedLFDModels models;
    sim::World world;
    Display& display;
    std::unique_ptr<ManualCalibration> cal;
};

}  // namespace manual_rig
