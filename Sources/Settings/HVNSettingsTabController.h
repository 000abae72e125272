// What every page of the settings window hears: shown when its tab is
// selected and each time the window shows, hidden when another tab is.
#pragma once

namespace orvo {

class HVNSettingsTabController {
public:
    virtual ~HVNSettingsTabController() = default;
    virtual void didShowTab() {}
    virtual void didHideTab() {}
};

}  // namespace orvo
