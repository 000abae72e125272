#pragma once

// An incoming INVITE outside any dialog: the service that decides whether it
// may start a dialog, and the acceptor that runs its server transaction up to
// the final answer and, after a 2xx, the ACK.

#include <memory>
#include <string>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/sip/DialogAcceptor.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipStatusCode.h"

class SipAddress;
class SipPayload;
class SipRequest;
class SipResponse;

namespace zor::sip {

class SipInviteRequestAcceptor;

class SipInviteService : public SipService {
public:
    explicit SipInviteService(SipStandaloneServer& server);
    ~SipInviteService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::INVITE); }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // The owner's decision: 1xx or 2xx takes the call, anything else is sent.
    virtual SipStatusCode AcceptRequest(const Hop& hop,
                                        const std::shared_ptr<SipRequest>& request) = 0;
    // The acceptor of the new dialog, or null (answered 406). The service
    // holds it only while it hands the INVITE over; the owner keeps it.
    virtual std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop& hop, const std::shared_ptr<SipRequest>& request) = 0;
};

class SipInviteRequestAcceptor : public InviteAcceptor {
public:
    // Reports of the INVITE transaction (CANCEL).
    class InviteCallback : public SipServerInviteTransaction::Callback {
    public:
        explicit InviteCallback(SipInviteRequestAcceptor* acceptor)
            : m_pAcceptor(acceptor, acceptor->m_safety) {}
        void OnCancelRequest() override;
        void RemoveTransaction(SipTransaction* transaction) override;

    private:
        zor::base::SafePtr<SipInviteRequestAcceptor> m_pAcceptor;
    };

    // Reports of the transaction that resends the 2xx until the ACK.
    class AckCallback : public SipServerAckTransaction::Callback {
    public:
        explicit AckCallback(SipInviteRequestAcceptor* acceptor)
            : m_pAcceptor(acceptor, acceptor->m_safety) {}
        void OnConfirmed(const std::shared_ptr<SipRequest>& ack) override;
        void OnAckTimeout() override;
        const std::vector<SipTransaction*>& GetTransactions() const { return m_Transactions; }

    private:
        zor::base::SafePtr<SipInviteRequestAcceptor> m_pAcceptor;
    };

    // Shares the element's context and gives its local endpoint a new tag.
    SipInviteRequestAcceptor(const CallElement& element, const SipInviteService* service);
    // A still unanswered INVITE gets 500 first; transactions that outlive the
    // acceptor report to nobody.
    ~SipInviteRequestAcceptor() override;

    bool IsRequestAcceptor() const override { return true; }

    void OnInitialInvite(const Hop& hop, const std::shared_ptr<SipRequest>& request);

    void InviteNotify(const SipStatusCode& status, bool repeat,
                      const std::shared_ptr<SipPayload>& payload);
    void InviteAccept(const std::shared_ptr<SipPayload>& payload);
    void InviteReject(const SipStatusCode& status, const std::shared_ptr<SipPayload>& payload);
    void InviteReject(const SipStatusCode& status, int errorCode, const std::string& text,
                      const std::shared_ptr<SipPayload>& payload);
    void InviteRedirect(const SipStatusCode& status, const SipAddress& target);

    // Stops resending the 2xx without waiting for its ACK any longer (a BYE
    // came first); the pending count drops as for an ACK. Nothing is
    // reported.
    void StopAckWait();
    // A BYE came before the dialog was confirmed (RFC 3261 §15.1.2): an
    // unanswered INVITE is answered 487, a 2xx no longer waits for its ACK.
    void EndByBye();

    void OnCancelRequest();
    void OnConfirmed(const std::shared_ptr<SipRequest>& ack);
    void OnTimeout();

    const std::shared_ptr<SipRequest>& GetInitialInvite() const { return m_pInvite; }
    // True between the INVITE's arrival and the final answer.
    bool IsAnswerPending() const { return m_pTransaction != nullptr; }

    virtual void OnSrvContextInitialized() = 0;
    virtual void OnSrvInvite() = 0;
    virtual void OnSrvInviteCancelled() = 0;
    virtual void OnSrvAck() = 0;
    virtual void OnSrvAckTimeout() = 0;

private:
    friend class InviteCallback;
    void SendFailure(const std::shared_ptr<SipResponse>& response);
    // True (and the pending count released) when a BYE ended the dialog
    // before the ACK of our 2xx.
    bool EndedByBye();

    std::shared_ptr<SipRequest> m_pInvite;
    // Dead from the start of the destructor: the callbacks, which the
    // transactions may keep longer, then report to nobody.
    zor::base::SafetyFlag m_safety;
    std::shared_ptr<InviteCallback> m_pInviteCallback;
    std::shared_ptr<AckCallback> m_pAckCallback;
    SipServerInviteTransaction* m_pTransaction = nullptr;
    zor::log::Category* m_pLog;
};

}  // namespace zor::sip
