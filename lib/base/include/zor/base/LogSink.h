#pragma once

#include <cstdarg>
#include <string_view>

namespace zor::base {

// The levels of zor::log::Priority, which base stands below and cannot see.
enum class LogLevel : int {
    Fatal = 1,
    Critical = 2,
    Error = 3,
    Warn = 4,
    Notice = 5,
    Info = 6,
    Debug = 7,
    Trace = 8,
};

// Where base's own lines go. lib/log installs its categories as the sink when
// libVelmora is loaded, before the library's ordinary static objects are made;
// while none is installed, base's lines are dropped.
class LogSink {
public:
    // True when a line of `level` on `category` would be kept; base formats a
    // line only then.
    virtual bool IsEnabled(const char* category, LogLevel level) const = 0;
    virtual void Write(const char* category, LogLevel level, std::string_view text) = 0;

protected:
    // Sinks are static objects or scoped by their installer, never deleted
    // through this interface.
    ~LogSink() = default;
};

// Installs `sink` (null drops base's lines) and returns the one before. The
// sink must stay alive while lines may reach it.
LogSink* SetLogSink(LogSink* sink) noexcept;

// A printf-formatted line on `category`, made only when the sink takes it.
void LogLine(const char* category, LogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogLineV(const char* category, LogLevel level, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace zor::base
