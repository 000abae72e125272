#pragma once

// The handler interfaces of one CSTA session and of the endpoint's CSTA
// session collection, their do-nothing forms, and the event objects that
// call them. An event object checks its arguments, logs at trace that it
// raises the event, and calls the handler; a handler that throws is logged
// and does not keep the other handlers from the event.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/EventSource.h"

class EndpointCSTASession;

namespace zor::log {
class Category;
}

// The state of a CSTA session: the CSTA call's state, or the endpoint call's
// state mapped (EndpointCSTASession::TranslateState).
enum CSTASessionState : std::int32_t {
    CSTASessionState_Invalid = 0,
    CSTASessionState_Idle = 1,
    CSTASessionState_Inviting = 2,
    CSTASessionState_Receiving = 3,
    CSTASessionState_Established = 4,
    CSTASessionState_Finished = 5,
};

// Why a session is where it is, from its last error.
enum KDCSTAReasonCode : std::int32_t {
    KDCSTARC_Finished = 0,
    KDCSTARC_None = 1,
    KDCSTARC_Declined = 2,
    KDCSTARC_NoResponse = 3,
    KDCSTARC_NegativeReply = 4,
    KDCSTARC_NoConnection = 5,
    KDCSTARC_CallToSelf = 6,
    KDCSTARC_LookupFailed = 7,
    KDCSTARC_WrongState = 8,
    KDCSTARC_Other = 9,
};

using EndpointCSTASessionPtr = std::shared_ptr<EndpointCSTASession>;

class EndpointCSTASessionEventHandler : public ::events::EventsHandler {
public:
    virtual void OnCSTASessionState(const EndpointCSTASessionPtr& session, CSTASessionState state,
                                    KDCSTAReasonCode reason) = 0;
    virtual void OnIncomingRequest(const EndpointCSTASessionPtr& session, long id,
                                   const std::string& request) = 0;
    virtual void OnIncomingRequestTimeout(const EndpointCSTASessionPtr& session, long id,
                                          const std::string& request) = 0;
    virtual void OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                                    const std::string& request, const std::string& response) = 0;
    virtual void OnIncomingResponseFailure(const EndpointCSTASessionPtr& session, long id,
                                           const std::string& request, long sipCode) = 0;
    virtual void OnError(const EndpointCSTASessionPtr& session, long error) = 0;
};

class EndpointCSTASessionEventHandlerDefaultImpl : public EndpointCSTASessionEventHandler {
public:
    void OnCSTASessionState(const EndpointCSTASessionPtr&, CSTASessionState,
                            KDCSTAReasonCode) override {}
    void OnIncomingRequest(const EndpointCSTASessionPtr&, long, const std::string&) override {}
    void OnIncomingRequestTimeout(const EndpointCSTASessionPtr&, long,
                                  const std::string&) override {}
    void OnIncomingResponse(const EndpointCSTASessionPtr&, long, const std::string&,
                            const std::string&) override {}
    void OnIncomingResponseFailure(const EndpointCSTASessionPtr&, long, const std::string&,
                                   long) override {}
    void OnError(const EndpointCSTASessionPtr&, long) override {}
};

class EndpointCSTASessionsEventHandler : public ::events::EventsHandler {
public:
    virtual void OnCSTASessionCreated(const EndpointCSTASessionPtr& session) = 0;
    virtual void OnCSTASessionRemoved(const EndpointCSTASessionPtr& session) = 0;
    virtual void OnCSTASettingsChanged(bool enabled) = 0;
};

class EndpointCSTASessionsEventHandlerDefaultImpl : public EndpointCSTASessionsEventHandler {
public:
    void OnCSTASessionCreated(const EndpointCSTASessionPtr&) override {}
    void OnCSTASessionRemoved(const EndpointCSTASessionPtr&) override {}
    void OnCSTASettingsChanged(bool) override {}
};

namespace cstasession::events {

// The common part of the session events: the checks, the trace line and
// the report of a handler that threw.
class SessionEvent {
protected:
    explicit SessionEvent(const char* failedText);
    // False (and the error line) when the handler or the session is missing.
    bool Check(const void* handler, const EndpointCSTASession* session) const;

public:
    void Failed() const;

protected:
    zor::log::Category& m_log;
    const char* m_failedText;
};

class SessionStateChangedEvent : public SessionEvent {
public:
    SessionStateChangedEvent();
    void operator()(EndpointCSTASessionEventHandler* handler, const EndpointCSTASessionPtr& session,
                    CSTASessionState state, KDCSTAReasonCode reason) const;
};

class IncomingRequestEvent : public SessionEvent {
public:
    IncomingRequestEvent();
    void operator()(EndpointCSTASessionEventHandler* handler, const EndpointCSTASessionPtr& session,
                    long id, const std::string& request) const;
};

class IncomingRequestTimeoutEvent : public SessionEvent {
public:
    IncomingRequestTimeoutEvent();
    void operator()(EndpointCSTASessionEventHandler* handler, const EndpointCSTASessionPtr& session,
                    long id, const std::string& request) const;
};

class IncomingResponseEvent : public SessionEvent {
public:
    IncomingResponseEvent();
    void operator()(EndpointCSTASessionEventHandler* handler, const EndpointCSTASessionPtr& session,
                    long id, const std::string& request, const std::string& response) const;
};

class IncomingResponseFailureEvent : public SessionEvent {
public:
    IncomingResponseFailureEvent();
    void operator()(EndpointCSTASessionEventHandler* handler, const EndpointCSTASessionPtr& session,
                    long id, const std::string& request, long sipCode) const;
};

class ErrorEvent : public SessionEvent {
public:
    ErrorEvent();
    void operator()(EndpointCSTASessionEventHandler* handler, const EndpointCSTASessionPtr& session,
                    long error) const;
};

}  // namespace cstasession::events

namespace cstasessions::events {

class SessionsEvent {
protected:
    explicit SessionsEvent(const char* failedText);
    bool Check(const void* handler, const EndpointCSTASession* session) const;

public:
    void Failed() const;

protected:
    zor::log::Category& m_log;
    const char* m_failedText;
};

class SessionCreatedEvent : public SessionsEvent {
public:
    SessionCreatedEvent();
    void operator()(EndpointCSTASessionsEventHandler* handler,
                    const EndpointCSTASessionPtr& session) const;
};

class SessionRemovedEvent : public SessionsEvent {
public:
    SessionRemovedEvent();
    void operator()(EndpointCSTASessionsEventHandler* handler,
                    const EndpointCSTASessionPtr& session) const;
};

class CSTASettingsChangedEvent : public SessionsEvent {
public:
    CSTASettingsChangedEvent();
    void operator()(EndpointCSTASessionsEventHandler* handler, bool enabled) const;
};

}  // namespace cstasessions::events
