/*
 * Prints a finished run as a table or as JSON and draws its progress on standard output.
 * PrintTable and PrintJson split on reportsWhite: a white run has its two lights turned into
 * readings by Describe, another run is a tree of Figures rendered by recursion. The progress state
 * is kept in file-level variables, which DrawProgress updates and EndProgress prints from and
 * resets. EndProgress also ends the bar's line, so it belongs after the last DrawProgress and
 * before a result printed to the same terminal.
 */
#include "demo/Report.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

#include "demo/Checks.h"
#include "orvane/core/platform/Orvmath.h"

namespace demo {
namespace {

// An unlisted code comes out as "other"; the caller prints the number beside it, so the code
// itself is still visible.
const char* ErrorMeaning(int code) {
    switch (code) {
        case 1:
            return "measurement failed or too dark";
        case 2:
            return "meter failed to read or disconnected";
        case 5:
            return "luminance too low or meter misplaced";
        case 8:
            return "colour-engine command refused";
        case 9:
            return "wrong display kind";
        case 10:
            return "display not answering";
        case 11:
            return "target above the reachable maximum";
        default:
            return "other";
    }
}

std::string Escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out.push_back('\\');
        out.push_back(ch);
    }
    return out;
}

// FigureJson and FiguresJson call each other, so one has to be declared ahead.
std::string FiguresJson(const Figures& figures);

// The order of the tests matters: the entries of a list also sit in children, so list is tested
// before the plain group, and an empty list still comes out as []. List entries are written as
// objects without their own key; a group's children keep theirs.
std::string FigureJson(const Figure& f) {
    std::string out = "\"" + Escape(f.key) + "\": ";
    if (f.list) {
        out += "[";
        for (std::size_t i = 0; i < f.children.size(); ++i)
            out += (i == 0 ? "" : ", ") + FiguresJson(f.children[i].children);
        return out + "]";
    }
    if (f.yesNo) return out + (f.value != 0.0 ? "true" : "false");
    if (!f.children.empty()) {
        out += "{";
        for (std::size_t i = 0; i < f.children.size(); ++i) out += (i == 0 ? "" : ", ") + FigureJson(f.children[i]);
        return out + "}";
    }
    if (!f.text.empty()) return out + "\"" + Escape(f.text) + "\"";
    char buffer[64];
    // JSON gets two digits more than the table, except that a figure with no decimals stays whole:
    // 0.31274 with decimals 2 is 0.3127 here and 0.31 in FigureText.
    std::snprintf(buffer, sizeof buffer, "%.*f", f.decimals > 0 ? f.decimals + 2 : 0, f.value);
    return out + buffer;
}

std::string FiguresJson(const Figures& figures) {
    std::string out = "{";
    for (std::size_t i = 0; i < figures.size(); ++i) out += (i == 0 ? "" : ", ") + FigureJson(figures[i]);
    return out + "}";
}

std::string FigureText(const Figure& f) {
    if (f.yesNo) return f.value != 0.0 ? "yes" : "no";
    // A list has no one-line form; PrintFigureTable hands it to PrintList instead.
    if (f.list) return "";
    // A group becomes its children's labels and texts on one line, two blanks apart, such as "x
    // 0.3127  y 0.3290".
    if (!f.children.empty()) {
        std::string out;
        for (const Figure& c : f.children) out += (out.empty() ? "" : "  ") + c.label + " " + FigureText(c);
        return out;
    }
    if (!f.text.empty()) return f.text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", f.decimals, f.value);
    return buffer;
}

void PrintErrorsAndCost(std::FILE* out, const Outcome& o) {
    std::fprintf(out, "  errors          ");
    if (o.errors.empty()) std::fprintf(out, "none");
    for (std::size_t i = 0; i < o.errors.size(); ++i)
        std::fprintf(out, "%s%d (%s)", i == 0 ? "" : ", ", o.errors[i], ErrorMeaning(o.errors[i]));
    std::fprintf(out, "\n\n  cost            %.1f s on a real display (virtual clock)\n", o.virtualSeconds);
    std::fprintf(out, "                  %d display commands, %d frames, %d meter readings\n", o.commands, o.frames,
                 o.readings);
    std::fprintf(out, "                  %.4f s CPU\n", o.cpuSeconds);
}

// The entries of a list as rows under their column labels, each column as wide as it needs.
void PrintList(std::FILE* out, const Figure& list) {
    // The first row sets the columns, and front() needs a row to exist. Later rows may be shorter
    // and get blank cells; cells beyond the first row's count are not printed.
    if (list.children.empty()) return;
    const Figures& columns = list.children.front().children;
    std::vector<std::size_t> width(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) width[c] = columns[c].label.size();
    for (const Figure& row : list.children)
        for (std::size_t c = 0; c < columns.size() && c < row.children.size(); ++c)
            width[c] = std::max(width[c], FigureText(row.children[c]).size());
    auto line = [&](auto cell) {
        std::string text = "           ";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string v = cell(c);
            // width[c] is the longest label or cell of the column, so the unsigned difference
            // cannot wrap and at least two blanks come first: width 6 and "0.31" give 4 blanks.
            text += std::string(width[c] + 2 - v.size(), ' ') + v;
        }
        std::fprintf(out, "%s\n", text.c_str());
    };
    line([&](std::size_t c) { return columns[c].label; });
    for (const Figure& row : list.children)
        line([&](std::size_t c) { return c < row.children.size() ? FigureText(row.children[c]) : std::string(); });
}

void PrintFigureTable(std::FILE* out, const Options& opt, const Outcome& o) {
    std::fprintf(out, "\n%s on a simulated kind-%d display, seed %u\n", opt.calibration.c_str(), opt.kind, opt.seed);
    std::string target;
    for (const Figure& f : o.target) target += (target.empty() ? "" : ", ") + f.label + " " + FigureText(f);
    std::fprintf(out, "  target          %s\n\n", target.c_str());
    for (const Stage& stage : o.stages) {
        for (std::size_t i = 0; i < stage.figures.size(); ++i) {
            const Figure& f = stage.figures[i];
            // The stage's name stands beside its first figure and is left blank on the rest.
            const char* name = i == 0 ? stage.name.c_str() : "";
            if (f.list) {
                std::fprintf(out, "  %-8s %s\n", name, f.label.c_str());
                PrintList(out, f);
                continue;
            }
            std::fprintf(out, "  %-8s %-30s %s\n", name, f.label.c_str(), FigureText(f).c_str());
        }
    }
    std::fprintf(out, "\n  result          %s\n", o.result ? "success" : "FAILED");
    PrintErrorsAndCost(out, o);
}

void PrintFigureJson(std::FILE* out, const Options& opt, const Outcome& o) {
    std::string errors;
    for (std::size_t i = 0; i < o.errors.size(); ++i) errors += (i == 0 ? "" : ", ") + std::to_string(o.errors[i]);
    std::fprintf(out, "{\"calibration\": \"%s\", \"seed\": %u, \"kind\": %d, \"result\": %s, \"errors\": [%s],\n",
                 Escape(opt.calibration).c_str(), opt.seed, opt.kind, o.result ? "true" : "false", errors.c_str());
    std::fprintf(out, " \"target\": %s,\n", FiguresJson(o.target).c_str());
    // A stage's name becomes a key of the outer object, so it must differ from the other stages'
    // names and from fixed keys such as "target". The comma after each stage relies on the cost
    // fields that follow.
    for (const Stage& stage : o.stages)
        std::fprintf(out, " \"%s\": %s,\n", Escape(stage.name).c_str(), FiguresJson(stage.figures).c_str());
    std::fprintf(out,
                 " \"virtual_seconds\": %.3f, \"commands\": %d, \"frames\": %d, \"readings\": %d, \"cpu_seconds\": %.6f}\n",
                 o.virtualSeconds, o.commands, o.frames, o.readings, o.cpuSeconds);
}

// -1 means nothing has been drawn: DrawProgress stores 0..100, and EndProgress tests for the
// negative value.
int g_lastPercent = -1;
int g_lastStage = 0;
// Some runs (the uniformity run) report their stages with no percent at all: for them the line
// shows the stages passed so far, since a bar would stay at 0 %.
bool g_sawPercent = false;
std::vector<int> g_stages;

void Bar(int percent, int stage) {
    constexpr int kWidth = 40;
    // Rounded down: 33 percent gives 13 marks and 27 dashes. The precisions cut both strings to
    // length, so each must hold kWidth characters, and percent must be within 0..100, which the
    // clamp in DrawProgress ensures.
    const int filled = percent * kWidth / 100;
    std::printf("  [%.*s%.*s] %3d %%  stage %d", filled, "########################################", kWidth - filled,
                "----------------------------------------", percent, stage);
}

void Stages(const std::vector<int>& stages) {
    std::printf("  stage");
    for (std::size_t i = 0; i < stages.size(); ++i) std::printf("%s%d", i == 0 ? " " : " > ", stages[i]);
}

void Line() {
    if (g_sawPercent) {
        Bar(g_lastPercent, g_lastStage);
    } else {
        Stages(g_stages);
    }
}

// Redrawn in place on a terminal; elsewhere only the final state is printed.
bool Interactive() { return isatty(fileno(stdout)) != 0; }

}  // namespace

WhiteReading Describe(const sim::XYZ& light, const Outcome& o) {
    WhiteReading r;
    const sim::xyY c = sim::ToxyY(light);
    r.x = c.x;
    r.y = c.y;
    r.Y = c.Y;
    // Light with a y of 0, such as black, has no colour temperature to work out; 0 stands for
    // none.
    r.cct = c.y > 0.0 ? xy2CT(c.x, c.y) : 0;
    // The target is taken at the luminance the run aimed for, not the one asked for, so a run that
    // settled for less is not charged for that gap.
    const sim::XYZ white = sim::ToXYZ({o.targetX, o.targetY, o.aimedLuminance});
    r.deltaE = sim::DeltaE76(white, light, white);
    return r;
}

void DrawProgress(int /*remaining*/, int percent, int stage) {
    g_lastPercent = std::clamp(percent, 0, 100);
    g_lastStage = stage;
    if (percent > 0) g_sawPercent = true;
    // Repeats in a row are dropped, but a return to an earlier stage is kept: 1, 1, 2, 1 becomes 1
    // > 2 > 1.
    if (g_stages.empty() || g_stages.back() != stage) g_stages.push_back(stage);
    // The state above is updated first because, away from a terminal, EndProgress prints from it.
    if (!Interactive()) return;
    // Blanks after the line wipe out a longer one drawn before it.
    std::printf("\r");
    Line();
    std::printf("%10s", "");
    // The line has no newline yet, so without a flush it could sit in the stdout buffer.
    std::fflush(stdout);
}

void EndProgress() {
    // A run without progress gets no empty line, and a second call in a row does nothing.
    if (g_lastPercent < 0) return;
    if (!Interactive()) Line();
    std::printf("\n");
    g_lastPercent = -1;
    g_sawPercent = false;
    // Stages left here would stand at the head of the next run's line.
    g_stages.clear();
}

void PrintTable(std::FILE* out, const Options& opt, const Outcome& o) {
    if (!o.reportsWhite) {
        PrintFigureTable(out, opt, o);
        return;
    }
    const WhiteReading before = Describe(o.before, o);
    const WhiteReading after = Describe(o.after, o);
    std::fprintf(out, "\n%s on a simulated kind-%d display, seed %u\n", opt.calibration.c_str(), opt.kind, opt.seed);
    std::fprintf(out, "  target          x %.4f  y %.4f  %d cd/m2  %d K", o.targetX, o.targetY, o.targetLuminance,
                 o.targetCct);
    if (o.aimedLuminance != o.targetLuminance) std::fprintf(out, "  (aimed at %.0f cd/m2)", o.aimedLuminance);
    std::fprintf(out, "\n\n  %-8s %8s %8s %10s %8s %8s\n", "white", "x", "y", "Y cd/m2", "CCT K", "dE*ab");
    for (const auto& [label, r] : {std::pair{"before", before}, std::pair{"after", after}})
        std::fprintf(out, "  %-8s %8.4f %8.4f %10.1f %8d %8.2f\n", label, r.x, r.y, r.Y, r.cct, r.deltaE);
    std::fprintf(out, "\n  result          %s (the library's own dE %.3f)\n", o.result ? "success" : "FAILED",
                 o.libraryDeltaE);
    PrintErrorsAndCost(out, o);
}

void PrintJson(std::FILE* out, const Options& opt, const Outcome& o) {
    if (!o.reportsWhite) {
        PrintFigureJson(out, opt, o);
        return;
    }
    auto reading = [&](const sim::XYZ& light) {
        const WhiteReading r = Describe(light, o);
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "{\"x\": %.6f, \"y\": %.6f, \"Y\": %.3f, \"cct\": %d}", r.x, r.y, r.Y,
                      r.cct);
        return std::string(buffer);
    };
    std::string errors;
    for (std::size_t i = 0; i < o.errors.size(); ++i) errors += (i == 0 ? "" : ", ") + std::to_string(o.errors[i]);
    std::fprintf(out, "{\"calibration\": \"%s\", \"seed\": %u, \"kind\": %d, \"result\": %s, \"errors\": [%s],\n",
                 Escape(opt.calibration).c_str(), opt.seed, opt.kind, o.result ? "true" : "false", errors.c_str());
    std::fprintf(out, " \"target\": {\"x\": %.6f, \"y\": %.6f, \"Y\": %d, \"cct\": %d, \"aimed_Y\": %.3f},\n", o.targetX,
                 o.targetY, o.targetLuminance, o.targetCct, o.aimedLuminance);
    std::fprintf(out, " \"before\": %s,\n \"after\": %s,\n", reading(o.before).c_str(), reading(o.after).c_str());
    std::fprintf(out, " \"delta_e_before\": %.4f, \"delta_e_after\": %.4f, \"library_delta_e\": %.4f,\n",
                 Describe(o.before, o).deltaE, Describe(o.after, o).deltaE, o.libraryDeltaE);
    std::fprintf(out,
                 " \"virtual_seconds\": %.3f, \"commands\": %d, \"frames\": %d, \"readings\": %d, \"cpu_seconds\": %.6f}\n",
                 o.virtualSeconds, o.commands, o.frames, o.readings, o.cpuSeconds);
}

}  // namespace demo
