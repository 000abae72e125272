#pragma once

// REFER (RFC 3515, RFC 4488): the service that checks it and finds its
// acceptor, and the acceptor that runs its server transaction.

#include <memory>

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

class SipReferRequestAcceptor;

class SipReferService : public SipService {
public:
    explicit SipReferService(SipServer& server);
    ~SipReferService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::REFER); }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // The acceptor that takes the REFER, or null (answered 406). The owner
    // keeps it; the service holds it only while it hands the REFER over.
    virtual std::shared_ptr<SipReferRequestAcceptor> GetOrCreateReferAcceptor() = 0;
};

class SipReferRequestAcceptor : public DialogAcceptor {
public:
    // Reports nothing to the acceptor but tells it when the transaction ends
    // on its own (the core's shut-down), so it never holds a dead one.
    class ReferCallback : public SipServerInviteTransaction::Callback {
    public:
        explicit ReferCallback(SipReferRequestAcceptor* acceptor)
            : m_pAcceptor(acceptor, acceptor->m_safety) {}
        void OnCancelRequest() override {}
        void RemoveTransaction(SipTransaction* transaction) override;

    private:
        zor::base::SafePtr<SipReferRequestAcceptor> m_pAcceptor;
    };

    explicit SipReferRequestAcceptor(const CallElement& element);
    // A REFER still unanswered gets 500 (unless the core is going away).
    ~SipReferRequestAcceptor() override;

    void OnInitialRefer(const Hop& hop, const std::shared_ptr<SipRequest>& request);

    // The Refer-To address of the stored REFER; empty without one.
    SipAddress GetTarget() const;
    void ReferNotify(const SipStatusCode& status, bool repeat,
                     const std::shared_ptr<SipPayload>& payload);
    void ReferAccept();
    void ReferReject(const SipStatusCode& status);

    bool IsSubscription() const { return m_bSubscription; }
    void SetSubscription(bool subscription) { m_bSubscription = subscription; }
    const std::shared_ptr<SipRequest>& GetRequest() const { return m_pRefer; }
    bool IsAnswerPending() const { return m_pTransaction != nullptr; }

    virtual void OnReferContextInitialized() = 0;
    virtual void OnRefer() = 0;

private:
    // Sends a final answer through the transaction and ends it.
    void Finish(const std::shared_ptr<SipResponse>& response, bool positive);
    // Deletes the transaction without an answer of its own.
    void DropTransaction();

    std::shared_ptr<SipRequest> m_pRefer;
    bool m_bSubscription = true;
    // Dead from the start of the destructor: the callback then reports to
    // nobody.
    zor::base::SafetyFlag m_safety;
    std::shared_ptr<ReferCallback> m_pReferCallback;
    SipServerReferTransaction* m_pTransaction = nullptr;
};

}  // namespace zor::sip
