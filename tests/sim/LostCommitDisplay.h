#pragma once
// A classic display whose greyscale commit never arrives: random bytes come back in place of its
// reply. Table pages are taken as usual.
#include <cstdint>
#include <random>
#include <vector>

#include "sim/ClassicDisplay.h"

namespace lost_commit {

class LostCommitDisplay : public sim::ClassicDisplay {
public:
    using sim::ClassicDisplay::ClassicDisplay;
    sim::Reply OnRawPacket(const std::vector<std::uint8_t>& frame) override {
        if (frame.size() != 6) return sim::ClassicDisplay::OnRawPacket(frame);
        std::vector<std::uint8_t> noise(12);
        for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(m_random() & 0xFF);
        if (noise[4] == 'A') noise[4] = 'B';
        return noise;
    }

private:
    std::mt19937 m_random{5};
};

}  // namespace lost_commit
