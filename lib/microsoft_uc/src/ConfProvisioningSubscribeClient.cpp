/*
 * Asks for conference provisioning and turns the answer into one event. Subscribe starts the
 * request; a usable focus factory URI is raised through ResponseEvent, while an unusable one or a
 * failed request raises ErrorEvent with KDTError::MessageFailed. Listeners therefore cannot tell
 * these two failures apart by the code, only by the log.
 */
#include "zor/msproto/ConfProvisioningSubscribeClient.h"

#include "zor/base/KDTError.h"
#include "zor/log/Category.h"

namespace zor::msproto {

ConfProvisioningSubscribeClient::ConfProvisioningSubscribeClient(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& address, const SipContact& contact,
    const SipURL* outboundProxy, const std::shared_ptr<SipAuthentication>& authentication)
    : SipMsSubscribeClient(endpoint, address, contact, outboundProxy, authentication),
      m_log(zor::log::Category::GetInstance("msproto.confprovisioningsubscription")) {}

ConfProvisioningSubscribeClient::~ConfProvisioningSubscribeClient() = default;

void ConfProvisioningSubscribeClient::Subscribe() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    requestProvisioning();
}

void ConfProvisioningSubscribeClient::onGotProvisioning(const ProvisioningData& data) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Stored before the URI is checked, so m_ProvisioningData holds the latest answer even when
    // that answer ends in ErrorEvent.
    m_ProvisioningData = data;
    const std::string uri = m_ProvisioningData.focusFactoryUri;
    // No conference can be created at "?" or at nothing.
    if (uri.empty() || uri == "?") {
        m_log.Notice("%s: no conference factory provisioned", "onGotProvisioning");
        RaiseEvent(ErrorEvent(), static_cast<long>(KDTError::MessageFailed));
        return;
    }
    RaiseEvent(ResponseEvent(), uri);
}

void ConfProvisioningSubscribeClient::onFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("%s: entered", "onFailed");
    RaiseEvent(ErrorEvent(), static_cast<long>(KDTError::MessageFailed));
}

}  // namespace zor::msproto
