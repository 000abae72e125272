#pragma once

// The conference collection announces the conferences it adds and removes.

#include <memory>

#include "conference/PublicEvent.h"
#include "zor/base/EventSource.h"

namespace conference {

class Conference;

class ConferencesEventHandler : public ::events::EventsHandler {
public:
    virtual void OnConferenceCreated(const std::shared_ptr<Conference>& conference) = 0;
    virtual void OnConferenceRemoved(const std::shared_ptr<Conference>& conference) = 0;
};

// Ignores every announcement; a handler overrides what it needs.
class ConferencesEventHandlerDefaultImpl : public ConferencesEventHandler {
public:
    void OnConferenceCreated(const std::shared_ptr<Conference>&) override {}
    void OnConferenceRemoved(const std::shared_ptr<Conference>&) override {}
};

ZOR_CONFERENCE_PUBLIC_EVENT(ConferenceCreatedEvent, ConferencesEventHandler,
                            const std::shared_ptr<Conference>& conference);

ZOR_CONFERENCE_PUBLIC_EVENT(ConferenceRemovedEvent, ConferencesEventHandler,
                            const std::shared_ptr<Conference>& conference);

}  // namespace conference
