/*
 * Keeps the list of conferences and creates, finds, removes and announces them. A request to
 * create or join is validated and matched to a service, whose factory makes the conference in
 * Made; AddConference then lists it, links it to the collection and tells the handlers. Failures
 * found here are thrown through ThrowRecorded with m_error, which the validation steps clear
 * first. There is no lock: access is kept to one sequence, checked against m_sequence. Handlers
 * hear of a change only after the list already shows it.
 */
#include "conference/Conferences.h"

#include <algorithm>

#include "SipUriCheck.h"

#include "conference/Conference.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceFactory.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceServices.h"
#include "conference/ConferenceServicesEventHandler.h"
#include "conference/ConferencesEventHandler.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"

namespace conference {

namespace {

// InvalidParameterException's code of a missing object ("Null Pointer").
constexpr std::int64_t kNullPointer = 12;

// The collection's events for the recording agents' view of it.
template <void (recording::ConferencesViewEventHandler::*Report)(
    const std::shared_ptr<recording::ConferenceView>&)>
class ViewEvent {
public:
    using handler_type = recording::ConferencesViewEventHandler;

    // The name pointer and the log reference are kept, not copied, so both must outlive the event;
    // the callers here pass string literals.
    ViewEvent(zor::log::Category& log, const char* name) : m_log(log), m_name(name) {}

    // Report is a template argument, so the same code serves both the created and the removed
    // call.
    void operator()(recording::ConferencesViewEventHandler* handler,
                    const std::shared_ptr<Conference>& conference) const {
        try {
            (handler->*Report)(conference);
        } catch (...) {
            // Whatever a handler throws ends here with a log line, so adding or removing a
            // conference still completes after a handler has failed.
            m_log.Error("%s: Failed to raise %s event", "operator()", m_name);
        }
    }

private:
    zor::log::Category& m_log;
    const char* m_name;
};

}  // namespace

// The endpoint may be null. The create and join paths test it before use; without it, only a
// service passed in directly can make a conference.
Conferences::Conferences(IConferenceEndpoint* endpoint)
    : ConferenceEvents(m_events),
      m_log(zor::log::Category::GetInstance("conference.Conferences")),
      m_endpoint(endpoint),
      m_error(m_log) {
    m_log.Trace("Conferences");
}

Conferences::~Conferences() {
    Terminate();
    m_log.Trace("~Conferences");
}

// Also run by the destructor, which after an explicit call finds both lists already empty.
void Conferences::Terminate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Handlers go first, so conferences destroyed by the clear below can no longer reach them
    // through m_events.
    m_events.RemoveAllHandlers();
    m_conferences.clear();
    m_log.Trace("Terminate");
}

// ---- creating

template <class Make>
Conferences::ConferencePtr Conferences::Made(const std::shared_ptr<ConferenceService>& service,
                                             Make make) {
    const std::shared_ptr<ConferenceFactory> factory = service->GetConferenceFactory();
    ConferencePtr conference;
    try {
        // A service without a factory leaves conference null and ends in the same exception as a
        // factory that makes nothing.
        if (factory != nullptr) {
            conference = make(*factory);
        }
    } catch (const ConferenceException& e) {
        // Rebuilt from description and code so that the failure is recorded as well. The caller
        // sees a plain ConferenceException even if the factory threw a derived type; exceptions of
        // other types pass through unrecorded.
        ThrowRecorded(m_error, ConferenceException(e.GetDescription(), e.GetCode()));
    }
    // A flavour that makes no conference this way cannot serve the request.
    if (conference == nullptr) {
        // Thrown outside the try block, so the catch above cannot rebuild it as a plain
        // ConferenceException.
        ThrowRecorded(m_error, IncompatibleConferenceServiceTypeException());
    }
    m_log.Trace("The Conference object was created. Service type = %s. Service URI = %s",
                service->GetTypeText(), service->GetURI().c_str());
    return AddConference(conference, true);
}

Conferences::ConferencePtr Conferences::CreateNewConference(
    const std::shared_ptr<ConferenceService>& service) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // No service given: the endpoint's first.
    std::shared_ptr<ConferenceService> chosen = service;
    // The fallback needs an endpoint and a list that is not empty; otherwise chosen stays null and
    // the validation below throws.
    if (chosen == nullptr && m_endpoint != nullptr) {
        if (const auto services = m_endpoint->GetConferenceServices();
            services != nullptr && services->GetCount() > 0) {
            services->GetItem(0u, chosen);
        }
    }
    CreateNewConference_ValidateParameters(chosen);
    return Made(chosen, [](ConferenceFactory& factory) { return factory.NewInstance(); });
}

Conferences::ConferencePtr Conferences::CreateNewConference(const std::string& serviceUri) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    CreateNewConference_ValidateParameters(serviceUri);
    std::shared_ptr<ConferenceService> service;
    // With no endpoint or no service list, service stays null; the overload called below then
    // finds no fallback either and throws InvalidParameterException.
    if (m_endpoint != nullptr) {
        if (const auto services = m_endpoint->GetConferenceServices()) {
            services->GetItem(serviceUri, service);
        }
    }
    return CreateNewConference(service);
}

Conferences::ConferencePtr Conferences::Join(const std::string& uri,
                                             const std::string& conversationId) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Join_ValidateParameters(uri);
    std::shared_ptr<ConferenceService> service;
    if (m_endpoint != nullptr) {
        if (const auto services = m_endpoint->GetConferenceServices()) {
            service = services->FindSuitableConferenceProvider(uri);
        }
    }
    // No match is an error here, as is a missing endpoint; unlike CreateNewConference, joining
    // does not fall back to the first service.
    if (service == nullptr) {
        ThrowRecorded(m_error, UnsupportedServiceTypeException());
    }
    // Capturing by reference works because Made calls the lambda before it returns.
    return Made(service, [&](ConferenceFactory& factory) {
        return factory.NewInstance_OnJoin(uri, conversationId);
    });
}

Conferences::ConferencePtr Conferences::AddConference(const ConferencePtr& conference, bool) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_error.Clear();
    // A null or already listed conference comes back without an event, so adding the same one
    // twice announces it once. The comparison is by pointer, not by ID.
    if (conference == nullptr ||
        std::find(m_conferences.begin(), m_conferences.end(), conference) != m_conferences.end()) {
        return conference;
    }
    m_conferences.push_back(conference);
    // The link is weak, so conferences do not keep their own collection alive. It is empty unless
    // the collection itself is owned by a shared_ptr.
    conference->SetCollection(weak_from_this());
    conference->OnAddToCollection(conference);
    m_log.Trace("The Conference object was added to the collection. ID = %s",
                conference->GetID().c_str());
    // Raised last, so a handler that looks the conference up finds it listed and linked.
    FireConferenceCreatedEvent(conference);
    return conference;
}

// ---- removing

bool Conferences::RemoveFinishedConferences() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_error.Clear();
    // Collected first, erased next, announced last: handlers run while no loop over m_conferences
    // is under way and may change the list. With the states Active, Finished, Finished, both
    // finished conferences have left the list before the first event.
    std::vector<ConferencePtr> finished;
    for (const ConferencePtr& conference : m_conferences) {
        if (conference->GetConnectionState() == KDCCS_Finished) {
            finished.push_back(conference);
        }
    }
    // Erases by pointer instead of asking for the state again, so exactly the collected
    // conferences leave the list and get their Release and event.
    std::erase_if(m_conferences, [&](const ConferencePtr& conference) {
        return std::find(finished.begin(), finished.end(), conference) != finished.end();
    });
    for (const ConferencePtr& conference : finished) {
        conference->Release();
        FireConferenceRemovedEvent(conference);
    }
    m_log.Trace("Finished conferences removed successfully. Rest Total count = %d",
                static_cast<int>(m_conferences.size()));
    return true;
}

bool Conferences::RemoveConference(const std::string& id) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_error.Clear();
    const auto it = std::find_if(m_conferences.begin(), m_conferences.end(),
                                 [&](const ConferencePtr& c) { return c->GetID() == id; });
    // An unknown ID is no error here: the result is true and no event is raised, whereas GetItem
    // throws for it.
    if (it == m_conferences.end()) {
        return true;
    }
    // A copy, because erasing invalidates the iterator and could drop the last reference before
    // the event is raised.
    const ConferencePtr removed = *it;
    std::erase_if(m_conferences, [&](const ConferencePtr& c) { return c->GetID() == id; });
    FireConferenceRemovedEvent(removed);
    m_log.Trace("Conference removed successfully. Rest Total count = %d",
                static_cast<int>(m_conferences.size()));
    return true;
}

// ---- finding

void Conferences::GetItem(unsigned index, ConferencePtr& out) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Throws for an index past the end, which keeps the subscript below in range and leaves out
    // untouched.
    GetItem_ValidateParameters(index);
    out = m_conferences[index];
}

void Conferences::GetItem(const std::string& id, ConferencePtr& out) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetItem_ValidateParameters(id);
    for (const ConferencePtr& conference : m_conferences) {
        if (conference->GetID() == id) {
            out = conference;
            return;
        }
    }
    ThrowRecorded(m_error, ItemNotFoundInCollectionException());
}

unsigned Conferences::GetCount() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_error.Clear();
    return static_cast<unsigned>(m_conferences.size());
}

Conferences::ConferencePtr Conferences::GetConferenceByURI(const std::string& uri) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // An invalid URI throws, while a valid one that matches nothing gives null. The match below is
    // an exact string comparison.
    GetConferenceByURI_ValidateParameters(uri);
    for (const ConferencePtr& conference : m_conferences) {
        if (conference->GetURI() == uri) {
            return conference;
        }
    }
    return nullptr;
}

Conferences::ConferencePtr Conferences::GetConferenceByCallID(const std::string& callId) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const ConferencePtr& conference : m_conferences) {
        const std::shared_ptr<EndpointCall> call = conference->GetCall();
        if (call != nullptr && call->GetCallId() == callId) {
            return conference;
        }
    }
    return nullptr;
}

bool Conferences::HasActiveConf(const Conference* except) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const ConferencePtr& conference : m_conferences) {
        // A null except leaves nobody out, since AddConference lets no null into the list.
        if (conference.get() == except) {
            continue;
        }
        const auto state = static_cast<std::uint32_t>(conference->GetConnectionState());
        switch (state) {
            case KDCCS_Invalid:
            case KDCCS_InitializationPending:
            case KDCCS_AcceptPending:
            case KDCCS_Finished:
                // These states do not count, so the search moves on to the next conference.
                continue;
            case KDCCS_Initializing:
            case KDCCS_Accepting:
            case KDCCS_Connecting:
                return true;
            case KDCCS_Active: {
                // An active conference counts unless its call is missing, finished or on local
                // hold. One conference on local hold alone gives false; a second one that is
                // connecting turns the result to true.
                const std::shared_ptr<EndpointCall> call = conference->GetCall();
                if (call != nullptr && call->GetState() != zor::sip::FINISHED &&
                    call->GetMode() != zor::sip::KDCallMode_LocalHold) {
                    return true;
                }
                continue;
            }
            default:
                // A state not listed above counts as active.
                return true;
        }
    }
    return false;
}

unsigned Conferences::CountAcceptPendingConferences() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return static_cast<unsigned>(std::count_if(
        m_conferences.begin(), m_conferences.end(),
        [](const ConferencePtr& c) { return c->GetConnectionState() == KDCCS_AcceptPending; }));
}

// ---- checks

void Conferences::ConferenceURI_Validate(const std::string& uri) const {
    // Does not clear m_error itself; the checks that call it do so first.
    ValidateSipURI(m_error, uri);
}

void Conferences::CreateNewConference_ValidateParameters(
    const std::shared_ptr<ConferenceService>& service) const {
    m_error.Clear();
    if (service == nullptr) {
        ThrowRecorded(m_error, zor::base::InvalidParameterException(kNullPointer, 1, "SERVICE"));
    }
}

void Conferences::CreateNewConference_ValidateParameters(const std::string& uri) const {
    m_error.Clear();
    ConferenceURI_Validate(uri);
}

void Conferences::Join_ValidateParameters(const std::string& uri) const {
    m_error.Clear();
    ConferenceURI_Validate(uri);
}

void Conferences::GetConferenceByURI_ValidateParameters(const std::string& uri) const {
    m_error.Clear();
    ConferenceURI_Validate(uri);
}

void Conferences::GetItem_ValidateParameters(unsigned index) const {
    m_error.Clear();
    if (index >= m_conferences.size()) {
        // The exception carries the valid range: with three entries, index 3 is refused with the
        // range 0 to 2. An empty list refuses even index 0 and reports 0 to 0, because size() - 1
        // would wrap around.
        ThrowRecorded(
            m_error, zor::base::InvalidIntegerParameterException(
                         zor::base::InvalidParameterException::IntegerOutOfRange, 1, "INDEX", index,
                         0, m_conferences.empty() ? 0 : m_conferences.size() - 1));
    }
}

void Conferences::GetItem_ValidateParameters(const std::string& id) const {
    m_error.Clear();
    if (id.empty()) {
        ThrowRecorded(m_error, zor::base::InvalidParameterException(
                                   zor::base::InvalidParameterException::EmptyString, 1, "ID"));
    }
}

// ---- events

void Conferences::FireConferenceCreatedEvent(const ConferencePtr& conference) {
    // ConferencesEventHandler handlers are told first, the recording views second. Both events
    // catch what a handler throws, so a failure in the first round does not prevent the second.
    ConferenceEvents::RaiseEvent(ConferenceCreatedEvent(), conference);
    m_events.RaiseEvent(ViewEvent<&recording::ConferencesViewEventHandler::OnConferenceCreated>(
                            m_log, "OnConferenceCreated"),
                        conference);
}

void Conferences::FireConferenceRemovedEvent(const ConferencePtr& conference) {
    ConferenceEvents::RaiseEvent(ConferenceRemovedEvent(), conference);
    m_events.RaiseEvent(ViewEvent<&recording::ConferencesViewEventHandler::OnConferenceRemoved>(
                            m_log, "OnConferenceRemoved"),
                        conference);
}

// ---- recording::ConferencesView

std::vector<std::shared_ptr<recording::ConferenceView>> Conferences::GetList() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A snapshot: later changes to the collection do not alter the returned vector, whose entries
    // keep their conferences alive.
    return {m_conferences.begin(), m_conferences.end()};
}

void Conferences::AddConferencesHandler(recording::ConferencesViewEventHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_events.AddHandler(handler);
}

void Conferences::RemoveConferencesHandler(recording::ConferencesViewEventHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_events.RemoveHandler(handler);
}

}  // namespace conference
