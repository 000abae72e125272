#pragma once

// The presentation control of one call: the outgoing (local) and incoming
// (peer's) presentation states, the signals reporting each change, the
// operations the call side invokes and the hooks the kinds override.
//
// Engine thread only.

#include <boost/signals2/signal.hpp>
#include <cstdint>

#include "MediaEngineLib/KDPresentationReasonCode.h"
#include "zor/base/SequenceGuard.h"
#include "zor/endpoint/PresentationVideoStream.h"

namespace zor::log {
class Category;
}

namespace presentation {

class PresentationCallControl;

enum class PresentationMediaControlType : std::int32_t {
    SIP_DUAL = 0,
    BFCP = 1,
    H323 = 2,
    RDP = 3,
};

// "SIP_DUAL", "BFCP", "H323", "RDP"; "UNKNOWN" otherwise.
const char* to_string(PresentationMediaControlType type);

class PresentationMediaControl {
public:
    using StateChangedSignal =
        boost::signals2::signal<void(KDPresentationState, KDPresentationReasonCode)>;
    using NotifySignal = boost::signals2::signal<void()>;

    explicit PresentationMediaControl(PresentationCallControl& callControl);
    PresentationMediaControl(const PresentationMediaControl&) = delete;
    PresentationMediaControl& operator=(const PresentationMediaControl&) = delete;
    virtual ~PresentationMediaControl();

    virtual PresentationMediaControlType GetType() const = 0;
    virtual void init() {}
    virtual void deinit() {}
    virtual void OnSessionUpdated() {}
    virtual void OnReinviteSucceeded() {}
    virtual void onReinviteFailed() {}
    virtual void onReinviteTimeout() {}
    virtual bool is_enough_resources() = 0;

    // Only from INACTIVE; clears the session's presentation-over-main-video
    // flag when the start is taken.
    bool StartOutgouingPresentation();
    // Only from STARTING or ACTIVE.
    bool StopOutgoingPresentation(KDPresentationReasonCode rc);
    bool StopPresentationBeforeLocalHold();
    bool StartIncomingPresentation();
    bool StopIncomingPresentation();
    void RejectIncomingPresentation();

    KDPresentationState GetIncomingPresentationState() const { return m_incomingState; }
    KDPresentationState GetOutgoingPresentationState() const { return m_outgoingState; }

    // (new outgoing state, reason)
    StateChangedSignal OutgoingPresentationStateChanged;
    // (new incoming state, reason)
    StateChangedSignal IncomingPresentationStateChanged;
    // The peer asks to present.
    NotifySignal IncomingPresentationRequest;
    // The peer gives up its presentation.
    NotifySignal IncomingPresentationRelease;

protected:
    virtual bool OnStartOutgoingPresentation();
    virtual bool OnStopOutgoingPresentation(KDPresentationReasonCode rc);
    virtual bool OnStopPresentationBeforeLocalHold() { return true; }
    virtual bool OnStartIncomingPresentation();
    virtual bool OnStopIncomingPresentation();
    virtual void OnRejectIncomingPresentation() {}
    // After every state change, with both states as they now are.
    virtual void OnPresentationStatesChanged(KDPresentationState incoming,
                                             KDPresentationState outgoing,
                                             KDPresentationReasonCode rc) {
        (void)incoming;
        (void)outgoing;
        (void)rc;
    }

    // A change to the current state is silent.
    void ChangeOutgoingPresentationState(KDPresentationState state, KDPresentationReasonCode rc);
    void ChangeIncomingPresentationState(KDPresentationState state, KDPresentationReasonCode rc);
    void raise_incoming_presentation_request();
    void raise_incoming_presentation_release();

    PresentationCallControl& GetCallControl() const { return m_callControl; }

    zor::base::SequenceGuard m_sequence;

private:
    zor::log::Category& m_log;
    PresentationCallControl& m_callControl;
    KDPresentationState m_incomingState = KDPS_INACTIVE;
    KDPresentationState m_outgoingState = KDPS_INACTIVE;
};

}  // namespace presentation
