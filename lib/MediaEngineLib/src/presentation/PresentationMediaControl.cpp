/*
 * Holds the incoming and outgoing presentation states and the rules for changing them. Public
 * start and stop methods check the calling sequence, and for the outgoing side also the current
 * state, before they hand over to an On... hook that derived controls override. The default hooks
 * only enter STARTING or STOPPING; moving on to ACTIVE or INACTIVE is left to the derived control.
 * State changes go through two Change... methods, which drop repeats, store the new value, call
 * OnPresentationStatesChanged and then fire the signal for outside listeners.
 */
#include "presentation/PresentationMediaControl.h"

#include "endpoint/PresentationManager.h"
#include "presentation/PresentationCallControl.h"
#include "zor/endpoint/Session.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace presentation {

const char* to_string(PresentationMediaControlType type) {
    switch (type) {
        case PresentationMediaControlType::SIP_DUAL:
            return "SIP_DUAL";
        case PresentationMediaControlType::BFCP:
            return "BFCP";
        case PresentationMediaControlType::H323:
            return "H323";
        case PresentationMediaControlType::RDP:
            return "RDP";
    }
    // Reached only by a value outside the named enumerators, such as one cast from an integer.
    // With no default label in the switch, compilers can warn when a new enumerator is not
    // handled.
    return "UNKNOWN";
}

PresentationMediaControl::PresentationMediaControl(PresentationCallControl& callControl)
    : m_log(zor::log::Category::GetInstance("presentation.PresentationMediaControl")),
      m_callControl(callControl) {}

PresentationMediaControl::~PresentationMediaControl() {
    // Derived parts are already destroyed at this point, so listeners are cut off before the
    // signals themselves go.
    OutgoingPresentationStateChanged.disconnect_all_slots();
    IncomingPresentationStateChanged.disconnect_all_slots();
    IncomingPresentationRequest.disconnect_all_slots();
    IncomingPresentationRelease.disconnect_all_slots();
}

// Accepts a start only from INACTIVE, so a second call during STARTING or STOPPING returns false
// without reaching the hook. True means the start was accepted; the presentation need not be
// ACTIVE yet.
bool PresentationMediaControl::StartOutgouingPresentation() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "StartOutgouingPresentation");
    if (m_outgoingState != KDPS_INACTIVE) {
        m_log.Warn("%s: Outgoing state is not INACTIVE! Skipped.", "StartOutgouingPresentation");
        return false;
    }
    m_log.Debug("%s: Start sending presentation over secondary video channel.",
                "StartOutgouingPresentation");
    if (!OnStartOutgoingPresentation()) {
        return false;
    }
    // Done only once the hook has accepted the start. Without a session there is no flag to clear,
    // and the start still counts as successful.
    if (auto session = m_callControl.getMediaSession()) {
        session->SetPresentationOverMainVideo(false);
    }
    return true;
}

bool PresentationMediaControl::StopOutgoingPresentation(KDPresentationReasonCode rc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "StopOutgoingPresentation");
    // A repeated stop during STOPPING ends here, so the reason code of the first stop is the one
    // listeners keep.
    if (m_outgoingState != KDPS_STARTING && m_outgoingState != KDPS_ACTIVE) {
        m_log.Debug(
            "%s: Trying to stop outgoing presentation when there is none or stopping. Ignored.",
            "StopOutgoingPresentation");
        return false;
    }
    return OnStopOutgoingPresentation(rc);
}

bool PresentationMediaControl::StopPresentationBeforeLocalHold() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "StopPresentationBeforeLocalHold");
    // The hook must run before the stop, because an override can leave a mark there that changes
    // how the stop ends, as the SIP dual video control does. Its result is not used; the caller
    // learns only whether an outgoing presentation was stopped.
    OnStopPresentationBeforeLocalHold();
    return StopOutgoingPresentation(KDPR_Success);
}

bool PresentationMediaControl::StartIncomingPresentation() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "StartIncomingPresentation");
    // Incoming start and stop have no state guard like the outgoing pair. A repeat reaches the
    // hook, and with the default hook ChangeIncomingPresentationState then drops the equal state.
    return OnStartIncomingPresentation();
}

bool PresentationMediaControl::StopIncomingPresentation() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "StopIncomingPresentation");
    return OnStopIncomingPresentation();
}

void PresentationMediaControl::RejectIncomingPresentation() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "RejectIncomingPresentation");
    OnRejectIncomingPresentation();
}

bool PresentationMediaControl::OnStartOutgoingPresentation() {
    // Overrides that build on this default rely on STARTING being published before they go on to
    // ACTIVE, and on the result to learn whether they may.
    ChangeOutgoingPresentationState(KDPS_STARTING, KDPR_Success);
    return true;
}

bool PresentationMediaControl::OnStopOutgoingPresentation(KDPresentationReasonCode rc) {
    ChangeOutgoingPresentationState(KDPS_STOPPING, rc);
    return true;
}

bool PresentationMediaControl::OnStartIncomingPresentation() {
    ChangeIncomingPresentationState(KDPS_STARTING, KDPR_Success);
    return true;
}

bool PresentationMediaControl::OnStopIncomingPresentation() {
    ChangeIncomingPresentationState(KDPS_STOPPING, KDPR_Success);
    return true;
}

void PresentationMediaControl::ChangeOutgoingPresentationState(KDPresentationState state,
                                                               KDPresentationReasonCode rc) {
    FlfTrace trace(m_log, "ChangeOutgoingPresentationState", "state = %s, rc = %s",
                   endpoint::to_string(state), ::to_string(rc));
    // An equal state returns before any notification, even when rc differs. Callers may therefore
    // set a final state without checking whether it was already reached, and a listener that sets
    // the same state again causes no recursion.
    if (state == m_outgoingState) {
        return;
    }
    // Stored before the callbacks, so that code running inside them reads the new state. The hook
    // comes ahead of the signal, which lets a derived control update its stream and allowed mode
    // before outside listeners react. The reason code goes to the signal only.
    m_outgoingState = state;
    OnPresentationStatesChanged(m_incomingState, m_outgoingState, KDPR_Success);
    OutgoingPresentationStateChanged(state, rc);
}

void PresentationMediaControl::ChangeIncomingPresentationState(KDPresentationState state,
                                                               KDPresentationReasonCode rc) {
    FlfTrace trace(m_log, "ChangeIncomingPresentationState", "state = %s, rc = %s",
                   endpoint::to_string(state), ::to_string(rc));
    if (state == m_incomingState) {
        return;
    }
    // Same order as for the outgoing side. The hook gets both states each time, so an override can
    // work from the pair without remembering the previous one.
    m_incomingState = state;
    OnPresentationStatesChanged(m_incomingState, m_outgoingState, KDPR_Success);
    IncomingPresentationStateChanged(state, rc);
}

void PresentationMediaControl::raise_incoming_presentation_request() {
    FlfTrace trace(m_log, "raise_incoming_presentation_request");
    // Only tells the listeners; the incoming state stays as it is until an incoming start is made.
    IncomingPresentationRequest();
}

void PresentationMediaControl::raise_incoming_presentation_release() {
    FlfTrace trace(m_log, "raise_incoming_presentation_release");
    IncomingPresentationRelease();
}

}  // namespace presentation
