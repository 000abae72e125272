#pragma once

// The mailbox events. Each goes to the endpoint's GlobalEndpointEventHandlers,
// writes its trace line and calls the handler's operation of its name.

#include <memory>
#include <string>

#include "endpoint/MWIMailboxEventHandler.h"

class GlobalEndpointEventHandler;

namespace zor::log {
class Category;
}

namespace MWI {

class MailboxStateChangedEvent {
public:
    MailboxStateChangedEvent();
    void operator()(GlobalEndpointEventHandler* handler, KDMailboxState state,
                    KDMailboxStateReason reason) const noexcept;

private:
    zor::log::Category& m_log;
};

class MailboxUpdateEvent {
public:
    MailboxUpdateEvent();
    void operator()(GlobalEndpointEventHandler* handler, KDMessageType type, bool waiting,
                    const std::shared_ptr<MessagesSummary>& summary) const noexcept;

private:
    zor::log::Category& m_log;
};

class MailboxServerChangedEvent {
public:
    MailboxServerChangedEvent();
    void operator()(GlobalEndpointEventHandler* handler,
                    const std::string& mailboxUri) const noexcept;

private:
    zor::log::Category& m_log;
};

}  // namespace MWI
