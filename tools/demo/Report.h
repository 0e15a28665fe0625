#pragma once
// What orvane-demo prints: a table for people, or one JSON object for scripts.
#include <cstdio>
#include <string>

#include "demo/Calibrations.h"

namespace demo {

struct WhiteReading {
    double x = 0.0;
    double y = 0.0;
    double Y = 0.0;
    int cct = 0;
    double deltaE = 0.0;  // CIE 1976 against the target white at the aimed luminance
};

WhiteReading Describe(const sim::XYZ& light, const Outcome& outcome);

void PrintTable(std::FILE* out, const Options& options, const Outcome& outcome);
void PrintJson(std::FILE* out, const Options& options, const Outcome& outcome);

// The progress bar, redrawn in place.
void DrawProgress(int remaining, int percent, int stage);
void EndProgress();

}  // namespace demo
