#include "orvane/core/LogFormat.h"

#include <cwchar>

#include "orvane/core/platform/ILogger.h"

namespace orvane {
namespace {

constexpr std::size_t kLogBuffer = 512;

}  // namespace

std::wstring FormatLog(const wchar_t* format, va_list args) {
    wchar_t buffer[kLogBuffer] = {};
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

}  // namespace orvane
