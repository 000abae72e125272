#pragma once

// Keeps a registered user's server-side settings fresh: asks for the
// location profile, then sends the roaming-self and the provisioning
// SUBSCRIBEs one right after the other, and repeats the cycle every eight
// hours through the process's provisioning manager. The owner makes one
// refresher per registration and destroys it when the registration ends.
//
// Made, used and destroyed on the dispatcher that runs the SIP stack.

#include <memory>
#include <optional>

#include "zor/base/SequenceGuard.h"
#include "zor/msproto/LocationProfileClient.h"
#include "zor/msproto/ProvisioningMngr.h"
#include "zor/msproto/SipMsSelfSubscribeClient.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

namespace zor::log {
class Category;
}

namespace zor::msproto {

class ProvisioningRefresher final : public LocationProfileEventHandler,
                                    public SelfSubscribeEventHandler {
public:
    // Copies the address, contact and proxy; shares the credentials. Only a
    // record whose request hop `verifiedFlow` accepts counts as verified.
    ProvisioningRefresher(const zor::sip::IEndpointInfo* endpoint, const SipAddress& address,
                          const SipContact& contact, const SipURL* outboundProxy,
                          const std::shared_ptr<SipAuthentication>& authentication,
                          VerifiedFlowCheck verifiedFlow = {});
    ~ProvisioningRefresher();
    ProvisioningRefresher(const ProvisioningRefresher&) = delete;
    ProvisioningRefresher& operator=(const ProvisioningRefresher&) = delete;

    // Starts a cycle and keeps the manager's timer running.
    void StartRefreshing();
    // Stops the timer; requests in flight still complete.
    void StopRefreshing();

    static std::shared_ptr<ProvisioningMngr> GetProvisioningMngr();

    void OnGotLocationProfileDescription(const LocationProfileDescription& description) override;
    void OnTelephonyNotSupported() override;
    void OnGotSelfSubscribeProvisioning(const std::string& telephonyMode,
                                        const std::string& lineUri) override;
    // The cycle's second stage: the two SUBSCRIBEs.
    void OnLocationProfileResponse();

private:
    const SipURL* Proxy() const { return m_outboundProxy ? &*m_outboundProxy : nullptr; }

    const zor::sip::IEndpointInfo* m_pEndpointInfo;
    SipAddress m_address;
    SipContact m_contact;
    std::optional<SipURL> m_outboundProxy;
    std::shared_ptr<SipAuthentication> m_pAuthentication;
    VerifiedFlowCheck m_verifiedFlow;
    std::shared_ptr<ProvisioningMngr> m_manager;
    std::shared_ptr<ProvisioningMainHolder> m_pMainHolder;
    std::shared_ptr<SipMsSelfSubscribeClient> m_pSelfSubscribeClient;
    std::shared_ptr<LocationProfileClient> m_pLocationProfileClient;
    zor::log::Category& m_log;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::msproto
