#pragma once
// What a simulated display model plugs into the simulated host: it answers the display commands
// and raw frames addressed to it, and turns its own state into the drive levels of the panel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

class ILFDInitialData;

namespace sim {

class FaultPlan;

// A reply frame as the display sends it; no value means the display stays silent.
using Reply = std::optional<std::vector<std::uint8_t>>;

// Drive of the panel at one screen position: per-channel drive 0..1 (fraction of full code, before
// the panel's own response curve) and the backlight 0..1.
struct Drive {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double backlight = 1.0;
};

// How much of its full light a backlight gives at a level 0..100. A real backlight dims to a
// floor rather than to dark, and its light follows the level along a curve rather than in
// proportion: floor + (1 - floor) * (level / 100) ^ exponent. The defaults are a backlight in
// plain proportion to its level.
struct BacklightCurve {
    double floor = 0.0;
    double exponent = 1.0;

    double Share(int level) const {
        const double t = std::clamp(level, 0, 100) / 100.0;
        return floor + (1.0 - floor) * std::pow(t, exponent);
    }
    bool Linear() const { return floor == 0.0 && exponent == 1.0; }
};

class DisplayModel {
public:
    virtual ~DisplayModel() = default;

    // A display command sent through SendCommand, GetCommand or GetCommandCopy.
    virtual Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) = 0;
    // A frame the library built itself and sent through SendRawPacket.
    virtual Reply OnRawPacket(const std::vector<std::uint8_t>& frame) = 0;
    // The host drew a full-screen patch (8-bit RGB) on this display.
    virtual void OnHostPatch(int r, int g, int b) = 0;
    // Drive at screen position (x, y), each 0..1 from the top-left corner.
    virtual Drive DriveAt(double x, double y) const = 0;

    // Optional hooks (defaults do nothing), so a model implements only what it simulates.

    // After the model answered a length-0 query of 0xFE (fields 1..8) or 0x58 (field 9) sent with
    // SendCommand, the host stores the values in its record: the model writes them into current.
    virtual void RefreshRecord(std::uint8_t /*command*/, ILFDInitialData& /*current*/) {}
    // The handler's fault plan, handed over when the model is routed to (null when detached), for
    // faults only the model can apply, such as losing chosen burst packets. Not owned.
    virtual void AttachFaultPlan(FaultPlan* /*plan*/) {}
};

}  // namespace sim
