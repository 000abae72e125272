#include "zor/base/LogSink.h"

#include <atomic>
#include <string>

#include "zor/base/StringUtils.h"

namespace zor::base {

namespace {

// Constant-initialised, so a sink installed by any static constructor holds.
constinit std::atomic<LogSink*> g_sink{nullptr};

}  // namespace

LogSink* SetLogSink(LogSink* sink) noexcept {
    return g_sink.exchange(sink);
}

void LogLineV(const char* category, LogLevel level, const char* format, va_list args) {
    LogSink* sink = g_sink.load();
    if (sink == nullptr || !sink->IsEnabled(category, level)) {
        return;
    }
    const std::string text = vstringprintf(format, args);
    sink->Write(category, level, text);
}

void LogLine(const char* category, LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogLineV(category, level, format, args);
    va_end(args);
}

}  // namespace zor::base
