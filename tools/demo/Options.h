#pragma once
// Command line of orvane-demo.
#include <array>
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

// How the gamma correction improves the display's own white.
enum class GammaAlgorithm { Plain, Fast, Idg };

struct Options {
    std::string calibration;
    std::uint32_t seed = 7;
    int kind = 0;  // 0 until given: the calibration's own display kind
    std::optional<double> x;
    std::optional<double> y;
    std::optional<int> cct;
    int luminance = 200;
    // Calibration-specific; unset means the calibration's default.
    std::optional<double> gamma;
    std::optional<int> steps;
    std::optional<int> bits;
    std::optional<int> rows;
    std::optional<int> columns;
    std::optional<GammaAlgorithm> algorithm;
    std::optional<bool> verify;
    std::optional<bool> detectPlacement;
    std::optional<std::array<int, 3>> values;
    // Options given on the command line, for the check that the calibration takes them.
    std::vector<std::string> given;
    FaultPlan faults;
    bool json = false;
    bool help = false;
};

// Fills options from argv; false with a message for the user on a bad command line.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
std::string HelpText();

}  // namespace demo
