#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zor/log/Appender.h"
#include "zor/log/Event.h"

namespace zor::log::test {

// Keeps every event it is given, in order, for inspection by a test.
class RecordingAppender : public Appender {
public:
    explicit RecordingAppender(Priority priority = Priority::NotSet, const char* type = "recording")
        : Appender(priority), m_type(type) {}

    const char* getType() const override { return m_type; }
    void DoAppend(const EventPtr& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }

    std::vector<EventPtr> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The messages as text.
    std::vector<std::string> Messages() const;
    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

private:
    const char* m_type;
    mutable std::mutex m_mutex;
    std::vector<EventPtr> m_events;
};

}  // namespace zor::log::test
