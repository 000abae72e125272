#pragma once

// Interfaces of the objects registered in the SIP core (transactions and
// servers) and of the listeners told when the core shuts one down.

#include <memory>

#include "zor/base/EventSource.h"
#include "zor/sip/Hop.h"

class SipRequest;
class SipResponse;

namespace sipcore::events {

// Listens on a handler for the core shutting it down.
class SipCoreEventHandler : public ::events::EventsHandler {
public:
    ~SipCoreEventHandler() override = default;
    virtual void OnShutdown() = 0;
};

// Raised by SipCoreHandler::OnCoreShutdown on the handler's listeners.
class SipCoreShutdownEvent {
public:
    using handler_type = SipCoreEventHandler;
    // Logs and calls OnShutdown(); a throwing listener is reported by Failed()
    // and does not stop the others.
    void operator()(SipCoreEventHandler* handler) const;
    void Failed() const;
};

}  // namespace sipcore::events

// Connection events of TCP and TLS hops (transactions and locators).
class SipConnectionCallback {
public:
    virtual void onConnected(const zor::sip::Hop& hop);
    virtual void onConnectFailed(const zor::sip::Hop& hop);
    virtual void onDisconnected(const zor::sip::Hop& hop);
    virtual ~SipConnectionCallback() = default;
};

// Common base of everything registered in the core.
class SipCoreHandler {
public:
    virtual ~SipCoreHandler() = default;
    // Raises SipCoreShutdownEvent on the listeners, then deletes this object.
    virtual void OnCoreShutdown();
    virtual zor::sip::Hop getHop() const = 0;
    virtual void setHop(const zor::sip::Hop& hop) = 0;

    // Listeners told by OnCoreShutdown.
    ::events::EventSource<sipcore::events::SipCoreEventHandler*> m_coreEvents;
};

// Server transactions and servers.
class SipRequestHandler : public SipCoreHandler {
public:
    virtual bool MatchRequest(const std::shared_ptr<SipRequest>& request) = 0;
    virtual void OnRequest(const zor::sip::Hop& hop,
                           const std::shared_ptr<SipRequest>& request) = 0;
    // The request a server transaction was made for, fixed for its life:
    // every request it matches has that request's Call-ID, so the core finds
    // it by Call-ID. Null (handlers that match by other rules) means it is
    // offered every request.
    virtual const SipRequest* GetHandledRequest() const { return nullptr; }
};

// Client transactions.
class SipResponseHandler : public SipCoreHandler {
public:
    virtual bool MatchResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual bool IsOnHop(const zor::sip::Hop& hop) const = 0;
    virtual void OnResponse(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnDisconnected(const zor::sip::Hop& hop) = 0;
    // The request the transaction sends; checked by
    // SipCore::ValidateClientTransactions. Null when there is none.
    virtual const SipRequest* GetHandledRequest() const { return nullptr; }
};
