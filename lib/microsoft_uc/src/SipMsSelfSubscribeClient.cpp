#include "zor/msproto/SipMsSelfSubscribeClient.h"

#include "zor/log/Category.h"
#include "zor/msproto/RoamingSelfDocument.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"

namespace zor::msproto {

void SipMsSelfSubscribeClient::requestProvisioning() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const zor::sip::IEndpointInfo* info = context->endpointInfo;
    if (info == nullptr || info->get_sip_compatibility_mode() != zor::sip::KDCM_LyncServer) {
        return;
    }
    SendSubscribe(0, zor::sip::EventPackage("vnd-microsoft-roaming-self"),
                  std::make_shared<SipMediaType>(SipMediaType::TYPE_APPLICATION,
                                                 SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_SELF_XML),
                  new SipRoamingSelfPayload(MakeRoamingSelfRequest()));
}

void SipMsSelfSubscribeClient::onFailed() {
    GetLog().Debug("%s: entered", "onFailed");
}

void SipMsSelfSubscribeClient::OnSubscribeResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<SipPayload> payload = AnswerBody(response);
    if (!payload) {
        return;
    }
    zor::log::Category& log = GetLog();
    static constexpr const char* kName = "OnSubscribeResponse";
    RoamingSelfValues values;
    const RoamingSelfReadResult read = ReadRoamingSelfDocument(payload->GetData(), values);
    switch (read.kind) {
        case RoamingSelfReadResult::Ok:
            break;
        case RoamingSelfReadResult::NotWellFormed:
            log.Notice("%s: failed to parse XML, line %d: %s", kName, read.line, read.message.c_str());
            onFailed();
            return;
        case RoamingSelfReadResult::PlainText:
            log.Notice("%s: plain text in response", kName);
            onFailed();
            return;
        case RoamingSelfReadResult::WrongRoot:
            log.Notice("%s: root element of XML is not <roamingData>", kName);
            onFailed();
            return;
    }
    if (read.foundUserProperties) {
        log.Notice("%s: self roaming data obtained successfully", kName);
    }
    log.Debug("%s: telephonyMode = %s, lineUri = %s", kName, values.telephonyMode.c_str(),
              values.lineUri.c_str());
    if (!values.empty() && m_pEventHandler != nullptr) {
        m_pEventHandler->OnGotSelfSubscribeProvisioning(values.telephonyMode, values.lineUri);
    }
}

}  // namespace zor::msproto
