/*
 * Hands each handler call its planned fault, if it has one, and uses up the limited ones.
 */
#include "sim/FaultPlan.h"

namespace sim {

Fault FaultPlan::Take(int callIndex, std::uint8_t command) {
    if (auto it = m_byCall.find(callIndex); it != m_byCall.end()) return it->second;
    auto it = m_byCommand.find(command);
    if (it == m_byCommand.end() || it->second.times == 0) return {};
    // A negative count stays untouched, so such a fault never runs out.
    if (it->second.times > 0) --it->second.times;
    return it->second.fault;
}

bool FaultPlan::TakeBurstLoss(int packet) {
    auto it = m_lostPackets.find(packet);
    if (it == m_lostPackets.end() || it->second <= 0) return false;
    --it->second;
    return true;
}

}  // namespace sim
