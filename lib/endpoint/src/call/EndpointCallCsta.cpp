// The CSTA traffic of an endpoint call's dialog goes to the endpoint, which
// hands it to the CSTA session on the call.

#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"

void EndpointCall::OnCSTARequest(const std::shared_ptr<SipRequest>& request) {
    if (m_endpointPtr == nullptr) {
        // The INFO was answered 100; nobody is left to give the final answer.
        SendCSTAReject(request, 503);
        return;
    }
    m_endpointPtr->DispatchCSTARequest(this, request);
}

void EndpointCall::OnCSTAResponse(const std::shared_ptr<SipRequest>& request,
                                  const std::shared_ptr<SipResponse>& response) {
    if (m_endpointPtr != nullptr) {
        m_endpointPtr->DispatchCSTAResponse(this, request, response);
    }
}

void EndpointCall::OnCSTAResponseFailed(const std::shared_ptr<SipRequest>& request) {
    if (m_endpointPtr != nullptr) {
        m_endpointPtr->DispatchCSTAResponseFailed(this, request);
    }
}
