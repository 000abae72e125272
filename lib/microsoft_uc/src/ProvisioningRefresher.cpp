#include "zor/msproto/ProvisioningRefresher.h"

#include "zor/log/Category.h"

namespace zor::msproto {

ProvisioningRefresher::ProvisioningRefresher(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& address, const SipContact& contact,
    const SipURL* outboundProxy, const std::shared_ptr<SipAuthentication>& authentication,
    VerifiedFlowCheck verifiedFlow)
    : m_pEndpointInfo(endpoint),
      m_address(address),
      m_contact(contact),
      m_pAuthentication(authentication),
      m_verifiedFlow(std::move(verifiedFlow)),
      m_log(zor::log::Category::GetInstance("msproto.provisioningrefresher")) {
    if (outboundProxy != nullptr) {
        m_outboundProxy = *outboundProxy;
    }
}

ProvisioningRefresher::~ProvisioningRefresher() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_manager) {
        m_manager->ReleaseRefresher(this);
        m_manager.reset();
    }
    // A client still held elsewhere calls no one.
    if (m_pLocationProfileClient) {
        m_pLocationProfileClient->m_pEventHandler = nullptr;
        m_pLocationProfileClient.reset();
    }
    if (m_pSelfSubscribeClient) {
        m_pSelfSubscribeClient->m_pEventHandler = nullptr;
        m_pSelfSubscribeClient.reset();
    }
    m_pMainHolder.reset();
}

std::shared_ptr<ProvisioningMngr> ProvisioningRefresher::GetProvisioningMngr() {
    return ProvisioningMngr::Current();
}

void ProvisioningRefresher::StartRefreshing() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Info("%s: requesting the location profile", "StartRefreshing");
    SipAddress target;
    if (const SipURL* contactUri = m_contact.GetSipURL()) {
        SipURL uri(*contactUri);
        uri.SetArg(LocationProfileClient::OPAQUE_PARAM_NAME,
                   LocationProfileClient::OPAQUE_PARAM_VALUE);
        uri.SetArg("default", "");
        target = SipAddress(uri);
    }
    if (m_pLocationProfileClient) {
        m_pLocationProfileClient->m_pEventHandler = nullptr;
    }
    m_pLocationProfileClient = std::make_shared<LocationProfileClient>(
        m_pEndpointInfo, m_address, target, Proxy(), m_pAuthentication);
    m_pLocationProfileClient->m_pEventHandler = this;
    // The manager exists before any answer can arrive.
    if (!m_manager) {
        m_manager = ProvisioningMngr::Obtain();
    }
    if (m_manager) {
        m_manager->SetRefresher(this);
    }
    m_pLocationProfileClient->RequestLocationProfile();
}

void ProvisioningRefresher::StopRefreshing() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_manager) {
        m_manager->stop();
    }
}

void ProvisioningRefresher::OnGotLocationProfileDescription(
    const LocationProfileDescription& description) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_manager) {
        m_manager->SetLocationProfileDescription(description);
    }
    OnLocationProfileResponse();
}

void ProvisioningRefresher::OnTelephonyNotSupported() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_manager) {
        m_manager->SetTelephonyNotSupported();
    }
    OnLocationProfileResponse();
}

void ProvisioningRefresher::OnGotSelfSubscribeProvisioning(const std::string& telephonyMode,
                                                           const std::string& lineUri) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_manager) {
        m_manager->SetUserProperties(telephonyMode, lineUri);
    }
}

void ProvisioningRefresher::OnLocationProfileResponse() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pSelfSubscribeClient) {
        m_pSelfSubscribeClient->m_pEventHandler = nullptr;
    }
    m_pSelfSubscribeClient = std::make_shared<SipMsSelfSubscribeClient>(
        m_pEndpointInfo, m_address, m_contact, Proxy(), m_pAuthentication);
    m_pSelfSubscribeClient->m_pEventHandler = this;
    m_pSelfSubscribeClient->requestProvisioning();

    m_pMainHolder = std::make_shared<ProvisioningMainHolder>(
        m_pEndpointInfo, m_address, m_contact, Proxy(), m_pAuthentication, m_verifiedFlow);
    m_pMainHolder->requestProvisioning();
}

}  // namespace zor::msproto
