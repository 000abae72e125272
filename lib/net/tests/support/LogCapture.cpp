#include "LogCapture.h"

#include <algorithm>

namespace zor::net::test {

LogCapture::LogCapture(const std::string& category, zor::log::Priority priority)
    : m_category(zor::log::Category::GetInstance(category)), m_previous(m_category.GetPriority()) {
    auto appender = std::make_unique<zor::log::test::RecordingAppender>(zor::log::Priority::NotSet,
                                                                        "netcapture");
    m_appender = appender.get();
    m_category.AddAppender(std::move(appender));
    m_category.SetPriority(priority);
}

LogCapture::~LogCapture() {
    m_category.SetPriority(m_previous);
    m_category.remove_appender_by_type("netcapture");
}

std::size_t LogCapture::Count(const std::string& text) const {
    const std::vector<std::string> messages = Messages();
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

}  // namespace zor::net::test
