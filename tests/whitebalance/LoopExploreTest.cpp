/*
 * Runs the calibration loop on simulated displays and prints where it ends up. Nothing is
 * asserted, so a poor result shows in the output and does not fail the test. One test prints a
 * summary line for each of six seeds, the other dumps the captured log and the error codes of one
 * seed.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "tests/whitebalance/Kind4LoopBench.h"
#include "companions/Logger.h"

TEST(LoopExplore, Run) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        loop_test::Kind4LoopBench b(seed);
        loop_test::Target t;
        b.Prepare(t);
        auto o = b.Run();
        b.engine->GenPattern(14,1020,1020,1020,0,1920,0,1080);
        auto l = b.Light();
        auto xy = sim::ToxyY(l);
        // The first difference takes the target at the measured luminance, so only chromaticity
        // counts; the second also includes the luminance missed.
        double de = loop_test::Lab76(loop_test::Kind4LoopBench::TargetXYZ(t, l.Y), loop_test::Kind4LoopBench::TargetXYZ(t, l.Y), l);
        double de2 = loop_test::Lab76(loop_test::Kind4LoopBench::TargetXYZ(t, t.luminance), loop_test::Kind4LoopBench::TargetXYZ(t, t.luminance), l);
        auto d = b.Diagonal();
        std::printf("seed %u result %d thrown %d  mode %d iter? bl %d  x %.4f y %.4f Y %.1f dEchrom %.3f dE %.3f diag %.3f %.3f %.3f minDE %.3f errors %zu tw %.4f %.4f %.1f L100 %d\n", seed, o.result, o.thrown,
            b.engine->m_loopMode, b.display.Backlight(), xy.x, xy.y, xy.Y, de, de2, d[0], d[1], d[2], b.engine->m_min_DE, b.world.gui.ErrorCodes().size(), b.engine->m_targetWhite[0], b.engine->m_targetWhite[1], b.engine->m_targetWhite[2], b.engine->m_maxLumAt100);
    }
}
TEST(LoopExplore, Log) {
    orvane::LogCapture cap;
    loop_test::Kind4LoopBench b(1);
    b.Prepare();
    auto o = b.Run();
    for (auto& l : cap.Lines()) std::printf("%ls\n", l.text.c_str());
    for (auto c : b.world.gui.ErrorCodes()) std::printf("err %d\n", c);
    (void)o;
}
