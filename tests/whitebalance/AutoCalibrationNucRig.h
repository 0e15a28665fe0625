#pragma once
// A kind-4 display with user settings on the simulated host, and an AutoCalibrationNuc set up as a
// host would do it; shared by the tests of the kind-4 white-balance class.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/PowerFeatures.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"

namespace nuc_test {

constexpr int kWallIndex = 6;
constexpr int kModel = 0x70;
constexpr int kModelVraK = 0x56;
constexpr int kModelMono = 0x45;  // a classic display
const char* const kOldFirmware = "T-SIMDISP-1000.0";
const char* const kNewFirmware = "T-RUPTAZQNV-1021.0";

// Registers whose state a revert puts back, and the values a user left in them (low bits set, so
// a restore through the gain scale would show).
constexpr std::array<int, 12> kRevertedRegisters = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45,
                                                     0x46, 0x47, 0x48, 0x55, 0x56, 0x57};
constexpr std::array<int, 12> kUserValues = {0xF0A3, 0x0123, 0x0031, 0x0207, 0xEE51, 0x0000,
                                             0x0011, 0x0142, 0xF7C9, 0x0035, 0x0101, 0x00C7};
constexpr int kUserBacklight = 80;

struct Snapshot {
    std::array<int, 12> registers{};
    int backlight = 0;
    std::vector<int> eeprom;  // bracket bytes and the calibration image
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(const sim::Kind4Display& d) {
    Snapshot s;
    for (std::size_t i = 0; i < kRevertedRegisters.size(); ++i) s.registers[i] = d.Register(kRevertedRegisters[i]);
    s.backlight = d.Backlight();
    s.eeprom = {d.Eeprom(0x81), d.Eeprom(0x83)};
    for (int a = 0xC900; a < 0xC904 + 4 * 29; ++a) s.eeprom.push_back(d.Eeprom(a));
    return s;
}

// CIE 1976 difference of two readings against the white of the target.
inline double DeltaE(const sim::xyY& target, const sim::xyY& seen) {
    const sim::XYZ w = sim::ToXYZ(target);
    const sim::XYZ c = sim::ToXYZ(seen);
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    const double fx = f(c.X / w.X), fy = f(c.Y / w.Y), fz = f(c.Z / w.Z);
    const double L = 116.0 * fy - 16.0, a = 500.0 * (fx - fy), b = 200.0 * (fy - fz);
    return std::sqrt((L - 100.0) * (L - 100.0) + a * a + b * b);
}

struct NucOptions {
    std::uint32_t seed = 1;
    const char* firmware = kOldFirmware;
    int modelCode = kModel;
    int kind = 4;
    int connectionType = 1;  // 2: serial
    bool kSeries = false;
    bool tableSupport = false;  // the display-set library's all-source answer
    std::uint8_t pictureMode = 7;
    std::uint8_t value94 = 0x20;
    sim::RecordSettings record = {};  // model code, firmware, set ID and connection come from above
};

// A kind-4 display with user settings on the simulated host, and an AutoCalibrationNuc set up
// as a host would do it. The calibration object is large: it lives on the heap.
class NucRig {
public:
    explicit NucRig(const NucOptions& s = {})
        : models({orvane::LFDModel{s.modelCode, s.kSeries ? s.record.modelName : "", s.kind, s.kSeries,
                                   s.tableSupport, false, false}}),
          world(WorldFor(s)) {
        sim::Kind4Settings ks = sim::DimmableDisplay();
        ks.backlight = kUserBacklight;
        ks.pictureMode = s.pictureMode;
        ks.value94 = s.value94;
        ks.setId = 3;
        display = &world.Emplace<sim::Kind4Display>(ks);
        if (std::string(s.firmware) == kNewFirmware) LoadFactoryTGamma();
        for (std::size_t i = 0; i < kRevertedRegisters.size(); ++i) {
            display->SetRegister(kRevertedRegisters[i], kUserValues[i]);
        }
        // The display's output stage linearises the panel: the colour engine works in linear light.
        world.panel.MutableParams().gamma = {1.0, 1.0, 1.0};
        orvane::PowerFeatures::Instance().Reset();
        cal->Initialize(&world.handler, &world.record, 0, kWallIndex, false);
        cal->SetCalibrationGUIHelper(&world.gui);
        // A target at D65 comfortably inside what the panel reaches.
        target.x = 0.3127;
        target.y = 0.3290;
        target.colourTemperature = 6504;
        target.luminance = static_cast<int>(world.panel.WhiteLight().Y * 0.6);
        target.maxLuminance = target.luminance;
        target.gammaR = target.gammaG = target.gammaB = 2.2;
        cal->SetTargetValues(target);
    }

    static sim::WorldSettings WorldFor(const NucOptions& s) {
        sim::WorldSettings ws;
        ws.record = s.record;
        ws.record.modelCode = s.modelCode;
        ws.record.firmware = s.firmware;
        ws.record.setId = 3;
        ws.record.connectionType = s.connectionType;
        ws.panelSeed = s.seed;
        ws.meterSeed = s.seed + 50;
        return ws;
    }

    // Displays whose firmware skips the initial T-gamma tables carry their own: the tables a
    // white balance of older firmware would write.
    void LoadFactoryTGamma() {
        IVexlCommand* command = IVexlCommandFactory::CreateInstance();
        auto engine = std::make_unique<CommonAlgoNuc>();
        engine->Initialize(&world.gui, COrvaneWorkflow::GetInstance(), &world.handler, &world.record, command, 0, 0);
        ASSERT_TRUE(engine->InitializeParameter());
        engine->m_e_gamma_r = engine->m_e_gamma_g = engine->m_e_gamma_b = 2.2;
        ASSERT_TRUE(engine->WriteTGammaLUT());
        engine.reset();
        delete command;
        world.handler.ClearLog();
    }

    void SetTarget() { cal->SetTargetValues(target); }
    // The white the display shows now over the whole screen, seen by the simulator itself.
    sim::xyY ShownWhite() {
        EXPECT_EQ(cal->DrawPatterns(14, false, 0, -1), 1);
        return world.MeasureAtMeter();
    }
    sim::xyY Target() const { return {target.x, target.y, static_cast<double>(target.luminance)}; }
    std::vector<int> ErrorCodes() const { return world.gui.ErrorCodes(); }
    int CallsWithCommand(std::uint8_t command) const {
        return static_cast<int>(world.handler.CallsOf(command).size());
    }
    bool LockRestored() const { return (display->ValueA3() & 0x08) != 0; }

    orvane::ScopedLFDModels models;
    sim::World world;
    sim::Kind4Display* display = nullptr;
    std::unique_ptr<AutoCalibrationNuc> cal = std::make_unique<AutoCalibrationNuc>();
    AutoCalibNucTargetData target;
};

// The luminance of the brightest white of chromaticity (x, y) the simulated display makes at full
// backlight: the diagonal of its colour engine is adjusted on the display itself until its light
// has that chromaticity with one channel at full drive. Leaves the display at that white.
inline double ReachableAtFullBacklight(NucRig& b, double x, double y) {
    sim::Kind4Display& d = *b.display;
    d.OnCommand(0x58, {100});
    d.OnCommand(0xE3, {2, 0});  // the colour engine's neutral state
    EXPECT_EQ(b.cal->DrawPatterns(14, false, 0, -1), 1);
    auto lightWith = [&](const std::array<double, 3>& drives) {
        for (int i = 0; i < 3; ++i) d.SetRegister(0x40 + 4 * i, static_cast<int>(drives[i] * 65535.0));
        return b.world.LightAt(b.world.MeterX(), b.world.MeterY());
    };
    // Columns: the light of each channel alone.
    double P[3][3];
    for (int c = 0; c < 3; ++c) {
        std::array<double, 3> one{0.0, 0.0, 0.0};
        one[static_cast<std::size_t>(c)] = 1.0;
        const sim::XYZ l = lightWith(one);
        P[0][c] = l.X;
        P[1][c] = l.Y;
        P[2][c] = l.Z;
    }
    const double det = P[0][0] * (P[1][1] * P[2][2] - P[1][2] * P[2][1]) -
                       P[0][1] * (P[1][0] * P[2][2] - P[1][2] * P[2][0]) +
                       P[0][2] * (P[1][0] * P[2][1] - P[1][1] * P[2][0]);
    auto solve = [&](const double v[3], double out[3]) {  // Cramer's rule
        for (int c = 0; c < 3; ++c) {
            double m[3][3];
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k) m[r][k] = k == c ? v[r] : P[r][k];
            }
            out[c] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                     det;
        }
    };
    std::array<double, 3> drives{1.0, 1.0, 1.0};
    sim::XYZ light = lightWith(drives);
    for (int step = 0; step < 60; ++step) {
        const sim::XYZ aim = sim::ToXYZ({x, y, light.Y});
        const double miss[3] = {aim.X - light.X, aim.Y - light.Y, aim.Z - light.Z};
        double delta[3];
        solve(miss, delta);
        double top = 0.0;
        for (int i = 0; i < 3; ++i) {
            drives[static_cast<std::size_t>(i)] = std::max(0.0, drives[static_cast<std::size_t>(i)] + delta[i]);
            top = std::max(top, drives[static_cast<std::size_t>(i)]);
        }
        for (double& v : drives) v /= top;
        light = lightWith(drives);
    }
    const sim::xyY seen = sim::ToxyY(light);
    EXPECT_NEAR(seen.x, x, 1e-4);
    EXPECT_NEAR(seen.y, y, 1e-4);
    return light.Y;
}

}  // namespace nuc_test
