#pragma once

namespace zor::log {
class Category;
}

namespace zor::base::settings {

// The category "FileSettingsIO" of the file settings store.
zor::log::Category& SettingsLog();

}  // namespace zor::base::settings
