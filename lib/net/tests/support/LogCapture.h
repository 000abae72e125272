#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zor/log/Category.h"
#include "zor/log/Priority.h"

namespace zor::log::test {
class RecordingAppender;
}

namespace zor::net::test {

// Records what one category logs while the capture lives, at `priority` and
// above; restores the category's threshold afterwards.
class LogCapture {
public:
    explicit LogCapture(const std::string& category, log::Priority priority = log::Priority::Trace);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages so far, oldest first.
    std::vector<std::string> Messages() const;
    // Messages of exactly this level.
    std::vector<std::string> Messages(log::Priority priority) const;
    // True when some message equals `text`.
    bool Contains(const std::string& text) const;
    // How many messages equal `text`.
    std::size_t Count(const std::string& text) const;
    void Clear();

private:
    log::Category& m_category;
    log::Priority m_oldPriority;
    log::test::RecordingAppender* m_appender;  // owned by the category
};

}  // namespace zor::net::test
