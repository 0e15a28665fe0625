#include "demo/Calibrations.h"

#include <memory>

#include "demo/Host.h"
#include "demo/Runs.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/whitebalance/AutoCalibration.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "sim/Rigs.h"

namespace demo {
namespace {

// Full white of a classic display as the meter sees it.
sim::XYZ MeasureWhite(sim::World& world, sim::ClassicDisplay& display) {
    display.OnHostPatch(255, 255, 255);
    return MeterSees(world);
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

    sim::ClassicRig rig(o.kind, o.seed);
    sim::World& world = rig.world;
    sim::ClassicDisplay& display = rig.display;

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

    sim::Kind4Rig rig(o.seed);
    sim::World& world = rig.world;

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

    sim::ClassicRig rig(o.kind, o.seed);
    sim::World& world = rig.world;
    sim::ClassicDisplay& display = rig.display;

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
        {"white-balance", "white point and luminance of a classic display (AutoCalibration)", {1, 2, 3},
         "--x --y --cct --luminance", RunWhiteBalance},
        {"white-balance-nuc", "white point and luminance of a colour-engine display (AutoCalibrationNuc)", {4},
         "--x --y --cct --luminance", RunWhiteBalanceNuc},
        {"greyscale", "greyscale linearity of a classic display (GreyscaleLinearity)", {1, 2, 3},
         "--x --y --cct --luminance", RunGreyscale},
        {"gamma", "gamma of a colour-engine display through its gamma tables (GammaCorrectionQ7)", {4},
         "--gamma --steps --algorithm --verify --x --y --luminance", RunGamma},
        {"dicom", "grey ramp of a colour-engine display on the DICOM GSDF (DicomCurveAdj)", {4}, "--steps --bits",
         RunDicom},
        {"uniformity", "screen uniformity of a colour-engine display over a grid (LocalUniformityNuc)", {4},
         "--grid --placement", RunUniformity},
        {"tql", "grey tracking of a classic display through its TQL gain table (TQLCalibration)", {1, 2, 3}, "", RunTql},
        {"manual", "gains of a colour-engine display set by hand and removed again (ManualCalibration)", {4},
         "--values", RunManual},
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
