#include "Call/CallSessionController.h"

#include "App/Bridge/ZVMediaControls.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {
// The presentation's active state.
constexpr int kPresentationActive = 3;
}  // namespace

CallSessionController::CallSessionController(ZVCallSessionPtr session,
                                             ZVMediaControls* mediaControls)
    : session_(std::move(session)), mediaControls_(mediaControls) {}

bool CallSessionController::isCallActive() const {
    ORVO_DCHECK_GUI_THREAD();
    return session_ && session_->isCallActive();
}

bool CallSessionController::isOutgoingPresentationActive() const {
    ORVO_DCHECK_GUI_THREAD();
    return session_ && session_->outgoingPresentationState() == kPresentationActive;
}

void CallSessionController::stopOutgoingPresentation() {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        session_->stopOutgoingPresentation();
    }
}

bool CallSessionController::isVideoMuted() const {
    ORVO_DCHECK_GUI_THREAD();
    return mediaControls_ && mediaControls_->videoMute();
}

void CallSessionController::setVideoMuted(bool muted) {
    ORVO_DCHECK_GUI_THREAD();
    if (mediaControls_) {
        mediaControls_->setVideoMute(muted);
    }
    if (session_) {
        session_->sendMuteNotificationWithVideoMute(muted);
    }
}

}  // namespace orvo
