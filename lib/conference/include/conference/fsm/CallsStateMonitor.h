#pragma once

// Follows the state of every call the endpoint holds when it starts, and
// the endpoint's hardware state: what the call steps wait on. Calls made
// later are not followed; Stop leaves exactly the calls Start joined, also
// those the endpoint has let go meanwhile. On the engine's dispatcher.

#include <memory>
#include <vector>

#include "endpoint/EndpointCallEventHandler.h"
#include "endpoint/EndpointEventHandler.h"

namespace conference::fsm {

class StateContextBase;

class CallsStateMonitor : public EndpointCallEventHandlerDefaultImpl,
                          public EndpointEventHandlerDefaultImpl {
public:
    // The context holds the endpoint.
    virtual void Start(const std::shared_ptr<StateContextBase>& context);
    virtual void Stop(const std::shared_ptr<StateContextBase>& context);

    // The sources' reference counting: the monitor is owned by its user.
    void AddRef() override {}
    void Release() override {}

private:
    std::vector<std::weak_ptr<EndpointCall>> m_followed;
};

}  // namespace conference::fsm
