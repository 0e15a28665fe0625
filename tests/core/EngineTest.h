#pragma once
// A kind-4 display behind the simulated host, and an engine (on the heap: it is large) attached
// to it. Waits run on a virtual clock.
#include <cstdint>
#include <memory>
#include <vector>

#include "companions/Clock.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/CommandHandler.h"
#include "sim/DisplayRecord.h"
#include "sim/GuiHelper.h"
#include "sim/Kind4Display.h"

namespace enginetest {

// One 0xE1 register-access frame as the display received it.
struct Access {
    std::uint8_t sub;
    int address;
    int value;  // single writes only
};

class Rig {
public:
    explicit Rig(sim::RecordSettings recordSettings = {}, sim::Kind4Settings displaySettings = {})
        : display(displaySettings), record(recordSettings), handler(&display),
          command(IVexlCommandFactory::CreateInstance()), engine(std::make_unique<CommonAlgoNuc>()) {}
    ~Rig() { delete command; }

    void Init() { engine->Initialize(&gui, nullptr, &handler, &record, command, 0, 3); }
    bool InitAndReadGeometry() {
        Init();
        return engine->InitializeParameter();
    }

    // Single 0xE1 frames (reads and writes) received since `first`, decoded.
    std::vector<Access> Accesses(std::size_t first = 0) const {
        std::vector<Access> out;
        const auto& frames = display.RawFrames();
        for (std::size_t i = first; i < frames.size(); ++i) {
            const auto& f = frames[i];
            if (f.size() < 8 || f[1] != 0xE1) continue;
            Access a{f[4], (f[5] << 8) | f[6], 0};
            if (f[4] == 0x90 && f.size() >= 10) a.value = (f[7] << 8) | f[8];
            if (f[4] == 0x80 && f.size() >= 9) a.value = f[7];
            out.push_back(a);
        }
        return out;
    }

    orvane::VirtualClock clock;
    orvane::ScopedClock scopedClock{clock};
    sim::Kind4Display display;
    sim::DisplayRecord record;
    sim::CommandHandler handler;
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
