/*
 * Ties one display model to the panel, meter, handler and GUI helper, and installs the meter as
 * the global device. The destructor puts the previous device back, so overlapping worlds must end
 * in reverse order.
 */
#include "sim/World.h"

#include "companions/PowerFeatures.h"

namespace sim {

World::World(WorldSettings settings)
    : m_clockGuard(clock),
      record(std::move(settings.record)),
      meter(settings.meterSeed),
      panel(settings.panelSeed),
      m_meterX(settings.meterX),
      m_meterY(settings.meterY) {
    orvane::PowerFeatures::Instance().Reset();
    meter.SetLightSource([this] { return LightAt(m_meterX, m_meterY); });
    m_previousMeter = CCalibrationDevice::GetInstance();
    CCalibrationDevice::SetInstance(&meter);
}

World::~World() {
    CCalibrationDevice::SetInstance(m_previousMeter);
    handler.SetModel(nullptr);
    gui.SetModel(nullptr);
}

void World::SetModel(std::unique_ptr<DisplayModel> model) {
    // Handler and GUI switch over before the move below destroys the old model.
    handler.SetModel(model.get());
    gui.SetModel(model.get());
    m_model = std::move(model);
}

XYZ World::LightAt(double x, double y) const {
    if (!m_model) return {};
    return panel.Light(m_model->DriveAt(x, y), x, y);
}

}  // namespace sim
