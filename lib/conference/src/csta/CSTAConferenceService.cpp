/*
 * Ties a conference endpoint to CSTA conferencing: it supplies the CSTA factories and operation
 * managers, and turns calls coming from a conference into Conference objects. Each such call first
 * gets a fresh conversation ID, then m_conferenceFactory builds the conference and List puts it in
 * the endpoint's collection. A call received from a conference is then followed, with this service
 * as its event handler, while being called into one raises an event instead. Followed calls are
 * kept as weak pointers in m_followed, so the service does not prolong a call's life. Terminate
 * and the destructor both take the handler off again.
 */
#include "conference/csta/CSTAConferenceService.h"

#include "conference/Conferences.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/Utils.h"
#include "conference/csta/ConferenceFactory.h"
#include "conference/csta/ConferenceInfoFactory.h"
#include "conference/csta/OperationFactories.h"
#include "conference/csta/OperationManagers.h"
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
    // The call is dereferenced here, ahead of any null check in the factory, so callers must pass
    // a real one.
    std::string previous = call->conversationId;
    // Must be set before make() runs, because the factory reads call->conversationId and hands it
    // to the new conference.
    call->conversationId = Utils::GenerateRandom();
    try {
        return make();
    } catch (...) {
        call->conversationId = std::move(previous);
        throw;
    }
}

}  // namespace

// The service has to live in a shared_ptr: ConferenceFactory::Build calls shared_from_this() on
// it, which fails for an object on the stack or in a unique_ptr.
std::shared_ptr<ConferenceService> CSTAConferenceService::Factory::NewInstance(
    IConferenceEndpoint* endpoint, const std::string& uri) {
    return std::make_shared<CSTAConferenceService>(endpoint, uri);
}

// The conference factory receives `this` while the service is still under construction. That works
// because its constructor only stores the pointer and first uses it when a conference is built.
CSTAConferenceService::CSTAConferenceService(IConferenceEndpoint* endpoint, const std::string& uri)
    : ConferenceService(uri, KDCST_CSTA, endpoint),
      m_log(zor::log::Category::GetInstance("conference.cstaconferenceservice")),
      m_conferenceFactory(std::make_shared<csta::ConferenceFactory>(this)),
      m_infoFactory(std::make_shared<csta::ConferenceInfoFactory>()),
      m_participantOperations(std::make_shared<participant::csta::OperationFactory>()),
      m_participantsOperations(std::make_shared<participants::csta::OperationFactory>()),
      m_controlOperations(std::make_shared<csta::ConferenceControlOperationFactory>()) {
    m_log.Trace("CSTAConferenceService");
}

// Unhooking works from the weak pointers alone, so it does not depend on the endpoint still being
// there.
CSTAConferenceService::~CSTAConferenceService() {
    // No call may keep a handler that is gone.
    StopFollowingCalls();
    // Before the base and in reverse order: the factories last no longer
    // than the service.
    m_controlOperations.reset();
    m_participantsOperations.reset();
    m_participantOperations.reset();
    m_infoFactory.reset();
    m_conferenceFactory.reset();
}

std::shared_ptr<ConferenceFactory> CSTAConferenceService::GetConferenceFactory() const {
    return m_conferenceFactory;
}

std::shared_ptr<ConferenceInfoFactory> CSTAConferenceService::GetConferenceInfoFactory() const {
    return m_infoFactory;
}

std::shared_ptr<participant::OperationFactory>
CSTAConferenceService::GetParticipantOperationFactory() const {
    return m_participantOperations;
}

std::shared_ptr<participants::OperationFactory>
CSTAConferenceService::GetParticipantsOperationFactory() const {
    return m_participantsOperations;
}

std::shared_ptr<ConferenceControlOperationFactory>
CSTAConferenceService::GetConferenceControlOperationFactory() const {
    return m_controlOperations;
}

// Managers are created anew on each call and belong to the caller, unlike the operation factories
// above, which are one shared instance per service.
std::shared_ptr<participant::OperationManager>
CSTAConferenceService::NewParticipantOperationManager() const {
    return std::make_shared<participant::csta::OperationManager>();
}

std::shared_ptr<participants::OperationManager>
CSTAConferenceService::NewParticipantsOperationManager() const {
    return std::make_shared<participants::csta::OperationManager>();
}

std::shared_ptr<ConferenceControlOperationManager>
CSTAConferenceService::NewConferenceControlOperationManager() const {
    return std::make_shared<csta::ConferenceControlOperationManager>();
}

// Takes the handler off in two passes: first from the calls the endpoint lists now, then from
// those in m_followed, which may have left that list but still be alive. The base class terminates
// last, once no call reports here any more. Without an endpoint or call list, only the second pass
// runs.
void CSTAConferenceService::Terminate(KDConferenceError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (IConferenceEndpoint* endpoint = GetEndpoint()) {
        if (const auto& calls = endpoint->GetEndpointBase().GetCalls()) {
            const std::size_t count = calls->GetCount();
            for (std::size_t i = 0; i < count; ++i) {
                // A slot can yield null and is then skipped.
                if (const std::shared_ptr<EndpointCall> call = calls->GetCall(i)) {
                    call->GetEventsSource().RemoveHandler(
                        static_cast<EndpointCallEventHandler*>(this));
                }
            }
        }
    }
    StopFollowingCalls();
    ConferenceService::Terminate(error);
}

// Can be run repeatedly: after Terminate the list is empty, so the destructor's call finds nothing
// to do.
void CSTAConferenceService::StopFollowingCalls() {
    // The list is moved to a local first, so the loop walks a copy that stays unchanged even if
    // m_followed is touched during RemoveHandler.
    const std::vector<std::weak_ptr<EndpointCall>> followed = std::move(m_followed);
    m_followed.clear();
    for (const std::weak_ptr<EndpointCall>& weak : followed) {
        if (const std::shared_ptr<EndpointCall> call = weak.lock()) {
            call->GetEventsSource().RemoveHandler(static_cast<EndpointCallEventHandler*>(this));
        }
    }
}

// With no endpoint or no collection the conference is simply not listed, and the callers carry on
// with it.
void CSTAConferenceService::List(const std::shared_ptr<Conference>& conference) {
    if (IConferenceEndpoint* endpoint = GetEndpoint()) {
        if (const std::shared_ptr<Conferences> conferences = endpoint->GetConferenceCollection()) {
            conferences->AddConference(conference, true);
        }
    }
}

// An exception from the factory leaves before anything is listed or hooked up, so a failed call
// needs no clean-up here.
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
    // Dropping dead entries on each new call keeps the list from growing with finished ones: with
    // three entries of which two have expired, it holds two after the push.
    std::erase_if(m_followed, [](const std::weak_ptr<EndpointCall>& weak) { return weak.expired(); });
    m_followed.push_back(call);
    return conference;
}

// Unlike OnReceivedCallFromConference, this adds no handler to the call and returns nothing; the
// event is how the conference becomes known.
void CSTAConferenceService::OnCalledIntoConference(const std::shared_ptr<EndpointCall>& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Conference> conference = MadeWithNewConversation(
        call, [&] { return m_conferenceFactory->NewInstance_OnCalledIntoConference(call); });
    if (conference == nullptr) {
        return;
    }
    // Listed before the event is raised, so a handler of that event can already find the
    // conference in the endpoint's collection.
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
