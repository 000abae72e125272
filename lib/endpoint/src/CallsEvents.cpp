#include "endpoint/CallsEvents.h"

#include "EndpointEventsSupport.h"
#include "endpoint/EndpointCall.h"

namespace calls::events {

using endpoint::events::detail::Bits;
using endpoint::events::detail::kOperator;

namespace {

const char* CallIdOf(const EndpointCall& call) {
    return call.GetCallId().c_str();
}

}  // namespace

CallCreatedEvent::CallCreatedEvent() : m_log(zor::log::Category::GetInstance("calls::events")) {}

void CallCreatedEvent::operator()(endpoint::CallsEventHandler* handler,
                                  const std::shared_ptr<EndpointCall>& call) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace("%s. => Try raise OnCallCreated event. Call ID = %s", kOperator, CallIdOf(*call));
    try {
        handler->OnCallCreated(call);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCallCreated event", kOperator);
    }
}

CallRemovedEvent::CallRemovedEvent() : m_log(zor::log::Category::GetInstance("calls::events")) {}

void CallRemovedEvent::operator()(endpoint::CallsEventHandler* handler,
                                  const std::shared_ptr<EndpointCall>& call) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    m_log.Trace("%s. => Try raise OnCallRemoved event. Call ID = %s", kOperator, CallIdOf(*call));
    try {
        handler->OnCallRemoved(call);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCallRemoved event", kOperator);
    }
}

}  // namespace calls::events
