/*
 * Caches call log records by id: a miss is filled from the database, and events from the context's
 * event manager replace or drop cached entries. One lock guards the map on every path.
 */
#include "calllog/CallLogStorage.h"

#include <utility>

#include "calllog/db/RecordMapper.h"

namespace calllog {

CallLogStorage::CallLogStorage(std::shared_ptr<Context> context) : m_context(std::move(context)) {
    m_context->GetEventManager().AddHandler(this);
}

CallLogStorage::~CallLogStorage() {
    m_context->GetEventManager().RemoveHandler(this);
}

std::shared_ptr<const CallLogRecord> CallLogStorage::GetCallLogRecord(long long id) {
    std::lock_guard lock(m_lock);
    if (const auto found = m_cache.find(id); found != m_cache.end()) {
        return found->second;
    }
    // The lock stays held over the load, so concurrent requests for one id load it once; a load
    // that throws caches nothing.
    auto record = std::make_shared<CallLogRecord>();
    record->info = std::make_shared<EndpointObject::CallInfo>();
    db::RecordMapper(m_context->GetDatabase(), m_context).Load(*record, id);
    m_cache.emplace(id, record);
    return record;
}

void CallLogStorage::Forget(long long id) {
    std::lock_guard lock(m_lock);
    m_cache.erase(id);
}

void CallLogStorage::OnUpdate(const CallLogRecord& record) {
    std::lock_guard lock(m_lock);
    if (const auto found = m_cache.find(record.id); found != m_cache.end()) {
        // A new object replaces the cached one, so pointers handed out earlier keep the old
        // record.
        found->second =
            std::make_shared<const CallLogRecord>(CallLogRecord{record.id, record.info});
    }
}

void CallLogStorage::OnDelete(long long id) {
    std::lock_guard lock(m_lock);
    m_cache.erase(id);
}

void CallLogStorage::OnDelete(const std::vector<long long>& ids) {
    std::lock_guard lock(m_lock);
    for (const long long id : ids) {
        m_cache.erase(id);
    }
}

}  // namespace calllog
