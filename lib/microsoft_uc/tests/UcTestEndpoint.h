#pragma once

// The least concrete endpoint with the UC provisioning as the desktop
// endpoint runs it: a refresher per registration, whose records a watcher
// applies, verified only when their SUBSCRIBE went out on the registration's
// own TLS flow; the NAT traversal's provisioning client is the shared
// provisioning's.
//
// Made, used and destroyed on the dispatcher that runs the SIP stack.

#include <memory>
#include <vector>

#include "TestEndpoint.h"
#include "endpoint/EndpointSipServices.h"
#include "zor/msproto/ProvisioningMngr.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/msproto/ProvisioningSubscribeClient.h"

namespace zor::msproto::test {

class UcTestEndpoint : public endpoint::test::TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;
    ~UcTestEndpoint() override { StopProvisioning(); }

    // SetProvisioningData's answer for each record the watcher got.
    const std::vector<bool>& Applied() const { return m_applied; }
    bool IsRefreshing() const { return m_refresher != nullptr; }

    std::unique_ptr<zor::fwt::ProvisioningSubscribeClient> CreateProvisioningClient(
        const SipAddress& aor, const SipContact& contact, const SipURL* proxy,
        const std::shared_ptr<SipAuthentication>& authentication) override {
        return std::make_unique<ProvisioningSubscribeClient>(this, aor, contact, proxy,
                                                             authentication);
    }

protected:
    void RequestProvisioningData(zor::sip::KDSIPRegistrationState state) override {
        if (state != zor::sip::KD_Registered) {
            StopProvisioning();
            return;
        }
        zor::fwt::EdgeRegistration* registration = GetSIPRegistration();
        if (registration == nullptr) {
            return;
        }
        const SipAddress aor = registration->GetAOR();
        const SipContact contact = registration->GetLocalContact();
        const std::unique_ptr<SipURL> proxy = registration->GetOutboundProxy();
        const auto authentication = registration->GetAuthentication();
        StopProvisioning();
        m_refresher = std::make_unique<ProvisioningRefresher>(
            this, aor, contact, proxy.get(), authentication, [this](const zor::sip::Hop& hop) {
                return hop.getTransport().GetType() == SipTransportType::TLS &&
                       GetSipServices().IsRegistrationFlow(hop);
            });
        m_watcher = std::make_unique<Watcher>(*this, aor, contact, proxy.get(), authentication);
        m_watcher->requestProvisioning();
        m_refresher->StartRefreshing();
    }

private:
    // Applies every record the manager hands out.
    class Watcher : public ProvisioningClientWatcher {
    public:
        Watcher(UcTestEndpoint& owner, const SipAddress& aor, const SipContact& contact,
                const SipURL* proxy, const std::shared_ptr<SipAuthentication>& authentication)
            : ProvisioningClientWatcher(&owner, aor, contact, proxy, authentication),
              m_owner(owner) {}

    protected:
        void onGotProvisioning(const ProvisioningData& data) override {
            m_owner.m_applied.push_back(m_owner.SetProvisioningData(data, IsOverVerifiedTls()));
        }
        void onFailed() override {}

    private:
        UcTestEndpoint& m_owner;
    };

    void StopProvisioning() {
        if (m_refresher != nullptr) {
            m_refresher->StopRefreshing();
        }
        m_refresher.reset();
        m_watcher.reset();
    }

    std::unique_ptr<ProvisioningRefresher> m_refresher;
    std::unique_ptr<Watcher> m_watcher;
    std::vector<bool> m_applied;
};

}  // namespace zor::msproto::test
