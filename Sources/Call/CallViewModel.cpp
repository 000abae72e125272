/*
 * Keeps a call's window in step with its session: status reports, recording notifications,
 * settings changes and button presses come in, and calls on the view, the coordinator and the
 * session go out. The session and the program's services are reached through two adapters defined
 * first. The constructor registers with the session, didLoadView gives the view its first state
 * and starts observing, and an established call starts a one-second timer that refreshes the
 * title. Hanging up clears session_, so the methods test it before use, as they do the view and
 * the coordinator. Apart from one worker thread, which posts its result back, the work belongs on
 * the GUI thread.
 */
#include "Call/CallViewModel.h"

#include <QVariant>

#include <ZVME/ZVMEMediaControls.h>

#include <exception>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/LocalizationManager.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVParticipant.h"
#include "App/Bridge/ZVRecordingManager.h"
#include "App/Bridge/ZVRecordingNotificationService.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/PlatformHelpers.h"

namespace orvo {
namespace {

constexpr int kInfo = 6;
constexpr auto kSecond = std::chrono::milliseconds(1000);

// Forwards to a controller it shares ownership of. The controller itself is taken to be non-null,
// which makeCallViewModelSession ensures, but its inner session can be absent, so the methods that
// reach through it test for that.
class ControllerSession final : public CallViewModelSession {
public:
    explicit ControllerSession(std::shared_ptr<CallSessionController> c) : c_(std::move(c)) {}

    void addObserver(const std::shared_ptr<CallSessionObserver>& o) override { c_->addObserver(o); }
    void removeObserver(const CallSessionObserver* o) override { c_->removeObserver(o); }
    bool isConference() const override { return c_->isConference(); }
    bool isPresentationOnly() const override { return c_->isPresentationOnly(); }
    bool isAudioOnly() const override { return c_->isAudioOnly(); }
    bool isVideoMuted() const override { return c_->isVideoMuted(); }
    bool isAudioInputMuted() const override { return c_->isAudioInputMuted(); }
    bool isAudioOutputMuted() const override { return c_->isAudioOutputMuted(); }
    bool isRoomLocked() const override { return c_->isRoomLocked(); }
    bool isIncomingPresentationActive() const override {
        return c_->isIncomingPresentationActive();
    }
    bool isOutgoingPresentationActive() const override {
        return c_->isOutgoingPresentationActive();
    }
    bool isReceivingVideo() const override { return c_->isReceivingVideo(); }
    bool isCallActive() const override { return c_->isCallActive(); }
    // A controller without a session counts as finished, so a caller need not tell the two apart.
    bool isCallFinished() const override { return !c_->session() || c_->isCallFinished(); }
    QString remoteDisplayName() const override { return c_->remoteDisplayName(); }
    QString remoteURLDisplayAddress() const override { return c_->remoteURLDisplayAddress(); }
    bool hasCallView() const override { return c_->session() && c_->session()->callView(); }
    bool hasChatInterface() const override {
        return c_->session() && c_->session()->chatInterface();
    }
    bool hasSpeechToTextInterface() const override {
        return c_->session() && c_->session()->speechToTextInterface();
    }
    bool isAnyParticipantRecording() const override {
        if (!c_->session()) {
            return false;
        }
        // One participant in state 1 is enough to answer true; null entries are passed over.
        for (const ZVParticipantPtr& p : c_->session()->participants()) {
            if (p && p->recordingState() == 1) {
                return true;
            }
        }
        return false;
    }
    void setAudioInputMuted(bool muted) override { c_->setAudioInputMuted(muted); }
    void setVideoMuted(bool muted) override { c_->setVideoMuted(muted); }
    void hangup() override { c_->hangup(); }
    void shutdown() override { c_->shutdown(); }
    bool isRecordingEnabled() const override { return c_->isRecordingEnabled(); }
    bool isRecordingStarted() const override { return c_->isRecordingStarted(); }
    bool isRecordingActive() const override { return c_->isRecordingActive(); }
    bool isRecordingPaused() const override { return c_->isRecordingPaused(); }
    void startRecording() override { c_->startRecording(); }
    void stopRecording() override { c_->stopRecording(); }
    void pauseRecording() override { c_->pauseRecording(); }
    void resumeRecording() override { c_->resumeRecording(); }
    void setEnableActiveSpeakerHighlighting(bool e) override {
        c_->setEnableActiveSpeakerHighlighting(e);
    }
    void setEnableParticipantTagging(bool e) override { c_->setEnableParticipantTagging(e); }
    void setLanguageSpeaking(const std::optional<QString>& s, const std::optional<QString>& t,
                             const std::optional<QString>& x) override {
        c_->setLanguageSpeaking(s, t, x);
    }

private:
    std::shared_ptr<CallSessionController> c_;
};

// Wraps the program-wide objects, any of which may be null: the methods then do nothing or answer
// with an empty path, false or no value. The recording manager and the localization manager are
// raw pointers that this class does not own, so they must outlive it.
class ProgramServices final : public CallViewModelServices {
public:
    ProgramServices(ZVMediaControls* media, ZVRecordingManager* recording,
                    LocalizationManager* localization)
        : engine_(media ? media->mediaControls() : nullptr),
          recording_(recording),
          localization_(localization) {}

    // The wrapper is bound to the GUI thread: the worker reaches the engine.
    void setEnableAudioInputLevel(bool enable) override {
        if (!engine_) {
            return;
        }
        // startMediaAccessCheck calls this on its own thread, where an exception leaving the
        // thread function would end the program.
        try {
            engine_->setEnableAudioInputLevel(enable);
        } catch (const std::exception& e) {
            ORVO_APP_LOG(2, QStringLiteral("input level switch failed: %1").arg(e.what()));
        }
    }
    bool isMicrophoneAuthorized() const override {
        return ZVMediaControls::isMicrophoneAuthorized();
    }
    bool isCameraAuthorized() const override { return ZVMediaControls::isCameraAuthorized(); }
    QString recordingStorageRoot() const override {
        return recording_ ? recording_->storageRoot() : QString();
    }
    // Success is read from the error slot staying empty. Without a manager the answer is false,
    // which keeps showRecordingFolderAlert from trying the recording again.
    bool setRecordingStorageRoot(const QString& folder) override {
        if (!recording_) {
            return false;
        }
        std::optional<AppError> error;
        recording_->setStorageRoot(folder, &error);
        return !error;
    }
    void showAlert(const QString& title, const QString& message, const QString& caption,
                   const QString& firstButtonTitle, Handler firstButtonHandler,
                   const QString& secondButtonTitle) override {
        AlertMessagesController::showAlertWithTitle(title, message, caption, firstButtonTitle,
                                                    std::move(firstButtonHandler),
                                                    secondButtonTitle, {}, QString(), {});
    }
    void showErrorAlert(const AppError& error) override {
        AlertMessagesController::showErrorAlert(error, {});
    }
    std::optional<QString> chooseDirectoryFrom(const QString& folder) override {
        const std::optional<QUrl> url = orvo::chooseDirectoryFrom(folder);
        if (!url) {
            return std::nullopt;
        }
        return url->toLocalFile();
    }
    std::optional<QString> currentTranslationLanguage() const override {
        return localization_ ? localization_->currentTranslationLanguage() : std::nullopt;
    }
    std::optional<QString> currentLanguage() const override {
        return localization_ ? localization_->currentLanguage() : std::nullopt;
    }

private:
    // Taken on the GUI thread; the worker uses it.
    std::shared_ptr<ZVMEMediaControls> engine_;
    ZVRecordingManager* recording_;
    LocalizationManager* localization_;
};

// Gives 0 when the notification carries no recording info or a value of another type. The code
// that reads the result tests for 1 and 2, so 0 switches no indicator on.
int recordingStateOf(const Notification& n) {
    const QVariant info = n.userInfo.value(QString::fromLatin1(kZVRecordingServiceKeyInfo));
    return info.canConvert<ZVRecordingNotificationInfo>()
               ? info.value<ZVRecordingNotificationInfo>().state()
               : 0;
}

}  // namespace

// Drops fractions and turns negative input, and NaN, into zero. 3725.9 becomes 3725 seconds: 3725
// / 3600 is 1, the remaining 125 seconds hold 2 minutes, and 5 are left, giving 01:02:05. Hours
// are not wrapped at 24 and may take more than two digits.
QString stringFromDuration(double seconds) {
    const qint64 s = seconds > 0 ? static_cast<qint64>(seconds) : 0;
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

// A null controller gives a null session, which the view model's constructor accepts as having no
// call.
std::shared_ptr<CallViewModelSession> makeCallViewModelSession(
    std::shared_ptr<CallSessionController> controller) {
    if (!controller) {
        return nullptr;
    }
    return std::make_shared<ControllerSession>(std::move(controller));
}

std::shared_ptr<CallViewModelServices> makeCallViewModelServices(
    ZVMediaControls* mediaControls, ZVRecordingManager* recordingManager,
    LocalizationManager* localizationManager) {
    return std::make_shared<ProgramServices>(mediaControls, recordingManager, localizationManager);
}

// With no clock passed in, clock_ is set from ownClock_, so the class must declare ownClock_ ahead
// of it, because members are initialised in declaration order. Without a session the constructor
// stops early and the input and output flags keep their defaults.
CallViewModel::CallViewModel(std::shared_ptr<CallViewModelSession> session, AppClock* clock,
                             GuiExecutor* executor, std::shared_ptr<CallViewModelServices> services)
    : session_(std::move(session)),
      ownClock_(clock ? nullptr : std::make_unique<QtAppClock>()),
      clock_(clock ? *clock : *ownClock_),
      executor_(executor),
      services_(std::move(services)) {
    ORVO_DCHECK_GUI_THREAD();
    if (!session_) {
        return;
    }
    // An aliasing pointer: it shares the count of anchor_ but points at this object, so holding it
    // neither owns nor deletes the view model. Weak copies expire once the last share of anchor_
    // is gone.
    session_->addObserver(std::shared_ptr<CallSessionObserver>(anchor_, this));
    ORVO_APP_LOG(kInfo, QStringLiteral("isConference:%1").arg(session_->isConference() ? 1 : 0));
    // The session speaks of muted and the view of on, hence the negations. didLoadView hands these
    // flags to the view later.
    videoInputOn_ = !session_->isVideoMuted();
    audioInputOn_ = !session_->isAudioInputMuted();
    audioOutputOn_ = !session_->isAudioOutputMuted();
    selfStateAudioInputOn_ = audioInputOn_;
    ORVO_APP_LOG(kInfo, QStringLiteral(" chat interface %1 available")
                            .arg(session_->hasChatInterface() ? QString() : QStringLiteral("NOT")));
}

CallViewModel::~CallViewModel() {
    // The worker posts with this object as context: it ends first.
    if (worker_.joinable()) {
        worker_.join();
    }
    // Given up before the observers are removed, so weak copies made from it can already expire.
    // The removals below go by the object's address and do not need it.
    anchor_.reset();
    if (screenSharingController_) {
        screenSharingController_->removeObserver(this);
    }
    if (session_) {
        session_->removeObserver(this);
    }
    stopAudioInputTimer();
    stopCallDurationTimer();
    // The observers' callbacks capture this object, so they must not stay registered after it is
    // gone.
    for (const auto& token : tokens_) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}

// Brings a new view to its starting state, then starts the observers and the access check. Call it
// once: addObservers adds its registrations each time it runs. It also works without a view, in
// which case the flags and observers are still set up.
void CallViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    const auto v = view();
    if (v) {
        v->setSTTControlsHidden(true);
    }
    const bool presentationOnly = session_ && session_->isPresentationOnly();
    const bool audioOnly = session_ && session_->isAudioOnly();
    if (v) {
        // A presentation-only call hides the layout buttons, while an audio-only call shows them
        // disabled.
        v->setLayoutButtonsVisible(!presentationOnly);
        v->setVideoButtonHidden(presentationOnly);
        v->setLayoutButtonsEnabled(!audioOnly && !presentationOnly);
        v->setupVideoViewWithPIPSize(pipViewSize());
        v->setLayoutState(LayoutStateAuto);
        v->setZoomableState(ZoomableStateNone);
        v->setAudioInputOn(audioInputOn_);
        v->setAudioOutputOn(audioOutputOn_);
        v->setVideoOn(videoInputOn_);
        v->setFullscreenButtonOn(windowFullscreen_);
    }
    disableButtons();
    if (screenSharingController_) {
        screenSharingController_->start();
    }
    if (v) {
        // The loading view stays up until handleEstablishedState takes it down.
        v->enableLoadingMode(true);
        v->showLoadingView();
    }
    updateCallProgress();
    roomLocked_ = session_ && session_->isRoomLocked();
    if (v) {
        v->setRoomLockedState(roomLocked_);
    }
    addObservers();
    startMediaAccessCheck();
    // Stored here without telling the session. onAppSettingsChanged compares later values with
    // these and passes on the differences. The settings are phrased as disabled, so each is
    // negated.
    if (appSettings_) {
        timeCounterOn_ = !appSettings_->isShowTimeCounterDisabled();
        highlightActiveSpeakerOn_ = !appSettings_->isHighlightActiveSpeakerDisabled();
        tagUsersOn_ = !appSettings_->isTagUsersDisabled();
    }
    if (v) {
        v->setShowTimeCounterOn(false);
    }
}

void CallViewModel::addObservers() {
    if (screenSharingController_) {
        screenSharingController_->addObserver(
            std::shared_ptr<ScreenSharingObserver>(anchor_, this));
    }
    auto& center = NotificationCenter::defaultCenter();
    tokens_.push_back(center.observe(QString::fromLatin1(kAppSettingsChangedNotification), this,
                                     [this](const Notification& n) { onAppSettingsChanged(n); }));
    // Registers for one recording notification. The member pointer says which field remembers the
    // last state, and that field is written before updateRecordingStatus reads it. The inner
    // callback copies the pointer, so it stays valid after this helper is gone.
    const auto recording = [this](const char* name, int CallViewModel::*last) {
        tokens_.push_back(NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(name), this, [this, last](const Notification& n) {
                if (last) {
                    this->*last = recordingStateOf(n);
                }
                updateRecordingStatus(n);
            }));
    };
    recording(ZVLocalRecordingStateChanged, &CallViewModel::lastLocalRecordingState_);
    recording(ZVConferenceRecordingStateChanged, &CallViewModel::lastConferenceRecordingState_);
    // No field for participants: updateRecordingStatus asks the session about them instead.
    recording(ZVParticipantRecordingStateChanged, nullptr);
    recording(ZVRemoteRecordingStateChanged, &CallViewModel::lastRemoteRecordingState_);
}

// Runs at most once for an object, because a std::thread stays joinable after its function has
// ended and is joined only in the destructor.
void CallViewModel::startMediaAccessCheck() {
    if (!executor_ || !services_ || !session_ || worker_.joinable()) {
        return;
    }
    // Read on this thread and copied into the worker, so the worker does not touch session_, which
    // the GUI thread may clear.
    const bool audioOnly = session_->isAudioOnly();
    // The services and the executor outlive this object, which joins the
    // worker before it goes.
    worker_ = std::thread([this, audioOnly, services = services_.get(), executor = executor_] {
        services->setEnableAudioInputLevel(audioOnly);
        // Everything that uses the session goes back to the GUI thread. A hang-up may have come in
        // between, so session_ is tested again there.
        executor->post(this, [this] {
            if (!session_ || !services_) {
                return;
            }
            // Missing permission mutes the input; granted permission leaves the current setting
            // alone and does not unmute.
            if (!services_->isMicrophoneAuthorized()) {
                session_->setAudioInputMuted(true);
            }
            if (!services_->isCameraAuthorized()) {
                session_->setVideoMuted(true);
            }
        });
    });
}

void CallViewModel::callSessionControllerDidChangeCallStatus(CallSessionController&, int status,
                                                             int state, int, const QVariantMap&) {
    didChangeCallStatus(status, state);
}

// Acts on a status report from the session. Reports that arrive after a hang-up are ignored, as
// session_ is gone by then.
void CallViewModel::didChangeCallStatus(int status, int state) {
    ORVO_DCHECK_GUI_THREAD();
    if (hungUp_) {
        return;
    }
    switch (status) {
        case 0:
        case 3:
        case 9:
        case 10:
            // Only stores the base text. The window shows it at the next updateWindowTitle, which
            // comes with status 1 or a tick of the duration timer.
            updateWindowTitleBase();
            break;
        case 1:
            updateWindowTitle();
            if (state == kCallStateEstablished) {
                updateEstablishedState();
                showMutedStateAlertIfNessesary();
            }
            break;
        case 5:
        case 6:
            handleOnHold(true);
            break;
        case 7:
            handleOnHold(false);
            break;
        case 8:
            // hangup only schedules its work, so the timer is stopped here at once and not a turn
            // later.
            hangup();
            stopCallDurationTimer();
            break;
        default:
            break;
    }
    // Stored after the switch, so a handler called inside it still sees the previous status.
    // handleEstablishedState depends on this: coming from status 5 or 6, it finds that value and
    // clears the hold indicator. updateCallProgress needs the new one and so runs last.
    currentCallState_ = state;
    currentCallStatus_ = status;
    // The answer may have named the far party.
    updateCallProgress();
}

void CallViewModel::handleOnHold(bool on) {
    if (const auto v = view()) {
        v->setOnHoldIndicatorVisible(on);
    }
}

// Holds the first established report back for a second. It raises the counter from 0 to 1, and if
// the counter is still 1 when the shot fires, the report is handled then. A second report within
// that second is handled at once and makes the counter 2, so the delayed shot does nothing. Later
// reports are handled directly.
void CallViewModel::updateEstablishedState() {
    if (establishedCounter_ < 1) {
        clock_.singleShot(kSecond, this, [this] {
            if (establishedCounter_ == 1 && !hungUp_) {
                ORVO_APP_LOG(kInfo, QStringLiteral("ESTABLISHED_CALL"));
                handleEstablishedState();
            }
        });
    } else {
        handleEstablishedState();
    }
    ++establishedCounter_;
}

// Turns the window from loading to a running call. It can run several times in one call, as every
// further established report leads here, so a step added to it must bear repeating.
void CallViewModel::handleEstablishedState() {
    const auto v = view();
    if (v) {
        v->enableLoadingMode(false);
        v->hideLoadingView();
    }
    updateButtonsForCallState();
    startCallDurationTimerIfNeeded();
    if (session_) {
        // Read once, so the layout choices below agree with each other even if videoInputDidUpdate
        // changes something in between.
        const bool incoming = session_->isIncomingPresentationActive();
        if (session_->isPresentationOnly()) {
            if (incoming) {
                updateIncomingPresentationScreenLayout();
            } else if (v) {
                v->showPresentationOnlyViewWithSharingStatus(
                    session_->isOutgoingPresentationActive());
            }
        } else {
            videoInputDidUpdate();
        }
        // The video update may have ended the session.
        if (session_ && !session_->isPresentationOnly()) {
            const bool receiving = session_->isReceivingVideo();
            const bool audioOnly = session_->isAudioOnly();
            const bool conference = session_->isConference();
            if (v) {
                // An incoming presentation counts as a picture even in an audio-only call: with
                // both true, the audio-only view is hidden.
                if (incoming || !audioOnly) {
                    v->hideAudioOnlyView();
                } else {
                    v->showAudioOnlyView();
                }
            }
            if (receiving) {
                if (incoming) {
                    updateIncomingPresentationScreenLayout();
                } else if (!session_->hasCallView() && !miniCallView_) {
                    // Attaches the main video view only if the session has no call view yet and
                    // miniCallView_ is not set, so an existing attachment is not replaced. Without
                    // a view of its own, null is passed.
                    setCallView(v ? v->primaryVideoView() : nullptr);
                }
                if ((incoming || !audioOnly) && !conference && v) {
                    v->hideCameraOffView();
                }
            } else if ((incoming || !audioOnly) && !conference && v) {
                // Nothing is being received. Outside conferences the camera-off view then stands
                // in for the picture, unless a presentation is coming in, which needs the space.
                if (incoming) {
                    v->hideCameraOffView();
                } else {
                    v->showCameraOffView();
                }
            }
        }
    }
    if (const auto c = coordinator()) {
        c->didEstablishCall();
    }
    setupMiniCallVideo();
    updateSpeechToTextControls();
    // Set before updateCallProgress, which reads it to report Connected. Nothing here resets it
    // afterwards; a finished call is recognised by other signs.
    successfulCall_ = true;
    updateCallProgress();
    // An established call that comes while the last stored status is 5 or 6 has left hold, so the
    // indicator goes.
    if (currentCallStatus_ == 5 || currentCallStatus_ == 6) {
        handleOnHold(false);
    }
}

void CallViewModel::updateSpeechToTextControls() {
    if (const auto v = view()) {
        v->setSTTControlsHidden(!session_ || !session_->hasSpeechToTextInterface());
    }
}

// Put off through a zero-delay shot, so that a caller such as didChangeCallStatus, which goes on
// to use the session, is done before performHangup drops it. The flag keeps a second request from
// scheduling another shot.
void CallViewModel::hangup() {
    ORVO_DCHECK_GUI_THREAD();
    if (hungUp_ || hangupScheduled_) {
        return;
    }
    hangupScheduled_ = true;
    clock_.singleShot(std::chrono::milliseconds(0), this, [this] { performHangup(false); });
}

// Works at once, inside the caller's stack. If an ordinary hang-up is already scheduled, its shot
// later finds hungUp_ set and returns.
void CallViewModel::forceHangup() {
    ORVO_DCHECK_GUI_THREAD();
    performHangup(true);
}

void CallViewModel::didPressHangupButton() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QString());
    hangup();
}

void CallViewModel::performHangup(bool forced) {
    // A second request (a second press before the window closes, or the
    // finished status after a forced hang-up) does nothing.
    if (hungUp_) {
        return;
    }
    // Set before anything else is called: ending the session may bring status reports back into
    // this object, and didChangeCallStatus and performHangup both return on this flag.
    hungUp_ = true;
    ORVO_APP_LOG(kInfo, QStringLiteral(" isForced = %1")
                            .arg(forced ? QStringLiteral("YES") : QStringLiteral("NO")));
    if (const auto c = coordinator()) {
        // Told while session_ is still set; didSelectHangup follows once it is gone.
        c->willHangup();
    }
    stopAudioInputTimer();
    stopCallDurationTimer();
    // The local copy keeps the session alive through the steps below, whatever happens to the
    // member meanwhile.
    const auto session = session_;
    if (session) {
        session->hangup();
        if (forced) {
            session->shutdown();
        }
    }
    disableButtons();
    if (const auto v = view()) {
        v->setHangupButtonEnabled(false);
    }
    if (session) {
        session->removeObserver(this);
    }
    // Cleared only after the observer is removed. updateCallProgress on the next line then finds
    // no session and reports Finished.
    session_.reset();
    updateCallProgress();
    disconnectVideoViews();
    if (const auto c = coordinator()) {
        c->didSelectHangup();
    }
    if (screenSharingController_) {
        screenSharingController_->stop();
    }
    if (windowListMonitor_) {
        windowListMonitor_->stop();
    }
}

void CallViewModel::updateWindowTitleBase() {
    // The display address: the PIN of the remote URL never reaches a title.
    const QString address = session_ ? session_->remoteURLDisplayAddress() : QString();
    // Without a session, or with an empty address, the title is the program's name alone.
    windowTitleBase_ =
        address.isEmpty() ? QStringLiteral("Orvo") : QStringLiteral("Orvo - %1").arg(address);
}

// Works the progress out afresh from session_, the stored status and successfulCall_, so it can be
// called after any change. Finished wins over Connected, and Connected over Ringing: status 3 in a
// call that has already been established still shows Connected.
void CallViewModel::updateCallProgress() {
    const auto v = view();
    if (!v) {
        return;
    }
    // Without a session the name last shown stays in place. An empty display name falls back to
    // the address.
    if (session_) {
        const QString name = session_->remoteDisplayName();
        v->setRemotePartyName(name.isEmpty() ? session_->remoteURLDisplayAddress() : name);
    }
    CallProgress progress = CallProgress::Connecting;
    if (!session_ || currentCallStatus_ == 8) {
        progress = CallProgress::Finished;
    } else if (successfulCall_) {
        progress = CallProgress::Connected;
    } else if (currentCallStatus_ == 3) {
        progress = CallProgress::Ringing;
    }
    v->setCallProgress(progress);
}

// After 65 seconds the base text is followed by four spaces and (00:01:05). With the time counter
// off, the base stands alone.
void CallViewModel::updateWindowTitle() {
    QString title = windowTitleBase_;
    if (timeCounterOn_) {
        title += QStringLiteral("    (%1)").arg(stringFromDuration(callDuration_));
    }
    if (const auto v = view()) {
        v->setWindowTitle(title);
    }
}

// An established call can be reported more than once; a running timer is left alone so that the
// count does not start again. A timer id of 0 means that none is running.
void CallViewModel::startCallDurationTimerIfNeeded() {
    if (callDurationTimer_ != 0) {
        return;
    }
    callDuration_ = 0;
    callDurationTimer_ = clock_.repeating(kSecond, this, [this] { durationTimerCallback(); });
}

// Setting the id back to 0 makes a repeated call harmless, as when status 8 stops the timer and
// performHangup does so again.
void CallViewModel::stopCallDurationTimer() {
    if (callDurationTimer_ != 0) {
        clock_.cancel(callDurationTimer_);
        callDurationTimer_ = 0;
    }
}

// Counts ticks, not elapsed clock time. The recording count moves only while the last local
// recording state is 1 and otherwise holds its value until setViewRecordingButton resets it: 100
// ticks with 40 of them in state 1 give 100 and 40.
void CallViewModel::durationTimerCallback() {
    callDuration_ += 1;
    if (lastLocalRecordingState_ == 1) {
        recordingDuration_ += 1;
        if (const auto v = view()) {
            //% "Recording"
            v->setRecordingDurationText(
                QStringLiteral("%1 %2").arg(qtTrId("RecordingStartToggleButton_ToolTip"),
                                            stringFromDuration(recordingDuration_)));
        }
    }
    updateWindowTitle();
    // The timer doubles as a poll, so a change of the video inputs that no other call brought
    // along is picked up at the next tick.
    followVideoInputs();
}

// Updates the video only if the inputs differ from those last applied. appliedVideoInputs_ is
// empty until something has been applied, and its test must stand ahead of the dereference.
void CallViewModel::followVideoInputs() {
    if (session_ && appliedVideoInputs_ && *appliedVideoInputs_ != currentVideoInputs() &&
        !session_->isPresentationOnly()) {
        videoInputDidUpdate();
    }
}

// Only passes the wish on. The button changes its look when didEnterFullScreen or
// didExitFullScreen reports the result.
void CallViewModel::didPressFullScreenButton() {
    if (const auto c = coordinator()) {
        c->didSelectToggleFullScreen();
    }
}

void CallViewModel::didEnterFullScreen() {
    // Remembered even without a view, so didLoadView can set the button correctly for a view that
    // comes later.
    windowFullscreen_ = true;
    if (const auto v = view()) {
        v->setFullscreenButtonOn(true);
    }
}

void CallViewModel::didExitFullScreen() {
    windowFullscreen_ = false;
    if (const auto v = view()) {
        v->setFullscreenButtonOn(false);
    }
}

// --- recording, speech to text and settings ---

void CallViewModel::didPressRecordingButton() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QString());
    if (!session_ || !session_->isRecordingEnabled()) {
        return;
    }
    // Starts or stops according to the session's own state. The button is not touched here;
    // didChangeRecordingState updates it from what the session then reports. The folder alert's
    // retry also comes through this method.
    if (session_->isRecordingStarted()) {
        session_->stopRecording();
    } else {
        session_->startRecording();
    }
}

void CallViewModel::didPressPlayPause() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QString());
    // Pausing needs an active recording; without one the press is dropped.
    if (!session_ || !session_->isRecordingActive()) {
        return;
    }
    if (session_->isRecordingPaused()) {
        session_->resumeRecording();
    } else {
        session_->pauseRecording();
    }
}

bool CallViewModel::isInRecordingState() const {
    return session_ && session_->isRecordingActive() && !session_->isRecordingPaused();
}

void CallViewModel::callSessionControllerDidChangeRecordingState(
    CallSessionController&, const std::optional<AppError>& error) {
    didChangeRecordingState(error);
}

// Refreshes the buttons first, even when an error came along, so that after a refused start they
// show the session's real state behind the alert.
void CallViewModel::didChangeRecordingState(const std::optional<AppError>& error) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        setViewRecordingButton(session_->isRecordingStarted(), session_->isRecordingEnabled(),
                               session_->isRecordingPaused());
    }
    if (!error) {
        return;
    }
    // The code is compared together with its domain, because the same number may mean something
    // else in another domain.
    if (error->domain == QLatin1String(kCallSessionRecordingErrorDomain) && error->code == 2) {
        // Only a folder that cannot be used offers another; an unknown
        // refusal is told as it is.
        showRecordingFolderAlert();
    } else if (services_) {
        services_->showErrorAlert(*error);
    }
}

// The play and pause button appears only while recording is both on and enabled, and it reads as
// on while not paused. The same condition decides whether the coordinator shows or hides the
// recording window.
void CallViewModel::setViewRecordingButton(bool on, bool enabled, bool paused) {
    if (const auto v = view()) {
        v->setRecordingOn(on);
        v->setRecordingButtonEnabled(enabled);
        v->showPlayPauseButton(on && enabled);
        v->setPlayPauseOn(!paused);
    }
    if (on && enabled) {
        if (const auto c = coordinator()) {
            c->showCallRecordingWindow();
        }
    } else {
        // The next recording counts from 00:00:00 again. The reset depends on the on and enabled
        // flags, not on the paused one.
        recordingDuration_ = 0;
        if (const auto c = coordinator()) {
            c->hideCallRecordingWindow();
        }
    }
}

void CallViewModel::showRecordingFolderAlert() {
    if (!services_) {
        return;
    }
    const QString folder = services_->recordingStorageRoot();
    // The alert's handler may run after this object is gone, so it holds a guarded pointer rather
    // than a plain one.
    QPointer<CallViewModel> self(this);
    //% "Recording Folder Unavailable"
    const QString title = qtTrId("Recording_Filesystem_Error_Title");
    //% "Recordings cannot be saved in the folder \"%1\"."
    const QString message = qtTrId("Recording_Filesystem_Error_Message").arg(folder);
    //% "Choose another folder to save recordings in, or cancel the recording."
    const QString caption = qtTrId("Recording_Filesystem_Error_Caption");
    //% "Choose Folder…"
    const QString choose = qtTrId("WarningDialog_Choose_Path_Button_Text");
    //% "Cancel"
    const QString cancel = qtTrId("WarningDialog_Cancel_Button_Text");
    services_->showAlert(
        title, message, caption, choose,
        [self, folder] {
            if (!self || !self->services_) {
                return;
            }
            const std::optional<QString> chosen = self->services_->chooseDirectoryFrom(folder);
            // Tested again because the object may have been deleted while the folder was being
            // chosen. The order matters: no choice, or no object, must stop the evaluation before
            // the services are used.
            if (!chosen || !self || !self->services_->setRecordingStorageRoot(*chosen)) {
                return;
            }
            // Tries again a second later through the button's own path, which checks the session
            // afresh in case the call has ended by then.
            self->clock_.singleShot(kSecond, self, [self] {
                if (self) {
                    self->didPressRecordingButton();
                }
            });
        },
        cancel);
}

void CallViewModel::updateRecordingStatus(const Notification& notification) {
    if (notification.userInfo.isEmpty()) {
        return;
    }
    // Three sources count as remote recording, and one of them is enough: the participants, asked
    // anew each time, and the last remote and conference states, remembered from their own
    // notifications.
    const bool remote = (session_ && session_->isAnyParticipantRecording()) ||
                        lastRemoteRecordingState_ == 1 || lastConferenceRecordingState_ == 1;
    if (const auto v = view()) {
        // The first and third flags come from the same field, compared with 1 and with 2, so they
        // are never both true.
        v->showRecordingIndicatorLocal(lastLocalRecordingState_ == 1, remote,
                                       lastLocalRecordingState_ == 2);
    }
}

void CallViewModel::callSessionControllerDidChangeParticipantState(CallSessionController&) {
    didChangeParticipantState();
}

// A participant change can touch the audio state, the count and the speech-to-text controls, so
// all are refreshed before the coordinator hears of it.
void CallViewModel::didChangeParticipantState() {
    ORVO_DCHECK_GUI_THREAD();
    audioInputDidUpdate();
    updateParticipantsCount();
    updateSpeechToTextControls();
    if (const auto c = coordinator()) {
        c->didUpdateParticipantState();
    }
}

void CallViewModel::didPressShowHideSpeechToTextButton() {
    const auto v = view();
    if (!v) {
        return;
    }
    // Read before the change, so both the log and the new state are its opposite: a visible panel
    // logs NO and is hidden.
    const bool visible = v->isSpeechToTextPanelVisible();
    ORVO_APP_LOG(
        kInfo,
        QStringLiteral("isShow: %1").arg(visible ? QStringLiteral("NO") : QStringLiteral("YES")));
    v->setSpeechToTextPanelVisible(!visible);
}

void CallViewModel::willChangeSpeechToTextViewStateTo(bool visible) {
    if (const auto c = coordinator()) {
        c->willChangeSpeechToTextViewStateTo(visible);
    }
}

void CallViewModel::didChangeSpeechToTextViewState() {
    if (const auto c = coordinator()) {
        c->didChangeSpeechToTextViewState();
    }
}

void CallViewModel::didSwitchToSimplifiedUI() {
    if (const auto c = coordinator()) {
        c->didSwitchToSimplifiedUI();
    }
}

void CallViewModel::didSwitchBackFromSimplifiedUI() {
    if (const auto c = coordinator()) {
        c->didSwitchBackFromSimplifiedUI();
    }
}

// Reads the display settings again whatever key changed, and looks at the key only for the
// language. A changed time counter setting shows in the title at its next update.
void CallViewModel::onAppSettingsChanged(const Notification& notification) {
    const QString key = AppSettings::changedKey(notification);
    if (appSettings_) {
        timeCounterOn_ = !appSettings_->isShowTimeCounterDisabled();
        const bool highlight = !appSettings_->isHighlightActiveSpeakerDisabled();
        // The session is called only on a real difference, so an unrelated settings change does
        // not send it the same value again. The new value is kept even without a session.
        if (highlight != highlightActiveSpeakerOn_) {
            highlightActiveSpeakerOn_ = highlight;
            if (session_) {
                session_->setEnableActiveSpeakerHighlighting(highlight);
            }
        }
        const bool tag = !appSettings_->isTagUsersDisabled();
        if (tag != tagUsersOn_) {
            tagUsersOn_ = tag;
            if (session_) {
                session_->setEnableParticipantTagging(tag);
            }
        }
    }
    // The key Unknown is treated as though the language might have changed too.
    if (key == QLatin1String("Unknown") ||
        key == QLatin1String(kAppSettingsTranslationLanguageKey)) {
        std::optional<QString> language =
            services_ ? services_->currentTranslationLanguage() : std::nullopt;
        // Falls back from the translation language to the current language. With no translation
        // language and de as the current one, the session gets de for both of its first arguments;
        // with neither, it gets no value for both.
        if (!language && services_) {
            language = services_->currentLanguage();
        }
        if (session_) {
            session_->setLanguageSpeaking(language, language, std::nullopt);
        }
    }
}

// The panel's coordinate goes straight to the coordinator. Nothing is stored, so without a
// coordinator the event is lost.
void CallViewModel::screenSharingControllerDidHideSharePanel(IScreenSharingController*,
                                                             const QPointF& coordinate) {
    if (const auto c = coordinator()) {
        c->sharePanelDidHide(coordinate);
    }
}

void CallViewModel::screenSharingControllerDidShowSharePanel(IScreenSharingController*) {
    if (const auto c = coordinator()) {
        c->sharePanelDidShow();
    }
}

}  // namespace orvo
