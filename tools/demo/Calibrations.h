#pragma once
// The calibrations orvane-demo can run. To add one: write a function that sets up the simulated
// display it needs, drives the library's class as a host would and fills an Outcome, and add a
// row to the table in Calibrations.cpp.
#include <string>
#include <vector>

#include "demo/Options.h"
#include "sim/Panel.h"

class ICalibrationGUIHelper;

namespace demo {

// One figure a user checks, under its JSON key; a group (e.g. the manual values) has children,
// a list (e.g. the levels of a grey ramp) has one group per entry.
struct Figure {
    std::string key;
    std::string label;
    double value = 0.0;
    int decimals = 0;
    std::string text;   // a word instead of a number, when set
    bool yesNo = false;  // a yes or no (value 0 is no) instead of a number
    bool list = false;   // the children are the entries of a list
    std::vector<Figure> children;
};
using Figures = std::vector<Figure>;

// The figures of the display at one moment: "before", "after" (and for manual "set").
struct Stage {
    std::string name;
    Figures figures;
};

struct Outcome {
    bool result = false;
    std::vector<int> errors;
    // The white balances and the greyscale report the white; the other calibrations their own
    // figures (target and stages).
    bool reportsWhite = true;
    // Target white: chromaticity, the luminance asked for and the one the run aimed for.
    double targetX = 0.0;
    double targetY = 0.0;
    int targetLuminance = 0;
    double aimedLuminance = 0.0;
    int targetCct = 0;
    sim::XYZ before;
    sim::XYZ after;
    double libraryDeltaE = 0.0;  // the library's own figure, when it gives one
    Figures target;
    std::vector<Stage> stages;
    double virtualSeconds = 0.0;
    int commands = 0;
    int frames = 0;
    int readings = 0;
    double cpuSeconds = 0.0;
};

// Told of every progress report of the library.
using ProgressSink = void (*)(int remaining, int percent, int stage);

struct Calibration {
    const char* name;
    const char* summary;
    std::vector<int> kinds;  // display kinds it runs on; the first is the default
    const char* options;     // its own options, separated by spaces
    Outcome (*run)(const Options& options, ProgressSink progress);
};

const std::vector<Calibration>& Calibrations();
const Calibration* FindCalibration(const std::string& name);
// "a, b, c" of the known names.
std::string CalibrationNames();

}  // namespace demo
