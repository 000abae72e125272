#pragma once

// The conference collection announces the conferences it adds and removes.

#include <memory>

#include "conference/ParticipantTypes.h"
#include "conference/PublicEvent.h"
#include "zor/base/EventSource.h"

namespace conference {

class Conference;
class ConferenceService;
class CustomVideoLayout;
class Participant;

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

class ConferenceCreatedEvent : public PublicEvent {
public:
    using handler_type = ConferencesEventHandler;
    void operator()(ConferencesEventHandler* handler,
                    const std::shared_ptr<Conference>& conference) const noexcept;
    void Failed() const;
};

class ConferenceRemovedEvent : public PublicEvent {
public:
    using handler_type = ConferencesEventHandler;
    void operator()(ConferencesEventHandler* handler,
                    const std::shared_ptr<Conference>& conference) const noexcept;
    void Failed() const;
};

}  // namespace conference
