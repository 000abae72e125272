#pragma once

// BYE inside a dialog (RFC 3261 §15.1.2).

#include <memory>

#include "zor/sip/SipServer.h"
#include "zor/sip/SipStatusCode.h"

class SipRequest;

namespace zor::sip {

class SipByeService : public SipService {
public:
    explicit SipByeService(SipServer& server);
    // A BYE the owner never answered gets 500 (unless the core is going away).
    ~SipByeService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::BYE); }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // Answers the stored BYE on the hop it came on; nothing before any BYE.
    void ReplyResponse(const SipStatusCode& status);

    const std::shared_ptr<SipRequest>& GetRequest() const { return m_pBye; }

    virtual void OnBye(const std::shared_ptr<SipRequest>& request) = 0;

private:
    std::shared_ptr<SipRequest> m_pBye;
    Hop m_Hop;
    bool m_bAnswered = true;
};

}  // namespace zor::sip
