#pragma once
// The simulated host's command handler: carries every command and raw frame to one display
// model, applies the test's fault plan, and logs every call for tests to inspect.
//
// Replies handed out by GetCommand and GetCommandCopy are padded with zeros to at least
// kMinReplyFrame bytes. SendRawPacket copies at most kRawReplySize bytes of the reply into the
// caller's buffer and leaves the rest of the buffer as it was.
//
// With ORVANE_SIM_TRACE naming a file, every call is also appended there as one line (operation,
// command, data, reply, result, timeout, bulk flag, virtual time), so that two builds can be
// compared call by call over whole test programs.
//
// Silence costs time: a raw frame that gets no answer moves the installed virtual clock on by
// the frame's timeout, and an unanswered display command by the host's own 2000 ms, so a run
// against a display that does not answer takes as long as it would on a real line.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "orvane/core/platform/IVexlCommandHandler.h"
#include "sim/DisplayModel.h"
#include "sim/FaultPlan.h"

namespace sim {

struct HandlerCall {
    enum class Op { Send, Get, GetCopy, Raw };
    Op op = Op::Send;
    int index = 0;                   // position among all handler calls, from 0
    std::uint8_t command = 0;        // the command byte (byte 1 of a raw frame)
    std::vector<std::uint8_t> data;  // data bytes of a command, or the whole raw frame
    std::uint64_t timeMs = 0;        // virtual time of the installed clock when the call came
    bool answered = false;
    std::vector<std::uint8_t> reply;  // the answer after faults, before padding
    int result = 0;                   // what SendCommand or SendRawPacket returned
    int timeoutMs = 0;                // SendRawPacket only
    bool bulk = false;                // SendRawPacket only
    bool hadCommandObject = false;
};

class CommandHandler : public IVexlCommandHandler {
public:
    explicit CommandHandler(DisplayModel* model = nullptr);
    ~CommandHandler() override;
    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;

    int SendCommand(ILFDData* record, unsigned char command, int length, unsigned char* data,
                    IVexlCommand* commandObject, int reserved) override;
    unsigned char* GetCommand(ILFDData* record, unsigned char command, int length, unsigned char* data,
                              IVexlCommand* commandObject) override;
    unsigned char* GetCommandCopy(ILFDData* record, unsigned char command, int length, unsigned char* data,
                                  int reserved) override;
    unsigned char SendRawPacket(ILFDData* record, IVexlCommand* commandObject, unsigned char* frame,
                                int frameLength, unsigned char* reply, int timeoutMs, int reserved,
                                bool bulk) override;

    // The display the calls go to (not owned; null: nothing answers).
    void SetModel(DisplayModel* model);
    DisplayModel* Model() const { return m_model; }
    FaultPlan& Faults() { return m_faults; }

    const std::vector<HandlerCall>& Calls() const { return m_calls; }
    // The calls carrying this command byte, in order.
    std::vector<HandlerCall> CallsOf(std::uint8_t command) const;
    int DisplayCommands() const { return m_displayCommands; }
    int RawFrames() const { return m_rawFrames; }
    void ClearLog() { m_calls.clear(); }

    // Copies handed out by GetCommandCopy and not yet freed with ReleaseCommandCopy.
    int OutstandingCopies() const { return static_cast<int>(m_outstanding.size()); }
    int CopiesHandedOut() const { return m_copiesHandedOut; }

private:
    // One call through the fault plan and the model; logs it and returns the answer (if any).
    Reply Carry(HandlerCall::Op op, std::uint8_t command, std::vector<std::uint8_t> data, int setId);
    static void OnCopyReleased(unsigned char* reply);
    // Appends the last call to the trace file, when one is named.
    void TraceLast() const;

    DisplayModel* m_model = nullptr;
    FaultPlan m_faults;
    std::vector<HandlerCall> m_calls;
    int m_callCount = 0;
    int m_displayCommands = 0;
    int m_rawFrames = 0;
    std::unique_ptr<unsigned char[]> m_held;  // the reply GetCommand handed out last
    std::set<unsigned char*> m_outstanding;
    int m_copiesHandedOut = 0;
};

}  // namespace sim
