#include "zor/medialib/DTMFEventSyncCache.h"

namespace zor::medialib {

namespace {

// Whole milliseconds of a duration, from its whole seconds and microseconds.
std::int64_t ElapsedMilliseconds(const zor::base::NtpTime& later,
                                 const zor::base::NtpTime& earlier) {
    const zor::base::NtpTime d = later - earlier;
    return static_cast<std::int64_t>(static_cast<std::int32_t>(d.seconds)) * 1000 +
           d.Microseconds() / 1000;
}

}  // namespace

DTMFEventSyncCache::DTMFEventSyncCache(unsigned skip_interval_ms)
    : m_skip_interval(skip_interval_ms) {}

DTMFEventSyncCache::~DTMFEventSyncCache() = default;

bool DTMFEventSyncCache::CheckEventForSkipping(DTMFEvent event, const zor::base::NtpTime& now,
                                               DTMFTransmissionType type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(event.event_code());
    if (it == m_entries.end()) {
        m_entries.emplace(event.event_code(), Entry{event, now, type});
        return false;
    }
    Entry& entry = it->second;
    if (entry.type == type) {
        if (entry.time < now) {
            entry.time = now;
        }
        return false;
    }
    const std::int64_t elapsed = ElapsedMilliseconds(now, entry.time);
    if (elapsed <= static_cast<std::int64_t>(m_skip_interval) && entry.type < type) {
        return true;
    }
    entry = Entry{event, now, type};
    return false;
}

void DTMFEventSyncCache::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

void DTMFEventSyncCache::SetSkipInterval(unsigned skip_interval_ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_skip_interval = skip_interval_ms;
}

unsigned DTMFEventSyncCache::GetSkipInterval() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_skip_interval;
}

}  // namespace zor::medialib
