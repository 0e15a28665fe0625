#pragma once
// What every calibration of the demo shares: the host's GUI with the progress bar, the fault
// plan, the run with its cost, and the meter as the user reads it.
#include <cstdint>

#include "demo/Calibrations.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "sim/World.h"

namespace demo {

// The host's GUI as the library sees it: the simulator's, with the progress shown to the user.
class ShowingGui : public ICalibrationGUIHelper {
public:
    ShowingGui(sim::GuiHelper& inner, ProgressSink sink) : m_inner(inner), m_sink(sink) {}

    void DrawColorPatch(int r, int g, int b) override { m_inner.DrawColorPatch(r, g, b); }
    void ReportProgress(int remaining, int percent, int stage) override {
        m_inner.ReportProgress(remaining, percent, stage);
        if (m_sink != nullptr) m_sink(remaining, percent, stage);
    }
    void ReportError(int wall, int reserved, int code) override { m_inner.ReportError(wall, reserved, code); }
    void ShowSensorPosition(int row, int column) override { m_inner.ShowSensorPosition(row, column); }
    void WaitForUser() override { m_inner.WaitForUser(); }
    bool IsCancelRequested() override { return m_inner.IsCancelRequested(); }
    bool IsCalibratorDisconnected() override { return m_inner.IsCalibratorDisconnected(); }
    bool AskContinue() override { return m_inner.AskContinue(); }
    void NotifyUniformityEnd() override { m_inner.NotifyUniformityEnd(); }

private:
    sim::GuiHelper& m_inner;
    ProgressSink m_sink;
};

// CPU time of this process: the library, with the little the simulator adds.
double CpuSeconds();

// What the simulated meter reads of the light it is on now, as X, Y, Z; once the meter has
// failed, the light it would see.
sim::XYZ MeterSees(sim::World& world);

// The fault plan, counted from the start of the run; the workflow's reach forgotten.
COrvaneWorkflow* ArmRun(const Options& o, sim::World& world);

// After the run: the display answers again and the meter reads again, so the user can check the
// display as the run left it.
void DisarmRun(sim::World& world);

// Runs the steps of a calibration (a callable returning its result), counting their time,
// commands, frames and readings.
template <class Steps>
void TimedSteps(sim::World& world, Outcome& out, Steps steps) {
    const std::uint64_t startMs = world.clock.NowMs();
    const int startCommands = world.handler.DisplayCommands();
    const int startFrames = world.handler.RawFrames();
    const int startReadings = world.meter.Readings();
    const double startCpu = CpuSeconds();
    out.result = steps();
    out.cpuSeconds = CpuSeconds() - startCpu;
    out.virtualSeconds = static_cast<double>(world.clock.NowMs() - startMs) / 1000.0;
    out.commands = world.handler.DisplayCommands() - startCommands;
    out.frames = world.handler.RawFrames() - startFrames;
    out.readings = world.meter.Readings() - startReadings;
}

template <class Cal>
void TimedExecute(sim::World& world, Cal& cal, Outcome& out) {
    TimedSteps(world, out, [&cal] { return cal.ExecuteCalibration(); });
}

// As TimedExecute, then uninitialises the calibration and collects the reported errors.
template <class Cal>
void TimedRun(sim::World& world, Cal& cal, Outcome& out) {
    TimedExecute(world, cal, out);
    cal.UnInitialize();
    out.errors = world.gui.ErrorCodes();
}

}  // namespace demo
