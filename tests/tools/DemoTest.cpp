// orvane-demo as a user runs it: every calibration in JSON, judged by the figures the demo measured
// on the simulated display before and after, the fault plan, and the answers to bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane/adjust/TQLCalibration.h"
#include "sim/Rigs.h"

#ifdef ORVANE_DEMO_PATH

namespace {

struct Ran {
    int status = -1;
    std::string out;
};

Ran RunDemo(const std::string& arguments) {
    Ran ran;
    const std::string command = std::string(ORVANE_DEMO_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return ran;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) ran.out += buffer;
    const int raw = pclose(pipe);
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return ran;
}

// The number after "key": in the demo's JSON.
double Number(const std::string& json, const std::string& key) {
    const auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return -1.0;
    return std::stod(json.substr(at + key.size() + 3));
}

// The object under "key": in the demo's JSON, braces included ("" when there is none).
std::string Object(const std::string& json, const std::string& key) {
    const auto at = json.find("\"" + key + "\": {");
    if (at == std::string::npos) return "";
    const auto open = json.find('{', at);
    int depth = 0;
    for (auto i = open; i < json.size(); ++i) {
        if (json[i] == '{') ++depth;
        if (json[i] == '}' && --depth == 0) return json.substr(open, i - open + 1);
    }
    return "";
}

// The objects of the list under "key": in the demo's JSON, braces included.
std::vector<std::string> Entries(const std::string& json, const std::string& key) {
    std::vector<std::string> out;
    const auto at = json.find("\"" + key + "\": [");
    if (at == std::string::npos) return out;
    int depth = 0;
    std::size_t open = 0;
    for (auto i = json.find('[', at) + 1; i < json.size(); ++i) {
        if (json[i] == ']' && depth == 0) break;
        if (json[i] == '{' && depth++ == 0) open = i;
        if (json[i] == '}' && --depth == 0) out.push_back(json.substr(open, i - open + 1));
    }
    return out;
}

// A figure of one stage ("before", "set", "after") or of the target; NaN when it is missing, so
// that every comparison with it fails.
double Figure(const std::string& json, const std::string& stage, const std::string& key) {
    const std::string object = Object(json, stage);
    return object.find("\"" + key + "\":") == std::string::npos ? std::nan("") : Number(object, key);
}

struct NewCalibration {
    const char* arguments;
    int kind;
    // The display as the user finds it after the run, from the figures before and after.
    std::function<void(const std::string& json)> judge;
};

void JudgeGamma(const std::string& json, double gamma) {
    EXPECT_DOUBLE_EQ(Figure(json, "target", "gamma"), gamma);
    EXPECT_NEAR(Figure(json, "after", "gamma"), gamma, 0.05);
    EXPECT_LT(Figure(json, "after", "worst_delta_e"), 1.5);
    EXPECT_GT(Figure(json, "before", "worst_delta_e"), 3.0);
}

void JudgeDicom(const std::string& json) {
    EXPECT_LT(Figure(json, "after", "gsdf_deviation_percent"), 2.0);
    EXPECT_GT(Figure(json, "before", "gsdf_deviation_percent"), 20.0);
    EXPECT_GT(Figure(json, "after", "black_Y"), 0.0);
    EXPECT_GT(Figure(json, "after", "white_Y"), 100.0 * Figure(json, "after", "black_Y"));
}

void JudgeUniformity(const std::string& json) {
    EXPECT_LT(Figure(json, "after", "worst_delta_e"), 0.6 * Figure(json, "before", "worst_delta_e"));
    EXPECT_LT(Figure(json, "after", "worst_delta_e"), 2.0);
    EXPECT_GT(Figure(json, "after", "uniformity_percent"), 97.0);
    EXPECT_GT(Figure(json, "after", "uniformity_percent"), Figure(json, "before", "uniformity_percent"));
}

const NewCalibration kNewCalibrations[] = {
    {"gamma", 4, [](const std::string& j) { JudgeGamma(j, 2.2); }},
    {"gamma --seed 3 --gamma 2.4 --steps 32 --verify off", 4, [](const std::string& j) { JudgeGamma(j, 2.4); }},
    {"gamma --steps 8", 4, [](const std::string& j) { JudgeGamma(j, 2.2); }},
    {"gamma --seed 11 --algorithm fast --luminance 180", 4, [](const std::string& j) { JudgeGamma(j, 2.2); }},
    {"gamma --seed 11 --algorithm idg --gamma 2.4 --steps 128", 4, [](const std::string& j) { JudgeGamma(j, 2.4); }},
    {"dicom", 4, JudgeDicom},
    {"dicom --seed 2 --bits 8 --steps 64", 4, JudgeDicom},
    {"uniformity", 4, JudgeUniformity},
    {"uniformity --seed 42 --grid 5x7 --placement detected", 4, JudgeUniformity},
    {"tql", 1,
     [](const std::string& j) {
         EXPECT_EQ(Figure(j, "after", "levels"), 9.0);
         EXPECT_GE(Figure(j, "after", "levels_in_tolerance"), 7.0);
         EXPECT_GT(Figure(j, "after", "levels_in_tolerance"), Figure(j, "before", "levels_in_tolerance"));
     }},
    {"tql --seed 99 --kind 3", 3,
     [](const std::string& j) { EXPECT_GE(Figure(j, "after", "levels_in_tolerance"), 7.0); }},
    {"manual --values 300,200,100", 4,
     [](const std::string& j) {
         const std::string set = Object(j, "set");
         EXPECT_EQ(Object(set, "values"), "{\"red_gain\": 300, \"green_gain\": 200, \"blue_gain\": 100}") << j;
         EXPECT_EQ(Object(set, "read_back"), Object(set, "values")) << j;
         // The removal gives the display back the gains it had.
         EXPECT_EQ(Object(Object(j, "after"), "values"), Object(Object(j, "before"), "values")) << j;
         EXPECT_NE(Object(Object(j, "before"), "values"), Object(set, "values")) << j;
     }},
};

TEST(Demo, EveryCalibrationSucceedsAndTheDisplayShowsIt) {
    for (const NewCalibration& c : kNewCalibrations) {
        SCOPED_TRACE(c.arguments);
        const Ran ran = RunDemo(std::string(c.arguments) + " --json");
        EXPECT_EQ(ran.status, 0) << ran.out;  // and the figures still judged
        EXPECT_NE(ran.out.find("\"result\": true"), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("\"errors\": []"), std::string::npos) << ran.out;
        EXPECT_EQ(Number(ran.out, "kind"), c.kind) << ran.out;
        EXPECT_FALSE(Object(ran.out, "target").empty()) << ran.out;
        for (const char* key : {"virtual_seconds", "commands", "frames", "readings", "cpu_seconds"})
            EXPECT_GE(Number(ran.out, key), 0.0) << key;
        c.judge(ran.out);
    }
}

// Each TQL level as the demo shows it, against the simulated display that the same run leaves in
// this process: what the display shows is its own light at the meter, the target is made from the
// display's white with the run's offsets (also its tolerances), its target gamma 2.25 plus the
// level's share and black at 1/300000 of white.
TEST(Demo, TqlShowsEachLevelTheWayTheDisplayShowsIt) {
    const double tolerance[9] = {0.007, 0.007, 0.007, 0.005, 0.005, 0.005, 0.004, 0.004, 0.004};
    const double luminance[9] = {0.11, 0.08, 0.06, 0.05, 0.04, 0.03, 0.02, 0.01, 0.01};
    struct Case {
        const char* arguments;
        int kind;
        std::uint32_t seed;
    };
    for (const Case& c : {Case{"tql", 1, 7}, Case{"tql --seed 99 --kind 3", 3, 99}, Case{"tql --seed 4", 1, 4}}) {
        SCOPED_TRACE(c.arguments);
        const Ran ran = RunDemo(std::string(c.arguments) + " --json");
        ASSERT_EQ(ran.status, 0) << ran.out;
        const std::vector<std::string> levels = Entries(Object(ran.out, "after"), "levels_detail");
        ASSERT_EQ(levels.size(), 9u) << ran.out;

        sim::ClassicRig rig(c.kind, c.seed);
        auto cal = std::make_unique<TQLCalibration>();
        cal->Initialize(&rig.world.handler, &rig.world.record, 0, 1, false);
        cal->SetCalibrationGUIHelper(&rig.world.gui);
        ASSERT_TRUE(cal->ExecuteCalibration());
        auto shown = [&rig](int n) {
            rig.display.OnCommand(0xFE, {0x51, static_cast<std::uint8_t>(n)});
            return rig.world.MeasureAtMeter();
        };
        const sim::xyY white = shown(10);
        const double black = white.Y / 300000.0;
        int within = 0;
        for (int n = 1; n <= 9; ++n) {
            SCOPED_TRACE(n);
            const std::size_t i = static_cast<std::size_t>(n - 1);
            const std::string& level = levels[i];
            const sim::xyY g = shown(n);
            const double tx = white.x + tolerance[i];
            const double ty = white.y + tolerance[i];
            const double tY = (white.Y - black) * std::pow(n / 10.0, 2.25 + luminance[i]) + black;
            EXPECT_EQ(Number(level, "level"), 10.0 * n);
            EXPECT_NEAR(Number(level, "target_x"), tx, 1.5e-6);
            EXPECT_NEAR(Number(level, "target_y"), ty, 1.5e-6);
            EXPECT_NEAR(Number(level, "target_Y"), tY, 1.5e-4);
            EXPECT_NEAR(Number(level, "x"), g.x, 1.5e-6);
            EXPECT_NEAR(Number(level, "y"), g.y, 1.5e-6);
            EXPECT_NEAR(Number(level, "Y"), g.Y, 1.5e-4);
            EXPECT_NEAR(Number(level, "dx"), g.x - tx, 1.5e-6);
            EXPECT_NEAR(Number(level, "dy"), g.y - ty, 1.5e-6);
            EXPECT_NEAR(Number(level, "dY_percent"), (g.Y - tY) / tY * 100.0, 1.5e-4);
            const bool ok = std::fabs(g.x - tx) <= tolerance[i] && std::fabs(g.y - ty) <= tolerance[i] &&
                            std::fabs(g.Y - tY) / tY <= luminance[i];
            EXPECT_NE(level.find(ok ? "\"within\": true" : "\"within\": false"), std::string::npos) << level;
            within += ok ? 1 : 0;
        }
        EXPECT_EQ(Figure(ran.out, "after", "levels_in_tolerance"), within);
        EXPECT_EQ(Figure(ran.out, "after", "levels"), 9.0);
        EXPECT_EQ(Entries(Object(ran.out, "before"), "levels_detail").size(), 9u);
    }
}

// The progress line, as printed where the output is no terminal (its final state): a run that
// reports a percent shows its bar, one that reports only its stages (the uniformity run) shows the
// stages it went through, as far as it got.
TEST(Demo, ProgressLineShowsHowFarTheRunGot) {
    const struct {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"gamma", "  [########################################] 100 %  stage 4\n"},
        {"uniformity", "  stage 1 > 2 > 3 > 4\n"},
        {"uniformity --fault meter-fail:3", "  stage 1 > 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Ran ran = RunDemo(c.arguments);
        const auto first = ran.out.find('\n');
        ASSERT_NE(first, std::string::npos) << ran.out;
        EXPECT_EQ(ran.out.substr(first + 1, std::string(c.line).size()), c.line) << ran.out;
    }
}

TEST(Demo, WhiteBalanceOfAColourEngineDisplayNamesItsKind) {
    const Ran ran = RunDemo("white-balance-nuc --kind 4 --json");
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(Number(ran.out, "kind"), 4.0) << ran.out;
    EXPECT_LT(Number(ran.out, "delta_e_after"), 1.0) << ran.out;
}

TEST(Demo, WhiteBalanceRunsCleanlyAndReportsItsCost) {
    const Ran ran = RunDemo("white-balance --json");
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("\"calibration\": \"white-balance\""), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\"result\": true"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\"errors\": []"), std::string::npos) << ran.out;
    EXPECT_LT(Number(ran.out, "delta_e_after"), 1.0);
    EXPECT_GT(Number(ran.out, "delta_e_before"), 1.0);
    EXPECT_GT(Number(ran.out, "virtual_seconds"), 5.0);
    EXPECT_GT(Number(ran.out, "commands"), 10.0);
    EXPECT_GT(Number(ran.out, "readings"), 10.0);
    // The same command shows the same run.
    EXPECT_EQ(RunDemo("white-balance --json").out.substr(0, 400), ran.out.substr(0, 400));
}

TEST(Demo, FaultPlanReachesTheRun) {
    for (const char* args : {"white-balance --fault meter-fail:10 --json", "gamma --fault meter-fail:10 --json",
                             "dicom --fault meter-fail:10 --json", "uniformity --fault meter-fail:3 --json"}) {
        SCOPED_TRACE(args);
        const Ran ran = RunDemo(args);
        EXPECT_EQ(ran.status, 1) << ran.out;
        EXPECT_NE(ran.out.find("\"result\": false"), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("\"errors\": [2]"), std::string::npos) << ran.out;
    }
    // A display that stops answering leaves the manual values unset.
    const Ran silent = RunDemo("manual --fault silent:0 --json");
    EXPECT_EQ(silent.status, 1) << silent.out;
}

TEST(Demo, BadCommandLinesExitWithStatusTwo) {
    for (const char* args : {"white-balance --bogus", "", "greyscale-nonsense", "white-balance --kind 4",
                             "white-balance --x 0.31", "white-balance --fault melt:3", "white-balance --seed",
                             "gamma --kind 1", "tql --kind 4", "white-balance-nuc --kind 2", "gamma --gamma 0.5",
                             "gamma --algorithm quick", "gamma --verify maybe", "dicom --bits 9", "dicom --steps 0",
                             "uniformity --grid 8x3", "uniformity --grid 3", "uniformity --placement auto",
                             "manual --values 1,2", "manual --values 1,2,513", "gamma --grid 3x3",
                             "white-balance --steps 8", "tql --gamma 2.2"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(RunDemo(args).status, 2);
    }
    EXPECT_EQ(RunDemo("--help").status, 0);
}

TEST(Demo, HelpListsEveryCalibrationAndOption) {
    const Ran ran = RunDemo("--help");
    ASSERT_EQ(ran.status, 0);
    // Each calibration has its line, each option its description.
    for (const char* name :
         {"white-balance", "white-balance-nuc", "greyscale", "gamma", "dicom", "uniformity", "tql", "manual"})
        EXPECT_NE(ran.out.find("\n  " + std::string(name) + " "), std::string::npos) << name;
    for (const char* option : {"--seed", "--kind", "--x", "--cct", "--luminance", "--gamma", "--steps", "--algorithm",
                               "--verify", "--bits", "--grid", "--placement", "--values", "--fault", "--json"})
        EXPECT_NE(ran.out.find("\n" + std::string(option) + " "), std::string::npos) << option;
}

}  // namespace

#endif
