/*
 * Routes libav's log output into the medialib.libav category. InstallLibavLogging registers the
 * callback, which maps the level, drops disabled messages before formatting them, and logs the
 * rest as single lines.
 */
#include "zor/medialib/LibavLog.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "zor/log/Category.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zor::medialib {

namespace {

// libav levels grow as severity falls, so the tests run from most to least severe. AV_LOG_INFO
// lies between warning and verbose and becomes Debug.
zor::log::Priority PriorityOf(int level) {
    if (level <= AV_LOG_ERROR) {
        return zor::log::Priority::Error;
    }
    if (level <= AV_LOG_WARNING) {
        return zor::log::Priority::Warn;
    }
    if (level <= AV_LOG_VERBOSE) {
        return zor::log::Priority::Debug;
    }
    return zor::log::Priority::Trace;
}

void Callback(void* context, int level, const char* format, va_list args) {
    static zor::log::Category& category = zor::log::Category::GetInstance("medialib.libav");
    const zor::log::Priority priority = PriorityOf(level);
    if (!category.IsEnabledFor(priority)) {
        return;
    }
    // Each call formats on its own: libav's line prefix state is not shared
    // between threads.
    char line[1024];
    int print_prefix = 1;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(context, level, format, copy, line, sizeof line, &print_prefix);
    va_end(copy);
    std::size_t length = std::strlen(line);
    // Line ends are trimmed; a message of nothing else is dropped.
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
        --length;
    }
    if (length > 0) {
        category.LogText(priority, std::string(line, length));
    }
}

}  // namespace

void InstallLibavLogging() {
    // Repeated or concurrent calls register the callback once.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&Callback); });
}

}  // namespace zor::medialib
