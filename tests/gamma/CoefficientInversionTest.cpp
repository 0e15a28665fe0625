// The rules of the coefficient searches that keep the per-level coefficients free of inversions,
// judged from the colour-correction matrices the simulated display was given for each reading:
// the window repair, the step table's red and green steps, blue lowering, the repeat rule, the
// try limit with the best try restored, and the second search's blue rule and halving.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "CoefficientRig.h"

namespace {

using coefficient_rig::CoefficientRig;
using Coeffs = std::array<int, 3>;

constexpr double kX = 0.3127;
constexpr double kY = 0.3290;
constexpr double kLevelY = 10.0;

// A reading's errors: target minus measured x and y.
struct Error {
    double dx;
    double dy;
};
constexpr Error kOnTarget{0.0, 0.0};

class CoefficientInversion : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<CoefficientRig>();
        e = rig->engine.get();
        e->m_idgTargetX = kX;
        e->m_idgTargetY = kY;
        rig->SetReferenceWhite(kLevelY);
        SetEntry(0, {1000, 1000, 1000});
        SetEntry(102, {20000, 20000, 20000});
        // Each reading shows the next scripted error (the last one repeats) and records the
        // diagonal the display was given.
        rig->world.meter.SetLightSource([this] {
            const std::size_t n = shown.size();
            shown.push_back({rig->display.Register(0x40), rig->display.Register(0x44), rig->display.Register(0x48)});
            const Error err = script.empty() ? kOnTarget : script[std::min(n, script.size() - 1)];
            return sim::ToXYZ({kX - err.dx, kY - err.dy, kLevelY});
        });
    }

    void SetEntry(int level, const Coeffs& c) {
        // Half a step up, so that the search's trunc(entry x 65535) gives the integer back.
        rig->SetEntry(level, {(c[0] + 0.5) / 65535.0, (c[1] + 0.5) / 65535.0, (c[2] + 0.5) / 65535.0});
    }
    Coeffs Entry(int level) const {
        const auto c = rig->Entry(level);
        return {static_cast<int>(c[0] * 65535.0), static_cast<int>(c[1] * 65535.0), static_cast<int>(c[2] * 65535.0)};
    }

    // The inversion search of level 100 (upper neighbour 102) from the accepted coefficients c.
    void Prevent(const Coeffs& c, std::vector<Error> errors) {
        script = std::move(errors);
        e->m_coeffR = c[0];
        e->m_coeffG = c[1];
        e->m_coeffB = c[2];
        SetEntry(100, c);
        e->PreventCoeffInversion16bit(100, 0);
    }

    std::unique_ptr<CoefficientRig> rig;
    CommonAlgoNuc* e = nullptr;
    std::vector<Error> script;
    std::vector<Coeffs> shown;
};

TEST_F(CoefficientInversion, CoefficientsOnOrOutsideTheWindowAreMovedBelowTheUpperLevel) {
    // Red at the upper level's entry, green at level 0's: both become upper - 1, not lower + 1.
    Prevent({20000, 900, 15000}, {{-0.02, -0.007}, kOnTarget});
    // Then red and green step by the table: -10 for an x error of 0.02, -5 for 0.007.
    EXPECT_EQ(shown, (std::vector<Coeffs>{{19999, 19999, 15000}, {19989, 19994, 15000}}));
    EXPECT_EQ(Entry(100), (Coeffs{19989, 19994, 15000}));
    EXPECT_FALSE(e->m_secondSearchActive);
}

TEST_F(CoefficientInversion, StepOutOfTheWindowLowersBlueInstead) {
    Prevent({19999, 10000, 15000}, {{0.02, 0.0}, kOnTarget});
    // Red + 10 would reach the upper level: red and green go back, blue comes down by one.
    EXPECT_EQ(shown, (std::vector<Coeffs>{{19999, 10000, 15000}, {19999, 10000, 14999}}));
    EXPECT_EQ(Entry(100), (Coeffs{19999, 10000, 14999}));
}

TEST_F(CoefficientInversion, CandidateThatComesBackLowersBlueAndIsMeasuredTwice) {
    Prevent({10000, 10000, 15000}, {{0.02, 0.0}, {-0.02, 0.0}, {0.003, 0.0}, kOnTarget});
    EXPECT_EQ(shown, (std::vector<Coeffs>{{10000, 10000, 15000},
                                          {10010, 10000, 15000},
                                          {10000, 10000, 14999},
                                          {10000, 10000, 14999}}));
    EXPECT_EQ(Entry(100), (Coeffs{10000, 10000, 14999}));
}

TEST_F(CoefficientInversion, SearchEndsAfterTwentyReadingsWithTheBestTryRestored) {
    std::vector<Error> errors(20, Error{0.003, 0.0});
    errors[5] = Error{0.0025, 0.0};  // the sixth try comes nearest
    Prevent({10000, 10000, 15000}, errors);
    ASSERT_EQ(shown.size(), 20u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], (Coeffs{10000 + 2 * static_cast<int>(i), 10000, 15000})) << "reading " << i;
    }
    EXPECT_EQ(Entry(100), (Coeffs{10010, 10000, 15000}));
    EXPECT_NEAR(e->m_delta_x, 0.0025, 1.5e-4);  // to four decimals
    EXPECT_FALSE(e->m_secondSearchActive);
}

TEST_F(CoefficientInversion, NoRoomForBlueEndsTheSearchWithTheBestTry) {
    // Blue one above level 0's: lowering it leaves the window, and the next step out of the window
    // finds blue outside as well.
    Prevent({19999, 10000, 1001}, {{0.02, 0.0}, {0.02, 0.0}, kOnTarget});
    EXPECT_EQ(shown, (std::vector<Coeffs>{{19999, 10000, 1001}, {19999, 10000, 1000}}));
    EXPECT_EQ(Entry(100), (Coeffs{19999, 10000, 1001}));
}

// The second search of level 40 (upper neighbour 42) from the first search's errors.
class SecondSearchRules : public CoefficientInversion {
protected:
    void Search(const Coeffs& start, double blueCeiling, Error first, std::vector<Error> errors) {
        SetEntry(42, {15000, 15000, static_cast<int>(blueCeiling)});
        SetEntry(40, start);
        e->m_first_delta_x = first.dx;
        e->m_first_delta_y = first.dy;
        e->m_first_deltaLum = 0.0;
        e->m_levelTargetY = kLevelY;
        // The entry reading first, then the tries.
        errors.insert(errors.begin(), first);
        script = std::move(errors);
        e->SecondAlgorithm(40);
    }
};

TEST_F(SecondSearchRules, ReadingAboveAndRightOfTheTargetRaisesBlueBelowTheLevelAbove) {
    struct Case {
        const char* what;
        int ceiling;
        Error first;
        Coeffs tried;
    };
    const Case cases[] = {
        {"both errors beyond 0.01", 12000, {-0.015, -0.015}, {10000, 10000, 9002}},
        {"one error beyond 0.02", 12000, {-0.025, -0.015}, {10000, 10000, 9003}},
        {"no room below the level above", 9001, {-0.015, -0.015}, {9990, 9990, 9000}},
        {"only x beyond 0.01", 12000, {-0.015, -0.005}, {9990, 9995, 9000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        Search({10000, 10000, 9000}, c.ceiling, c.first, {kOnTarget});
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0], (Coeffs{10000, 10000, 9000}));
        EXPECT_EQ(shown[1], c.tried);
        EXPECT_EQ(Entry(40), c.tried);
    }
}

TEST_F(SecondSearchRules, StepBackToTheValueOfTwoTriesAgoIsHalved) {
    // Green keeps rising by 2, so only red comes back.
    Search({10000, 10000, 9000}, 12000, {0.02, 0.003}, {{-0.02, 0.003}, {0.02, 0.003}, kOnTarget});
    // Red +10, -10, then +10 again would return to 10010: it becomes +5.
    EXPECT_EQ(shown, (std::vector<Coeffs>{{10000, 10000, 9000},
                                          {10010, 10002, 9000},
                                          {10000, 10004, 9000},
                                          {10005, 10006, 9000}}));
    EXPECT_EQ(Entry(40), (Coeffs{10005, 10006, 9000}));
}

}  // namespace
