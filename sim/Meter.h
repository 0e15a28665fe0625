#pragma once
// The simulated colour meter. Readings are taken, in order, from the test's queue, else from the
// light source (the world points it at the display's light at the meter's position), with a
// seeded noise. Every call is recorded with its arguments.
//
// Noise as a real meter has it: a relative part (default 0.2 %) and an absolute floor (default
// 0.02 cd/m2), each drawn evenly on every tristimulus value; no value goes below 0. Optionally the
// meter reports black as real meters do below their floor: an exact Y = 0, or x = y = 0.
//
// Colour space (SetColorSpace): 0 gives x, y, Y in cd/m2, 1 gives X, Y, Z. Faults: a device code
// can be unavailable; from reading N on every reading fails (the buffer is left untouched and
// the meter reports itself unavailable from then on, as a disconnected meter); a misplaced meter
// sees only dim, nearly constant ambient light; a stuck meter repeats one reading; a meter without
// the black stage refuses that operation alone.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "orvane/core/platform/CCalibrationDevice.h"
#include "sim/Panel.h"
#include "sim/Random.h"

namespace sim {

struct MeterCall {
    enum class Op { IsDeviceAvailable, SetDevice, SetColorSpace, CalibStage4ColorOper, CalibColorChangeOper, Measure };
    Op op = Op::Measure;
    int device = 0;      // IsDeviceAvailable, SetDevice; for readings the device selected last
    int space = 0;       // SetColorSpace; for readings the colour space in force
    int count = 0;       // CalibStage4ColorOper
    int colourMode = 0;  // Measure
    int a = 0;           // the two trailing int arguments of the reading operations
    int b = 0;
    bool delivered = false;                 // a reading that filled the buffer
    std::array<float, 3> values{};          // what was written (when delivered)
};

class Meter : public CCalibrationDevice {
public:
    explicit Meter(std::uint32_t noiseSeed = 1) : m_random(noiseSeed) {}

    bool IsDeviceAvailable(int deviceType) override;
    int SetDevice(int deviceType) override;
    int SetColorSpace(int space) override;
    int CalibStage4ColorOper(float* values, int count, int a, int b) override;
    int CalibColorChangeOper(float* values, int a, int b) override;
    int Measure(float* values, int colourMode, int a, int b) override;

    // Light the meter sees when nothing is queued (none: darkness).
    void SetLightSource(std::function<XYZ()> source) { m_source = std::move(source); }
    // Readings handed out before the light source, in order (given as light, converted to the
    // colour space in force).
    void QueueReading(const XYZ& light) { m_queue.push_back(light); }
    void ClearQueue() { m_queue.clear(); }

    // Availability of a device code (every code is available unless set otherwise).
    void SetAvailable(int deviceType, bool available) { m_available[deviceType] = available; }
    // Reading index n (0 = the first) and all later ones fail.
    void FailFromReading(int n) { m_failFrom = n; }
    // Reading index n alone fails (the meter answers that it could not measure, as at a light too
    // faint to read); the readings after it go on.
    void FailReading(int n) { m_failOnce.insert(n); }
    // Reading index n is delivered as these raw values (in the colour space in force) in place of
    // the light: a meter that answers nonsense (not-a-number, infinite, negative, huge).
    void CorruptReading(int n, std::array<float, 3> values) { m_corrupt[n] = values; }
    // The black-stage operation (CalibStage4ColorOper) answers failure and leaves the buffer
    // untouched, as a meter without that stage does; every other reading goes on.
    void RefuseBlackStage(bool refuse) { m_blackStageRefused = refuse; }
    void SetMisplaced(bool misplaced) { m_misplaced = misplaced; }
    // The next readings repeat the last delivered one (or the first one taken after this call).
    void SetStuck(bool stuck);
    // Noise amplitudes: relative, and absolute in cd/m2 (SetNoise(0) for exact readings).
    void SetNoise(double relative, double absolute = 0.0) {
        m_noise = relative;
        m_noiseFloor = absolute;
    }
    static constexpr double kDefaultRelativeNoise = 0.002;
    static constexpr double kDefaultNoiseFloor = 0.02;
    // What the meter reports for light whose luminance lies below `floor` cd/m2 (before noise).
    enum class Black {
        Noisy,             // the noisy reading, like any other
        ZeroLuminance,     // Y = 0 (x, y as read); X = Y = Z = 0 in colour space 1
        ZeroChromaticity,  // x = y = 0 (Y as read); X = Y = Z = 0 in colour space 1
    };
    void SetBlack(Black mode, double floor = kDefaultNoiseFloor) {
        m_black = mode;
        m_blackFloor = floor;
    }
    void Reseed(std::uint32_t seed) { m_random = Random(seed); }

    int ColorSpace() const { return m_space; }
    int SelectedDevice() const { return m_device; }
    bool Disconnected() const { return m_disconnected; }
    // Reading attempts so far (delivered or failed).
    int Readings() const { return m_readings; }
    const std::vector<MeterCall>& Calls() const { return m_calls; }
    std::vector<MeterCall> ReadingCalls() const;

    // Ambient light a misplaced meter sees (cd/m2, about D65).
    static constexpr double kAmbientLuminance = 0.8;

private:
    // One reading into values (3 floats); false when it failed.
    bool Read(float* values, MeterCall call);
    XYZ Sample();
    double Noisy(double value);

    Random m_random;
    std::function<XYZ()> m_source;
    std::deque<XYZ> m_queue;
    std::map<int, bool> m_available;
    int m_failFrom = -1;
    std::set<int> m_failOnce;
    std::map<int, std::array<float, 3>> m_corrupt;
    bool m_disconnected = false;
    bool m_misplaced = false;
    bool m_blackStageRefused = false;
    bool m_stuck = false;
    bool m_haveLast = false;
    XYZ m_last;
    double m_noise = kDefaultRelativeNoise;
    double m_noiseFloor = kDefaultNoiseFloor;
    Black m_black = Black::Noisy;
    double m_blackFloor = kDefaultNoiseFloor;
    bool m_below = false;  // the last sample's light lay below the black floor
    int m_space = 0;
    int m_device = 0;
    int m_readings = 0;
    std::vector<MeterCall> m_calls;
};

}  // namespace sim
