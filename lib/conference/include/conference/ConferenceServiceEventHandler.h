#pragma once

// What a conference service raises on its own event source: the outcome of
// fetching fresh provisioning data. Delivered on the engine's default
// dispatcher.

#include <memory>

#include "zor/base/EventSource.h"

class SipStatusCode;

namespace conference {

class ConferenceService;

class ConferenceServiceEventHandler : public events::EventsHandler {
public:
    virtual void OnProvisioningDataReceived(const std::shared_ptr<ConferenceService>& /*service*/) {}
    virtual void OnProvisioningDataError(const std::shared_ptr<ConferenceService>& /*service*/,
                                         const SipStatusCode& /*status*/) {}
};

using ConferenceServiceEventSource = events::EventSource<ConferenceServiceEventHandler*>;

}  // namespace conference
