/*
 * Offers the C++ logging to C callers as plain functions with printf-style arguments. The named
 * functions go through LogAt with a fixed priority, while LogV and LogVL take a numeric level.
 * Both paths look up the category and format only if it is enabled for the priority.
 */
#include "zor/log/LogInterface.h"

#include <cstdio>

#include "zor/log/Appender.h"
#include "zor/log/Category.h"

namespace {

using zor::log::Category;
using zor::log::Priority;

void LogAt(Priority priority, const char* category, const char* format, va_list args) {
    Category& c = Category::GetInstance(category);
    if (c.IsEnabledFor(priority)) {
        c.LogFormatV(priority, format, args);
    }
}

}  // namespace

// Each generated function owns its va_list: it starts and ends the list around the call, and LogAt
// passes it on at most once.
#define VELMORA_DEFINE_LOG(function, level)                        \
    void function(const char* category, const char* format, ...) { \
        va_list args;                                              \
        va_start(args, format);                                    \
        LogAt(level, category, format, args);                      \
        va_end(args);                                              \
    }

extern "C" {

VELMORA_DEFINE_LOG(LogFatal, Priority::Fatal)
VELMORA_DEFINE_LOG(LogCritical, Priority::Critical)
VELMORA_DEFINE_LOG(LogError, Priority::Error)
VELMORA_DEFINE_LOG(LogWarn, Priority::Warn)
VELMORA_DEFINE_LOG(LogNotice, Priority::Notice)
VELMORA_DEFINE_LOG(LogInfo, Priority::Info)
VELMORA_DEFINE_LOG(LogDebug, Priority::Debug)
VELMORA_DEFINE_LOG(LogTrace, Priority::Trace)

void LogV(std::int32_t level, const char* category, const char* format, va_list args) {
    Category& c = Category::GetInstance(category);
    // Negative levels compare as large unsigned numbers.
    if (static_cast<std::uint32_t>(level) > 7u) {
        return;
    }
    // Levels count from 0 and priorities from 1 here, so 0 to 7 become 1 to 8.
    Priority priority(level + 1);
    if (c.IsEnabledFor(priority)) {
        c.LogFormatV(priority, format, args);
    }
}

void LogVL(std::int32_t level, const char* category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, category, format, args);
    va_end(args);
}

zor::log::Appender* FindAppenderByTag(const char* tag) {
    // A null tag is looked up as an empty one, because std::string must not be built from null.
    // The plain pointer does not keep the appender alive.
    return Category::FindAppenderByTag(std::string(tag != nullptr ? tag : "")).get();
}

// A nonzero flag turns logging off; the result is 0 either way.
std::int32_t setNoLogging(std::int32_t flag) {
    zor::log::Appender::m_bNoLogging.store(flag != 0);
    std::printf("Logging is %s.\n", flag != 0 ? "off" : "on");
    std::fflush(stdout);
    return 0;
}

}  // extern "C"
