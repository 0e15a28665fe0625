#pragma once
// Log lines of the library. Formatted lines go through a 512-character buffer and are built only
// when the logger is enabled; fixed texts are written without asking. All accept a null logger.
#include <cstdarg>
#include <string>

class ILFDData;
class ILogger;

namespace orvane {

// The formatted text, cut rather than dropped when it is longer than the buffer.
std::wstring FormatLog(const wchar_t* format, va_list args);
std::wstring FormatLog(const wchar_t* format, ...);

bool LogEnabled(ILogger* logger, int level = 0);

void EngineLogv(ILogger* logger, int level, const wchar_t* format, va_list args);
void EngineLogf(ILogger* logger, int level, const wchar_t* format, ...);
void EngineLog(ILogger* logger, int level, const wchar_t* text);

// The same at level 0.
void LogWhenEnabled(ILogger* logger, const wchar_t* format, ...);
inline void LogAlways(ILogger* logger, const wchar_t* text) { EngineLog(logger, 0, text); }

// The set-up line a calibration class writes from Initialize: its opening text (the member and
// "m_pCommandHandler {"), then "...} m_pLFDData {...} SetID {...} ... currentCalibDevice {...}", the
// record's fields left empty without a record. Written as one stream entry at level 0, without the
// enabled test.
void LogSetUp(ILogger* logger, const wchar_t* opening, const void* handler, ILFDData* record, int videoWallIndex,
              int calibDevice);

}  // namespace orvane
