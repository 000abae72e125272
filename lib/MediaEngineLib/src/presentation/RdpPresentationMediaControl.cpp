/*
 * Controls a presentation that needs no token negotiation, so an outgoing start or stop completes
 * within a single call. The incoming side is settled in OnSessionUpdated from whether the stream
 * really receives. Each state change comes back through OnPresentationStatesChanged, which passes
 * both states to the stream and recomputes the media mode the call may use.
 */
#include "presentation/RdpPresentationMediaControl.h"

#include <memory>

#include "presentation/PresentationCallControl.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace presentation {

RdpPresentationMediaControl::RdpPresentationMediaControl(PresentationCallControl& callControl)
    : PresentationMediaControl(callControl),
      m_log(zor::log::Category::GetInstance("presentation.RDPPresentationMediaControl")) {}

bool RdpPresentationMediaControl::is_enough_resources() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "is_enough_resources");
    // The call's figure is scaled by 1000 for the check, so a transmit bandwidth of 512 is tested
    // as 512000.
    return endpoint::Session::CheckDataBandwidth(GetCallControl().GetTransmitBandwidth() * 1000);
}

bool RdpPresentationMediaControl::OnStartOutgoingPresentation() {
    FlfTrace trace(m_log, "OnStartOutgoingPresentation");
    // The base call publishes STARTING and the step below ACTIVE, so listeners see both
    // transitions although nothing is awaited between them.
    const bool result = PresentationMediaControl::OnStartOutgoingPresentation();
    if (result) {
        ChangeOutgoingPresentationState(KDPS_ACTIVE, KDPR_Success);
    }
    return result;
}

bool RdpPresentationMediaControl::OnStopOutgoingPresentation(KDPresentationReasonCode rc) {
    FlfTrace trace(m_log, "OnStopOutgoingPresentation");
    const bool result = PresentationMediaControl::OnStopOutgoingPresentation(rc);
    if (result) {
        // The caller's rc was reported with STOPPING; this second step reports KDPR_Success.
        ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
    }
    return result;
}

void RdpPresentationMediaControl::OnPresentationStatesChanged(KDPresentationState incoming,
                                                              KDPresentationState outgoing,
                                                              KDPresentationReasonCode) {
    FlfTrace trace(m_log, "OnPresentationStatesChanged");
    auto& call = GetCallControl();
    // A missing session, or a stream of another type, skips only the stream update. The allowed
    // mode below is still computed and set.
    if (auto session = call.getMediaSession()) {
        if (auto stream = std::dynamic_pointer_cast<endpoint::PresentationVideoStream>(
                session->GetPresentationStream())) {
            stream->on_presentation_states(incoming, outgoing);
        }
    }
    // From the states alone, so a presentation that ended gives its bit back.
    KDMediaMode allowed = KDMM_INACTIVE;
    // Only ACTIVE grants a direction. Incoming ACTIVE with outgoing STARTING gives KDMM_RECVONLY,
    // both ACTIVE give both bits, and with neither the mode stays KDMM_INACTIVE.
    if (incoming == KDPS_ACTIVE) {
        allowed = allowed | KDMM_RECVONLY;
    }
    if (outgoing == KDPS_ACTIVE) {
        allowed = allowed | KDMM_SENDONLY;
    }
    call.SetAllowedPresentationMode(allowed);
}

void RdpPresentationMediaControl::OnSessionUpdated() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "OnSessionUpdated");
    auto& call = GetCallControl();
    auto session = call.getMediaSession();
    auto stream = session ? session->GetPresentationStream() : nullptr;
    // A non-null stream implies a non-null session, which is why the session is used below without
    // another test.
    if (stream && stream->IsActuallyReceiving()) {
        // Media from the other side ends our own presentation, except one still STARTING, which is
        // left to finish its start.
        if (GetOutgoingPresentationState() != KDPS_STARTING) {
            ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
        }
        // A presentation over the main video skips the bandwidth check. Otherwise the receive
        // bandwidth must pass; if it does not, offering and accepting are switched off before the
        // state is closed.
        if (session->IsPresentationOverMainVideo() ||
            endpoint::Session::CheckDataBandwidth(call.GetReceiveBandwidth() * 1000)) {
            ChangeIncomingPresentationState(KDPS_ACTIVE, KDPR_Success);
        } else {
            call.SetOfferPresentation(false);
            call.SetAcceptPresentation(false);
            ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Success);
        }
        return;
    }
    // Nothing is being received, so the incoming presentation is over, unless it is STARTING and
    // its media may still be on the way.
    if (GetIncomingPresentationState() != KDPS_STARTING) {
        ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Success);
    }
}

}  // namespace presentation
