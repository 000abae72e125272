#pragma once

// re-INVITE inside an established dialog (RFC 3261 §14): sent on the
// dialog's hop, no first-hop search.

#include <memory>
#include <utility>

#include "zor/sip/SipClient.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipTransactionCallbacks.h"

class SipPayload;
class SipRequest;
class SipResponse;

namespace zor::sip {

class SipReinviteClient : public SipClient {
public:
    // `element` is the dialog, whose context the client shares.
    explicit SipReinviteClient(const CallElement& element);
    ~SipReinviteClient() override;

    void Reinvite(const std::shared_ptr<SipPayload>& payload);
    // RFC 3261 9.1: before any provisional response the CANCEL is held and
    // goes with the first one; a final response first drops it. Once asked
    // for, a challenge is not answered and the provisional that releases a
    // held CANCEL is not reported.
    void Cancel();
    bool HasHeldCancel() const { return m_heldCancel != nullptr; }
    void TransmitAck(const std::shared_ptr<SipPayload>& payload);
    void DoSendAck();
    void ShouldReAckResponses(bool flag) { m_reAck = flag; }

    // The re-INVITE transaction's events.
    void OnProvisional(const std::shared_ptr<SipResponse>& response);
    void OnNegative(const std::shared_ptr<SipResponse>& response);
    void OnPositive(const std::shared_ptr<SipResponse>& response);
    void OnTransactionTimeout();
    void OnTransactionFinished();

    const std::shared_ptr<SipRequest>& GetAck() const { return m_ack; }
    const std::shared_ptr<SipResponse>& GetFinalResponse() const { return m_finalResponse; }

protected:
    virtual void OnProvisionalStatus(const SipStatusCode& status) = 0;
    virtual void OnReinviteSucceeded(bool remoteOffer) = 0;
    virtual void OnReinviteFinished() = 0;
    virtual void OnReinviteTimeout() = 0;
    virtual void OnReinviteFailed(const SipStatusCode& status) = 0;

private:
    // Forwards to the client while it lives; afterwards it still ACKs every
    // 2xx its transactions deliver (the dialog goes on).
    class Adaptor : public SipInviteTransactionCallback<SipReinviteClient> {
    public:
        Adaptor(SipReinviteClient* client, std::shared_ptr<SipCallContext> context)
            : SipInviteTransactionCallback<SipReinviteClient>(client),
              m_context(std::move(context)) {}
        void OnPositive(const std::shared_ptr<SipResponse>& response) override;

    private:
        std::shared_ptr<SipCallContext> m_context;
    };

    // The ACK of a 2xx that came after the exchange was given up.
    void AckLate2xx(const std::shared_ptr<SipResponse>& response);

    std::shared_ptr<Adaptor> m_adaptor;
    std::shared_ptr<SipRequest> m_ack;
    std::shared_ptr<SipResponse> m_finalResponse;
    std::shared_ptr<SipRequest> m_heldCancel;
    bool m_provisionalSeen = false;
    bool m_cancelRequested = false;
    bool m_firstPositive = true;
    bool m_reAck = false;
    // The owner was told the exchange failed or timed out.
    bool m_gaveUp = false;
};

}  // namespace zor::sip
