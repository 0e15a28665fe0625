#include "demo/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "demo/Calibrations.h"

namespace demo {
namespace {

bool ParseInt(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

bool ParseDouble(const std::string& text, double low, double high, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
    out = v;
    return true;
}

// One entry of the fault plan: stop:N, meter-fail:N, silent:N or decline.
bool ParseFault(const std::string& item, FaultPlan& plan, std::string& error) {
    if (item == "decline") {
        plan.decline = true;
        return true;
    }
    const auto colon = item.find(':');
    const std::string kind = item.substr(0, colon);
    long long n = 0;
    if (colon == std::string::npos || !ParseInt(item.substr(colon + 1), 0, std::numeric_limits<int>::max(), n)) {
        error = "bad fault '" + item + "': expected stop:N, meter-fail:N, silent:N or decline";
        return false;
    }
    if (kind == "stop") {
        plan.stopAtPoll = static_cast<int>(n);
    } else if (kind == "meter-fail") {
        plan.meterFailAt = static_cast<int>(n);
    } else if (kind == "silent") {
        plan.silentFromCall = static_cast<int>(n);
    } else {
        error = "unknown fault '" + kind + "': expected stop, meter-fail, silent or decline";
        return false;
    }
    return true;
}

bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        long long n = 0;
        double d = 0.0;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--seed") {
            if (!value(v)) return false;
            if (!ParseInt(v, 0, 0xFFFFFFFFLL, n)) return Fail(error, "--seed needs a whole number 0..4294967295");
            o.seed = static_cast<std::uint32_t>(n);
        } else if (arg == "--kind") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 3, n)) return Fail(error, "--kind needs 1, 2 or 3 (the classic display kinds)");
            o.kind = static_cast<int>(n);
        } else if (arg == "--x" || arg == "--y") {
            if (!value(v)) return false;
            if (!ParseDouble(v, 0.01, 0.9, d)) return Fail(error, arg + " needs a chromaticity between 0.01 and 0.9");
            (arg == "--x" ? o.x : o.y) = d;
        } else if (arg == "--cct") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1000, 25000, n)) return Fail(error, "--cct needs a colour temperature 1000..25000 K");
            o.cct = static_cast<int>(n);
        } else if (arg == "--luminance") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 5000, n)) return Fail(error, "--luminance needs a whole number of cd/m2, 1..5000");
            o.luminance = static_cast<int>(n);
        } else if (arg == "--fault") {
            if (!value(v)) return false;
            std::size_t start = 0;
            while (start <= v.size()) {
                const auto comma = v.find(',', start);
                const std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!ParseFault(item, o.faults, error)) return false;
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (o.calibration.empty()) {
            if (FindCalibration(arg) == nullptr) {
                error = "unknown calibration '" + arg + "' (known: " + CalibrationNames() + ")";
                return false;
            }
            o.calibration = arg;
        } else {
            error = "one calibration only (got '" + o.calibration + "' and '" + arg + "')";
            return false;
        }
    }
    if (o.help) return true;
    if (o.calibration.empty()) return Fail(error, "which calibration? (known: " + CalibrationNames() + ")");
    if (o.x.has_value() != o.y.has_value()) return Fail(error, "--x and --y go together");
    if (o.x.has_value() && o.cct.has_value()) return Fail(error, "give either --x/--y or --cct, not both");
    if (o.x.has_value() && *o.x + *o.y >= 1.0) return Fail(error, "--x plus --y must stay below 1");
    return true;
}

std::string HelpText() {
    return "usage: orvane-demo CALIBRATION [--seed N] [--kind K] [--x X --y Y | --cct KELVIN]\n"
           "                   [--luminance CDM2] [--fault F] [--json]\n"
           "\n"
           "Runs one calibration of the Orvane library against a simulated display, meter and host,\n"
           "as a host application drives it, and shows the display before and after, the result, the\n"
           "errors the library reported, its progress and what the run cost.\n"
           "\n"
           "CALIBRATION     " + CalibrationNames() + "\n"
           "--seed N        the simulated panel and meter (default 7, so the same command shows the same run)\n"
           "--kind K        classic display kind 1, 2 or 3 (default 1)\n"
           "--x X --y Y     target white chromaticity (default 0.3127 0.3290, D65)\n"
           "--cct KELVIN    target white as a colour temperature instead of x, y\n"
           "--luminance L   target white luminance in cd/m2 (default 200)\n"
           "--fault F       what the simulator does wrong; several joined by commas:\n"
           "                  stop:N        the user stops the run at the library's N-th stop poll (from 0)\n"
           "                  meter-fail:N  the meter fails from its N-th reading of the run on (from 0)\n"
           "                  silent:N      the display stops answering from the run's N-th command (from 0)\n"
           "                  decline       \"go on with a lower target?\" is answered no (default yes)\n"
           "--json          one JSON object instead of the table\n"
           "--help          this text\n"
           "\n"
           "The colour difference is CIE 1976 dE*ab of the measured white, with the target white at the\n"
           "luminance the run aimed for (the target, or the reach the library published) as reference.\n"
           "Virtual seconds are the time a real display would have taken; the waits run on a virtual clock.\n"
           "\n"
           "Exit status: 0 the calibration succeeded, 1 it failed, 2 bad command line.\n";
}

}  // namespace demo
