// Signalling start and stop, networking state and provisioning of the desktop
// endpoint.

#include "MediaEngine/Endpoint.h"

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/CertificateManagment.h"
#include "endpoint/EndpointSipServices.h"
#include "endpoint/NetworkingImpl.h"
#include "stats/CallStatsService.h"
#include "zor/log/Category.h"
#include "zor/msproto/ProvisioningMngr.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"

// Only reason code 0 with no service yet gets past this check, so a repeated notification keeps
// the service that is already there.
void Endpoint::OnSignalingInitialized(KDNetworkingReasonCode code) {
    if (static_cast<int>(code) != 0 || m_pCallStatsService != nullptr) {
        return;
    }
    zor::net::IOChannelDispatcher* dispatcher =
        zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    // Both pointers are dereferenced further down, the dispatcher as a reference handed to the
    // service, so a null in either ends the start before anything is created.
    const auto core = endpoint::NetworkingImpl::getInstancePtr();
    if (dispatcher == nullptr || core == nullptr) {
        return;
    }
    // The opt-in serves wss with the endpoint's own certificate and key.
    std::shared_ptr<zor::net::Certificate> identity;
    // Without a certificate manager or a provider the identity stays null, and the service is
    // still created with it.
    if (m_pCertificates != nullptr && m_pCertificates->GetProvider() != nullptr) {
        identity = m_pCertificates->GetProvider()->GetCertificate();
    }
    m_pCallStatsService = std::make_shared<stats::CallStatsService>(
        *dispatcher,
        stats::CallStatsOptions::FromNetworkingSettings(
            GetSettingsStore().CreateSubkeySettingsIO("Networking"), m_callStatsToken, identity));
    const std::string address = core->GetIPAddress().to_address_string();
    // The listening port follows the SIP port at a fixed distance: a SIP port of 5060 gives 5160.
    const unsigned int port = core->GetSIPPort() + 100U;
    try {
        m_pCallStatsService->run(GetHardwareHandler(), address, port);
    } catch (const std::exception& e) {
        // The service object stays in m_pCallStatsService after a failed start, so further
        // initialization calls return at the first check until OnSignalingTerminated resets it.
        m_log.Error("%s: the call-statistics service cannot listen on %s: %s",
                    "OnSignalingInitialized", address.c_str(), e.what());
    }
}

void Endpoint::OnSignalingTerminated() {
    if (m_pCallStatsService != nullptr) {
        m_pCallStatsService->stop();
        // Clearing the pointer is what lets the next OnSignalingInitialized create a new service.
        m_pCallStatsService.reset();
    }
}

// Does nothing when there is no refresher, so callers need not test for one.
void Endpoint::StopProvisioningRefresh() {
    if (m_pProvisioningRefresher != nullptr) {
        m_pProvisioningRefresher->StopRefreshing();
        m_pProvisioningRefresher.reset();
    }
}

void Endpoint::OnNetworkingStateChanged(KDNetworkingState oldState, KDNetworkingState newState,
                                        KDNetworkingReasonCode /*reason*/) {
    if (oldState == newState) {
        return;
    }
    // For state 1 the endpoint's own refresher is stopped if there is one; otherwise the
    // provisioning manager, if one exists, is stopped directly.
    if (static_cast<int>(newState) == 1) {
        if (m_pProvisioningRefresher != nullptr) {
            StopProvisioningRefresh();
        } else if (auto manager = zor::msproto::ProvisioningRefresher::GetProvisioningMngr()) {
            manager->stop();
        }
        return;
    }
    // On entering state 0 the SIP compatibility mode is read from the networking core and passed
    // on, because no mode comes with this notification.
    if (static_cast<int>(newState) == 0) {
        if (auto core = endpoint::NetworkingImpl::getInstancePtr()) {
            on_sip_compatibility_mode_changed(
                static_cast<KDSIPCompatibilityMode>(core->GetSIPCompatibilityMode()));
        }
    }
}

// Each call ends the current refresh. A new one starts only for a registered state with a
// registration to take the addresses and credentials from.
void Endpoint::RequestProvisioningData(zor::sip::KDSIPRegistrationState state) {
    const std::shared_ptr<zor::sip::SIPRegistration>& registration = GetRegistration();
    if (state != zor::sip::KD_Registered || registration == nullptr) {
        StopProvisioningRefresh();
        return;
    }
    const SipAddress aor = registration->GetAOR();
    const SipContact contact = registration->GetLocalContact();
    const std::unique_ptr<SipURL> proxy = registration->GetOutboundProxy();
    const std::shared_ptr<SipAuthentication> authentication = registration->GetAuthentication();
    // The old refresher is stopped before the member is overwritten, so the endpoint never drops
    // one that is still refreshing.
    StopProvisioningRefresh();
    // Only records whose SUBSCRIBE left on the registration's own TLS flow
    // count as verified.
    m_pProvisioningRefresher = std::make_shared<zor::msproto::ProvisioningRefresher>(
        this, aor, contact, proxy.get(), authentication, [this](const zor::sip::Hop& hop) {
            // The transport type is tested first, so a hop that did not use TLS is refused without
            // asking the SIP services about its flow.
            return hop.getTransport().GetType() == SipTransportType::TLS &&
                   GetSipServices().IsRegistrationFlow(hop);
        });
    m_pProvisioningRefresher->StartRefreshing();
}
