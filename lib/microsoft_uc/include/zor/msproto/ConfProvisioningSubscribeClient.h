#pragma once

// Runs its own in-band provisioning subscription for the conference control
// and reports the conference factory address through the protocol events:
// ResponseEvent with the address, or ErrorEvent 10003 for a failure or a
// record that names no conference factory. The whole record stays readable
// after the event.
//
// Bound to the dispatcher that runs the SIP stack; owned through a shared
// pointer.

#include <memory>

#include "zor/msproto/ProtoEventHandler.h"
#include "zor/msproto/ProvisioningData.h"
#include "zor/msproto/SipMsSubscribeClient.h"

namespace zor::msproto {

class ConfProvisioningSubscribeClient : public SipMsSubscribeClient, public ProtoEventSource {
public:
    ConfProvisioningSubscribeClient(const zor::sip::IEndpointInfo* endpoint,
                                    const SipAddress& address, const SipContact& contact,
                                    const SipURL* outboundProxy,
                                    const std::shared_ptr<SipAuthentication>& authentication);
    ~ConfProvisioningSubscribeClient() override;

    // Sends a new provisioning request.
    void Subscribe();

    // The record of the last answer; the defaults before one.
    const ProvisioningData& GetProvisioningData() const { return m_ProvisioningData; }

protected:
    void onGotProvisioning(const ProvisioningData& data) override;
    // Also the end of a failed transaction (the base's OnSubscribeFailed).
    void onFailed() override;

private:
    ProvisioningData m_ProvisioningData;
    zor::log::Category& m_log;
};

}  // namespace zor::msproto
