#pragma once
// Display commands that the calibration classes send while they prepare a display and undo the
// preparation: plain sends, the 0xA3 lock, the 0xC3 source status and the error report.
#include <cstdint>
#include <initializer_list>

#include "orvane/core/ILFDInitialData.h"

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
// that does not answer the query with a value (AnswersQuery) says no.
bool QueryLock(IVexlCommandHandler* handler, ILFDData* record);

// Whether a reply answers the query `command` and holds `values` value bytes from byte 6 on:
// there is a reply, its byte 5 echoes the command and its byte 3 counts the acknowledgement, the
// echo and the values. A late answer to another command, or a frame that ends before its values,
// says nothing about the setting asked for: saving it, writing it back or acting on it would
// change the display's setting. A 0xFF start frame (one value in byte 4) answers no query here.
bool AnswersQuery(const unsigned char* reply, std::uint8_t command, int values = 1);

// The value of a query without data, asked through a reply copy: true, with `value` from byte 6,
// when the display accepted the query ('A') and the reply answers it with a value.
bool QueryValue(IVexlCommandHandler* handler, ILFDData* record, std::uint8_t command, std::uint8_t& value);

// Setting 0x84 cleared (0x84 {0}) when the display accepted its query with the value 1, the record
// has feature information and the display is in video-wall mode 0. A reply in the 0xFF start form
// holds its value where the acknowledgement stands and never leads to a clear.
void ClearSetting84(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject);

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
// false without a reply, when the second reply still answers another command, and when an
// acknowledgement ends before the mode.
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

// A backlight level as the display reported it to the 0x58 query. The host's record keeps its last
// level when the display does not answer, and that level may be anyone's: a class saves the level
// here and sends back only one the display reported (0..100) while it was saving.
struct ReportedBacklight {
    std::int32_t level = ILFDInitialData::kNotRead;

    bool Reported() const { return level >= 0 && level <= 100; }
    // 0x58 with no data (the host refreshes its record): takes the level the display reports; a
    // display that does not answer, or a level outside 0..100, leaves the level held. True when the
    // display reported a level.
    bool Query(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject);
    // 0x58 {level} when a level was reported, nothing otherwise. The handler's result, 0 when
    // nothing was sent.
    int Restore(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject) const;
};

}  // namespace orvane
