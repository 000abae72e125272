// What the call uses of the share picker, which the sharing module builds;
// the call window shows its view controller as a sheet. GUI thread only.
#pragma once

#include <QWidget>

#include <memory>

namespace orvo {

class AppSettings;
class CallSessionController;
class IScreenSharingController;
class IWindowListMonitor;

class ShareScreenCoordinatorDelegate {
public:
    virtual ~ShareScreenCoordinatorDelegate() = default;
    virtual void didSelectCloseSharingSetup() = 0;
    virtual void didStartSharingWindow(qint64 windowNumber) = 0;
    virtual void didStartSharingScreen(qint64 displayNumber) = 0;
};

class IShareScreenCoordinator {
public:
    virtual ~IShareScreenCoordinator() = default;
    virtual void setDelegate(std::weak_ptr<ShareScreenCoordinatorDelegate> delegate) = 0;
    virtual void setScreenSharingController(std::shared_ptr<IScreenSharingController> c) = 0;
    virtual void setWindowListMonitor(std::shared_ptr<IWindowListMonitor> monitor) = 0;
    // Not owned; outlives the coordinator.
    virtual void setAppSettings(AppSettings* settings) = 0;
    virtual void setCallSessionController(std::shared_ptr<CallSessionController> controller) = 0;
    // The picker, preset with the window and display shared now.
    virtual QWidget* createRootViewController() = 0;
    virtual QWidget* rootViewController() const = 0;
    // Closes the picker's open dialogs.
    virtual void hideDialogs() = 0;
};

}  // namespace orvo
