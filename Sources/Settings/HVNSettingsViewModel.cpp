/*
 * Logs the close press and the tab choices and passes them to the coordinator delegate, if one is
 * set, with a tab index raised by one: index 2 goes out as type 3.
 */
#include "Settings/HVNSettingsViewModel.h"

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"

#include <QString>

namespace orvo {

void HVNSettingsViewModel::didPressCloseButton() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    if (coordinatorDelegate_) {
        coordinatorDelegate_->didSelectCloseSettings();
    }
}

void HVNSettingsViewModel::didSelectTabAtIndex(int index) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("Tab: %1").arg(index));
    if (index >= 0 && index <= 3 && coordinatorDelegate_) {
        coordinatorDelegate_->didSelectControllerWithType(index + 1);
    }
}

}  // namespace orvo
