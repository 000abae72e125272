#pragma once

// A presentation control whose right to send is a token passed with the
// peer: it owns one token control from init to deinit, turns the public
// operations into token messages and the received messages into state
// changes.

#include <memory>

#include "presentation/PresentationMediaControl.h"
#include "presentation/TokenControl.h"

namespace presentation {

class TokenPresentationMediaControl : public PresentationMediaControl, public TokenControlListener {
public:
    explicit TokenPresentationMediaControl(PresentationCallControl& callControl);
    ~TokenPresentationMediaControl() override;

    // Creates, listens to and starts the token control (once).
    void init() override;
    // Stops and drops it.
    void deinit() override;

    void OnReceiveTokenControlRequest() override;
    void OnReceiveTokenControlRelease() override;
    void OnReceiveTokenControlGranted() override;
    void OnReceiveTokenControlReleased() override;
    void OnReceiveTokenControlRejected() override;
    void OnReceiveTokenControlOwner() override;
    void OnReceiveTokenControlOwnerResponse() override;

    const std::shared_ptr<TokenControl>& GetTokenControl() const { return m_tokenControl; }

protected:
    bool OnStartOutgoingPresentation() override;
    bool OnStopOutgoingPresentation(KDPresentationReasonCode rc) override;
    bool OnStartIncomingPresentation() override;
    void OnRejectIncomingPresentation() override;

    // May return null (no usable transport): messages are then dropped.
    virtual std::shared_ptr<TokenControl> create_token_control() = 0;
    // The peer granted the token while the outgoing start is pending.
    virtual bool OnActivateOutgouingPresentation() = 0;

    void send_token_request();
    void send_token_release();
    void send_token_granted();
    void send_token_rejected();
    void send_token_owner();
    // Only in STARTING.
    bool ActivateOutgouingPresentation();

private:
    zor::log::Category& m_log;
    std::shared_ptr<TokenControl> m_tokenControl;
};

}  // namespace presentation
