/*
 * Delivers the created and removed notifications of the call collection to one handler at a time.
 * Both event objects pass the shared Raise helper the handler, the call, a trace step, a failure
 * text and the delivery itself.
 */
#include "endpoint/CallsEvents.h"

#include "EndpointEventsSupport.h"
#include "endpoint/EndpointCall.h"

namespace calls::events {

using endpoint::events::detail::CallIdOf;
using endpoint::events::detail::kOperator;
using endpoint::events::detail::Needs;
using endpoint::events::detail::Raise;

CallCreatedEvent::CallCreatedEvent() : m_log(zor::log::Category::GetInstance("calls::events")) {}

void CallCreatedEvent::operator()(endpoint::CallsEventHandler* handler,
                                  const std::shared_ptr<EndpointCall>& call) const noexcept {
    // The lambdas capture by reference, so they are valid only during this call. The operator is
    // noexcept: an exception that escaped from Raise would end the process.
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            m_log.Trace("%s. => Try raise OnCallCreated event. Call ID = %s", kOperator,
                        CallIdOf(*call));
        },
        "%s: Failed to raise OnCallCreated event", [&] { handler->OnCallCreated(call); });
}

CallRemovedEvent::CallRemovedEvent() : m_log(zor::log::Category::GetInstance("calls::events")) {}

void CallRemovedEvent::operator()(endpoint::CallsEventHandler* handler,
                                  const std::shared_ptr<EndpointCall>& call) const noexcept {
    // Here the call is already off the list, and the shared pointer keeps it alive during
    // delivery.
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            m_log.Trace("%s. => Try raise OnCallRemoved event. Call ID = %s", kOperator,
                        CallIdOf(*call));
        },
        "%s: Failed to raise OnCallRemoved event", [&] { handler->OnCallRemoved(call); });
}

}  // namespace calls::events
