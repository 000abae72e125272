#pragma once

// The call's outgoing presentation: its state and reason, the start and
// continue conditions and the start itself. The desktop presentation
// manager adds the shared source; the call completes the negotiation.
//
// Engine thread only.

#include "MediaEngineLib/KDPresentationReasonCode.h"

// Defined with the presentation stream (zor/endpoint/PresentationVideoStream.h).
enum KDPresentationState : int;

namespace zor::log {
class Category;
}

namespace endpoint {

class IEndpointCall;

// "KDPS_INACTIVE" ... "KDPS_ACTIVE"; "<<unknown>>" above 3.
const char* to_string(KDPresentationState state);

class PresentationManager {
public:
    explicit PresentationManager(IEndpointCall* call);
    PresentationManager(const PresentationManager&) = delete;
    PresentationManager& operator=(const PresentationManager&) = delete;
    virtual ~PresentationManager();

    // The call prepares to become active again on a local resume.
    virtual void onPrepareActiveState() {}
    // The call's media session control reached its active state.
    virtual void onStartActiveState() {}
    virtual bool IsEnoughResourcesForDualVideo() const { return false; }
    // Records state and reason and informs the call.
    virtual void SetOutgoingPresentationState(KDPresentationState state,
                                              KDPresentationReasonCode reason);

    // start: the outgoing state must be INACTIVE; continue: ACTIVE. A refusal
    // for the state announces the current state again with
    // KDPR_ActivePresentationExists. False too without a media session.
    bool TestStartPresentationConditions(bool start);
    // False unless the call is fully established; otherwise starts on the
    // presentation media control, or over the main video without one or
    // without resources for a second video stream.
    bool StartPresentation();

    KDPresentationState GetOutgoingPresentationState() const { return m_outgoingState; }
    KDPresentationReasonCode GetOutgoingPresentationReason() const { return m_outgoingReason; }
    IEndpointCall* GetCall() const { return m_call; }

protected:
    zor::log::Category& m_log;
    IEndpointCall* const m_call;

private:
    KDPresentationState m_outgoingState;
    KDPresentationReasonCode m_outgoingReason = KDPR_Success;
};

}  // namespace endpoint
