#pragma once
// One simulated host with one display: the virtual clock (installed while the world lives), the
// display record, the command handler, the meter (installed as the meter library's device while
// the world lives), the GUI helper, the panel and the display model. A test makes one World,
// puts a display model in, and hands the record, handler and GUI helper to the library.
//
//   sim::World world;
//   auto& display = world.Emplace<sim::BasicDisplay>();
//   world.SetMeterPosition(0.5, 0.5);
//   sim::xyY seen = world.MeasureAtMeter();  // the display's own light, independent of the meter
#include <memory>
#include <utility>

#include "companions/Clock.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayModel.h"
#include "sim/DisplayRecord.h"
#include "sim/GuiHelper.h"
#include "sim/Meter.h"
#include "sim/Panel.h"

namespace sim {

struct WorldSettings {
    RecordSettings record;
    std::uint32_t panelSeed = 1;
    std::uint32_t meterSeed = 1;
    double meterX = 0.5;
    double meterY = 0.5;
};

class World {
public:
    explicit World(WorldSettings settings = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Puts a display model in (replacing any earlier one) and routes handler and GUI to it.
    void SetModel(std::unique_ptr<DisplayModel> model);
    template <class M, class... Args>
    M& Emplace(Args&&... args) {
        auto model = std::make_unique<M>(std::forward<Args>(args)...);
        M& ref = *model;
        SetModel(std::move(model));
        return ref;
    }
    DisplayModel* Model() const { return m_model.get(); }

    void SetMeterPosition(double x, double y) {
        m_meterX = x;
        m_meterY = y;
    }
    double MeterX() const { return m_meterX; }
    double MeterY() const { return m_meterY; }

    // The display's light at a position, straight from the model and the panel (no meter, no
    // noise); darkness without a model.
    XYZ LightAt(double x, double y) const;
    xyY MeasureAt(double x, double y) const { return ToxyY(LightAt(x, y)); }
    xyY MeasureAtMeter() const { return MeasureAt(m_meterX, m_meterY); }

    orvane::VirtualClock clock;

private:
    orvane::ScopedClock m_clockGuard;

public:
    DisplayRecord record;
    CommandHandler handler;
    Meter meter;
    GuiHelper gui;
    Panel panel;

private:
    std::unique_ptr<DisplayModel> m_model;
    CCalibrationDevice* m_previousMeter = nullptr;
    double m_meterX;
    double m_meterY;
};

}  // namespace sim
