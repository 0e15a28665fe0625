#pragma once
// A display whose answers to one query (the command without data) do not answer it: a late answer
// to another command, a refusal, or a frame whose byte 3 ends before the value. Each carries a
// byte where the value of a sound answer stands. The setting itself stays as the display holds it
// and is set as usual, so a test sees from the display whether a run changed it.
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/DisplayModel.h"
#include "sim/Replies.h"

namespace stray_query {

enum class Stray { OtherEcho, Refused, Short };

struct StrayCase {
    const char* name;
    Stray stray;
};

// The cases a test runs through, by name.
inline const StrayCase kStrays[] = {
    {"answer to another command", Stray::OtherEcho},
    {"refusal", Stray::Refused},
    {"length byte ends before the value", Stray::Short},
};

// The frame answering `query` under `stray`, with `value` in byte 6.
inline std::vector<std::uint8_t> StrayFrame(Stray stray, std::uint8_t query, std::uint8_t value) {
    switch (stray) {
        case Stray::OtherEcho: return sim::AckReply(query == 0x58 ? 0x71 : 0x58, true, {value});
        case Stray::Refused: return sim::AckReply(query, false, {value});
        case Stray::Short: {
            std::vector<std::uint8_t> frame = sim::AckReply(query, true, {value});
            frame[3] = 2;  // the acknowledgement and the echo only
            return frame;
        }
    }
    return {};
}

template <class Display>
class StrayQueryDisplay : public Display {
public:
    template <class Settings>
    StrayQueryDisplay(Settings settings, std::uint8_t query, Stray stray, std::uint8_t value)
        : Display(std::move(settings)), m_query(query), m_frame(StrayFrame(stray, query, value)) {}

    sim::Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) override {
        if (command == m_query && data.empty()) return m_frame;
        return Display::OnCommand(command, data);
    }

private:
    std::uint8_t m_query;
    std::vector<std::uint8_t> m_frame;
};

}  // namespace stray_query
