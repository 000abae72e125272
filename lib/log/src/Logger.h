#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "zor/log/ThreadAppender.h"

namespace zor::log {

// One logger thread ("tLogger") and the queue it serves for every threaded
// appender of its ordinal.
class ThreadAppenderLogger::Logger {
public:
    // Signalled once by the logger thread when a sync record is reached.
    class Done {
    public:
        void Unlock();
        void Wait();

    private:
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_done = false;
    };

    struct Record {
        ThreadAppenderLogger* target;
        std::int32_t kind;
        EventPtr event;  // KindEvent only
        Done* done;      // KindSync only
    };

    static std::shared_ptr<Logger> getLogger(LoggerThreadOrd ordinal);

    Logger() = default;
    ~Logger();

    static const char* ClassName() { return "ThreadAppenderLogger"; }

    // users + 1; the first user starts the thread.
    void Attach();
    // users - 1; the last user stops and joins the thread.
    void Detach(ThreadAppenderLogger* appender);
    // Queues a record that no limit refuses and returns at once.
    void PostUnlimited(Record record);
    // Queues a sync record for `appender` and waits until it is reached.
    void Sync(ThreadAppenderLogger* appender, bool beginShutdown);
    void PostEvent(ThreadAppenderLogger* appender, const EventPtr& event);
    void Wake();
    bool IsRunning();

    std::mutex& GetLock() { return m_lock; }

private:
    int Run();

    // Serialises starting and joining the thread (held across the join,
    // which m_lock cannot be).
    std::mutex m_lifecycle;

    std::mutex m_lock;
    std::deque<Record> m_queue;
    std::int32_t m_users = 0;

    // Wake-up signal: a binary semaphore that starts taken.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_wake = false;

    std::thread m_thread;
};

}  // namespace zor::log
