/*
 * Declares the callbacks through which a ParticipantOperation tells its registered handlers of
 * errors, SIP messages and completion, with a do-nothing base for handlers that need only some of
 * them. Each callback is paired with a function object whose call operator takes the handler first
 * and then that callback's own arguments, so a signature changed in one place must change in the
 * interface, the default base and the event object alike.
 */
#pragma once

// What a participant operation reports to its manager, and the event
// objects that deliver it: each writes its trace line, calls the handler,
// and keeps an exception of one handler from the others.

#include <memory>
#include <string>

#include "conference/ParticipantTypes.h"
#include "zor/base/EventSource.h"
#include "zor/sip/SipStatusCode.h"

class SipRequest;
class SipResponse;

namespace zor::log {
class Category;
}
namespace conference {
class Participant;
class UniErrorInfo;
}  // namespace conference

namespace conference::fsm {

class StateContextBase;

namespace events {

class ParticipantOperationEventHandler : public ::events::EventsHandler {
public:
    // Distinct from AsyncOperation::OnError(), which takes no argument and is the operation's own
    // step; this one only notifies.
    virtual void OnError(SipStatusCode::Code code) = 0;
    // A handler can keep the response by copying its shared pointer, but error is a raw pointer
    // without ownership: storing it does not extend the object's life.
    virtual void OnResponse(SipStatusCode::Code code, const std::shared_ptr<SipResponse>& response,
                            const conference::UniErrorInfo* error) = 0;
    virtual void OnRequest(KDParticipantReasonCode reason,
                           const std::shared_ptr<SipRequest>& request,
                           const conference::UniErrorInfo* error) = 0;
    // The only callback that says which operation reports, so a handler registered with several
    // tells them apart by operationID here and not in the others. An ended operation drops its own
    // context, hence the one passed along.
    virtual void OnOperationCompleted(const std::shared_ptr<StateContextBase>& context,
                                      const std::string& operationID,
                                      const std::shared_ptr<conference::Participant>& participant,
                                      KDParticipantReasonCode reason) = 0;
};

// Derived classes should mark their callbacks override: with a differing parameter list the empty
// body here would run instead and the report would be lost silently.
class ParticipantOperationEventHandlerDefaultImpl : public ParticipantOperationEventHandler {
public:
    void OnError(SipStatusCode::Code) override {}
    void OnResponse(SipStatusCode::Code, const std::shared_ptr<SipResponse>&,
                    const conference::UniErrorInfo*) override {}
    void OnRequest(KDParticipantReasonCode, const std::shared_ptr<SipRequest>&,
                   const conference::UniErrorInfo*) override {}
    void OnOperationCompleted(const std::shared_ptr<StateContextBase>&, const std::string&,
                              const std::shared_ptr<conference::Participant>&,
                              KDParticipantReasonCode) override {}
};

// Holds nothing of the report, only the log category, so one object can serve several handlers in
// turn.
class ErrorEvent {
public:
    ErrorEvent();
    void operator()(ParticipantOperationEventHandler* handler, SipStatusCode::Code code) const;

private:
    zor::log::Category& m_category;
};

class ResponseEvent {
public:
    ResponseEvent();
    void operator()(ParticipantOperationEventHandler* handler, SipStatusCode::Code code,
                    const std::shared_ptr<SipResponse>& response,
                    const conference::UniErrorInfo* error) const;

private:
    zor::log::Category& m_category;
};

class RequestEvent {
public:
    RequestEvent();
    void operator()(ParticipantOperationEventHandler* handler, KDParticipantReasonCode reason,
                    const std::shared_ptr<SipRequest>& request,
                    const conference::UniErrorInfo* error) const;

private:
    zor::log::Category& m_category;
};

class OperationCompletedEvent {
public:
    OperationCompletedEvent();
    void operator()(ParticipantOperationEventHandler* handler,
                    const std::shared_ptr<StateContextBase>& context,
                    const std::string& operationID,
                    const std::shared_ptr<conference::Participant>& participant,
                    KDParticipantReasonCode reason) const;

private:
    zor::log::Category& m_category;
};

}  // namespace events
}  // namespace conference::fsm
