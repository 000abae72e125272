#pragma once

// One fork of the responses to a sent INVITE (RFC 3261 §13.2.2.4): turns
// them into an early and then a confirmed dialog and sends the ACK of its
// 2xx.

#include <memory>

#include "zor/sip/DialogAcceptor.h"
#include "zor/sip/SipStatusCode.h"

class SipPayload;
class SipRequest;
class SipResponse;

namespace zor::sip {

class SipClient;
class SipInviteClient;

class SipInviteResponseAcceptor : public InviteAcceptor {
public:
    // `element` is the fork's dialog, whose context the acceptor shares.
    SipInviteResponseAcceptor(const CallElement& element, SipInviteClient& client);
    ~SipInviteResponseAcceptor() override;

    bool IsRequestAcceptor() const override { return false; }

    void InitContext(const std::shared_ptr<SipResponse>& response);

    void OnProvisional(SipInviteClient& client, const std::shared_ptr<SipResponse>& response);
    void OnPositive(SipInviteClient& client, const std::shared_ptr<SipResponse>& response);
    void OnNegative(SipInviteClient& client, const std::shared_ptr<SipResponse>& response);
    void OnTimeout(SipInviteClient& client);
    void OnFinished(SipInviteClient& client);

    void TransmitAck(const std::shared_ptr<SipPayload>& payload);
    void DoSendAck();
    void ShouldReAckResponses(bool flag) { m_reAck = flag; }

    const std::shared_ptr<SipRequest>& GetAck() const { return m_ack; }
    const std::shared_ptr<SipResponse>& GetFinalResponse() const { return m_finalResponse; }

protected:
    virtual void OnCliContextInitialized() = 0;
    virtual void OnCliInviteProvisional(const SipStatusCode& status) = 0;
    virtual void OnCliInviteSucceeded(bool remoteOffer) = 0;
    virtual void OnCliInviteFinished() = 0;
    virtual void OnCliInviteTimeout() = 0;
    virtual void OnCliInviteFailed(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnActivate() = 0;

private:
    std::shared_ptr<SipRequest> m_ack;
    std::shared_ptr<SipResponse> m_finalResponse;
    bool m_firstPositive = true;
    bool m_reAck = false;
    // The client that made this fork (it must be owned by a shared pointer),
    // so that a fork destroyed before the client takes itself out of the
    // client's list.
    std::weak_ptr<SipClient> m_client;
};

}  // namespace zor::sip
