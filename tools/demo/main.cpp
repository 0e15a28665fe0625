// orvane-demo: runs one calibration of the library against the simulated display and meter, as a
// host application would, and shows what it did. See --help.
#include <cstdio>
#include <string>

#include "demo/Calibrations.h"
#include "demo/Options.h"
#include "demo/Report.h"

int main(int argc, char** argv) {
    demo::Options options;
    std::string error;
    if (!demo::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "orvane-demo: %s\nTry 'orvane-demo --help'.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(demo::HelpText().c_str(), stdout);
        return 0;
    }
    const demo::Calibration* calibration = demo::FindCalibration(options.calibration);
    if (!options.json) std::printf("orvane-demo: %s - %s\n", calibration->name, calibration->summary);
    const demo::Outcome outcome = calibration->run(options, options.json ? nullptr : demo::DrawProgress);
    if (options.json) {
        demo::PrintJson(stdout, options, outcome);
    } else {
        demo::EndProgress();
        demo::PrintTable(stdout, options, outcome);
    }
    return outcome.result ? 0 : 1;
}
