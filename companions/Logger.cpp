/*
 * Collects log lines from the whole process in one logger object and hands each to a single
 * destination. An active capture comes first; without one, an enabled logger uses the sink, or
 * standard error if no sink is set. One mutex guards the switch, the sink and the capture pointer.
 * Captures form a chain through their saved predecessors, so they must be destroyed in reverse
 * order of creation.
 */
#include "companions/Logger.h"

#include <cstdio>
#include <mutex>
#include <sstream>

#include "orvane/core/platform/ILogger.h"

namespace orvane {
namespace {

class SharedLogger : public ILogger {
public:
    // One switch covers all levels; the level is only passed on with the line.
    bool IsEnabled(int /*level*/) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_enabled;
    }

    void Log(int level, const wchar_t* text) override { Write(level, text != nullptr ? text : L""); }

    void LogStream(int level, const std::wostringstream& stream) override { Write(level, stream.str()); }

    void SetEnabled(bool enabled) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_enabled = enabled;
    }

    void SetSink(LogSink sink) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sink = std::move(sink);
    }

    // Returns the displaced capture so that the new one can restore it later.
    LogCapture* SwapCapture(LogCapture* capture) {
        std::lock_guard<std::mutex> lock(m_mutex);
        LogCapture* previous = m_capture;
        m_capture = capture;
        return previous;
    }

private:
    void Write(int level, const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A capture takes the line instead of the sink, so tests stay quiet.
        if (m_capture != nullptr) {
            m_capture->Add(level, text);
            return;
        }
        if (!m_enabled) return;
        if (m_sink) {
            // The sink runs with the mutex held, so it must not log or change the logger's
            // settings: the mutex is not recursive.
            m_sink(level, text);
        } else {
            std::fprintf(stderr, "[%d] %ls\n", level, text.c_str());
        }
    }

    std::mutex m_mutex;
    bool m_enabled = false;
    LogSink m_sink;
    LogCapture* m_capture = nullptr;
};

// Shared by every caller and never freed, so it outlives anyone who logs.
SharedLogger& Shared() {
    static SharedLogger* logger = new SharedLogger();
    return *logger;
}

}  // namespace

void EnableLogging(bool enabled) { Shared().SetEnabled(enabled); }

bool IsLoggingEnabled() { return Shared().IsEnabled(0); }

void SetLogSink(LogSink sink) { Shared().SetSink(std::move(sink)); }

// The enabled state is read in the initialiser list, before EnableLogging below overwrites it.
LogCapture::LogCapture(bool enable) : m_previousEnabled(IsLoggingEnabled()), m_previous(nullptr) {
    m_previous = Shared().SwapCapture(this);
    EnableLogging(enable);
}

LogCapture::~LogCapture() {
    // Detaching comes first, so no later line is added to a capture that is going away.
    Shared().SwapCapture(m_previous);
    EnableLogging(m_previousEnabled);
}

bool LogCapture::Contains(const std::wstring& fragment) const { return Count(fragment) > 0; }

std::size_t LogCapture::Count(const std::wstring& fragment) const {
    std::size_t n = 0;
    // Counts lines, not occurrences: a line holding the fragment twice adds one.
    for (const LogLine& line : m_lines) {
        if (line.text.find(fragment) != std::wstring::npos) ++n;
    }
    return n;
}

}  // namespace orvane

ILogger* CLoggerFactory::GetLogger() { return &orvane::Shared(); }
