#pragma once

namespace zor::base::settings {

// Lines of the file settings store on the category "FileSettingsIO".
void SettingsError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SettingsWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zor::base::settings
