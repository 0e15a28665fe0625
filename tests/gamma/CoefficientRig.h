#pragma once
// A kind-4 display in the simulated world whose panel answers its drive in proportion (the
// display's output stage linearises it), and an engine set up for the per-level coefficient work
// of the gamma correction: 128 samples, the LUT full scale and the search limits of a run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/core/Kind4EngineRig.h"

namespace coefficient_rig {

constexpr int kWall = 4;

inline sim::WorldSettings Settings() {
    sim::WorldSettings settings;
    settings.panelSeed = 21;
    settings.meterSeed = 121;
    settings.record.modelCode = 0x70;
    return settings;
}

class CoefficientRig : public kind4_engine::Kind4EngineRig {
public:
    CoefficientRig() : Kind4EngineRig(Settings()) {
        world.meter.SetNoise(0.0);
        auto& p = world.panel.MutableParams();
        p.gamma = {1.0, 1.0, 1.0};
        p.whiteDeviation = {0.0, 0.0, 0.0};
        p.crosstalk = 0.0;
        engine->ResetWorkData();
        Attach(kWall);
        engine->InitializeParameter();
        COrvaneWorkflow::GetInstance()->SetColSpace(0);
        engine->m_numberOfSteps = 128;
        engine->m_requestedSteps = 128;
        engine->m_lutFullScale = 65280;
        engine->m_xyTolerance = 0.0021;
        engine->m_iterLimit = 29;
        engine->m_deviceGamma = 2.2;
        delete[] engine->m_pCoefR;
        delete[] engine->m_pCoefG;
        delete[] engine->m_pCoefB;
        engine->m_pCoefR = new double[256]();
        engine->m_pCoefG = new double[256]();
        engine->m_pCoefB = new double[256]();
        world.meter.SetLightSource([this] {
            ++readings;
            return world.LightAt(world.MeterX(), world.MeterY());
        });
    }

    // The display's own light at the meter for full white through diag(c).
    sim::xyY LightThrough(const std::array<double, 3>& c) {
        const double m[3][3] = {{c[0], 0, 0}, {0, c[1], 0}, {0, 0, c[2]}};
        engine->SetCCMatrix(m);
        engine->GenPattern(14, 1020, 1020, 1020, 0, engine->reg_h_active_size, 0, engine->reg_v_active_size);
        return world.MeasureAtMeter();
    }

    std::array<double, 3> Entry(int level) const {
        return {engine->m_pCoefR[level], engine->m_pCoefG[level], engine->m_pCoefB[level]};
    }
    void SetEntry(int level, const std::array<double, 3>& c) {
        engine->m_pCoefR[level] = c[0];
        engine->m_pCoefG[level] = c[1];
        engine->m_pCoefB[level] = c[2];
    }

    // Coefficients that bring full white to chromaticity (x, y), at
    // `scale` in its largest channel, found by Newton steps on the display's own light.
    std::array<double, 3> Solve(double x, double y, double scale) {
        std::array<double, 3> c = {scale, scale, scale};
        for (int it = 0; it < 30; ++it) {
            const sim::xyY base = LightThrough(c);
            double J[2][3];
            for (int k = 0; k < 3; ++k) {
                std::array<double, 3> d = c;
                d[k] -= 1e-3 * scale;
                const sim::xyY m = LightThrough(d);
                J[0][k] = (base.x - m.x) / (1e-3 * scale);
                J[1][k] = (base.y - m.y) / (1e-3 * scale);
            }
            // Keep green fixed and move red and blue (two unknowns, two errors).
            const double ex = x - base.x, ey = y - base.y;
            const double det = J[0][0] * J[1][2] - J[0][2] * J[1][0];
            c[0] += (ex * J[1][2] - ey * J[0][2]) / det;
            c[2] += (J[0][0] * ey - J[1][0] * ex) / det;
            const double mx = std::max({c[0], c[1], c[2]});
            for (double& v : c) v *= scale / mx;
        }
        return c;
    }

    // The engine's reference values that the colour difference of a try uses: the display's white.
    void SetReferenceWhite(double Y) {
        const sim::xyY w = LightThrough({1.0, 1.0, 1.0});
        const sim::XYZ xyz = sim::ToXYZ(w);
        engine->DigitalWhite[0] = xyz.X;
        engine->DigitalWhite[1] = xyz.Y;
        engine->DigitalWhite[2] = xyz.Z;
        const sim::XYZ t = sim::ToXYZ({engine->m_idgTargetX, engine->m_idgTargetY, Y});
        engine->Theoretical_TW[0] = t.X;
        engine->Theoretical_TW[1] = t.Y;
        engine->Theoretical_TW[2] = t.Z;
        engine->m_levelTargetY = Y;
    }

    bool MatrixIsIdentity() const {
        for (int i = 0; i < 9; ++i) {
            if (display.Register(0x40 + i) != ((i % 4 == 0) ? 0xFFFF : 0)) return false;
        }
        return true;
    }

    int readings = 0;
};

inline double Distance(const sim::xyY& m, double x, double y) { return std::hypot(m.x - x, m.y - y); }

}  // namespace coefficient_rig
