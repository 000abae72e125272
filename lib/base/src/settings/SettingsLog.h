#pragma once

// log: settings
// Log lines of the file settings store, category "FileSettingsIO".

namespace zor::base::settings {

enum class LogLevel { Error = 3, Warning = 4 };

void LogSettings(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zor::base::settings
