// Runs the call screen of one call session: makes its view, ends the call on
// request and tells its delegate, and follows the main window's visibility.
// The mini call window, keypad, share and recording windows are not made
// yet: requests about them do nothing. GUI thread only.
#pragma once

#include <QPointer>

#include <memory>

#include "Call/CallViewController.h"

namespace orvo {

class AppSettings;
class CallSessionController;
class LocalizationManager;
class ZVFeedbackManager;

class CallCoordinatorDelegate {
public:
    virtual ~CallCoordinatorDelegate() = default;
    virtual void didSelectHangup() = 0;
    virtual bool isIgnoreNotifications() const { return false; }
    // True for a presentation-only call.
    virtual void didSelectSettingsFromCall(bool /*presentationOnly*/) {}
    virtual void didSelectToggleFullScreen() {}
    virtual void becomeActiveAppWindow() {}
    virtual bool isWindowFullScreen() const { return false; }
    virtual void miniaturizeWindow() {}
};

class CallCoordinator {
public:
    CallCoordinator();
    ~CallCoordinator();

    void setDelegate(std::weak_ptr<CallCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    void setCallSessionController(std::shared_ptr<CallSessionController> controller) {
        session_ = std::move(controller);
    }
    const std::shared_ptr<CallSessionController>& callSessionController() const { return session_; }
    void setAppSettings(AppSettings* settings);
    void setLocalizationManager(LocalizationManager* manager) { localizationManager_ = manager; }
    void setFeedbackManager(ZVFeedbackManager* manager);

    // A new call view with its view model (the caller owns the widget).
    CallViewController* createRootViewController();
    CallViewController* rootViewController() const { return root_; }

    // Resets the call screen, ends the call and tells the delegate.
    void forceHangup();
    bool isCallFinished() const;
    bool shouldAllowSecondaryIncomingCall() const;
    // Once; a second request is logged.
    void showCallQualityDialog();
    bool isCallQualityDialogShown() const { return callQualityDialog_ != nullptr; }
    void hideMutedStateAlert() {}

    void didCloseWindow() { mainWindowHidden_ = true; }
    void didOpenWindow() { mainWindowHidden_ = false; }
    void windowDidChangeVisibleOclusion(bool visible);
    void setIgnoreWindowOcclusion(bool value) { ignoreWindowOcclusion_ = value; }
    bool isMainWindowHidden() const { return mainWindowHidden_; }
    void didDidEnterFullScreen();
    void didExitFullScreen();

private:
    std::weak_ptr<CallCoordinatorDelegate> delegate_;
    std::shared_ptr<CallSessionController> session_;
    QPointer<QObject> appSettings_;
    LocalizationManager* localizationManager_ = nullptr;
    QPointer<QObject> feedbackManager_;
    QPointer<CallViewController> root_;
    QPointer<QWidget> callQualityDialog_;
    bool mainWindowHidden_ = false;
    bool ignoreWindowOcclusion_ = false;
};

}  // namespace orvo
