#include "demo/Calibrations.h"

#include <ctime>
#include <memory>

#include "companions/LFDUtility.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/whitebalance/AutoCalibration.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "sim/ClassicDisplay.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"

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

// Full white as the simulated meter sees it; once the meter has failed, the light it would see.
sim::XYZ MeasureWhite(sim::World& world, sim::ClassicDisplay& display) {
    display.OnHostPatch(255, 255, 255);
    if (world.meter.Disconnected()) return world.LightAt(world.MeterX(), world.MeterY());
    world.meter.SetColorSpace(1);
    float v[3] = {0.0f, 0.0f, 0.0f};
    world.meter.Measure(v, 0, 0, 0);
    return {v[0], v[1], v[2]};
}

// Model codes and names of the display-set library for the three classic kinds.
struct ClassicModel {
    int modelCode;
    const char* name;
};
constexpr ClassicModel kClassicModels[4] = {{0, ""}, {0x45, "Dravo45"}, {0x47, "Zelt47"}, {0x43, "Tarvik43"}};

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

    const ClassicModel& model = kClassicModels[o.kind];
    orvane::ScopedLFDModels models({orvane::LFDModel{model.modelCode, model.name, o.kind}});
    sim::WorldSettings ws;
    ws.record.modelCode = model.modelCode;
    ws.record.modelName = model.name;
    ws.panelSeed = o.seed;
    ws.meterSeed = o.seed + 100;
    sim::World world(ws);
    sim::ClassicSettings ds;
    ds.kind = o.kind;
    auto& display = world.Emplace<sim::ClassicDisplay>(ds);

    out.before = MeasureWhite(world, display);

    // The fault plan, counted from the start of the run.
    if (o.faults.stopAtPoll) world.gui.StopAfterPolls(*o.faults.stopAtPoll);
    if (o.faults.meterFailAt) world.meter.FailFromReading(world.meter.Readings() + *o.faults.meterFailAt);
    if (o.faults.silentFromCall)
        world.handler.Faults().StopFromCall(static_cast<int>(world.handler.Calls().size()) + *o.faults.silentFromCall);
    world.gui.SetAskContinueAnswer(!o.faults.decline);
    COrvaneWorkflow* workflow = COrvaneWorkflow::GetInstance();
    workflow->SetMaxPossibleValues(0, 0, 0);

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
    out.libraryDeltaE = cal.GetResultData().deltaE;
    // The run aims below the target when the panel cannot reach it and the user agreed to that.
    const int reach = workflow->GetMaxLumValue();
    out.aimedLuminance = reach > 0 && reach < o.luminance ? reach : o.luminance;
    out.after = MeasureWhite(world, display);
    return out;
}

// Full white of a kind-4 display through its own pattern generator, as the meter sees it.
sim::XYZ MeasureKind4White(sim::World& world, AutoCalibrationNuc& cal) {
    cal.DrawPatterns(14, false, 0, -1);
    sim::XYZ white = world.LightAt(world.MeterX(), world.MeterY());
    if (!world.meter.Disconnected()) {
        world.meter.SetColorSpace(1);
        float v[3] = {0.0f, 0.0f, 0.0f};
        world.meter.Measure(v, 0, 0, 0);
        white = {v[0], v[1], v[2]};
    }
    cal.DrawPatterns(14, true, 0, -1);
    return white;
}

Outcome RunWhiteBalanceNuc(const Options& o, ProgressSink progress) {
    Outcome out;
    Target(o, out);

    constexpr int kModelCode = 0x70;
    orvane::ScopedLFDModels models({orvane::LFDModel{kModelCode, "", 4}});
    sim::WorldSettings ws;
    ws.record.modelCode = kModelCode;
    ws.panelSeed = o.seed;
    ws.meterSeed = o.seed + 100;
    sim::World world(ws);
    sim::Kind4Settings ds;
    ds.backlightFloor = 0.03;
    world.Emplace<sim::Kind4Display>(ds);
    // The display's output stage linearises the panel: its colour engine works in linear light.
    world.panel.MutableParams().gamma = {1.0, 1.0, 1.0};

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

    // The fault plan, counted from the start of the run.
    if (o.faults.stopAtPoll) world.gui.StopAfterPolls(*o.faults.stopAtPoll);
    if (o.faults.meterFailAt) world.meter.FailFromReading(world.meter.Readings() + *o.faults.meterFailAt);
    if (o.faults.silentFromCall)
        world.handler.Faults().StopFromCall(static_cast<int>(world.handler.Calls().size()) + *o.faults.silentFromCall);
    world.gui.SetAskContinueAnswer(!o.faults.decline);
    COrvaneWorkflow* workflow = COrvaneWorkflow::GetInstance();
    workflow->SetMaxPossibleValues(0, 0, 0);

    const std::uint64_t startMs = world.clock.NowMs();
    const int startCommands = world.handler.DisplayCommands();
    const int startFrames = world.handler.RawFrames();
    const int startReadings = world.meter.Readings();
    const double startCpu = CpuSeconds();
    out.result = cal->ExecuteCalibration();
    out.cpuSeconds = CpuSeconds() - startCpu;
    out.virtualSeconds = static_cast<double>(world.clock.NowMs() - startMs) / 1000.0;
    out.commands = world.handler.DisplayCommands() - startCommands;
    out.frames = world.handler.RawFrames() - startFrames;
    out.readings = world.meter.Readings() - startReadings;
    cal->UnInitialize();

    out.errors = world.gui.ErrorCodes();
    const int reach = workflow->GetMaxLumValue();
    out.aimedLuminance = reach > 0 && reach < o.luminance ? reach : o.luminance;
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

    const ClassicModel& model = kClassicModels[o.kind];
    orvane::ScopedLFDModels models({orvane::LFDModel{model.modelCode, model.name, o.kind}});
    sim::WorldSettings ws;
    ws.record.modelCode = model.modelCode;
    ws.record.modelName = model.name;
    ws.panelSeed = o.seed;
    ws.meterSeed = o.seed + 100;
    sim::World world(ws);
    sim::ClassicSettings ds;
    ds.kind = o.kind;
    auto& display = world.Emplace<sim::ClassicDisplay>(ds);

    out.before = MeasureWhite(world, display);

    if (o.faults.stopAtPoll) world.gui.StopAfterPolls(*o.faults.stopAtPoll);
    if (o.faults.meterFailAt) world.meter.FailFromReading(world.meter.Readings() + *o.faults.meterFailAt);
    if (o.faults.silentFromCall)
        world.handler.Faults().StopFromCall(static_cast<int>(world.handler.Calls().size()) + *o.faults.silentFromCall);
    world.gui.SetAskContinueAnswer(!o.faults.decline);
    COrvaneWorkflow* workflow = COrvaneWorkflow::GetInstance();
    workflow->SetMaxPossibleValues(0, 0, 0);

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
    out.libraryDeltaE = cal.GetResultData().deltaE;
    const int reach = workflow->GetMaxLumValue();
    out.aimedLuminance = reach > 0 && reach < o.luminance ? reach : o.luminance;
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
