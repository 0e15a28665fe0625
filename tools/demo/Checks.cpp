/*
 * Turns readings of a simulated display into the labelled figures shown after a run. The checks on
 * a kind-4 display share one pattern: two guard objects note the generator's registers and the
 * meter's position, the check shows greys and reads them, and the guards undo both on the way out.
 * The check of the classic display sends its own pattern commands instead and reads wherever the
 * meter stands. Most checks read black or white first, because the targets for the other readings
 * are built from them. The gain figures need no light at all and come from register contents.
 */
#include "demo/Checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "demo/Host.h"
#include "orvane/adjust/TQLRecords.h"
#include "sim/GsdfReference.h"

namespace demo {
namespace {

Figure Number(const char* key, const char* label, double value, int decimals) {
    Figure f;
    f.key = key;
    f.label = label;
    f.value = value;
    f.decimals = decimals;
    return f;
}

// Registers of the pattern generator: mode, the three codes and the window.
constexpr int kPatternRegisters[] = {0x50, 0x51, 0x5E, 0x5F, 0xE5, 0xE6, 0xE7, 0xE8};

// Shows full-screen patterns while it lives, then puts back what the display showed.
class PatternScope {
public:
    // The registers are read here, before the first grey can overwrite them. The guard must
    // therefore be created ahead of any pattern change in a check.
    explicit PatternScope(sim::Kind4Display& display) : m_display(display) {
        for (std::size_t i = 0; i < m_saved.size(); ++i) m_saved[i] = display.Register(kPatternRegisters[i]);
    }
    ~PatternScope() {
        for (std::size_t i = 0; i < m_saved.size(); ++i) m_display.SetRegister(kPatternRegisters[i], m_saved[i]);
    }
    // A copy would write the saved registers back a second time, possibly over a newer pattern, so
    // copying is ruled out.
    PatternScope(const PatternScope&) = delete;
    PatternScope& operator=(const PatternScope&) = delete;

    void Grey(int level) { m_display.ShowFullScreenGrey(level); }

private:
    sim::Kind4Display& m_display;
    // Sized from the register table, so a register added there is saved and restored without
    // touching the loops.
    std::array<int, std::size(kPatternRegisters)> m_saved{};
};

// Puts the meter back where it was when it goes.
class MeterPlace {
public:
    explicit MeterPlace(sim::World& world) : m_world(world), m_x(world.MeterX()), m_y(world.MeterY()) {}
    ~MeterPlace() { m_world.SetMeterPosition(m_x, m_y); }
    MeterPlace(const MeterPlace&) = delete;
    MeterPlace& operator=(const MeterPlace&) = delete;

private:
    sim::World& m_world;
    double m_x;
    double m_y;
};

Figure YesNo(const char* key, const char* label, bool value) {
    Figure f = Number(key, label, value ? 1.0 : 0.0, 0);
    f.yesNo = true;
    return f;
}

// Same x and y as the white with another luminance: the colour an ideally neutral grey would have.
sim::XYZ AtChromaticity(const sim::xyY& white, double Y) { return sim::ToXYZ({white.x, white.y, Y}); }

}  // namespace

sim::XYZ Kind4Grey(sim::Kind4Rig& rig, int level) {
    PatternScope pattern(rig.display);
    MeterPlace place(rig.world);
    rig.world.SetMeterPosition(0.5, 0.5);
    pattern.Grey(level);
    // The reading is taken before the guards are destroyed, so it still sees the grey at the
    // screen centre.
    return MeterSees(rig.world);
}

Figures GammaCheck(sim::Kind4Rig& rig, double targetGamma) {
    PatternScope pattern(rig.display);
    MeterPlace place(rig.world);
    rig.world.SetMeterPosition(0.5, 0.5);
    auto grey = [&](int level) {
        pattern.Grey(level);
        return MeterSees(rig.world);
    };
    const sim::XYZ black = grey(0);
    const sim::XYZ white = grey(255);
    const sim::xyY w = sim::ToxyY(white);
    double gammaSum = 0.0;
    int counted = 0;
    double worst = 0.0;
    // Runs over 24, 32, ..., 248. Level 255 must stay out: its logarithm below would be log(1) =
    // 0, a division by zero.
    for (int level = 24; level < 255; level += 8) {
        const sim::XYZ g = grey(level);
        const double share = (g.Y - black.Y) / (white.Y - black.Y);
        // A dark grey may read no brighter than black, and then has no logarithm to use. Such a
        // level is left out of the average but still counts towards the worst difference.
        if (share > 0.0) {
            // The exponent that explains this one level: at level 128 a share of 0.2195 gives
            // -1.516 / -0.689 = 2.2.
            gammaSum += std::log(share) / std::log(level / 255.0);
            ++counted;
        }
        // The curve spans black to white rather than starting at zero. With white 250, black 0.25
        // and gamma 2.2, level 128 should show about 55.1.
        const double Yt = std::pow(level / 255.0, targetGamma) * (white.Y - black.Y) + black.Y;
        // The target carries the white's chromaticity, so a colour cast in the grey counts as well
        // as a wrong luminance.
        worst = std::max(worst, sim::DeltaE76(white, g, AtChromaticity(w, Yt)));
    }
    return {Number("gamma", "average gamma", counted > 0 ? gammaSum / counted : 0.0, 3),
            Number("worst_delta_e", "worst dE*ab, levels >= 24", worst, 2)};
}

Figures DicomCheck(sim::Kind4Rig& rig) {
    PatternScope pattern(rig.display);
    MeterPlace place(rig.world);
    rig.world.SetMeterPosition(0.5, 0.5);
    // The display's own light at the meter: near black a single reading lies within the meter's
    // noise floor, which would judge the meter rather than the curve.
    sim::gsdf::GreyRamp L{};
    for (std::size_t i = 0; i < L.size(); ++i) {
        // Index 0 is level 0 and index 17 is level 255, which is why the black and white figures
        // below use those two entries.
        pattern.Grey(static_cast<int>(15 * i));
        L[i] = rig.world.LightAt(rig.world.MeterX(), rig.world.MeterY()).Y;
    }
    double worst = 0.0;
    // The deviation is worked out only for a ramp with some light at black and a brighter white;
    // otherwise a fixed 100 percent is reported.
    if (L[0] > 0.0 && L[17] > L[0]) {
        worst = sim::gsdf::WorstDeviation(L);
    } else {
        worst = 100.0;  // no ramp to speak of
    }
    return {Number("gsdf_deviation_percent", "worst GSDF deviation, %", worst, 2),
            Number("black_Y", "black, cd/m2", L[0], 3), Number("white_Y", "white, cd/m2", L[17], 1)};
}

Figures UniformityCheck(sim::Kind4Rig& rig, int rows, int columns) {
    PatternScope pattern(rig.display);
    MeterPlace place(rig.world);
    pattern.Grey(255);
    rig.world.SetMeterPosition(0.5, 0.5);
    const sim::XYZ centre = MeterSees(rig.world);
    double worst = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Centre of the cell as a fraction of the screen: four columns give 0.125, 0.375,
            // 0.625 and 0.875.
            rig.world.SetMeterPosition((c + 0.5) / columns, (r + 0.5) / rows);
            const sim::XYZ cell = MeterSees(rig.world);
            worst = std::max(worst, sim::DeltaE76(centre, cell, centre));
            // The first cell has to set the minimum, since the starting 0 would otherwise win
            // against every reading.
            lo = (r == 0 && c == 0) ? cell.Y : std::min(lo, cell.Y);
            hi = std::max(hi, cell.Y);
        }
    }
    // A darkest cell of 200 against a brightest of 250 gives 80 percent. With no cells or no light
    // the figure is 0 instead of a division by zero.
    return {Number("worst_delta_e", "worst dE*ab of the cells", worst, 2),
            Number("uniformity_percent", "luminance min/max, %", hi > 0.0 ? 100.0 * lo / hi : 0.0, 1)};
}

Figures TqlCheck(sim::ClassicRig& rig) {
    // The targets and tolerances the library's run works to, from its own record: the level's
    // chromaticity is the white's moved by the level's offsets, its luminance lies on the level's
    // curve (target gamma plus the level's exponent offset) between black and the white.
    const TQLTargetData spec;
    auto grey = [&](int n) {
        rig.display.OnCommand(0xFE, {0x51, static_cast<std::uint8_t>(n)});
        // The display's own light: one noisy reading would judge the meter, not the display.
        return rig.world.MeasureAtMeter();
    };
    const sim::xyY white = grey(10);
    // Black is not measured but derived from the white through the contrast ratio in the
    // specification.
    const double black = white.Y / spec.blackSpec.third;
    Figure detail;
    detail.key = "levels_detail";
    detail.label = "each grey level";
    detail.list = true;
    int within = 0;
    for (const int percent : spec.greyLevels) {
        const int n = percent / 10;
        // Tolerances and offsets are looked up by the level itself, 10 % at index 0, not by
        // position in the list. Levels must be multiples of ten from 10 up, as a smaller one would
        // make the index wrap round.
        const std::size_t i = static_cast<std::size_t>(n - 1);
        const ColorTriple& tolerance = *spec.greyTolerances[i];
        const ColorTriple& offset = *spec.levelOffsets[i];
        const double gamma = (i == 0 ? spec.firstLevelGamma : spec.levelGamma) + offset.third;
        const double tx = white.x + offset.first;
        const double ty = white.y + offset.second;
        // With white 200, black 0.2 and an exponent of 2, the 50 % level is due 0.25 * 199.8 + 0.2
        // = 50.15.
        const double tY = (white.Y - black) * std::pow(n / 10.0, gamma) + black;
        const sim::xyY g = grey(n);
        const double dx = g.x - tx;
        const double dy = g.y - ty;
        // Relative to the target, unlike the x and y errors, so its tolerance is a fraction too;
        // both are multiplied by 100 only for display.
        const double dY = (g.Y - tY) / tY;
        // All three errors must fit, and an error exactly at its tolerance still passes.
        const bool ok = std::fabs(dx) <= tolerance.first && std::fabs(dy) <= tolerance.second &&
                        std::fabs(dY) <= tolerance.third;
        within += ok ? 1 : 0;
        Figure level;
        level.children = {Number("level", "level %", percent, 0),
                          Number("target_x", "target x", tx, 4),
                          Number("target_y", "target y", ty, 4),
                          Number("target_Y", "target Y", tY, 2),
                          Number("x", "x", g.x, 4),
                          Number("y", "y", g.y, 4),
                          Number("Y", "Y", g.Y, 2),
                          Number("dx", "dx", dx, 4),
                          Number("dy", "dy", dy, 4),
                          Number("dY_percent", "dY %", 100.0 * dY, 2),
                          Number("tolerance_x", "tol x", tolerance.first, 3),
                          Number("tolerance_y", "tol y", tolerance.second, 3),
                          Number("tolerance_Y_percent", "tol Y %", 100.0 * tolerance.third, 1),
                          YesNo("within", "within", ok)};
        detail.children.push_back(level);
    }
    rig.display.OnCommand(0xFE, {0x51, 0xFF});
    return {Number("levels_in_tolerance", "grey levels within tolerance", within, 0),
            Number("levels", "grey levels checked", static_cast<double>(detail.children.size()), 0), detail};
}

std::array<int, 3> HeldGains(const sim::Kind4Display& display) {
    std::array<int, 3> gains{};
    const int registers[3] = {0x40, 0x44, 0x48};
    for (std::size_t c = 0; c < 3; ++c) {
        // The gain register holds the gain times 128; full gain is all ones.
        const int content = display.Register(registers[c]);
        // Full gain needs its own case because 65535 / 128 would truncate to 511. Other contents
        // divide normally: 0x8000 gives 256.
        gains[c] = content == 0xFFFF ? 512 : content / 128;
    }
    return gains;
}

Figures GainFigures(const std::array<int, 3>& gains) {
    Figure values;
    values.key = "values";
    values.label = "gains";
    values.children = {Number("red_gain", "red", gains[0], 0), Number("green_gain", "green", gains[1], 0),
                       Number("blue_gain", "blue", gains[2], 0)};
    return {values};
}

}  // namespace demo
