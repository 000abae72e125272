/*
 * Runs a secondary video presentation over SIP, where token messages settle who presents and
 * re-INVITEs change the media. Activating an outgoing presentation sends a re-INVITE; when that
 * succeeds and the stream is sending, the token owner message goes out, and its response turns
 * STARTING into ACTIVE. A stop that finds media flowing waits in STOPPING for the token release,
 * which triggers another re-INVITE, and its success sets INACTIVE. An incoming start becomes
 * ACTIVE once media is received at that moment or the owner message arrives. A stop made for local
 * hold sets m_beforeLocalHold, which replaces the closing re-INVITE with a notice to the call.
 */
#include "presentation/SipDualPresentationMediaControl.h"

#include "presentation/PresentationCallControl.h"
#include "presentation/SipDualTokenControl.h"
#include "zor/endpoint/DualVideoPresentationStream.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace presentation {

SipDualPresentationMediaControl::SipDualPresentationMediaControl(
    PresentationCallControl& callControl, zor::sip::PointCall* call)
    : TokenPresentationMediaControl(callControl),
      m_log(zor::log::Category::GetInstance("presentation.SipDualPresentationMediaControl")),
      m_call(call) {
    // Both directions are unpaused once and not paused again in this class. From then on the
    // direction is steered through the allowed presentation mode, not through pausing as in the
    // BFCP control.
    if (auto stream = std::dynamic_pointer_cast<endpoint::DualVideoPresentationStream>(
            PresentationStream())) {
        stream->SetReceivingPaused(false);
        stream->SetSendingPaused(false);
    }
}

std::shared_ptr<endpoint::Stream> SipDualPresentationMediaControl::PresentationStream() const {
    auto session = GetCallControl().getMediaSession();
    return session ? session->GetPresentationStream() : nullptr;
}

// Reports what the stream is doing, not the state kept here. The two can differ, for example
// during STARTING before any media flows.
bool SipDualPresentationMediaControl::StreamSending() const {
    auto stream = PresentationStream();
    return stream && stream->IsActuallySending();
}

bool SipDualPresentationMediaControl::StreamReceiving() const {
    auto stream = PresentationStream();
    return stream && stream->IsActuallyReceiving();
}

std::shared_ptr<TokenControl> SipDualPresentationMediaControl::create_token_control() {
    FlfTrace trace(m_log, "create_token_control");
    return std::make_shared<SipDualTokenControl>(m_call);
}

bool SipDualPresentationMediaControl::is_enough_resources() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "is_enough_resources");
    auto& call = GetCallControl();
    if (!call.IsEnoughResourcesForDualVideo()) {
        m_log.Warn("There are not enough recources for dual video!");
        return false;
    }
    // Only the transmit side is tested before a start, scaled by 1000, so 768 is checked as
    // 768000. The receive side is tested in OnSessionUpdated when an incoming presentation starts.
    const unsigned bandwidth = call.GetTransmitBandwidth() * 1000;
    if (!endpoint::Session::CheckDataBandwidth(bandwidth)) {
        m_log.Warn("There is not enough bandwidth (%d) for dual video!",
                   static_cast<int>(bandwidth));
        return false;
    }
    return true;
}

bool SipDualPresentationMediaControl::OnActivateOutgouingPresentation() {
    FlfTrace trace(m_log, "OnActivateOutgouingPresentation");
    auto& call = GetCallControl();
    // Both flags are set before the re-INVITE is requested, so they are in place when it is made.
    // The outgoing state is not touched here; ACTIVE waits for the owner response.
    call.SetOfferPresentation(true);
    call.SetAcceptPresentation(true);
    call.Reinvite();
    return true;
}

bool SipDualPresentationMediaControl::DeactivateOutgoingPresentation() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "DeactivateOutgoingPresentation");
    // Only a stop already under way can be completed. A token release that arrives while ACTIVE,
    // for instance, is logged and changes nothing.
    if (GetOutgoingPresentationState() != KDPS_STOPPING) {
        m_log.Debug(
            "%s: Trying to deactivate outgoing presentation when state is not KDPS_STOPPING, "
            "ignored request.",
            "DeactivateOutgoingPresentation");
        return false;
    }
    if (m_beforeLocalHold) {
        m_log.Debug("%s: Deactivate outgoing presentation before local hold.",
                    "DeactivateOutgoingPresentation");
        // Cleared before the callbacks run, so the mark serves one stop only. No re-INVITE follows
        // on this path, so INACTIVE has to be set here, and the call is told only after the state
        // has settled.
        m_beforeLocalHold = false;
        ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
        GetCallControl().OnPresentationStoppedBeforeLocalHold();
        return true;
    }
    // The state stays STOPPING; OnReinviteSucceeded moves it to INACTIVE once the stream no longer
    // sends.
    GetCallControl().Reinvite();
    return true;
}

void SipDualPresentationMediaControl::OnPresentationStatesChanged(KDPresentationState incoming,
                                                                  KDPresentationState outgoing,
                                                                  KDPresentationReasonCode) {
    FlfTrace trace(m_log, "OnPresentationStatesChanged");
    if (auto stream =
            std::dynamic_pointer_cast<endpoint::PresentationVideoStream>(PresentationStream())) {
        stream->on_presentation_states(incoming, outgoing);
    }
    KDMediaMode allowed = KDMM_INACTIVE;
    // STARTING grants the direction here, unlike in the RDP control. Outgoing ACTIVE is reached
    // only after the stream is already sending, so waiting for ACTIVE would block the media it
    // depends on. STOPPING takes the bit away: outgoing STOPPING with incoming INACTIVE gives
    // KDMM_INACTIVE.
    if (incoming == KDPS_STARTING || incoming == KDPS_ACTIVE) {
        allowed = allowed | KDMM_RECVONLY;
    }
    if (outgoing == KDPS_STARTING || outgoing == KDPS_ACTIVE) {
        allowed = allowed | KDMM_SENDONLY;
    }
    GetCallControl().SetAllowedPresentationMode(allowed);
}

void SipDualPresentationMediaControl::OnReinviteSucceeded() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReinviteSucceeded");
    auto stream = PresentationStream();
    if (stream) {
        m_log.Trace("presentation stream actual media mode = %u",
                    static_cast<unsigned>(stream->GetActualMode()));
    }
    // The stream now sends, so the incoming side is closed and the other end is told who owns the
    // token. The outgoing state is left alone until the owner response arrives.
    if (stream && stream->IsActuallySending()) {
        ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Success);
        send_token_owner();
        return;
    }
    // Not sending after a successful re-INVITE ends an ACTIVE or STOPPING presentation. One in
    // STARTING is kept, as its media may still be to come.
    if (GetOutgoingPresentationState() != KDPS_STARTING) {
        ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
    }
}

void SipDualPresentationMediaControl::EndOnReinviteOutcome(KDPresentationReasonCode rc) {
    // The result is ignored on purpose of the next line: from STARTING or ACTIVE this begins the
    // stop with rc, while from STOPPING it returns false. The direct change then ends both cases
    // without waiting for a token release, and does nothing if the stop already reached INACTIVE.
    StopOutgoingPresentation(rc);
    ChangeOutgoingPresentationState(KDPS_INACTIVE, rc);
}

void SipDualPresentationMediaControl::onReinviteFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "onReinviteFailed");
    EndOnReinviteOutcome(KDPR_ReinviteFailed);
}

void SipDualPresentationMediaControl::onReinviteTimeout() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "onReinviteTimeout");
    EndOnReinviteOutcome(KDPR_ReinviteTimedOut);
}

void SipDualPresentationMediaControl::OnSessionUpdated() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnSessionUpdated");
    // Without received media the incoming side is closed, except during STARTING, when the stream
    // may not have begun to receive.
    if (!StreamReceiving()) {
        if (GetIncomingPresentationState() != KDPS_STARTING) {
            ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Success);
        }
        return;
    }
    if (GetOutgoingPresentationState() != KDPS_STARTING) {
        ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
    }
    auto& call = GetCallControl();
    auto session = call.getMediaSession();
    // Bandwidth is judged only while the incoming presentation is STARTING and uses its own
    // stream, so a later update does not cut off one that is already ACTIVE. On failure the offer
    // and accept flags are cleared before the state is closed.
    if (GetIncomingPresentationState() == KDPS_STARTING && session &&
        !session->IsPresentationOverMainVideo() &&
        !endpoint::Session::CheckDataBandwidth(call.GetReceiveBandwidth() * 1000)) {
        call.SetOfferPresentation(false);
        call.SetAcceptPresentation(false);
        ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Success);
    }
}

bool SipDualPresentationMediaControl::OnStartIncomingPresentation() {
    FlfTrace trace(m_log, "OnStartIncomingPresentation");
    const bool result = TokenPresentationMediaControl::OnStartIncomingPresentation();
    // An active outgoing presentation yields to the incoming one. It goes to STOPPING, not
    // INACTIVE, because that is the state DeactivateOutgoingPresentation requires when the token
    // release arrives.
    if (GetOutgoingPresentationState() == KDPS_ACTIVE) {
        ChangeOutgoingPresentationState(KDPS_STOPPING, KDPR_Success);
    }
    // Media may already be flowing, in which case there is nothing to wait for. Otherwise the
    // state stays STARTING until OnReceiveTokenControlOwner.
    if (result && StreamReceiving()) {
        ChangeIncomingPresentationState(KDPS_ACTIVE, KDPR_Success);
    }
    return result;
}

bool SipDualPresentationMediaControl::OnStopIncomingPresentation() {
    FlfTrace trace(m_log, "OnStopIncomingPresentation");
    // Ends at once, without STOPPING and without the base class hook.
    ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Success);
    return true;
}

bool SipDualPresentationMediaControl::OnStopOutgoingPresentation(KDPresentationReasonCode rc) {
    FlfTrace trace(m_log, "OnStopOutgoingPresentation", "rc = %d", static_cast<int>(rc));
    // Read before the base call, since that call can change the state and with it the allowed
    // mode, and so what the stream does.
    const bool wasSending = StreamSending();
    const bool result = TokenPresentationMediaControl::OnStopOutgoingPresentation(rc);
    // With nothing being sent there is no media for a re-INVITE to remove. A stop during STARTING
    // before media flows therefore ends here with the caller's rc, while a sending stream stays in
    // STOPPING until the token release.
    if (!wasSending && result) {
        ChangeOutgoingPresentationState(KDPS_INACTIVE, rc);
    }
    return result;
}

bool SipDualPresentationMediaControl::OnStopPresentationBeforeLocalHold() {
    FlfTrace trace(m_log, "OnStopPresentationBeforeLocalHold");
    // StopPresentationBeforeLocalHold calls this hook ahead of the stop, so the mark is set by the
    // time the token release reaches DeactivateOutgoingPresentation.
    m_beforeLocalHold = true;
    return TokenPresentationMediaControl::OnStopPresentationBeforeLocalHold();
}

void SipDualPresentationMediaControl::OnReceiveTokenControlRequest() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlRequest");
    // When both sides want to present at once, our own pending start takes precedence: the request
    // is turned down and the base class does not see it.
    if (GetOutgoingPresentationState() == KDPS_STARTING) {
        send_token_rejected();
        return;
    }
    TokenPresentationMediaControl::OnReceiveTokenControlRequest();
}

void SipDualPresentationMediaControl::OnReceiveTokenControlReleased() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlReleased");
    // Completes a stop begun earlier. The result is not needed, as a release in another state is
    // only logged.
    DeactivateOutgoingPresentation();
}

void SipDualPresentationMediaControl::OnReceiveTokenControlOwner() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlOwner");
    // Only a pending start may advance, so a late or repeated owner message cannot revive an
    // incoming presentation that has ended.
    if (GetIncomingPresentationState() == KDPS_STARTING) {
        ChangeIncomingPresentationState(KDPS_ACTIVE, KDPR_Success);
    }
}

void SipDualPresentationMediaControl::OnReceiveTokenControlOwnerResponse() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnReceiveTokenControlOwnerResponse");
    // Last step of an outgoing start, answering the owner message sent from OnReinviteSucceeded.
    // If a stop came in between, the state is STOPPING or INACTIVE and the late response leaves it
    // so.
    if (GetOutgoingPresentationState() == KDPS_STARTING) {
        ChangeOutgoingPresentationState(KDPS_ACTIVE, KDPR_Success);
    }
}

}  // namespace presentation
