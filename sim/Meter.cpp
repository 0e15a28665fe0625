/*
 * Answers the calls of a colour meter and logs each with its arguments in m_calls. The three
 * reading operations fill in a MeterCall and pass it to Read, which numbers the attempt, applies
 * the planned faults, takes light from Sample and converts it to the colour space in force. Device
 * and space set earlier therefore shape later readings, and all readings share one index.
 */
#include "sim/Meter.h"

#include <algorithm>

namespace sim {

bool Meter::IsDeviceAvailable(int deviceType) {
    MeterCall call;
    call.op = MeterCall::Op::IsDeviceAvailable;
    call.device = deviceType;
    m_calls.push_back(call);
    if (m_disconnected) return false;
    const auto it = m_available.find(deviceType);
    // A code with no entry in the map counts as available.
    return it == m_available.end() || it->second;
}

int Meter::SetDevice(int deviceType) {
    MeterCall call;
    call.op = MeterCall::Op::SetDevice;
    call.device = deviceType;
    m_calls.push_back(call);
    m_device = deviceType;
    return 1;
}

int Meter::SetColorSpace(int space) {
    MeterCall call;
    call.op = MeterCall::Op::SetColorSpace;
    call.space = space;
    m_calls.push_back(call);
    m_space = space;
    return 1;
}

int Meter::CalibStage4ColorOper(float* values, int count, int a, int b) {
    MeterCall call;
    call.op = MeterCall::Op::CalibStage4ColorOper;
    call.count = count;
    call.a = a;
    call.b = b;
    if (m_blackStageRefused) {
        call.device = m_device;
        call.space = m_space;
        // A refused call still uses up a reading index, but takes nothing from the queue and draws
        // no noise.
        ++m_readings;
        m_calls.push_back(call);
        return 0;
    }
    return Read(values, call) ? 1 : 0;
}

int Meter::CalibColorChangeOper(float* values, int a, int b) {
    MeterCall call;
    call.op = MeterCall::Op::CalibColorChangeOper;
    call.a = a;
    call.b = b;
    return Read(values, call) ? 1 : 0;
}

int Meter::Measure(float* values, int colourMode, int a, int b) {
    MeterCall call;
    call.op = MeterCall::Op::Measure;
    call.colourMode = colourMode;
    call.a = a;
    call.b = b;
    return Read(values, call) ? 1 : 0;
}

void Meter::SetStuck(bool stuck) { m_stuck = stuck; }

// Failed and refused attempts are included; check delivered to tell them apart.
std::vector<MeterCall> Meter::ReadingCalls() const {
    std::vector<MeterCall> out;
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(out), [](const MeterCall& c) {
        return c.op == MeterCall::Op::CalibStage4ColorOper || c.op == MeterCall::Op::CalibColorChangeOper ||
               c.op == MeterCall::Op::Measure;
    });
    return out;
}

XYZ Meter::Sample() {
    // The repeat returns before noise is drawn, so it is exact; the queue stays as it is and
    // m_below keeps its value from the repeated sample.
    if (m_stuck && m_haveLast) return m_last;
    XYZ light;
    if (m_misplaced) {
        light = ToXYZ({0.3127, 0.3290, kAmbientLuminance});
    } else if (!m_queue.empty()) {
        light = m_queue.front();
        m_queue.pop_front();
    } else if (m_source) {
        light = m_source();
    }
    // Compared before the noise, so noise cannot move a light across the black floor.
    m_below = light.Y < m_blackFloor;
    light.X = Noisy(light.X);
    light.Y = Noisy(light.Y);
    light.Z = Noisy(light.Z);
    return light;
}

double Meter::Noisy(double value) {
    const double light = value;
    // With the defaults, a value of 100 ends between 99.78 and 100.22, and 0 between 0 and 0.02.
    if (m_noise > 0.0) value *= 1.0 + m_random.Uniform(-m_noise, m_noise);
    if (m_noiseFloor > 0.0) value += m_random.Uniform(-m_noiseFloor, m_noiseFloor);
    // Noise does not make light negative (a queued value is passed on as it is otherwise).
    return light >= 0.0 ? std::max(value, 0.0) : value;
}

bool Meter::Read(float* values, MeterCall call) {
    call.device = m_device;
    call.space = m_space;
    const int index = m_readings++;
    // The disconnection is latched here: with m_failFrom = 3, indices 0 to 2 can deliver and index
    // 3 onwards fails.
    if (m_failFrom >= 0 && index >= m_failFrom) m_disconnected = true;
    if (!m_disconnected && values != nullptr && m_failOnce.count(index) == 0) {
        const XYZ light = Sample();
        // Kept as light, before black handling, corruption or conversion, so a stuck meter can
        // repeat it in another colour space.
        m_last = light;
        m_haveLast = true;
        const bool black = m_below && m_black != Black::Noisy;
        if (const auto corrupt = m_corrupt.find(index); corrupt != m_corrupt.end()) {
            call.values = corrupt->second;
        } else if (m_space == 1) {
            call.values = {static_cast<float>(light.X), static_cast<float>(light.Y), static_cast<float>(light.Z)};
            if (black) call.values = {0.0f, 0.0f, 0.0f};
        } else {
            xyY c = ToxyY(light);
            if (black && m_black == Black::ZeroLuminance) c.Y = 0.0;
            if (black && m_black == Black::ZeroChromaticity) c.x = c.y = 0.0;
            call.values = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.Y)};
        }
        std::copy(call.values.begin(), call.values.end(), values);
        call.delivered = true;
    }
    m_calls.push_back(call);
    return call.delivered;
}

}  // namespace sim
