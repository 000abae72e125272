/*
 * Builds CSTA conferences for the ways one can begin: created locally, joined by URI, or reached
 * through a call. The entry points differ in the state machine they choose and in what they put
 * into the state context; Build does the common wiring of context, conference and machine. CSTA
 * session support is checked before anything is built, and its absence is reported by an
 * exception. The static helpers decide which of a call's addresses names the conference.
 */
#include "conference/csta/ConferenceFactory.h"

#include "../SipUriCheck.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceService.h"
#include "conference/Utils.h"
#include "conference/csta/CSTAConference.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "conference/fsm/csta/StateMachines.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "endpoint/EndpointBaseParts.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipURLParser.h"

namespace conference::csta {

namespace {

constexpr const char* kInviterDisplayName = "R3 Uzadiravad";

}  // namespace

// The service is held by raw pointer and must outlive the factory's use; CSTAConferenceService
// owns the factory and passes itself.
ConferenceFactory::ConferenceFactory(ConferenceService* service)
    : m_service(service),
      m_log(zor::log::Category::GetInstance("conference.csta.conferencefactory")) {}

ConferenceFactory::~ConferenceFactory() = default;

// Passes true for `outgoing`, which selects OutgoingConferenceStateContext. The conversation ID
// stays empty, as there is no call or caller to supply one.
std::shared_ptr<Conference> ConferenceFactory::NewInstance() {
    return Build("NewInstance", std::string(), [](Built& built) {
        return std::make_shared<fsm::csta::NewConferenceStateMachine>(built.context);
    }, true);
}

// The context receives the URI as text even when it does not parse, while the conference gets it
// only as a parsed URL. Audio and video are both offered, since there is no call whose offer could
// be copied.
std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnJoin(
    const std::string& uri, const std::string& conversationId) {
    return Build("NewInstance_OnJoin", conversationId, [&](Built& built) {
        SipURL url;
        if (ParseSipURL(uri, url)) {
            built.conference->SetConferenceURI(url);
        }
        built.context->SetConferenceURI(uri);
        built.context->SetOfferAudio(true);
        built.context->SetOfferVideo(true);
        return std::make_shared<fsm::csta::OnJoinToConferenceStateMachine>(built.context);
    });
}

// Invitations by session yield no conference here, so callers must expect null.
std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnIncomingInvitation(
    const std::shared_ptr<InviteSession>&) {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnReceivedCallFromConference(
    const std::shared_ptr<EndpointCall>& call) {
    // Checked here as well as in Build so that disabled support is reported ahead of a missing
    // conference URI.
    CheckSessionsEnabled("NewInstance_OnReceivedCallFromConference");
    const std::string uri = call != nullptr ? GetConferenceURI(*call) : std::string();
    // A null call also ends here, as its URI is empty; from this point on `call` can be
    // dereferenced.
    if (uri.empty()) {
        throw ConferenceURINotFoundException();
    }
    return Build("NewInstance_OnReceivedCallFromConference", call->conversationId,
                 [&](Built& built) {
                     SipURL url;
                     if (ParseSipURL(uri, url)) {
                         built.conference->SetConferenceURI(url);
                     }
                     built.context->SetCall(call);
                     built.context->SetConferenceURI(uri);
                     built.context->SetOfferAudio(call->IsOfferAudio());
                     built.context->SetOfferVideo(call->IsOfferVideo());
                     // Cuts the parameters off: "x;a=1" becomes "x". Without a semicolon find
                     // returns npos, and substr then keeps the whole text.
                     built.conference->SetInvitationFromURI(uri.substr(0, uri.find(';')));
                     built.conference->SetInvitationFromDisplayName(kInviterDisplayName);
                     return std::make_shared<fsm::csta::OnReceivedCallFromConferenceStateMachine>(
                         built.context);
                 });
}

// Accepts a null call: the URI is then empty, the conversation ID too, and the offers keep the
// context's defaults. A call without a remote URL likewise gives an empty URI instead of an
// exception, unlike the received-call case.
std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnCalledIntoConference(
    const std::shared_ptr<EndpointCall>& call) {
    CheckSessionsEnabled("NewInstance_OnCalledIntoConference");
    return Build("NewInstance_OnCalledIntoConference",
                 call != nullptr ? call->conversationId : std::string(), [&](Built& built) {
                     const SipURLBase* remote =
                         call != nullptr ? call->remoteAddress.GetURL() : nullptr;
                     std::string focus = remote != nullptr ? remote->ToString() : std::string();
                     SipURL url;
                     if (ParseSipURL(focus, url)) {
                         built.conference->SetConferenceURI(url);
                     }
                     built.context->SetCall(call);
                     if (SipUtils::IsPrivateUri(focus)) {
                         // The private form must be stored before the next lines replace focus
                         // with its public form. The context thus holds both, while the
                         // conference's own URL was set from the address as it came.
                         built.context->SetPrivateFocusURI(focus);
                         built.context->SetFocusURIPrivate(true);
                         focus = SipUtils::ExtractPublicUri(focus);
                     }
                     built.context->SetConferenceURI(focus);
                     if (call != nullptr) {
                         built.context->SetOfferAudio(call->IsOfferAudio());
                         built.context->SetOfferVideo(call->IsOfferVideo());
                     }
                     return std::make_shared<fsm::csta::OnCalledIntoConferenceStateMachine>(
                         built.context);
                 });
}

// Each link from service to sessions may be null, and a missing one counts as disabled. The entry
// name serves only the log line.
void ConferenceFactory::CheckSessionsEnabled(const char* entry) const {
    IConferenceEndpoint* endpoint = m_service != nullptr ? m_service->GetEndpoint() : nullptr;
    const EndpointBase* base = endpoint != nullptr ? &endpoint->GetEndpointBase() : nullptr;
    const auto* sessions = base != nullptr ? base->GetCSTASessions().get() : nullptr;
    if (sessions == nullptr || !sessions->IsEnabled()) {
        m_log.Error("%s. CSTA session support is disabled", entry);
        throw UnsupportedServiceTypeException();
    }
}

// The callback gets context and conference already created but not yet joined; it fills in its
// particulars and returns the state machine. It runs before Build returns, so callers may capture
// their locals by reference.
template <class Machine>
std::shared_ptr<Conference> ConferenceFactory::Build(const char* entry,
                                                     const std::string& conversationId,
                                                     Machine machine, bool outgoing) {
    // Throws unless service and endpoint exist, which is what allows the unchecked dereferences
    // that follow.
    CheckSessionsEnabled(entry);
    IConferenceEndpoint* endpoint = m_service->GetEndpoint();
    EndpointBase& base = endpoint->GetEndpointBase();
    const std::string id = Utils::GenerateRandom();

    Built built;
    if (outgoing) {
        built.context =
            std::make_shared<fsm::csta::OutgoingConferenceStateContext>(&base, m_service->GetURI());
    } else {
        built.context =
            std::make_shared<fsm::csta::ConferenceStateContext>(&base, m_service->GetURI());
    }
    const std::string local = endpoint->GetLocalIdentityAddress();
    built.context->SetLocalUserURI(local);

    SipAddress localAddress;
    SipURL localURL;
    // If the local identity does not parse, the conference gets a default address, while the
    // context already has the original text.
    if (ParseSipURL(local, localURL)) {
        localAddress = SipAddress(localURL);
    }
    built.conference = std::make_shared<CSTAConference>(endpoint, m_service->shared_from_this(),
                                                         localAddress, id, conversationId);
    // Success and 200 are set after this call, so reason or error codes that a callback put into
    // the context would be overwritten.
    const std::shared_ptr<fsm::StateMachine> made = machine(built);
    built.context->SetReasonCode(KDCCRC_Success);
    built.context->SetErrorCode(200);
    // A raw pointer, because the conference is given the context in turn; two shared pointers
    // would keep each other alive.
    built.context->SetConference(built.conference.get());
    built.conference->AssocStateMachine(made);
    built.conference->AssocStateContext(built.context);
    return built.conference;
}

// The conference parameter anywhere in the text is enough, even if the URI does not parse.
// Otherwise, unless onlyConfId is set, a parsable URI with a user part counts: user 100 at some
// host passes, the host alone does not.
bool ConferenceFactory::IsConferenceURI(const std::string& uri, bool onlyConfId) {
    if (uri.find(CONFID_PARAM_NAME) != std::string::npos) {
        return true;
    }
    if (onlyConfId || uri.empty()) {
        return false;
    }
    SipURL url;
    return ParseSipURL(uri, url) && !url.GetUser().empty();
}

// Picks by strength of evidence: remote address with the conference parameter, contact with it,
// address with a user part, and finally the contact as it is. So an address with user 100 but no
// parameter loses to a contact that has the parameter. The last resort is unchecked and may be
// empty, which the caller treats as not found.
std::string ConferenceFactory::GetConferenceURI(const EndpointCall& call) {
    const std::string address = call.remoteAddress.GetURL() != nullptr
                                    ? call.remoteAddress.GetURL()->ToString()
                                    : std::string();
    const std::string contact = call.remoteContact.GetURL() != nullptr
                                    ? call.remoteContact.GetURL()->ToString()
                                    : std::string();
    if (address.find(CONFID_PARAM_NAME) != std::string::npos) {
        return address;
    }
    if (contact.find(CONFID_PARAM_NAME) != std::string::npos) {
        return contact;
    }
    if (IsConferenceURI(address, false)) {
        return address;
    }
    return contact;
}

}  // namespace conference::csta
