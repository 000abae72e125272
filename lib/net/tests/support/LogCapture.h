#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "zor/log/Category.h"

namespace zor::net::test {

// Records what one category logs while it lives: sets the category's
// priority, attaches a recording appender, and restores both afterwards.
class LogCapture {
public:
    explicit LogCapture(const std::string& category,
                        zor::log::Priority priority = zor::log::Priority::Trace);
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Messages() const { return m_appender->Messages(); }
    // The messages of exactly this level, oldest first.
    std::vector<std::string> Messages(zor::log::Priority priority) const;
    // How many messages equal `text`.
    std::size_t Count(const std::string& text) const;
    // Forgets what was recorded so far.
    void Clear();

private:
    zor::log::Category& m_category;
    zor::log::Priority m_previous;
    zor::log::test::RecordingAppender* m_appender;  // owned by the category
};

}  // namespace zor::net::test
