#pragma once

// The presentation control of a SIP dual-video call: the token travels in
// INFO requests, the second video stream is opened and closed by re-INVITE
// and followed after every renegotiation; ownership is announced once the
// local stream flows.

#include <memory>

#include "presentation/TokenPresentationMediaControl.h"

namespace endpoint {
class Stream;
}

namespace zor::sip {
class PointCall;
}

namespace presentation {

class SipDualPresentationMediaControl : public TokenPresentationMediaControl {
public:
    // Releases the presentation stream's paused directions, so that only the
    // negotiated mode decides them.
    SipDualPresentationMediaControl(PresentationCallControl& callControl,
                                    zor::sip::PointCall* call);

    PresentationMediaControlType GetType() const override {
        return PresentationMediaControlType::SIP_DUAL;
    }
    void OnSessionUpdated() override;
    void OnReinviteSucceeded() override;
    void onReinviteFailed() override;
    void onReinviteTimeout() override;
    // Device resources, then 220 kbit/s of transmit bandwidth.
    bool is_enough_resources() override;

    void OnReceiveTokenControlRequest() override;
    void OnReceiveTokenControlReleased() override;
    void OnReceiveTokenControlOwner() override;
    void OnReceiveTokenControlOwnerResponse() override;

    // Closes the local stream once the release was answered (STOPPING only).
    bool DeactivateOutgoingPresentation();

protected:
    bool OnStopOutgoingPresentation(KDPresentationReasonCode rc) override;
    bool OnStopPresentationBeforeLocalHold() override;
    bool OnStartIncomingPresentation() override;
    bool OnStopIncomingPresentation() override;
    void OnPresentationStatesChanged(KDPresentationState incoming, KDPresentationState outgoing,
                                     KDPresentationReasonCode rc) override;

    std::shared_ptr<TokenControl> create_token_control() override;
    bool OnActivateOutgouingPresentation() override;

private:
    std::shared_ptr<endpoint::Stream> PresentationStream() const;
    bool StreamSending() const;
    bool StreamReceiving() const;
    // A failed or timed-out re-INVITE ends the outgoing presentation.
    void EndOnReinviteOutcome(KDPresentationReasonCode rc);

    zor::log::Category& m_log;
    bool m_beforeLocalHold = false;
    zor::sip::PointCall* m_call;
};

}  // namespace presentation
