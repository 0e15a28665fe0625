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

struct Outcome {
    bool result = false;
    std::vector<int> errors;
    // Target white: chromaticity, the luminance asked for and the one the run aimed for.
    double targetX = 0.0;
    double targetY = 0.0;
    int targetLuminance = 0;
    double aimedLuminance = 0.0;
    int targetCct = 0;
    sim::XYZ before;
    sim::XYZ after;
    double libraryDeltaE = 0.0;  // the library's own figure, when it gives one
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
    Outcome (*run)(const Options& options, ProgressSink progress);
};

const std::vector<Calibration>& Calibrations();
const Calibration* FindCalibration(const std::string& name);
// "a, b, c" of the known names.
std::string CalibrationNames();

}  // namespace demo
