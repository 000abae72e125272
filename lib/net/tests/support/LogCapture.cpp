#include "LogCapture.h"

#include <algorithm>

namespace zor::net::test {

namespace {

constexpr const char* kType = "netcapture";

}  // namespace

LogCapture::LogCapture(const std::string& category, zor::log::Priority priority)
    : m_category(zor::log::Category::GetInstance(category)), m_previous(m_category.GetPriority()) {
    auto appender =
        std::make_unique<zor::log::test::RecordingAppender>(zor::log::Priority::NotSet, kType);
    m_appender = appender.get();
    m_category.AddAppender(std::move(appender));
    m_category.SetPriority(priority);
}

LogCapture::~LogCapture() {
    m_category.SetPriority(m_previous);
    m_category.remove_appender_by_type(kType);
}

std::vector<std::string> LogCapture::Messages(zor::log::Priority priority) const {
    std::vector<std::string> result;
    for (const auto& event : m_appender->Events()) {
        if (event->GetPriority() == priority) {
            result.emplace_back(event->data(), event->size());
        }
    }
    return result;
}

std::size_t LogCapture::Count(const std::string& text) const {
    const std::vector<std::string> messages = Messages();
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

void LogCapture::Clear() {
    // The recording appender keeps everything; a fresh one takes its place.
    m_category.remove_appender_by_type(kType);
    auto appender =
        std::make_unique<zor::log::test::RecordingAppender>(zor::log::Priority::NotSet, kType);
    m_appender = appender.get();
    m_category.AddAppender(std::move(appender));
}

}  // namespace zor::net::test
