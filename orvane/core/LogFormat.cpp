/*
 * Turns format strings and display state into wide log lines and hands them to the logger. The
 * variadic functions only wrap their arguments in a va_list and pass it on, so the formatting sits
 * in one FormatLog overload and the enabled test for formatted lines in EngineLogv. LogSetUp works
 * apart from these: it builds its line in a stream, which the 512-character buffer does not limit.
 */
#include "orvane/core/LogFormat.h"

#include <cwchar>
#include <sstream>

#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"

namespace orvane {
namespace {

constexpr std::size_t kLogBuffer = 512;

}  // namespace

std::wstring FormatLog(const wchar_t* format, va_list args) {
    wchar_t buffer[kLogBuffer] = {};
    // vswprintf returns a negative value, not the needed length, when the text does not fit. At
    // most 511 characters fit beside the terminator, which is put in the last slot here so that
    // the copy below ends inside the buffer.
    if (std::vswprintf(buffer, kLogBuffer, format, args) < 0) buffer[kLogBuffer - 1] = L'\0';
    return buffer;
}

std::wstring FormatLog(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = FormatLog(format, args);
    va_end(args);
    return text;
}

bool LogEnabled(ILogger* logger, int level) { return logger != nullptr && logger->IsEnabled(level); }

void EngineLogv(ILogger* logger, int level, const wchar_t* format, va_list args) {
    if (!LogEnabled(logger, level)) return;
    const std::wstring text = FormatLog(format, args);
    logger->Log(level, text.c_str());
}

void EngineLogf(ILogger* logger, int level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogv(logger, level, format, args);
    va_end(args);
}

void EngineLog(ILogger* logger, int level, const wchar_t* text) {
    if (logger != nullptr) logger->Log(level, text);
}

void LogWhenEnabled(ILogger* logger, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogv(logger, 0, format, args);
    va_end(args);
}

void LogSetUp(ILogger* logger, const wchar_t* opening, const void* handler, ILFDData* record, int videoWallIndex,
              int calibDevice) {
    if (logger == nullptr) return;
    std::wostringstream line;
    // The opening text leaves a brace open, and each later piece closes the brace before it and
    // opens the next, so the pieces depend on their order.
    line << opening << handler << L"} m_pLFDData {" << static_cast<const void*>(record)
         << L"} SetID {";
    if (record != nullptr) {
        line << record->GetSetID() << L"} Verified {" << (record->IsVerified() ? 1 : 0) << L"} Q7 {"
             << (record->IsQ7() ? 1 : 0) << L"} ConnectionType {" << record->GetConnectionType()
             << L"} ConnectionStr {" << StringToWString(record->GetConnectionStr()) << L"} Port {"
             << record->GetPort() << L"} Checked {" << (record->IsChecked() ? 1 : 0);
    } else {
        // Closes the empty SetID and leaves Checked open, as the other branch does, because the
        // shared tail starts with the closing brace.
        line << L"} Verified {} Q7 {} ConnectionType {} ConnectionStr {} Port {} Checked {";
    }
    line << L"} videoWallIndex {" << videoWallIndex << L"} currentCalibDevice {" << calibDevice << L"}";
    logger->LogStream(0, line);
}

}  // namespace orvane
