#include "conference/lync/UserSession.h"

#include <utility>

#include "endpoint/EndpointBase.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::lync {

UserSession::UserSession(EndpointBase* endpoint)
    : m_session(std::make_shared<zor::msproto::C3PConfSession>(
          "", this, static_cast<const zor::sip::IEndpointInfo*>(endpoint))),
      m_endpoint(endpoint),
      m_log(zor::log::Category::GetInstance("conference.UserSession")) {
    m_log.Debug("%s. UserSession constructed", "UserSession");
}

UserSession::~UserSession() {
    m_log.Debug("%s. UserSession destroyed", "~UserSession");
    m_session.reset();
    RemoveAllHandlers();
}

void UserSession::Hangup(const std::string& message) {
    m_session->doHangup(false, 0, message);
    m_log.Debug("%s. Hang up the user session. Message = %s", "Hangup", message.c_str());
}

bool UserSession::Prepare(const std::string& to, SipMethod::Method method) {
    m_session->setRemoteAddress(to, "");
    if (m_endpoint != nullptr) {
        m_endpoint->SetupCallNetworking(m_session.get());
    }
    return method == SipMethod::INVITE || method == SipMethod::INFO;
}

void UserSession::Send(const std::string& body, SipMethod::Method method) {
    if (method == SipMethod::INVITE) {
        m_session->Invite(body);
    } else {
        m_session->SendC3PRequest(body);
    }
}

void UserSession::onRequest(std::shared_ptr<SipRequest> request) {
    const bool hasBody = request && request->GetMainPart() != nullptr &&
                         request->GetMainPart()->m_pPayload != nullptr;
    if (hasBody) {
        RaiseEvent(zor::msproto::RequestEvent(), request);
    } else {
        RaiseEvent(zor::msproto::ErrorEvent(), -1L);
    }
}

void UserSession::SendC3PResponse(std::shared_ptr<SipRequest> request, const std::string& body) {
    m_session->SendC3PResponse(request, body);
}

void UserSession::onResponse(std::shared_ptr<SipRequest> /*request*/,
                             std::shared_ptr<SipResponse> response) {
    RaiseEvent(zor::msproto::ResponseEvent(), response);
}

void UserSession::onResponseFailed(std::shared_ptr<SipRequest> /*request*/,
                                   const SipStatusCode& status) {
    const SipStatusCode copy(status);
    RaiseEvent(zor::msproto::ErrorEvent(), copy);
}

void UserSession::onInviteFailed(const SipStatusCode& /*status*/) {}

void UserSession::onNewState() {
    RaiseEvent(zor::msproto::StateChangedEvent());
}

void UserSession::onError(KDTError error) {
    RaiseEvent(zor::msproto::ErrorEvent(), static_cast<long>(error.GetCode()));
}

}  // namespace conference::lync
