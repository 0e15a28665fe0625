/*
 * Turns the command line into an Options value and builds the help text. ParseOptions walks the
 * arguments once, checking each value's form and range as it meets it. What depends on the
 * calibration, such as the options and display kinds it takes, waits until the loop is over,
 * because its name may come after its options. The first problem ends the parse with a message in
 * error, and fields set before it keep their values. --help skips the later checks, so a caller
 * has to look at o.help before relying on calibration or kind.
 */
#include "demo/Options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "demo/Calibrations.h"

namespace demo {
namespace {

// Accepts a string that is, to its end, a decimal number within low..high; out is written on
// success alone. "12abc" fails because end stops at the a, and "abc" because end never leaves the
// start.
bool ParseInt(const std::string& text, long long low, long long high, long long& out) {
    // strtoll turns an empty string into 0 with end on the terminator, so without this line ""
    // would pass as 0 wherever low allows it.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would otherwise reject a good number.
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
    // The isfinite test catches "nan", which strtod accepts and which would slip past both range
    // comparisons, since they are false for NaN.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
    out = v;
    return true;
}

// One entry of the fault plan: stop:N, meter-fail:N, silent:N or decline.
bool ParseFault(const std::string& item, FaultPlan& plan, std::string& error) {
    // decline is the one fault without a number, so it has to be matched before the colon is
    // demanded below.
    if (item == "decline") {
        plan.decline = true;
        return true;
    }
    // "silent:4" splits into kind silent and n 4. Without a colon kind is the whole item, and the
    // test below refuses it before the number is looked at; an empty item fails the same way. The
    // upper limit keeps n within int for the casts.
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

// Options every calibration takes; the others each calibration names in its row.
bool Takes(const Calibration& calibration, const std::string& option) {
    for (const char* common : {"--help", "--json", "--seed", "--kind", "--fault"})
        if (option == common) return true;
    // Blanks around both the list and the option make this a match of whole words: a row with
    // "--xyz" alone does not pass for "--x". The row therefore has to separate its options with
    // blanks, not commas.
    const std::string own = std::string(" ") + calibration.options + " ";
    return own.find(" " + option + " ") != std::string::npos;
}

// Joins the kinds as a phrase: {1, 2, 3} gives "1, 2 or 3", {1, 2} gives "1 or 2" and {4} gives
// "4".
std::string KindList(const Calibration& calibration) {
    std::string out;
    for (std::size_t i = 0; i < calibration.kinds.size(); ++i) {
        if (i > 0) out += i + 1 == calibration.kinds.size() ? " or " : ", ";
        out += std::to_string(calibration.kinds[i]);
    }
    return out;
}

bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read it
        // again. Whatever follows is taken, even another option: "--seed --json" uses "--json" as
        // the seed, which ParseInt then refuses.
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
        // Recorded before the value is looked at, for the Takes check after the loop. -h stays out
        // and needs no check; a bare "--" stays out too and ends as an unknown option.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) o.given.push_back(arg);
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
            if (!ParseInt(v, 1, 4, n)) return Fail(error, "--kind needs 1, 2, 3 (classic displays) or 4 (colour engine)");
            o.kind = static_cast<int>(n);
        } else if (arg == "--gamma") {
            if (!value(v)) return false;
            if (!ParseDouble(v, 1.0, 3.0, d)) return Fail(error, "--gamma needs a target gamma between 1.0 and 3.0");
            o.gamma = d;
        } else if (arg == "--steps") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, 256, n)) return Fail(error, "--steps needs a number of grey steps 1..256");
            o.steps = static_cast<int>(n);
        } else if (arg == "--bits") {
            if (!value(v)) return false;
            if (v != "8" && v != "10") return Fail(error, "--bits needs 8 or 10 (the display's input)");
            o.bits = v == "8" ? 8 : 10;
        } else if (arg == "--grid") {
            if (!value(v)) return false;
            // "3x5" has its x at index 1: the part before gives rows 3, the part after gives n 5.
            // A second x, as in "3x5x2", stays in the latter part and makes ParseInt fail. Neither
            // field is set unless both numbers are good.
            const auto times = v.find('x');
            long long rows = 0;
            if (times == std::string::npos || !ParseInt(v.substr(0, times), 1, 7, rows) ||
                !ParseInt(v.substr(times + 1), 1, 7, n))
                return Fail(error, "--grid needs ROWSxCOLUMNS, each 1..7 (e.g. 3x5)");
            o.rows = static_cast<int>(rows);
            o.columns = static_cast<int>(n);
        } else if (arg == "--algorithm") {
            if (!value(v)) return false;
            if (v == "plain") {
                o.algorithm = GammaAlgorithm::Plain;
            } else if (v == "fast") {
                o.algorithm = GammaAlgorithm::Fast;
            } else if (v == "idg") {
                o.algorithm = GammaAlgorithm::Idg;
            } else {
                return Fail(error, "--algorithm needs plain, fast or idg");
            }
        } else if (arg == "--verify") {
            if (!value(v)) return false;
            if (v != "on" && v != "off") return Fail(error, "--verify needs on or off");
            o.verify = v == "on";
        } else if (arg == "--placement") {
            if (!value(v)) return false;
            if (v != "manual" && v != "detected") return Fail(error, "--placement needs manual or detected");
            o.detectPlacement = v == "detected";
        } else if (arg == "--values") {
            if (!value(v)) return false;
            std::array<int, 3> gains{};
            std::size_t start = 0;
            // The first two gains must be followed by a comma and the third must not, which is
            // what the inequality below tests: "240,230" stops at the second gain and "1,2,3,4" at
            // the third.
            for (std::size_t c = 0; c < 3; ++c) {
                const auto comma = v.find(',', start);
                if ((c < 2) != (comma != std::string::npos) ||
                    !ParseInt(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 0, 512, n))
                    return Fail(error, "--values needs three gains R,G,B, each 0..512 (512 is full gain)");
                gains[c] = static_cast<int>(n);
                // After the third gain comma is npos and this wraps round to 0; the loop ends
                // there, so start is not used again.
                start = comma + 1;
            }
            o.values = gains;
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
            // The test is <= because after a trailing comma start equals v.size(), and the empty
            // item found there must reach ParseFault to be refused. The same goes for an empty
            // value.
            while (start <= v.size()) {
                const auto comma = v.find(',', start);
                const std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                // Items add to one plan, so "--fault stop:3 --fault decline" and "--fault
                // stop:3,decline" come to the same. A fault named twice keeps its last number.
                if (!ParseFault(item, o.faults, error)) return false;
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (o.calibration.empty()) {
            // The name is looked up before it is stored, which is what lets the code after the
            // loop use the same lookup without a null test.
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
    // This stands ahead of the check for a name so that --help works alone; a bad argument
    // elsewhere on the line has already failed in the loop.
    if (o.help) return true;
    if (o.calibration.empty()) return Fail(error, "which calibration? (known: " + CalibrationNames() + ")");
    const Calibration& calibration = *FindCalibration(o.calibration);
    for (const std::string& option : o.given) {
        if (!Takes(calibration, option))
            return Fail(error, option + " does not apply to " + o.calibration);
    }
    // --kind accepts nothing below 1, so 0 cannot have come from the command line. front() needs
    // the calibration to list at least one kind, the default one first.
    if (o.kind == 0) o.kind = calibration.kinds.front();
    if (std::find(calibration.kinds.begin(), calibration.kinds.end(), o.kind) == calibration.kinds.end())
        return Fail(error, o.calibration + " runs on display kind " + KindList(calibration) + ", not " +
                               std::to_string(o.kind));
    // This has to come before the sum below, which reads *o.y after testing x alone.
    if (o.x.has_value() != o.y.has_value()) return Fail(error, "--x and --y go together");
    if (o.x.has_value() && o.cct.has_value()) return Fail(error, "give either --x/--y or --cct, not both");
    // Both at 0.9 pass the range test yet sum to 1.8; x, y and z add up to 1, so z would be
    // negative.
    if (o.x.has_value() && *o.x + *o.y >= 1.0) return Fail(error, "--x plus --y must stay below 1");
    return true;
}

// The limits and defaults in this text are typed in, not taken from the parser: a range changed in
// ParseOptions or a default changed in Options has to be changed here too. The list of
// calibrations is built from their table and follows it.
std::string HelpText() {
    std::string calibrations;
    for (const Calibration& c : Calibrations()) {
        std::string line = "  " + std::string(c.name);
        // Pads to 20 columns so the summaries line up: "  gamma" is 7 characters and gets 13
        // blanks. resize also cuts, so a name longer than 18 characters would lose its end.
        line.resize(20, ' ');
        calibrations += line + c.summary + "\n";
        std::string kinds = "                    kind " + KindList(c);
        if (c.options[0] != '\0') kinds += "; " + std::string(c.options);
        calibrations += kinds + "\n";
    }
    return "usage: orvane-demo CALIBRATION [--seed N] [--kind K] [--fault F] [--json] [options of the calibration]\n"
           "\n"
           "Runs one calibration of the Orvane library against a simulated display, meter and host,\n"
           "as a host application drives it, and shows what a user would check on the display before\n"
           "and after (measured with the simulated meter), the result, the errors the library reported,\n"
           "its progress and what the run cost.\n"
           "\n"
           "CALIBRATION (with the display kinds it runs on and the options it takes):\n" +
           calibrations +
           "\n"
           "--seed N        the simulated panel and meter (default 7, so the same command shows the same run)\n"
           "--kind K        display kind: 1, 2, 3 classic, 4 colour engine (default: the calibration's first)\n"
           "--x X --y Y     target white chromaticity (default 0.3127 0.3290, D65; gamma: its own white)\n"
           "--cct KELVIN    target white as a colour temperature instead of x, y\n"
           "--luminance L   target white luminance in cd/m2 (default 200; gamma: fast algorithm only)\n"
           "--gamma G       target gamma, 1.0..3.0 (default 2.2)\n"
           "--steps N       grey steps measured, 1..256 (default: gamma 64, dicom 128)\n"
           "--algorithm A   gamma: plain, fast (backlight search to the luminance) or idg (the display\n"
           "                stores its tables itself) (default plain)\n"
           "--verify V      gamma: on or off, the library's verification after the run (default on)\n"
           "--bits B        dicom: 8 or 10, the display's input (default 10)\n"
           "--grid RxC      uniformity: grid rows x columns, each 1..7 (default 3x3)\n"
           "--placement P   uniformity: manual (the user places the meter on each cell when asked) or\n"
           "                detected (the library finds the meter on the lit cell) (default manual)\n"
           "--values R,G,B  manual: the red, green and blue gains to set, 0..512 (default 240,230,220)\n"
           "--fault F       what the simulator does wrong; several joined by commas:\n"
           "                  stop:N        the user stops the run at the library's N-th stop poll (from 0)\n"
           "                  meter-fail:N  the meter fails from its N-th reading of the run on (from 0)\n"
           "                  silent:N      the display stops answering from the run's N-th command (from 0)\n"
           "                  decline       \"go on with a lower target?\" is answered no (default yes)\n"
           "--json          one JSON object instead of the table\n"
           "--help          this text\n"
           "\n"
           "What is shown before and after:\n"
           "  white balance, greyscale  the white: x, y, Y, CCT and CIE 1976 dE*ab against the target white\n"
           "                            at the luminance the run aimed for\n"
           "  gamma       average gamma of the grey ramp and its worst dE*ab at levels 24 and up against\n"
           "              the target curve at the display's white\n"
           "  dicom       worst deviation of the contrast per JND from the DICOM GSDF over the grey\n"
           "              levels 0, 15, ..., 255, and the black and white luminance\n"
           "  uniformity  worst dE*ab of the grid's cell centres against the screen centre, and the\n"
           "              luminance uniformity (smallest over largest, percent) of full white\n"
           "  tql         grey levels 10 % to 90 % within their tolerances of chromaticity and luminance\n"
           "  manual      the gains the display holds as found, after the set and after the removal\n"
           "Virtual seconds are the time a real display would have taken; the waits run on a virtual clock.\n"
           "\n"
           "Exit status: 0 the calibration succeeded, 1 it failed, 2 bad command line.\n";
}

}  // namespace demo
