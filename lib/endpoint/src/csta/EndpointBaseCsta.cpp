// The endpoint's ends of CSTA sessions: the CSTA traffic of its calls'
// dialogs goes to the session on the call, new sessions take the SIP
// networking, and a hang-up lets a waiting networking reset run.

#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointStateDispatch.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/log/Category.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace {

// Decides by the declared media type alone: the XML is not parsed, and a message without a payload
// counts as not CSTA.
bool HasCstaBody(const SipMessage& message) {
    if (!message.m_pPayload) {
        return false;
    }
    const SipMediaType& type = message.m_pPayload->GetMediaType();
    return type.m_nType == SipMediaType::TYPE_APPLICATION &&
           type.m_nSubType == SipMediaType::SUBTYPE_CSTA_XML;
}

}  // namespace

// The raw pointer is first looked up among the endpoint's calls, so one that is not found there
// gives null. Sessions are then matched by call object, not by Call-ID.
std::shared_ptr<EndpointCSTASession> EndpointBase::FindCSTASessionOfCall(EndpointCall* call) const {
    const std::shared_ptr<EndpointCall> shared = endpoint::FindCallForDispatch(m_calls.get(), call);
    const std::shared_ptr<EndpointCSTASessions> sessions = EndpointCSTASessions::Of(*this);
    if (shared == nullptr || sessions == nullptr) {
        return nullptr;
    }
    // A CSTA-only session of the same Call-ID is not this call's.
    for (std::size_t i = 0; i < sessions->GetCount(); ++i) {
        std::shared_ptr<EndpointCSTASession> session;
        sessions->GetItem(static_cast<unsigned>(i), session);
        if (session != nullptr && session->GetEndpointCall() == shared) {
            return session;
        }
    }
    return nullptr;
}

void EndpointBase::DispatchCSTARequest(EndpointCall* call,
                                       const std::shared_ptr<SipRequest>& request) {
    CheckSequence();
    if (call == nullptr || request == nullptr) {
        return;
    }
    if (std::shared_ptr<EndpointCSTASession> session = FindCSTASessionOfCall(call)) {
        session->onRequest(request);
        return;
    }
    // A request that has no session to take it is still answered, with 503, so the peer is not
    // left waiting.
    call->SendCSTAReject(request, 503);
}

void EndpointBase::DispatchCSTAResponse(EndpointCall* call,
                                        const std::shared_ptr<SipRequest>& request,
                                        const std::shared_ptr<SipResponse>& response) {
    CheckSequence();
    if (call == nullptr || request == nullptr || response == nullptr) {
        return;
    }
    // Only a warning: the response is still handed on. A bare 200, for instance, reaches the
    // session and shows up there with an empty payload string.
    if (!HasCstaBody(*response)) {
        m_log.Warn("%s. Clean SIP response was received", "DispatchCSTAResponse");
    }
    if (std::shared_ptr<EndpointCSTASession> session = FindCSTASessionOfCall(call)) {
        session->onResponse(request, response);
        return;
    }
    m_log.Error("%s. CSTA session not found for call with ID = %s", "DispatchCSTAResponse",
                call->GetCallId().c_str());
}

// Failures of requests without a CSTA body are dropped here, as the session did not send them as
// CSTA. The others are reported with 408, the SIP code for a request timeout.
void EndpointBase::DispatchCSTAResponseFailed(EndpointCall* call,
                                              const std::shared_ptr<SipRequest>& request) {
    CheckSequence();
    if (call == nullptr || request == nullptr || !HasCstaBody(*request)) {
        return;
    }
    if (std::shared_ptr<EndpointCSTASession> session = FindCSTASessionOfCall(call)) {
        session->onResponseFailed(request, SipStatusCode(408));
    }
}

// GetCall() yields either the session's own CSTA call or the endpoint call it rides on, so both
// kinds get the same networking setup.
void EndpointBase::OnCreateCSTASession(const std::shared_ptr<EndpointCSTASession>& session) {
    if (session != nullptr) {
        SetupCallNetworking(session->GetCall());
    }
}

// The call itself is not looked at: every hang-up passed here gives a pending reset its chance,
// and without a pending one nothing happens.
void EndpointBase::OnHangupCall(EndpointCall* /*call*/) {
    CheckSequence();
    const std::shared_ptr<endpoint::NetworkingImpl> networking =
        endpoint::NetworkingImpl::getInstancePtr();
    if (networking != nullptr && networking->IsResetPending()) {
        networking->DoPendingReset();
    }
}
