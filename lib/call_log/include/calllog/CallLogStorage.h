#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "calllog/CallLogRecord.h"
#include "calllog/Context.h"
#include "calllog/EventManager.h"

namespace calllog {

// The read side of the call log: whole records by row id, each read once and
// then kept until an update replaces it or a deletion removes it. Records
// handed out are shared and never changed afterwards (an update puts a new
// one in place), so readers on any thread copy from them at leisure. Every
// operation holds the cache's own lock, taken after the call log's and the
// event manager's and before none.
class CallLogStorage : public EventHandler {
public:
    // Registers with the context's event manager.
    explicit CallLogStorage(std::shared_ptr<Context> context);
    ~CallLogStorage() override;
    CallLogStorage(const CallLogStorage&) = delete;
    CallLogStorage& operator=(const CallLogStorage&) = delete;

    // The cached record, read from the database when not cached. Throws
    // zor::db::RecordNotFoundException for an id without its call,
    // signalling or media row and zor::db::Exception for a failed read; the
    // cache is unchanged then. The caller holds the call log's lock, so no
    // write of the same connection runs meanwhile.
    std::shared_ptr<const CallLogRecord> GetCallLogRecord(long long id);
    // Drops the cached record of a row changed without an update event.
    void Forget(long long id);

    // Takes the notified record's information in place of the cached one,
    // when cached; a created record enters only when first requested.
    void OnUpdate(const CallLogRecord& record) override;
    void OnDelete(long long id) override;
    void OnDelete(const std::vector<long long>& ids) override;

private:
    std::shared_ptr<Context> m_context;
    std::mutex m_lock;
    std::map<long long, std::shared_ptr<const CallLogRecord>> m_cache;
};

}  // namespace calllog
