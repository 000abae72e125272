#include "conference/ConferencesEventHandler.h"

#include "PublicEventTexts.h"

namespace conference {

using events_detail::Deliver;
using events_detail::kFailed;
using events_detail::kOperator;
using events_detail::NoTrace;
using events_detail::UriOf;
using events_detail::UriOrNone;

void ConferenceCreatedEvent::operator()(
    ConferencesEventHandler* handler,
    const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string conf = UriOf(conference);
            Log().Trace("%s. => Try raise OnConferenceCreated event. Conf. URI = %s", kOperator,
                        conf.c_str());
        },
        [&] { handler->OnConferenceCreated(conference); });
}

void ConferenceCreatedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceCreated event", kFailed);
}

void ConferenceRemovedEvent::operator()(
    ConferencesEventHandler* handler,
    const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string conf = UriOf(conference);
            Log().Trace("%s. => Try raise OnConferenceRemoved event. Conf. URI = %s", kOperator,
                        conf.c_str());
        },
        [&] { handler->OnConferenceRemoved(conference); });
}

void ConferenceRemovedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceRemoved event", kFailed);
}

}  // namespace conference
