#pragma once
// A kind-4 display in the simulated world and an engine (on the heap: it is large) with the
// command object the calibration classes hand it. Attach initialises the engine on the display;
// a rig that clears the engine's work data does that first.
#include <memory>
#include <utility>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"

namespace kind4_engine {

class Kind4EngineRig {
public:
    explicit Kind4EngineRig(sim::WorldSettings worldSettings = {}, sim::Kind4Settings displaySettings = {})
        : world(std::move(worldSettings)), display(world.Emplace<sim::Kind4Display>(displaySettings)) {}
    ~Kind4EngineRig() { delete command; }
    Kind4EngineRig(const Kind4EngineRig&) = delete;
    Kind4EngineRig& operator=(const Kind4EngineRig&) = delete;

    // The engine on the display, for the video wall position `wall`.
    void Attach(int wall) {
        engine->Initialize(&world.gui, COrvaneWorkflow::GetInstance(), &world.handler, &world.record, command, 0,
                           wall);
    }

    sim::World world;
    sim::Kind4Display& display;
    IVexlCommand* command = IVexlCommandFactory::CreateInstance();
    std::unique_ptr<CommonAlgoNuc> engine = std::make_unique<CommonAlgoNuc>();
};

}  // namespace kind4_engine
