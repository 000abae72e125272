// The events of the two collections and the two endpoint-level events the
// service collection and its factories raise.

#include "conference/Conference.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceServicesEventHandler.h"
#include "conference/ConferencesEventHandler.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

namespace conference {

namespace {

// The category that ConferenceAllowedEvent and IncomingCallEvent keep as their m_log; the four
// collection events write through their own Log() instead.
zor::log::Category& EventsLog() {
    return zor::log::Category::GetInstance("conference.events");
}

// Runs one delivery and turns an exception of whatever type into the event's Failed() log line, so
// a throwing handler doesn't reach whoever raised the event. Being noexcept, it ends the program
// if Failed() itself throws.
template <class Event, class Deliver>
void Guarded(const Event& event, Deliver deliver) noexcept {
    try {
        deliver();
    } catch (...) {
        event.Failed();
    }
}

// Log text for a conference that may be null: the trace lines print with %s, which must not be
// given a null pointer, so null becomes an empty text.
const char* URIOf(const std::shared_ptr<Conference>& conference) {
    return conference != nullptr ? conference->GetURI().c_str() : "";
}

const char* URIOf(const std::shared_ptr<ConferenceService>& service) {
    return service != nullptr ? service->GetURI().c_str() : "";
}

}  // namespace

// The trace is written before the delivery, so a failure line in the log follows the URI it
// belongs to. The handler is used unchecked and must not be null, and a null conference is passed
// on as it is.
void ConferenceCreatedEvent::operator()(
    ConferencesEventHandler* handler,
    const std::shared_ptr<Conference>& conference) const noexcept {
    Log().Trace("%s. => Try raise OnConferenceCreated event. Conf. URI = %s", "operator()",
                URIOf(conference));
    Guarded(*this, [&] { handler->OnConferenceCreated(conference); });
}

void ConferenceCreatedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceCreated event", "Failed");
}

void ConferenceRemovedEvent::operator()(
    ConferencesEventHandler* handler,
    const std::shared_ptr<Conference>& conference) const noexcept {
    Log().Trace("%s. => Try raise OnConferenceRemoved event. Conf. URI = %s", "operator()",
                URIOf(conference));
    Guarded(*this, [&] { handler->OnConferenceRemoved(conference); });
}

// Reached from the catch in Guarded, while the handler's exception is still being handled. The
// text is fixed, so the URI has to be taken from the trace line before it.
void ConferenceRemovedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceRemoved event", "Failed");
}

void ConferenceServiceCreatedEvent::operator()(
    ConferenceServicesEventHandler* handler,
    const std::shared_ptr<ConferenceService>& service) const noexcept {
    Log().Trace("%s. => Try raise OnConferenceServiceCreated event. Service URI = %s", "operator()",
                URIOf(service));
    Guarded(*this, [&] { handler->OnConferenceServiceCreated(service); });
}

void ConferenceServiceCreatedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceServiceCreated event", "Failed");
}

// Takes the same path as the created event: trace first, then the guarded call. The service is
// passed as a shared pointer, so it stays alive for the length of the call even if its collection
// has let it go.
void ConferenceServiceRemovedEvent::operator()(
    ConferenceServicesEventHandler* handler,
    const std::shared_ptr<ConferenceService>& service) const noexcept {
    Log().Trace("%s. => Try raise OnConferenceServiceRemoved event. Service URI = %s", "operator()",
                URIOf(service));
    Guarded(*this, [&] { handler->OnConferenceServiceRemoved(service); });
}

void ConferenceServiceRemovedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceServiceRemoved event", "Failed");
}

ConferenceAllowedEvent::ConferenceAllowedEvent() : m_log(EventsLog()) {}

void ConferenceAllowedEvent::operator()(GlobalEndpointEventHandler* handler, bool allowed,
                                        KDNewConferenceAllowedReasonCode reason) const noexcept {
    // Unlike the collection events above, a null handler is accepted here and simply means that
    // there is nobody to tell; nothing is logged either.
    if (handler == nullptr) {
        return;
    }
    m_log.Trace("%s. => Try raise OnNewConferenceAllowedState event. State = %s. Reason = %s",
                "operator()", allowed ? "True" : "False",
                service::NewConferenceAllowedReasonCode::ToString(reason));
    // Catches on its own instead of through Guarded, which needs a Failed() member to call.
    try {
        handler->OnNewConferenceAllowedState(allowed, reason);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnNewConferenceAllowedState event", "operator()");
    }
}

IncomingCallEvent::IncomingCallEvent() : m_log(EventsLog()) {}

void IncomingCallEvent::operator()(GlobalEndpointEventHandler* handler,
                                   const std::shared_ptr<EndpointCall>& call,
                                   const std::shared_ptr<Conference>& conference) const noexcept {
    if (handler == nullptr) {
        return;
    }
    // A null call is logged as an empty ID and a null conference as "Unknown". Neither stops the
    // event: both pointers go to the handler as they are, so it has to check them.
    m_log.Trace("%s. => Try raise OnIncomingCall event. Call ID = %s. Conf. URI = %s. ",
                "operator()", call != nullptr ? call->GetCallId().c_str() : "",
                conference != nullptr ? conference->GetURI().c_str() : "Unknown");
    try {
        handler->OnIncomingCall(call, conference);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnIncomingCall event", "operator()");
    }
}

}  // namespace conference
