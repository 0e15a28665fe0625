#pragma once
// The common-utility library's logger, shared and never freed.
#include <sstream>

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual bool IsEnabled(int level = 0) = 0;
    virtual void Log(int level, const wchar_t* text) = 0;
    virtual void LogStream(int level, const std::wostringstream& stream) = 0;
};

class CLoggerFactory {
public:
    static ILogger* GetLogger();
};
