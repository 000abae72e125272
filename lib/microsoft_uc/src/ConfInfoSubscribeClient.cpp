/*
 * Subscribes to the conference event package and hands the received documents on as text. The body
 * of a 2xx reply and those of later notifications both end in OnBeNotify, which raises
 * ResponseEvent. Failures raise ErrorEvent. All of it runs on the client's sequence.
 */
#include "zor/msproto/ConfInfoSubscribeClient.h"

#include "zor/base/KDTError.h"
#include "zor/log/Category.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {

const char* const ConfInfoSubscribeClient::EVENT = "conference";

ConfInfoSubscribeClient::ConfInfoSubscribeClient(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& local, const SipContact& contact,
    const SipAddress& conference, const SipURL* outboundProxy,
    const std::shared_ptr<SipAuthentication>& authentication)
    : SipMsSubscribeClient(endpoint, local, contact, conference, outboundProxy, authentication),
      m_log(zor::log::Category::GetInstance("msproto.confinfosubscription")) {}

ConfInfoSubscribeClient::~ConfInfoSubscribeClient() = default;

void ConfInfoSubscribeClient::Subscribe(int expires) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("%s: expires %d", "Subscribe", expires);
    SendSubscribe(expires, zor::sip::EventPackage(EVENT),
                  std::make_shared<SipMediaType>(SipMediaType::TYPE_APPLICATION,
                                                 SipMediaType::SUBTYPE_CONFERENCE_INFO_XML));
}

void ConfInfoSubscribeClient::Unsubscribe() {
    // In SIP an expiry of 0 ends the subscription, so this is an ordinary subscribe request with
    // that value.
    Subscribe(0);
}

void ConfInfoSubscribeClient::OnSubscribeResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Any 2xx counts, 202 as well as 200. Since OnBeNotify treats a missing payload as a failure,
    // a 2xx without a body raises ErrorEvent.
    if (response->GetStatus().GetClass() == 2) {
        // The focus piggybacks its first document on the 2xx.
        OnBeNotify(response->GetMainPart()->m_pPayload);
        return;
    }
    m_log.Debug("%s: status %d", "OnSubscribeResponse", response->GetStatus().GetCode());
    // The argument here is a SipStatusCode, whereas failures without a response pass a long, so
    // handlers must be ready for both types.
    RaiseEvent(ErrorEvent(), SipStatusCode(response->GetStatus()));
}

void ConfInfoSubscribeClient::OnSubscribeFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("%s: entered", "OnSubscribeFailed");
    RaiseEvent(ErrorEvent(), static_cast<long>(KDTError::MessageFailed));
}

void ConfInfoSubscribeClient::onFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaiseEvent(ErrorEvent(), static_cast<long>(KDTError::MessageFailed));
}

void ConfInfoSubscribeClient::OnBeNotify(const std::shared_ptr<SipPayload>& payload) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!payload) {
        m_log.Debug("%s: no body", "OnBeNotify");
        RaiseEvent(ErrorEvent(), static_cast<long>(KDTError::MessageFailed));
        return;
    }
    const std::string text = payload->GetData();
    // A payload that is present but empty raises nothing, unlike a missing one, which is reported
    // as MessageFailed.
    if (!text.empty()) {
        RaiseEvent(ResponseEvent(), text);
    }
}

void ConfInfoSubscribeClient::OnNotify(const std::shared_ptr<SipPayload>& payload) {
    OnBeNotify(payload);
}

// Never called: this client sends no provisioning request.
void ConfInfoSubscribeClient::onGotProvisioning(const ProvisioningData& /*data*/) {}

}  // namespace zor::msproto
