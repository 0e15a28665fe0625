/*
 * Runs five calibrations against simulated display rigs, each built afresh from the seed in the
 * options. The four automatic runs share one order: record the target figures, check the display
 * as "before", arm the world, set up and time the calibration, disarm, then repeat the same check
 * as "after". Both checks stay outside the armed stretch, so they compare like with like. The
 * manual run keeps that frame but drives the library step by step and reports gains instead of a
 * check.
 */
#include "demo/Runs.h"

#include <iterator>
#include <memory>

#include "demo/Checks.h"
#include "demo/Host.h"
#include "orvane/adjust/DicomCurveAdj.h"
#include "orvane/adjust/LocalUniformityNuc.h"
#include "orvane/adjust/ManualCalibration.h"
#include "orvane/adjust/TQLCalibration.h"
#include "orvane/adjust/TQLRecords.h"
#include "orvane/gamma/GammaCorrectionQ7.h"
#include "sim/Rigs.h"

namespace demo {
namespace {

// The key doubles as the label; a caller wanting different wording overwrites the label
// afterwards, as RunManual does for its read-back figure. The value is stored unrounded, with
// decimals kept beside it.
Figure Number(const char* key, double value, int decimals) {
    Figure f;
    f.key = key;
    f.label = key;
    f.value = value;
    f.decimals = decimals;
    return f;
}

Figure Word(const char* key, const char* text) {
    Figure f;
    f.key = key;
    f.label = key;
    f.text = text;
    return f;
}

Outcome OwnFigures() {
    Outcome out;
    out.reportsWhite = false;
    return out;
}

// Plain leaves the switch and shares the final return, so a value outside the enumeration also
// yields "plain" and every path returns a string.
const char* AlgorithmName(GammaAlgorithm a) {
    switch (a) {
        case GammaAlgorithm::Fast:
            return "fast";
        case GammaAlgorithm::Idg:
            return "idg";
        case GammaAlgorithm::Plain:
            break;
    }
    return "plain";
}

}  // namespace

// Gamma correction of a colour-engine display whose grey ramp shows its panel's own response.
Outcome RunGamma(const Options& o, ProgressSink progress) {
    Outcome out = OwnFigures();
    const double gamma = o.gamma.value_or(2.2);
    const int steps = o.steps.value_or(64);
    const GammaAlgorithm algorithm = o.algorithm.value_or(GammaAlgorithm::Plain);
    const bool verify = o.verify.value_or(true);

    sim::Kind4Options ko;
    ko.linearOutput = false;
    // Idg is selected through the display's options, whereas Fast is selected through the
    // calibration target further down. Plain sets neither flag.
    ko.idgImprovement = algorithm == GammaAlgorithm::Idg;
    sim::Kind4Rig rig(o.seed, ko);
    sim::World& world = rig.world;

    out.target = {Number("gamma", gamma, 2), Number("steps", steps, 0), Word("algorithm", AlgorithmName(algorithm)),
                  Word("verification", verify ? "on" : "off")};
    out.stages.push_back({"before", GammaCheck(rig, gamma)});

    ArmRun(o, world);
    // As a host drives the class (it is large: on the heap).
    ShowingGui gui(world.gui, progress);
    auto cal = std::make_unique<GammaCorrectionQ7>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    // The calibration is given the address of a local. Since gui is declared before cal, cal is
    // destroyed first and the pointer cannot outlive its object during cleanup; keep that order.
    cal->SetCalibrationGUIHelper(&gui);
    IDGGammaTargetData target;
    target.gamma = gamma;
    target.numberOfSteps = steps;
    target.runVerification = verify;
    target.fastAlgorithm = algorithm == GammaAlgorithm::Fast;
    target.targetLuminance = o.luminance;
    target.luminanceTolerance = 5;
    // The fast algorithm's backlight search aims at a white: the one given, else D65.
    if (o.x.has_value() || target.fastAlgorithm) {
        target.useTargetWhite = true;
        // With the fast algorithm and no white given, the target becomes 0.3127, 0.3290. A given x
        // switches the target white on for the other algorithms too.
        target.targetX = o.x.value_or(0.3127);
        target.targetY = o.y.value_or(0.3290);
        out.target.push_back(Number("x", target.targetX, 4));
        out.target.push_back(Number("y", target.targetY, 4));
    }
    // The luminance is handed over in the target for every algorithm, but listed among the figures
    // only for the fast one.
    if (target.fastAlgorithm) out.target.push_back(Number("Y", o.luminance, 0));
    cal->SetTargetValues(target);
    TimedRun(world, *cal, out);
    DisarmRun(world);
    out.stages.push_back({"after", GammaCheck(rig, gamma)});
    return out;
}

// The grey ramp of a colour-engine display fitted to the DICOM grayscale curve.
Outcome RunDicom(const Options& o, ProgressSink progress) {
    Outcome out = OwnFigures();
    const int steps = o.steps.value_or(128);
    const int bits = o.bits.value_or(10);

    sim::Kind4Options ko;
    ko.linearOutput = false;
    // Only a depth of exactly 10 selects ten-bit input; any other value turns it off, while the
    // figures still show the number given.
    ko.inputTenBit = bits == 10;
    sim::Kind4Rig rig(o.seed, ko);
    sim::World& world = rig.world;

    out.target = {Word("curve", "gsdf"), Number("steps", steps, 0), Number("bits", bits, 0)};
    out.stages.push_back({"before", DicomCheck(rig)});

    ArmRun(o, world);
    ShowingGui gui(world.gui, progress);
    auto cal = std::make_unique<DicomCurveAdj>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&gui);
    cal->SetNumberOfSteps(steps);
    TimedRun(world, *cal, out);
    DisarmRun(world);
    out.stages.push_back({"after", DicomCheck(rig)});
    return out;
}

// Screen uniformity of a colour-engine display over a grid of cells.
Outcome RunUniformity(const Options& o, ProgressSink progress) {
    Outcome out = OwnFigures();
    const int rows = o.rows.value_or(3);
    const int columns = o.columns.value_or(3);
    const bool detected = o.detectPlacement.value_or(false);

    sim::Kind4Rig rig(o.seed);
    sim::World& world = rig.world;

    out.target = {Number("rows", rows, 0), Number("columns", columns, 0),
                  Word("placement", detected ? "detected" : "manual")};
    out.stages.push_back({"before", UniformityCheck(rig, rows, columns)});

    ArmRun(o, world);
    // The user puts the meter where the library asks; with detected placement the library asks
    // only for the centre and the user moves the meter along with the lit cell.
    rig.PlaceMeterWhenAsked();
    if (detected) rig.MeterFollowsLitWindow();
    ShowingGui gui(world.gui, progress);
    auto cal = std::make_unique<LocalUniformityNuc>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&gui);
    LocalUniformityTargetData target;
    target.rows = rows;
    target.columns = columns;
    target.targetX = 0.3127;
    target.targetY = 0.3290;
    target.luminanceFactor = -1.0;
    // The library's flag is the inverse of the option: detected placement means manualPlacement is
    // false. It must agree with the meter behaviour chosen on the rig above.
    target.manualPlacement = !detected;
    cal->SetTargetValues(target);
    TimedRun(world, *cal, out);
    DisarmRun(world);
    // Called whichever placement was used, and before the second check, so that the meter
    // arrangement made for the run does not carry over into it.
    rig.MeterStaysPut();
    out.stages.push_back({"after", UniformityCheck(rig, rows, columns)});
    return out;
}

// The TQL gain table of a classic display.
Outcome RunTql(const Options& o, ProgressSink progress) {
    Outcome out = OwnFigures();
    sim::ClassicRig rig(o.kind, o.seed);
    sim::World& world = rig.world;

    // Default target data, read only to fill the report; it is not passed to the calibration,
    // which gets no target values here.
    const TQLTargetData spec;
    out.target = {Number("gamma", spec.levelGamma, 2), Number("first_level_percent", spec.greyLevels[0], 0),
                  Number("last_level_percent", spec.greyLevels[std::size(spec.greyLevels) - 1], 0)};
    out.stages.push_back({"before", TqlCheck(rig)});

    ArmRun(o, world);
    ShowingGui gui(world.gui, progress);
    auto cal = std::make_unique<TQLCalibration>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&gui);
    TimedRun(world, *cal, out);
    DisarmRun(world);
    out.stages.push_back({"after", TqlCheck(rig)});
    return out;
}

// Gains of a colour-engine display set by hand, read back and removed again, as a host's manual
// adjustment page does it.
Outcome RunManual(const Options& o, ProgressSink /*progress*/) {
    Outcome out = OwnFigures();
    const std::array<int, 3> gains = o.values.value_or(std::array<int, 3>{240, 230, 220});

    sim::Kind4Rig rig(o.seed);
    sim::World& world = rig.world;
    out.target = GainFigures(gains);
    out.stages.push_back({"before", GainFigures(HeldGains(rig.display))});

    ArmRun(o, world);
    ShowingGui gui(world.gui, nullptr);
    auto cal = std::make_unique<ManualCalibration>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&gui);
    // Paired by index with the gains: by default 0x40 receives 240, 0x44 receives 230 and 0x48
    // receives 220.
    const int registers[3] = {0x40, 0x44, 0x48};
    // A channel whose read-back is never reached keeps -1, and that is what the report then gets.
    std::array<int, 3> readBack = {-1, -1, -1};
    std::array<int, 3> held{};
    bool removed = false;
    TimedSteps(world, out, [&] {
        // The values in force before the user adjusts anything, for the removal.
        bool ok = false;
        cal->GetManualCalibrationQ7Data(ok);
        // Testing ok in the condition stops at the first failure: if the second write fails, the
        // third register is not written, and both the read-back and the removal are skipped. If ok
        // is still false after the initial read, nothing is written at all.
        for (std::size_t c = 0; ok && c < 3; ++c) {
            cal->SetCommandAndData(registers[c], gains[c]);
            ok = cal->ExecuteCalibration();
        }
        // Taken between writing and removal, because afterwards the display would no longer show
        // the gains that were set. It is read even when a write failed.
        held = HeldGains(rig.display);
        for (std::size_t c = 0; ok && c < 3; ++c) {
            cal->GetWBQ7RGBData(registers[c], readBack[c]);
            // The match must be exact. Reading 229 where 230 was written leaves readBack at 240,
            // 229, -1 and ends the steps as failed, without the removal.
            ok = readBack[c] == gains[c];
        }
        removed = ok && cal->RemoveAdjustmentManualCalibrationQ7Data();
        return removed;
    });
    cal->UnInitialize();
    out.errors = world.gui.ErrorCodes();
    DisarmRun(world);

    Figures set = GainFigures(held);
    // Borrows the formatting of GainFigures, keeps just its first figure and renames it, so that
    // it can stand in the "set" stage beside the gains held by the display.
    Figure back = GainFigures(readBack).front();
    back.key = "read_back";
    back.label = "read back";
    set.push_back(back);
    out.stages.push_back({"set", set});
    out.stages.push_back({"after", GainFigures(HeldGains(rig.display))});
    return out;
}

}  // namespace demo
