#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "zor/base/Semaphore.h"
#include "zor/base/Thread.h"
#include "zor/log/ThreadAppender.h"

namespace zor::log {

// One logger thread ("tLogger") and the queue it serves for every threaded
// appender of its ordinal.
class ThreadAppenderLogger::Logger : public base::Thread {
public:
    struct Record {
        ThreadAppenderLogger* target;
        std::int32_t kind;
        EventPtr event;               // KindEvent only
        base::BinarySemaphore* done;  // KindSync only
    };

    static std::shared_ptr<Logger> getLogger(LoggerThreadOrd ordinal);

    Logger();
    ~Logger() override;

    static const char* ClassName() { return "ThreadAppenderLogger"; }

    // users + 1; the first user starts the thread.
    void Attach();
    // users - 1; the last user stops and joins the thread. Drops whatever is
    // still queued for the appender.
    void Detach(ThreadAppenderLogger* appender);
    // Queues a record that no limit refuses and returns at once.
    void PostUnlimited(Record record);
    // Queues a sync record for `appender` and waits until it is reached; with
    // `beginShutdown` no later record of the appender is queued.
    void Sync(ThreadAppenderLogger* appender, bool beginShutdown);
    void PostEvent(ThreadAppenderLogger* appender, const EventPtr& event);
    void Wake();
    bool IsRunning();

    std::mutex& GetLock() { return m_lock; }

protected:
    int Run() override;

private:
    // True on this logger's own thread (from its thread function's start).
    bool OnOwnThread() const;
    // On the logger's own thread: runs what is queued for `appender` here,
    // in order, since nothing else can.
    void RunQueuedFor(ThreadAppenderLogger* appender, bool beginShutdown);
    // Carries out one record; true for a stop.
    bool Execute(Record& record);

    // Serialises starting and joining the thread (held across the join,
    // which m_lock cannot be).
    std::mutex m_lifecycle;

    std::mutex m_lock;
    std::deque<Record> m_queue;
    std::int32_t m_users = 0;
    // The thread stopped itself (its last user went on it) and is not
    // joined yet; under m_lifecycle.
    bool m_joinPending = false;
    // Set by that last user: the thread leaves its loop; under m_lock.
    bool m_stopSelf = false;

    // Taken while there is nothing to say; Unlock wakes the thread early.
    base::BinarySemaphore m_wake{true};
};

}  // namespace zor::log
