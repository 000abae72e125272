#pragma once

// The client of a call's initial INVITE (RFC 3261 §13.2): finds the first
// hop, sends the INVITE, follows its responses and keeps one response
// acceptor per fork (§13.2.2.4: every new To tag is a new dialog).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/sip/SipAddress.h"
#include "zor/sip/SipFullClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

class SipAuthentication;
class SipPayload;
class SipResponse;
class SipURL;

namespace zor::sip {

class IEndpointInfo;
class SipInviteResponseAcceptor;

class SipInviteClient : public SipFullClient {
public:
    SipInviteClient(const IEndpointInfo* endpointInfo, const std::string& callId,
                    const SipAddress& localAddress, const SipContact& localContact,
                    const SipAddress& remoteAddress, const SipAddress& remoteContact,
                    bool referAllowed, const SipAddress& preferredIdentity,
                    const SipURL* outboundProxy,
                    const std::shared_ptr<SipAuthentication>& authentication,
                    const std::string& conversationId, bool emergencyCall,
                    const std::string& locationInfo);
    ~SipInviteClient() override;

    void Start();
    void UpdateLocalContact(const SipContact& contact);

    SipInviteResponseAcceptor* FindInviteResponseAcceptor(
        const std::shared_ptr<SipResponse>& response);
    void RemoveInviteResponseAcceptors(SipInviteResponseAcceptor* acceptor);
    bool IsTryingProvisionalCancelled() const;

    // The INVITE transaction's events.
    void OnProvisional(const std::shared_ptr<SipResponse>& response);
    void OnPositive(const std::shared_ptr<SipResponse>& response);
    void OnNegative(const std::shared_ptr<SipResponse>& response);
    void OnTransactionTimeout();
    void OnTransactionFinished();

    void onFirstHopAvailable() override;
    bool doesBestEffortTLSUseDefaultTCPPort() const override;

    const std::vector<SipInviteResponseAcceptor*>& GetAcceptors() const { return m_acceptors; }
    int32_t GetLastProvisionalCode() const { return m_lastProvisionalCode; }
    ClientState GetStateAtTimeout() const { return m_stateAtTimeout; }

protected:
    virtual std::shared_ptr<SipPayload> OnInvitePayloadRequested() = 0;
    // The acceptor of a new fork, owned by the fork's dialog; null when the
    // owner takes no further fork (a 2xx of it is then ACKed and ended with
    // a BYE here).
    virtual SipInviteResponseAcceptor* CreateInviteResponseAcceptor() = 0;
    virtual void OnFinished() = 0;

private:
    template <class F>
    void ForEachFork(F&& f);
    std::string FirstIdentityUri() const;

    // Forwards to the client while it lives; afterwards it still ACKs (and
    // ends with a BYE) every 2xx its transactions deliver.
    class Adaptor : public SipInviteTransactionCallback<SipInviteClient> {
    public:
        Adaptor(SipInviteClient* client, std::shared_ptr<SipCallContext> context)
            : SipInviteTransactionCallback<SipInviteClient>(client),
              m_context(std::move(context)) {}
        void OnPositive(const std::shared_ptr<SipResponse>& response) override;
        // ACK, and BYE once per dialog.
        void EndOrphan(const std::shared_ptr<SipResponse>& response);

    private:
        std::shared_ptr<SipCallContext> m_context;
        std::vector<std::string> m_endedTags;
    };

    // The response answers the INVITE in m_request (not one of an attempt
    // given up).
    bool IsCurrent(const std::shared_ptr<SipResponse>& response) const;

    std::shared_ptr<Adaptor> m_adaptor;
    std::vector<SipInviteResponseAcceptor*> m_acceptors;
    bool m_referAllowed;
    bool m_emergencyCall;
    std::string m_locationInfo;
    SipAddress m_preferredIdentity;
    int32_t m_lastProvisionalCode = 100;
    ClientState m_stateAtTimeout = IDLE;
};

}  // namespace zor::sip
