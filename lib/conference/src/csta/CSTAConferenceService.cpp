#include "conference/csta/CSTAConferenceService.h"

#include "conference/Conferences.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/Utils.h"
#include "conference/csta/ConferenceFactory.h"
#include "conference/csta/ConferenceInfoFactory.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

namespace conference {

namespace {

// The conference `make` builds for the call under a fresh conversation ID;
// when it throws, the call keeps the ID it had.
template <class Make>
std::shared_ptr<Conference> MadeWithNewConversation(const std::shared_ptr<EndpointCall>& call,
                                                    Make make) {
    std::string previous = call->conversationId;
    call->conversationId = Utils::GenerateRandom();
    try {
        return make();
    } catch (...) {
        call->conversationId = std::move(previous);
        throw;
    }
}

}  // namespace

std::shared_ptr<ConferenceService> CSTAConferenceService::Factory::NewInstance(
    IConferenceEndpoint* endpoint, const std::string& uri) {
    return std::make_shared<CSTAConferenceService>(endpoint, uri);
}

CSTAConferenceService::CSTAConferenceService(IConferenceEndpoint* endpoint, const std::string& uri)
    : ConferenceService(uri, KDCST_CSTA, endpoint),
      m_log(zor::log::Category::GetInstance("conference.cstaconferenceservice")),
      m_conferenceFactory(std::make_shared<csta::ConferenceFactory>(this)),
      m_infoFactory(std::make_shared<csta::ConferenceInfoFactory>()) {
    m_log.Trace("CSTAConferenceService");
}

CSTAConferenceService::~CSTAConferenceService() {
    // Before the base: the factories last no longer than the service.
    m_infoFactory.reset();
    m_conferenceFactory.reset();
}

std::shared_ptr<ConferenceFactory> CSTAConferenceService::GetConferenceFactory() const {
    return m_conferenceFactory;
}

std::shared_ptr<ConferenceInfoFactory> CSTAConferenceService::GetConferenceInfoFactory() const {
    return m_infoFactory;
}

void CSTAConferenceService::Terminate(KDConferenceError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (IConferenceEndpoint* endpoint = GetEndpoint()) {
        if (const auto& calls = endpoint->GetEndpointBase().GetCalls()) {
            const std::size_t count = calls->GetCount();
            for (std::size_t i = 0; i < count; ++i) {
                if (const std::shared_ptr<EndpointCall> call = calls->GetCall(i)) {
                    call->GetEventsSource().RemoveHandler(
                        static_cast<EndpointCallEventHandler*>(this));
                }
            }
        }
    }
    ConferenceService::Terminate(error);
}

void CSTAConferenceService::List(const std::shared_ptr<Conference>& conference) {
    if (IConferenceEndpoint* endpoint = GetEndpoint()) {
        if (const std::shared_ptr<Conferences> conferences = endpoint->GetConferenceCollection()) {
            conferences->AddConference(conference, true);
        }
    }
}

std::shared_ptr<Conference> CSTAConferenceService::OnReceivedCallFromConference(
    const std::shared_ptr<EndpointCall>& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Conference> conference = MadeWithNewConversation(
        call, [&] { return m_conferenceFactory->NewInstance_OnReceivedCallFromConference(call); });
    if (conference == nullptr) {
        return nullptr;
    }
    List(conference);
    call->GetEventsSource().AddHandler(static_cast<EndpointCallEventHandler*>(this));
    return conference;
}

void CSTAConferenceService::OnCalledIntoConference(const std::shared_ptr<EndpointCall>& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Conference> conference = MadeWithNewConversation(
        call, [&] { return m_conferenceFactory->NewInstance_OnCalledIntoConference(call); });
    if (conference == nullptr) {
        return;
    }
    List(conference);
    FireCalledIntoConferenceEvent(conference, call);
}

void CSTAConferenceService::FireCalledIntoConferenceEvent(
    const std::shared_ptr<Conference>& conference, const std::shared_ptr<EndpointCall>& call) {
    if (IConferenceEndpoint* endpoint = GetEndpoint()) {
        RaiseEndpointConferenceEvent(endpoint->GetEndpointBase(), CalledIntoConferenceEvent(),
                                     conference, call);
    }
}

}  // namespace conference
