#pragma once
// A kind-4 display in the simulated world with an engine set up as the gamma class leaves it
// before its driver runs, and the gamma class itself against the same display.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "companions/LFDUtility.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/gamma/GammaCorrectionQ7.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/core/Kind4EngineRig.h"

namespace gamma_run_rig {

constexpr int kWallIndex = 5;
constexpr int kModel = 0x70;     // kind-4 models of the display-set table
constexpr int kModel62 = 0x62;   // sends its source status whatever the record says
constexpr int kModelTable = 0x66;  // all-source support by table
constexpr int kClassic = 0x45;
constexpr int kKind3 = 0x33;
constexpr int kModel56 = 0x56;  // the revert's colour values go in bulk mode
constexpr int kModel61 = 0x61;

inline std::vector<orvane::LFDModel> Models() {
    return {orvane::LFDModel{kModel, "", 4, false, false, false, false},
            orvane::LFDModel{kModel62, "", 4, false, false, false, false},
            orvane::LFDModel{kModelTable, "", 4, false, true, false, false},
            orvane::LFDModel{kClassic, "", 1, false, false, false, false},
            orvane::LFDModel{kKind3, "", 3, false, false, false, false},
            orvane::LFDModel{kModel56, "", 4, false, false, false, false},
            orvane::LFDModel{kModel61, "", 4, false, false, false, false}};
}

inline sim::WorldSettings Settings(sim::RecordSettings record = {}) {
    sim::WorldSettings settings;
    settings.panelSeed = 11;
    settings.meterSeed = 111;
    record.modelCode = record.modelCode == 0 ? kModel : record.modelCode;
    settings.record = std::move(record);
    return settings;
}

inline sim::RecordSettings Record62() {
    sim::RecordSettings r;
    r.modelCode = kModel62;
    return r;
}

// The engine, initialised against the display as the gamma run does it.
class GammaEngineRig : public kind4_engine::Kind4EngineRig {
public:
    explicit GammaEngineRig(sim::RecordSettings record = {}, sim::Kind4Settings display = {})
        : Kind4EngineRig(Settings(std::move(record)), display) {
        world.meter.SetNoise(0.0);
        engine->ResetWorkData();
        Attach(kWallIndex);
        engine->InitializeParameter();
        engine->m_requestedSteps = 128;
        engine->SetTargetGamma(2.2);
        engine->firstPhase = true;
        engine->measureCase = 0;
        engine->m_bNativeWhite = true;
    }

    // Codes of the pattern the display shows now (mode, r, g, b).
    std::vector<int> Pattern() const {
        return {display.Register(0x50), display.Register(0x51), display.Register(0x5E), display.Register(0x5F)};
    }

    // From now on the pattern behind every reading is recorded.
    void WatchReadings() {
        world.meter.SetLightSource([this] {
            seen.push_back(Pattern());
            return world.LightAt(world.MeterX(), world.MeterY());
        });
    }

    // Makes every pattern write (register-list write of 0x50 and its neighbours) fail.
    void RefusePatterns() {
        display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
            const bool hit = a.sub == 0x90 && a.address == 0xE5;
            return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
        });
    }

    std::vector<std::vector<int>> seen;
};

// The fast algorithm aimed at D65 white of 150 cd/m2 within 5.
inline void AimFast(IDGGammaTargetData& t) {
    t.fastAlgorithm = true;
    t.targetX = 0.3127;
    t.targetY = 0.3290;
    t.targetLuminance = 150;
    t.luminanceTolerance = 5;
}

// The gamma class against the display.
class GammaClassRig {
public:
    explicit GammaClassRig(sim::RecordSettings record = {}, sim::Kind4Settings display = {})
        : models(Models()),
          world(Settings(std::move(record))),
          display(world.Emplace<sim::Kind4Display>(display)),
          gamma(std::make_unique<GammaCorrectionQ7>()) {
        world.meter.SetNoise(0.0);
        gamma->Initialize(&world.handler, &world.record, 0, kWallIndex, true);
        gamma->SetCalibrationGUIHelper(&world.gui);
        targets.runVerification = false;
        targets.numberOfSteps = 128;
        gamma->SetTargetValues(targets);
    }

    // Makes the reading of one FPGA register fail.
    void FailRead(int reg) {
        display.SetAccessFaultHook([reg](const sim::RegisterAccess& a) {
            const bool hit = a.sub == 0x10 && a.address == reg;
            return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Silent : sim::Kind4RawFault::Kind::None};
        });
    }
    // Display commands sent with this command byte, as data.
    std::vector<std::vector<std::uint8_t>> Sent(std::uint8_t command) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& call : world.handler.CallsOf(command)) out.push_back(call.data);
        return out;
    }
    bool Run() {
        gamma->SetTargetValues(targets);
        return gamma->ExecuteCalibration();
    }

    orvane::ScopedLFDModels models;
    sim::World world;
    sim::Kind4Display& display;
    std::unique_ptr<GammaCorrectionQ7> gamma;
    IDGGammaTargetData targets;
};

// The light of a full-screen grey of 10-bit code 4 x level from the display's pattern generator,
// through whatever tables the display shows now.
inline sim::XYZ GreyLight(GammaClassRig& rig, int level) {
    rig.display.ShowFullScreen(4 * level);
    return rig.world.LightAt(0.5, 0.5);
}

}  // namespace gamma_run_rig
