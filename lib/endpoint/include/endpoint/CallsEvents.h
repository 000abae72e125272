#pragma once

// Event classes of the call collection's reports (see EndpointEvents.h for how
// they are invoked).

#include <memory>

#include "endpoint/CallsEventHandler.h"
#include "zor/log/Category.h"

namespace calls::events {

class CallCreatedEvent {
public:
    using handler_type = endpoint::CallsEventHandler;
    CallCreatedEvent();
    void operator()(endpoint::CallsEventHandler* handler,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

class CallRemovedEvent {
public:
    using handler_type = endpoint::CallsEventHandler;
    CallRemovedEvent();
    void operator()(endpoint::CallsEventHandler* handler,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

}  // namespace calls::events
