/*
 * Turns session and collection notices into calls on handler objects, so that a bad argument or a
 * throwing handler is logged and does not reach the code that raised the event. Each event is a
 * small function object: its operator() checks the pointers, in most cases writes a trace line,
 * and makes the handler call through Deliver. Two base classes, one per namespace, supply the log
 * category, the failure text and the argument check. The objects change no state when called, so a
 * temporary one is enough to raise an event.
 */
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"
#include "zor/log/Category.h"

#include <cstdint>
#include <string>

namespace {

// Runs one handler call; a throw is reported and goes no further.
// The failure text with "Failed" for its "%s".
void LogFailed(zor::log::Category& log, const char* text) {
    // Works on a copy because the text arrives as a constant C string. "%s: Failed to raise
    // OnError event" becomes "Failed: Failed to raise OnError event"; a text without "%s" is
    // logged as it is.
    std::string line(text);
    const std::size_t at = line.find("%s");
    if (at != std::string::npos) {
        line.replace(at, 2, "Failed");
    }
    // The finished line goes in as an argument, not as the format, so a percent sign left in it is
    // not read as a conversion.
    log.Error("%s", line.c_str());
}

// Needs an event with a Failed() method and a callable without arguments. Only the call itself is
// inside the try block; the callers do their checks and tracing before they get here.
template <class Event, class F>
void Deliver(const Event& event, F&& call) {
    try {
        call();
    } catch (...) {
        // Catching everything means the type and message of the exception are not logged, only the
        // fixed text of the event.
        event.Failed();
    }
}

}  // namespace

namespace cstasession::events {

// Each derived event passes a string literal, which lives as long as the program, so the text need
// not be copied.
SessionEvent::SessionEvent(const char* failedText)
    : m_log(zor::log::Category::GetInstance("cstasession::events")), m_failedText(failedText) {}

// The handler comes in as a plain address because it is only compared and printed here, never
// called. On false the caller must return at once, since its next steps dereference both pointers.
bool SessionEvent::Check(const void* handler, const EndpointCSTASession* session) const {
    if (handler == nullptr || session == nullptr) {
        // The casts fit the pointers to "%x", which takes an unsigned int; where pointers have 64
        // bits, the log shows the low 32.
        m_log.Error("%s: Invalid arguments. Handler = %x. Session = %x", "operator()",
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handler)),
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(session)));
        return false;
    }
    return true;
}

// Called by Deliver from inside its catch block, with the text the derived event chose at
// construction.
void SessionEvent::Failed() const {
    LogFailed(m_log, m_failedText);
}

SessionStateChangedEvent::SessionStateChangedEvent()
    : SessionEvent("%s: Failed to raise OnCSTASessionState event") {}

void SessionStateChangedEvent::operator()(EndpointCSTASessionEventHandler* handler,
                                          const EndpointCSTASessionPtr& session,
                                          CSTASessionState state, KDCSTAReasonCode reason) const {
    // This must come before the trace below, which already calls getCallID() on the session.
    if (!Check(handler, session.get())) {
        return;
    }
    m_log.Trace(
        "%s. => Try raise OnCSTASessionState event. Session ID = %s. New State = %d. Reason = %d",
        "operator()", session->getCallID().c_str(), static_cast<int>(state),
        static_cast<int>(reason));
    // Capturing by reference is enough here because Deliver runs the lambda before it returns and
    // does not store it.
    Deliver(*this, [&] { handler->OnCSTASessionState(session, state, reason); });
}

IncomingRequestEvent::IncomingRequestEvent()
    : SessionEvent("%s: Failed to raise OnIncomingRequest event") {}

void IncomingRequestEvent::operator()(EndpointCSTASessionEventHandler* handler,
                                      const EndpointCSTASessionPtr& session, long id,
                                      const std::string& request) const {
    if (!Check(handler, session.get())) {
        return;
    }
    // The id is narrowed to int to match "%d" in the log only; the handler gets the full long.
    m_log.Trace("%s. => Try raise OnIncomingRequest event. Session ID = %s. Request ID = %d",
                "operator()", session->getCallID().c_str(), static_cast<int>(id));
    Deliver(*this, [&] { handler->OnIncomingRequest(session, id, request); });
}

IncomingRequestTimeoutEvent::IncomingRequestTimeoutEvent()
    : SessionEvent("%s: Failed to raise OnIncomingRequestTimeout event") {}

void IncomingRequestTimeoutEvent::operator()(EndpointCSTASessionEventHandler* handler,
                                             const EndpointCSTASessionPtr& session, long id,
                                             const std::string& request) const {
    if (!Check(handler, session.get())) {
        return;
    }
    m_log.Trace("%s. => Try raise OnIncomingRequestTimeout event. Session ID = %s. Request ID = %d",
                "operator()", session->getCallID().c_str(), static_cast<int>(id));
    // The handler gets the text of the request again along with its id, so it need not have kept
    // it to know what timed out.
    Deliver(*this, [&] { handler->OnIncomingRequestTimeout(session, id, request); });
}

IncomingResponseEvent::IncomingResponseEvent()
    : SessionEvent("%s: Failed to raise OnIncomingResponse event") {}

void IncomingResponseEvent::operator()(EndpointCSTASessionEventHandler* handler,
                                       const EndpointCSTASessionPtr& session, long id,
                                       const std::string& request,
                                       const std::string& response) const {
    if (!Check(handler, session.get())) {
        return;
    }
    m_log.Trace("%s. => Try raise OnIncomingResponse event. Session ID = %s. Response ID = %d",
                "operator()", session->getCallID().c_str(), static_cast<int>(id));
    // Both the request and its response are handed over, which lets a handler match them without a
    // table of its own.
    Deliver(*this, [&] { handler->OnIncomingResponse(session, id, request, response); });
}

IncomingResponseFailureEvent::IncomingResponseFailureEvent()
    : SessionEvent("%s: Failed to raise OnIncomingResponseFailure event") {}

void IncomingResponseFailureEvent::operator()(EndpointCSTASessionEventHandler* handler,
                                              const EndpointCSTASessionPtr& session, long id,
                                              const std::string& request, long sipCode) const {
    if (!Check(handler, session.get())) {
        return;
    }
    m_log.Trace(
        "%s. => Try raise OnIncomingResponseFailure event. Session ID = %s. Request ID = %d. "
        "Sip Code = %d",
        "operator()", session->getCallID().c_str(), static_cast<int>(id),
        static_cast<int>(sipCode));
    // The SIP status goes to the handler as a plain number, for example 408 where an INFO request
    // got no answer.
    Deliver(*this, [&] { handler->OnIncomingResponseFailure(session, id, request, sipCode); });
}

ErrorEvent::ErrorEvent() : SessionEvent("%s: Failed to raise OnError event") {}

void ErrorEvent::operator()(EndpointCSTASessionEventHandler* handler,
                            const EndpointCSTASessionPtr& session, long error) const {
    if (!Check(handler, session.get())) {
        return;
    }
    // Unlike its neighbours this event writes no trace line first; the log shows it only if the
    // check or the handler fails.
    Deliver(*this, [&] { handler->OnError(session, error); });
}

}  // namespace cstasession::events

namespace cstasessions::events {

// Same pattern as SessionEvent, but with a log category of its own, so notices about the
// collection can be told apart from those of a single session.
SessionsEvent::SessionsEvent(const char* failedText)
    : m_log(zor::log::Category::GetInstance("cstasessions::events")), m_failedText(failedText) {}

bool SessionsEvent::Check(const void* handler, const EndpointCSTASession* session) const {
    if (handler == nullptr || session == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Session = %x", "operator()",
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handler)),
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(session)));
        return false;
    }
    return true;
}

// Gives this class the one method that Deliver asks of an event, so both families share that
// template without a common base.
void SessionsEvent::Failed() const {
    LogFailed(m_log, m_failedText);
}

SessionCreatedEvent::SessionCreatedEvent()
    : SessionsEvent("%s: Failed to raise OnCSTASessionCreated event") {}

void SessionCreatedEvent::operator()(EndpointCSTASessionsEventHandler* handler,
                                     const EndpointCSTASessionPtr& session) const {
    if (!Check(handler, session.get())) {
        return;
    }
    m_log.Trace("%s. => Try raise OnCSTASessionCreated event. Session ID = %s", "operator()",
                session->getCallID().c_str());
    Deliver(*this, [&] { handler->OnCSTASessionCreated(session); });
}

SessionRemovedEvent::SessionRemovedEvent()
    : SessionsEvent("%s: Failed to raise OnCSTASessionRemoved event") {}

void SessionRemovedEvent::operator()(EndpointCSTASessionsEventHandler* handler,
                                     const EndpointCSTASessionPtr& session) const {
    if (!Check(handler, session.get())) {
        return;
    }
    m_log.Trace("%s. => Try raise OnCSTASessionRemoved event. Session ID = %s", "operator()",
                session->getCallID().c_str());
    // The session is still a live object at this point, held by the caller's shared pointer,
    // although the collection has already dropped it from its list.
    Deliver(*this, [&] { handler->OnCSTASessionRemoved(session); });
}

CSTASettingsChangedEvent::CSTASettingsChangedEvent()
    : SessionsEvent("%s: Failed to raise OnCSTASettingsChanged event") {}

void CSTASettingsChangedEvent::operator()(EndpointCSTASessionsEventHandler* handler,
                                          bool enabled) const {
    // There is no session to test in this event, so Check, which refuses a null session, cannot be
    // used. The logged handler value is a constant zero because this branch is reached only with a
    // null handler.
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x.", "operator()", 0U);
        return;
    }
    m_log.Trace("%s. => Try raise OnCSTASettingsChanged event.", "operator()");
    Deliver(*this, [&] { handler->OnCSTASettingsChanged(enabled); });
}

}  // namespace cstasessions::events
