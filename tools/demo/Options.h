#pragma once
// Command line of orvane-demo.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace demo {

// What the simulator is told to do wrong.
struct FaultPlan {
    std::optional<int> stopAtPoll;     // stop:N   the N-th stop poll (from 0) answers "stop"
    std::optional<int> meterFailAt;    // meter-fail:N   reading N (from 0) and all later fail
    std::optional<int> silentFromCall; // silent:N   the display answers nothing from command N on
    bool decline = false;              // decline   "go on with a lower target?" answered no
};

struct Options {
    std::string calibration;
    std::uint32_t seed = 7;
    int kind = 1;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<int> cct;
    int luminance = 200;
    FaultPlan faults;
    bool json = false;
    bool help = false;
};

// Fills options from argv; false with a message for the user on a bad command line.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
std::string HelpText();

}  // namespace demo
