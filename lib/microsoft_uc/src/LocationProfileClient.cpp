/*
 * Fetches the location profile from a Lync server and hands the parsed description to the event
 * handler. RequestLocationProfile sends the service request; the result comes back through
 * OnServiceResponse, OnServiceFailed or onConnectionError. Every failure in these ends in
 * OnFailed, so the handler sees either a description or OnTelephonyNotSupported, and the reason
 * appears only in the log.
 */
#include "zor/msproto/LocationProfileClient.h"

#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::msproto {

LocationProfileClient::LocationProfileClient(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& local, const SipAddress& target,
    const SipURL* outboundProxy, const std::shared_ptr<SipAuthentication>& authentication)
    : zor::sip::SipServiceClient(endpoint, local, target, outboundProxy, authentication),
      m_pLogCategory(&zor::log::Category::GetInstance("msproto.locationprofile")) {}

void LocationProfileClient::RequestLocationProfile() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const zor::sip::IEndpointInfo* info = context->endpointInfo;
    // Other server modes, and an endpoint without information, are not asked at all. The return is
    // silent: no request goes out and the handler gets neither of its callbacks.
    if (info == nullptr || info->get_sip_compatibility_mode() != zor::sip::KDCM_LyncServer) {
        return;
    }
    // The Accept header names the one media type that OnServiceResponse is willing to read, so the
    // two places must be changed together.
    auto accept = std::make_shared<SipHdrAccept>();
    accept->m_MediaTypes.push_back(std::make_shared<SipMediaType>(
        SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_MS_LOCATION_PROFILE_DEFINITION_XML));
    ServiceRequest(new SipLocationProfilePayload(" "), {accept});
}

// The single exit for failures. The handler is optional, and without one the failure is only
// logged by the callers.
void LocationProfileClient::OnFailed() {
    if (m_pEventHandler != nullptr) {
        m_pEventHandler->OnTelephonyNotSupported();
    }
}

void LocationProfileClient::onConnectionError(ConnectionError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pLogCategory->Debug("%s: err=%d", "onConnectionError", static_cast<int>(error));
    OnFailed();
}

void LocationProfileClient::OnServiceFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pLogCategory->Debug("%s: entered", "OnServiceFailed");
    OnFailed();
}

void LocationProfileClient::OnServiceResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Category& log = *m_pLogCategory;
    static constexpr const char* kName = "OnServiceResponse";
    log.Debug("%s: entered", kName);
    const int code = response->GetStatus().GetCode();
    // Only 200 itself will do; another success status such as 202 is treated as a failure too.
    if (code != 200) {
        log.Notice("%s: response status is not 200, it is %d", kName, code);
        OnFailed();
        return;
    }
    const std::shared_ptr<SipPayload>& payload = response->GetMainPart()->m_pPayload;
    // The media type is checked before parsing, so a body of another kind is reported as a bad
    // payload and not as broken XML. A response without a body takes the same way out.
    if (!payload ||
        payload->GetMediaType().GetType() != SipMediaType::TYPE_APPLICATION ||
        payload->GetMediaType().GetSubType() !=
            SipMediaType::SUBTYPE_MS_LOCATION_PROFILE_DEFINITION_XML) {
        log.Notice("%s: bad payload type", kName);
        OnFailed();
        return;
    }
    LocationProfileDescription description;
    const LocationProfileReadResult read = ReadLocationProfileDocument(payload->GetData(), description);
    // Skipped rules do not make the profile fail. If one of five rules lacks its pattern, one
    // notice is logged here and the description still arrives with the other four.
    for (const LocationProfileReadResult::Skip skip : read.skipped) {
        switch (skip) {
            case LocationProfileReadResult::MissingPattern:
                log.Notice("%s: missing <Pattern> in normalization rule", kName);
                break;
            case LocationProfileReadResult::MissingTranslation:
                log.Notice("%s: missing <Translation> in normalization rule", kName);
                break;
            case LocationProfileReadResult::MissingInternalEnterpriseExtension:
                log.Notice("%s: missing <InternalEnterpriseExtension> in normalization rule", kName);
                break;
            case LocationProfileReadResult::PatternTooLong:
                log.Notice("%s: normalization rule pattern longer than %zu characters", kName,
                           kMaxRulePatternLength);
                break;
            case LocationProfileReadResult::TooManyRules:
                log.Notice("%s: more than %zu normalization rules", kName, kMaxNormalizationRules);
                break;
        }
    }
    // Only Ok returns from inside the switch. The other results log their cause and break, which
    // leads to the shared OnFailed below; a new failure kind should do the same.
    switch (read.kind) {
        case LocationProfileReadResult::Ok:
            log.Notice("%s: location profile description obtained successfully", kName);
            if (m_pEventHandler != nullptr) {
                m_pEventHandler->OnGotLocationProfileDescription(description);
            }
            return;
        case LocationProfileReadResult::NotWellFormed:
            log.Notice("%s: failed to parse XML, line %d: %s", kName, read.line, read.message.c_str());
            break;
        case LocationProfileReadResult::PlainText:
            log.Notice("%s: plain text in response", kName);
            break;
        case LocationProfileReadResult::WrongRoot:
            log.Notice("%s: root element of XML is not <LocationProfileDescription>", kName);
            break;
        case LocationProfileReadResult::MissingName:
            log.Notice("%s: missing location profile name", kName);
            break;
    }
    OnFailed();
}

}  // namespace zor::msproto
