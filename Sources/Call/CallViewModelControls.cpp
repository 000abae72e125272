// The call window's buttons, meters, network icon, device hints, host mute
// and the PIN and room popups.
#include <QVariant>

#include <algorithm>
#include <exception>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVParticipant.h"
#include "Call/CallViewModel.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {
namespace {

// Level passed to `ORVO_APP_LOG` for the ordinary trace lines here; the exception handler in the
// camera path passes 3 instead.
constexpr int kInfo = 6;
// Period of the microphone level meter: ten readings a second while its timer runs.
constexpr auto kAudioInputInterval = std::chrono::milliseconds(100);
constexpr auto kStatisticInterval = std::chrono::milliseconds(10000);
// Quiet time that must pass after the last device notification before the devices are listed.
constexpr auto kDeviceListDelay = std::chrono::milliseconds(200);
// Compared with the `remotePeerType` entry of a pending-action notification to choose the room
// popup over the PIN popup.
constexpr int kRoomNumberPeerType = 5;
// This and the next constant are matched against the `code` entry in `onUserActionComplete`; other
// codes leave both popups as they are.
constexpr int kRoomNumberNeededCode = 410;
constexpr int kSecurityPinNeededCode = 411;

void logMethod(const char* method) {
    ORVO_APP_LOG(kInfo, QString::fromLatin1(method));
}

}  // namespace

// Takes effect once: a null source is refused, and after the first accepted one later calls return
// early, so the observers below are registered a single time and the source isn't swapped during
// the life of the object.
void CallViewModel::setControlsSource(std::shared_ptr<ControlsSource> source) {
    ORVO_DCHECK_GUI_THREAD();
    if (controls_ || !source) {
        return;
    }
    // Stored before anything else because `updateStats` at the end returns at once without
    // `controls_`.
    controls_ = std::move(source);
    auto& center = NotificationCenter::defaultCenter();
    // Shared by the two device notifications: a change of the list and a change of the selection
    // both lead to a new listing, and `updateDeviceList` merges bursts of them.
    const auto devices = [this](const Notification&) { updateDeviceList(); };
    controlsTokens_.push_back(
        center.observe(QString::fromLatin1(ZVEngineDeviceListChangedNotification), this, devices));
    controlsTokens_.push_back(center.observe(
        QString::fromLatin1(ZVEngineDeviceSelectionChangedNotification), this, devices));
    controlsTokens_.push_back(
        center.observe(QString::fromLatin1(kZVConferencePendingUserActionNotification), this,
                       [this](const Notification& n) { onPendingUserAction(n); }));
    controlsTokens_.push_back(
        center.observe(QString::fromLatin1(kZVConferenceUserActionCompleteNotification), this,
                       [this](const Notification& n) { onUserActionComplete(n); }));
    controlsTokens_.push_back(center.observe(
        QString::fromLatin1(kZVConferenceActiveSpeakerDidStateChangedNotification), this,
        [this](const Notification& n) {
            // `value<>()` yields a null pointer when the key is absent or holds another type. That
            // becomes an empty name below, which hides the speaker view.
            const auto participant =
                n.userInfo.value(QString::fromLatin1(kZVConferenceParticipantKey))
                    .value<ZVParticipantPtr>();
            showActiveSpeakerName(participant ? participant->displayName() : QString());
        }));
    // Starting point for the host mute handler, which shows a hint only when the host's state
    // differs from this field.
    selfStateAudioInputOn_ = audioInputOn_;
    updateDeviceList();
    createUpdateTimer();
    // Called directly so that the first sample is taken now, not after the first ten-second tick.
    updateStats();
}

// Recomputes the button states from the session and the source, keeping nothing between calls, so
// it can be repeated after a state change. It needs session, source and view together; if one is
// missing, the buttons stay as they were.
void CallViewModel::updateButtonsForCallState() {
    ORVO_DCHECK_GUI_THREAD();
    const auto v = view();
    if (!session_ || !controls_ || !v) {
        return;
    }
    const bool R = session_->isReceivingVideo();
    const bool C = session_->isConference();
    const bool O = session_->isPresentationOnly();
    const bool A = session_->isAudioOnly();
    const bool K = controls_->isConferenceActive();
    const bool I = session_->isIncomingPresentationActive();
    const bool S = controls_->canStartOutgoingPresentation();
    const bool E = session_->isRecordingEnabled();
    // In a conference the media buttons wait until it is active; in a direct call they need only
    // that the call isn't presentation-only. Example: a conference with K false gives false here,
    // while a direct call with O false gives true whatever K is.
    const bool media = C ? (K && !O) : !O;
    const bool presentation = !A && I && (C || R);
    const bool recording = E && !O;
    const bool participants = C && K;
    const bool background = !A && !O;
    const bool chat = C && K && !O;
    const bool layouts = C && K && !A && !O;

    v->setShareScreenButtonEnabled(S);
    v->setKeypadButtonEnabled(true);
    v->setSettingsButtonEnabled(true);
    // Visibility follows O alone, while enabling follows the stricter conditions above, so a
    // layout button can be visible but disabled, for instance before the conference becomes
    // active.
    v->setLayoutButtonsVisible(!O);
    v->setSideBySideButtonsVisible(!O);
    v->setSwitchScreenButtonVisible(!O);
    v->setSideBySideButtonsEnabled(presentation);
    v->setSwitchScreenButtonEnabled(presentation);
    v->setRecordingButtonEnabled(recording);
    v->setParticipantsButtonEnabled(participants);
    v->setBackgroundButtonEnabled(background);
    v->setChatButtonEnabled(chat);
    v->setAudioInputButtonEnabled(media);
    v->setAudioOutputButtonEnabled(media);
    v->setShowMediaControlsButtonEnabled(media);
    v->setVideoButtonEnabled(media);
    v->setLayoutButtonsEnabled(layouts);
    v->setAllowedLayoutButtonTags(controls_->availableLayoutStates());
    v->setSelfViewButtonVisible(!O);
    ORVO_APP_LOG(
        kInfo, QStringLiteral(" UI state: RecordingButtonEnabled = %1, ParticipantsButtonEnabled = "
                              "%2, BackgroundButtonEnabled = %3, ChatButtonEnabled = %4, "
                              "AudioInputButtonEnabled = %5, AudioOutputButtonEnabled = %6, "
                              "ShowMediaControlsButtonEnabled = %7, VideoButtonEnabled = %8, "
                              "LayoutButtonsEnabled = %9, SelfViewButtonVisible = %10")
                   .arg(int(recording))
                   .arg(int(participants))
                   .arg(int(background))
                   .arg(int(chat))
                   .arg(int(media))
                   .arg(int(media))
                   .arg(int(media))
                   .arg(int(media))
                   .arg(int(layouts))
                   .arg(int(!O)));
}

// Needs only a view, so it works without a session or a source. The next
// `updateButtonsForCallState` that passes its checks sets the enabled states from the call again.
void CallViewModel::disableButtons() {
    const auto v = view();
    if (!v) {
        return;
    }
    logMethod("disablePrimaryButtons");
    v->setSideBySideButtonsEnabled(false);
    v->setSwitchScreenButtonEnabled(false);
    v->setVideoButtonEnabled(false);
    v->setAudioInputButtonEnabled(false);
    v->setShowMediaControlsButtonEnabled(false);
    v->setAudioOutputButtonEnabled(false);
    v->setShareScreenButtonEnabled(false);
    v->setLayoutButtonsEnabled(false);
    v->setSettingsButtonEnabled(false);
    v->setParticipantsButtonEnabled(false);
    v->setBackgroundButtonEnabled(false);
    v->setChatButtonEnabled(false);
    v->setKeypadButtonEnabled(false);
    v->setRecordingButtonEnabled(false);
    v->setSelfViewButtonEnabled(false);
}

// Refreshes the one button that depends on an outgoing presentation, with the same query as
// `updateButtonsForCallState`, and leaves the other buttons alone.
void CallViewModel::callSessionControllerDidChangePresentationState(CallSessionController&) {
    if (const auto v = view(); v && controls_) {
        v->setShareScreenButtonEnabled(controls_->canStartOutgoingPresentation());
    }
}

// Activation is an input to the media, participants, chat and layout conditions, so the whole set
// is computed again.
void CallViewModel::callSessionControllerConferenceDidBecomeActive(CallSessionController&) {
    ORVO_APP_LOG(kInfo, QStringLiteral("conference did become active"));
    updateButtonsForCallState();
}

// Common end point of the mute callbacks: derives `audioInputOn_` from the source and the session,
// then brings the meter and the button in line. The callbacks' own arguments aren't used for it.
void CallViewModel::audioInputDidUpdate() {
    if (!session_ || !controls_) {
        return;
    }
    // Both conditions must hold: a session that isn't muted still counts as off while the
    // microphone isn't authorized.
    audioInputOn_ = controls_->isMicrophoneAuthorized() && !session_->isAudioInputMuted();
    // The level meter is driven from here in audio-only calls; in other calls this method leaves
    // the timer as it is.
    if (session_->isAudioOnly()) {
        if (audioInputOn_) {
            startAudioInputTimer();
        } else {
            stopAudioInputTimer();
        }
    }
    if (const auto v = view()) {
        v->setAudioInputOn(audioInputOn_);
    }
}

void CallViewModel::callSessionControllerDidChangeConferenceMuteAllState(CallSessionController&) {
    audioInputDidUpdate();
}

void CallViewModel::callSessionControllerDidChangeAudioMuteState(CallSessionController&,
                                                                 bool muted) {
    audioInputDidUpdate();
    // Taken from the argument, not from `audioInputOn_`. The host mute handler compares against
    // it, so a change already recorded here with the same value brings no hint there.
    selfStateAudioInputOn_ = !muted;
}

// The zoom reset applies to whichever participant changed, while the microphone state is refreshed
// only when that participant is the user.
void CallViewModel::callSessionControllerDidChangeConferenceParticipant(
    CallSessionController&, const ZVParticipantPtr& participant, int mediaMode, int) {
    if (mediaMode == 2 || mediaMode == 4) {
        if (const auto v = view()) {
            v->resetZoom();
        }
    }
    if (participant && participant->isSelf()) {
        audioInputDidUpdate();
    }
}

void CallViewModel::didPressAudioInputButton() {
    ORVO_DCHECK_GUI_THREAD();
    logMethod(__func__);
    if (!session_ || !controls_) {
        return;
    }
    if (controls_->isMicrophoneAuthorized()) {
        // Passing the current on state toggles it: on (true) asks for muted, off (false) asks for
        // unmuted. The field isn't flipped here; `audioInputDidUpdate` sets it when the session
        // reports the change.
        session_->setAudioInputMuted(audioInputOn_);
        return;
    }
    // Without authorization nothing can be switched on, so the button is set to off before the
    // denial is reported.
    if (const auto v = view()) {
        v->setAudioInputOn(false);
    }
    controls_->microphoneAccessDenied();
}

void CallViewModel::didPressAudioOutputButton() {
    ORVO_DCHECK_GUI_THREAD();
    logMethod(__func__);
    // Unlike the input, the output state is kept by this field itself: it flips on each press, and
    // view and source are both told from it. The source takes a muted flag, hence the negation.
    audioOutputOn_ = !audioOutputOn_;
    if (const auto v = view()) {
        v->setAudioOutputOn(audioOutputOn_);
    }
    if (controls_) {
        controls_->setAudioOutputMuted(!audioOutputOn_);
    }
}

// Asks without blocking: the answer comes back on the GUI thread, and a press
// while a request is out is ignored.
bool CallViewModel::checkVideoInputState() {
    if (!controls_ || cameraAccessPending_) {
        return false;
    }
    cameraAccessPending_ = true;
    // The answer may come on any thread, after this object went: it checks
    // the anchor on the GUI thread.
    controls_->requestAccessForCamera(
        [this, alive = std::weak_ptr<int>(anchor_), executor = executor_](bool granted) {
            // Built on whatever thread the reply comes on, but run through the executor. `this` is
            // only carried along here; no member may be read before the anchor check inside has
            // passed.
            auto answer = [this, alive, granted] {
                if (!alive.lock()) {
                    return;
                }
                // Cleared before the branches, so a press is accepted again after a denial, a
                // vanished session or an exception alike.
                cameraAccessPending_ = false;
                if (!granted) {
                    videoInputOn_ = false;
                    if (const auto v = view()) {
                        v->setVideoOn(false);
                    }
                    if (controls_) {
                        controls_->cameraAccessDenied();
                    }
                    return;
                }
                // Checked again because the session may have gone while the request was out.
                if (!session_ || !controls_) {
                    return;
                }
                // Read when the answer arrives, not at the press, so the toggle works from the
                // current state. With sending false the calls below are
                // `escalateToVideoCall(true)` and `setVideoMuted(false)`; with sending true both
                // arguments are reversed.
                const bool sending = controls_->isSendingVideo();
                const auto v = view();
                if (v) {
                    // Blocks further presses while the change is under way. On success this lambda
                    // doesn't enable the button again; `updateButtonsForCallState` does so on its
                    // next run if media is allowed.
                    v->setVideoButtonEnabled(false);
                }
                // If the escalation throws, `setVideoMuted` is skipped. The handler then enables
                // the button again and shows the sending state from before the attempt.
                try {
                    controls_->escalateToVideoCall(!sending);
                    session_->setVideoMuted(sending);
                } catch (const std::exception&) {
                    ORVO_APP_LOG(3, QStringLiteral("*** video button exception caught ***"));
                    if (v) {
                        v->setVideoButtonEnabled(true);
                        v->setVideoOn(sending);
                    }
                }
            };
            // Uses the captured copy, since the `executor_` member can't be read once this object
            // is gone.
            if (executor) {
                executor->Post(std::move(answer));
            }
        });
    return true;
}

void CallViewModel::didPressVideoButton() {
    ORVO_DCHECK_GUI_THREAD();
    logMethod(__func__);
    checkVideoInputState();
}

void CallViewModel::didPressShowMediaControls() {
    if (const auto v = view()) {
        v->toggleShowMediaControls();
    }
}

void CallViewModel::startAudioInputTimer() {
    // A handle of 0 means no timer. The check lets `audioInputDidUpdate` call this on each update
    // without stacking a second repeating timer.
    if (audioInputTimer_ == 0) {
        audioInputTimer_ =
            clock_.repeating(kAudioInputInterval, this, [this] { updateAudioInputValue(); });
    }
}

void CallViewModel::stopAudioInputTimer() {
    clock_.cancel(audioInputTimer_);
    // Must be reset after cancelling, otherwise `startAudioInputTimer` would take the old handle
    // for a running timer.
    audioInputTimer_ = 0;
}

void CallViewModel::updateAudioInputValue() {
    // Asked on each tick; while the source declines, the meter keeps its last value.
    if (!controls_ || !controls_->enableAudioInputLevel()) {
        return;
    }
    // Clamped so that the view gets a value from 0.0 to 1.0: a level of -40 gives 0.6, -130 is
    // raised to -100 and gives 0.0, and 5 is lowered to 0 and gives 1.0.
    const int level = std::clamp(controls_->audioInputLevel(), -100, 0);
    if (const auto v = view()) {
        v->setAudioInputLevel((level + 100) / 100.0);
    }
}

void CallViewModel::createUpdateTimer() {
    if (statisticTimer_ == 0) {
        statisticTimer_ = clock_.repeating(kStatisticInterval, this, [this] { updateStats(); });
    }
}

void CallViewModel::destroyUpdateTimer() {
    clock_.cancel(statisticTimer_);
    statisticTimer_ = 0;
}

// Runs once from `setControlsSource` and then on each tick of the statistics timer.
void CallViewModel::updateStats() {
    ORVO_DCHECK_GUI_THREAD();
    if (!session_ || !controls_) {
        return;
    }
    const auto sample = controls_->packetLostFractionData();
    // Without a sample the previous data and the icon stay as they are.
    if (!sample) {
        return;
    }
    packetLostFractionData_ = sample;
    updateNetworkIndicator();
}

// The worst stream decides.
void CallViewModel::updateNetworkIndicator() {
    if (!packetLostFractionData_) {
        return;
    }
    const auto& d = *packetLostFractionData_;
    // The values are fractions, so they are scaled to percent before the comparison. Example:
    // 0.004, 0.012, 0 and 0.02 have the maximum 0.02, which is 2.0 percent and therefore Poor.
    const double worst =
        std::max({d.rxAudioValue, d.txAudioValue, d.rxVideoValue, d.txVideoValue}) * 100.0;
    // Stays None only when none of the tests below holds, as when all four values are negative.
    // One negative value among others is hidden by the maximum.
    NetworkIndicatorStatus status = NetworkIndicatorStatusNone;
    // Tested from the highest limit down, so each lower branch needs only its own lower bound: Bad
    // from 3, Poor from 1 up to 3, Good from 0 up to 1.
    if (worst >= 3) {
        status = NetworkIndicatorStatusBad;
    } else if (worst >= 1) {
        status = NetworkIndicatorStatusPoor;
    } else if (worst >= 0) {
        status = NetworkIndicatorStatusGood;
    }
    // The view is told only when the class changes: a move from 1.2 to 2.5 percent stays Poor and
    // sets no image.
    if (status == previouslNetworkIndicatorStatus_) {
        return;
    }
    previouslNetworkIndicatorStatus_ = status;
    if (const auto v = view()) {
        v->setNetworkIndicatorImage(status);
    }
}

// Restarts the delay on each call, so a burst ends in one listing. With notifications at 0 and 150
// ms, the first timer is cancelled and the listing starts at about 350 ms.
void CallViewModel::updateDeviceList() {
    clock_.cancel(deviceListTimer_);
    deviceListTimer_ = clock_.singleShot(kDeviceListDelay, this, [this] {
        // The single shot has fired, so the handle is cleared before a later `updateDeviceList`
        // could cancel it.
        deviceListTimer_ = 0;
        updateDeviceListDeferred();
    });
}

// One listing at a time, off the GUI thread: one asked for while another is
// out runs once that has been taken, with the devices of then. The names are
// compared on the GUI thread with the list stored last.
void CallViewModel::updateDeviceListDeferred() {
    if (!controls_ || !executor_) {
        return;
    }
    // Set and cleared on the GUI thread only, so no lock is needed. Several requests during one
    // listing collapse into a single rerun.
    if (deviceListing_) {
        deviceListAgain_ = true;
        return;
    }
    // Its last step was the post that has run: the join is at once.
    if (devicesWorker_.thread.joinable()) {
        // A finished thread still has to be joined: assigning a new `std::thread` over a joinable
        // one ends the program.
        devicesWorker_.thread.join();
    }
    deviceListing_ = true;
    // The source and the executor outlive the worker, which the destructor
    // joins while this object still stands.
    devicesWorker_.thread = std::thread([this, source = controls_, executor = executor_] {
        // Runs on the worker thread, so it uses only the captured source. The members are left to
        // the posted step below.
        const QStringList names = source->enumerateAllAvailableDeviceNames();
        executor->post(this, [this, names] {
            deviceListing_ = false;
            // The first listing only sets the baseline; devices already present then bring no
            // hint.
            const bool first = !availableDeviceNames_.has_value();
            QStringList added;
            for (const auto& name : names) {
                // Keeps a name that is new and not yet collected, so two devices with the same
                // name are announced once. With A and B stored, a listing of A, B, C, C gives just
                // C.
                if (!first && !availableDeviceNames_->contains(name) && !added.contains(name)) {
                    added.push_back(name);
                }
            }
            // Replaces the whole set instead of adding to it, so a device that was removed and
            // comes back counts as new again.
            availableDeviceNames_ = QSet<QString>(names.begin(), names.end());
            // The flag is cleared before the rerun starts, so a request made during that rerun is
            // recorded afresh. `deviceListing_` is already false here, which lets the call
            // through.
            if (std::exchange(deviceListAgain_, false)) {
                updateDeviceListDeferred();
            }
            if (!added.isEmpty()) {
                if (const auto c = coordinator()) {
                    c->showDeviceDetectedHintPopupWithDeviceNames(added);
                }
            }
        });
    });
}

// Presents the alert at most once while `mutedStatusAlertIsPresented_` is set, and not for
// presentation-only sessions, without settings, or when the user chose to skip the warning.
void CallViewModel::showMutedStateAlertIfNessesary() {
    ORVO_DCHECK_GUI_THREAD();
    if (mutedStatusAlertIsPresented_ || !session_ || session_->isPresentationOnly() ||
        !appSettings_ || appSettings_->isSkipMediaMutedWarning()) {
        return;
    }
    // Both settings are stated negatively: true means joining muted is disabled. They are inverted
    // again when passed to the coordinator as audio and video muted.
    const bool ja = appSettings_->isJoinAudioMutedDisabled();
    const bool jv = appSettings_->isJoinVideoMutedDisabled();
    const bool audioOnly = session_->isAudioOnly();
    // Video counts only when the call has it. With ja true and jv false, an audio-only call shows
    // nothing, while a video call shows the alert with audio muted false and video muted true.
    if (!ja || (!jv && !audioOnly)) {
        mutedStatusAlertIsPresented_ = true;
        if (const auto c = coordinator()) {
            c->showMutedStateAlertWithAudioMuted(!ja, !jv, audioOnly);
        }
    }
}

void CallViewModel::callSessionControllerDidChangeAudioMuteStateByHost(CallSessionController&,
                                                                       bool muted) {
    if (!session_) {
        return;
    }
    ORVO_APP_LOG(kInfo, QStringLiteral("isMute = %1; engine muted = %2, self state = %3, conerence "
                                       "muted = %4")
                            .arg(int(muted))
                            .arg(int(!audioInputOn_))
                            .arg(int(selfStateAudioInputOn_))
                            .arg(int(session_->isAudioInputMuted())));
    const auto c = coordinator();
    // Hints appear only on a change against the recorded state. Starting from on, a first
    // muted=true shows the hint and records off; a second muted=true matches neither branch.
    if (muted && selfStateAudioInputOn_) {
        if (c) {
            c->showAudioInputMutedByHostHint();
        }
        // Recorded even without a coordinator, so the state keeps following the host when no hint
        // can be shown.
        selfStateAudioInputOn_ = false;
    } else if (!muted && !selfStateAudioInputOn_) {
        if (c) {
            c->showAudioInputUnmutedByHostHint();
        }
        selfStateAudioInputOn_ = true;
    }
}

// Unmuting by the host only when the user allowed it; otherwise the user is
// asked.
void CallViewModel::callSessionControllerDidAskChangeAudioMuteStateByHost(CallSessionController&,
                                                                          bool muted) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isMute = %1").arg(int(muted)));
    // Only a request to unmute needs an answer here; one to mute ends after the log line.
    if (muted || !session_) {
        return;
    }
    const auto c = coordinator();
    // Missing settings count as no permission, so the microphone isn't opened without asking.
    if (appSettings_ && appSettings_->isUnmutingByHostAllowed()) {
        ORVO_APP_LOG(kInfo, QStringLiteral("unmute by host allowed"));
        session_->setAudioInputMuted(false);
        if (c) {
            c->showAudioInputUnmutedByHostHint();
        }
        return;
    }
    ORVO_APP_LOG(kInfo, QStringLiteral("unmute by host NOT allowed - ask user"));
    if (c) {
        c->showAudioInputAskUnmuteByHostHint();
    }
}

// Chooses the popup by peer type. A missing or non-numeric entry converts to 0, which isn't the
// room type, so the PIN popup is the default.
void CallViewModel::onPendingUserAction(const Notification& n) {
    const auto c = coordinator();
    if (!c) {
        return;
    }
    // The keypad is hidden before either popup is shown.
    c->didSelectHideKeypad();
    if (n.userInfo.value(QStringLiteral("remotePeerType")).toInt() == kRoomNumberPeerType) {
        c->showRoomNumberPopup(true);
    } else {
        c->showSecurityPinPopup(true);
    }
}

void CallViewModel::onUserActionComplete(const Notification& n) {
    const auto c = coordinator();
    if (!c) {
        return;
    }
    bool ok = false;
    const int code = n.userInfo.value(QStringLiteral("code")).toInt(&ok);
    // A missing code or one that isn't a number is ignored, so it can't be mistaken for a result
    // of 0.
    if (!ok) {
        return;
    }
    // The two codes each ask for a different entry. The other popup is closed first, so the user
    // moves from room number to PIN, or back, without both being open.
    if (code == kSecurityPinNeededCode) {
        c->showRoomNumberPopup(false);
        c->didSelectHideKeypad();
        c->showSecurityPinPopup(true);
    } else if (code == kRoomNumberNeededCode) {
        c->showSecurityPinPopup(false);
        c->didSelectHideKeypad();
        c->showRoomNumberPopup(true);
    }
}

// An empty name hides the speaker view. Otherwise the name is set before the view is shown, so it
// doesn't appear with the previous speaker's name.
void CallViewModel::showActiveSpeakerName(const QString& name) {
    const auto v = view();
    if (!v) {
        return;
    }
    if (!name.isEmpty()) {
        v->setActiveSpeakerName(name);
        v->showActiveSpeakerView(true);
    } else {
        v->showActiveSpeakerView(false);
    }
}

void CallViewModel::updateParticipantsCount() {
    const auto v = view();
    if (!v) {
        return;
    }
    //% "Participants"
    QString caption = qtTrId("ParticipantsPanelCaption_Text");
    // Without a source the count is 0 and the plain caption is used. A count of 5 gives the
    // caption followed by "(5)".
    const int count = controls_ ? controls_->participantCount() : 0;
    if (count > 0) {
        caption = QStringLiteral("%1 (%2)").arg(caption).arg(count);
    }
    v->setParticipantsButtonTitle(caption);
}

void CallViewModel::callSessionControllerDidChangeConferenceLockState(CallSessionController&) {
    if (!session_) {
        return;
    }
    // Read from the session and kept even when there is no view to show it.
    roomLocked_ = session_->isRoomLocked();
    if (const auto v = view()) {
        v->setRoomLockedState(roomLocked_);
    }
}

void CallViewModel::didPressSettingsButton() {
    logMethod(__func__);
    // The session is required because the settings are opened according to whether the call is
    // presentation-only.
    if (const auto c = coordinator(); c && session_) {
        c->didSelectSettings(session_->isPresentationOnly());
    }
}

void CallViewModel::didPressBackgroundButton() {
    logMethod(__func__);
    if (const auto c = coordinator()) {
        c->didSelectBackgroundWithPreviewState(previewState_);
    }
}

void CallViewModel::didPressChatButton() {
    if (const auto c = coordinator()) {
        c->didSelectChat();
    }
}

void CallViewModel::didPressParticipantsButton() {
    logMethod(__func__);
    if (const auto c = coordinator()) {
        c->didSelectParticipants();
    }
}

void CallViewModel::didPressKeypadButton() {
    logMethod(__func__);
    if (const auto c = coordinator()) {
        c->didSelectShowKeypad();
    }
}

// While the far end presents, sharing waits: an alert without a feedback
// button says so.
void CallViewModel::didPressShareScreenButton() {
    logMethod(__func__);
    const auto v = view();
    if (v) {
        // Sets the button from the actual sharing state, whatever the press did to its look;
        // without a sharing controller it shows off.
        v->setSharingOn(screenSharingController_ && screenSharingController_->isSharing());
    }
    // Checked before the coordinator is asked, and the return below applies even when there is no
    // `services_` to show the alert, so the share picker isn't requested during an incoming
    // presentation.
    if (session_ && session_->isIncomingPresentationActive()) {
        if (services_) {
            //% "Screen Sharing Unavailable"
            const QString title = qtTrId("WarningDialog_Sharing_Active_Title");
            //% "Another participant is sharing. Try again when the sharing ends."
            const QString message = qtTrId("WarningDialog_Sharing_Active_Try_Later_Text");
            services_->showAlert(title, message, QString(), QString(), nullptr, QString());
        }
        return;
    }
    if (const auto c = coordinator()) {
        c->didSelectShareScreen();
    }
}

void CallViewModel::didCopyLink() {
    logMethod(__func__);
    if (const auto v = view()) {
        //% "Link copied"
        v->showFlashMessageWithText(qtTrId("ManageParticipantsConversationLinkCopiedButton_Text"));
    }
}

}  // namespace orvo
