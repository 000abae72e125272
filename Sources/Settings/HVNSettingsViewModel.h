// The settings window's model: its close button and tab choices, passed to
// the coordinator as page types (tab index + 1). GUI thread only.
#pragma once

namespace orvo {

class HVNSettingsViewModelCoordinatorDelegate {
public:
    virtual ~HVNSettingsViewModelCoordinatorDelegate() = default;
    virtual void didSelectCloseSettings() = 0;
    virtual void didSelectControllerWithType(int type) = 0;
};

class HVNSettingsViewModel {
public:
    // Not owned; outlives the model (the coordinator owns both).
    void setCoordinatorDelegate(HVNSettingsViewModelCoordinatorDelegate* delegate) {
        coordinatorDelegate_ = delegate;
    }
    HVNSettingsViewModelCoordinatorDelegate* coordinatorDelegate() const {
        return coordinatorDelegate_;
    }

    void didPressCloseButton();
    // Tabs 0 to 3 select page types 1 to 4; any other index is ignored.
    void didSelectTabAtIndex(int index);

private:
    HVNSettingsViewModelCoordinatorDelegate* coordinatorDelegate_ = nullptr;
};

}  // namespace orvo
