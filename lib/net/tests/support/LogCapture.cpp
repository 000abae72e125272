#include "LogCapture.h"

#include <algorithm>
#include <memory>

#include "RecordingAppender.h"
#include "zor/log/Appender.h"

namespace zor::net::test {

LogCapture::LogCapture(const std::string& category, log::Priority priority)
    : m_category(log::Category::GetInstance(category)), m_oldPriority(m_category.GetPriority()) {
    auto appender =
        std::make_unique<log::test::RecordingAppender>(log::Priority::NotSet, "net-test-capture");
    m_appender = appender.get();
    m_category.AddAppender(std::move(appender));
    m_category.SetPriority(priority);
}

LogCapture::~LogCapture() {
    m_category.SetPriority(m_oldPriority);
    m_category.remove_appender_by_type("net-test-capture");
}

std::vector<std::string> LogCapture::Messages() const {
    return m_appender->Messages();
}

std::vector<std::string> LogCapture::Messages(log::Priority priority) const {
    std::vector<std::string> result;
    for (const auto& event : m_appender->Events()) {
        if (event->GetPriority() == priority) {
            result.emplace_back(event->data(), event->size());
        }
    }
    return result;
}

bool LogCapture::Contains(const std::string& text) const {
    return Count(text) > 0;
}

std::size_t LogCapture::Count(const std::string& text) const {
    const auto messages = Messages();
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

void LogCapture::Clear() {
    // RecordingAppender keeps everything; a fresh one replaces it.
    m_category.remove_appender_by_type("net-test-capture");
    auto appender =
        std::make_unique<log::test::RecordingAppender>(log::Priority::NotSet, "net-test-capture");
    m_appender = appender.get();
    m_category.AddAppender(std::move(appender));
}

}  // namespace zor::net::test
