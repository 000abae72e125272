/*
 * Sends a CCCP body as a service request and turns what comes back into events. A usable answer is
 * raised as ResponseEvent; otherwise ErrorEvent carries a long that holds the connection error,
 * the SIP status or -1. All of it stays on one sequence.
 */
#include "zor/msproto/C3PServiceClient.h"

#include "zor/log/Category.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {

C3PServiceClient::C3PServiceClient(const zor::sip::IEndpointInfo* endpoint,
                                   const SipAddress& local, const SipAddress& target,
                                   const SipURL* outboundProxy,
                                   const std::shared_ptr<SipAuthentication>& authentication)
    : zor::sip::SipServiceClient(endpoint, local, target, outboundProxy, authentication),
      m_log(zor::log::Category::GetInstance("C3PServiceClient")) {}

C3PServiceClient::~C3PServiceClient() = default;

void C3PServiceClient::SendServiceRequest(const std::string& body) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("SendServiceRequest");
    ServiceRequest(new SipCccpPayload(body), {});
}

void C3PServiceClient::onConnectionError(ConnectionError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    OnConnectionError(error);
}

// Raises no event, so handlers learn nothing through this callback.
void C3PServiceClient::OnGenericFailure(const std::shared_ptr<SipResponse>& /*response*/) {}

void C3PServiceClient::OnConnectionError(ConnectionError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("%s, code: %d", "OnConnectionError", static_cast<int>(error));
    RaiseEvent(ErrorEvent(), static_cast<long>(error));
}

void C3PServiceClient::OnServiceResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    static constexpr const char* kName = "OnServiceResponse";
    const int code = response->GetStatus().GetCode();
    m_log.Debug("%s, code: %d", kName, code);
    if (code != 200) {
        m_log.Notice("%s: response status is not 200", kName);
        // A status other than 200 counts as an error only when no payload came with it. A 403
        // without a body raises ErrorEvent with 403, while a 403 with a body raises ResponseEvent,
        // so receivers must check the status themselves.
        if (!response->GetMainPart()->m_pPayload) {
            RaiseEvent(ErrorEvent(), static_cast<long>(code));
            return;
        }
    }
    RaiseEvent(ResponseEvent(), response);
}

void C3PServiceClient::OnServiceFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("OnServiceFailed");
    // There is no response to take a status from; -1 cannot be mistaken for a SIP status.
    RaiseEvent(ErrorEvent(), -1L);
}

}  // namespace zor::msproto
