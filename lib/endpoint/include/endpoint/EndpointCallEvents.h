/*
 * Turns each callback of EndpointCallEventHandler into a small function object that is called with
 * a handler followed by that callback's own arguments in the same order. The handler_type alias
 * lets generic code find the handler class from the event type alone. Changing a callback's
 * parameters therefore means changing the matching operator() here too.
 */
#pragma once

// Event classes of one call's reports (see EndpointEvents.h for how they are
// invoked).

#include <memory>
#include <string>

#include "endpoint/EndpointCallEventHandler.h"
#include "zor/log/Category.h"

namespace endpointcall::events {

class CallStateChangedEvent {
public:
    using handler_type = EndpointCallEventHandler;
    // Takes no argument, yet has to bind m_log, because a reference member cannot be left unset.
    CallStateChangedEvent();
    // Being noexcept, an exception that escaped from here would end the program through
    // std::terminate instead of reaching the code that raised the event.
    void operator()(EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
                    zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                    zor::sip::KDCallMode nextMode, KDCallReasonCode reason,
                    long sipResultCode) const noexcept;

private:
    // Not owned: the category must outlive the event object. The reference also makes the class
    // copyable but not assignable.
    zor::log::Category& m_log;
};

class CallInfoUpdatedEvent {
public:
    using handler_type = EndpointCallEventHandler;
    CallInfoUpdatedEvent();
    void operator()(EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
                    const std::shared_ptr<EndpointObject::CallInfo>& info) const noexcept;

private:
    zor::log::Category& m_log;
};

class FECCStateUpdatedEvent {
public:
    using handler_type = EndpointCallEventHandler;
    FECCStateUpdatedEvent();
    void operator()(EndpointCallEventHandler* handler,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

class TransferOfferedEvent {
public:
    using handler_type = EndpointCallEventHandler;
    TransferOfferedEvent();
    // The strings are only borrowed for the duration of the call.
    void operator()(EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
                    const std::string& targetUrl,
                    const std::string& targetDisplayName) const noexcept;

private:
    zor::log::Category& m_log;
};

class TransferNegativeResponseEvent {
public:
    using handler_type = EndpointCallEventHandler;
    TransferNegativeResponseEvent();
    void operator()(EndpointCallEventHandler* handler,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

// Has the same call signature as OutgoingPresentationStateChangedEvent, so using the wrong one of
// the two compiles without complaint.
class IncomingPresentationStateChangedEvent {
public:
    using handler_type = EndpointCallEventHandler;
    IncomingPresentationStateChangedEvent();
    void operator()(EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
                    KDPresentationState state, KDPresentationReasonCode reason) const noexcept;

private:
    zor::log::Category& m_log;
};

class OutgoingPresentationStateChangedEvent {
public:
    using handler_type = EndpointCallEventHandler;
    OutgoingPresentationStateChangedEvent();
    void operator()(EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
                    KDPresentationState state, KDPresentationReasonCode reason) const noexcept;

private:
    zor::log::Category& m_log;
};

}  // namespace endpointcall::events
