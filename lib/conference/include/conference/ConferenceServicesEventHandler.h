#pragma once

// The conference-service collection announces the services it adds and removes.

#include <memory>

#include "conference/PublicEvent.h"
#include "zor/base/EventSource.h"

namespace conference {

class ConferenceService;

class ConferenceServicesEventHandler : public ::events::EventsHandler {
public:
    virtual void OnConferenceServiceCreated(const std::shared_ptr<ConferenceService>& service) = 0;
    virtual void OnConferenceServiceRemoved(const std::shared_ptr<ConferenceService>& service) = 0;
};

ZOR_CONFERENCE_PUBLIC_EVENT(ConferenceServiceCreatedEvent, ConferenceServicesEventHandler,
                            const std::shared_ptr<ConferenceService>& service);

ZOR_CONFERENCE_PUBLIC_EVENT(ConferenceServiceRemovedEvent, ConferenceServicesEventHandler,
                            const std::shared_ptr<ConferenceService>& service);

}  // namespace conference
