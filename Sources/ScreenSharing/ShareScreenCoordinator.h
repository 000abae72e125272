// Assembles one share picker: its model (from the factory given) and its
// view controller, and passes the model's answers on to the call's
// coordinator. GUI thread only.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "Call/IShareScreenCoordinator.h"
#include "ScreenSharing/ShareScreenViewModelType.h"

namespace orvo {

class ShareScreenCollectionViewController;

// What a picker's model is made from: the share running when the picker
// opens (0 when none) and the call window's services.
struct ShareScreenViewModelParts {
    qint64 windowID = 0;
    qint64 displayID = 0;
    std::shared_ptr<IScreenSharingController> screenSharingController;
    std::shared_ptr<IWindowListMonitor> windowListMonitor;
    // Not owned; outlives the picker.
    AppSettings* appSettings = nullptr;
    std::shared_ptr<CallSessionController> callSessionController;
    // Expires with the coordinator.
    std::weak_ptr<ShareScreenViewModelCoordinatorDelegate> coordinatorDelegate;
};

using ShareScreenViewModelFactory =
    std::function<std::shared_ptr<ShareScreenViewModelType>(const ShareScreenViewModelParts&)>;

class ShareScreenCoordinator final : public IShareScreenCoordinator,
                                     public ShareScreenViewModelCoordinatorDelegate {
public:
    explicit ShareScreenCoordinator(ShareScreenViewModelFactory makeViewModel);
    // Deletes the picker it made.
    ~ShareScreenCoordinator() override;

    void setDelegate(std::weak_ptr<ShareScreenCoordinatorDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    void setScreenSharingController(std::shared_ptr<IScreenSharingController> c) override {
        screenSharingController_ = std::move(c);
    }
    void setWindowListMonitor(std::shared_ptr<IWindowListMonitor> monitor) override {
        windowListMonitor_ = std::move(monitor);
    }
    void setAppSettings(AppSettings* settings) override { appSettings_ = settings; }
    void setCallSessionController(std::shared_ptr<CallSessionController> controller) override {
        callSessionController_ = std::move(controller);
    }
    // Null when the factory makes no model.
    QWidget* createRootViewController() override;
    QWidget* rootViewController() const override;
    void hideDialogs() override;

    ShareScreenCollectionViewController* shareScreenViewController() const { return controller_; }

    // ShareScreenViewModelCoordinatorDelegate
    void didSelectCloseSharingSetup() override;
    void didStartSharingScreen(qint64 displayId) override;
    void didStartSharingWindow(qint64 windowNumber) override;

private:
    class ModelAnswers;

    ShareScreenViewModelFactory makeViewModel_;
    std::weak_ptr<ShareScreenCoordinatorDelegate> delegate_;
    std::shared_ptr<IScreenSharingController> screenSharingController_;
    std::shared_ptr<IWindowListMonitor> windowListMonitor_;
    AppSettings* appSettings_ = nullptr;
    std::shared_ptr<CallSessionController> callSessionController_;
    std::shared_ptr<ModelAnswers> answers_;
    QPointer<ShareScreenCollectionViewController> controller_;
};

// The call coordinator's factory of pickers over models of `makeViewModel`;
// it makes none without one.
std::function<std::unique_ptr<IShareScreenCoordinator>()> makeShareScreenCoordinatorFactory(
    ShareScreenViewModelFactory makeViewModel);

}  // namespace orvo
