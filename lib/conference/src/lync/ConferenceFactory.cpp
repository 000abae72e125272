/*
 * Builds a conference for four ways in: a new one, joining by URI, an incoming invitation, and a
 * call received from a conference. The entry points share Build, which creates the conference and
 * its state context and hands them to a callback. The callback fills in what is particular to that
 * way in and returns the state machine to start from. Build then completes the context and
 * attaches machine and context to the conference.
 */
#include "conference/lync/ConferenceFactory.h"

#include "../SipUriCheck.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceService.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/Utils.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/fsm/lync/StateMachines.h"
#include "conference/lync/LyncConference.h"
#include "conference/lync/LyncInviteSession.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipURL.h"

namespace conference::lync {

namespace {

std::string UriOf(const SipAddress& address) {
    return address.GetURL() != nullptr ? address.GetURL()->ToString() : std::string();
}

// The parsed URI's text, or the text as given when it does not parse.
std::string ParsedText(const std::string& text, SipURL& url, bool& parsed) {
    // url is meant to be used only when parsed comes back true, and the callers below check it
    // first.
    parsed = ParseSipURL(text, url);
    return parsed ? url.ToString() : text;
}

}  // namespace

ConferenceFactory::ConferenceFactory(ConferenceService* service)
    : m_service(service),
      m_log(zor::log::Category::GetInstance("conference.lyncconferenceservice")) {}

ConferenceFactory::~ConferenceFactory() = default;

// Context picks the type of state context and Fill supplies the entry's own part. Fill runs before
// the context has its conference, reason and error code, so it must reach the conference through
// built and not through the context.
template <class Context, class Fill>
std::shared_ptr<Conference> ConferenceFactory::Build(const char* entry,
                                                     const std::string& conversationId,
                                                     Fill fill) {
    // A missing service and a service without an endpoint are treated alike: logged under the
    // entry's name and thrown, before anything is built.
    IConferenceEndpoint* endpoint = m_service != nullptr ? m_service->GetEndpoint() : nullptr;
    if (endpoint == nullptr) {
        m_log.Error("%s. The conference service is gone", entry);
        throw IllegalConferenceStateException();
    }
    EndpointBase& base = endpoint->GetEndpointBase();
    const std::string id = Utils::GenerateRandom();

    const std::string local = endpoint->GetLocalIdentityAddress();
    SipAddress localAddress;
    SipURL localURL;
    // When the local identity does not parse, localAddress stays empty and the raw text is used as
    // the local user URI further down.
    if (ParseSipURL(local, localURL)) {
        localAddress = SipAddress(localURL);
    }

    Built built;
    // shared_from_this needs the service to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    built.conference = std::make_shared<LyncConference>(endpoint, m_service->shared_from_this(),
                                                        localAddress, id, conversationId);
    auto context = std::make_shared<Context>(&base);
    built.context = context;
    const std::string localText = UriOf(localAddress);
    context->SetLocalUserURI(localText.empty() ? local : localText);
    const std::shared_ptr<fsm::StateMachine> machine = fill(built, *context);
    context->SetReasonCode(KDCCRC_Success);
    context->SetErrorCode(200);
    // The context gets a plain pointer while the conference gets the context as a shared one.
    // Shared pointers held both ways would form a cycle and keep both alive.
    context->SetConference(built.conference.get());
    built.conference->AssocStateMachine(machine);
    built.conference->AssocStateContext(context);
    return built.conference;
}

// The conversation gets a fresh random id, and the local user's own address serves as the
// conference URI. If that address is absent or does not parse, the conference URI is not set here.
std::shared_ptr<Conference> ConferenceFactory::NewInstance() {
    return Build<fsm::lync::OutgoingConferenceStateContext>(
        "NewInstance", Utils::GenerateRandom(),
        [](Built& built, fsm::lync::OutgoingConferenceStateContext& /*context*/) {
            if (const SipURLBase* url = built.conference->GetLocalAddress().GetURL()) {
                SipURL own;
                if (ParseSipURL(url->ToString(), own)) {
                    built.conference->SetConferenceURI(own);
                }
            }
            return std::make_shared<fsm::lync::NewConferenceStateMachine>(built.context);
        });
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnJoin(
    const std::string& uri, const std::string& conversationId) {
    return Build<fsm::lync::ConferenceStateContext>(
        "NewInstance_OnJoin", conversationId,
        [&](Built& built, fsm::lync::ConferenceStateContext& context) {
            SipURL url;
            bool parsed = false;
            const std::string text = ParsedText(uri, url, parsed);
            // Text that does not parse still reaches the context below, but the conference itself
            // is given only a parsed URI.
            if (parsed) {
                built.conference->SetConferenceURI(url);
            }
            // Joining by URI offers audio only; there is no invitation or call to take the media
            // from.
            context.SetOfferAudio(true);
            context.SetOfferVideo(false);
            context.SetConferenceURI(text);
            return std::make_shared<fsm::lync::OnJoinToConferenceStateMachine>(built.context);
        });
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnIncomingInvitation(
    const std::shared_ptr<InviteSession>& session) {
    // This has to come before Build, because the session is already read for the conversation id
    // while the arguments are evaluated.
    if (session == nullptr) {
        m_log.Error("%s. No invitation", "NewInstance_OnIncomingInvitation");
        throw IllegalConferenceStateException();
    }
    return Build<fsm::lync::IncomingConferenceStateContext>(
        "NewInstance_OnIncomingInvitation", session->GetConversationID(),
        [&](Built& built, fsm::lync::IncomingConferenceStateContext& context) {
            SipURL url;
            bool parsed = false;
            const std::string text = ParsedText(session->GetFocusURI(), url, parsed);
            if (parsed) {
                built.conference->SetConferenceURI(url);
            }
            context.SetInviteSession(session);
            context.SetOfferAudio(session->IsAudioAvailable());
            context.SetOfferVideo(session->IsVideoAvailable());
            context.SetConferenceURI(text);
            // A session of another type, or one without an underlying session, leaves the
            // inviter's URI and name unset; the conference is built all the same.
            const auto* lync = dynamic_cast<const LyncInviteSession*>(session.get());
            if (lync != nullptr && lync->GetSession() != nullptr) {
                const SipAddress& inviter = lync->GetSession()->remoteAddress;
                built.conference->SetInvitationFromURI(UriOf(inviter));
                built.conference->SetInvitationFromDisplayName(inviter.GetDisplayName());
            }
            return std::make_shared<fsm::lync::OnIncomingInvitationToConferenceStateMachine>(
                built.context);
        });
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnReceivedCallFromConference(
    const std::shared_ptr<EndpointCall>& call) {
    // Checked first because the call's conversation id is read as an argument to Build.
    if (call == nullptr) {
        m_log.Error("%s. No call", "NewInstance_OnReceivedCallFromConference");
        throw IllegalConferenceStateException();
    }
    return Build<fsm::lync::ConferenceStateContext>(
        "NewInstance_OnReceivedCallFromConference", call->conversationId,
        [&](Built& built, fsm::lync::ConferenceStateContext& context) {
            SipURL url;
            bool parsed = false;
            const std::string text = ParsedText(UriOf(call->focusUri), url, parsed);
            if (parsed) {
                built.conference->SetConferenceURI(url);
            }
            context.SetCall(call);
            context.SetOfferAudio(call->IsOfferAudio());
            context.SetOfferVideo(call->IsOfferVideo());
            context.SetConferenceURI(text);
            const std::string remote = UriOf(call->remoteAddress);
            // Parameters after the first ";" are cut off: "x;y=1" becomes "x". Without a ";" find
            // gives npos and substr keeps the whole text.
            built.conference->SetInvitationFromURI(remote.substr(0, remote.find(';')));
            // The inviter's name is a fixed constant here, not the caller's display name.
            built.conference->SetInvitationFromDisplayName(kFocusCallInviterName);
            return std::make_shared<fsm::lync::OnReceivedCallFromConferenceStateMachine>(
                built.context);
        });
}

}  // namespace conference::lync
