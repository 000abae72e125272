// The call screens' handle on the open call session: its activity, its
// outgoing presentation and the camera mute. GUI thread only.
#pragma once

#include <QPointer>

#include <memory>

#include "App/Bridge/ZVCallSession.h"

namespace orvo {

class ZVMediaControls;

class CallSessionController {
public:
    // `mediaControls` may be null (then the camera reads unmuted).
    CallSessionController(ZVCallSessionPtr session, ZVMediaControls* mediaControls);

    const ZVCallSessionPtr& session() const { return session_; }

    bool isCallActive() const;
    bool isOutgoingPresentationActive() const;
    void stopOutgoingPresentation();
    bool isVideoMuted() const;
    // Sets the camera mute and tells the peers.
    void setVideoMuted(bool muted);

private:
    ZVCallSessionPtr session_;
    QPointer<ZVMediaControls> mediaControls_;
};

}  // namespace orvo
