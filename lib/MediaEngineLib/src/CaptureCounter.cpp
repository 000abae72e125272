#include "MediaEngineLib/CaptureCounter.h"

#include "zor/log/Category.h"

CaptureCounter::CaptureCounter()
    : m_category(zor::log::Category::GetInstance("endpoint.capturecount")) {}

bool CaptureCounter::Acquire(const User& user) {
    std::int32_t now = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_users.insert(user).second) {
            return false;
        }
        now = ++m_count;
    }
    m_category.Debug("%s: refcount is %d", "increment", static_cast<int>(now));
    return true;
}

bool CaptureCounter::Release(const User& user) {
    std::int32_t now = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_users.erase(user) == 0) {
            return false;
        }
        now = --m_count;
    }
    m_category.Debug("%s: refcount is %d", "decrement", static_cast<int>(now));
    return true;
}

bool CaptureCounter::Holds(const User& user) const {
    std::lock_guard lock(m_lock);
    return m_users.count(user) != 0;
}
