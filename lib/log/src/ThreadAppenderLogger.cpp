/*
 * Lets appenders hand their output to shared background threads, one Logger per ordinal. Posting
 * puts a Record in the Logger's queue; Run takes records out in order and Execute calls the
 * appender's m_call. The first appender to attach starts the thread and the last to detach stops
 * it. m_lock guards the queue, the user count and the appenders' counters, while m_lifecycle keeps
 * starts and stops apart and is taken first. A derived appender must shut down, then detach,
 * before its own part is destroyed.
 */
#include <cstdio>
#include <exception>

#include "Logger.h"
#include "zor/base/Exception.h"

namespace zor::log {

using Logger = ThreadAppenderLogger::Logger;

namespace {

// Never destroyed, so a logger thread still running during static destruction can use it.
const SharedString& NoticeCategory() {
    static const SharedString* name = new SharedString(MakeSharedString("ThreadAppenderLogger"));
    return *name;
}

// A queue that held more records than this gives its storage back once idle.
constexpr std::size_t kGrownQueue = 1024;
// Four polls of 500 ms make about two seconds without work.
constexpr int kIdlePollsBeforeShrink = 4;
constexpr unsigned kIdlePollMs = 500;

}  // namespace

// --- Logger ---

std::shared_ptr<Logger> Logger::getLogger(LoggerThreadOrd ordinal) {
    // One logger per ordinal for the life of the process. Never destroyed:
    // appenders may be destroyed during static destruction.
    static auto* loggers = [] {
        auto* all = new std::shared_ptr<Logger>[kLoggerThreadCount];
        for (int i = 0; i < kLoggerThreadCount; ++i) {
            all[i] = std::make_shared<Logger>();
        }
        return all;
    }();
    int index = static_cast<int>(ordinal);
    // An ordinal out of range, such as -1, shares the spare logger rather than failing.
    if (index < 0 || index >= kLoggerThreadCount) {
        index = LoggerThreadSpare;
    }
    return loggers[index];
}

Logger::Logger() : base::Thread("tLogger", Highest, false) {}

Logger::~Logger() {
    Join();
}

bool Logger::OnOwnThread() const {
    return base::Thread::m_pCurrentThread.Get() == static_cast<const base::Thread*>(this);
}

void Logger::Attach() {
    std::lock_guard lifecycle(m_lifecycle);
    bool start;
    {
        std::lock_guard lock(m_lock);
        start = m_users++ == 0;
    }
    if (start) {
        // A thread that ended itself has not been joined yet; that must happen before the same
        // object starts another.
        if (m_joinPending && !OnOwnThread()) {
            Join();
            m_joinPending = false;
        }
        try {
            Start();
        } catch (...) {
            // Undo the count, or the next Attach would take the thread for running and not start
            // it.
            std::lock_guard lock(m_lock);
            --m_users;
            throw;
        }
    }
}

void Logger::Detach(ThreadAppenderLogger* appender) {
    std::lock_guard lifecycle(m_lifecycle);
    bool last;
    const bool self = OnOwnThread();
    {
        std::lock_guard lock(m_lock);
        last = --m_users == 0;
        if (last && self) {
            // Its own last user went on the thread (a line it logged held
            // the last reference): it ends by itself, the next start joins.
            m_stopSelf = true;
        } else if (last) {
            // Queued at the back, so records posted earlier still run before the thread ends.
            ++appender->m_pending;
            m_queue.push_back(Record{appender, KindStop, nullptr, nullptr});
        }
    }
    // m_lock is free by now: Run needs it to take the stop record, so a Join under it would not
    // return.
    if (last) {
        Wake();
        if (self) {
            m_joinPending = true;
        } else {
            Join();
            m_joinPending = false;
        }
    }
    // Nothing of the detached appender may stay behind.
    std::lock_guard lock(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        it = it->target == appender ? m_queue.erase(it) : it + 1;
    }
}

bool Logger::IsRunning() {
    std::lock_guard lifecycle(m_lifecycle);
    std::lock_guard lock(m_lock);
    return m_users > 0;
}

void Logger::Wake() {
    m_wake.Unlock();
}

// Commands skip the limit in PostEvent, so a reopen or close is not lost to a full backlog. The
// thread is not woken; it finds the record at its next poll.
void Logger::PostUnlimited(Record record) {
    std::lock_guard lock(m_lock);
    ++record.target->m_pending;
    m_queue.push_back(std::move(record));
}

void Logger::PostEvent(ThreadAppenderLogger* appender, const EventPtr& event) {
    std::lock_guard lock(m_lock);
    // Once an event was lost, events are lost until the loss is reported.
    if (appender->m_dropped > 0 || appender->m_pending >= kMaxPending) {
        ++appender->m_dropped;
        return;
    }
    ++appender->m_pending;
    m_queue.push_back(Record{appender, KindEvent, event, nullptr});
}

// Returns once the appender's earlier records have run. On the logger's own thread, waiting would
// block the very thread that must answer, so the records run right here.
void Logger::Sync(ThreadAppenderLogger* appender, bool beginShutdown) {
    if (OnOwnThread()) {
        RunQueuedFor(appender, beginShutdown);
        return;
    }
    base::BinarySemaphore done(true);
    {
        std::lock_guard lock(m_lock);
        // With no users there is no thread to unlock the semaphore.
        if (m_users == 0) {
            return;
        }
        // Set under the same lock as the push, so Run can't add a loss notice behind the sync
        // record.
        if (beginShutdown) {
            appender->m_shuttingDown = true;
        }
        ++appender->m_pending;
        m_queue.push_back(Record{appender, KindSync, nullptr, &done});
    }
    Wake();
    done.Wait();
}

void Logger::RunQueuedFor(ThreadAppenderLogger* appender, bool beginShutdown) {
    std::deque<Record> mine;
    {
        std::lock_guard lock(m_lock);
        if (beginShutdown) {
            appender->m_shuttingDown = true;
        }
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            // A stop record is meant for the thread, not the appender, and stays queued.
            if (it->target == appender && it->kind != KindStop) {
                --appender->m_pending;
                mine.push_back(std::move(*it));
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Run without m_lock, so the output may itself post records.
    for (Record& record : mine) {
        Execute(record);
    }
}

// True only for the stop record. Exceptions end here, since one leaving Run would take the thread
// down along with the output of its other appenders.
bool Logger::Execute(Record& record) {
    try {
        switch (record.kind) {
            case KindReopen:
            case KindClose:
                record.target->m_call(*record.target, static_cast<Kind>(record.kind), nullptr);
                break;
            case KindStop:
                return true;
            case KindEvent:
                if (record.event) {
                    record.target->m_call(*record.target, KindEvent, record.event);
                }
                break;
            case KindSync:
                // The semaphore lives on the waiter's stack and may be gone right after this.
                record.done->Unlock();
                break;
            default:
                break;
        }
    } catch (const base::Exception& e) {
        std::fprintf(stderr, "%s: output failed: %s (%lld)\n", ClassName(), e.GetDescription(),
                     static_cast<long long>(e.GetCode()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: output failed: %s\n", ClassName(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: output failed\n", ClassName());
    }
    return false;
}

int Logger::Run() {
    bool grown = false;
    int idle = 0;
    bool stop = false;
    while (!stop) {
        Record record{};
        {
            std::unique_lock lock(m_lock);
            if (m_stopSelf) {
                m_stopSelf = false;
                break;
            }
            if (m_queue.empty()) {
                if (grown && ++idle >= kIdlePollsBeforeShrink) {
                    m_queue.shrink_to_fit();
                    idle = kIdlePollsBeforeShrink;
                    grown = false;
                }
                lock.unlock();
                m_wake.TryWait(kIdlePollMs);
                continue;
            }
            if (m_queue.size() > kGrownQueue) {
                grown = true;
            }
            record = std::move(m_queue.front());
            m_queue.pop_front();
            ThreadAppenderLogger* target = record.target;
            // The count before this record leaves. Once it is down to kResumeBacklog, a loss of 37
            // events is reported as one notice and m_dropped returns to 0, which lets events in
            // again.
            std::int32_t before = target->m_pending--;
            if (before <= kResumeBacklog && target->m_dropped != 0) {
                std::int32_t lost = target->m_dropped;
                target->m_dropped = 0;
                // An appender being destroyed gets no more records.
                if (!target->m_shuttingDown) {
                    EventPtr notice = loging_event_factory::createFormatted(
                        NoticeCategory(), log::Priority::Error, "%u log messages deleted\n",
                        static_cast<unsigned>(lost));
                    m_queue.push_back(Record{target, KindEvent, std::move(notice), nullptr});
                    ++target->m_pending;
                }
            }
        }

        stop = Execute(record);
        idle = 0;
        record.event.reset();
    }
    return 0;
}

// --- ThreadAppenderLogger ---

ThreadAppenderLogger::ThreadAppenderLogger(LoggerThreadOrd ordinal, ThreadCall call)
    : m_logger(Logger::getLogger(ordinal)), m_ordinal(ordinal), m_call(call) {
    m_logger->Attach();
    m_attached = true;
}

ThreadAppenderLogger::~ThreadAppenderLogger() {
    // A class derived further must have shut down and detached already; this
    // is the fallback for one that did not.
    DetachLogger();
}

void ThreadAppenderLogger::PostCommand(Kind kind) {
    m_logger->PostUnlimited(Logger::Record{this, kind, nullptr, nullptr});
}

void ThreadAppenderLogger::PostEvent(const EventPtr& event) {
    m_logger->PostEvent(this, event);
}

void ThreadAppenderLogger::SyncLogger() {
    m_logger->Sync(this, false);
}

void ThreadAppenderLogger::ShutdownLogger() {
    // The close goes in ahead of the sync record, so it has run when Sync returns.
    PostCommand(KindClose);
    m_logger->Sync(this, true);
}

// A second call does nothing, so the destructor may repeat an earlier detach.
void ThreadAppenderLogger::DetachLogger() {
    if (!m_attached) {
        return;
    }
    m_attached = false;
    m_logger->Detach(this);
}

std::int32_t ThreadAppenderLogger::GetPendingForTest() const {
    std::lock_guard lock(m_logger->GetLock());
    return m_pending;
}

std::int32_t ThreadAppenderLogger::GetDroppedForTest() const {
    std::lock_guard lock(m_logger->GetLock());
    return m_dropped;
}

bool ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadOrd ordinal) {
    return Logger::getLogger(ordinal)->IsRunning();
}

}  // namespace zor::log
