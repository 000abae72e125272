#include "conference/lync/LyncConferenceService.h"

#include <utility>

#include "../SipUriCheck.h"
#include "ProvisioningClient.h"
#include "conference/Conference.h"
#include "conference/ConferenceFactory.h"
#include "conference/Conferences.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/InviteSession.h"
#include "conference/ParticipantsOperationManager.h"
#include "conference/Utils.h"
#include "conference/ParticipantsOperationFactory.h"
#include "conference/lync/AddParticipantOperationManager.h"
#include "conference/lync/ConferenceFactory.h"
#include "conference/lync/ConferenceInfoFactory.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/LyncConfInviteService.h"
#include "conference/lync/LyncConference.h"
#include "conference/lync/LyncInviteSession.h"
#include "conference/lync/OperationFactories.h"
#include "conference/lync/OperationManagers.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/IncomingPolicy.h"
#include "endpoint/EndpointSipServices.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/log/Category.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/msproto/ConfProvisioningSubscribeClient.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

namespace conference {

namespace {

// The flavour's own factories where the caller gave none.
LyncConferenceService::Factories WithDefaults(LyncConferenceService::Factories factories,
                                              ConferenceService* service) {
    if (!factories.conference) {
        factories.conference = std::make_shared<lync::ConferenceFactory>(service);
    }
    if (!factories.info) {
        factories.info = std::make_shared<lync::ConferenceInfoFactory>();
    }
    if (!factories.participant) {
        factories.participant = std::make_shared<participant::lync::OperationFactory>();
    }
    if (!factories.participants) {
        factories.participants = std::make_shared<participants::lync::OperationFactory>();
    }
    if (!factories.control) {
        factories.control = std::make_shared<lync::ConferenceControlOperationFactory>();
    }
    return factories;
}

}  // namespace

// Counted by the endpoint's event source and by the service: a service the
// endpoint was forgotten by cannot reach the source, so the link outlives it
// there, inert, until the source lets it go.
class LyncConferenceService::EndpointLink : public EndpointEventHandlerDefaultImpl {
public:
    explicit EndpointLink(LyncConferenceService* owner) : m_owner(owner) {}
    void AddRef() override { ++m_references; }
    void Release() override {
        if (--m_references == 0) {
            delete this;
        }
    }
    bool IsPriorityHandler() const override { return true; }
    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call) override {
        if (m_owner != nullptr) {
            m_owner->OnIncomingCall(call);
        }
    }
    void Detach() {
        m_owner = nullptr;
        if (invitations) {
            invitations->Detach();
        }
    }

    std::shared_ptr<LyncConfInviteService> invitations;
    bool registered = false;

private:
    ~EndpointLink() override = default;
    LyncConferenceService* m_owner;
    int m_references = 1;
};

std::shared_ptr<LyncConferenceService> LyncConferenceService::Factory::NewInstance(
    IConferenceEndpoint* endpoint, const std::string& uri) {
    return std::make_shared<LyncConferenceService>(endpoint, uri);
}

LyncConferenceService::LyncConferenceService(IConferenceEndpoint* endpoint, const std::string& uri,
                                             Factories factories)
    : ConferenceService(uri, KDCST_Lync, endpoint),
      m_log(zor::log::Category::GetInstance("conference.lyncconferenceservice")),
      m_factories(WithDefaults(std::move(factories), this)),
      m_link(new EndpointLink(this)) {
    if (endpoint != nullptr) {
        endpoint->GetEndpointBase().GetEventsSource().AddHandler(
            static_cast<EndpointEventHandler*>(m_link));
        m_link->registered = true;
    }
    CreateInviteService();
    m_log.Debug("%s. Lync Conference service constructed", "LyncConferenceService");
}

LyncConferenceService::LyncConferenceService(const std::string& uri)
    : LyncConferenceService(nullptr, uri) {}

LyncConferenceService::~LyncConferenceService() {
    LyncConferenceServiceTerminate();
    m_log.Debug("%s. Lync Conference service destroyed", "~LyncConferenceService");
}

std::shared_ptr<ConferenceFactory> LyncConferenceService::GetConferenceFactory() const {
    return m_factories.conference;
}

std::shared_ptr<ConferenceInfoFactory> LyncConferenceService::GetConferenceInfoFactory() const {
    return m_factories.info;
}

std::shared_ptr<participant::OperationFactory>
LyncConferenceService::GetParticipantOperationFactory() const {
    return m_factories.participant;
}

std::shared_ptr<participants::OperationFactory>
LyncConferenceService::GetParticipantsOperationFactory() const {
    return m_factories.participants;
}

std::shared_ptr<ConferenceControlOperationFactory>
LyncConferenceService::GetConferenceControlOperationFactory() const {
    return m_factories.control;
}

std::shared_ptr<participant::OperationManager>
LyncConferenceService::NewParticipantOperationManager() const {
    return std::make_shared<participant::lync::OperationManager>();
}

std::shared_ptr<participants::OperationManager>
LyncConferenceService::NewParticipantsOperationManager() const {
    return std::make_shared<participants::lync::OperationManager>();
}

std::shared_ptr<ConferenceControlOperationManager>
LyncConferenceService::NewConferenceControlOperationManager() const {
    return std::make_shared<lync::ConferenceControlOperationManager>();
}

LyncConfInviteService* LyncConferenceService::GetInviteService() const {
    return m_link != nullptr ? m_link->invitations.get() : nullptr;
}

bool LyncConferenceService::IsListeningToEndpoint() const {
    return m_link != nullptr && m_link->registered;
}

void LyncConferenceService::CreateInviteService() {
    if (m_link == nullptr || m_link->invitations) {
        return;
    }
    m_link->invitations = std::make_shared<LyncConfInviteService>(this);
    if (IConferenceEndpoint* endpoint = GetEndpoint()) {
        endpoint->GetEndpointBase().SetConfInviteService(m_link->invitations.get());
    }
}

bool LyncConferenceService::IsOnFocusFactoryHost(const std::string& uri) const {
    SipURL factory;
    SipURL focus;
    return ParseSipURL(GetURI(), factory) && ParseSipURL(uri, focus) &&
           factory.GetHost().IsSet() && focus.GetHost() == factory.GetHost();
}

bool LyncConferenceService::ObtainConferenceServiceData() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const bool setup = SetupConferenceServiceDataClient(this);
    if (setup) {
        m_client->Subscribe();
    }
    return setup;
}

bool LyncConferenceService::SetupConferenceServiceDataClient(
    zor::msproto::ProtoEventHandler* handler) {
    if (m_client) {
        return false;
    }
    IConferenceEndpoint* endpoint = GetEndpoint();
    if (endpoint == nullptr) {
        return false;
    }
    m_client = lync::NewProvisioningClient(&endpoint->GetEndpointBase(),
                                     endpoint->GetLocalIdentityAddress());
    if (!m_client) {
        return false;
    }
    m_client->AddHandler(handler);
    return true;
}

void LyncConferenceService::CleanupConferenceServiceDataClient() {
    lync::ReleaseProvisioningClient(m_client, this);
}

std::shared_ptr<ConferenceService> LyncConferenceService::Self() {
    return ConferenceService::weak_from_this().lock();
}

void LyncConferenceService::OnResponse(const std::string&) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient> client = m_client;
    if (!client) {
        return;
    }
    m_provisioning = client->GetProvisioningData();
    const std::shared_ptr<ConferenceService> self = Self();
    m_handlers.RaiseEvent(ProvisioningDataReceivedEvent(), self);
    CleanupConferenceServiceDataClient();
}

void LyncConferenceService::RaiseProvisioningError(const SipStatusCode& status) {
    const std::shared_ptr<ConferenceService> self = Self();
    m_handlers.RaiseEvent(ProvisioningDataErrorEvent(), self, status);
}

void LyncConferenceService::OnError(const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaiseProvisioningError(status);
    CleanupConferenceServiceDataClient();
}

void LyncConferenceService::OnError(long code) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (code == 0) {
        return;
    }
    // A conference waiting for the data is told, not left waiting.
    CleanupConferenceServiceDataClient();
    RaiseProvisioningError(SipStatusCode(kProvisioningFailedStatus));
}

void LyncConferenceService::OnInviteSessionCreated(const std::shared_ptr<InviteSession>& invite) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!invite) {
        return;
    }
    if (invite->IsInstantMessagingAvailable() && !invite->IsAudioAvailable() &&
        !invite->IsVideoAvailable()) {
        m_log.Debug("%s. Instant message conference not supported !", "OnInviteSessionCreated");
        invite->Refuse(SipStatusCode(488));
        return;
    }
    IConferenceEndpoint* endpoint = GetEndpoint();
    const std::shared_ptr<Conference> conference =
        m_factories.conference->NewInstance_OnIncomingInvitation(invite);
    if (!conference || endpoint == nullptr) {
        return;
    }
    if (const std::shared_ptr<Conferences> conferences = endpoint->GetConferenceCollection()) {
        conferences->AddConference(conference, true);
    }
    EndpointBase& base = endpoint->GetEndpointBase();
    std::shared_ptr<EndpointCall> correlated;
    if (const auto& calls = base.GetCalls()) {
        const std::size_t count = calls->GetCount();
        for (std::size_t i = 0; i < count && !correlated; ++i) {
            std::shared_ptr<EndpointCall> call = calls->GetCall(i);
            if (call && call->GetState() != zor::sip::FINISHED &&
                call->conversationId == conference->GetConversationID()) {
                correlated = std::move(call);
            }
        }
    }
    if (correlated) {
        const auto lyncConference = std::dynamic_pointer_cast<LyncConference>(conference);
        const auto incoming =
            lyncConference != nullptr
                ? std::dynamic_pointer_cast<fsm::lync::IncomingConferenceStateContext>(
                      lyncConference->GetLyncStateContext())
                : nullptr;
        if (incoming) {
            incoming->SetCorrelatedCall(correlated);
        }
    }
    std::string fromUri;
    std::string fromName;
    if (auto* lync = dynamic_cast<LyncInviteSession*>(invite.get())) {
        fromUri = lync->GetFromURI();
        fromName = lync->GetFromDisplayName();
    }
    RaiseEndpointConferenceEvent(base, IncomingInvitationEvent(), conference, fromUri, fromName,
                                 correlated);
}

bool LyncConferenceService::IsFromFocus(const EndpointCall& call) const {
    const SipURLBase* focus = call.focusUri.GetURL();
    if (focus == nullptr || !IsOnFocusFactoryHost(focus->ToString())) {
        return false;
    }
    IConferenceEndpoint* endpoint = GetEndpoint();
    if (endpoint == nullptr) {
        return false;
    }
    const zor::sip::SipRemoteEndpoint* remote = call.get_remote_endpoint();
    const zor::sip::Hop hop = remote != nullptr ? remote->hop : zor::sip::Hop();
    return endpoint::IncomingPolicy::IsFromProxy(endpoint->GetEndpointBase().GetSipServices(), hop);
}

void LyncConferenceService::OnIncomingCall(const std::shared_ptr<EndpointCall>& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    IConferenceEndpoint* endpoint = GetEndpoint();
    if (!call || endpoint == nullptr) {
        return;
    }
    std::shared_ptr<Conference> conference;
    if (IsFromFocus(*call)) {
        std::string previous = call->conversationId;
        call->conversationId = Utils::GenerateRandom();
        conference = m_factories.conference->NewInstance_OnReceivedCallFromConference(call);
        if (conference) {
            if (const std::shared_ptr<Conferences> conferences =
                    endpoint->GetConferenceCollection()) {
                conferences->AddConference(conference, true);
            }
            call->GetEventsSource().AddHandler(static_cast<EndpointCallEventHandler*>(this));
            std::erase_if(m_followed,
                          [](const std::weak_ptr<EndpointCall>& weak) { return weak.expired(); });
            m_followed.push_back(call);
        } else {
            call->conversationId = std::move(previous);
        }
    } else if (call->focusUri.GetURL() != nullptr) {
        m_log.Info("%s. Call naming a focus off the focus factory's host or path kept ordinary",
                   "OnIncomingCall");
    }
    RaiseEndpointConferenceEvent(endpoint->GetEndpointBase(), IncomingCallEvent(), call,
                                 conference);
}

void LyncConferenceService::OnServiceTerminate(KDConferenceError) {
    LyncConferenceServiceTerminate();
}

void LyncConferenceService::StopFollowingCalls() {
    const std::vector<std::weak_ptr<EndpointCall>> followed = std::move(m_followed);
    m_followed.clear();
    for (const std::weak_ptr<EndpointCall>& weak : followed) {
        if (const std::shared_ptr<EndpointCall> call = weak.lock()) {
            call->GetEventsSource().RemoveHandler(static_cast<EndpointCallEventHandler*>(this));
        }
    }
}

void LyncConferenceService::LyncConferenceServiceTerminate() {
    if (auto own = std::dynamic_pointer_cast<lync::ConferenceFactory>(m_factories.conference)) {
        own->DetachService();
    }
    CleanupConferenceServiceDataClient();
    StopFollowingCalls();
    EndpointLink* link = std::exchange(m_link, nullptr);
    if (link == nullptr) {
        return;
    }
    link->Detach();
    IConferenceEndpoint* endpoint = GetEndpoint();
    if (endpoint != nullptr) {
        EndpointBase& base = endpoint->GetEndpointBase();
        if (link->invitations && base.GetConfInviteService() == link->invitations.get()) {
            base.SetConfInviteService(nullptr);
        }
        if (link->registered) {
            link->registered = false;
            base.GetEventsSource().RemoveHandler(static_cast<EndpointEventHandler*>(link));
        }
    }
    // Still registered only where the endpoint was forgotten: the source
    // keeps the link, and with it the invitation service it points to.
    if (!link->registered) {
        link->invitations.reset();
    }
    link->Release();
}

}  // namespace conference
