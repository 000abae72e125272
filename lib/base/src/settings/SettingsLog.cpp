#include "settings/SettingsLog.h"

#include "zor/log/Category.h"

namespace zor::base::settings {

zor::log::Category& SettingsLog() {
    static zor::log::Category& category = zor::log::Category::GetInstance("FileSettingsIO");
    return category;
}

}  // namespace zor::base::settings
