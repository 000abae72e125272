#pragma once

// INFO inside a dialog (RFC 6086): answered at once through a reply, or
// provisionally first and finally later through its own server transaction.

#include <memory>

#include "zor/sip/SipServer.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipStatusCode.h"

class SipPayload;
class SipRequest;

namespace zor::sip {

class SipInfoService : public SipService {
public:
    // Finds again the transactions of the provisional answers.
    class InfoCallback : public SipServerGenericTransaction::Callback {
    public:
        void OnCancelRequest() override {}
        const std::vector<SipTransaction*>& GetTransactions() const { return m_Transactions; }
    };

    explicit SipInfoService(SipServer& server);
    // INFOs answered provisionally but never finally get 500 (unless the
    // core is going away), so no transaction is left without an end.
    ~SipInfoService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::INFO); }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // The body of the current INFO; null when it has none.
    std::shared_ptr<SipPayload> GetPayload() const;
    const std::shared_ptr<SipRequest>& GetRequest() const { return m_pInfo; }
    // The open transaction of that INFO (by CSeq number), or null.
    SipServerGenericTransaction* GetTransaction(const std::shared_ptr<SipRequest>& request) const;

    void ReplyProvisionalResponse(const SipStatusCode& status);
    // With a request: the final answer on its provisional transaction (none:
    // nothing is sent). Without: the current INFO is answered at once.
    void ReplyResponse(const SipStatusCode& status,
                       const std::shared_ptr<SipRequest>& request = nullptr);
    void ReplyResponse(const SipStatusCode& status, const std::shared_ptr<SipPayload>& payload,
                       const std::shared_ptr<SipRequest>& request);

    virtual void OnInfo() = 0;

private:
    std::shared_ptr<SipRequest> m_pInfo;
    Hop m_Hop;
    std::shared_ptr<InfoCallback> m_pInfoCallback;
};

}  // namespace zor::sip
