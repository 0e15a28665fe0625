#pragma once
// A classic display on the simulated host, without a meter: enough for the display reset and the
// gain commands of the white-balance engine.
#include <cstdio>
#include <string>
#include <vector>

#include "companions/Clock.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"
#include "sim/ClassicDisplay.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayRecord.h"
#include "tests/core/BareHostRig.h"

namespace classic_test {

// "CC:dd,dd" for a command with data, "?CC" for a query, "RAW:CC" for a raw frame.
inline std::string Describe(const sim::HandlerCall& call) {
    char buffer[16];
    std::string text;
    if (call.op == sim::HandlerCall::Op::Raw) {
        std::snprintf(buffer, sizeof buffer, "RAW:%02X", call.command);
        return buffer;
    }
    if (call.data.empty() || call.op != sim::HandlerCall::Op::Send) {
        std::snprintf(buffer, sizeof buffer, "?%02X", call.command);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%02X:", call.command);
    text = buffer;
    for (std::size_t i = 0; i < call.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : ",%02X", call.data[i]);
        text += buffer;
    }
    return text;
}

inline std::vector<std::string> Describe(const std::vector<sim::HandlerCall>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(Describe(c));
    return out;
}

struct MeterlessClassicRig : bare_host::BareHostRig<sim::ClassicDisplay, sim::ClassicSettings> {
    IVexlCommand* command = IVexlCommandFactory::CreateInstance();
    WhiteBalanceAlgo algo;

    explicit MeterlessClassicRig(sim::ClassicSettings displaySettings = {}, sim::RecordSettings recordSettings = {})
        : BareHostRig(std::move(displaySettings), std::move(recordSettings)) {
        algo.Initialize(nullptr, nullptr, &record, &handler, command, 0, 0.3127, 0.3290, 200, 3);
    }
    ~MeterlessClassicRig() { delete command; }
    MeterlessClassicRig(const MeterlessClassicRig&) = delete;
    MeterlessClassicRig& operator=(const MeterlessClassicRig&) = delete;

    std::vector<std::string> Sent() const { return Describe(handler.Calls()); }
};

}  // namespace classic_test
