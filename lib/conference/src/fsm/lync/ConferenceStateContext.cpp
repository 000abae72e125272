/*
 * Holds the signalling clients of one conference and builds two of them, the conference info
 * subscriber and the C3P client, from what the endpoint's registration lends. The base context
 * keeps the subscriber and the user session; the incoming one adds the invite session, the
 * outgoing one the C3P client. Clients that are replaced or hung up go through ReleaseLater, so
 * their last reference need not drop inside a callback they are still running. Handlers attach to
 * the client held at that moment, so a client has to be set before its handlers are added.
 */
#include "conference/fsm/lync/ConferenceStateContext.h"

#include <utility>

#include "../../SipUriCheck.h"
#include "conference/Conference.h"
#include "conference/ConferenceInfo.h"
#include "conference/ConferenceService.h"
#include "conference/lync/LyncInviteSession.h"
#include "conference/lync/UserSession.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/msproto/C3PServiceClient.h"
#include "zor/msproto/ConfInfoSubscribeClient.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

namespace conference::fsm::lync {

namespace {

// What the registration gives a client: its contact, proxy and credentials.
struct RegistrationParts {
    SipContact contact;
    std::unique_ptr<SipURL> proxy;
    std::shared_ptr<SipAuthentication> authentication;
};

// With a null endpoint, no registration or one not registered, the parts stay at their defaults:
// an empty contact, a null proxy and null credentials. Callers pass these on without a further
// check.
RegistrationParts ReadRegistration(EndpointBase* endpoint) {
    RegistrationParts parts;
    zor::fwt::EdgeRegistration* registration =
        endpoint != nullptr ? endpoint->GetSIPRegistration() : nullptr;
    // An endpoint not registered has nothing to lend.
    if (registration != nullptr && registration->IsRegistered()) {
        parts.contact = registration->GetLocalContact();
        parts.proxy = registration->GetOutboundProxy();
        parts.authentication = registration->GetAuthentication();
    }
    return parts;
}

// The conference's local address; the local user's URI when the conference
// has none (a request without From would go unanswered).
SipAddress LocalAddressOf(const Conference* conference, const std::string& localUserUri) {
    if (conference != nullptr && conference->GetLocalAddress().GetURL() != nullptr) {
        return conference->GetLocalAddress();
    }
    SipURL url;
    // The fallback can fail too: a user URI that does not parse gives an empty address.
    return ParseSipURL(localUserUri, url) ? SipAddress(url, "") : SipAddress();
}

}  // namespace

// Takes the reference by value and parks it in a task posted to the current thread's dispatcher,
// so the object outlives the call stack that is dropping it. On a thread without a dispatcher the
// reference goes when this function returns.
template <class T>
void ConferenceStateContext::ReleaseLater(std::shared_ptr<T> object) {
    if (!object) {
        return;
    }
    if (zor::net::IOChannelDispatcher* loop = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        // The task has no body; its capture is what keeps the object alive until the dispatcher is
        // done with the task.
        loop->Post([object = std::move(object)] {});
    }
}

ConferenceStateContext::ConferenceStateContext(EndpointBase* endpoint)
    : StateContextBase(endpoint) {}

ConferenceStateContext::~ConferenceStateContext() {
    // Nothing is posted here: the references drop at once. The members of a derived context are
    // already gone by now, as C++ destroys them before this body runs.
    ReleaseConfInfo();
    m_subscriber.reset();
    m_userSession.reset();
}

void ConferenceStateContext::Hangup() {
    // The session has to be told to hang up while it is still held; below, the reference is given
    // away.
    if (m_userSession) {
        m_userSession->Hangup("Action initiated by user");
        m_category.Debug("%s. Hangup AddUserSession", "Hangup");
    }
    ReleaseConfInfo();
    ReleaseLater(std::move(m_subscriber));
    m_subscriber.reset();
    ReleaseLater(std::move(m_userSession));
    m_userSession.reset();
    // A conference that never became active leaves them as they are.
    TakeKeptTransferredCalls();
    StateContextBase::Hangup();
}

// An empty result means either that no conference info has arrived or that it lists no audio/video
// URI.
std::string ConferenceStateContext::GetConferenceURIForCall() const {
    const std::shared_ptr<ConferenceInfo>& info = GetConfInfo();
    if (!info) {
        return {};
    }
    const auto found = info->conferenceURIs.find(ConferenceInfo::AudioVideoConfKey);
    return found != info->conferenceURIs.end() ? found->second : std::string();
}

// Compares hosts alone: two URLs that differ in user part still match if the host is the same.
// Without a service, with a factory URI that does not parse, or with one that has no host, the
// answer is no, so nothing is sent to a target that cannot be checked.
bool ConferenceStateContext::OnFocusFactoryHost(const SipURL& url, const char* what) const {
    SipURL factory;
    const std::shared_ptr<ConferenceService> service = GetConferenceService();
    if (service && ParseSipURL(service->GetURI(), factory) && factory.GetHost().IsSet() &&
        factory.GetHost() == url.GetHost()) {
        return true;
    }
    m_category.Error("%s. Refused: %s is not on the focus factory's host", what,
                     url.ToString().c_str());
    return false;
}

std::shared_ptr<zor::msproto::ConfInfoSubscribeClient>
ConferenceStateContext::CreateConfInfoSubscriber() {
    SipURL from;
    SipURL to;
    // This address serves the log line alone, so its parse result is ignored; the client's real
    // local address comes from LocalAddressOf.
    ParseSipURL(GetLocalUserURI(), from);
    const bool parsed = ParseSipURL(GetConferenceURI(), to);
    m_category.Debug(
        "%s. Trying to create conference info subscriber. Address from = %s, Address to = %s",
        "CreateConfInfoSubscriber", from.ToString().c_str(), to.ToString().c_str());
    if (!parsed || !OnFocusFactoryHost(to, "CreateConfInfoSubscriber")) {
        return nullptr;
    }
    const RegistrationParts registration = ReadRegistration(GetEndpoint());
    // The new client is returned, not stored; SetConfInfoSubscriber has to be called with it
    // before handlers can be added. The proxy belongs to the local registration parts and is freed
    // on return.
    return std::make_shared<zor::msproto::ConfInfoSubscribeClient>(
        GetEndpoint(), LocalAddressOf(GetConference(), GetLocalUserURI()), registration.contact, SipAddress(to, ""),
        registration.proxy.get(), registration.authentication);
}

// The result tells whether there was a subscriber to ask, not whether the refresh succeeded.
bool ConferenceStateContext::RefreshConfInfoSubscription() {
    if (!m_subscriber) {
        return false;
    }
    m_subscriber->Subscribe(-1);
    return true;
}

// Without a subscriber the handler is dropped silently, and a subscriber set later does not take
// over the handlers of the one before.
void ConferenceStateContext::AddConfInfoSubscriberEventHandler(
    zor::msproto::ProtoEventHandler* handler) {
    if (m_subscriber) {
        m_subscriber->AddHandler(handler);
    }
}

void ConferenceStateContext::RemoveConfInfoSubscriberEventHandler(
    zor::msproto::ProtoEventHandler* handler) {
    if (m_subscriber) {
        m_subscriber->RemoveHandler(handler);
    }
}

void ConferenceStateContext::AddUserSessionEventHandler(zor::msproto::ProtoEventHandler* handler) {
    if (m_userSession) {
        m_userSession->AddHandler(handler);
    }
}

void ConferenceStateContext::RemoveAddUserSessionEventHandler(
    zor::msproto::ProtoEventHandler* handler) {
    if (m_userSession) {
        m_userSession->RemoveHandler(handler);
    }
}

void ConferenceStateContext::SetConfInfoSubscriber(
    std::shared_ptr<zor::msproto::ConfInfoSubscribeClient> subscriber) {
    // The exchange puts the new subscriber in place before the old one is let go, so the member
    // never points at a client on its way out.
    ReleaseLater(std::exchange(m_subscriber, std::move(subscriber)));
}

void ConferenceStateContext::SetUserSession(std::shared_ptr<conference::lync::UserSession> session) {
    ReleaseLater(std::exchange(m_userSession, std::move(session)));
}

// ---- incoming

IncomingConferenceStateContext::~IncomingConferenceStateContext() = default;

void IncomingConferenceStateContext::Hangup() {
    // The BYE needs the session, so it goes out before DestroyInviteSession gives the session
    // away. The common clients follow last.
    if (m_inviteSession) {
        m_inviteSession->Bye();
    }
    DestroyInviteSession();
    ConferenceStateContext::Hangup();
}

// Ends just the invitation: unlike Hangup, it leaves the subscriber and the user session
// untouched.
void IncomingConferenceStateContext::Reject() {
    if (m_inviteSession) {
        m_inviteSession->Reject();
    }
    DestroyInviteSession();
}

void IncomingConferenceStateContext::DestroyInviteSession() {
    m_correlatedCall.reset();
    ReleaseLater(std::move(m_inviteSession));
    m_inviteSession.reset();
}

void IncomingConferenceStateContext::AddInviteSessionEventHandler(
    zor::msproto::ProtoEventHandler* handler) {
    // A dynamic_cast of null gives null, so this one test covers both a missing session and a
    // session of another kind. In either case the handler is not added.
    if (auto* invite = dynamic_cast<LyncInviteSession*>(m_inviteSession.get())) {
        invite->GetSession()->AddHandler(handler);
    }
}

void IncomingConferenceStateContext::RemoveInviteSessionEventHandler(
    zor::msproto::ProtoEventHandler* handler) {
    if (auto* invite = dynamic_cast<LyncInviteSession*>(m_inviteSession.get())) {
        invite->GetSession()->RemoveHandler(handler);
    }
}

// ---- outgoing

OutgoingConferenceStateContext::~OutgoingConferenceStateContext() = default;

void OutgoingConferenceStateContext::Hangup() {
    DestroyC3PServiceClient();
    ConferenceStateContext::Hangup();
}

std::shared_ptr<zor::msproto::C3PServiceClient>
OutgoingConferenceStateContext::CreateC3PServiceClient() {
    SipURL target;
    // Null is returned for a factory URI that does not parse or is on another host.
    // CreateConferenceStep takes that as the end of the attempt.
    if (!ParseSipURL(m_focusFactoryUri, target) ||
        !OnFocusFactoryHost(target, "CreateC3PServiceClient")) {
        return nullptr;
    }
    const RegistrationParts registration = ReadRegistration(GetEndpoint());
    return std::make_shared<zor::msproto::C3PServiceClient>(
        GetEndpoint(), LocalAddressOf(GetConference(), GetLocalUserURI()), SipAddress(target, ""),
        registration.proxy.get(), registration.authentication);
}

void OutgoingConferenceStateContext::DestroyC3PServiceClient() {
    ReleaseLater(std::move(m_c3pClient));
    m_c3pClient.reset();
}

void OutgoingConferenceStateContext::AddC3PServiceClientEventHandler(
    zor::msproto::ProtoEventHandler* handler) {
    if (m_c3pClient) {
        m_c3pClient->AddHandler(handler);
    }
}

void OutgoingConferenceStateContext::RemoveC3PServiceClientEventHandler(
    zor::msproto::ProtoEventHandler* handler) {
    if (m_c3pClient) {
        m_c3pClient->RemoveHandler(handler);
    }
}

void OutgoingConferenceStateContext::SetC3PServiceClient(
    std::shared_ptr<zor::msproto::C3PServiceClient> client) {
    // Null is accepted and simply clears the member, which happens when client creation was
    // refused.
    ReleaseLater(std::exchange(m_c3pClient, std::move(client)));
}

}  // namespace conference::fsm::lync
