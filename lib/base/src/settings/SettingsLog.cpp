#include "settings/SettingsLog.h"

namespace zor::base::settings {

// log: settings
void LogSettings(LogLevel, const char*, ...) {}

}  // namespace zor::base::settings
