// CPU time of one calibration run on a seeded simulated display. The protocol's waits run on the
// virtual clock of the simulated world, so what is measured is the library's own work (and the
// little the simulator adds). To add a calibration: write its run function and add a row to
// kCalibrations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "companions/LFDUtility.h"
#include "orvane/whitebalance/AutoCalibration.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "sim/ClassicDisplay.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"

namespace {

struct ClassicModel {
    int modelCode;
    const char* name;
};
constexpr ClassicModel kClassicModels[4] = {{0, ""}, {0x45, "Dravo45"}, {0x47, "Zelt47"}, {0x43, "Tarvik43"}};

// One white balance of a classic display of this kind; true when it succeeded.
bool WhiteBalanceRun(benchmark::State& state, int kind, std::uint32_t seed) {
    state.PauseTiming();
    const ClassicModel& model = kClassicModels[kind];
    orvane::ScopedLFDModels models({orvane::LFDModel{model.modelCode, model.name, kind}});
    sim::WorldSettings ws;
    ws.record.modelCode = model.modelCode;
    ws.record.modelName = model.name;
    ws.panelSeed = seed;
    ws.meterSeed = seed + 100;
    auto world = std::make_unique<sim::World>(ws);
    sim::ClassicSettings ds;
    ds.kind = kind;
    world->Emplace<sim::ClassicDisplay>(ds);
    auto cal = std::make_unique<AutoCalibration>();
    cal->Initialize(&world->handler, &world->record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&world->gui);
    AutoCalibTargetData target;
    target.x = 0.3127;
    target.y = 0.3290;
    target.luminance = 200;
    target.colourTemperature = 6500;
    cal->SetTargetValues(target);
    state.ResumeTiming();

    const bool ok = cal->ExecuteCalibration();

    state.PauseTiming();
    cal.reset();
    world.reset();
    state.ResumeTiming();
    return ok;
}

// One greyscale linearity calibration of a classic display of this kind; true when it succeeded.
bool GreyscaleRun(benchmark::State& state, int kind, std::uint32_t seed) {
    state.PauseTiming();
    const ClassicModel& model = kClassicModels[kind];
    orvane::ScopedLFDModels models({orvane::LFDModel{model.modelCode, model.name, kind}});
    sim::WorldSettings ws;
    ws.record.modelCode = model.modelCode;
    ws.record.modelName = model.name;
    ws.panelSeed = seed;
    ws.meterSeed = seed + 100;
    auto world = std::make_unique<sim::World>(ws);
    sim::ClassicSettings ds;
    ds.kind = kind;
    world->Emplace<sim::ClassicDisplay>(ds);
    auto cal = std::make_unique<GreyscaleLinearity>();
    cal->Initialize(&world->handler, &world->record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&world->gui);
    CALIB target;
    target.colourTemperature = 6500;
    target.luminance = 200;
    target.maxLuminance = 10000;  // out of reach: the maximum-luminance pass ends at its check
    cal->SetTargetValues(target);
    state.ResumeTiming();

    const bool ok = cal->ExecuteCalibration();

    state.PauseTiming();
    cal.reset();
    world.reset();
    state.ResumeTiming();
    return ok;
}

// One white balance of a kind-4 display (the kind argument is always 4); true when it succeeded.
bool WhiteBalanceNucRun(benchmark::State& state, int /*kind*/, std::uint32_t seed) {
    state.PauseTiming();
    constexpr int kModelCode = 0x70;
    orvane::ScopedLFDModels models({orvane::LFDModel{kModelCode, "", 4}});
    sim::WorldSettings ws;
    ws.record.modelCode = kModelCode;
    ws.panelSeed = seed;
    ws.meterSeed = seed + 100;
    auto world = std::make_unique<sim::World>(ws);
    sim::Kind4Settings ds;
    ds.backlightFloor = 0.03;
    world->Emplace<sim::Kind4Display>(ds);
    // The display's output stage linearises the panel: its colour engine works in linear light.
    world->panel.MutableParams().gamma = {1.0, 1.0, 1.0};
    auto cal = std::make_unique<AutoCalibrationNuc>();
    cal->Initialize(&world->handler, &world->record, 0, 1, false);
    cal->SetCalibrationGUIHelper(&world->gui);
    AutoCalibNucTargetData target;
    target.x = 0.3127;
    target.y = 0.3290;
    target.luminance = 200;
    target.colourTemperature = 6500;
    target.gammaR = target.gammaG = target.gammaB = 2.2;
    cal->SetTargetValues(target);
    state.ResumeTiming();

    const bool ok = cal->ExecuteCalibration();

    state.PauseTiming();
    cal.reset();
    world.reset();
    state.ResumeTiming();
    return ok;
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
