#pragma once
// The shared logger (CLoggerFactory::GetLogger) is silent unless the host enables it. The host
// enables it and may give it a sink; tests capture the lines it is given.
#include <functional>
#include <string>
#include <vector>

namespace orvane {

struct LogLine {
    int level;
    std::wstring text;
};

using LogSink = std::function<void(int level, const std::wstring& text)>;

// What IsEnabled answers. Enabled lines go to the sink (standard error when none is set).
void EnableLogging(bool enabled);
bool IsLoggingEnabled();
// Null sink: standard error.
void SetLogSink(LogSink sink);

// Takes every line the logger is given while it lives, in place of the sink, whether or not
// logging is enabled (the library writes fixed lines without asking). Enables logging by default so that the lines the
// library builds only when enabled are recorded too; puts the previous state back at the end.
class LogCapture {
public:
    explicit LogCapture(bool enable = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const { return m_lines; }
    // True when some line contains fragment.
    bool Contains(const std::wstring& fragment) const;
    // Lines that contain fragment.
    std::size_t Count(const std::wstring& fragment) const;
    void Clear() { m_lines.clear(); }

    // Called by the logger.
    void Add(int level, const std::wstring& text) { m_lines.push_back(LogLine{level, text}); }

private:
    std::vector<LogLine> m_lines;
    bool m_previousEnabled;
    LogCapture* m_previous;
};

}  // namespace orvane
