#pragma once

// The subscription to the state of one focus conference (event
// "conference"). Every conference-info document the focus sends (in the
// 2xx to the SUBSCRIBE, in NOTIFY and in BENOTIFY) reaches the handlers as
// text; the document is not read here.
//
// Bound to the dispatcher that runs the SIP stack; owned through a shared
// pointer.

#include <memory>

#include "zor/msproto/ProtoEventHandler.h"
#include "zor/msproto/SipMsSubscribeClient.h"

namespace zor::msproto {

class ConfInfoSubscribeClient : public SipMsSubscribeClient, public ProtoEventSource {
public:
    static const char* const EVENT;

    // `conference`'s URI is the target; the rest serve the SIP client.
    ConfInfoSubscribeClient(const zor::sip::IEndpointInfo* endpoint, const SipAddress& local,
                            const SipContact& contact, const SipAddress& conference,
                            const SipURL* outboundProxy,
                            const std::shared_ptr<SipAuthentication>& authentication);
    ~ConfInfoSubscribeClient() override;

    // Expires `expires`, none when -1; no body.
    void Subscribe(int expires);
    void Unsubscribe();

protected:
    void OnSubscribeResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnSubscribeFailed() override;
    void onFailed() override;
    void OnBeNotify(const std::shared_ptr<SipPayload>& payload) override;
    void OnNotify(const std::shared_ptr<SipPayload>& payload) override;
    void onGotProvisioning(const ProvisioningData& data) override;

private:
    zor::log::Category& m_log;
};

}  // namespace zor::msproto
