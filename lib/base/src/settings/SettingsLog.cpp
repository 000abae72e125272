#include "settings/SettingsLog.h"

#include <cstdarg>

#include "zor/base/LogSink.h"

namespace zor::base::settings {

namespace {

constexpr const char* kCategory = "FileSettingsIO";

}  // namespace

void SettingsError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogLineV(kCategory, LogLevel::Error, format, args);
    va_end(args);
}

void SettingsWarn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogLineV(kCategory, LogLevel::Warn, format, args);
    va_end(args);
}

}  // namespace zor::base::settings
