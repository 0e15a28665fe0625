// The second coefficient search of one grey level and its inversion repairs, judged from the
// light the simulated display gives through the coefficients the search leaves in the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "CoefficientRig.h"

namespace {

using coefficient_rig::Distance;
using coefficient_rig::CoefficientRig;

constexpr double kX = 0.3127;
constexpr double kY = 0.3290;

class CoefficientSearch : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<CoefficientRig>();
        e = rig->engine.get();
        e->m_idgTargetX = kX;
        e->m_idgTargetY = kY;
        // A dark level: there the search's steps of a few 1/65535 move the colour visibly.
        solution = rig->Solve(kX, kY, 0.02);
        rig->SetReferenceWhite(2.0);
        // Level 0 black, the level above (42) and level 255 well above the solution.
        rig->SetEntry(0, {0.0, 0.0, 0.0});
        rig->SetEntry(42, {0.05, 0.05, 0.05});
        rig->SetEntry(255, {1.0, 1.0, 1.0});
    }

    // Puts the first search's result for `level` into the table, with its errors as measured.
    void StartFrom(int level, const std::array<double, 3>& c) {
        rig->SetEntry(level, c);
        const sim::xyY m = rig->LightThrough(c);
        e->m_first_delta_x = kX - m.x;
        e->m_first_delta_y = kY - m.y;
        e->m_first_deltaLum = e->m_levelTargetY - m.Y;
        rig->readings = 0;
    }

    // Whether each channel of `level` lies strictly between level 0's and `upper`'s entry.
    bool InsideWindow(int level, int upper) const {
        const double* t[3] = {e->m_pCoefR, e->m_pCoefG, e->m_pCoefB};
        for (const double* c : t) {
            const int v = static_cast<int>(c[level] * 65535.0);
            if (!(static_cast<int>(c[0] * 65535.0) < v && v < static_cast<int>(c[upper] * 65535.0))) return false;
        }
        return true;
    }

    std::unique_ptr<CoefficientRig> rig;
    CommonAlgoNuc* e = nullptr;
    std::array<double, 3> solution{};
};

TEST_F(CoefficientSearch, OffTargetLevelEndsWithinToleranceAndLeavesIdentity) {
    struct Case {
        double red;
        double green;
    };
    // Too red, too green, too blue: the red and green steps bring each back.
    const Case cases[] = {{+0.0012, 0.0}, {0.0, +0.0012}, {-0.001, -0.001}};
    for (const Case& c : cases) {
        std::array<double, 3> start = solution;
        start[0] += c.red;
        start[1] += c.green;
        StartFrom(40, start);
        ASSERT_GT(Distance(rig->LightThrough(start), kX, kY), 0.0021);
        rig->readings = 0;
        e->SecondAlgorithm(40);

        EXPECT_TRUE(rig->MatrixIsIdentity());
        EXPECT_LE(rig->readings, 2 + 19 + 21);
        EXPECT_TRUE(InsideWindow(40, 42));
        const sim::xyY got = rig->LightThrough(rig->Entry(40));
        EXPECT_LE(Distance(got, kX, kY), 0.0021 + 0.0002) << "start " << c.red << ", " << c.green;
    }
}

TEST_F(CoefficientSearch, FirstTryWithinToleranceIsAcceptedAfterTwoReadings) {
    StartFrom(40, solution);
    e->SecondAlgorithm(40);
    EXPECT_EQ(rig->readings, 2);
    EXPECT_FALSE(e->m_secondSearchActive);
    EXPECT_LE(Distance(rig->LightThrough(rig->Entry(40)), kX, kY), 0.0021);
}

TEST_F(CoefficientSearch, AcceptedCoefficientsAboveTheUpperLevelAreMovedInsideTheWindow) {
    // The level above lies just below this level's solution in red: the level would be brighter
    // in red than the level above it.
    std::array<double, 3> upper = {solution[0] - 0.0002, 0.05, 0.05};
    rig->SetEntry(42, upper);
    StartFrom(40, solution);
    e->SecondAlgorithm(40);
    EXPECT_TRUE(InsideWindow(40, 42));
    EXPECT_LT(rig->Entry(40)[0], upper[0]);
    EXPECT_TRUE(rig->MatrixIsIdentity());
    EXPECT_EQ(rig->Entry(42), upper);  // the neighbour is not touched
}

TEST_F(CoefficientSearch, PatternFailureAtTheEntryReadingChangesNothing) {
    std::array<double, 3> start = solution;
    start[0] += 0.001;
    StartFrom(40, start);
    rig->display.SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool pattern = a.sub == 0x90 && a.address == 0xE5;
        return sim::Kind4RawFault{pattern ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    e->SecondAlgorithm(40);
    EXPECT_EQ(rig->readings, 0);
    EXPECT_EQ(rig->Entry(40), start);
    EXPECT_EQ(e->m_bAbort, 1);
    // The matrix keeps the level's coefficients.
    EXPECT_EQ(rig->display.Register(0x40), static_cast<int>(start[0] * 65535.0));
    EXPECT_EQ(rig->display.Register(0x41), 0);
}

TEST_F(CoefficientSearch, SearchThatCannotConvergeKeepsItsBestTry) {
    // A colour no try can reach (far off, steps of at most 10 / 65535): the limit ends the loop
    // and the best try, the one closest to the target, stays.
    std::array<double, 3> start = {solution[0] * 0.5, solution[1], solution[2]};
    StartFrom(40, start);
    const double before = Distance(rig->LightThrough(start), kX, kY);
    rig->readings = 0;
    e->SecondAlgorithm(40);
    EXPECT_EQ(rig->readings, 1 + 20);
    const double after = Distance(rig->LightThrough(rig->Entry(40)), kX, kY);
    EXPECT_LT(after, before);
    EXPECT_NEAR(after, e->m_bestXyDistance, 0.0003);
}

TEST_F(CoefficientSearch, CollidingLevelOpensARunThatTheNextLevelClosesByInterpolation) {
    for (int k = 0; k <= 128; ++k) e->m_sampleTargetCode[k] = 4 * k * k + 10 * k;
    // Level 40 lands on the upper level's 8-bit codes: a collision run opens.
    rig->SetEntry(42, {solution[0] + 0.00004, solution[1] + 0.00004, solution[2] + 0.00004});
    StartFrom(40, solution);
    e->SecondAlgorithm(40);
    EXPECT_EQ(e->m_collisionPending, 1);
    EXPECT_EQ(e->m_collisionCount, 1);

    // Level 38 is well below: the run closes, level 40 is rewritten between 38 and 42.
    const std::array<double, 3> low = rig->Solve(kX, kY, 0.017);
    StartFrom(38, low);
    e->SecondAlgorithm(38);
    EXPECT_EQ(e->m_collisionPending, 0);
    EXPECT_EQ(e->m_collisionCount, 0);
    const auto bottom = rig->Entry(38);
    const auto mid = rig->Entry(40);
    const auto top = rig->Entry(42);
    const double T[3] = {double(e->m_sampleTargetCode[19]), double(e->m_sampleTargetCode[20]),
                         double(e->m_sampleTargetCode[21])};
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(mid[c], bottom[c]);
        EXPECT_LT(mid[c], top[c]);
        EXPECT_NEAR(mid[c], bottom[c] + (top[c] - bottom[c]) * (T[1] - T[0]) / (T[2] - T[0]), 1e-12);
    }
    EXPECT_TRUE(rig->MatrixIsIdentity());
}

class CoefficientInterpolation : public CoefficientSearch {};

TEST_F(CoefficientInterpolation, RewritesOnlyTheLevelsInsideTheRunAndMeasuresEach) {
    for (int k = 0; k <= 128; ++k) e->m_sampleTargetCode[k] = 500 * k;
    for (int l = 96; l <= 108; l += 2) rig->SetEntry(l, {0.3, 0.3, 0.3});
    rig->SetEntry(100, {0.20, 0.22, 0.18});
    rig->SetEntry(106, {0.26, 0.28, 0.30});
    e->m_upperOffset = 6;
    rig->readings = 0;
    e->InterpolateToPreventInversion(100);
    EXPECT_EQ(rig->readings, 2);
    EXPECT_NEAR(rig->Entry(102)[0], 0.22, 1e-12);
    EXPECT_NEAR(rig->Entry(104)[2], 0.26, 1e-12);
    EXPECT_EQ(rig->Entry(98)[0], 0.3);
    EXPECT_EQ(rig->Entry(108)[1], 0.3);
    EXPECT_EQ(rig->Entry(106)[1], 0.28);

    // A run of one step has no level inside.
    e->m_upperOffset = 2;
    rig->readings = 0;
    e->InterpolateToPreventInversion(100);
    EXPECT_EQ(rig->readings, 0);
}

TEST_F(CoefficientInterpolation, LevelBelow255UsesLevel255sOwnSample) {
    for (int k = 0; k < 128; ++k) e->m_sampleTargetCode[k] = 400 * k;
    e->m_sampleTargetCode[128] = 400 * 127 + 200;  // level 255 lies half a step above 254
    rig->SetEntry(250, {0.50, 0.50, 0.50});
    rig->SetEntry(255, {0.60, 0.60, 0.60});
    e->m_upperOffset = 6;  // 250 .. 256 -> top 255
    e->InterpolateToPreventInversion(250);
    // 252 and 254 are inside; 254 is on the line to level 255's own sample, 252 on the line whose
    // top stands at sample 127.
    EXPECT_NEAR(rig->Entry(254)[0], 0.5 + 0.1 * (400.0 * 2) / (400.0 * 2 + 200), 1e-12);
    EXPECT_NEAR(rig->Entry(252)[0], 0.55, 1e-12);
}

TEST_F(CoefficientInterpolation, EqualTargetCodesAtTheEndsLeaveTheLevelsAsTheyAre) {
    // A flat stretch of target codes gives no line to interpolate on.
    for (int k = 0; k <= 128; ++k) e->m_sampleTargetCode[k] = 1000;
    rig->SetEntry(100, {0.2, 0.2, 0.2});
    rig->SetEntry(102, {0.25, 0.25, 0.25});
    rig->SetEntry(104, {0.3, 0.3, 0.3});
    e->m_upperOffset = 4;
    e->InterpolateToPreventInversion(100);
    EXPECT_EQ(rig->Entry(102)[0], 0.25);
    EXPECT_TRUE(std::isfinite(rig->Entry(102)[1]));
}

// The searches judge each try by the full white turned into X, Y, Z. A reading without
// chromaticity (the meter's exact zeros below its floor) has no such white: the one before stays.
TEST(CoefficientWhite, AReadingOfExactZeroLeavesTheWhiteOfTheReadingBefore) {
    CoefficientRig rig;
    rig.engine->MeasureWhiteXYZ();
    const sim::XYZ light = sim::ToXYZ(rig.world.MeasureAtMeter());
    const double* w = rig.engine->Measured_White;
    ASSERT_NEAR(w[0], light.X, 1e-4 * light.X);
    ASSERT_NEAR(w[1], light.Y, 1e-4 * light.Y);
    ASSERT_NEAR(w[2], light.Z, 1e-4 * light.Z);
    const std::array<float, 3> zeros[] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 45.0f}};
    for (const auto& reading : zeros) {
        SCOPED_TRACE(reading[2]);
        rig.world.meter.CorruptReading(rig.world.meter.Readings(), reading);
        rig.engine->MeasureWhiteXYZ();
        EXPECT_NEAR(w[0], light.X, 1e-4 * light.X);
        EXPECT_NEAR(w[1], light.Y, 1e-4 * light.Y);
        EXPECT_NEAR(w[2], light.Z, 1e-4 * light.Z);
    }
}

}  // namespace
