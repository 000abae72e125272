// The owner of the main window: decides which screen it shows (sign-in,
// call, camera preview, settings), opens the About, licence agreement and
// statistics windows, makes the child coordinators on demand, hands them the
// shared controllers and answers their callbacks; tells its delegate when
// the user closes the window, answers the leave-conversation sheet or asks
// for the update. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <type_traits>

#include "App/Shell/AboutWindow.h"
#include "App/Shell/EULAWindow.h"
#include "App/Shell/HVNMainViewModel.h"
#include "App/Shell/HVNMainWindowController.h"
#include "Call/CallCoordinator.h"
#include "Call/VideoPreviewCoordinator.h"
#include "SignIn/HVNLoginCoordinator.h"
#include "Settings/HVNSettingsCoordinator.h"

namespace orvo {

class AppClock;
class AppSettings;
class CallCenterController;
class CallSessionController;
class DisplaySleepInhibitor;
class GuiExecutor;
class LocalizationManager;
class RegistrationController;
class SignInCallCenter;
class SoftwareUpdateController;
class StatisticsCoordinator;
class ZVFeedbackManager;
class ZVLoginData;

class HVNMainCoordinatorDelegate {
public:
    virtual ~HVNMainCoordinatorDelegate() = default;
    virtual void mainCoordinatorDidSelectAnswerForLeaveConversation(bool leave) = 0;
    // The window stays open when this answers true.
    virtual bool handleLastWindowClosed() = 0;
    virtual void mainCoordinatorDidSelectAppUpdate() = 0;
};

class HVNMainCoordinator final : public QObject,
                                 public HVNLoginCoordinatorDelegate,
                                 public HVNSettingsCoordinatorDelegate,
                                 public CallCoordinatorDelegate,
                                 public VideoPreviewCoordinatorDelegate,
                                 public HVNMainWindowControllerDelegate,
                                 public HVNMainViewModelCoordinatorDelegate,
                                 public AboutCoordinatorDelegate,
                                 public EULACoordinatorDelegate {
public:
    // `clock` runs the window's and the sign-in screen's timers; it must
    // outlive this.
    explicit HVNMainCoordinator(AppClock& clock, QObject* parent = nullptr);
    ~HVNMainCoordinator() override;

    // Given before start; none is owned. The call-center controller's launch
    // requests and errors also reach the sign-in screen.
    void setCallCenterController(CallCenterController* controller);
    CallCenterController* callCenterController() const { return callCenterController_; }
    void setRegistrationController(RegistrationController* controller) {
        registrationController_ = controller;
    }
    RegistrationController* registrationController() const { return registrationController_; }
    // None set: the shared settings.
    void setAppSettings(AppSettings* settings) { appSettings_ = settings; }
    AppSettings* appSettings() const;
    void setSoftwareUpdateController(SoftwareUpdateController* controller) {
        softwareUpdateController_ = controller;
    }
    SoftwareUpdateController* softwareUpdateController() const { return softwareUpdateController_; }
    void setLocalizationManager(LocalizationManager* manager) { localizationManager_ = manager; }
    LocalizationManager* localizationManager() const { return localizationManager_; }
    // A change is passed on to the call and settings coordinators.
    void setFeedbackManager(ZVFeedbackManager* manager);
    ZVFeedbackManager* feedbackManager() const { return feedbackManager_; }
    // The sign-in screen's recent-dial data (none: the shared one).
    void setLoginData(ZVLoginData* loginData) { loginData_ = loginData; }
    // How the sign-in screens dial (by default through the call-center
    // controller and the shared engine).
    void setSignInCallCenter(std::shared_ptr<SignInCallCenter> callCenter);
    // Keeps the display awake during calls (none: nothing is inhibited).
    void setDisplaySleepInhibitor(DisplaySleepInhibitor* inhibitor);
    // What the camera preview is made with (by default the engine's). Its
    // device panel takes this object's clock, settings and background images
    // where none are given.
    void setVideoPreviewEnvironment(VideoPreviewCoordinator::Environment environment) {
        videoPreviewEnvironment_ = std::move(environment);
    }
    // What each call screen is made with, besides this object's clock and
    // settings: the executor that brings the screen's worker results back
    // (none: the start-up media check and the device panel are left out);
    // the services of its view model (none: over the shared engine's media
    // controls and recording manager); its screen sharing (none: nothing is
    // shared); its background panel and share picker (none until the
    // modules that make them are built: the call offers neither).
    void setGuiExecutor(GuiExecutor* executor) { executor_ = executor; }
    void setCallServicesFactory(std::function<std::shared_ptr<CallViewModelServices>()> make) {
        makeCallServices_ = std::move(make);
    }
    void setCallScreenSharingFactory(CallScreenSharingFactory make) {
        makeScreenSharing_ = std::move(make);
    }
    void setCallBackgroundImageFactory(BackgroundImageCoordinatorFactory make) {
        makeBackgroundImage_ = std::move(make);
    }
    void setCallShareScreenFactory(ShareScreenCoordinatorFactory make) {
        makeShareScreen_ = std::move(make);
    }
    void setCallSharePanelFactory(SharePanelCoordinatorFactory make) {
        makeSharePanel_ = std::move(make);
    }

    // Held weakly: `delegate` must be a QObject.
    template <class T>
    void setDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<HVNMainCoordinatorDelegate, T>);
        delegateObject_ = delegate;
        delegate_ = delegate;
    }
    HVNMainCoordinatorDelegate* delegate() const;

    // The first call makes and shows the main window; later calls do nothing.
    void start();
    // Refuses a waiting call, ends the call, stops the preview and resets the
    // sign-in screen.
    void stop();
    void showMainWindow();
    bool isInCall() const;
    bool isHasIncomingCall() const;
    void softwareUpdateAvailableStatusChanged(bool available);
    void showLeaveConversationDialog();
    // Whether the main window is visible on screen.
    bool isVisible() const;

    // The screens.
    QWidget* createLoginViewController();
    QWidget* createVideoPreviewViewController();
    QWidget* createSettingsViewController();
    QWidget* createCallViewControllerWithSession(
        const std::shared_ptr<CallSessionController>& session);
    void showLoginController() override;
    void hideLoginController();
    void hideSettings();
    void hideVideoPreview();
    void hideCurrentCallViewController();
    void showStatistics();
    // A launch request for the sign-in screen: the screen of a call that
    // has finished gives way to it first; during a call it is dropped.
    void didReceiveLaunchingParameters(const ZVLaunchParameters& request);

    // The children, null until made (and after they are dropped).
    HVNMainWindowController* mainWindowController() const { return mainWindowController_.get(); }
    HVNMainViewModel* mainViewModel() const { return mainViewModel_.get(); }
    HVNLoginCoordinator* loginCoordinator() const { return loginCoordinator_.get(); }
    HVNSettingsCoordinator* settingsCoordinator() const { return settingsCoordinator_.get(); }
    CallCoordinator* callCoordinator() const { return callCoordinator_.get(); }
    VideoPreviewCoordinator* videoPreviewCoordinator() const {
        return videoPreviewCoordinator_.get();
    }
    AboutCoordinator* aboutCoordinator() const { return aboutCoordinator_; }
    EULACoordinator* eulaCoordinator() const { return eulaCoordinator_; }
    StatisticsCoordinator* statisticsCoordinator() const { return statisticsCoordinator_.get(); }

    // HVNMainViewModelCoordinatorDelegate
    void didStartCallWithSessionController(
        const std::shared_ptr<CallSessionController>& session) override;
    void showCallQualityDialog() override;
    bool canHandleIncomingCall() override;
    bool allowsSecondaryCall() override;
    void didSelectAboutScreen() override;
    void didSelectAnswerForLeaveConversation(bool leave) override;
    void makeWindowFrontRegardless() override;
    void didPressStatisticsKeyboardShortcut() override;
    void showNetworkDownMessage() override;
    void didToggleFullscreenMode() override;
    void didSelectSettings() override;
    void didRejectIncomingCall() override;
    void hideMutedStateAlert() override;

    // HVNWindowEventsProtocol
    void windowDidLoad() override {}
    void windowDidMiniaturize() override {}
    void windowDidDeminiaturize() override {}
    bool windowShouldClose() override;
    void windowWillClose() override;
    void windowWillOpen();
    void windowDidChangeVisibleOclusion(bool visible) override;
    void windowDidEnterFullScreen() override;
    void windowDidExitFullScreen() override;

    // HVNLoginCoordinatorDelegate
    void didSelectShowPreview() override;
    void didSelectHidePreview() override;
    void didSelectSettings(int pageType) override;

    // HVNSettingsCoordinatorDelegate
    void didSelectCloseSettings() override;
    void didSelectEULAScreen() override;

    // CallCoordinatorDelegate
    bool isIgnoreNotifications() const override;
    void didSelectHangup() override;
    void didSelectSettingsFromCall(bool presentationOnly) override;
    void didSelectToggleFullScreen() override;
    void becomeActiveAppWindow() override;
    bool isWindowFullScreen() const override;
    void miniaturizeWindow() override;

    // HVNMainWindowControllerDelegate
    void didShowVideoPreview(QWidget* preview) override;
    void didHideVideoPreview(QWidget* preview) override;
    void didSelectAppUpdate() override;

    // AboutCoordinatorDelegate and EULACoordinatorDelegate
    void didSelectCloseAbout() override;
    void didCloseAboutWindow() override;
    void didSelectCloseEULA() override;
    void didCloseEULAWindow() override;

private:
    class CallCenterRelay;

    ZVLoginData& loginData() const;

    AppClock& clock_;
    GuiExecutor* executor_ = nullptr;
    std::function<std::shared_ptr<CallViewModelServices>()> makeCallServices_;
    CallScreenSharingFactory makeScreenSharing_;
    BackgroundImageCoordinatorFactory makeBackgroundImage_;
    ShareScreenCoordinatorFactory makeShareScreen_;
    SharePanelCoordinatorFactory makeSharePanel_;
    // Non-owning; the children's weak delegate handles expire with it.
    std::shared_ptr<HVNMainCoordinator> self_;

    QPointer<ZVFeedbackManager> feedbackManager_;
    QPointer<QObject> delegateObject_;
    HVNMainCoordinatorDelegate* delegate_ = nullptr;
    QPointer<CallCenterController> callCenterController_;
    std::shared_ptr<SignInCallCenter> signInCallCenter_;
    std::shared_ptr<CallCenterRelay> relay_;
    QPointer<RegistrationController> registrationController_;
    AppSettings* appSettings_ = nullptr;
    QPointer<SoftwareUpdateController> softwareUpdateController_;
    LocalizationManager* localizationManager_ = nullptr;
    ZVLoginData* loginData_ = nullptr;
    QPointer<DisplaySleepInhibitor> inhibitor_;

    std::unique_ptr<HVNLoginCoordinator> loginCoordinator_;
    std::unique_ptr<HVNSettingsCoordinator> settingsCoordinator_;
    std::unique_ptr<CallCoordinator> callCoordinator_;
    VideoPreviewCoordinator::Environment videoPreviewEnvironment_;
    std::unique_ptr<VideoPreviewCoordinator> videoPreviewCoordinator_;
    std::unique_ptr<HVNMainViewModel> mainViewModel_;
    std::unique_ptr<HVNMainWindowController> mainWindowController_;
    QPointer<AboutCoordinator> aboutCoordinator_;
    QPointer<EULACoordinator> eulaCoordinator_;
    std::unique_ptr<StatisticsCoordinator> statisticsCoordinator_;
    // The window deletes a hidden settings view; its successor opens here.
};

}  // namespace orvo
