/*
 * Runs the user interface round a call: builds the call view with its model, then opens and closes
 * popups, side panels and extra windows as the model, the session and those popups report back.
 * Coordinators are mostly made on first need, and many are destroyed on a later event loop turn,
 * since their own button may be the caller. Buttons of the mini window and the share panel end in
 * the view model, like those of the call view. A hang-up arrives through didSelectHangup or starts
 * in forceHangup, and hangupHandled_ ties the two together. ignoreWindowOcclusion_ and
 * mainWindowHidden_ decide whether a hidden main window brings up the mini window.
 */
#include "Call/CallCoordinator.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ErrorPopupDialogCoordinator.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/CallControlsSource.h"
#include "Call/CallSessionController.h"
#include "Call/CallSessionMeetingAdapter.h"
#include "Call/CallSessionRecordingAdapter.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;
constexpr int kDebug = 7;
constexpr unsigned kHintInfo = 0;
constexpr unsigned kHintUnmuteRequest = 1;
constexpr unsigned kHintDeviceDetected = 2;
// A result code, not a popup type. It shares the value 2 with kHintDeviceDetected, but one is
// compared with a popup's result and the other with its type.
constexpr unsigned kHintAccepted = 2;

// Deletes what a handler still on the stack may use, on a later turn.
// `keep` (the clock it may use) goes after it.
template <class T>
void deleteLater(std::shared_ptr<T> object, std::shared_ptr<void> keep = {}) {
    if (object) {
        // Queued on the application object, so the destruction waits for the event loop even when
        // the caller is already on the GUI thread. The lambda holds the last references until
        // then.
        QMetaObject::invokeMethod(
            qApp,
            [object = std::move(object), keep = std::move(keep)]() mutable {
                // Reset by hand to fix the order: the object's destructor may still use the clock,
                // and the order in which a lambda's captures are destroyed is not something to
                // rely on.
                object.reset();
                keep.reset();
            },
            Qt::QueuedConnection);
    }
}

template <class T>
void deleteLater(std::unique_ptr<T>& object, std::shared_ptr<void> keep = {}) {
    // Takes the pointer by reference and empties it at once, so the member reads as closed, and
    // can be filled again, before the old object is gone. An empty pointer queues nothing.
    deleteLater(std::shared_ptr<T>(std::move(object)), std::move(keep));
}

// Brings both buttons of the error dialog down to hideErrorDialog, which also opens the next
// waiting message. The coordinator owns the relay, so a plain reference back is enough.
class ErrorRelay final : public QObject, public ErrorPopupDialogCoordinatorDelegate {
public:
    explicit ErrorRelay(CallCoordinator& owner) : owner_(owner) {}
    void didSelectErrorPopupDialogOk() override { owner_.hideErrorDialog(); }
    void didSelectErrorPopupDialogFeedback() override { owner_.hideErrorDialog(); }

private:
    CallCoordinator& owner_;
};

// Joins the mini window's buttons to the same panelWindowDid... handlers that the share panel
// uses, so a press has one meaning in both windows. It also passes on the activity mode, which
// matters only while the recording window sits on the mini window.
class MiniRelay final : public QObject,
                        public MiniCallCoordinatorDelegate,
                        public ActivityTrackerDelegate {
public:
    explicit MiniRelay(CallCoordinator& owner) : owner_(owner) {}
    void activityTrackerDidSwitchToMode(ActivityTracker*, ActivityTrackerMode mode) override {
        owner_.activityTrackerDidSwitchToMode(mode);
    }
    void miniCallDidDoubleClick() override { owner_.miniCallDidDoubleClick(); }
    void miniCallDidPressHangup() override { owner_.panelWindowDidPressHangup(); }
    void miniCallDidPressAudioInput() override { owner_.panelWindowDidPressAudioInput(); }
    void miniCallDidPressAudioOutput() override { owner_.panelWindowDidPressAudioOutput(); }
    void miniCallDidPressVideo() override { owner_.panelWindowDidPressVideo(); }

private:
    CallCoordinator& owner_;
};

}  // namespace

// The relays receive a reference to an object still under construction. They may only store it
// here, not call through it.
CallCoordinator::CallCoordinator()
    : errorRelay_(std::make_unique<ErrorRelay>(*this)),
      miniRelay_(std::make_unique<MiniRelay>(*this)) {}

CallCoordinator::~CallCoordinator() {
    // The call view (the caller's) may outlive the panel it was given.
    hideSharePanelWindow();
    // These are deleted at once, not on a later turn, and before the members that coordinate them
    // are destroyed. Null entries are harmless to delete. The call view is left out because it
    // belongs to the caller.
    for (QWidget* panel :
         std::initializer_list<QWidget*>{errorDialog(), securityPin_, roomNumber_, mutedPopup_,
                                         callQualityDialog_, meetingInfoPanel()}) {
        delete panel;
    }
    // Held by a bare pointer, so it needs its own delete. It comes after the loop because
    // errorDialog() reads the panel from it.
    if (errorDialog_) {
        delete errorDialog_;
    }
}

void CallCoordinator::setAppSettings(AppSettings* settings) {
    appSettings_ = settings;
}

void CallCoordinator::setFeedbackManager(ZVFeedbackManager* manager) {
    if (feedbackManager_ == manager) {
        return;
    }
    feedbackManager_ = manager;
    // A survey that is already built was handed the old manager when made, so it has to be told of
    // the new one.
    if (callQuality_) {
        callQuality_->setFeedbackManager(manager);
    }
}

// Wires the model before the view is made from it. The screen sharing pair comes first, since the
// model takes both its controller and its monitor; without a factory both stay empty. The view
// returned belongs to the caller, and this object only refers to it through root_.
CallViewController* CallCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    // Undoes what a hang-up sets, so that reports of a hidden window count again for the new view.
    ignoreWindowOcclusion_ = false;
    screenSharing_ = makeScreenSharing_ ? makeScreenSharing_() : CallScreenSharing{};
    if (screenSharing_.controller) {
        screenSharing_.controller->setCallSessionController(session_);
    }
    auto model = std::make_shared<CallViewModel>(makeCallViewModelSession(session_), clock_,
                                                 executor_, services_);
    model->setCoordinatorDelegate(weakSelf<CallViewModelCoordinatorDelegate>());
    model->setScreenSharingController(screenSharing_.controller);
    model->setWindowListMonitor(screenSharing_.monitor);
    model->setAppSettings(qobject_cast<AppSettings*>(appSettings_.data()));
    // The self view starts on, as chosen by the user: nothing automatic
    // takes it away but a camera that goes off.
    model->setPreviewState(PreviewStateUserOn);
    // The model needs the state at the start, because later it hears only of changes, through
    // didDidEnterFullScreen and didExitFullScreen.
    if (const auto delegate = delegate_.lock()) {
        model->setIsWindowFullscreen(delegate->isWindowFullScreen());
    }
    // Without a session the model gets neither a video session nor a source for its controls.
    if (session_) {
        model->setVideoSession(CallViewModel::makeVideoSession(session_, mediaControls_));
        model->setControlsSource(std::make_shared<CallControlsSource>(session_, mediaControls_));
    }
    auto* view = new CallViewController(model);
    if (clock_) {
        view->setClock(*clock_);
    }
    // Without an executor the view gets no factory, and so no media controls panel from here.
    if (executor_) {
        MediaControlsViewModel::Environment devices;
        devices.service = mediaControls_ ? makeMediaControlsService(mediaControls_) : nullptr;
        // This call creates ownClock_ when no clock was supplied. It must come before the lambda
        // below copies ownClock_, or the lambda would keep an empty pointer and the address could
        // dangle.
        devices.clock = &clock();
        devices.executor = executor_;
        devices.settings = qobject_cast<AppSettings*>(appSettings_.data());
        devices.backgrounds = backgroundImages_;
        // The panel's coordinator may outlive this object: the clock goes with it.
        view->setMediaControlsFactory([devices, keep = ownClock_] {
            (void)keep;
            return std::make_shared<MediaControlsCoordinator>(devices);
        });
    }
    // The end-call buttons reach this object through the view model's
    // hang-up, which ends the call first: the view is taken down after it.
    root_ = view;
    return view;
}

ZVFeedbackManager* CallCoordinator::feedback() const {
    return static_cast<ZVFeedbackManager*>(feedbackManager_.data());
}

// Null while there is no call view. The handlers that use it take null as nothing to do.
std::shared_ptr<CallViewModel> CallCoordinator::viewModel() const {
    return root_ ? root_->viewModel() : nullptr;
}

void CallCoordinator::showPanel(QWidget* panel) {
    if (!panel) {
        return;
    }
    // The places are tried in order: a panel host if one is alive, then the call view, and last a
    // window of its own. A caller only needs to hold on to the panel so that it can drop it later.
    if (const auto host = panelHost_.lock()) {
        host->showPanel(panel);
        return;
    }
    if (root_) {
        // Laid over the bars where it placed itself, and kept there.
        root_->showFloatingPanel(panel);
        return;
    }
    panel->show();
    panel->raise();
}

void CallCoordinator::dropPanel(QWidget* panel) {
    if (!panel) {
        return;
    }
    // A host only hides the panel; deletion is done here in both cases, and on a later turn
    // because the panel's own button may be on the stack. The pointer comes by value, so the
    // caller must clear its own member.
    if (const auto host = panelHost_.lock()) {
        host->hidePanel(panel);
    } else {
        panel->hide();
    }
    panel->deleteLater();
}

// Ends the call without asking anything, whether or not a hang-up was handled before. Both flags
// are set first: the view model's hang-up may report back to didSelectHangup, which then returns
// at once, and the delegate is told by the last step here. That step comes last because the
// delegate may drop this object.
void CallCoordinator::forceHangup() {
    ORVO_DCHECK_GUI_THREAD();
    ignoreWindowOcclusion_ = true;
    hangupHandled_ = true;
    if (keypad_) {
        keypad_->hide();
    }
    hideCallQualityDialog();
    // Sharing is stopped ahead of closeShareScreen, which leaves the window monitor running for as
    // long as something is shared.
    if (screenSharing_.controller) {
        screenSharing_.controller->stopSharingInternal();
    }
    hideSharePanelWindow();
    // Done while sharePanel_ is still held: the deleteLater below empties the member, and the
    // panel can no longer be reached through it.
    if (auto* panel = sharePanelWindowController()) {
        panel->unfollowWindow();
    }
    // A press of the panel may be on the stack.
    deleteLater(sharePanel_, ownClock_);
    closeShareScreen();
    closePopups();
    // With a call view the hang-up goes through its model, so that the view hears of it. The
    // session is hung up directly only when there is no view.
    if (root_) {
        // What the view presents goes first; the view model's hang-up tells
        // the view the call finished.
        root_->resetUI();
        root_->viewModel()->forceHangup();
    } else if (session_) {
        session_->hangup();
    }
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectHangup();
    }
}

bool CallCoordinator::isCallFinished() const {
    // A missing controller or a missing engine session counts as finished, so a caller gets true
    // before a call exists as well as after it ended.
    return !session_ || !session_->session() || session_->session()->isCallFinished();
}

bool CallCoordinator::shouldAllowSecondaryIncomingCall() const {
    return session_ && session_->isCallActive();
}

void CallCoordinator::willHangup() {
    // Walks a copy, because hideHint erases from hints_ and would invalidate the iterator of a
    // loop over the set itself. The copy also keeps each hint alive during its turn.
    for (const auto& hint : std::set(hints_)) {
        hideHint(*hint);
    }
    if (auto* manager = feedback(); manager && session_) {
        manager->setRoom(session_->remoteURLDisplayAddress());
    }
}

// Closes what surrounds the call view, then takes one of two ways out: the quality survey, or the
// report to the delegate.
void CallCoordinator::didSelectHangup() {
    ORVO_DCHECK_GUI_THREAD();
    // The view model's report of each hang-up ends here: once a call.
    if (hangupHandled_) {
        return;
    }
    hangupHandled_ = true;
    ORVO_APP_LOG(kInfo, QStringLiteral("DID_SELECT_HANGUP"));
    // Both answers are read before anything is closed. A call that was not successful never counts
    // as ignored, since the delegate is asked only after a successful one.
    const auto model = viewModel();
    const bool successful = model && model->isSuccessfulCall();
    const auto delegate = delegate_.lock();
    const bool ignored = successful && delegate && delegate->isIgnoreNotifications();
    closePopups();
    if (root_) {
        static_cast<CallViewModelViewDelegate*>(root_.data())->hideMediaControls();
    }
    ignoreWindowOcclusion_ = true;
    closeShareScreen();
    auto* manager = feedback();
    // The survey needs a successful call, a delegate that is not ignoring notifications, and a
    // manager that agrees. The manager is asked last, so after a failed call its check does not
    // run at all and the delegate is told straight away.
    if (successful && !ignored && manager && manager->checkIfShouldAskCallQualityFeedback()) {
        showCallQualityDialog();
        // The delegate has not been told yet. Closing the survey leads to
        // didCloseCallQualityDialog and on to forceHangup, which tells it.
        return;
    }
    // The delegate may drop this coordinator: nothing after it.
    if (delegate) {
        delegate->didSelectHangup();
    }
}

void CallCoordinator::didSelectSettings(bool presentationOnly) {
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectSettingsFromCall(presentationOnly);
    }
}

void CallCoordinator::didSelectToggleFullScreen() {
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectToggleFullScreen();
    }
}

void CallCoordinator::hideMainWindowOnOutgouingPresentation(bool hide) {
    ORVO_APP_LOG(kInfo, QStringLiteral("hideWindow: %1").arg(hide ? 1 : 0));
    // Only true has an effect, and it miniaturizes the window. False is logged and does not bring
    // the window back.
    if (root_ && hide) {
        if (const auto delegate = delegate_.lock()) {
            delegate->miniaturizeWindow();
        }
    }
}

void CallCoordinator::didSelectShowKeypad() {
    ORVO_DCHECK_GUI_THREAD();
    if (!keypad_) {
        keypad_ = std::make_unique<KeypadCoordinator>();
        keypad_->setDelegate(weakSelf<KeypadCoordinatorDelegate>());
    }
    // The same button opens and closes the keypad, so a press while it is shown hides it and stops
    // there.
    if (keypad_->isShown()) {
        keypad_->hide();
        return;
    }
    // Without a call view the anchor is null and the rectangle empty, and the keypad has to place
    // itself.
    QWidget* anchor = root_ ? root_->keypadPopoverAnchorView() : nullptr;
    keypad_->showRelativeToRect(anchor ? anchor->rect() : QRect(), anchor);
}

void CallCoordinator::didSelectHideKeypad() {
    if (keypad_) {
        keypad_->hide();
    }
}

void CallCoordinator::didSelectDTMFDigit(int digit) {
    // The digit itself is never logged.
    ORVO_APP_LOG(kInfo, QStringLiteral("digit entered"));
    if (session_) {
        session_->sendDTMFTone(digit);
    }
}

void CallCoordinator::didHideKeypad() {
    ORVO_APP_LOG(kInfo, QStringLiteral("Keypad was hidden"));
    if (keypad_) {
        keypad_->hide();
    }
}

void CallCoordinator::showSecurityPinPopup(bool show) {
    ORVO_DCHECK_GUI_THREAD();
    // Both ways begin by taking down the current popup, so asking for it twice replaces an open
    // one with a fresh one. showRoomNumberPopup differs: there a second request leaves the open
    // popup, and what was typed, alone.
    dropPanel(securityPin_);
    securityPin_ = nullptr;
    // Its destruction has to wait, because securityPinDidEnter gets here from a call the
    // coordinator itself is making.
    deleteLater(securityPinCoordinator_);
    if (!show) {
        return;
    }
    securityPinCoordinator_ = std::make_unique<SecurityPinPopupCoordinator>();
    securityPinCoordinator_->setDelegate(weakSelf<SecurityPinPopupCoordinatorDelegate>());
    securityPin_ = securityPinCoordinator_->createRootViewController();
    showPanel(securityPin_);
}

void CallCoordinator::securityPinDidEnter(const QString& pin) {
    if (session_) {
        session_->sendDTMFToneSequence(pin);
    }
    showSecurityPinPopup(false);
}

void CallCoordinator::securityPinPopupDidClose() {
    // Closing the popup without a PIN ends the call. The popup is not dropped here: closePopups
    // does that once the hang-up is reported back.
    if (const auto model = viewModel()) {
        model->hangup();
    }
}

void CallCoordinator::showRoomNumberPopup(bool show) {
    ORVO_DCHECK_GUI_THREAD();
    if (!show) {
        dropPanel(roomNumber_);
        roomNumber_ = nullptr;
        deleteLater(roomNumberCoordinator_);
        return;
    }
    if (roomNumberCoordinator_) {
        return;
    }
    auto coordinator = std::make_unique<RoomNumberPopupCoordinator>();
    coordinator->setDelegate(weakSelf<RoomNumberPopupCoordinatorDelegate>());
    // The coordinator is stored only once it has produced a view. If it gives none, the local one
    // is destroyed, the member stays empty and a later request can try again.
    if (auto* view = coordinator->createRootViewController()) {
        roomNumber_ = view;
        roomNumberCoordinator_ = std::move(coordinator);
        showPanel(view);
    }
}

void CallCoordinator::roomNumberDidEnter(const QString& roomNumber) {
    // An empty number leaves the popup open and sends nothing.
    if (roomNumber.isEmpty()) {
        return;
    }
    if (session_) {
        session_->sendDTMFToneSequence(roomNumber);
    }
    showRoomNumberPopup(false);
}

void CallCoordinator::roomNumberPopupDidClose() {
    if (const auto model = viewModel()) {
        model->hangup();
    }
}

void CallCoordinator::didCloseWindow() {
    ORVO_APP_LOG(kInfo, QString());
    // Shown without asking shouldShowMiniCallWindow. The flag set next lets later visibility
    // checks know that the main window is closed.
    showMiniCallWindow();
    mainWindowHidden_ = true;
}

void CallCoordinator::didOpenWindow() {
    ORVO_APP_LOG(kInfo, QString());
    hideMiniCallWindow();
    mainWindowHidden_ = false;
}

QWidget* CallCoordinator::miniCallWindow() const {
    return miniCall_ && miniCall_->windowController() ? miniCall_->windowController()->window()
                                                      : nullptr;
}

void CallCoordinator::checkMiniWindowVisibilityIgnoringOcclusion(bool ignore) {
    const auto model = viewModel();
    if (!model) {
        return;
    }
    // The mini window needs the model's consent and one more reason: a hidden main window or
    // `ignore`. With `ignore` false and the main window open it is hidden, even if the model would
    // allow it.
    if ((ignore || mainWindowHidden_) && model->shouldShowMiniCallWindow()) {
        showMiniCallWindow();
    } else {
        hideMiniCallWindow();
    }
}

void CallCoordinator::showMiniCallWindow() {
    ORVO_APP_LOG(kInfo, QString());
    const auto model = viewModel();
    if (!model) {
        return;
    }
    // Made once and kept: hideMiniCallWindow only hides the window, so the next call shows the
    // same one again.
    if (!miniCall_) {
        miniCall_ = std::make_unique<MiniCallCoordinator>(clock());
        miniCall_->setDelegate(miniRelay_.get());
        miniCall_->createWindowController();
    }
    if (auto* controller = miniCall_->windowController()) {
        controller->showWindow();
        // An open recording window follows the user to the mini window, but only while a recording
        // is really active.
        if (recording_ && recording_->windowIsOpened() && session_ &&
            session_->isRecordingActive()) {
            placeCallRecordingWindow(controller->window());
        }
        model->setMinituarizedWithView(controller);
    }
}

void CallCoordinator::hideMiniCallWindow() {
    ORVO_APP_LOG(kInfo, QString());
    if (!miniCall_ || !miniCall_->windowController()) {
        return;
    }
    // The recording window is moved back to the call view before the mini window disappears, or it
    // would stay attached to a hidden window. Without a call view the move does nothing.
    if (recording_ && recording_->windowIsOpened()) {
        placeCallRecordingWindow(root_.data());
    }
    miniCall_->windowController()->window()->hide();
    if (const auto model = viewModel()) {
        model->setMinituarizedWithView(nullptr);
    }
}

void CallCoordinator::miniCallDidDoubleClick() {
    if (const auto delegate = delegate_.lock()) {
        delegate->becomeActiveAppWindow();
    }
}

void CallCoordinator::panelWindowDidPressHangup() {
    // Set before the windows change. Hiding the mini window and raising the main one can cause
    // visibility reports, which could otherwise open the mini window again in the middle of the
    // hang-up.
    ignoreWindowOcclusion_ = true;
    hideMiniCallWindow();
    if (const auto delegate = delegate_.lock()) {
        delegate->becomeActiveAppWindow();
    }
    if (const auto model = viewModel()) {
        model->didPressHangupButton();
    }
}

void CallCoordinator::panelWindowDidPressAudioInput() {
    if (const auto model = viewModel()) {
        model->didPressAudioInputButton();
    }
}

void CallCoordinator::panelWindowDidPressAudioOutput() {
    if (const auto model = viewModel()) {
        model->didPressAudioOutputButton();
    }
}

void CallCoordinator::panelWindowDidPressVideo() {
    if (const auto model = viewModel()) {
        model->didPressVideoButton();
    }
}

CallRecordingWindowController* CallCoordinator::callRecordingWindow() const {
    return recording_ ? recording_->windowController() : nullptr;
}

void CallCoordinator::showCallRecordingWindow() {
    ORVO_DCHECK_GUI_THREAD();
    if (!recording_) {
        recording_ = std::make_unique<CallRecordingCoordinator>(clock());
        recording_->setCallSessionController(
            std::make_shared<CallSessionRecordingAdapter>(session_));
        recording_->createWindowController();
    }
    QWidget* mini = miniCallWindow();
    // A visible mini window takes precedence over the call view as the place for the recording
    // window.
    placeCallRecordingWindow(mini && mini->isVisible() ? mini : root_.data());
    if (!recording_->windowIsOpened()) {
        recording_->didOpenWindow();
    }
}

void CallCoordinator::placeCallRecordingWindow(QWidget* videoArea) {
    auto* window = recording_ ? recording_->windowController() : nullptr;
    // An area that already holds the window is left alone, so repeated calls neither attach it
    // again nor touch the activity delegate.
    if (!window || !videoArea || window->videoArea() == videoArea) {
        return;
    }
    window->attachToVideoArea(videoArea);
    window->show();
    if (miniCall_) {
        // The mini window reports activity only while it carries the recording window. On the call
        // view the delegate is cleared, so a quiet mini window cannot shrink the recording
        // controls there.
        const bool onMini = videoArea == miniCallWindow();
        miniCall_->setActivityDelegate(onMini ? miniRelay_.get() : nullptr);
    }
}

void CallCoordinator::activityTrackerDidSwitchToMode(ActivityTrackerMode mode) {
    auto* window = recording_ ? recording_->windowController() : nullptr;
    // A late report is dropped when the recording window has moved elsewhere. Otherwise the active
    // mode enlarges its controls and any other mode shrinks them.
    if (!window || !miniCallWindow() || window->videoArea() != miniCallWindow()) {
        return;
    }
    if (mode == ActivityTrackerModeActive) {
        recording_->maximizeUI();
    } else {
        recording_->minimizeUI();
    }
}

bool CallCoordinator::hideCallRecordingWindow() {
    if (!recording_) {
        return true;
    }
    if (auto* window = recording_->windowController()) {
        if (const auto host = panelHost_.lock()) {
            host->hidePanel(window);
        } else {
            window->hide();
        }
        // Detached before the coordinator learns its window closed.
        if (miniCall_) {
            // Cleared so that the mini window stops driving the size of a recording window that is
            // being closed.
            miniCall_->setActivityDelegate(nullptr);
        }
        window->detach();
    }
    recording_->didCloseWindow();
    return true;
}

void CallCoordinator::didSwitchToSimplifiedUI() {
    if (recording_) {
        recording_->minimizeUI();
    }
}

void CallCoordinator::didSwitchBackFromSimplifiedUI() {
    if (recording_) {
        recording_->maximizeUI();
    }
}

// A supplied clock wins; otherwise one is made on first use and kept. It is shared so that objects
// destroyed on a later turn can hold it past the end of this coordinator: they were given a bare
// reference and depend on ownClock_ being passed to deleteLater.
AppClock& CallCoordinator::clock() {
    if (clock_) {
        return *clock_;
    }
    if (!ownClock_) {
        ownClock_ = std::make_shared<QtAppClock>();
    }
    return *ownClock_;
}

void CallCoordinator::didEstablishCall() {
    ORVO_APP_LOG(kInfo, QString());
    updateSpeechToTextState();
}

void CallCoordinator::didUpdateParticipantState() {
    updateSpeechToTextState();
}

// Brings the transcript panel into line with the session. It runs when the call is established and
// on each participant change, so it must do nothing when nothing has changed.
void CallCoordinator::updateSpeechToTextState() {
    if (!session_) {
        return;
    }
    if (!speechToText_) {
        speechToText_ = std::make_unique<SpeechToTextCoordinator>(clock());
        speechToText_->setDelegate(this);
        // Hands the session's transcript model over now and on each change.
        captionsFeed_ = std::make_unique<CallSessionCaptionsFeed>(session_, *speechToText_);
    } else {
        captionsFeed_->update();
    }
    // Read after the feed has handed over the current transcript model, because that is what makes
    // the interface present or absent.
    const bool available = speechToText_->speechToTextInterface() != nullptr;
    // Acts only on a change. Available and running, or unavailable and stopped, falls through both
    // branches; without the flag each participant update would start the panel again.
    if (available && !speechToTextRunning_) {
        ORVO_APP_LOG(kInfo, QStringLiteral("Text manager is accessible - STT is available!"));
        // stopSpeechToText hides the view but does not destroy it, so a restart within the same
        // call finds the old one and shows it again.
        QWidget* view = speechToText_->rootViewController();
        if (!view) {
            view = speechToText_->createRootViewController();
        }
        // The call view's right side bar holds it, behind its toggle.
        if (root_) {
            root_->showSpeechToTextController(view);
        } else {
            showPanel(view);
        }
        speechToText_->start();
        speechToTextRunning_ = true;
    } else if (!available && speechToTextRunning_) {
        ORVO_APP_LOG(
            kInfo,
            QStringLiteral("Text manager is NOT accessible - STT is disabled or not supported!"));
        stopSpeechToText();
    }
}

void CallCoordinator::stopSpeechToText() {
    if (!speechToText_ || !speechToTextRunning_) {
        return;
    }
    // Cleared before stopping, so a call that comes back in here returns at the guard above.
    speechToTextRunning_ = false;
    speechToText_->stop();
    if (QWidget* view = speechToText_->rootViewController()) {
        if (root_) {
            root_->hideSpeechToTextController(view);
        } else if (const auto host = panelHost_.lock()) {
            host->hidePanel(view);
        } else {
            view->hide();
        }
    }
}

void CallCoordinator::willChangeSpeechToTextViewStateTo(bool visible) {
    if (!visible && speechToText_) {
        speechToText_->setActive(false);
    }
}

void CallCoordinator::didChangeSpeechToTextViewState() {
    if (speechToText_ && root_) {
        // The view is asked for its actual state instead of assuming that the change went through.
        speechToText_->setActive(
            static_cast<CallViewModelViewDelegate*>(root_.data())->isSpeechToTextPanelVisible());
    }
}

MeetingInfoViewController* CallCoordinator::meetingInfoPanel() const {
    return meetingInfo_ ? meetingInfo_->rootViewController() : nullptr;
}

void CallCoordinator::didSelectParticipants() {
    ORVO_APP_LOG(kInfo, QString());
    toggleMeetingInfoPanel(1);
}

void CallCoordinator::didSelectChat() {
    ORVO_APP_LOG(kInfo, QString());
    toggleMeetingInfoPanel(2);
}

void CallCoordinator::toggleMeetingInfoPanel(int tabType) {
    ORVO_DCHECK_GUI_THREAD();
    // An open panel is closed whatever tab was asked for. With tab 1 open, didSelectChat closes
    // the panel, and a second press opens it at tab 2.
    if (meetingInfo_) {
        hideMeetingInfoPanel();
        return;
    }
    meetingInfo_ = std::make_shared<MeetingInfoCoordintor>(
        std::make_shared<CallSessionMeetingAdapter>(session_), clock());
    meetingInfo_->setDelegate(weakSelf<MeetingInfoCoordinatorDelegate>());
    showPanel(meetingInfo_->createRootViewControllerWithTabType(tabType));
}

void CallCoordinator::hideMeetingInfoPanel() {
    if (!meetingInfo_) {
        return;
    }
    // Its close button may be the caller.
    dropPanel(meetingInfo_->rootViewController());
    // The move empties meetingInfo_ at once, and that is how toggleMeetingInfoPanel knows the
    // panel is closed. The clock goes along because the coordinator was built with a reference to
    // it.
    deleteLater(std::move(meetingInfo_), ownClock_);
}

void CallCoordinator::didSelectCloseMeetingInfo() {
    hideMeetingInfoPanel();
}

void CallCoordinator::didSelectInviteLink() {
    ORVO_APP_LOG(kInfo, QString());
    if (const auto model = viewModel()) {
        model->didCopyLink();
    }
    if (const auto delegate = delegate_.lock()) {
        // Without a session the delegate still hears of the copy, with an empty address.
        delegate->didCopyLinkToRemoteURL(session_ ? session_->remoteURL() : QString());
    }
}

void CallCoordinator::didSelectBackgroundWithPreviewState(PreviewState state) {
    ORVO_APP_LOG(kInfo, QString());
    ORVO_DCHECK_GUI_THREAD();
    // A second press closes the panel. The test is for the view and not only the coordinator,
    // because a coordinator may exist before its view does.
    if (backgroundImage_ && backgroundImage_->rootViewController()) {
        hideBackgroundImagePanel();
        return;
    }
    if (!backgroundImage_) {
        // The factory may be unset or may return null. In both cases the member stays empty and
        // the press has no effect.
        if (!makeBackgroundImage_ || !(backgroundImage_ = makeBackgroundImage_())) {
            return;
        }
        backgroundImage_->setDelegate(weakSelf<BackgroundImageCoordinatorDelegate>());
        backgroundImage_->setCallSessionController(session_);
    }
    QWidget* panel = backgroundImage_->rootViewController();
    if (!panel) {
        panel = backgroundImage_->createRootViewController();
    }
    // The panel is known only as a widget, so the cast asks whether it has a model to receive the
    // preview state. A panel of another kind is shown without it.
    if (auto* controller = dynamic_cast<IBackgroundImageViewController*>(panel)) {
        if (IBackgroundImageViewModel* model = controller->viewModel()) {
            model->setPreviewStateCallViewController(state);
        }
    }
    if (root_ && panel) {
        root_->showBackgroundImageController(panel);
    }
}

void CallCoordinator::hideBackgroundImagePanel() {
    if (!backgroundImage_) {
        return;
    }
    if (QWidget* panel = backgroundImage_->rootViewController()) {
        if (auto* controller = dynamic_cast<IBackgroundImageViewController*>(panel)) {
            if (IBackgroundImageViewModel* model = controller->viewModel()) {
                // The model lets go of the preview view while the panel is still in place, before
                // it is taken out of the call view.
                model->didSetPreviewView(nullptr);
            }
        }
        if (root_) {
            root_->hideBackgroundImageController(panel);
        }
    }
    // Its close button may be the caller.
    deleteLater(backgroundImage_, ownClock_);
}

void CallCoordinator::didSelectCloseBackgroundImage() {
    ORVO_APP_LOG(kInfo, QString());
    hideBackgroundImagePanel();
}

void CallCoordinator::didSelectShareScreen() {
    ORVO_DCHECK_GUI_THREAD();
    if (!shareScreen_) {
        if (!makeShareScreen_ || !(shareScreen_ = makeShareScreen_())) {
            return;
        }
        shareScreen_->setDelegate(weakSelf<ShareScreenCoordinatorDelegate>());
        shareScreen_->setScreenSharingController(screenSharing_.controller);
        shareScreen_->setWindowListMonitor(screenSharing_.monitor);
        shareScreen_->setAppSettings(qobject_cast<AppSettings*>(appSettings_.data()));
        shareScreen_->setCallSessionController(session_);
    }
    QWidget* picker = shareScreen_->rootViewController();
    if (!picker) {
        picker = shareScreen_->createRootViewController();
    }
    if (root_ && picker) {
        root_->showShareScreen(picker);
    }
    // Started at each opening, so that the picker has a current list of windows. closeShareScreen
    // is the counterpart that stops it.
    if (screenSharing_.monitor) {
        screenSharing_.monitor->start();
    }
}

void CallCoordinator::closeShareScreen() {
    if (!shareScreen_ || !shareScreen_->rootViewController()) {
        return;
    }
    // The monitor keeps running while something is shared and is stopped only when the picker
    // closes without sharing.
    const bool sharing = screenSharing_.controller && screenSharing_.controller->isSharing();
    if (!sharing && screenSharing_.monitor) {
        screenSharing_.monitor->stop();
    }
    // Dialogs and view are taken down first, while shareScreen_ still holds them. The deleteLater
    // at the end empties the member.
    shareScreen_->hideDialogs();
    if (root_) {
        root_->hideShareScreen(shareScreen_->rootViewController());
    }
    // The picker's own buttons may be the caller.
    deleteLater(shareScreen_, ownClock_);
}

void CallCoordinator::didSelectCloseSharingSetup() {
    if (auto* panel = sharePanelWindowController()) {
        panel->unfollowWindow();
    }
    closeShareScreen();
}

void CallCoordinator::didStartSharingWindow(qint64 windowNumber) {
    // The picker goes first and the panel then follows the chosen window. Closing the picker does
    // not touch the share panel, so the panel can still be reached afterwards.
    closeShareScreen();
    if (auto* panel = sharePanelWindowController()) {
        panel->followWindow(windowNumber);
    }
}

void CallCoordinator::didStartSharingScreen(qint64) {
    closeShareScreen();
    if (auto* panel = sharePanelWindowController()) {
        // A whole screen has no window to follow, so a link left from an earlier window share is
        // dropped.
        panel->unfollowWindow();
    }
}

void CallCoordinator::showSharePanelWindow() {
    ORVO_DCHECK_GUI_THREAD();
    // hangupHandled_ keeps a late report from opening the panel again while the call is being
    // taken down. The session must also be presenting at this moment.
    if (!root_ || hangupHandled_ || !session_ || !session_->isOutgoingPresentationActive()) {
        return;
    }
    if (!sharePanel_) {
        if (!makeSharePanel_ || !(sharePanel_ = makeSharePanel_())) {
            return;
        }
        sharePanel_->setDelegate(weakSelf<SharePanelCoordinatorDelegate>());
        sharePanel_->setCallSessionController(session_);
    }
    ISharePanelWindowController* panel = sharePanel_->windowController();
    if (!panel) {
        panel = sharePanel_->createWindowController();
    }
    if (!panel) {
        return;
    }
    // The model learns of the panel before it appears, so that it can set the panel's state in
    // time.
    if (const auto model = viewModel()) {
        model->setSharePanelView(panel);
    }
    panel->setLevel(ISharePanelWindowController::kShownLevel);
    if (QWidget* window = panel->window()) {
        window->show();
        window->raise();
    }
}

void CallCoordinator::hideSharePanelWindow() {
    ORVO_DCHECK_GUI_THREAD();
    ISharePanelWindowController* panel = sharePanelWindowController();
    if (!panel) {
        return;
    }
    if (QWidget* window = panel->window()) {
        window->hide();
        // Only the window is closed. sharePanel_ stays, and showSharePanelWindow can use the same
        // coordinator again.
        window->close();
    }
    if (const auto model = viewModel()) {
        // Takes the panel away from the model, which would otherwise be left with a pointer to a
        // panel that may soon be destroyed.
        model->setSharePanelView(nullptr);
    }
}

void CallCoordinator::checkSharePanelWindowState() {
    if (session_ && session_->isOutgoingPresentationActive()) {
        showSharePanelWindow();
    } else {
        hideSharePanelWindow();
    }
}

void CallCoordinator::sharePanelDidHide(const QPointF& point) {
    ISharePanelWindowController* panel = sharePanelWindowController();
    if (!panel) {
        return;
    }
    const QWidget* window = panel->window();
    // A point still inside the window does not hide it. For a window at (100, 100) that is 200
    // wide and 50 high, (150, 120) keeps it open and (350, 120) hides it. Both must be in the same
    // coordinates as the window's geometry.
    if (window && QRectF(window->geometry()).contains(point)) {
        return;
    }
    hideSharePanelWindow();
}

void CallCoordinator::sharePanelDidShow() {
    showSharePanelWindow();
}

void CallCoordinator::sharePanelDidPressHangup() {
    panelWindowDidPressHangup();
}

void CallCoordinator::sharePanelDidPressAudioInput() {
    panelWindowDidPressAudioInput();
}

void CallCoordinator::sharePanelDidPressAudioOutput() {
    panelWindowDidPressAudioOutput();
}

void CallCoordinator::sharePanelDidPressVideo() {
    panelWindowDidPressVideo();
}

void CallCoordinator::sharePanelDidPressAnnotation() {
    if (const auto& sharing = screenSharing_.controller) {
        // Flips what the controller reports now, so there is no second copy of the state here to
        // fall out of step.
        sharing->setIsAnnotationActive(!sharing->isAnnotationActive());
    }
}

void CallCoordinator::sharePanelDidPressRecording() {
    if (const auto model = viewModel()) {
        model->didPressRecordingButton();
    }
}

void CallCoordinator::sharePanelDidPressShareScreen() {
    if (const auto& sharing = screenSharing_.controller) {
        sharing->stopSharing();
    }
}

void CallCoordinator::activateMainWindow() {
    // Used ahead of the self view, participants and keypad buttons: what they change appears in
    // the main window, which may be covered while the screen is shared.
    if (const auto delegate = delegate_.lock()) {
        delegate->becomeActiveAppWindow();
    }
}

void CallCoordinator::sharePanelDidPressPIP() {
    activateMainWindow();
    if (const auto model = viewModel()) {
        model->didPressSelfViewButton();
    }
}

void CallCoordinator::sharePanelDidPressParticipants() {
    activateMainWindow();
    if (const auto model = viewModel()) {
        model->didPressParticipantsButton();
    }
}

void CallCoordinator::sharePanelDidPressKeypad() {
    activateMainWindow();
    if (const auto model = viewModel()) {
        model->didPressKeypadButton();
    }
}

// Takes down what may be open round the call view; parts that are not open are passed over, so it
// can run more than once. The recording window goes before the mini window, because
// hideMiniCallWindow would move a still open one back to the call view.
void CallCoordinator::closePopups() {
    stopSpeechToText();
    hideCallRecordingWindow();
    hideMiniCallWindow();
    hideMeetingInfoPanel();
    if (keypad_) {
        keypad_->hide();
    }
    showSecurityPinPopup(false);
    showRoomNumberPopup(false);
    // Emptied before the dialog is hidden, since hideErrorDialog opens the next waiting message
    // and would put up a new dialog during the cleanup.
    queuedErrors_.clear();
    hideErrorDialog();
    hideMutedStateAlert();
    for (const auto& hint : std::set(hints_)) {
        hideHint(*hint);
    }
}

QString CallCoordinator::errorMessage() const {
    return errorDialog_ ? errorDialog_->messageText() : QString();
}

ErrorPopupDialogViewController* CallCoordinator::errorDialog() const {
    return errorDialog_ ? errorDialog_->rootViewController() : nullptr;
}

void CallCoordinator::showErrorDialogWithMessage(const QString& message) {
    ORVO_DCHECK_GUI_THREAD();
    if (!errorDialog_) {
        openErrorDialog(message);
        return;
    }
    // Kept for after the open one; a repeat of a kept message is folded.
    if (errorDialog_->messageText() == message ||
        std::find(queuedErrors_.begin(), queuedErrors_.end(), message) != queuedErrors_.end()) {
        return;
    }
    // The limit counts waiting messages and not the one on screen, so at most kMaxQueuedErrors + 1
    // are held. What goes beyond it is dropped, and its text is not logged.
    if (static_cast<int>(queuedErrors_.size()) >= kMaxQueuedErrors) {
        ORVO_APP_LOG(kInfo, QStringLiteral("Error dropped: too many errors waiting"));
        return;
    }
    queuedErrors_.push_back(message);
}

void CallCoordinator::openErrorDialog(const QString& message) {
    // Has no parent, so this class must free it: hideErrorDialog does so on a later turn, and the
    // destructor does if the dialog is still open.
    auto* coordinator = new ErrorPopupDialogCoordinator();
    coordinator->setDelegate(static_cast<ErrorRelay*>(errorRelay_.get()));
    errorDialog_ = coordinator;
    showPanel(coordinator->createRootViewControllerWithMessageText(message));
}

void CallCoordinator::hideErrorDialog() {
    ORVO_DCHECK_GUI_THREAD();
    if (!errorDialog_) {
        return;
    }
    // Called from the dialog's own buttons: both go on a later turn.
    dropPanel(errorDialog_->rootViewController());
    errorDialog_->deleteLater();
    // Cleared before the next message is opened, because openErrorDialog writes the new
    // coordinator into the same member.
    errorDialog_ = nullptr;
    if (!queuedErrors_.empty()) {
        // Copied before pop_front, which destroys the element that front() refers to. With A on
        // screen and B and C waiting, closing A opens B and leaves C.
        const QString next = queuedErrors_.front();
        queuedErrors_.pop_front();
        openErrorDialog(next);
    }
}

void CallCoordinator::showMutedStateAlertWithAudioMuted(bool audioMuted, bool videoMuted,
                                                        bool audioOnly) {
    ORVO_DCHECK_GUI_THREAD();
    if (!mutedCoordinator_) {
        mutedCoordinator_ = std::make_unique<MuteStatusPopupCoordinator>(
            qobject_cast<AppSettings*>(appSettings_.data()), clock_);
        mutedCoordinator_->setDelegate(weakSelf<MuteStatusPopupCoordinatorDelegate>());
    }
    // The coordinator is kept but the popup is built anew each time, so it shows the flags of this
    // call. The old one is dropped first, or two would be on screen.
    dropPanel(mutedPopup_);
    mutedPopup_ = mutedCoordinator_->createRootViewController(audioMuted, videoMuted, audioOnly);
    showPanel(mutedPopup_);
}

void CallCoordinator::hideMutedStateAlert() {
    dropPanel(mutedPopup_);
    mutedPopup_ = nullptr;
}

void CallCoordinator::muteStatusPopupShouldClose() {
    hideMutedStateAlert();
}

std::vector<CallHintInfoPopupCoordinator*> CallCoordinator::hintPopups() const {
    // Bare pointers for a quick look: hints_ remains the owner, and hideHint can end their life on
    // a later turn, so they must not be stored.
    std::vector<CallHintInfoPopupCoordinator*> result;
    for (const auto& hint : hints_) {
        result.push_back(hint.get());
    }
    return result;
}

void CallCoordinator::showHint(unsigned type, CallHintInfoPopupCoordinator::SetupHandler handler) {
    auto hint = std::make_shared<CallHintInfoPopupCoordinator>(type);
    hint->setDelegate(weakSelf<CallHintInfoPopupCoordinatorDelegate>());
    // Several hints can be open at once, even of the same type. The set owns the hint, as its
    // delegate link leads only from the hint to this object.
    hints_.insert(hint);
    showPanel(hint->createRootViewControllerWithSetupHandler(std::move(handler)));
}

void CallCoordinator::hideHint(CallHintInfoPopupCoordinator& coordinator) {
    for (auto it = hints_.begin(); it != hints_.end(); ++it) {
        // Found by address, since the popup reports itself by reference. One that is no longer in
        // the set is ignored, so a second report of the same close does nothing.
        if (it->get() == &coordinator) {
            if (QWidget* view = coordinator.rootViewController()) {
                if (const auto host = panelHost_.lock()) {
                    host->hidePanel(view);
                } else {
                    view->hide();
                }
            }
            // The popup owns its frame and may be reporting its close.
            deleteLater(*it);
            hints_.erase(it);
            return;
        }
    }
}

void CallCoordinator::showDeviceDetectedHintPopupWithDeviceNames(const QStringList& names) {
    if (names.isEmpty()) {
        return;
    }
    // Only the first name is shown: for "A" and "B" the hint names "A".
    showHint(kHintDeviceDetected,
             CallHintInfoPopupCoordinator::deviceDetectedSetupHandler(names.front()));
}

void CallCoordinator::showAudioInputMutedByHostHint() {
    ORVO_APP_LOG(kDebug, QString());
    showHint(kHintInfo, CallHintInfoPopupCoordinator::hostMuteSetupHandler(true));
}

void CallCoordinator::showAudioInputUnmutedByHostHint() {
    ORVO_APP_LOG(kDebug, QString());
    showHint(kHintInfo, CallHintInfoPopupCoordinator::hostMuteSetupHandler(false));
}

void CallCoordinator::showAudioInputAskUnmuteByHostHint() {
    ORVO_APP_LOG(kDebug, QString());
    // Repeated requests from the host do not pile up: while one such question is open, a new one
    // is ignored. The two plain mute hints have no such check.
    for (const auto& hint : hints_) {
        if (hint->popupType() == kHintUnmuteRequest) {
            return;
        }
    }
    showHint(kHintUnmuteRequest, {});
}

void CallCoordinator::callHintInfoPopupCoordinatorShouldCloseWithResult(
    CallHintInfoPopupCoordinator& coordinator, unsigned result) {
    // Read before the hint is hidden, after which it is only waiting to be destroyed. The hint
    // closes whatever the result; the result only decides whether something follows.
    const unsigned type = coordinator.popupType();
    hideHint(coordinator);
    if (result != kHintAccepted) {
        return;
    }
    // Accepting the host's request unmutes the microphone, and accepting a detected device opens
    // the settings. A plain information hint has no action, even when accepted.
    if (type == kHintUnmuteRequest && session_) {
        session_->setAudioInputMuted(false);
    } else if (type == kHintDeviceDetected) {
        if (const auto model = viewModel()) {
            model->didPressSettingsButton();
        }
    }
}

void CallCoordinator::showCallQualityDialog() {
    ORVO_DCHECK_GUI_THREAD();
    if (callQualityDialog_ && callQualityDialog_->isVisible()) {
        ORVO_APP_LOG(4, QStringLiteral("Call quality coordinator already exists!"));
        return;
    }
    // The dialog frame and the survey in it have separate lives: hideCallQualityDialog hides the
    // frame for another use but gives up the survey, which is then built again here.
    if (!callQualityDialog_) {
        auto* dialog = new QDialog(root_);
        //% "Call Quality"
        dialog->setWindowTitle(qtTrId("CallUI_Call_Quality"));
        new QVBoxLayout(dialog);
        dialog->layout()->setContentsMargins(0, 0, 0, 0);
        callQualityDialog_ = dialog;
    }
    if (!callQuality_) {
        callQuality_ = std::make_unique<CallQualityCoordinator>(
            qobject_cast<AppSettings*>(appSettings_.data()));
        callQuality_->setDelegate(weakSelf<CallQualityCoordinatorDelegate>());
        // The number is taken when the survey is made, and is empty without a session.
        callQuality_->setCallNumber(session_ ? session_->remoteURLDisplayAddress() : QString());
        callQuality_->setFeedbackManager(feedback());
        callQualityDialog_->layout()->addWidget(callQuality_->createRootViewController());
    }
    callQualityDialog_->show();
}

void CallCoordinator::hideCallQualityDialog() {
    if (callQualityDialog_) {
        callQualityDialog_->hide();
    }
    // An ordinary case: forceHangup comes through here at every hang-up, whether or not the survey
    // was shown.
    if (!callQuality_) {
        ORVO_APP_LOG(kInfo, QStringLiteral("Call quality coordinator is already nil!"));
        return;
    }
    // May be called from the survey's own buttons.
    callQuality_.release()->deleteLater();
}

void CallCoordinator::didCloseCallQualityDialog() {
    // Finishes the hang-up that didSelectHangup left open for the survey: forceHangup closes the
    // dialog and tells the delegate.
    forceHangup();
}

void CallCoordinator::windowDidChangeVisibleOclusion(bool visible) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isVisible: %1").arg(visible ? 1 : 0));
    // While a hang-up is under way, changes in visibility must not bring up the mini window.
    if (ignoreWindowOcclusion_) {
        return;
    }
    // A closed window stays hidden until it is opened again.
    if (!visible) {
        mainWindowHidden_ = true;
    }
    // A report of true does not clear mainWindowHidden_; only didOpenWindow does. After false and
    // then true the flag is still set, and the model alone decides whether the mini window stays.
    checkMiniWindowVisibilityIgnoringOcclusion(false);
}

void CallCoordinator::didDidEnterFullScreen() {
    if (root_) {
        root_->viewModel()->didEnterFullScreen();
    }
}

void CallCoordinator::didExitFullScreen() {
    if (root_) {
        root_->viewModel()->didExitFullScreen();
    }
}

}  // namespace orvo
