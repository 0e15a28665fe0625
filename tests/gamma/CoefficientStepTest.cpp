// The step table of the coefficient searches.
#include <gtest/gtest.h>

#include <memory>

#include "orvane/core/CommonAlgoNuc.h"

namespace {

TEST(CoefficientStep, StepFollowsTheErrorBandsAndNeverLowersAZeroCoefficient) {
    auto e = std::make_unique<CommonAlgoNuc>();
    e->m_xyTolerance = 0.0021;
    struct Case {
        double d;
        int coeff;
        int step;
    };
    // The size bands include their lower edge: 0.01 gives 10 but 0.0099 gives 5, and 0.001 still
    // gives 2. With a zero coefficient a negative error steps up, so -0.03 yields +10.
    const Case cases[] = {
        {0.02, 500, 10},   {0.01, 500, 10},   {-0.01, 500, -10}, {0.0099, 500, 5},
        {-0.005, 500, -5}, {0.0049, 500, 2},  {0.0015, 500, 2},  {-0.001, 500, -2},
        {0.0009, 500, 0},  {-0.0009, 500, 0}, {0.0, 500, 0},     {-0.03, 0, 10},
        {-0.003, 0, 2},
    };
    for (const Case& c : cases) {
        // No row expects 99, so an output left unwritten fails even where the step is 0.
        int r = 99;
        int g = 99;
        e->GetStepFromDeltaXY(c.d, c.d, c.coeff, c.coeff, &r, &g);
        EXPECT_EQ(r, c.step) << "d " << c.d << " coeff " << c.coeff;
        EXPECT_EQ(g, c.step) << "d " << c.d << " coeff " << c.coeff;
    }
    // Red follows dx and green dy, each by its own coefficient.
    int r = 0;
    int g = 0;
    // Swapped errors would give 5 and 10 here.
    e->GetStepFromDeltaXY(-0.02, 0.006, 100, 0, &r, &g);
    EXPECT_EQ(r, -10);
    EXPECT_EQ(g, 5);
}

TEST(CoefficientStep, AWiderToleranceOpensTheUnitBand) {
    auto e = std::make_unique<CommonAlgoNuc>();
    e->m_xyTolerance = 0.0005;
    int r = 0;
    int g = 0;
    // 0.0008 is below the 2-step band but above this tolerance, hence 1; 0.0004 is within it.
    e->GetStepFromDeltaXY(0.0008, -0.0004, 10, 10, &r, &g);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 0);
}

}  // namespace
