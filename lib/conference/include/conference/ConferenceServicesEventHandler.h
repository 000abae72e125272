/*
 * Announces services entering and leaving a conference through a two-method listener interface and
 * one event class for each direction. An event object is called with one handler at a time plus
 * the service concerned, so it needs no state for the raise.
 */
#pragma once

// The conference-service collection announces the services it adds and removes.

#include <memory>

#include "conference/ParticipantTypes.h"
#include "conference/PublicEvent.h"
#include "zor/base/EventSource.h"

namespace conference {

class Conference;
class ConferenceService;
class CustomVideoLayout;
class Participant;

class ConferenceServicesEventHandler : public ::events::EventsHandler {
public:
    // Both methods are pure, so a listener interested in one direction still has to define the
    // other.
    virtual void OnConferenceServiceCreated(const std::shared_ptr<ConferenceService>& service) = 0;
    virtual void OnConferenceServiceRemoved(const std::shared_ptr<ConferenceService>& service) = 0;
};

class ConferenceServiceCreatedEvent : public PublicEvent {
public:
    using handler_type = ConferenceServicesEventHandler;
    void operator()(ConferenceServicesEventHandler* handler,
                    const std::shared_ptr<ConferenceService>& service) const noexcept;
    void Failed() const;
};

class ConferenceServiceRemovedEvent : public PublicEvent {
public:
    using handler_type = ConferenceServicesEventHandler;
    void operator()(ConferenceServicesEventHandler* handler,
                    const std::shared_ptr<ConferenceService>& service) const noexcept;
    void Failed() const;
};

}  // namespace conference
