/*
 * Measures process CPU time, reads the light as the meter or the simulator sees it, and sets up a
 * run's faults before it and lifts the display's after it.
 */
#include "demo/Host.h"

#include <ctime>

namespace demo {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

sim::XYZ MeterSees(sim::World& world) {
    if (world.meter.Disconnected()) return world.LightAt(world.MeterX(), world.MeterY());
    world.meter.SetColorSpace(1);
    float v[3] = {0.0f, 0.0f, 0.0f};
    world.meter.Measure(v, 0, 0, 0);
    return {v[0], v[1], v[2]};
}

COrvaneWorkflow* ArmRun(const Options& o, sim::World& world) {
    if (o.faults.stopAtPoll) world.gui.StopAfterPolls(*o.faults.stopAtPoll);
    // The fault counts from the run's start, the meter from its own: after 12 readings,
    // meter-fail:3 passes 15. The display's call count below is shifted likewise.
    if (o.faults.meterFailAt) world.meter.FailFromReading(world.meter.Readings() + *o.faults.meterFailAt);
    if (o.faults.silentFromCall)
        world.handler.Faults().StopFromCall(static_cast<int>(world.handler.Calls().size()) + *o.faults.silentFromCall);
    world.gui.SetAskContinueAnswer(!o.faults.decline);
    COrvaneWorkflow* workflow = COrvaneWorkflow::GetInstance();
    workflow->SetMaxPossibleValues(0, 0, 0);
    return workflow;
}

void DisarmRun(sim::World& world) { world.handler.Faults().Clear(); }

}  // namespace demo
