#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "zor/log/Appender.h"
#include "zor/log/Event.h"
#include "zor/log/Priority.h"

#include "zor/base/json/Value.h"

namespace zor::log {

// Selects one of the five logger threads; every threaded appender of an
// ordinal shares that thread and its queue.
enum LoggerThreadOrd : std::int32_t {
    LoggerThreadConsole = 0,  // "consoleMT"
    LoggerThreadNetwork = 1,  // "syslog", "network"
    LoggerThreadFile = 2,     // "file", "fileset"
    LoggerThreadSpare = 3,    // not used by the engine's appenders
    LoggerThreadMemory = 4,   // "memory"
};
inline constexpr int kLoggerThreadCount = 5;

// The part of a threaded appender that talks to its logger thread.
//
// Posting only counts and queues a record under the logger's lock; the logger
// thread polls (every 500 ms when idle), formats and writes. An appender
// holds at most 10,001 waiting records: later events are dropped (commands
// never are) until the backlog has fallen to 5,000, when one error line
// "%u log messages deleted" is queued for it.
class ThreadAppenderLogger {
public:
    class Logger;

    enum Kind : std::int32_t {
        KindReopen = 0,
        KindClose = 1,
        KindStop = 2,
        KindEvent = 3,
        KindSync = 4,
    };

    // Records of one appender that may wait at a time.
    static constexpr std::int32_t kMaxPending = 10001;
    // Backlog at which the loss of events is reported.
    static constexpr std::int32_t kResumeBacklog = 5000;

    virtual ~ThreadAppenderLogger();

    // Called on the logger thread only (through the ThreadCall of the
    // appender).
    virtual void ThreadReopen() = 0;
    virtual void ThreadClose() = 0;
    virtual void ThreadAppend(const EventPtr& event) = 0;

    // Returns once every record queued on this appender's logger thread
    // before the call has been carried out.
    void SyncLogger();

    LoggerThreadOrd GetOrdinal() const noexcept { return m_ordinal; }

    // Counters as the logger sees them (taken under its lock).
    std::int32_t GetPendingForTest() const;
    std::int32_t GetDroppedForTest() const;
    // Whether the logger thread of an ordinal runs.
    static bool IsLoggerRunningForTest(LoggerThreadOrd ordinal);

protected:
    // Carries out a reopen, close or event of `appender` on the logger thread.
    // A plain function rather than a virtual call: a class derived from the
    // appender rewrites its vtable while it is constructed and destroyed,
    // which may overlap the logger thread's work for it.
    using ThreadCall = void (*)(ThreadAppenderLogger& appender, Kind kind, const EventPtr& event);

    // Attaches to the logger of the ordinal, starting its thread when this is
    // its first appender.
    ThreadAppenderLogger(LoggerThreadOrd ordinal, ThreadCall call);

    // Queues a close and waits until everything queued before it, on any
    // appender of this logger, has been carried out. No record of this
    // appender is carried out afterwards.
    void ShutdownLogger();
    // Detaches from the logger; the last appender stops and joins its thread.
    void DetachLogger();
    // Commands are never dropped.
    void PostCommand(Kind kind);
    void PostEvent(const EventPtr& event);

private:
    friend class Logger;

    // Guarded by the logger's lock.
    std::int32_t m_pending = 0;
    std::int32_t m_dropped = 0;
    bool m_shuttingDown = false;
    bool m_attached = false;

    std::shared_ptr<Logger> m_logger;
    const LoggerThreadOrd m_ordinal;
    const ThreadCall m_call;
};

// Turns an output policy into an appender that writes on a logger thread.
//
// A policy is a plain class with:
//   static constexpr LoggerThreadOrd Ordinal;   // its logger thread
//   static constexpr const char* TypeName;      // the appender type, e.g. "file"
//   Policy(const Priority&, const base::json::Object& config);
//                                       // may throw Appender::CreateException
//   void DoReopen();                    // logger thread
//   void DoClose();                     // logger thread
//   void DoAppend(const Priority&, const std::string& text);  // logger thread
//                                       // (or std::string& to take the text over)
//   void getConfiguration(base::json::Object& config) const;  // adds its properties
//   void UpdateConfiguration(const base::json::Object& config);  // caller's thread
// The three logger-side calls and UpdateConfiguration run under the
// appender's lock, so a policy whose update reopens its output does not race
// with the logger thread. An exception from a policy is reported on stderr
// and does not stop the logger thread.
template <class Policy>
class ThreadAppender : public LayoutAppender, public Policy, public ThreadAppenderLogger {
public:
    ThreadAppender(const Priority& priority, const base::json::Object& config)
        : LayoutAppender(priority),
          Policy(priority, config),
          ThreadAppenderLogger(Policy::Ordinal, &ThreadAppender::RunOnLogger) {
        PostCommand(KindReopen);
    }

    // Writes everything queued for this appender, closes its output on the
    // logger thread and detaches from the logger.
    ~ThreadAppender() override {
        ShutdownLogger();
        DetachLogger();
    }

    const char* getType() const override { return Policy::TypeName; }

    base::json::Object getConfiguration() const override {
        base::json::Object config = Appender::getConfiguration();
        std::lock_guard lock(GetLock());
        Policy::getConfiguration(config);
        return config;
    }

    void UpdateConfiguration(const base::json::Object& config) override {
        std::lock_guard lock(GetLock());
        Policy::UpdateConfiguration(config);
        Appender::UpdateConfiguration(config);
    }

    void Reopen() override { PostCommand(KindReopen); }
    void Close() override { PostCommand(KindClose); }
    // Only queues the event; nothing is formatted here.
    void DoAppend(const EventPtr& event) override { PostEvent(event); }

    void ThreadReopen() final {
        std::lock_guard lock(GetLock());
        Policy::DoReopen();
    }
    void ThreadClose() final {
        std::lock_guard lock(GetLock());
        Policy::DoClose();
    }
    void ThreadAppend(const EventPtr& event) final {
        std::string text = DoLayout(*event);
        std::lock_guard lock(GetLock());
        Policy::DoAppend(event->GetPriority(), text);
    }

private:
    // Qualified calls: the vtable is not read.
    static void RunOnLogger(ThreadAppenderLogger& logger, Kind kind, const EventPtr& event) {
        auto& appender = static_cast<ThreadAppender&>(logger);
        switch (kind) {
            case KindReopen:
                appender.ThreadAppender::ThreadReopen();
                break;
            case KindClose:
                appender.ThreadAppender::ThreadClose();
                break;
            case KindEvent:
                appender.ThreadAppender::ThreadAppend(event);
                break;
            default:
                break;
        }
    }
};

// The factory of a threaded appender type; `AppenderClass` may be a class
// derived from ThreadAppender<Policy> that adds nothing but its name.
template <class Policy, class AppenderClass = ThreadAppender<Policy>>
class ThreadAppenderFactory : public AppenderFactory {
public:
    ThreadAppenderFactory() : AppenderFactory(Policy::TypeName) {}

    std::unique_ptr<Appender> createAppender(const Priority& priority,
                                             const base::json::Object& config) const override {
        return std::make_unique<AppenderClass>(priority, config);
    }
};

}  // namespace zor::log
