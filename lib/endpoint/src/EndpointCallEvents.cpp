/*
 * Delivers call events to an EndpointCallEventHandler through function objects, one type per
 * event. Each constructor fetches a log category, and each call operator passes Raise that log,
 * the handler and call pointers, a trace lambda, a failure message and a lambda that makes the
 * actual callback. The operators contain no checks or error handling themselves, so a change to
 * that behaviour belongs in Raise.
 */
#include "endpoint/EndpointCallEvents.h"

#include "EndpointEventsSupport.h"
#include "endpoint/EndpointCall.h"

namespace endpointcall::events {

using endpoint::events::detail::CallIdOf;
using endpoint::events::detail::kOperator;
using endpoint::events::detail::Needs;
using endpoint::events::detail::Raise;

// Fetched once here and reused for each delivery. The other event types ask for the same name, so
// all their lines appear under one category.
CallStateChangedEvent::CallStateChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

// Because the operator is noexcept, an exception leaving Raise would end the program through
// std::terminate. Errors thrown by a handler therefore have to be dealt with inside Raise.
void CallStateChangedEvent::operator()(EndpointCallEventHandler* handler,
                                       const std::shared_ptr<EndpointCall>& call,
                                       zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                                       zor::sip::KDCallMode nextMode, KDCallReasonCode reason,
                                       long sipResultCode) const noexcept {
    // Both lambdas dereference their pointers without testing them, so Raise must have established
    // that the call and the handler are non-null before running either.
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            m_log.Trace("%s. => Try raise OnCallState event. Call ID = %s", kOperator,
                        CallIdOf(*call));
        },
        "%s: Failed to raise OnCallState event",
        [&] { handler->OnCallState(call, state, mode, nextMode, reason, sipResultCode); });
}

CallInfoUpdatedEvent::CallInfoUpdatedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

// The info pointer is not among the arguments given to Raise, so a null one would be passed on to
// OnUpdatedInfo as it is.
void CallInfoUpdatedEvent::operator()(
    EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
    const std::shared_ptr<EndpointObject::CallInfo>& info) const noexcept {
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            m_log.Trace("%s. => Try raise OnUpdatedInfo event. Call ID = %s", kOperator,
                        CallIdOf(*call));
        },
        "%s: Failed to raise OnUpdatedInfo event", [&] { handler->OnUpdatedInfo(call, info); });
}

FECCStateUpdatedEvent::FECCStateUpdatedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

// Carries no state value, only the call, so a handler that wants the current FECC state has to ask
// the call for it.
void FECCStateUpdatedEvent::operator()(EndpointCallEventHandler* handler,
                                       const std::shared_ptr<EndpointCall>& call) const noexcept {
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            m_log.Trace("%s. => Try raise OnUpdatedFECCState event. Call ID = %s", kOperator,
                        CallIdOf(*call));
        },
        "%s: Failed to raise OnUpdatedFECCState event", [&] { handler->OnUpdatedFECCState(call); });
}

TransferOfferedEvent::TransferOfferedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void TransferOfferedEvent::operator()(EndpointCallEventHandler* handler,
                                      const std::shared_ptr<EndpointCall>& call,
                                      const std::string& targetUrl,
                                      const std::string& targetDisplayName) const noexcept {
    // The lambdas capture the two strings by reference, so they are valid only until this operator
    // returns and must not be stored for later use.
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            m_log.Trace(
                "%s. => Try raise OnTransferOffered event. Call ID = %s. Target URI = %s. Target "
                "DisplName = %s",
                kOperator, CallIdOf(*call), targetUrl.c_str(), targetDisplayName.c_str());
        },
        "%s: Failed to raise OnTransferOffered event",
        [&] { handler->OnTransferOffered(call, targetUrl, targetDisplayName); });
}

TransferNegativeResponseEvent::TransferNegativeResponseEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void TransferNegativeResponseEvent::operator()(
    EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call) const noexcept {
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            // This line names the event type while the failure message names the callback, so a
            // log search for OnTransferNegativeResponse finds failures but not attempts.
            m_log.Trace("%s. => Try raise TransferNegativeResponseEvent event. Call ID = %s",
                        kOperator, CallIdOf(*call));
        },
        "%s: Failed to raise OnTransferNegativeResponse event",
        [&] { handler->OnTransferNegativeResponse(call); });
}

IncomingPresentationStateChangedEvent::IncomingPresentationStateChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

void IncomingPresentationStateChangedEvent::operator()(
    EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
    KDPresentationState state, KDPresentationReasonCode reason) const noexcept {
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            // State and reason are logged as plain numbers, so reading these lines requires the
            // values from their type definitions.
            m_log.Trace(
                "%s. => Try raise OnIncomingPresentationState event. Call ID = %s. Presentation "
                "State = %d. Reason = %d",
                kOperator, CallIdOf(*call), state, reason);
        },
        "%s: Failed to raise OnIncomingPresentationState event",
        [&] { handler->OnIncomingPresentationState(call, state, reason); });
}

OutgoingPresentationStateChangedEvent::OutgoingPresentationStateChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpointcall::events")) {}

// Mirrors the incoming presentation event, with the same arguments in the same order. Only the
// callback and the log texts differ, so a change to one usually needs the same change in the
// other.
void OutgoingPresentationStateChangedEvent::operator()(
    EndpointCallEventHandler* handler, const std::shared_ptr<EndpointCall>& call,
    KDPresentationState state, KDPresentationReasonCode reason) const noexcept {
    Raise(
        m_log, Needs::Call, handler, call.get(),
        [&] {
            // Written by the trace lambda, separately from the callback, so an attempt can be
            // logged even if the handler then fails.
            m_log.Trace(
                "%s. => Try raise OnOutgoingPresentationState event. Call ID = %s. Presentation "
                "State = %d. Reason = %d",
                kOperator, CallIdOf(*call), state, reason);
        },
        "%s: Failed to raise OnOutgoingPresentationState event",
        [&] { handler->OnOutgoingPresentationState(call, state, reason); });
}

}  // namespace endpointcall::events
