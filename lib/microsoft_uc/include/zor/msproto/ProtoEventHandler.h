#pragma once

// How the Microsoft UC protocol objects report to their owners: one handler
// interface, a do-nothing base for handlers, and the four event functors the
// objects raise on their event source. Everything runs on the dispatcher
// that runs the SIP stack; no locks.

#include <memory>
#include <string>

#include "zor/base/EventSource.h"

class SipRequest;
class SipResponse;
class SipStatusCode;

namespace zor::log {
class Category;
}

namespace zor::msproto {

class ProtoEventHandler : public events::EventsHandler {
public:
    // An engine error code (KDTError), or a code the raising object names.
    virtual void OnError(long code) = 0;
    // A SIP failure status.
    virtual void OnError(const SipStatusCode& status) = 0;
    virtual void OnResponse(const std::shared_ptr<SipResponse>& response) = 0;
    // A document or value that arrived.
    virtual void OnResponse(const std::string& text) = 0;
    virtual void OnRequest(const std::shared_ptr<SipRequest>& request) = 0;
    // The object changed state; the owner asks it for the new one.
    virtual void OnStateChanged() = 0;
};

// Every callback does nothing; the source never counts references on it, so
// whoever registers it owns it and removes it before destroying it.
class ProtoEventHandlerDefaultImpl : public ProtoEventHandler {
public:
    void OnError(long /*code*/) override {}
    void OnError(const SipStatusCode& /*status*/) override {}
    void OnResponse(const std::shared_ptr<SipResponse>& /*response*/) override {}
    void OnResponse(const std::string& /*text*/) override {}
    void OnRequest(const std::shared_ptr<SipRequest>& /*request*/) override {}
    void OnStateChanged() override {}
};

using ProtoEventSource = events::EventSource<ProtoEventHandler*>;

// Each functor delivers to one handler: a null handler is logged and
// skipped, and what the callback throws is logged and kept from the raiser.
class ErrorEvent {
public:
    ErrorEvent();
    void operator()(ProtoEventHandler* handler, long code) const noexcept;
    void operator()(ProtoEventHandler* handler, const SipStatusCode& status) const noexcept;

private:
    zor::log::Category& m_log;
};

class ResponseEvent {
public:
    ResponseEvent();
    void operator()(ProtoEventHandler* handler,
                    const std::shared_ptr<SipResponse>& response) const noexcept;
    void operator()(ProtoEventHandler* handler, const std::string& text) const noexcept;

private:
    zor::log::Category& m_log;
};

class RequestEvent {
public:
    RequestEvent();
    void operator()(ProtoEventHandler* handler,
                    const std::shared_ptr<SipRequest>& request) const noexcept;

private:
    zor::log::Category& m_log;
};

class StateChangedEvent {
public:
    StateChangedEvent();
    void operator()(ProtoEventHandler* handler) const noexcept;

private:
    zor::log::Category& m_log;
};

}  // namespace zor::msproto
