#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/log/Event.h"
#include "zor/log/Priority.h"

namespace zor::base::json {
class Object;
}

namespace zor::log {

class Layout;

// Base of every log sink. An appender is owned by the category it is
// attached to; the category hands it every event that passed the category's
// threshold, and Append applies the appender's own threshold.
class Appender {
public:
    // Thrown by a constructor whose configuration cannot be used.
    class CreateException {};

    virtual ~Appender();

    // "type", "priority" and (when it is not a number) "tag", then the sink's
    // own properties.
    virtual base::json::Object getConfiguration() const;
    // Applies "priority" and "tag" when present.
    virtual void UpdateConfiguration(const base::json::Object& config);
    virtual const char* getType() const = 0;
    virtual void Reopen() {}
    virtual void Close() {}
    // Writes one event that passed the appender's threshold.
    virtual void DoAppend(const EventPtr& event) = 0;

    // The no-logging switch, then the threshold (not for preformatted
    // events), then DoAppend. Nothing is formatted before DoAppend.
    void Append(const EventPtr& event) {
        if (m_bNoLogging.load(std::memory_order_relaxed)) {
            return;
        }
        if (!event->isPreformatted()) {
            std::int32_t threshold = m_priority.load(std::memory_order_relaxed);
            if (threshold != Priority::NotSet && threshold < event->GetPriority().GetLevel()) {
                return;
            }
        }
        DoAppend(event);
    }

    void SetTag(const std::string& tag);
    const std::string& GetTag() const { return m_tag; }
    Priority GetPriority() const { return m_priority.load(std::memory_order_relaxed); }
    void SetPriority(Priority priority) {
        m_priority.store(priority.GetLevel(), std::memory_order_relaxed);
    }

    // While set, every appender ignores every event.
    static std::atomic<bool> m_bNoLogging;

protected:
    explicit Appender(const Priority& priority);
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    // Guards the settings and, in sinks that write in the caller's thread,
    // the write itself.
    std::recursive_mutex& GetLock() const { return m_lock; }

private:
    std::atomic<std::int32_t> m_priority;
    std::string m_tag;
    mutable std::recursive_mutex m_lock;
};

// An appender that writes text lines made by a BasicLayout.
class LayoutAppender : public Appender {
public:
    ~LayoutAppender() override;

protected:
    explicit LayoutAppender(const Priority& priority);

    // The laid-out line; a preformatted event's bytes as they are.
    std::string DoLayout(const Event& event) const;

private:
    std::unique_ptr<Layout> m_layout;
};

// Makes appenders of one type from their JSON configuration. Factories are
// static objects that register while the library loads; the registry keeps
// the known types in a fixed order whatever the order of static
// initialization, and other types after them in registration order.
class AppenderFactory {
public:
    virtual ~AppenderFactory();

    // The type name this factory makes (compared without regard to case).
    virtual const char* getType() const { return m_type; }
    // A new appender, or none; may throw Appender::CreateException.
    virtual std::unique_ptr<Appender> createAppender(const Priority& priority,
                                                     const base::json::Object& config) const = 0;

    static void add(AppenderFactory* factory);
    // Removes every entry equal to the pointer.
    static void remove(AppenderFactory* factory);
    // The first registered factory whose type equals `type` without regard to
    // ASCII case, or null.
    static AppenderFactory* findFactory(const std::string& type);
    // An appender from its configuration ("type", "priority", "tag" and the
    // type's own properties), or none. Writes nothing; the caller reports.
    static std::unique_ptr<Appender> create(const base::json::Object& config);
    // The registry in order.
    static std::vector<AppenderFactory*> GetFactories();

protected:
    // Registers the factory. `type` is a literal.
    explicit AppenderFactory(const char* type);
    AppenderFactory(const AppenderFactory&) = delete;
    AppenderFactory& operator=(const AppenderFactory&) = delete;

private:
    const char* m_type;
};

}  // namespace zor::log
