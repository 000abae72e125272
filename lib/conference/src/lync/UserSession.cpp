/*
 * Wraps one C3P conference session and steers each answer to the handler whose request it belongs
 * to. A handler claims the next request, Record stores that request with its claimant, and later
 * traffic is matched against the stored list: C3P answers by request ID, SIP responses by the body
 * of the request they answer. Answers to unclaimed requests are raised to the registered handlers
 * in general. Owners are plain pointers, so they are checked against the registered handlers
 * before use and must be forgotten when a handler leaves.
 */
#include "conference/lync/UserSession.h"

#include <algorithm>
#include <utility>

#include "conference/lync/requests/C3PRequest.h"
#include "endpoint/EndpointBase.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::lync {

namespace {

// Enough for the requests of one conference that still wait for answers.
constexpr std::size_t kMaxSent = 256;

std::string BodyOf(const std::shared_ptr<SipRequest>& request) {
    if (!request || request->GetMainPart() == nullptr ||
        request->GetMainPart()->m_pPayload == nullptr) {
        return {};
    }
    return request->GetMainPart()->m_pPayload->GetData();
}

}  // namespace

UserSession::UserSession(EndpointBase* endpoint)
    : m_session(std::make_shared<zor::msproto::C3PConfSession>(
          "", this, static_cast<const zor::sip::IEndpointInfo*>(endpoint))),
      m_endpoint(endpoint),
      m_log(zor::log::Category::GetInstance("conference.UserSession")) {
    m_log.Debug("%s. UserSession constructed", "UserSession");
}

UserSession::~UserSession() {
    m_log.Debug("%s. UserSession destroyed", "~UserSession");
    // The session was given a pointer to this object, so it is let go first, before the handlers
    // are removed.
    m_session.reset();
    RemoveAllHandlers();
}

void UserSession::Hangup(const std::string& message) {
    m_session->doHangup(false, 0, message);
    m_log.Debug("%s. Hang up the user session. Message = %s", "Hangup", message.c_str());
}

// The address and the call networking are set up whatever the method is; the result only tells
// whether it is one of the two methods accepted for sending, INVITE or INFO.
bool UserSession::Prepare(const std::string& to, SipMethod::Method method) {
    m_session->setRemoteAddress(to, "");
    if (m_endpoint != nullptr) {
        m_endpoint->SetupCallNetworking(m_session.get());
    }
    return method == SipMethod::INVITE || method == SipMethod::INFO;
}

void UserSession::Send(const std::string& body, SipMethod::Method method) {
    // INVITE opens the session with the body; any other method value goes out as a C3P request
    // inside it.
    if (method == SipMethod::INVITE) {
        m_session->Invite(body);
    } else {
        m_session->SendC3PRequest(body);
    }
}

void UserSession::Record(const std::string& requestId, const std::string& body) {
    // At the limit the oldest entry gives way, so the list never exceeds kMaxSent. A late answer
    // to a dropped request is then treated as unknown.
    if (m_sent.size() >= kMaxSent) {
        m_sent.erase(m_sent.begin());
    }
    // The exchange uses up the claim: it covers exactly one request, and the next one is stored
    // without an owner unless it is claimed again.
    m_sent.push_back(Sent{requestId, body, std::exchange(m_claimant, nullptr)});
}

// Clears both a claim not yet used and the requests already sent. An answer arriving afterwards
// finds no entry, and onRequest replies to it with an empty body.
void UserSession::ForgetRequestsOf(zor::msproto::ProtoEventHandler* handler) {
    if (m_claimant == handler) {
        m_claimant = nullptr;
    }
    std::erase_if(m_sent, [handler](const Sent& sent) { return sent.owner == handler; });
}

void UserSession::onRequest(std::shared_ptr<SipRequest> request) {
    const bool hasBody = request && request->GetMainPart() != nullptr &&
                         request->GetMainPart()->m_pPayload != nullptr;
    if (!hasBody) {
        RaiseEvent(zor::msproto::ErrorEvent(), -1L);
        return;
    }
    const std::string body = BodyOf(request);
    const std::string requestId = requests::C3PRequest::RequestIdOfResponse(body);
    // Text that is not a C3P response, or one without a request ID, is an ordinary incoming
    // request and goes to the handlers in general.
    if (requestId.empty()) {
        RaiseEvent(zor::msproto::RequestEvent(), request);
        return;
    }
    const auto sent = std::find_if(m_sent.begin(), m_sent.end(),
                                   [&](const Sent& s) { return s.requestId == requestId; });
    if (sent == m_sent.end()) {
        m_log.Warn("%s. C3P response to no request of ours. ID = %s", "onRequest",
                      requestId.c_str());
        m_session->SendC3PResponse(request, "");
        return;
    }
    // Copied out because the erase below invalidates the iterator.
    zor::msproto::ProtoEventHandler* owner = sent->owner;
    if (owner == nullptr) {
        RaiseEvent(zor::msproto::RequestEvent(), request);
        return;
    }
    // A pending answer is followed by the final one.
    if (requests::C3PRequest::CodeOfResponse(body) != requests::ResponseCode::Pending) {
        m_sent.erase(sent);
    }
    // The owner may have been removed while its request was waiting. The answer is then still
    // replied to here, since no handler is left to do it.
    if (!HasHandler(owner)) {
        m_session->SendC3PResponse(request, "");
        return;
    }
    zor::msproto::RequestEvent()(owner, request);
}

zor::msproto::ProtoEventHandler* UserSession::OwnerOf(const std::shared_ptr<SipRequest>& request) {
    const std::string body = BodyOf(request);
    if (body.empty()) {
        return nullptr;
    }
    // Compares whole body texts, as the SIP response arrives with the request we sent. For
    // identical bodies the earliest entry wins.
    const auto sent = std::find_if(m_sent.begin(), m_sent.end(),
                                   [&](const Sent& s) { return s.body == body; });
    return sent != m_sent.end() ? sent->owner : nullptr;
}

void UserSession::SendC3PResponse(std::shared_ptr<SipRequest> request, const std::string& body) {
    m_session->SendC3PResponse(request, body);
}

void UserSession::onResponse(std::shared_ptr<SipRequest> request,
                             std::shared_ptr<SipResponse> response) {
    // When the owner is known but no longer registered, the response is dropped and not raised to
    // others.
    if (zor::msproto::ProtoEventHandler* owner = OwnerOf(request)) {
        if (HasHandler(owner)) {
            zor::msproto::ResponseEvent()(owner, response);
        }
        return;
    }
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
