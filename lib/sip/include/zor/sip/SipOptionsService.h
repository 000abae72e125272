#pragma once

// OPTIONS (RFC 3261 §11.2), outside or inside a dialog. An OPTIONS never
// moves the dialog to another hop: it is answered on the hop it came on.

#include <memory>

#include "zor/sip/SipServer.h"
#include "zor/sip/SipStatusCode.h"

class SipRequest;

namespace zor::sip {

class SipOptionsService : public SipService {
public:
    explicit SipOptionsService(SipServer& server);
    ~SipOptionsService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::OPTIONS); }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // Nothing before any OPTIONS.
    void ReplyResponse(const SipStatusCode& status);
    const std::shared_ptr<SipRequest>& GetRequest() const { return m_pOptions; }
    const Hop& GetRequestHop() const { return m_Hop; }

    virtual void OnOptions() = 0;

private:
    std::shared_ptr<SipRequest> m_pOptions;
    Hop m_Hop;
    bool m_bAnswered = true;
};

}  // namespace zor::sip
