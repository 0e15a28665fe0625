/*
 * Builds the display commands that calibration runs share and interprets their replies. Queries go
 * out through the command handler, and AnswersQuery checks that a reply belongs to the command
 * before its values are used. Replies come in two kinds: copies, which CommandReplyCopy releases,
 * and replies owned by the handler, which must be read before its next call. The source-status
 * functions form a sequence around a run: one before it, then one for success or failure. Only
 * DisplayAnswers tests the handler for null; the other functions that take one need a valid
 * pointer.
 */
#include "orvane/core/DisplayCommands.h"

#include "orvane/core/DisplayKind.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {

// The buffer holds four bytes, so a caller may pass at most four. An empty list sends length 0 and
// a null pointer, the form that ReportedBacklight uses as its query.
int SendBytes(IVexlCommandHandler* handler, ILFDData* record, std::uint8_t command,
              std::initializer_list<std::uint8_t> bytes, IVexlCommand* commandObject) {
    unsigned char data[4] = {0, 0, 0, 0};
    int length = 0;
    for (std::uint8_t b : bytes) data[length++] = b;
    return handler->SendCommand(record, command, length, length > 0 ? data : nullptr, commandObject, 0);
}

bool DisplayAnswers(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject) {
    return handler != nullptr && handler->SendCommand(record, 0x12, 0, nullptr, commandObject, 0) != 0;
}

bool SendRawFrame(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject,
                  unsigned char* frame, int length, int timeoutMs) {
    unsigned char reply[IVexlCommandHandler::kRawReplySize] = {};
    // Two conditions must hold: the transfer worked, and the display acknowledged the frame with
    // 'A'.
    const unsigned char result = handler->SendRawPacket(record, commandObject, frame, length, reply, timeoutMs, 0, false);
    return result == 1 && reply[4] == 'A';
}

// Frees the copy on each way out of a function, so early returns need no release of their own.
CommandReplyCopy::~CommandReplyCopy() {
    if (reply != nullptr) IVexlCommandHandler::ReleaseCommandCopy(reply);
}

void SendLockCommand(IVexlCommandHandler* handler, ILFDData* record, std::uint8_t action) {
    // Three bytes set the lock; QueryLock sends the set ID alone under the same command to read
    // it.
    unsigned char data[3] = {static_cast<unsigned char>(record->GetSetID()), action, 3};
    CommandReplyCopy copy;
    copy.reply = handler->GetCommandCopy(record, 0xA3, 3, data, 0);
}

bool QueryLock(IVexlCommandHandler* handler, ILFDData* record) {
    unsigned char data[1] = {static_cast<unsigned char>(record->GetSetID())};
    CommandReplyCopy copy;
    copy.reply = handler->GetCommandCopy(record, 0xA3, 1, data, 0);
    // A reply that does not answer the query says nothing about the lock; lifting and setting it
    // again on its word would leave a display locked that was not.
    return AnswersQuery(copy.reply, 0xA3) && (copy.reply[6] & 0x08) != 0;
}

// In a reply, byte 3 is the count, byte 4 the acknowledgement, byte 5 the echoed command and byte
// 6 the first value. The count includes acknowledgement and echo, so a reply with one value needs
// at least 3. The null test must come first.
bool AnswersQuery(const unsigned char* reply, std::uint8_t command, int values) {
    constexpr int kAckAndEcho = 2;
    return reply != nullptr && reply[0] != 0xFF && reply[5] == command && reply[3] >= kAckAndEcho + values;
}

bool QueryValue(IVexlCommandHandler* handler, ILFDData* record, std::uint8_t command, std::uint8_t& value) {
    CommandReplyCopy copy;
    copy.reply = handler->GetCommandCopy(record, command, 0, nullptr, 0);
    // On failure the caller's value stays unchanged.
    if (!AnswersQuery(copy.reply, command) || copy.reply[4] != 'A') return false;
    value = copy.reply[6];
    return true;
}

void ClearSetting84(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject) {
    const unsigned char* reply = handler->GetCommand(record, 0x84, 0, nullptr, commandObject);
    // Sends 0 only if the display reports 1 and its feature info says that video wall mode is off.
    if (!AnswersQuery(reply, 0x84) || reply[4] != 'A' || reply[6] != 1) return;
    if (record->HasFeatureInfo() && record->GetVideoWallMode() == 0) {
        SendBytes(handler, record, 0x84, {0}, commandObject);
    }
}

void SendSourceStatus(IVexlCommandHandler* handler, ILFDData* record, bool value, IVexlCommand* commandObject) {
    SendBytes(handler, record, 0xC3, {static_cast<std::uint8_t>(value ? 1 : 0)}, commandObject);
}

void SourceStatusBeforeRun(IVexlCommandHandler* handler, ILFDData* record, int modelCode, bool tableSupport,
                           bool status, IVexlCommand* commandObject) {
    // Feature info, when present, decides over the table. A display with deferred support is
    // skipped here and served by SourceStatusAfterSuccess, unless its model is in the
    // source-status group.
    const bool feature = record->HasFeatureInfo();
    if (IsSourceStatusModel(modelCode) ||
        (feature && record->GetAllSourceSupport() == 1 && !record->IsAllSourceDeferred()) ||
        (!feature && tableSupport)) {
        SendSourceStatus(handler, record, status, commandObject);
    }
}

void SourceStatusAfterSuccess(IVexlCommandHandler* handler, ILFDData* record, int modelCode, bool status) {
    if (IsSourceStatusModel(modelCode)) {
        SendSourceStatus(handler, record, false);
    } else if (record->HasFeatureInfo() && record->GetAllSourceSupport() == 1 && record->IsAllSourceDeferred()) {
        SendSourceStatus(handler, record, status);
    }
}

void SourceStatusAfterFailure(IVexlCommandHandler* handler, ILFDData* record, bool tableSupport) {
    // Does not look at deferral: after a failure, deferred displays get the 0 too.
    const bool feature = record->HasFeatureInfo();
    if ((feature && record->GetAllSourceSupport() == 1) || (!feature && tableSupport)) {
        SendSourceStatus(handler, record, false);
    }
}

bool ReadPictureMode(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject,
                     std::uint8_t& ack, std::uint8_t& current) {
    unsigned char* reply = handler->GetCommand(record, 0x71, 0, nullptr, commandObject);
    // Only a reply to another command is worth a second try after a pause; no reply at all fails
    // at once.
    if (reply != nullptr && !AnswersQuery(reply, 0x71, 0)) {
        Sleep(500);
        reply = handler->GetCommand(record, 0x71, 0, nullptr, commandObject);
    }
    // A second reply that still answers another command says nothing about the picture mode, nor
    // does an acknowledgement that ends before the mode.
    if (!AnswersQuery(reply, 0x71, 0)) return false;
    if (reply[4] == 'A' && !AnswersQuery(reply, 0x71)) return false;
    // The reply belongs to the handler and dies with its next call.
    ack = reply[4];
    // The mode means something only when ack is 'A'; callers must test ack first.
    current = reply[6];
    return true;
}

bool SetPictureModeFromQuery(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject,
                             int highestForFive) {
    std::uint8_t ack = 0;
    std::uint8_t current = 0;
    if (!ReadPictureMode(handler, record, commandObject, ack, current)) return false;
    const std::uint8_t wanted = PictureModeFor(current, highestForFive);
    // True means that the display answered, not that the mode changed. SetPictureMode therefore
    // also waits when nothing was sent.
    if (ack == 'A' && current != wanted) SendBytes(handler, record, 0x71, {wanted}, commandObject);
    return true;
}

void SetPictureMode(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject,
                    const PictureModeRule& rule) {
    if (SetPictureModeFromQuery(handler, record, commandObject, rule.highestForFive) && rule.settleMs != 0) {
        Sleep(rule.settleMs);
    }
}

void ReportError(ICalibrationGUIHelper* gui, int videoWallIndex, int code) {
    if (gui != nullptr) gui->ReportError(videoWallIndex, 0, code);
}

void SetPowerFeatures(bool on) {
    const UINT value = on ? TRUE : FALSE;
    // SPIF_SENDCHANGE announces the change without saving it to the user profile.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, value, nullptr, SPIF_SENDCHANGE);
    SystemParametersInfoW(SPI_SETLOWPOWERACTIVE, value, nullptr, SPIF_SENDCHANGE);
    SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, value, nullptr, SPIF_SENDCHANGE);
}

bool ReportedBacklight::Query(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject) {
    if (SendBytes(handler, record, 0x58, {}, commandObject) == 0) return false;
    const ILFDInitialData* current = record->GetCurrentData();
    if (current == nullptr) return false;
    // The value goes through a temporary, so an unreported backlight leaves the level kept earlier
    // intact.
    const ReportedBacklight now{current->m_backlight};
    if (!now.Reported()) return false;
    level = now.level;
    return true;
}

int ReportedBacklight::Restore(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* commandObject) const {
    // Without a level from a successful query nothing is sent, and the result is 0 as for a failed
    // send.
    if (!Reported()) return 0;
    return SendBytes(handler, record, 0x58, {static_cast<std::uint8_t>(level)}, commandObject);
}

}  // namespace orvane
