// orvane-demo as a user runs it: a clean white balance in JSON, and the answers to bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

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
    const Ran ran = RunDemo("white-balance --fault meter-fail:10 --json");
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_NE(ran.out.find("\"result\": false"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\"errors\": [2]"), std::string::npos) << ran.out;
}

TEST(Demo, BadCommandLinesExitWithStatusTwo) {
    for (const char* args : {"white-balance --bogus", "", "greyscale-nonsense", "white-balance --kind 4",
                             "white-balance --x 0.31", "white-balance --fault melt:3", "white-balance --seed"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(RunDemo(args).status, 2);
    }
    EXPECT_EQ(RunDemo("--help").status, 0);
}

}  // namespace

#endif
