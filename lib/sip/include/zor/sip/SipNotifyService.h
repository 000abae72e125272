#pragma once

// NOTIFY (RFC 6665 §4.1.3) and the best-effort BENOTIFY, which gets no
// response at all.

#include <memory>

#include "zor/sip/SipServer.h"
#include "zor/sip/SipStatusCode.h"

class SipPayload;
class SipRequest;

namespace zor::sip {

class SipNotifyService : public SipService {
public:
    explicit SipNotifyService(SipServer& server);
    ~SipNotifyService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::NOTIFY); }
    // Without an Event header: 489.
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // Answers the stored NOTIFY on the hop it came on; nothing before any.
    virtual void ReplyResponse(const SipStatusCode& status);
    virtual void OnNotify() = 0;

    const std::shared_ptr<SipRequest>& GetRequest() const { return m_pNotify; }
    const Hop& GetRequestHop() const { return m_Hop; }
    std::shared_ptr<SipPayload> GetPayload() const;

protected:
    std::shared_ptr<SipRequest> m_pNotify;
    Hop m_Hop;
    bool m_bAnswered = true;
};

class SipBeNotifyService : public SipService {
public:
    explicit SipBeNotifyService(SipServer& server);
    ~SipBeNotifyService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::BENOTIFY); }
    // Without an Event header: 489; otherwise no response.
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;
    virtual void OnBeNotify() = 0;

    const std::shared_ptr<SipRequest>& GetRequest() const { return m_pBeNotify; }
    std::shared_ptr<SipPayload> GetPayload() const;

private:
    std::shared_ptr<SipRequest> m_pBeNotify;
};

}  // namespace zor::sip
