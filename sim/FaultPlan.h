#pragma once
// Faults the simulated host applies to the traffic with a display, chosen by a test.
//
// Calls are counted over every handler operation (SendCommand, GetCommand, GetCommandCopy,
// SendRawPacket), starting at 0. A fault is chosen for a call by its index, else by its command
// byte (byte 1 of a raw frame); a fault by index wins. Refuse and NoReply act before the display:
// the model never sees the call. LostReply, Short, Long, Announce, BadChecksum, WrongEcho and
// WrongSetId act on the model's answer.
#include <cstdint>
#include <map>

namespace sim {

struct Fault {
    enum class Kind {
        None,
        Refuse,     // the handler answers 'N' for the display; the model is not called
        NoReply,    // silence; the model is not called
        LostReply,  // the model handles the call, its answer is lost
        Short,      // the answer is cut to `bytes` bytes
        Long,       // the answer is filled with 0xEE up to `bytes` bytes (byte 3 unchanged)
        Announce,   // byte 3 of the answer is set to `bytes` (announces more or less than present)
        BadChecksum,  // the answer's last byte is off by one
        WrongEcho,    // byte 5 of the answer echoes another command
        WrongSetId    // byte 2 of the answer names another display
    };
    Kind kind = Kind::None;
    int bytes = 0;
};

class FaultPlan {
public:
    // Fault for the call with this index.
    void AtCall(int callIndex, Fault fault) { m_byCall[callIndex] = fault; }
    // Fault for calls carrying this command byte: the next `times` of them, or all when times < 0.
    void OnCommand(std::uint8_t command, Fault fault, int times = -1) { m_byCommand[command] = {fault, times}; }
    // From this call index on nothing is answered (a display that went away).
    void StopFromCall(int callIndex) { m_stopFrom = callIndex; }
    // For models that reassemble bursts: the next `times` arrivals of packet index q are lost.
    void LoseBurstPacket(int packet, int times = 1) { m_lostPackets[packet] += times; }

    // Used by the handler: the fault of a call (per-command counts are used up here).
    Fault Take(int callIndex, std::uint8_t command);
    bool Stopped(int callIndex) const { return m_stopFrom >= 0 && callIndex >= m_stopFrom; }
    // Used by models: true (and one loss used up) when this arrival of packet q is to be lost.
    bool TakeBurstLoss(int packet);

    void Clear() { *this = FaultPlan{}; }

private:
    struct Counted {
        Fault fault;
        int times = -1;
    };
    std::map<int, Fault> m_byCall;
    std::map<std::uint8_t, Counted> m_byCommand;
    std::map<int, int> m_lostPackets;
    int m_stopFrom = -1;
};

}  // namespace sim
