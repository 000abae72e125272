#pragma once

// NOTIFY of the notifier side of a subscription (RFC 6665 §4.2.2).

#include <memory>
#include <string>

#include "zor/sip/EventPackage.h"
#include "zor/sip/SipClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

class SipResponse;

namespace zor::sip {

class SipNotifyClient : public SipClient {
public:
    // `element` is any element of the dialog or subscription.
    SipNotifyClient(const EventPackage& package, const CallElement& element);
    ~SipNotifyClient() override;

    // Subscription-State carries ";expires=" only when `expires` is not 0,
    // ";reason=" only when `reason` is not empty and ";retry-after=" only
    // when `retryAfter` is 1 or more. The body is message/sipfrag.
    void Notify(const std::string& state, const std::string& body, int expires,
                const std::string& reason, int retryAfter, bool withAccept);

    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

    const EventPackage& GetEventPackage() const { return m_package; }

protected:
    virtual void OnNotifyResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnNotifyFailed() = 0;

private:
    std::shared_ptr<SipClientGenericTransactionCallback<SipNotifyClient>> m_callback;
    EventPackage m_package;
};

}  // namespace zor::sip
