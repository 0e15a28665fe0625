#pragma once
// A classic display whose 0xA3 answers echo another command (as a late answer to an earlier one
// would), with every bit of the value set: a reply that says nothing about the lock.
#include <cstdint>
#include <vector>

#include "sim/ClassicDisplay.h"

namespace stray_lock {

class OtherEchoA3Display : public sim::ClassicDisplay {
public:
    explicit OtherEchoA3Display(sim::ClassicSettings s) : sim::ClassicDisplay(s) {}
    sim::Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) override {
        sim::Reply reply = sim::ClassicDisplay::OnCommand(command, data);
        if (command == 0xA3 && data.size() == 1 && reply && reply->size() > 6) {
            (*reply)[5] = 0x71;
            (*reply)[6] = 0xFF;
        }
        return reply;
    }
};

}  // namespace stray_lock
