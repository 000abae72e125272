#include "zor/msproto/ProvisioningSubscribeClient.h"

#include "zor/base/KDTError.h"
#include "zor/log/Category.h"

namespace zor::msproto {

ProvisioningSubscribeClient::ProvisioningSubscribeClient(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& address, const SipContact& contact,
    const SipURL* outboundProxy, const std::shared_ptr<SipAuthentication>& authentication)
    : ProvisioningClientWatcher(endpoint, address, contact, outboundProxy, authentication),
      m_log(zor::log::Category::GetInstance("msproto.provisioningsubscription")) {}

ProvisioningSubscribeClient::~ProvisioningSubscribeClient() = default;

void ProvisioningSubscribeClient::Subscribe() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    requestProvisioning();
}

void ProvisioningSubscribeClient::AddEventHandler(zor::fwt::ProvisioningEventHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pHandler = handler;
}

void ProvisioningSubscribeClient::RemoveEventHandler() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pHandler = nullptr;
}

void ProvisioningSubscribeClient::onGotProvisioning(const ProvisioningData& data) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pHandler == nullptr) {
        return;
    }
    m_log.Debug("%s: relay service %s", "onGotProvisioning", data.mrasUri.c_str());
    zor::fwt::ProvisioningData relay;
    relay.mrasUri = data.mrasUri;
    relay.overVerifiedTls = IsOverVerifiedTls();
    relay.enableBWPolicyCheck = data.enableBWPolicyCheck;
    m_pHandler->OnResponse(relay);
}

void ProvisioningSubscribeClient::onFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pHandler != nullptr) {
        m_pHandler->OnError(static_cast<long>(KDTError::MessageFailed));
    }
}

}  // namespace zor::msproto
