// Runs the call screen of one call session: makes its view and view model,
// answers the view model's requests with the keypad, the entry popups, the
// error dialog, the muted-state and hint popups and the call-quality survey,
// ends the call on request and tells its delegate, and follows the main
// window's visibility. GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <set>

#include "Call/CallHintInfoPopupCoordinator.h"
#include "Call/CallQualityCoordinator.h"
#include "Call/CallRecordingWindowController.h"
#include "Call/CallViewController.h"
#include "Call/CallViewModel.h"
#include "Call/IBackgroundImageCoordinator.h"
#include "Call/ISharePanelCoordinator.h"
#include "Call/IShareScreenCoordinator.h"
#include "Call/KeypadCoordinator.h"
#include "Call/MeetingInfoPanel.h"
#include "Call/MiniCallCoordinator.h"
#include "Call/MuteStatusPopupCoordinator.h"
#include "Call/RoomNumberPopupCoordinator.h"
#include "Call/SecurityPinPopupCoordinator.h"
#include "Call/SpeechToTextPanel.h"

namespace orvo {

class AppClock;
class AppSettings;
class CallSessionCaptionsFeed;
class CallSessionController;
class ErrorPopupDialogCoordinator;
class ErrorPopupDialogViewController;
class GuiExecutor;
class IBackgroundImageFileManager;
class LocalizationManager;
class ZVFeedbackManager;
class ZVMediaControls;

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
    virtual void didCopyLinkToRemoteURL(const QString& /*remoteURL*/) {}
};

// Where the call screen places its popups and panels. Without one they are
// children of the call view, shown and hidden there.
class CallCoordinatorPanelHost {
public:
    virtual ~CallCoordinatorPanelHost() = default;
    virtual void showPanel(QWidget* panel) = 0;
    virtual void hidePanel(QWidget* panel) = 0;
};

// The screen sharing of one call, made with its call view: the controller
// and the window-list monitor it was given. Either may be null.
struct CallScreenSharing {
    std::shared_ptr<IScreenSharingController> controller;
    std::shared_ptr<IWindowListMonitor> monitor;
};
using CallScreenSharingFactory = std::function<CallScreenSharing()>;
// The virtual-background panel and the share picker, made by the modules
// that build them; none: the call offers neither.
using BackgroundImageCoordinatorFactory =
    std::function<std::unique_ptr<IBackgroundImageCoordinator>()>;
using ShareScreenCoordinatorFactory = std::function<std::unique_ptr<IShareScreenCoordinator>()>;

class CallCoordinator final : public CallViewModelCoordinatorDelegate,
                              public CallQualityCoordinatorDelegate,
                              public KeypadCoordinatorDelegate,
                              public MeetingInfoCoordinatorDelegate,
                              public SpeechToTextCoordinatorDelegate,
                              public BackgroundImageCoordinatorDelegate,
                              public ShareScreenCoordinatorDelegate,
                              public SharePanelCoordinatorDelegate,
                              public SecurityPinPopupCoordinatorDelegate,
                              public RoomNumberPopupCoordinatorDelegate,
                              public MuteStatusPopupCoordinatorDelegate,
                              public CallHintInfoPopupCoordinatorDelegate {
public:
    // Error messages kept while the error dialog is open.
    static constexpr int kMaxQueuedErrors = 8;

    CallCoordinator();
    ~CallCoordinator() override;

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
    // Given to the view model made next; each outlives this coordinator.
    void setClock(AppClock* clock) { clock_ = clock; }
    void setExecutor(GuiExecutor* executor) { executor_ = executor; }
    void setServices(std::shared_ptr<CallViewModelServices> services) {
        services_ = std::move(services);
    }
    void setMediaControls(ZVMediaControls* controls) { mediaControls_ = controls; }
    // The call view's device panel takes the chosen background picture from
    // it (none: no background effect is offered there).
    void setBackgroundImages(std::shared_ptr<IBackgroundImageFileManager> images) {
        backgroundImages_ = std::move(images);
    }
    // Makes the sharing of the next call view; none: the call shares nothing.
    void setScreenSharingFactory(CallScreenSharingFactory make) {
        makeScreenSharing_ = std::move(make);
    }
    const std::shared_ptr<IScreenSharingController>& screenSharingController() const {
        return screenSharing_.controller;
    }
    const std::shared_ptr<IWindowListMonitor>& windowListMonitor() const {
        return screenSharing_.monitor;
    }
    void setBackgroundImageCoordinatorFactory(BackgroundImageCoordinatorFactory make) {
        makeBackgroundImage_ = std::move(make);
    }
    void setShareScreenCoordinatorFactory(ShareScreenCoordinatorFactory make) {
        makeShareScreen_ = std::move(make);
    }
    // The share panel, made the first time it shows in a call.
    void setSharePanelCoordinatorFactory(SharePanelCoordinatorFactory make) {
        makeSharePanel_ = std::move(make);
    }
    // From its first show until a forced hang-up.
    ISharePanelCoordinator* sharePanelCoordinator() const { return sharePanel_.get(); }
    // While shown.
    IBackgroundImageCoordinator* backgroundImageCoordinator() const {
        return backgroundImage_.get();
    }
    IShareScreenCoordinator* shareScreenCoordinator() const { return shareScreen_.get(); }
    void setPanelHost(std::weak_ptr<CallCoordinatorPanelHost> host) {
        panelHost_ = std::move(host);
    }

    // A new call view with its view model (the caller owns the widget), the
    // self view on by the user's choice. The view's delays, the view model's
    // timers and the device panel run on the clock given (without one each
    // has a Qt clock of its own); the device panel needs the executor.
    CallViewController* createRootViewController();
    CallViewController* rootViewController() const { return root_; }

    // Tears the call screen down, ends the call and tells the delegate.
    void forceHangup();
    bool isCallFinished() const;
    bool shouldAllowSecondaryIncomingCall() const;
    // Made once; a request while it is shown is logged.
    void showCallQualityDialog();
    bool isCallQualityDialogShown() const {
        return callQualityDialog_ && callQualityDialog_->isVisible();
    }
    CallQualityCoordinator* callQualityCoordinator() const { return callQuality_.get(); }

    // The mini call window stands in for a closed main window.
    void didCloseWindow();
    void didOpenWindow();
    QWidget* miniCallWindow() const;
    void windowDidChangeVisibleOclusion(bool visible);
    void setIgnoreWindowOcclusion(bool value) { ignoreWindowOcclusion_ = value; }
    bool isMainWindowHidden() const { return mainWindowHidden_; }
    void didDidEnterFullScreen();
    void didExitFullScreen();

    // What is on screen.
    ErrorPopupDialogViewController* errorDialog() const;
    // The open error dialog's message; empty without one.
    QString errorMessage() const;
    QStringList queuedErrors() const { return {queuedErrors_.begin(), queuedErrors_.end()}; }
    SecurityPinPopupViewController* securityPinPopup() const { return securityPin_; }
    RoomNumberPopupViewController* roomNumberPopup() const { return roomNumber_; }
    KeypadCoordinator* keypadCoordinator() const { return keypad_.get(); }
    MuteStatusPopupViewController* mutedStatePopup() const { return mutedPopup_; }
    std::vector<CallHintInfoPopupCoordinator*> hintPopups() const;
    MeetingInfoViewController* meetingInfoPanel() const;
    SpeechToTextCoordinator* speechToTextCoordinator() const { return speechToText_.get(); }
    CallRecordingWindowController* callRecordingWindow() const;

    // CallViewModelCoordinatorDelegate
    void didEstablishCall() override;
    void didUpdateParticipantState() override;
    void willChangeSpeechToTextViewStateTo(bool visible) override;
    void didChangeSpeechToTextViewState() override;
    void willHangup() override;
    void didSelectHangup() override;
    void didSelectSettings(bool presentationOnly) override;
    // Opens the background panel with the call's self-view state, or closes
    // the open one.
    void didSelectBackgroundWithPreviewState(PreviewState state) override;
    void didSelectShareScreen() override;
    void didSelectParticipants() override;
    void didSelectChat() override;
    void didSelectShowKeypad() override;
    void didSelectHideKeypad() override;
    void showSecurityPinPopup(bool show) override;
    void showRoomNumberPopup(bool show) override;
    void didSelectToggleFullScreen() override;
    void showErrorDialogWithMessage(const QString& message) override;
    void showMutedStateAlertWithAudioMuted(bool audioMuted, bool videoMuted,
                                           bool audioOnly) override;
    void hideMutedStateAlert() override;
    void showDeviceDetectedHintPopupWithDeviceNames(const QStringList& names) override;
    void hideMainWindowOnOutgouingPresentation(bool hide) override;
    void checkMiniWindowVisibilityIgnoringOcclusion(bool ignore) override;
    void showCallRecordingWindow() override;
    // Always true.
    bool hideCallRecordingWindow() override;
    void didSwitchToSimplifiedUI() override;
    void didSwitchBackFromSimplifiedUI() override;
    void showAudioInputMutedByHostHint() override;
    void showAudioInputUnmutedByHostHint() override;
    void showAudioInputAskUnmuteByHostHint() override;
    // The share panel: shown only while the call view exists, the call is
    // not hung up and its outgoing presentation is active; a hide keeps its
    // coordinator.
    void showSharePanelWindow();
    void hideSharePanelWindow();
    void checkSharePanelWindowState() override;
    // `point` in screen coordinates: no hide while it lies on the panel.
    void sharePanelDidHide(const QPointF& point) override;
    void sharePanelDidShow() override;

    // SharePanelCoordinatorDelegate
    void sharePanelDidPressHangup() override;
    void sharePanelDidPressAudioInput() override;
    void sharePanelDidPressAudioOutput() override;
    void sharePanelDidPressVideo() override;
    void sharePanelDidPressAnnotation() override;
    void sharePanelDidPressRecording() override;
    void sharePanelDidPressShareScreen() override;
    void sharePanelDidPressPIP() override;
    void sharePanelDidPressParticipants() override;
    void sharePanelDidPressKeypad() override;

    // Child coordinators
    void didCloseCallQualityDialog() override;
    void speechToTextDidStart() override {}
    void speechToTextDidStop() override {}
    void didSelectCloseBackgroundImage() override;
    void didSelectCloseSharingSetup() override;
    void didStartSharingWindow(qint64 windowNumber) override;
    void didStartSharingScreen(qint64 displayNumber) override;
    void didSelectCloseMeetingInfo() override;
    void didSelectInviteLink() override;
    void didSelectDTMFDigit(int digit) override;
    void didHideKeypad() override;
    void securityPinDidEnter(const QString& pin) override;
    void securityPinPopupDidClose() override;
    void roomNumberDidEnter(const QString& roomNumber) override;
    void roomNumberPopupDidClose() override;
    void muteStatusPopupShouldClose() override;
    void callHintInfoPopupCoordinatorShouldCloseWithResult(
        CallHintInfoPopupCoordinator& coordinator, unsigned result) override;
    void hideErrorDialog();
    // The mini window's buttons.
    void miniCallDidDoubleClick();
    void panelWindowDidPressHangup();
    void panelWindowDidPressAudioInput();
    void panelWindowDidPressAudioOutput();
    void panelWindowDidPressVideo();
    // The mini window's activity, while the recording panel is on it.
    void activityTrackerDidSwitchToMode(ActivityTrackerMode mode);

private:
    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::shared_ptr<T>(anchor_, static_cast<T*>(this));
    }
    std::shared_ptr<CallViewModel> viewModel() const;
    ZVFeedbackManager* feedback() const;
    void showPanel(QWidget* panel);
    // Hides the panel and deletes it once the event in progress is done.
    void dropPanel(QWidget* panel);
    void openErrorDialog(const QString& message);
    void showHint(unsigned type, CallHintInfoPopupCoordinator::SetupHandler handler);
    void hideHint(CallHintInfoPopupCoordinator& coordinator);
    void hideCallQualityDialog();
    // The popups of the call, all but the survey.
    void closePopups();
    void showMiniCallWindow();
    // Tab 1: participants, 2: chat; an open panel is closed whatever the tab.
    void toggleMeetingInfoPanel(int tabType);
    void hideMeetingInfoPanel();
    void hideBackgroundImagePanel();
    void closeShareScreen();
    ISharePanelWindowController* sharePanelWindowController() const {
        return sharePanel_ ? sharePanel_->windowController() : nullptr;
    }
    // Brings the main window to the front.
    void activateMainWindow();
    AppClock& clock();
    void updateSpeechToTextState();
    void stopSpeechToText();
    void hideMiniCallWindow();
    // Onto the call view's video, or the mini window's while it is shown.
    void placeCallRecordingWindow(QWidget* videoArea);

    std::shared_ptr<int> anchor_ = std::make_shared<int>(0);
    std::weak_ptr<CallCoordinatorDelegate> delegate_;
    std::shared_ptr<CallSessionController> session_;
    QPointer<QObject> appSettings_;
    LocalizationManager* localizationManager_ = nullptr;
    QPointer<QObject> feedbackManager_;
    AppClock* clock_ = nullptr;
    GuiExecutor* executor_ = nullptr;
    std::shared_ptr<CallViewModelServices> services_;
    ZVMediaControls* mediaControls_ = nullptr;
    std::shared_ptr<IBackgroundImageFileManager> backgroundImages_;
    CallScreenSharingFactory makeScreenSharing_;
    CallScreenSharing screenSharing_;
    BackgroundImageCoordinatorFactory makeBackgroundImage_;
    ShareScreenCoordinatorFactory makeShareScreen_;
    std::unique_ptr<IBackgroundImageCoordinator> backgroundImage_;
    std::unique_ptr<IShareScreenCoordinator> shareScreen_;
    SharePanelCoordinatorFactory makeSharePanel_;
    std::unique_ptr<ISharePanelCoordinator> sharePanel_;
    std::weak_ptr<CallCoordinatorPanelHost> panelHost_;
    QPointer<CallViewController> root_;
    QPointer<QWidget> callQualityDialog_;
    std::unique_ptr<CallQualityCoordinator> callQuality_;
    std::unique_ptr<QObject> errorRelay_;
    std::unique_ptr<QObject> miniRelay_;
    // Shared with children still going on a later turn.
    std::shared_ptr<QtAppClock> ownClock_;
    std::unique_ptr<MiniCallCoordinator> miniCall_;
    std::unique_ptr<SpeechToTextCoordinator> speechToText_;
    std::unique_ptr<CallSessionCaptionsFeed> captionsFeed_;
    std::unique_ptr<CallRecordingCoordinator> recording_;
    bool speechToTextRunning_ = false;
    QPointer<ErrorPopupDialogCoordinator> errorDialog_;
    std::deque<QString> queuedErrors_;
    std::unique_ptr<KeypadCoordinator> keypad_;
    // Shared: its view models hold it weakly as their coordinator.
    std::shared_ptr<MeetingInfoCoordintor> meetingInfo_;
    std::unique_ptr<SecurityPinPopupCoordinator> securityPinCoordinator_;
    QPointer<SecurityPinPopupViewController> securityPin_;
    std::unique_ptr<RoomNumberPopupCoordinator> roomNumberCoordinator_;
    QPointer<RoomNumberPopupViewController> roomNumber_;
    std::unique_ptr<MuteStatusPopupCoordinator> mutedCoordinator_;
    QPointer<MuteStatusPopupViewController> mutedPopup_;
    std::set<std::shared_ptr<CallHintInfoPopupCoordinator>> hints_;
    bool mainWindowHidden_ = false;
    bool ignoreWindowOcclusion_ = false;
    bool hangupHandled_ = false;
};

}  // namespace orvo
