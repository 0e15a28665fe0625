// CPU time of one calibration run on a seeded simulated display. The protocol's waits run on the
// virtual clock of the simulated world, so what is measured is the library's own work (and the
// little the simulator adds). To add a calibration: write its run function and add a row to
// kCalibrations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "orvane/whitebalance/AutoCalibration.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "sim/Setups.h"

namespace {

// Times only the calibration: the setup is built and the calibration set up before, and both are
// torn down after, with the timing paused.
template <class Setup, class Cal, class Target>
bool TimedRun(benchmark::State& state, std::unique_ptr<Setup> setup, const Target& target) {
    sim::World& world = setup->world;
    auto cal = std::make_unique<Cal>();
    cal->Initialize(&world.handler, &world.record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&world.gui);
    cal->SetTargetValues(target);
    state.ResumeTiming();

    const bool ok = cal->ExecuteCalibration();

    state.PauseTiming();
    cal.reset();
    setup.reset();
    state.ResumeTiming();
    return ok;
}

// One white balance of a classic display of this kind; true when it succeeded.
bool WhiteBalanceRun(benchmark::State& state, int kind, std::uint32_t seed) {
    state.PauseTiming();
    auto setup = std::make_unique<sim::ClassicSetup>(kind, seed);
    AutoCalibTargetData target;
    target.x = 0.3127;
    target.y = 0.3290;
    target.luminance = 200;
    target.colourTemperature = 6500;
    return TimedRun<sim::ClassicSetup, AutoCalibration>(state, std::move(setup), target);
}

// One greyscale linearity calibration of a classic display of this kind; true when it succeeded.
bool GreyscaleRun(benchmark::State& state, int kind, std::uint32_t seed) {
    state.PauseTiming();
    auto setup = std::make_unique<sim::ClassicSetup>(kind, seed);
    CALIB target;
    target.colourTemperature = 6500;
    target.luminance = 200;
    target.maxLuminance = 10000;  // out of reach: the maximum-luminance pass ends at its check
    return TimedRun<sim::ClassicSetup, GreyscaleLinearity>(state, std::move(setup), target);
}

// One white balance of a kind-4 display (the kind argument is always 4); true when it succeeded.
bool WhiteBalanceNucRun(benchmark::State& state, int /*kind*/, std::uint32_t seed) {
    state.PauseTiming();
    auto setup = std::make_unique<sim::Kind4Setup>(seed);
    AutoCalibNucTargetData target;
    target.x = 0.3127;
    target.y = 0.3290;
    target.luminance = 200;
    target.colourTemperature = 6500;
    target.gammaR = target.gammaG = target.gammaB = 2.2;
    return TimedRun<sim::Kind4Setup, AutoCalibrationNuc>(state, std::move(setup), target);
}

struct BenchCalibration {
    const char* name;
    bool (*run)(benchmark::State& state, int kind, std::uint32_t seed);
};

const BenchCalibration kCalibrations[] = {
    {"white-balance", WhiteBalanceRun},
    {"greyscale", GreyscaleRun},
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
            ->DenseRange(1, 3)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// Kind-4 displays only.
const BenchCalibration kWhiteBalanceNuc = {"white-balance-nuc", WhiteBalanceNucRun};
const bool kRegisteredNuc = [] {
    benchmark::RegisterBenchmark(kWhiteBalanceNuc.name, RunCalibration, &kWhiteBalanceNuc)
        ->ArgName("kind")
        ->Arg(4)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
