#include "MediaEngineLib/SessionEventsHandler.h"

#include "MediaEngineLib/LinuxSessionEventsHandler.h"
#include "zor/net/IOChannelDispatcher.h"

SessionEventsHandler::SessionEventsHandler(Endpoint* endpoint)
    : zor::base::Thread("SessionEventsHandler thread", zor::base::Thread::Normal),
      m_endpoint(endpoint),
      m_dispatcher(zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {}

std::unique_ptr<SessionEventsHandler> CreateSessionEventsHandler(Endpoint* endpoint) {
    auto handler = std::make_unique<LinuxSessionEventsHandler>(endpoint);
    handler->Start();
    return handler;
}
