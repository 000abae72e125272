/*
 * Delivers participant operation results to a handler through function objects, one per kind of
 * event. Each passes its handler call to Raise, which checks the handler, runs the call at once
 * and contains its exceptions, so that one failing handler does not disturb whoever raised the
 * event.
 */
#include "conference/fsm/ParticipantOperationEventHandler.h"

#include <exception>

#include "zor/log/Category.h"

namespace conference::fsm::events {

namespace {

// Calls the handler; an exception of its own ends only its delivery.
template <class Deliver>
void Raise(zor::log::Category& category, ParticipantOperationEventHandler* handler,
           const char* failedLine, Deliver&& deliver) {
    // A null handler is logged and skipped; deliver must not run then, as it dereferences the
    // handler.
    if (handler == nullptr) {
        category.Error("%s: Invalid arguments. Handler = %x", "operator()", 0u);
        return;
    }
    try {
        // Runs before Raise returns, which is why the callers' lambdas may capture their arguments
        // by reference.
        deliver();
    } catch (...) {
        // failedLine holds a single %s, filled with "operator()". A new event's line must keep to
        // that one placeholder.
        category.Error(zor::log::RuntimeFormat{failedLine}, "operator()");
    }
}

}  // namespace

ErrorEvent::ErrorEvent() : m_category(zor::log::Category::GetInstance("lync::fsm::events")) {}

void ErrorEvent::operator()(ParticipantOperationEventHandler* handler, SipStatusCode::Code code) const {
    Raise(m_category, handler, "%s: Failed to raise OnError event", [&] {
        // The trace stands inside the lambda, so it appears just for a non-null handler, ahead of
        // the call.
        m_category.Trace("%s. => Try raise OnError event. Code = %d", "operator()", code);
        handler->OnError(code);
    });
}

ResponseEvent::ResponseEvent()
    : m_category(zor::log::Category::GetInstance("lync::participantasync::events")) {}

// The response and the raw error pointer are handed on as they came; neither is checked here, so a
// handler must expect what the raiser passed.
void ResponseEvent::operator()(ParticipantOperationEventHandler* handler, SipStatusCode::Code code,
                               const std::shared_ptr<SipResponse>& response,
                               const conference::UniErrorInfo* error) const {
    Raise(m_category, handler, "%s: Failed to raise OnResponse event", [&] {
        m_category.Trace("%s. => Try raise OnResponse event. Code = %d", "operator()", code);
        handler->OnResponse(code, response, error);
    });
}

RequestEvent::RequestEvent()
    : m_category(zor::log::Category::GetInstance("lync::participantasync::events")) {}

void RequestEvent::operator()(ParticipantOperationEventHandler* handler,
                              KDParticipantReasonCode reason,
                              const std::shared_ptr<SipRequest>& request,
                              const conference::UniErrorInfo* error) const {
    Raise(m_category, handler, "%s: Failed to raise OnRequest event", [&] {
        // The level is tested first so that the reason is turned into text just when the line will
        // be written.
        if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
            m_category.Trace("%s. => Try raise OnRequest event. Participant Reason Code = %s",
                             "operator()", conference::participant::ReasonCode::ToString(reason));
        }
        handler->OnRequest(reason, request, error);
    });
}

OperationCompletedEvent::OperationCompletedEvent()
    : m_category(zor::log::Category::GetInstance("lync::participantasync::events")) {}

// Carries the context and operation ID along with the result, so a handler can tell which
// operation ended.
void OperationCompletedEvent::operator()(
    ParticipantOperationEventHandler* handler, const std::shared_ptr<StateContextBase>& context,
    const std::string& operationID, const std::shared_ptr<conference::Participant>& participant,
    KDParticipantReasonCode reason) const {
    Raise(m_category, handler, "%s: Failed to raise OnOperationCompleted event", [&] {
        if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
            m_category.Trace(
                "%s. => Try raise OnOperationCompleted event. Operation ID = %s. Code = %s",
                "operator()", operationID.c_str(),
                conference::participant::ReasonCode::ToString(reason));
        }
        handler->OnOperationCompleted(context, operationID, participant, reason);
    });
}

}  // namespace conference::fsm::events
