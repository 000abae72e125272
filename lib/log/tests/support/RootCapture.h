#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "zor/log/Category.h"

namespace zor::log::test {

// Every category's messages, at every priority, while it lives. `type`
// names its appender on the root category: one capture per type at a time.
class RootCapture {
public:
    // `type` is a literal: the appender keeps the pointer.
    explicit RootCapture(const char* type)
        : m_type(type), m_root(Category::GetRoot()), m_previous(m_root.GetPriority()) {
        auto appender = std::make_unique<RecordingAppender>(Priority::NotSet, m_type);
        m_appender = appender.get();
        m_root.AddAppender(std::move(appender));
        m_root.SetPriority(Priority::Trace);
    }
    ~RootCapture() {
        m_root.SetPriority(m_previous);
        m_root.remove_appender_by_type(m_type);
    }
    RootCapture(const RootCapture&) = delete;
    RootCapture& operator=(const RootCapture&) = delete;

    std::vector<std::string> Messages() const { return m_appender->Messages(); }
    std::vector<EventPtr> Events() const { return m_appender->Events(); }

private:
    const char* const m_type;
    Category& m_root;
    Priority m_previous;
    RecordingAppender* m_appender;
};

}  // namespace zor::log::test
