#include "demo/Calibrations.h"

#include <ctime>
#include <memory>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/whitebalance/AutoCalibration.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "sim/Setups.h"

namespace demo {
namespace {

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
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What the simulated meter sees of the patch on show; once the meter has failed, the light it would see.
sim::XYZ MeterSees(sim::World& world) {
    if (world.meter.Disconnected()) return world.LightAt(world.MeterX(), world.MeterY());
    world.meter.SetColorSpace(1);
    float v[3] = {0.0f, 0.0f, 0.0f};
    world.meter.Measure(v, 0, 0, 0);
    return {v[0], v[1], v[2]};
}

// Full white of a classic display as the meter sees it.
sim::XYZ MeasureWhite(sim::World& world, sim::ClassicDisplay& display) {
    display.OnHostPatch(255, 255, 255);
    return MeterSees(world);
}

// The fault plan, counted from the start of the run; the workflow's reach forgotten.
COrvaneWorkflow* ArmRun(const Options& o, sim::World& world) {
    if (o.faults.stopAtPoll) world.gui.StopAfterPolls(*o.faults.stopAtPoll);
    if (o.faults.meterFailAt) world.meter.FailFromReading(world.meter.Readings() + *o.faults.meterFailAt);
    if (o.faults.silentFromCall)
        world.handler.Faults().StopFromCall(static_cast<int>(world.handler.Calls().size()) + *o.faults.silentFromCall);
    world.gui.SetAskContinueAnswer(!o.faults.decline);
    COrvaneWorkflow* workflow = COrvaneWorkflow::GetInstance();
    workflow->SetMaxPossibleValues(0, 0, 0);
    return workflow;
}

// Runs the calibration and uninitialises it, counting its time, commands, frames and readings.
template <class Cal>
void TimedRun(sim::World& world, Cal& cal, Outcome& out) {
    const std::uint64_t startMs = world.clock.NowMs();
    const int startCommands = world.handler.DisplayCommands();
    const int startFrames = world.handler.RawFrames();
    const int startReadings = world.meter.Readings();
    const double startCpu = CpuSeconds();
    out.result = cal.ExecuteCalibration();
    out.cpuSeconds = CpuSeconds() - startCpu;
    out.virtualSeconds = static_cast<double>(world.clock.NowMs() - startMs) / 1000.0;
    out.commands = world.handler.DisplayCommands() - startCommands;
    out.frames = world.handler.RawFrames() - startFrames;
    out.readings = world.meter.Readings() - startReadings;
    cal.UnInitialize();
    out.errors = world.gui.ErrorCodes();
}

// The run aims below the target when the panel cannot reach it and the user agreed to that.
int AimedLuminance(const Options& o, COrvaneWorkflow& workflow) {
    const int reach = workflow.GetMaxLumValue();
    return reach > 0 && reach < o.luminance ? reach : o.luminance;
}

void Target(const Options& o, Outcome& out) {
    out.targetX = o.x.value_or(0.3127);
    out.targetY = o.y.value_or(0.3290);
    if (o.cct.has_value()) CT2xy(*o.cct, &out.targetX, &out.targetY);
    out.targetCct = o.cct.value_or(xy2CT(out.targetX, out.targetY));
    out.targetLuminance = o.luminance;
}

Outcome RunWhiteBalance(const Options& o, ProgressSink progress) {
    Outcome out;
    Target(o, out);

    sim::ClassicSetup setup(o.kind, o.seed);
    sim::World& world = setup.world;
    sim::ClassicDisplay& display = setup.display;

    out.before = MeasureWhite(world, display);

    COrvaneWorkflow* workflow = ArmRun(o, world);

    // As a host drives the class.
    ShowingGui gui(world.gui, progress);
    AutoCalibration cal;
    cal.Initialize(&world.handler, &world.record, 0, 1, false);
    cal.SetCalibrationGUIHelper(&gui);
    AutoCalibTargetData target;
    target.x = out.targetX;
    target.y = out.targetY;
    target.colourTemperature = out.targetCct;
    target.luminance = o.luminance;
    target.maxLuminance = o.luminance;
    cal.SetTargetValues(target);
    cal.SetHDMIBlackLevelSettings(true);

    TimedRun(world, cal, out);
    out.libraryDeltaE = cal.GetResultData().deltaE;
    out.aimedLuminance = AimedLuminance(o, *workflow);
    out.after = MeasureWhite(world, display);
    return out;
}

// Full white of a kind-4 display through its own pattern generator, as the meter sees it.
sim::XYZ MeasureKind4White(sim::World& world, AutoCalibrationNuc& cal) {
    cal.DrawPatterns(14, false, 0, -1);
    const sim::XYZ white = MeterSees(world);
    cal.DrawPatterns(14, true, 0, -1);
    return white;
}

Outcome RunWhiteBalanceNuc(const Options& o, ProgressSink progress) {
    Outcome out;
    Target(o, out);

    sim::Kind4Setup setup(o.seed);
    sim::World& world = setup.world;

    // As a host drives the class (it is large: on the heap).
    ShowingGui gui(world.gui, progress);
    auto cal = std::make_unique<AutoCalibrationNuc>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&gui);
    AutoCalibNucTargetData target;
    target.x = out.targetX;
    target.y = out.targetY;
    target.colourTemperature = out.targetCct;
    target.luminance = o.luminance;
    target.maxLuminance = o.luminance;
    target.gammaR = target.gammaG = target.gammaB = 2.2;
    cal->SetTargetValues(target);
    cal->SetHDMIBlackLevelSettings(true);
    out.before = MeasureKind4White(world, *cal);

    COrvaneWorkflow* workflow = ArmRun(o, world);

    TimedRun(world, *cal, out);
    out.aimedLuminance = AimedLuminance(o, *workflow);
    world.handler.Faults().Clear();
    out.after = MeasureKind4White(world, *cal);
    return out;
}

// Greyscale linearity of a classic display (GreyscaleLinearity): the ramp made to follow 2.2 at the
// target white; the outcome shows the white before and after, as for the white balance.
Outcome RunGreyscale(const Options& o, ProgressSink progress) {
    Outcome out;
    Target(o, out);
    // The class takes its white from the colour temperature only.
    CT2xy(out.targetCct, &out.targetX, &out.targetY);

    sim::ClassicSetup setup(o.kind, o.seed);
    sim::World& world = setup.world;
    sim::ClassicDisplay& display = setup.display;

    out.before = MeasureWhite(world, display);

    COrvaneWorkflow* workflow = ArmRun(o, world);

    ShowingGui gui(world.gui, progress);
    GreyscaleLinearity cal;
    cal.Initialize(&world.handler, &world.record, 0, 1, false);
    cal.SetCalibrationGUIHelper(&gui);
    CALIB target;
    target.colourTemperature = out.targetCct;
    target.luminance = o.luminance;
    // Far above any panel: the maximum-luminance pass only finds out that it is out of reach.
    target.maxLuminance = 10000;
    cal.SetTargetValues(target);

    TimedRun(world, cal, out);
    out.libraryDeltaE = cal.GetResultData().deltaE;
    out.aimedLuminance = AimedLuminance(o, *workflow);
    // What the display keeps: the committed tables after a power cycle.
    display.PowerCycle();
    out.after = MeasureWhite(world, display);
    return out;
}

}  // namespace

const std::vector<Calibration>& Calibrations() {
    static const std::vector<Calibration> table = {
        {"white-balance", "white point and luminance of a classic display (AutoCalibration)", RunWhiteBalance},
        {"white-balance-nuc", "white point and luminance of a kind-4 display (AutoCalibrationNuc)", RunWhiteBalanceNuc},
        {"greyscale", "greyscale linearity of a classic display (GreyscaleLinearity)", RunGreyscale},
    };
    return table;
}

const Calibration* FindCalibration(const std::string& name) {
    for (const Calibration& c : Calibrations())
        if (name == c.name) return &c;
    return nullptr;
}

std::string CalibrationNames() {
    std::string names;
    for (const Calibration& c : Calibrations()) {
        if (!names.empty()) names += ", ";
        names += c.name;
    }
    return names;
}

}  // namespace demo
