#pragma once
// A kind-4 display behind the simulated host, and an engine (on the heap: it is large) attached
// to it. Waits run on a virtual clock.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "companions/Clock.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayRecord.h"
#include "sim/GuiHelper.h"
#include "sim/Kind4Display.h"
#include "tests/core/BareHostRig.h"

namespace enginetest {

// One register-access frame as the display took it in.
struct Access {
    std::uint8_t sub;
    int address;
    int value;  // single writes only
};

class MeterlessEngineRig : public bare_host::BareHostRig<sim::Kind4Display, sim::Kind4Settings> {
public:
    explicit MeterlessEngineRig(sim::RecordSettings recordSettings = {}, sim::Kind4Settings displaySettings = {})
        : BareHostRig(displaySettings, std::move(recordSettings)),
          command(IVexlCommandFactory::CreateInstance()), engine(std::make_unique<CommonAlgoNuc>()) {}
    ~MeterlessEngineRig() { delete command; }

    void Init() { engine->Initialize(&gui, nullptr, &handler, &record, command, 0, 3); }
    bool InitAndReadGeometry() {
        Init();
        return engine->InitializeParameter();
    }

    // Single 0xE1 frames (reads and writes) received since `first`, decoded.
    std::vector<Access> Accesses(std::size_t first = 0) const {
        std::vector<Access> out;
        for (const sim::RegisterAccess& a : display.RegisterAccesses()) {
            if (a.frame < first) continue;
            const bool single = a.IsWrite() && a.form == sim::RegisterAccess::Form::Single;
            out.push_back({a.sub, a.address, single && !a.values.empty() ? a.values.front() : 0});
        }
        return out;
    }

    sim::GuiHelper gui{&display};
    IVexlCommand* command;
    std::unique_ptr<CommonAlgoNuc> engine;
};

// The record of a display of this model code.
inline sim::RecordSettings Model(int code) {
    sim::RecordSettings s;
    s.modelCode = code;
    return s;
}

inline std::vector<std::uint8_t> Entry(const FpgaRegisterList& list, int index) {
    return {list.entry[index][0], list.entry[index][1], list.entry[index][2], list.entry[index][3]};
}

}  // namespace enginetest
