#pragma once
// A kind-4 display with a seeded panel and a meter in the simulated world, and an engine (on the
// heap: it is large) set up as the white-balance class leaves it before the calibration loop.
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "companions/PowerFeatures.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CalibrationException.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/Windows.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/core/Kind4EngineRig.h"

namespace loop_test {

struct Target {
    double x = 0.3127;
    double y = 0.3290;
    double luminance = 200.0;
    double cct = 6500.0;
};

inline sim::WorldSettings SeededWorld(std::uint32_t panelSeed, sim::RecordSettings record = {}) {
    sim::WorldSettings settings;
    settings.panelSeed = panelSeed;
    settings.meterSeed = panelSeed + 100;
    settings.record = std::move(record);
    return settings;
}

class Kind4LoopRig : public kind4_engine::Kind4EngineRig {
public:
    explicit Kind4LoopRig(std::uint32_t panelSeed = 7, sim::RecordSettings record = {},
                            sim::Kind4Settings display = sim::DimmableDisplay())
        : Kind4EngineRig(SeededWorld(panelSeed, std::move(record)), display) {
        // The colour engine works in linear light: the display's own output stage linearises the
        // panel, so the panel answers its drive in proportion.
        world.panel.MutableParams().gamma = {1.0, 1.0, 1.0};
    }

    // What the white-balance class does before it calls the loop.
    void Prepare(const Target& target = {}, bool maxLumPass = false) {
        Attach(3);
        engine->InitializeParameter();
        engine->m_loopMode = 1;
        engine->m_bIterating = false;
        engine->m_tableInit = 0;
        engine->m_measureCount = 0;
        engine->m_bMaxLumPass = maxLumPass;
        engine->m_targetX = target.x;
        engine->m_targetY = target.y;
        engine->m_targetLum = target.luminance;
        engine->m_targetCCT = target.cct;
        // The white-balance set-up switches the PC's power features off for the run.
        engine->m_pRunPreparation = &prep;
        prep.SwitchPowerOff();
    }

    // The loop's result, or the int it threw (-1 when it returned).
    struct Outcome {
        bool result = false;
        int thrown = -1;
        int calibrationCode = -1;
    };
    Outcome Run() {
        Outcome out;
        try {
            out.result = engine->CalibrationLoop();
        } catch (int code) {
            out.thrown = code;
        } catch (const CalibrationException& e) {
            out.calibrationCode = e.GetErrorCode();
        }
        return out;
    }

    // What the display showed when the meter took a reading from its light.
    struct Seen {
        int mode = 0;
        int r = 0;
        int g = 0;
        int b = 0;
        int backlight = 0;
        int space = 0;
        std::vector<double> diagonal;
        int loopMode = 0;
        bool White() const { return r == 1020 && g == 1020 && b == 1020; }
        bool Is(int red, int green, int blue) const { return r == red && g == green && b == blue; }
    };
    // From now on every reading from the light is recorded; `change` may replace the light.
    void WatchReadings(std::function<std::optional<sim::XYZ>(const Seen&)> change = {}) {
        world.meter.SetLightSource([this, change] {
            Seen s{display.Register(0x50), display.Register(0x51), display.Register(0x5E),
                   display.Register(0x5F),   display.Backlight(),     world.meter.ColorSpace(),
                   Diagonal(),               engine->m_loopMode};
            seen.push_back(s);
            if (change) {
                if (std::optional<sim::XYZ> other = change(s)) return *other;
            }
            return Light();
        });
    }

    // Shows full white as the loop does and gives the display's own light at the meter.
    sim::XYZ WhiteLight() {
        engine->GenPattern(14, 1020, 1020, 1020, 0, engine->reg_h_active_size, 0,
                           engine->reg_v_active_size);
        return Light();
    }

    // The display's own light at the meter, as X, Y, Z.
    sim::XYZ Light() const { return world.LightAt(world.MeterX(), world.MeterY()); }

    static sim::XYZ TargetXYZ(const Target& t, double Y) { return sim::ToXYZ({t.x, t.y, Y}); }

    // Diagonal of the colour-correction matrix as the display holds it (1.0 = 0xFFFF).
    std::vector<double> Diagonal() const {
        return {display.Register(0x40) / 65535.0, display.Register(0x44) / 65535.0,
                display.Register(0x48) / 65535.0};
    }

    std::vector<Seen> seen;
    orvane::RunPreparation prep{orvane::RunDisplay{}};
};

}  // namespace loop_test
