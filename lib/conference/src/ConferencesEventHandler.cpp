/*
 * Passes the creation or removal of a conference to one handler. Both events hand Deliver a trace
 * step and a call step; Deliver runs the trace only when that level is on and turns an exception
 * from the handler into a call of Failed(), which is how the operators can be noexcept.
 */
#include "conference/ConferencesEventHandler.h"

#include "PublicEventTexts.h"

namespace conference {

using events_detail::Deliver;
using events_detail::kFailed;
using events_detail::TraceAbout;

void ConferenceCreatedEvent::operator()(
    ConferencesEventHandler* handler,
    const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this, "%s. => Try raise OnConferenceCreated event. Conf. URI = %s",
                       conference);
        },
        [&] { handler->OnConferenceCreated(conference); });
}

// Called by Deliver from inside its catch block; an exception thrown here is swallowed there.
void ConferenceCreatedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceCreated event", kFailed);
}

void ConferenceRemovedEvent::operator()(
    ConferencesEventHandler* handler,
    const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this, "%s. => Try raise OnConferenceRemoved event. Conf. URI = %s",
                       conference);
        },
        [&] { handler->OnConferenceRemoved(conference); });
}

void ConferenceRemovedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceRemoved event", kFailed);
}

}  // namespace conference
