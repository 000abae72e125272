#pragma once

// The NAT traversal's view of the shared in-band provisioning: joins the
// process's provisioning manager as a watcher (it sends nothing itself) and
// hands the media relay service, the bandwidth-policy flag and whether the
// record came over the registration's verified TLS flow to its one handler,
// at every result the manager gets.
//
// Bound to the dispatcher that runs the SIP stack.

#include <memory>

#include "zor/fwt/IceEndpoint.h"
#include "zor/msproto/ProvisioningMngr.h"

namespace zor::msproto {

class ProvisioningSubscribeClient : public ProvisioningClientWatcher,
                                    public zor::fwt::ProvisioningSubscribeClient {
public:
    ProvisioningSubscribeClient(const zor::sip::IEndpointInfo* endpoint, const SipAddress& address,
                                const SipContact& contact, const SipURL* outboundProxy,
                                const std::shared_ptr<SipAuthentication>& authentication);
    ~ProvisioningSubscribeClient() override;

    // Joins the manager; its record, when it has one, reaches the handler
    // before this returns.
    void Subscribe() override;
    // The one handler, replacing any earlier one; not owned.
    void AddEventHandler(zor::fwt::ProvisioningEventHandler* handler) override;
    void RemoveEventHandler() override;

protected:
    void onGotProvisioning(const ProvisioningData& data) override;
    void onFailed() override;

private:
    zor::fwt::ProvisioningEventHandler* m_pHandler = nullptr;
    zor::log::Category& m_log;
};

}  // namespace zor::msproto
