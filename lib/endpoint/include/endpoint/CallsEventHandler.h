#pragma once

#include <memory>

#include "endpoint/EndpointEventHandlerTypes.h"
#include "zor/base/EventSource.h"

namespace endpoint {

// Reports of the call collection: a call entered or left it.
class CallsEventHandler : public events::EventsHandler {
public:
    virtual void OnCallCreated(const std::shared_ptr<EndpointCall>& call) = 0;
    virtual void OnCallRemoved(const std::shared_ptr<EndpointCall>& call) = 0;
};

// Ignores both reports; handlers override what they need.
class CallsEventHandlerDefaultImpl : public CallsEventHandler {
public:
    void OnCallCreated(const std::shared_ptr<EndpointCall>&) override {}
    void OnCallRemoved(const std::shared_ptr<EndpointCall>&) override {}
};

}  // namespace endpoint
