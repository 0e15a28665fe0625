// CPU time of one calibration run on a seeded simulated display. The protocol's waits run on the
// virtual clock of the simulated world, so what is measured is the library's own work (and the
// little the simulator adds). To add a calibration: write its run function and add a row to
// kCalibrations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "orvane/adjust/DicomCurveAdj.h"
#include "orvane/adjust/LocalUniformityNuc.h"
#include "orvane/adjust/ManualCalibration.h"
#include "orvane/adjust/TQLCalibration.h"
#include "orvane/gamma/GammaCorrectionQ7.h"
#include "orvane/whitebalance/AutoCalibration.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "sim/Rigs.h"

namespace {

// Times only the calibration's steps: the rig is built and the calibration set up before, and
// both are torn down after, with the timing paused. `steps` runs the calibration and returns its
// result.
template <class Rig, class Cal, class Steps>
bool TimedSteps(benchmark::State& state, std::unique_ptr<Rig> rig, std::unique_ptr<Cal> cal, Steps steps) {
    state.ResumeTiming();
    const bool ok = steps(*cal);

    state.PauseTiming();
    cal.reset();
    rig.reset();
    state.ResumeTiming();
    return ok;
}

// A calibration initialised on the rig's display as a host does it.
template <class Cal, class Rig>
std::unique_ptr<Cal> SetUp(Rig& rig) {
    sim::World& world = rig.world;
    auto cal = std::make_unique<Cal>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&world.gui);
    return cal;
}

// The calibration's target record set, then one run.
template <class Rig, class Cal, class Target>
bool TimedRun(benchmark::State& state, std::unique_ptr<Rig> rig, const Target& target) {
    auto cal = SetUp<Cal>(*rig);
    cal->SetTargetValues(target);
    return TimedSteps(state, std::move(rig), std::move(cal), [](Cal& c) { return c.ExecuteCalibration(); });
}

// One white balance of a classic display of this kind; true when it succeeded.
bool WhiteBalanceRun(benchmark::State& state, int kind, std::uint32_t seed) {
    state.PauseTiming();
    auto rig = std::make_unique<sim::ClassicRig>(kind, seed);
    AutoCalibTargetData target;
    target.x = 0.3127;
    target.y = 0.3290;
    target.luminance = 200;
    target.colourTemperature = 6500;
    return TimedRun<sim::ClassicRig, AutoCalibration>(state, std::move(rig), target);
}

// One greyscale linearity calibration of a classic display of this kind; true when it succeeded.
bool GreyscaleRun(benchmark::State& state, int kind, std::uint32_t seed) {
    state.PauseTiming();
    auto rig = std::make_unique<sim::ClassicRig>(kind, seed);
    CALIB target;
    target.colourTemperature = 6500;
    target.luminance = 200;
    target.maxLuminance = 10000;  // out of reach: the maximum-luminance pass ends at its check
    return TimedRun<sim::ClassicRig, GreyscaleLinearity>(state, std::move(rig), target);
}

// One TQL gain-table calibration of a classic display of this kind; true when it succeeded.
bool TqlRun(benchmark::State& state, int kind, std::uint32_t seed) {
    state.PauseTiming();
    auto rig = std::make_unique<sim::ClassicRig>(kind, seed);
    auto cal = SetUp<TQLCalibration>(*rig);
    return TimedSteps(state, std::move(rig), std::move(cal), [](TQLCalibration& c) { return c.ExecuteCalibration(); });
}

// The runs of kind-4 displays below take a kind argument that is always 4.

// One white balance of a kind-4 display; true when it succeeded.
bool WhiteBalanceNucRun(benchmark::State& state, int /*kind*/, std::uint32_t seed) {
    state.PauseTiming();
    auto rig = std::make_unique<sim::Kind4Rig>(seed);
    AutoCalibNucTargetData target;
    target.x = 0.3127;
    target.y = 0.3290;
    target.luminance = 200;
    target.colourTemperature = 6500;
    target.gammaR = target.gammaG = target.gammaB = 2.2;
    return TimedRun<sim::Kind4Rig, AutoCalibrationNuc>(state, std::move(rig), target);
}

// A kind-4 display whose grey ramp shows its panel's own response.
std::unique_ptr<sim::Kind4Rig> NativeResponse(std::uint32_t seed) {
    sim::Kind4Options options;
    options.linearOutput = false;
    return std::make_unique<sim::Kind4Rig>(seed, options);
}

// One verified gamma correction to 2.2 over 64 steps; true when it succeeded.
bool GammaRun(benchmark::State& state, int /*kind*/, std::uint32_t seed) {
    state.PauseTiming();
    IDGGammaTargetData target;
    target.gamma = 2.2;
    target.numberOfSteps = 64;
    target.runVerification = true;
    return TimedRun<sim::Kind4Rig, GammaCorrectionQ7>(state, NativeResponse(seed), target);
}

// One DICOM curve adjustment over 128 steps; true when it succeeded.
bool DicomRun(benchmark::State& state, int /*kind*/, std::uint32_t seed) {
    state.PauseTiming();
    auto rig = NativeResponse(seed);
    auto cal = SetUp<DicomCurveAdj>(*rig);
    cal->SetNumberOfSteps(128);
    return TimedSteps(state, std::move(rig), std::move(cal), [](DicomCurveAdj& c) { return c.ExecuteCalibration(); });
}

// One verified uniformity correction over a 3 x 3 grid, the meter placed when asked; true when it
// succeeded.
bool UniformityRun(benchmark::State& state, int /*kind*/, std::uint32_t seed) {
    state.PauseTiming();
    auto rig = std::make_unique<sim::Kind4Rig>(seed);
    rig->PlaceMeterWhenAsked();
    LocalUniformityTargetData target;
    target.rows = 3;
    target.columns = 3;
    target.targetX = 0.3127;
    target.targetY = 0.3290;
    target.luminanceFactor = -1.0;
    return TimedRun<sim::Kind4Rig, LocalUniformityNuc>(state, std::move(rig), target);
}

// Three gains set by hand and removed again; true when every write and the removal succeeded.
bool ManualRun(benchmark::State& state, int /*kind*/, std::uint32_t seed) {
    state.PauseTiming();
    auto rig = std::make_unique<sim::Kind4Rig>(seed);
    auto cal = SetUp<ManualCalibration>(*rig);
    return TimedSteps(state, std::move(rig), std::move(cal), [](ManualCalibration& c) {
        bool ok = false;
        c.GetManualCalibrationQ7Data(ok);
        const int gains[3][2] = {{0x40, 240}, {0x44, 230}, {0x48, 220}};
        for (const auto& g : gains) {
            c.SetCommandAndData(g[0], g[1]);
            ok = ok && c.ExecuteCalibration();
        }
        return c.RemoveAdjustmentManualCalibrationQ7Data() && ok;
    });
}

struct BenchCalibration {
    const char* name;
    bool (*run)(benchmark::State& state, int kind, std::uint32_t seed);
    int firstKind;
    int lastKind;
};

const BenchCalibration kCalibrations[] = {
    {"white-balance", WhiteBalanceRun, 1, 3},
    {"greyscale", GreyscaleRun, 1, 3},
    {"tql", TqlRun, 1, 3},
    {"white-balance-nuc", WhiteBalanceNucRun, 4, 4},
    {"gamma", GammaRun, 4, 4},
    {"dicom", DicomRun, 4, 4},
    {"uniformity", UniformityRun, 4, 4},
    {"manual", ManualRun, 4, 4},
};

void RunCalibration(benchmark::State& state, const BenchCalibration* calibration) {
    const int kind = static_cast<int>(state.range(0));
    std::uint32_t seed = 1;
    std::int64_t failures = 0;
    for (auto _ : state) {
        if (!calibration->run(state, kind, seed)) ++failures;
        seed = seed % 16 + 1;  // a handful of panels, so no single one's quirks decide the figure
    }
    state.counters["failed_runs"] = static_cast<double>(failures);
}

const bool kRegistered = [] {
    for (const BenchCalibration& c : kCalibrations) {
        benchmark::RegisterBenchmark(c.name, RunCalibration, &c)
            ->ArgName("kind")
            ->DenseRange(c.firstKind, c.lastKind)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
