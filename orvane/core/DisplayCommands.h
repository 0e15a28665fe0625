#pragma once
// Display commands that the calibration classes send while they prepare a display and undo the
// preparation: plain sends, the 0xA3 lock, the 0xC3 source status and the error report.
#include <cstdint>
#include <initializer_list>

class ICalibrationGUIHelper;
class ILFDData;
class IVexlCommand;
class IVexlCommandHandler;

namespace orvane {

// One display command with up to four listed bytes; the buffer lives for the whole call.
int SendBytes(IVexlCommandHandler* handler, ILFDData* record, std::uint8_t command,
              std::initializer_list<std::uint8_t> bytes, IVexlCommand* commandObject);

// Whether the display answers: command 0x12 without data succeeds. False without a handler.
bool DisplayAnswers(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject);

// One frame the library built itself through the handler, judged by the display's reply: the
// reply buffer (the full size the handler may fill) is cleared before the send, and only 'A' in
// its byte 4 means the display took the frame. The handler's result says only that a reply came.
bool SendRawFrame(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject,
                  unsigned char* frame, int length, int timeoutMs);

// A reply copy the caller owns, released at the end of its scope.
struct CommandReplyCopy {
    unsigned char* reply = nullptr;
    CommandReplyCopy() = default;
    CommandReplyCopy(const CommandReplyCopy&) = delete;
    CommandReplyCopy& operator=(const CommandReplyCopy&) = delete;
    ~CommandReplyCopy();
};

// 0xA3 {set ID, action, 3}: action 0 lifts the display's lock, 1 sets it again.
void SendLockCommand(IVexlCommandHandler* handler, ILFDData* record, std::uint8_t action);

// Whether the display holds the lock (bit 3 of its 0xA3 value) that a run has to lift; a reply
// that echoes another command says no.
bool QueryLock(IVexlCommandHandler* handler, ILFDData* record);

// The computer's screen saver, low-power and power-off features, all on (true) or all off.
void SetPowerFeatures(bool on);

// 0xC3 {1} or {0}.
void SendSourceStatus(IVexlCommandHandler* handler, ILFDData* record, bool value,
                      IVexlCommand* commandObject = nullptr);

// 0xC3 before a run: always for the source-status models, else when the display takes the status
// for all sources at once (its feature information says so, or without it the display-set
// library does).
void SourceStatusBeforeRun(IVexlCommandHandler* handler, ILFDData* record, int modelCode, bool tableSupport,
                           bool status, IVexlCommand* commandObject = nullptr);

// 0xC3 after a successful run: {0} for the source-status models, the status itself for a display
// that defers it to the end of the run.
void SourceStatusAfterSuccess(IVexlCommandHandler* handler, ILFDData* record, int modelCode, bool status);

// The 0xC3 {0} of a failed or aborted run.
void SourceStatusAfterFailure(IVexlCommandHandler* handler, ILFDData* record, bool tableSupport);

// The display's answer to the 0x71 picture-mode query (byte 4 the acknowledgement, byte 6 the
// current mode). The query is asked once more after 500 ms when the reply answers another command;
// false without a reply, and when the second reply still answers another command.
bool ReadPictureMode(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject,
                     std::uint8_t& ack, std::uint8_t& current);

// The picture mode a run works in: 5 for the modes up to `highestForFive`, else 0x16.
inline std::uint8_t PictureModeFor(std::uint8_t current, int highestForFive) {
    return current <= highestForFive ? 5 : 0x16;
}

// Picture mode 5 for the modes up to `highestForFive`, else 0x16, set when the display
// acknowledged the query and is in another mode; nothing is set without a reply. True when the
// display answered the query.
bool SetPictureModeFromQuery(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject,
                             int highestForFive);

// How a class sets the picture mode before its run: the highest mode that goes to 5, and the
// time the display is given to settle after it answered the query (0: none).
struct PictureModeRule {
    int highestForFive;
    unsigned settleMs;
};

// SetPictureModeFromQuery by the rule, then the rule's settling time after a reply.
void SetPictureMode(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject,
                    const PictureModeRule& rule);

// The adjustment classes' rule: 5 for the modes up to 4, 100 ms to settle.
inline constexpr PictureModeRule kAdjustPictureMode{4, 100};

// The error report to the GUI, when there is one.
void ReportError(ICalibrationGUIHelper* gui, int videoWallIndex, int code);

}  // namespace orvane
