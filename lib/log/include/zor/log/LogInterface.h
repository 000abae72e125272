#pragma once

// The exported logging functions: log by category name from code that holds
// no zor::log::Category. Each looks the category up (creating it on first
// use), tests its threshold and delivers a formatted event.

#include <cstdarg>
#include <cstdint>

namespace zor::log {
class Appender;
}

#define VELMORA_LOG_EXPORT __attribute__((visibility("default")))

extern "C" {

VELMORA_LOG_EXPORT void LogFatal(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VELMORA_LOG_EXPORT void LogCritical(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VELMORA_LOG_EXPORT void LogError(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VELMORA_LOG_EXPORT void LogWarn(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VELMORA_LOG_EXPORT void LogNotice(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VELMORA_LOG_EXPORT void LogInfo(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VELMORA_LOG_EXPORT void LogDebug(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VELMORA_LOG_EXPORT void LogTrace(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// `level` 0..7 selects fatal..trace; any other level logs nothing (the
// category is still created).
VELMORA_LOG_EXPORT void LogV(std::int32_t level, const char* category, const char* format,
                             va_list args) __attribute__((format(printf, 3, 0)));
VELMORA_LOG_EXPORT void LogVL(std::int32_t level, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The appender attached under `tag`, or null; valid while it stays attached.
VELMORA_LOG_EXPORT zor::log::Appender* FindAppenderByTag(const char* tag);

// Switches all appender output off (flag != 0) or on again; prints
// "Logging is off." or "Logging is on." and returns 0.
VELMORA_LOG_EXPORT std::int32_t setNoLogging(std::int32_t flag);

}  // extern "C"
