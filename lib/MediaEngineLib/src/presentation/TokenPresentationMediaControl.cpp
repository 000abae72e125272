/*
 * Couples the start and stop of presentations to the exchange of a token. Starting an outgoing
 * presentation sends a request, and the peer's grant activates it while a rejection ends it. In
 * the other direction a peer's request is raised to the application, and starting or rejecting the
 * incoming presentation sends the answer. init creates the token control and becomes its listener,
 * deinit undoes both, and without a token control the sends are skipped.
 */
#include "presentation/TokenPresentationMediaControl.h"

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace presentation {

TokenPresentationMediaControl::TokenPresentationMediaControl(PresentationCallControl& callControl)
    : PresentationMediaControl(callControl),
      m_log(zor::log::Category::GetInstance("presentation.TokenPresentationMediaControl")) {}

TokenPresentationMediaControl::~TokenPresentationMediaControl() {
    // A control dropped without deinit must not stay the listener.
    if (m_tokenControl) {
        // The listener goes first, so that an event raised while stopping cannot call into an
        // object under destruction.
        m_tokenControl->SetTokenControlListener(nullptr);
        m_tokenControl->Stop();
    }
}

void TokenPresentationMediaControl::init() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "init");
    if (m_tokenControl) {
        return;
    }
    // The factory may return null. Presentations then run without a token exchange, since the send
    // methods log and return.
    m_tokenControl = create_token_control();
    if (m_tokenControl) {
        // Set before Start so that an event raised during the start is not lost.
        m_tokenControl->SetTokenControlListener(this);
        m_tokenControl->Start();
    }
}

void TokenPresentationMediaControl::deinit() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "deinit");
    if (!m_tokenControl) {
        return;
    }
    // The member is empty before Stop runs, so a send or a second deinit made from within it finds
    // no control and returns. The local keeps the control alive until Stop is done.
    auto tokenControl = std::move(m_tokenControl);
    m_tokenControl.reset();
    tokenControl->SetTokenControlListener(nullptr);
    tokenControl->Stop();
}

void TokenPresentationMediaControl::send_token_request() {
    FlfTrace trace(m_log, "send_token_request");
    if (!m_tokenControl) {
        m_log.Debug("%s: Token Control is not defined. Skipped.", "send_token_request");
        return;
    }
    m_tokenControl->SendRequestTokenControl();
}

void TokenPresentationMediaControl::send_token_release() {
    FlfTrace trace(m_log, "send_token_release");
    if (!m_tokenControl) {
        m_log.Debug("%s: Token Control is not defined. Skipped.", "send_token_release");
        return;
    }
    m_tokenControl->SendReleaseTokenControl();
}

void TokenPresentationMediaControl::send_token_granted() {
    FlfTrace trace(m_log, "send_token_granted");
    if (!m_tokenControl) {
        m_log.Debug("%s: Token Control is not defined. Skipped.", "send_token_granted");
        return;
    }
    m_tokenControl->SendGrantTokenControl();
}

void TokenPresentationMediaControl::send_token_rejected() {
    FlfTrace trace(m_log, "send_token_rejected");
    if (!m_tokenControl) {
        m_log.Warn("%s: Token Control is not defined. Skipped.", "send_token_rejected");
        return;
    }
    m_tokenControl->SendRejectTokenControl();
}

void TokenPresentationMediaControl::send_token_owner() {
    FlfTrace trace(m_log, "send_token_owner");
    if (!m_tokenControl) {
        m_log.Debug("%s: Token Control is not defined. Skipped.", "send_token_owner");
        return;
    }
    m_tokenControl->SendOwnerTokenControl();
}

// Acts on a grant only while the start is pending. One that comes late, after the presentation was
// stopped, or a second one for an active presentation is logged and answered with false.
bool TokenPresentationMediaControl::ActivateOutgouingPresentation() {
    FlfTrace trace(m_log, "ActivateOutgouingPresentation");
    if (GetOutgoingPresentationState() != KDPS_STARTING) {
        m_log.Warn(
            "%s: Presentation token granted while outgoing presentation not in STARTING state, "
            "ignoring",
            "ActivateOutgouingPresentation");
        return false;
    }
    return OnActivateOutgouingPresentation();
}

bool TokenPresentationMediaControl::OnStartOutgoingPresentation() {
    FlfTrace trace(m_log, "OnStartOutgoingPresentation");
    // The request goes out before the base class starts its part. The result is the base's alone,
    // so a skipped request does not fail the start.
    send_token_request();
    return PresentationMediaControl::OnStartOutgoingPresentation();
}

bool TokenPresentationMediaControl::OnStopOutgoingPresentation(KDPresentationReasonCode rc) {
    FlfTrace trace(m_log, "OnStopOutgoingPresentation");
    // After a refusal there is no token to give back. Stopping with KDPR_Success sends a release,
    // stopping with KDPR_TokenRequestRejected does not.
    if (rc != KDPR_TokenRequestRejected) {
        send_token_release();
    }
    return PresentationMediaControl::OnStopOutgoingPresentation(rc);
}

bool TokenPresentationMediaControl::OnStartIncomingPresentation() {
    FlfTrace trace(m_log, "OnStartIncomingPresentation");
    // The grant is the answer to the peer's earlier request, so starting the incoming presentation
    // is what accepts it.
    send_token_granted();
    return PresentationMediaControl::OnStartIncomingPresentation();
}

void TokenPresentationMediaControl::OnRejectIncomingPresentation() {
    FlfTrace trace(m_log, "OnRejectIncomingPresentation");
    send_token_rejected();
}

// Only passes the request on. The answer follows from OnStartIncomingPresentation or
// OnRejectIncomingPresentation.
void TokenPresentationMediaControl::OnReceiveTokenControlRequest() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlRequest");
    raise_incoming_presentation_request();
}

// Runs when the peer releases the token, and over SIP INFO also when our grant could not be
// delivered. Both end the incoming presentation.
void TokenPresentationMediaControl::OnReceiveTokenControlRelease() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlRelease");
    raise_incoming_presentation_release();
    StopIncomingPresentation();
}

void TokenPresentationMediaControl::OnReceiveTokenControlGranted() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlGranted");
    ActivateOutgouingPresentation();
}

// Nothing is left to do: OnStopOutgoingPresentation went on to the base class's stop without
// waiting for this confirmation.
void TokenPresentationMediaControl::OnReceiveTokenControlReleased() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlReleased");
}

void TokenPresentationMediaControl::OnReceiveTokenControlRejected() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlRejected");
    // A refusal that arrives after the start was given up, or once the presentation is active,
    // must not stop anything.
    if (GetOutgoingPresentationState() != KDPS_STARTING) {
        m_log.Debug(
            "%s: Presentation token request rejected while outgoing presentation not in STARTING "
            "state.",
            "OnReceiveTokenControlRejected");
        return;
    }
    m_log.Debug("%s: Presentation token request rejected by remote endpoint.",
                "OnReceiveTokenControlRejected");
    // The reason code matters: with it OnStopOutgoingPresentation sends no release for a token
    // that was never granted.
    StopOutgoingPresentation(KDPR_TokenRequestRejected);
    ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_TokenRequestRejected);
}

void TokenPresentationMediaControl::OnReceiveTokenControlOwner() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlOwner");
}

void TokenPresentationMediaControl::OnReceiveTokenControlOwnerResponse() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlOwnerResponse");
}

}  // namespace presentation
