#pragma once

#include <cstddef>
#include <vector>

#include "calllog/CallLogRecord.h"
#include "zor/base/Semaphore.h"

namespace calllog {

// Told of every change to the stored history; every operation does nothing
// unless overridden.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void OnCreate(const CallLogRecord&) {}
    virtual void OnUpdate(const CallLogRecord&) {}
    virtual void OnDelete(long long) {}
    virtual void OnDelete(const std::vector<long long>&) {}
};

// Delivers each change to the handlers in registration order on the raising
// thread, holding its recursive lock for the whole delivery. A handler added
// during a delivery is reached by it; one removed during it is not, and the
// others are each reached once. Handlers are not owned.
class EventManager {
public:
    EventManager() = default;
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // No duplicate check: a handler added twice is called twice.
    void AddHandler(EventHandler* handler);
    // Removes the first registration; true when there was one.
    bool RemoveHandler(EventHandler* handler);

    void FireCreate(const CallLogRecord& record);
    void FireUpdate(const CallLogRecord& record);
    void FireDelete(long long id);
    void FireDelete(const std::vector<long long>& ids);

private:
    template <class Call>
    void Deliver(const Call& call);

    zor::base::MutexSemaphore m_lock;
    std::vector<EventHandler*> m_handlers;
    // The next handler position of each delivery in progress (nested ones
    // included), moved back when a handler before it is removed.
    std::vector<std::size_t*> m_cursors;
};

}  // namespace calllog
