/*
 * Carries host commands and raw frames to a display model, distorts the answers as a fault plan
 * asks, and logs the outcome. The four entry points turn the caller's buffer into a byte vector
 * and pass it to Carry, which consults the plan, calls the model, alters the reply and appends a
 * log entry. They then complete that entry, write the trace line and return the answer in their
 * own form. Copies handed out are tracked per handler and struck off through one observer shared
 * by the handlers alive.
 */
#include "sim/CommandHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "companions/Clock.h"
#include "orvane/core/ILFDInitialData.h"
#include "orvane/core/platform/ILFDData.h"
#include "sim/Replies.h"

namespace sim {
namespace {

// Sent without data, this command and kBacklight are queries, which SendCommand judges by a looser
// rule than other commands.
constexpr std::uint8_t kServiceValues = 0xFE;
constexpr std::uint8_t kBacklight = 0x58;
constexpr std::uint8_t kFiller = 0xEE;
// How long the host waits for a display command's answer before it gives up; the library's own
// frames name their timeout with each packet.
constexpr std::uint32_t kCommandTimeoutMs = 2000;

// An unanswered command or frame costs the sender its whole timeout, as on a real line. Only a
// virtual clock is moved; the real one has already waited for the reply.
void WaitOutSilence(std::uint32_t timeoutMs) {
    if (auto* virtualClock = dynamic_cast<orvane::VirtualClock*>(&orvane::CurrentClock())) {
        virtualClock->Advance(timeoutMs);
    }
}

// Handlers alive, so that a released copy can be struck from the one that handed it out.
std::set<CommandHandler*>& LiveHandlers() {
    // Built during the first handler's constructor, so it outlives even a handler with static
    // storage.
    static std::set<CommandHandler*> handlers;
    return handlers;
}

std::vector<std::uint8_t> Bytes(const unsigned char* data, int length) {
    if (data == nullptr || length <= 0) return {};
    return {data, data + length};
}

int SetIdOf(ILFDData* record) { return record != nullptr ? record->GetSetID() : 1; }

// Zero padding so the header bytes of a handed-out reply can always be read.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> reply) {
    if (reply.size() < IVexlCommandHandler::kMinReplyFrame) reply.resize(IVexlCommandHandler::kMinReplyFrame, 0);
    return reply;
}

// Frames in the 0xFF start form are exempt because their byte 4 can hold a value. A reply of four
// bytes or fewer is not a refusal either.
bool IsRefusal(const std::vector<std::uint8_t>& reply) {
    return reply.size() > 4 && reply[0] != kFFStart && reply[4] == kRefused;
}

}  // namespace

CommandHandler::CommandHandler(DisplayModel* model) {
    LiveHandlers().insert(this);
    IVexlCommandHandler::CopyReleaseObserver() = &CommandHandler::OnCopyReleased;
    SetModel(model);
}

// Detaching calls into the model, so the model must still exist here; otherwise it would keep a
// pointer to the dying m_faults.
CommandHandler::~CommandHandler() {
    SetModel(nullptr);
    LiveHandlers().erase(this);
    if (LiveHandlers().empty()) IVexlCommandHandler::CopyReleaseObserver() = nullptr;
}

// The observer does not say which handler made the copy, so each live one is tried; erasing an
// unknown pointer does nothing.
void CommandHandler::OnCopyReleased(unsigned char* reply) {
    for (CommandHandler* handler : LiveHandlers()) handler->m_outstanding.erase(reply);
}

void CommandHandler::SetModel(DisplayModel* model) {
    if (m_model != nullptr && m_model != model) m_model->AttachFaultPlan(nullptr);
    m_model = model;
    if (m_model != nullptr) m_model->AttachFaultPlan(&m_faults);
}

std::vector<HandlerCall> CommandHandler::CallsOf(std::uint8_t command) const {
    std::vector<HandlerCall> out;
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(out),
                 [command](const HandlerCall& c) { return c.command == command; });
    return out;
}

// The set ID is used only for refusals made up here; the model never receives it.
Reply CommandHandler::Carry(HandlerCall::Op op, std::uint8_t command, std::vector<std::uint8_t> data, int setId) {
    // A reply from GetCommand is valid only until the next call; dropping it here lets the
    // sanitizers catch a caller that keeps it longer.
    m_held.reset();

    HandlerCall call;
    call.op = op;
    // Counts on across ClearLog, so fault plan positions do not shift when the log is emptied.
    call.index = m_callCount++;
    call.command = command;
    call.data = std::move(data);
    call.timeMs = orvane::CurrentClock().NowMs();
    if (op == HandlerCall::Op::Raw) {
        ++m_rawFrames;
    } else {
        ++m_displayCommands;
    }

    Reply reply;
    // Once the plan has stopped the line, no fault is taken and the model is not reached, so its
    // state stays as it was.
    if (!m_faults.Stopped(call.index)) {
        const Fault fault = m_faults.Take(call.index, command);
        // Refuse and NoReply bypass the model, so the command has no effect there. The other kinds
        // let it act first and touch only the reply; with LostReply the display has changed
        // although the host hears nothing.
        switch (fault.kind) {
            case Fault::Kind::Refuse:
                reply = op == HandlerCall::Op::Raw ? RawReply(command, false, 0, {}, setId)
                                                   : AckReply(command, false, {}, setId);
                break;
            case Fault::Kind::NoReply:
                break;
            default:
                if (m_model != nullptr) {
                    reply = op == HandlerCall::Op::Raw ? m_model->OnRawPacket(call.data)
                                                       : m_model->OnCommand(command, call.data);
                }
                break;
        }
        if (reply) {
            const auto bytes = static_cast<std::size_t>(std::max(fault.bytes, 0));
            switch (fault.kind) {
                case Fault::Kind::LostReply: reply.reset(); break;
                // Only ever cuts: with bytes = 4, a 10-byte reply becomes 4 long and a 3-byte
                // reply stays 3.
                case Fault::Kind::Short: reply->resize(std::min(reply->size(), bytes)); break;
                case Fault::Kind::Long:
                    if (reply->size() < bytes) reply->resize(bytes, kFiller);
                    break;
                case Fault::Kind::Announce:
                    // Changes the length byte alone, leaving the frame's real size and its last
                    // byte. Only the low byte counts: 300 gives 0x2C.
                    if (reply->size() > 3) (*reply)[3] = static_cast<std::uint8_t>(fault.bytes & 0xFF);
                    break;
                case Fault::Kind::BadChecksum:
                    if (!reply->empty()) reply->back() = static_cast<std::uint8_t>(reply->back() + 1);
                    break;
                // A well-formed answer (checksum intact) that is not the one asked for.
                case Fault::Kind::WrongEcho:
                    // Needs seven bytes so that byte 5 is not the checksum itself. The XOR always
                    // changes the echo, for example 0x71 to 0x2B.
                    if (reply->size() > 6) {
                        (*reply)[5] = static_cast<std::uint8_t>((*reply)[5] ^ 0x5A);
                        reply->back() = FrameChecksum(*reply, reply->size() - 2);
                    }
                    break;
                case Fault::Kind::WrongSetId:
                    if (reply->size() > 3) {
                        (*reply)[2] = static_cast<std::uint8_t>((*reply)[2] + 1);
                        reply->back() = FrameChecksum(*reply, reply->size() - 2);
                    }
                    break;
                default: break;
            }
        }
    }

    call.answered = reply.has_value();
    if (reply) call.reply = *reply;
    // The entry is moved away here; callers fill in the rest through m_calls.back().
    m_calls.push_back(std::move(call));
    // Raw frames are left out because their timeout is known only to SendRawPacket, which waits
    // itself.
    if (!reply && op != HandlerCall::Op::Raw) WaitOutSilence(kCommandTimeoutMs);
    return reply;
}

void CommandHandler::TraceLast() const {
    // Opened once, at the first traced call; later changes to the variable have no effect. An
    // unset or empty name, or a failed open, leaves tracing off.
    static std::FILE* const trace = [] {
        const char* path = std::getenv("ORVANE_SIM_TRACE");
        return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
    }();
    if (trace == nullptr || m_calls.empty()) return;
    const HandlerCall& c = m_calls.back();
    std::fprintf(trace, "%d %02X", static_cast<int>(c.op), c.command);
    for (const std::uint8_t b : c.data) std::fprintf(trace, " %02X", b);
    std::fprintf(trace, " |");
    // The dash marks silence, as distinct from an answer cut to zero bytes, which prints nothing
    // here.
    if (!c.answered && c.reply.empty()) std::fprintf(trace, " -");
    for (const std::uint8_t b : c.reply) std::fprintf(trace, " %02X", b);
    std::fprintf(trace, " | %d %d %d %llu\n", c.result, c.timeoutMs, c.bulk ? 1 : 0,
                 static_cast<unsigned long long>(c.timeMs));
}

int CommandHandler::SendCommand(ILFDData* record, unsigned char command, int length, unsigned char* data,
                                IVexlCommand* commandObject, int /*reserved*/) {
    const Reply reply = Carry(HandlerCall::Op::Send, command, Bytes(data, length), SetIdOf(record));
    m_calls.back().hadCommandObject = commandObject != nullptr;
    int result = 0;
    const bool query = length <= 0 && (command == kServiceValues || command == kBacklight);
    if (query) {
        // A query counts as answered when any answer came that is not a refusal; the answer
        // lands in the record's current values.
        if (reply && !IsRefusal(*reply)) {
            result = 1;
            // The values come from the model, not from the reply bytes, so a reply altered by a
            // fault still refreshes the record.
            if (m_model != nullptr && record != nullptr && record->GetCurrentData() != nullptr) {
                m_model->RefreshRecord(command, *record->GetCurrentData());
            }
        }
    } else {
        result = reply && IsAccepted(*reply) ? 1 : 0;
    }
    // Must precede TraceLast, which prints the result.
    m_calls.back().result = result;
    TraceLast();
    return result;
}

// Returns null only on silence; a refusal comes back as an ordinary reply. The handler keeps
// ownership of the buffer.
unsigned char* CommandHandler::GetCommand(ILFDData* record, unsigned char command, int length, unsigned char* data,
                                          IVexlCommand* commandObject) {
    const Reply reply = Carry(HandlerCall::Op::Get, command, Bytes(data, length), SetIdOf(record));
    m_calls.back().hadCommandObject = commandObject != nullptr;
    TraceLast();
    if (!reply) return nullptr;
    const auto padded = Padded(*reply);
    m_held = std::make_unique<unsigned char[]>(padded.size());
    std::memcpy(m_held.get(), padded.data(), padded.size());
    return m_held.get();
}

unsigned char* CommandHandler::GetCommandCopy(ILFDData* record, unsigned char command, int length,
                                              unsigned char* data, int /*reserved*/) {
    const Reply reply = Carry(HandlerCall::Op::GetCopy, command, Bytes(data, length), SetIdOf(record));
    TraceLast();
    if (!reply) return nullptr;
    const auto padded = Padded(*reply);
    // Ownership passes to the caller; the handler keeps only the address, for counting.
    auto* copy = new unsigned char[padded.size()];
    std::memcpy(copy, padded.data(), padded.size());
    m_outstanding.insert(copy);
    ++m_copiesHandedOut;
    return copy;
}

unsigned char CommandHandler::SendRawPacket(ILFDData* record, IVexlCommand* commandObject, unsigned char* frame,
                                            int frameLength, unsigned char* reply, int timeoutMs, int /*reserved*/,
                                            bool bulk) {
    auto bytes = Bytes(frame, frameLength);
    // Read before bytes is moved into Carry. A frame shorter than two bytes is logged as command
    // 0.
    const std::uint8_t command = bytes.size() > 1 ? bytes[1] : 0;
    const Reply answer = Carry(HandlerCall::Op::Raw, command, std::move(bytes), SetIdOf(record));
    HandlerCall& call = m_calls.back();
    call.hadCommandObject = commandObject != nullptr;
    call.timeoutMs = timeoutMs;
    call.bulk = bulk;
    if (!answer) {
        TraceLast();
        // A negative timeout counts as no wait. The logged time is still that of the call's start.
        WaitOutSilence(static_cast<std::uint32_t>(std::max(timeoutMs, 0)));
        return 0;
    }
    if (reply != nullptr && !answer->empty()) {
        std::memcpy(reply, answer->data(), std::min(answer->size(), kRawReplySize));
    }
    // Means that an answer came, whatever it says: a refusal or an empty reply also gives 1.
    call.result = 1;
    TraceLast();
    return 1;
}

}  // namespace sim
