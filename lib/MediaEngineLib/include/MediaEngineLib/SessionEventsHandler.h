#pragma once

#include <memory>

#include "zor/base/Thread.h"

class Endpoint;
namespace zor::net {
class IOChannelDispatcher;
}

// The session-events thread. The owner calls RequestStop, joins and
// destroys it.
class SessionEventsHandler : public zor::base::Thread {
public:
    // Keeps the endpoint and the dispatcher current on the calling thread.
    explicit SessionEventsHandler(Endpoint* endpoint);
    ~SessionEventsHandler() override = default;

    virtual void RequestStop() = 0;

    Endpoint* GetEndpoint() const { return m_endpoint; }
    zor::net::IOChannelDispatcher* GetDispatcher() const { return m_dispatcher; }

private:
    Endpoint* m_endpoint;
    zor::net::IOChannelDispatcher* m_dispatcher;
};

// The platform's handler for `endpoint`, its thread started.
std::unique_ptr<SessionEventsHandler> CreateSessionEventsHandler(Endpoint* endpoint);
