#include "zor/log/Appender.h"

#include <algorithm>
#include <cstring>

#include "zor/log/Layout.h"

namespace zor::log {

std::atomic<bool> Appender::m_bNoLogging{false};

Appender::Appender(const Priority& priority) : m_priority(priority.GetLevel()) {}

Appender::~Appender() = default;

void Appender::SetTag(const std::string& tag) {
    std::lock_guard lock(m_lock);
    m_tag = tag;
}

LayoutAppender::LayoutAppender(const Priority& priority)
    : Appender(priority), m_layout(std::make_unique<BasicLayout>()) {}

LayoutAppender::~LayoutAppender() = default;

std::string LayoutAppender::DoLayout(const Event& event) const {
    if (m_layout && !event.isPreformatted()) {
        return m_layout->Format(event);
    }
    return std::string(event.data(), event.size());
}

}  // namespace zor::log
