/*
 * Carries the created and removed notifications of conference services to a handler. Each operator
 * passes Deliver the event, a lambda that writes the trace and a lambda that calls the handler,
 * while Failed holds the matching error line. The operators are noexcept, so an exception that got
 * out of one would end the program.
 */
#include "conference/ConferenceServicesEventHandler.h"

#include "PublicEventTexts.h"

namespace conference {

using events_detail::Deliver;
using events_detail::kFailed;
using events_detail::kOperator;
using events_detail::UriOf;

void ConferenceServiceCreatedEvent::operator()(
    ConferenceServicesEventHandler* handler,
    const std::shared_ptr<ConferenceService>& service) const noexcept {
    Deliver(
        *this,
        [&] {
            // The named string keeps its text alive until Trace has read the pointer from c_str().
            const std::string uri = UriOf(service);
            Log().Trace("%s. => Try raise OnConferenceServiceCreated event. Service URI = %s",
                        kOperator, uri.c_str());
        },
        [&] { handler->OnConferenceServiceCreated(service); });
}

void ConferenceServiceCreatedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceServiceCreated event", kFailed);
}

void ConferenceServiceRemovedEvent::operator()(
    ConferenceServicesEventHandler* handler,
    const std::shared_ptr<ConferenceService>& service) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string uri = UriOf(service);
            Log().Trace("%s. => Try raise OnConferenceServiceRemoved event. Service URI = %s",
                        kOperator, uri.c_str());
        },
        [&] { handler->OnConferenceServiceRemoved(service); });
}

void ConferenceServiceRemovedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceServiceRemoved event", kFailed);
}

}  // namespace conference
