/*
 * Reads and writes the call log limits under a lock, and delivers record events to handlers in the
 * order they were added. Delivery keeps the event manager's lock while handlers run, and the
 * cursors of running deliveries let the handler list change underneath them.
 */
#include "calllog/Context.h"

#include <algorithm>

#include "calllog/Held.h"

namespace calllog {

CallLogSettings::CallLogSettings(zor::base::SettingsIO& settings)
    : m_settings(settings), m_log(zor::log::Category::GetInstance("calllog.Settings")) {}

CallLogSettings::~CallLogSettings() = default;

long CallLogSettings::GetMaxEntries() const {
    return Read("MaxEntries");
}
long CallLogSettings::GetMaxAge() const {
    return Read("MaxAge");
}
bool CallLogSettings::SetMaxEntries(long value) {
    return Write("SetMaxEntries", "MaxEntries", value);
}
bool CallLogSettings::SetMaxAge(long value) {
    return Write("SetMaxAge", "MaxAge", value);
}

long CallLogSettings::Read(const char* key) const {
    Held held(m_lock);
    return m_settings.ReadLong(key, 0);
}

bool CallLogSettings::Write(const char* operation, const char* key, long value) {
    Held held(m_lock);
    long error = 0;
    if (!m_settings.WriteLong(key, value, error)) {
        m_log.Debug("%s: Failed! LastError : %d", operation, static_cast<int>(error));
        return false;
    }
    return true;
}

Context::Context(const std::string& path, zor::base::SettingsIO& settings, bool recordOnly)
    : CallLogSettings(settings), m_database(path), m_recordOnly(recordOnly) {}

void EventManager::AddHandler(EventHandler* handler) {
    Held held(m_lock);
    m_handlers.push_back(handler);
}

bool EventManager::RemoveHandler(EventHandler* handler) {
    Held held(m_lock);
    // A handler added twice is called twice per event, and this drops its first entry alone.
    const auto found = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (found == m_handlers.end())
        return false;
    // Taken before the erase invalidates the iterator. With handlers A, B, C and B running, a
    // cursor stands at 2: removing A or B moves it to 1, where C now is; removing C leaves it at
    // 2, the new end.
    const auto position = static_cast<std::size_t>(found - m_handlers.begin());
    m_handlers.erase(found);
    for (std::size_t* next : m_cursors) {
        if (position < *next)
            --*next;
    }
    return true;
}

template <class Call>
void EventManager::Deliver(const Call& call) {
    Held held(m_lock);
    std::size_t next = 0;
    // A handler may fire another event, so cursors stack up; the inner delivery ends first, which
    // is why pop_back removes the right one, also when a handler throws.
    m_cursors.push_back(&next);
    struct Unregister {
        std::vector<std::size_t*>& cursors;
        ~Unregister() { cursors.pop_back(); }
    } unregister{m_cursors};
    // The count is read again after every call: handlers may add or remove
    // handlers on this thread.
    while (next < m_handlers.size()) {
        EventHandler* handler = m_handlers[next++];
        call(*handler);
    }
}

void EventManager::FireCreate(const CallLogRecord& record) {
    Deliver([&](EventHandler& h) { h.OnCreate(record); });
}

void EventManager::FireUpdate(const CallLogRecord& record) {
    Deliver([&](EventHandler& h) { h.OnUpdate(record); });
}

void EventManager::FireDelete(long long id) {
    Deliver([&](EventHandler& h) { h.OnDelete(id); });
}

void EventManager::FireDelete(const std::vector<long long>& ids) {
    Deliver([&](EventHandler& h) { h.OnDelete(ids); });
}

}  // namespace calllog
