/*
 * Routes the share panel's presses and feeds the call's recording state back to the panel. Presses
 * go through tell to the coordinator, except recording and pause, which act on the session
 * directly. The session has to be set before didLoadView, which registers this object as its
 * observer. After that, a recording change arrives as a callback that rereads the session and
 * updates the view delegate.
 */
#include "ScreenSharing/SharePanelViewModel.h"

#include "App/Bridge/AppLog.h"
#include "Call/CallViewModel.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;

}  // namespace

SharePanelViewModel::SharePanelViewModel() = default;

SharePanelViewModel::~SharePanelViewModel() {
    // Observer pointers handed out share anchor_'s count, so weak copies of them expire here,
    // before the removal below.
    anchor_.reset();
    if (session_ && observing_) {
        session_->removeObserver(this);
    }
}

void SharePanelViewModel::setCallSessionController(std::shared_ptr<CallViewModelSession> session) {
    ORVO_DCHECK_GUI_THREAD();
    // Must run before session_ is replaced, while the old session can still be reached. The new
    // one gets no observer until didLoadView runs again.
    if (session_ && observing_) {
        session_->removeObserver(this);
        observing_ = false;
    }
    session_ = std::move(session);
}

void SharePanelViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    if (!session_) {
        return;
    }
    if (!observing_) {
        // The aliasing constructor counts on anchor_ but points at this, so the pointer never owns
        // the view model.
        session_->addObserver(std::shared_ptr<CallSessionObserver>(anchor_, this));
        observing_ = true;
    }
    if (viewDelegate_) {
        viewDelegate_->setParticipantsEnabled(session_->isConference());
    }
}

template <class Press>
void SharePanelViewModel::tell(Press press) {
    ORVO_DCHECK_GUI_THREAD();
    // The lock keeps the coordinator alive through the call; once it is gone, the press is
    // dropped.
    if (const auto coordinator = coordinatorDelegate_.lock()) {
        ((*coordinator).*press)();
    }
}

void SharePanelViewModel::didPressVideoButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressVideo);
}

void SharePanelViewModel::didPressAudioInputButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressAudioInput);
}

void SharePanelViewModel::didPressAudioOutputButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressAudioOutput);
}

void SharePanelViewModel::didPressAnnotationButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressAnnotation);
}

void SharePanelViewModel::didPressShareScreenButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressShareScreen);
}

void SharePanelViewModel::didPressHangupButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressHangup);
}

void SharePanelViewModel::didPressPIPButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressPIP);
}

void SharePanelViewModel::didPressParticipantsButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressParticipants);
}

void SharePanelViewModel::didPressKeypadButton() {
    tell(&SharePanelViewModelCoordinatorDelegate::didPressKeypad);
}

void SharePanelViewModel::didPressRecordingButton() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QStringLiteral("Recording button pressed"));
    if (!session_ || !session_->isRecordingEnabled()) {
        return;
    }
    if (session_->isRecordingStarted()) {
        session_->stopRecording();
    } else {
        session_->startRecording();
    }
}

void SharePanelViewModel::didPressPlayPause() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QStringLiteral("Recording pause button pressed"));
    if (!session_ || !session_->isRecordingActive()) {
        return;
    }
    if (session_->isRecordingPaused()) {
        session_->resumeRecording();
    } else {
        session_->pauseRecording();
    }
}

void SharePanelViewModel::callSessionControllerDidChangeRecordingState(
    CallSessionController&, const std::optional<AppError>&) {
    ORVO_DCHECK_GUI_THREAD();
    if (!session_) {
        return;
    }
    // Reads the session afresh and ignores the callback's arguments, so the panel shows the state
    // as it is now.
    updateRecordingState(session_->isRecordingStarted(), session_->isRecordingEnabled(),
                         session_->isRecordingPaused());
}

void SharePanelViewModel::updateRecordingState(bool started, bool enabled, bool paused) {
    if (!viewDelegate_) {
        return;
    }
    // A paused recording (started, enabled and paused all true) shows the pause button switched
    // off and the recording button on.
    viewDelegate_->showPauseButton(enabled && started);
    viewDelegate_->setPlayPauseOn(!paused);
    viewDelegate_->setRecordingButtonOn(enabled && started);
}

}  // namespace orvo
