#pragma once

// Fetches the user's own roaming data with one SUBSCRIBE for
// "vnd-microsoft-roaming-self" (Expires 0, so the 200 carries it) and hands
// the telephony mode and line URI to its handler. Failures are only logged.
//
// Shares the UC SUBSCRIBE machinery of SipMsSubscribeClient; bound to the
// dispatcher that runs the SIP stack and owned through a shared pointer.

#include <memory>
#include <string>

#include "zor/msproto/SipMsSubscribeClient.h"

namespace zor::msproto {

class SelfSubscribeEventHandler {
public:
    virtual void OnGotSelfSubscribeProvisioning(const std::string& telephonyMode,
                                                const std::string& lineUri) = 0;

protected:
    ~SelfSubscribeEventHandler() = default;
};

class SipMsSelfSubscribeClient : public SipMsSubscribeClient {
public:
    using SipMsSubscribeClient::SipMsSubscribeClient;

    // Sends the roaming request; nothing outside Lync compatibility mode.
    void requestProvisioning() override;

    // Not owned; set by the creator before requestProvisioning.
    SelfSubscribeEventHandler* m_pEventHandler = nullptr;

protected:
    void OnSubscribeResponse(const std::shared_ptr<SipResponse>& response) override;
    void onGotProvisioning(const ProvisioningData& /*data*/) override {}
    void onFailed() override;
};

}  // namespace zor::msproto
