// The call window's decisions: follows the call session, the screen sharing
// and the engine's recording and settings notifications, and tells the view
// what to show and the coordinator what to open. GUI thread only, except the
// input-level switch at start-up, which runs on a worker of its own.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <thread>

#include "Call/CallRecordingProtocol.h"
#include "Call/CallSessionController.h"
#include "Call/HVNCallStatisticInfo.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/AppError.h"
#include "Core/Base/NotificationCenter.h"

class QWidget;

namespace orvo {

class AppSettings;
class GuiExecutor;
class MiniCallViewProtocol;
class ZVMediaControls;
class ZVRecordingManager;

enum PreviewState : unsigned {
    PreviewStateAutoOff = 0,
    PreviewStateAutoOn = 1,
    PreviewStateUserOff = 2,
    PreviewStateUserOn = 3,
};

enum LayoutState : int {
    LayoutStateAuto = 1,
    LayoutStateSingle = 2,
    LayoutStateTwoByTwo = 3,
    LayoutStateOnePlusFive = 4,
    LayoutStateOneWithThreeBelow = 5,
    LayoutStateGrid = 6,
};

enum ZoomableState : unsigned {
    ZoomableStateNone = 0,
    ZoomableStatePrimary = 1,
    ZoomableStateSecondary = 2,
    ZoomableStateBoth = 3,
};

enum NetworkIndicatorStatus : unsigned {
    NetworkIndicatorStatusNone = 0,
    NetworkIndicatorStatusGood = 1,
    NetworkIndicatorStatusPoor = 2,
    NetworkIndicatorStatusBad = 3,
};

// The engine's established call state.
inline constexpr int kCallStateEstablished = 10;

// How far the call has come, as the call window tells it.
enum class CallProgress {
    Connecting,  // placed or answered, not yet established
    Ringing,     // the far end rings
    Connected,   // established (held or not)
    Finished,
};

// "%02d:%02d:%02d" of the whole seconds; hours are not wrapped at 24.
QString stringFromDuration(double seconds);

// The outgoing screen sharing the call window follows; every method is
// called on the GUI thread.
class IScreenSharingController;
class ScreenSharingObserver {
public:
    virtual ~ScreenSharingObserver() = default;
    virtual void screenSharingControllerDidStartSharing(IScreenSharingController*) = 0;
    virtual void screenSharingControllerDidContinueSharing(IScreenSharingController*) = 0;
    virtual void screenSharingControllerDidStopSharing(IScreenSharingController*) = 0;
    virtual void screenSharingControllerDidHideSharePanel(IScreenSharingController*,
                                                          const QPointF& coordinate) = 0;
    virtual void screenSharingControllerDidShowSharePanel(IScreenSharingController*) = 0;
};

// What the call window uses of the screen-sharing controller.
class IScreenSharingController {
public:
    virtual ~IScreenSharingController() = default;
    virtual void setCallSessionController(std::shared_ptr<CallSessionController> controller) = 0;
    // Held weakly.
    virtual void addObserver(const std::shared_ptr<ScreenSharingObserver>& observer) = 0;
    virtual void removeObserver(const ScreenSharingObserver* observer) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isSharing() const = 0;
    virtual void stopSharing() = 0;
    virtual bool isAnnotationActive() const = 0;
    virtual void setIsAnnotationActive(bool active) = 0;
    // What the share picker reads and asks. The shared display's identifier
    // (the monitor's name atom) or window number; 0 when none.
    virtual qint64 displayNumber() const = 0;
    virtual qint64 windowNumber() const = 0;
    // Start, or switch the running share to, a display or window. False when
    // the call refused it: then nothing is shared and the state is as before.
    virtual bool startDisplaySharing(qint64 displayId) = 0;
    virtual bool startWindowSharing(qint64 windowNumber) = 0;
    // The bookkeeping stop, without a request to the call.
    virtual void stopSharingInternal() = 0;
};

// What the call window uses of the window-list monitor.
class IWindowListMonitor {
public:
    virtual ~IWindowListMonitor() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The floating share panel's view.
class SharePanelViewProtocol {
public:
    virtual ~SharePanelViewProtocol() = default;
    virtual void setIsAudioInputOn(bool) = 0;
    virtual void setIsAudioInputEnabled(bool) = 0;
    virtual void setIsAudioOutputOn(bool) = 0;
    virtual void setIsAudioOutputEnabled(bool) = 0;
    virtual void setIsVideoOn(bool) = 0;
    virtual void setIsVideoEnabled(bool) = 0;
    virtual void setIsPIPEnabled(bool) = 0;
    virtual void setIsPIPOn(bool) = 0;
    virtual void setIsRecordingEnabled(bool) = 0;
    virtual void setIsRecordingOn(bool) = 0;
    virtual bool isAudioInputOn() const = 0;
    virtual bool isAudioInputEnabled() const = 0;
    virtual bool isAudioOutputOn() const = 0;
    virtual bool isAudioOutputEnabled() const = 0;
    virtual bool isVideoOn() const = 0;
    virtual bool isVideoEnabled() const = 0;
    virtual bool isPIPEnabled() const = 0;
    virtual bool isPIPOn() const = 0;
    virtual bool isRecordingEnabled() const = 0;
    virtual bool isRecordingOn() const = 0;
    virtual void followWindow(qint64 windowNumber) = 0;
    virtual void unfollowWindow() = 0;
};

// What the view model reads and asks of its call session.
class CallViewModelSession {
public:
    virtual ~CallViewModelSession() = default;
    // Held weakly.
    virtual void addObserver(const std::shared_ptr<CallSessionObserver>& observer) = 0;
    virtual void removeObserver(const CallSessionObserver* observer) = 0;

    virtual bool isConference() const = 0;
    virtual bool isPresentationOnly() const = 0;
    virtual bool isAudioOnly() const = 0;
    virtual bool isVideoMuted() const = 0;
    virtual bool isAudioInputMuted() const = 0;
    virtual bool isAudioOutputMuted() const = 0;
    virtual bool isRoomLocked() const = 0;
    virtual bool isIncomingPresentationActive() const = 0;
    virtual bool isOutgoingPresentationActive() const = 0;
    virtual bool isReceivingVideo() const = 0;
    virtual bool isCallActive() const = 0;
    virtual bool isCallFinished() const = 0;
    virtual QString remoteDisplayName() const = 0;
    virtual QString remoteURLDisplayAddress() const = 0;
    virtual bool hasCallView() const = 0;
    virtual bool hasChatInterface() const = 0;
    virtual bool hasSpeechToTextInterface() const = 0;
    // Some participant of the call records.
    virtual bool isAnyParticipantRecording() const = 0;

    virtual void setAudioInputMuted(bool muted) = 0;
    virtual void setVideoMuted(bool muted) = 0;
    virtual void hangup() = 0;
    virtual void shutdown() = 0;

    virtual bool isRecordingEnabled() const = 0;
    virtual bool isRecordingStarted() const = 0;
    virtual bool isRecordingActive() const = 0;
    virtual bool isRecordingPaused() const = 0;
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;

    virtual void setEnableActiveSpeakerHighlighting(bool enable) = 0;
    virtual void setEnableParticipantTagging(bool enable) = 0;
    virtual void setLanguageSpeaking(const std::optional<QString>& speaking,
                                     const std::optional<QString>& translate,
                                     const std::optional<QString>& transcription) = 0;
};

// The call session controller as the view model's session.
std::shared_ptr<CallViewModelSession> makeCallViewModelSession(
    std::shared_ptr<CallSessionController> controller);

// The rest of the application the view model reaches: media access, the
// recording folder, alerts, the folder chooser and the languages.
class CallViewModelServices {
public:
    using Handler = std::function<void()>;
    virtual ~CallViewModelServices() = default;
    // Called on the view model's worker.
    virtual void setEnableAudioInputLevel(bool enable) = 0;
    virtual bool isMicrophoneAuthorized() const = 0;
    virtual bool isCameraAuthorized() const = 0;
    virtual QString recordingStorageRoot() const = 0;
    // False when the folder could not be stored.
    virtual bool setRecordingStorageRoot(const QString& folder) = 0;
    virtual void showAlert(const QString& title, const QString& message, const QString& caption,
                           const QString& firstButtonTitle, Handler firstButtonHandler,
                           const QString& secondButtonTitle) = 0;
    virtual void showErrorAlert(const AppError& error) = 0;
    virtual std::optional<QString> chooseDirectoryFrom(const QString& folder) = 0;
    virtual std::optional<QString> currentTranslationLanguage() const = 0;
    virtual std::optional<QString> currentLanguage() const = 0;
};

// The engine's media controls, recording manager, alerts and languages of the
// program; any may be null.
std::shared_ptr<CallViewModelServices> makeCallViewModelServices(
    ZVMediaControls* mediaControls, ZVRecordingManager* recordingManager,
    LocalizationManager* localizationManager);

// What the view model tells the call window. Getters the view answers.
class CallViewModelViewDelegate {
public:
    virtual ~CallViewModelViewDelegate() = default;
    // Window
    virtual void setWindowTitle(const QString&) {}
    // The far party: its display name, else its address.
    virtual void setRemotePartyName(const QString&) {}
    virtual void setCallProgress(CallProgress) {}
    virtual void setCallDurationText(const QString&) {}
    virtual void setShowTimeCounterOn(bool) {}
    virtual void setFullscreenButtonOn(bool) {}
    virtual void showFlashMessageWithText(const QString&) {}
    virtual void setRoomLockedState(bool) {}
    virtual void setOnHoldIndicatorVisible(bool) {}
    virtual void setNetworkIndicatorImage(NetworkIndicatorStatus) {}
    virtual void setAudioInputLevel(double) {}
    virtual void showActiveSpeakerView(bool) {}
    virtual void setActiveSpeakerName(const QString&) {}
    virtual void showRecordingIndicatorLocal(bool /*local*/, bool /*remote*/, bool /*paused*/) {}
    virtual void setRecordingDurationText(const QString&) {}
    // Placeholder views
    virtual void showLoadingView() {}
    virtual void hideLoadingView() {}
    virtual void enableLoadingMode(bool) {}
    virtual void showPresentationOnlyViewWithSharingStatus(bool) {}
    virtual void hidePresentationOnlyView() {}
    virtual void showAudioOnlyView() {}
    virtual void hideAudioOnlyView() {}
    virtual void showCameraOffView() {}
    virtual void hideCameraOffView() {}
    // Video area
    virtual void setupVideoViewWithPIPSize(const QSize&) {}
    virtual QWidget* primaryVideoView() const { return nullptr; }
    virtual QWidget* secondaryVideoView() const { return nullptr; }
    virtual QWidget* pipVideoView() const { return nullptr; }
    virtual void setDualVideoModeOn(bool) {}
    virtual void setZoomableState(ZoomableState) {}
    virtual void resetZoom() {}
    virtual void setPreviewOn(bool /*on*/, bool /*isPIP*/) {}
    virtual void setLayoutState(int) {}
    virtual void setAllowedLayoutButtonTags(const QSet<int>&) {}
    // Media buttons
    virtual void setVideoOn(bool) {}
    virtual bool isVideoButtonOn() const { return false; }
    virtual bool isVideoButtonEnabled() const { return false; }
    virtual void setAudioInputOn(bool) {}
    virtual bool isAudioInputButtonOn() const { return false; }
    virtual bool isAudioInputButtonEnabled() const { return false; }
    virtual void setAudioOutputOn(bool) {}
    virtual bool isAudioOutputButtonOn() const { return false; }
    virtual bool isAudioOutputButtonEnabled() const { return false; }
    virtual void toggleShowMediaControls() {}
    virtual void hideMediaControls() {}
    virtual bool isShowMediaControlsButtonEnabled() const { return false; }
    // Presentation buttons
    virtual void setSharingOn(bool) {}
    virtual void setSideBySideOn(bool) {}
    virtual void setSideBySideButtonsEnabled(bool) {}
    virtual void setSideBySideButtonsVisible(bool) {}
    virtual void setSwitchScreenOn(bool) {}
    virtual void setSwitchScreenButtonEnabled(bool) {}
    virtual void setSwitchScreenButtonVisible(bool) {}
    // Recording buttons
    virtual void setRecordingOn(bool) {}
    virtual void setRecordingButtonEnabled(bool) {}
    virtual void setRecordingButtonVisible(bool) {}
    virtual void showPlayPauseButton(bool) {}
    virtual void setPlayPauseOn(bool) {}
    // Enablement
    virtual void setVideoButtonEnabled(bool) {}
    virtual void setVideoButtonHidden(bool) {}
    virtual void setAudioInputButtonEnabled(bool) {}
    virtual void setAudioOutputButtonEnabled(bool) {}
    virtual void setShowMediaControlsButtonEnabled(bool) {}
    virtual void setParticipantsButtonEnabled(bool) {}
    virtual void setBackgroundButtonEnabled(bool) {}
    virtual void setChatButtonEnabled(bool) {}
    virtual void setShareScreenButtonEnabled(bool) {}
    virtual void setKeypadButtonEnabled(bool) {}
    virtual void setHangupButtonEnabled(bool) {}
    virtual void setSettingsButtonEnabled(bool) {}
    virtual void setSelfViewButtonEnabled(bool) {}
    virtual void setSelfViewButtonVisible(bool) {}
    virtual void setLayoutButtonsVisible(bool) {}
    virtual void setLayoutButtonsEnabled(bool) {}
    virtual void setParticipantsButtonTitle(const QString&) {}
    // Speech to text
    virtual bool isSpeechToTextPanelVisible() const { return false; }
    virtual void setSpeechToTextPanelVisible(bool) {}
    virtual bool isSTTControlsHidden() const { return true; }
    virtual void setSTTControlsHidden(bool) {}
};

// What the view model asks of the call coordinator.
class CallViewModelCoordinatorDelegate {
public:
    virtual ~CallViewModelCoordinatorDelegate() = default;
    virtual void didEstablishCall() {}
    virtual void willHangup() {}
    virtual void didSelectHangup() {}
    virtual void didUpdateParticipantState() {}
    virtual void didSelectSettings(bool /*presentationOnly*/) {}
    virtual void didSelectBackgroundWithPreviewState(PreviewState) {}
    virtual void didSelectParticipants() {}
    virtual void didSelectChat() {}
    virtual void didSelectShareScreen() {}
    virtual void didSelectShowKeypad() {}
    virtual void didSelectHideKeypad() {}
    virtual void showSecurityPinPopup(bool) {}
    virtual void showRoomNumberPopup(bool) {}
    virtual void didSelectToggleFullScreen() {}
    virtual void showErrorDialogWithMessage(const QString&) {}
    virtual void showMutedStateAlertWithAudioMuted(bool, bool /*videoMuted*/, bool /*audioOnly*/) {}
    virtual void hideMutedStateAlert() {}
    virtual void showDeviceDetectedHintPopupWithDeviceNames(const QStringList&) {}
    virtual void showCallRecordingWindow() {}
    virtual bool hideCallRecordingWindow() { return false; }
    virtual void checkMiniWindowVisibilityIgnoringOcclusion(bool) {}
    virtual void hideMainWindowOnOutgouingPresentation(bool) {}
    virtual void checkSharePanelWindowState() {}
    virtual void sharePanelDidHide(const QPointF&) {}
    virtual void sharePanelDidShow() {}
    virtual void willChangeSpeechToTextViewStateTo(bool) {}
    virtual void didChangeSpeechToTextViewState() {}
    virtual void didSwitchToSimplifiedUI() {}
    virtual void didSwitchBackFromSimplifiedUI() {}
    virtual void showAudioInputMutedByHostHint() {}
    virtual void showAudioInputUnmutedByHostHint() {}
    virtual void showAudioInputAskUnmuteByHostHint() {}
};

// The recording actions of a recording view.
// What the call window calls.
class CallViewModelType : public CallRecordingProtocol {
public:
    virtual void didPressRecordingButton() = 0;
    virtual void didLoadView() = 0;
    virtual bool isSuccessfulCall() const = 0;
    virtual bool isWindowFullscreen() const = 0;
    virtual void setIsWindowFullscreen(bool value) = 0;
    virtual void didPressHangupButton() = 0;
    virtual void didPressFullScreenButton() = 0;
    virtual void didEnterFullScreen() = 0;
    virtual void didExitFullScreen() = 0;
    virtual bool isInRecordingState() const = 0;
    virtual void didPressShowHideSpeechToTextButton() = 0;
    virtual void willChangeSpeechToTextViewStateTo(bool visible) = 0;
    virtual void didChangeSpeechToTextViewState() = 0;
    virtual void didSwitchToSimplifiedUI() = 0;
    virtual void didSwitchBackFromSimplifiedUI() = 0;

    // The call window's other controls; the view model's handling comes with
    // its media and layout actions, nothing until then.
    virtual void didPressVideoButton() {}
    virtual void didPressAudioInputButton() {}
    virtual void didPressAudioOutputButton() {}
    virtual void didPressBackgroundButton() {}
    virtual void didPressChatButton() {}
    virtual void didPressParticipantsButton() {}
    virtual void didPressShareScreenButton() {}
    virtual void didPressKeypadButton() {}
    virtual void didPressSelfViewButton() {}
    virtual void didPressShowMediaControls() {}
    virtual void didPressSettingsButton() {}
    virtual void didPressLayoutButton(int /*tag*/) {}
    virtual void didPressSideBySideButton(bool /*on*/) {}
    virtual void didPressSwitchScreenButton() {}
    // `position` has a top-left origin in `sourceView`.
    virtual void didClickOnVideoAtPosition(QPointF /*position*/, QWidget* /*sourceView*/) {}
    virtual QString layoutButtonTooltipForLayout(int /*tag*/) const { return {}; }
    // The self view's state while a panel over the window asks for one.
    virtual void didUpdateViewVideoState(PreviewState /*state*/) {}
};

class CallViewModel final : public QObject,
                            public CallViewModelType,
                            public CallSessionObserver,
                            public ScreenSharingObserver {
    Q_OBJECT

public:
    // Registers with the session at once. The clock runs the delays and the
    // duration (a Qt clock of its own without one); the executor brings the
    // worker's result back (without one the start-up media step is skipped).
    // Both outlive the view model.
    explicit CallViewModel(std::shared_ptr<CallViewModelSession> session, AppClock* clock = nullptr,
                           GuiExecutor* executor = nullptr,
                           std::shared_ptr<CallViewModelServices> services = nullptr);
    ~CallViewModel() override;

    // Set once by the coordinator; held weakly.
    void setViewDelegate(std::weak_ptr<CallViewModelViewDelegate> delegate) {
        viewDelegate_ = std::move(delegate);
    }
    void setCoordinatorDelegate(std::weak_ptr<CallViewModelCoordinatorDelegate> delegate) {
        coordinatorDelegate_ = std::move(delegate);
    }
    void setScreenSharingController(std::shared_ptr<IScreenSharingController> controller) {
        screenSharingController_ = std::move(controller);
    }
    void setWindowListMonitor(std::shared_ptr<IWindowListMonitor> monitor) {
        windowListMonitor_ = std::move(monitor);
    }
    // Not owned; outlives the view model.
    void setAppSettings(AppSettings* settings) { appSettings_ = settings; }

    // Null after the hang-up.
    CallViewModelSession* callSessionController() const { return session_.get(); }

    // The view's entries.
    void didLoadView() override;
    bool isSuccessfulCall() const override { return successfulCall_; }
    bool isWindowFullscreen() const override { return windowFullscreen_; }
    void setIsWindowFullscreen(bool value) override { windowFullscreen_ = value; }
    void didPressHangupButton() override;
    void didPressFullScreenButton() override;
    void didEnterFullScreen() override;
    void didExitFullScreen() override;
    void didPressRecordingButton() override;
    void didPressPlayPause() override;
    bool isInRecordingState() const override;
    void didPressShowHideSpeechToTextButton() override;
    void willChangeSpeechToTextViewStateTo(bool visible) override;
    void didChangeSpeechToTextViewState() override;
    void didSwitchToSimplifiedUI() override;
    void didSwitchBackFromSimplifiedUI() override;

    // The coordinator's: a hang-up on a later turn, or a forced one at once.
    // The first hang-up of either kind is the only one that runs.
    void hangup();
    void forceHangup();
    // True once a hang-up ran.
    bool isCallEnded() const { return hungUp_; }

    bool isTimeCounterOn() const { return timeCounterOn_; }
    bool isHighlightActiveSpeakerOn() const { return highlightActiveSpeakerOn_; }
    bool isTagUsersOn() const { return tagUsersOn_; }
    bool isAudioInputOn() const { return audioInputOn_; }
    bool isVideoInputOn() const { return videoInputOn_; }
    bool isAudioOutputOn() const { return audioOutputOn_; }
    int currentCallStatus() const { return currentCallStatus_; }
    int currentCallState() const { return currentCallState_; }
    double callDuration() const { return callDuration_; }
    double recordingDuration() const { return recordingDuration_; }

    // Session observer.
    void callSessionControllerDidChangeCallStatus(CallSessionController&, int status, int state,
                                                  int mode, const QVariantMap& userInfo) override;
    void callSessionControllerDidChangeParticipantState(CallSessionController&) override;
    void callSessionControllerDidChangeRecordingState(
        CallSessionController&, const std::optional<AppError>& error) override;
    // The status handling without a controller reference.
    void didChangeCallStatus(int status, int state);
    void didChangeRecordingState(const std::optional<AppError>& error);
    void didChangeParticipantState();

    // Screen-sharing observer.
    void screenSharingControllerDidStartSharing(IScreenSharingController*) override;
    void screenSharingControllerDidContinueSharing(IScreenSharingController*) override;
    void screenSharingControllerDidStopSharing(IScreenSharingController*) override;
    void screenSharingControllerDidHideSharePanel(IScreenSharingController*,
                                                  const QPointF& coordinate) override;
    void screenSharingControllerDidShowSharePanel(IScreenSharingController*) override;

private:
    std::shared_ptr<CallViewModelViewDelegate> view() const { return viewDelegate_.lock(); }
    std::shared_ptr<CallViewModelCoordinatorDelegate> coordinator() const {
        return coordinatorDelegate_.lock();
    }
    void addObservers();
    void startMediaAccessCheck();
    void updateWindowTitleBase();
    void updateWindowTitle();
    // The far party and the call's progress to the view.
    void updateCallProgress();
    void updateEstablishedState();
    void handleEstablishedState();
    void handleOnHold(bool on);
    void performHangup(bool forced);
    void startCallDurationTimerIfNeeded();
    void stopCallDurationTimer();
    void durationTimerCallback();
    // What the video input update read last; a change runs it again.
    struct VideoInputs {
        bool camera = false, audioOnly = false, sending = false, muted = false;
        bool operator==(const VideoInputs&) const = default;
    };
    VideoInputs currentVideoInputs() const;
    void followVideoInputs();
    void setViewRecordingButton(bool on, bool enabled, bool paused);
    void showRecordingFolderAlert();
    void updateRecordingStatus(const Notification& notification);
    void onAppSettingsChanged(const Notification& notification);
    void updateSpeechToTextControls();

    std::shared_ptr<CallViewModelSession> session_;
    std::unique_ptr<QtAppClock> ownClock_;
    AppClock& clock_;
    GuiExecutor* executor_;
    std::shared_ptr<CallViewModelServices> services_;
    // Anchors the observer pointers handed out; reset first when going.
    std::shared_ptr<int> anchor_ = std::make_shared<int>(0);
    std::weak_ptr<CallViewModelViewDelegate> viewDelegate_;
    std::weak_ptr<CallViewModelCoordinatorDelegate> coordinatorDelegate_;
    std::shared_ptr<IScreenSharingController> screenSharingController_;
    std::shared_ptr<IWindowListMonitor> windowListMonitor_;
    AppSettings* appSettings_ = nullptr;
    std::vector<NotificationCenter::Token> tokens_;
    std::thread worker_;

    bool videoInputOn_ = true;
    std::optional<VideoInputs> appliedVideoInputs_;
    bool audioInputOn_ = true;
    bool selfStateAudioInputOn_ = true;
    bool audioOutputOn_ = true;
    bool roomLocked_ = false;
    bool successfulCall_ = false;
    bool timeCounterOn_ = false;
    bool highlightActiveSpeakerOn_ = false;
    bool tagUsersOn_ = false;
    bool windowFullscreen_ = false;
    bool hungUp_ = false;
    bool hangupScheduled_ = false;
    int currentCallStatus_ = 0;
    int currentCallState_ = 1;
    int lastLocalRecordingState_ = 0;
    int lastRemoteRecordingState_ = 0;
    int lastConferenceRecordingState_ = 0;
    QString windowTitleBase_ = QStringLiteral("Orvo");
    double callDuration_ = 0;
    AppClock::TimerId callDurationTimer_ = 0;
    double recordingDuration_ = 0;
    qint64 establishedCounter_ = 0;

    // Video layout: which view shows the preview, the remote video and an
    // incoming presentation, the mini window and share panel, the conference
    // layouts.
public:
    // The call's video beside the session: the destinations, the engine's
    // previews and the conference layout. Every answer is read anew.
    class VideoSession {
    public:
        virtual ~VideoSession() = default;
        virtual bool isSendingVideo() const = 0;
        virtual QWidget* callView() const = 0;
        virtual void setCallView(QWidget* view) = 0;
        virtual void setPresentationView(QWidget* view) = 0;
        virtual void addPreview(QWidget* view) = 0;
        virtual void removePreview(QWidget* view) = 0;
        // 1: the camera is cropped to 16:9.
        virtual int aspectRatio() const = 0;
        virtual QStringList supportedVideoLayouts() const = 0;
        // The self participant's layout; empty outside conferences.
        virtual QString videoLayout() const = 0;
        virtual void modifyVideoLayout(const QString& layout) = 0;
        virtual void click(qint64 x, qint64 y, qint64 width, qint64 height) = 0;
        // The main screen's frame (zero without one) and the call view's
        // window content on the screen (zero without a window).
        virtual QRect mainScreenFrame() const = 0;
        virtual QRect callViewWindowFrameOnScreen() const = 0;
    };
    // The controller's session and the engine's media controls (either may
    // be null); the views given are the window's surfaces.
    static std::shared_ptr<VideoSession> makeVideoSession(
        std::shared_ptr<CallSessionController> controller, ZVMediaControls* mediaControls);
    // Also follows the conference's layout notifications from then on.
    void setVideoSession(std::shared_ptr<VideoSession> video);

    static std::optional<QString> layoutNameFromLayoutState(int state);
    static int layoutStateFromLayoutName(const std::optional<QString>& name);

    void didPressSelfViewButton() override;
    void didPressSideBySideButton(bool on) override;
    void didPressSwitchScreenButton() override;
    void didPressLayoutButton(int state) override;
    QString layoutButtonTooltipForLayout(int state) const override;
    void didUpdateViewVideoState(PreviewState state) override;
    void didClickOnVideoAtPosition(QPointF point, QWidget* sourceView) override;
    // Neither view is owned; each is set to null before it goes.
    void setMinituarizedWithView(MiniCallViewProtocol* view);
    void setHiddenMinicallWindow(MiniCallViewProtocol* view);
    void setSharePanelView(SharePanelViewProtocol* view);
    bool shouldShowMiniCallWindow() const;
    bool shouldShowMainCallWindow() const;

    void callSessionControllerDidStartIncomingPresentation(CallSessionController&) override;
    void callSessionControllerDidStopIncomingPresentation(CallSessionController&) override;
    void callSessionControllerDidStartOutgoingPresentation(CallSessionController&) override;
    void callSessionControllerDidStopOutgoingPresentation(CallSessionController&) override;
    void didStartIncomingPresentation();
    void didStopIncomingPresentation();
    void didStartOutgoingPresentation();
    void didStopOutgoingPresentation();

    void setPreviewState(PreviewState state);
    void updateViewVideoState(PreviewState state, bool incomingPresentationOn);
    void videoInputDidUpdate();
    void setPreviewView(QWidget* view);
    void disconnectVideoViews();
    QSize pipViewSize() const;
    void setupMiniCallVideo();
    void updateIncomingPresentationScreenLayout();
    QSet<int> availableLayoutStates() const;

    PreviewState previewState() const { return previewState_; }
    QWidget* currentPreviewView() const { return currentPreviewView_; }
    bool isPIPEnabled() const { return pipEnabled_; }
    bool isDualVideoOn() const { return dualVideoOn_; }
    bool isSwitchScreenOn() const { return switchScreenOn_; }
    bool isIncomingPresentationOn() const { return incomingPresentationOn_; }
    QRect callViewCordinatesOnScreen() const { return callViewCordinatesOnScreen_; }

private:
    bool isPreviewOnState() const {
        return previewState_ == PreviewStateAutoOn || previewState_ == PreviewStateUserOn;
    }
    void setViewIncomingPresentationOn(bool on);
    void setIncomingPresentationScreenLayoutOn(bool on);
    void setIncomingPresentationScreenLayout(bool dualVideoOn, bool switchScreenOn, bool previewOn);
    void tellCoordinatorOutgoingPresentation();
    void setCallView(QWidget* view);
    void setPresentationView(QWidget* view);

    std::shared_ptr<VideoSession> video_;
    PreviewState previewState_ = PreviewStateAutoOff;
    QWidget* currentPreviewView_ = nullptr;
    MiniCallViewProtocol* miniCallView_ = nullptr;
    SharePanelViewProtocol* sharePanelView_ = nullptr;
    bool pipEnabled_ = false;
    bool dualVideoOn_ = false;
    bool switchScreenOn_ = false;
    bool incomingPresentationOn_ = false;
    QRect callViewCordinatesOnScreen_;
    // Controls and indicators.
public:
    // What the controls read and ask beyond the session; any thread only
    // where a method says so.
    class ControlsSource {
    public:
        virtual ~ControlsSource() = default;
        virtual bool isConferenceActive() const = 0;
        virtual bool canStartOutgoingPresentation() const = 0;
        virtual bool isSendingVideo() const = 0;
        virtual void escalateToVideoCall(bool escalate) = 0;
        virtual void setAudioOutputMuted(bool muted) = 0;
        virtual int participantCount() const = 0;
        virtual QSet<int> availableLayoutStates() const = 0;
        // None without a call.
        virtual std::optional<PacketLostFractionData> packetLostFractionData() const = 0;
        virtual bool enableAudioInputLevel() const = 0;
        // -100 to 0.
        virtual int audioInputLevel() const = 0;
        virtual bool isMicrophoneAuthorized() const = 0;
        // Called on a worker; the source outlives it.
        virtual QStringList enumerateAllAvailableDeviceNames() = 0;
        // Answers once, on any thread.
        virtual void requestAccessForCamera(std::function<void(bool granted)> completion) = 0;
        virtual void microphoneAccessDenied() = 0;
        virtual void cameraAccessDenied() = 0;
    };
    // Observes the device and conference notifications, reads the device
    // list and starts the statistics sampling. Set once.
    void setControlsSource(std::shared_ptr<ControlsSource> source);

    void updateButtonsForCallState();
    void didPressAudioInputButton() override;
    void didPressAudioOutputButton() override;
    void didPressVideoButton() override;
    void didPressShowMediaControls() override;
    void didPressSettingsButton() override;
    void didPressBackgroundButton() override;
    void didPressChatButton() override;
    void didPressParticipantsButton() override;
    void didPressKeypadButton() override;
    void didPressShareScreenButton() override;
    void didCopyLink();
    void updateStats();
    void showMutedStateAlertIfNessesary();
    void showActiveSpeakerName(const QString& name);
    void updateParticipantsCount();
    bool isSelfStateAudioInputOn() const { return selfStateAudioInputOn_; }
    // None before the first listing.
    const std::optional<QSet<QString>>& availableDeviceNames() const {
        return availableDeviceNames_;
    }

    void callSessionControllerDidChangePresentationState(CallSessionController&) override;
    void callSessionControllerConferenceDidBecomeActive(CallSessionController&) override;
    void callSessionControllerDidChangeConferenceMuteAllState(CallSessionController&) override;
    void callSessionControllerDidChangeConferenceLockState(CallSessionController&) override;
    void callSessionControllerDidChangeAudioMuteState(CallSessionController&, bool muted) override;
    void callSessionControllerDidChangeAudioMuteStateByHost(CallSessionController&,
                                                            bool muted) override;
    void callSessionControllerDidAskChangeAudioMuteStateByHost(CallSessionController&,
                                                               bool muted) override;
    void callSessionControllerDidChangeConferenceParticipant(CallSessionController&,
                                                             const ZVParticipantPtr& participant,
                                                             int mediaMode,
                                                             int reasonCode) override;

private:
    struct JoiningThread {
        std::thread thread;
        ~JoiningThread() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    };
    void audioInputDidUpdate();
    void disableButtons();
    void startAudioInputTimer();
    void stopAudioInputTimer();
    void updateAudioInputValue();
    void createUpdateTimer();
    void destroyUpdateTimer();
    void updateNetworkIndicator();
    void updateDeviceList();
    void updateDeviceListDeferred();
    bool checkVideoInputState();
    void onPendingUserAction(const Notification& notification);
    void onUserActionComplete(const Notification& notification);

    std::shared_ptr<ControlsSource> controls_;
    AppClock::TimerId audioInputTimer_ = 0;
    AppClock::TimerId statisticTimer_ = 0;
    AppClock::TimerId deviceListTimer_ = 0;
    std::optional<PacketLostFractionData> packetLostFractionData_;
    NetworkIndicatorStatus previouslNetworkIndicatorStatus_ = NetworkIndicatorStatusNone;
    std::optional<QSet<QString>> availableDeviceNames_;
    bool deviceListing_ = false;     // a listing is out
    bool deviceListAgain_ = false;  // and another was asked for meanwhile
    bool mutedStatusAlertIsPresented_ = false;
    bool cameraAccessPending_ = false;
    std::vector<NotificationCenter::Token> controlsTokens_;
    // Last: joined before the rest goes.
    JoiningThread devicesWorker_;
};

}  // namespace orvo
