#pragma once

// A re-INVITE inside an established dialog (RFC 3261 §14.2): its server
// transaction from the arrival, the answer the owner decides and the ACK.

#include <memory>

#include "zor/base/SafetyFlag.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipStatusCode.h"

class SipPayload;
class SipRequest;

namespace zor::sip {

class SipReinviteService : public SipService {
public:
    class InviteCallback : public SipServerInviteTransaction::Callback {
    public:
        explicit InviteCallback(SipReinviteService* service)
            : m_pService(service, service->m_safety) {}
        void OnCancelRequest() override;
        void RemoveTransaction(SipTransaction* transaction) override;

    private:
        zor::base::SafePtr<SipReinviteService> m_pService;
    };

    class AckCallback : public SipServerAckTransaction::Callback {
    public:
        explicit AckCallback(SipReinviteService* service)
            : m_pService(service, service->m_safety) {}
        void OnConfirmed(const std::shared_ptr<SipRequest>& ack) override;
        void OnAckTimeout() override;

    private:
        zor::base::SafePtr<SipReinviteService> m_pService;
    };

    explicit SipReinviteService(SipServer& server);
    // A re-INVITE still unanswered gets 500 first (unless the core is going
    // away); transactions that outlive the service report to nobody.
    ~SipReinviteService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::INVITE); }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // Provisional answer, repeated every provisional-refresh interval.
    void ReinviteNotify(const SipStatusCode& status, const std::shared_ptr<SipPayload>& payload);
    void ReinviteAccept(const std::shared_ptr<SipPayload>& payload);
    void ReinviteReject(const SipStatusCode& status, const std::shared_ptr<SipPayload>& payload);

    void OnCancelRequest();
    void OnConfirmed(const std::shared_ptr<SipRequest>& ack);
    void OnTimeout();

    const std::shared_ptr<SipRequest>& GetRequest() const { return m_pReinvite; }
    bool IsAnswerPending() const { return m_pTransaction != nullptr; }

    virtual void OnSrvReinvite() = 0;
    virtual void OnSrvReinviteCancelled() = 0;
    virtual void OnSrvReinviteAck() = 0;
    virtual void OnSrvReinviteAckTimeout() = 0;

private:
    friend class InviteCallback;

    std::shared_ptr<SipRequest> m_pReinvite;
    // Dead from the start of the destructor: the callbacks then report to
    // nobody.
    zor::base::SafetyFlag m_safety;
    std::shared_ptr<InviteCallback> m_pInviteCallback;
    std::shared_ptr<AckCallback> m_pAckCallback;
    SipServerInviteTransaction* m_pTransaction = nullptr;
};

}  // namespace zor::sip
