/*
 * Answers queries on the calling thread and turns changes to the stored calls into jobs for one
 * write thread. A changing method wraps its arguments in an Action and pushes it on m_queue; the
 * queue hands it to OnConsume, and Execute does the database work under m_lock. Queries take the
 * same lock through ReadHeld, which first passes a gate so that a long purge and the queries take
 * turns. As changes are queued, a query made right after one may still see the old rows. Start has
 * to be called for the jobs to run, and Terminate ends the write thread before the members go.
 */
#include "calllog/CallLog.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "calllog/Held.h"
#include "calllog/db/RecordMapper.h"
#include "endpoint/CallInfoProperties.h"
#include "zor/db/Exception.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/net/IOChannelDispatcher.h"

namespace calllog {

// A change to run on the write thread. The call log joins that thread
// before it goes, so no job outlives its owner.
class CallLog::Action {
public:
    explicit Action(CallLog* owner) : m_owner(owner) {}
    virtual ~Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    // Called on the write thread with no lock held; an override takes the lock through Frame, and
    // can do further work after Frame has returned and released it.
    virtual void Execute() = 0;

protected:
    // Runs `work` holding the call log's lock and a share of the context.
    // Every exception is caught and logged after `errorText`; the thread
    // goes on with the next job. False when nothing ran or it failed.
    bool Frame(const char* errorText, const std::function<void(Context&)>& work) {
        // Tested ahead of the lock, since m_lock itself belongs to the owner. A false result from
        // here logs nothing, unlike one from a caught exception.
        if (!m_owner || !m_owner->m_context) {
            return false;
        }
        return Caught(errorText, [&] {
            Held held(m_owner->m_lock);
            const std::shared_ptr<Context> context = m_owner->m_context;
            work(*context);
        });
    }
    // The same without the lock.
    bool Caught(const char* errorText, const std::function<void()>& work) {
        zor::log::Category& log = m_owner->m_log;
        try {
            work();
            return true;
        } catch (const zor::base::Exception& e) {
            log.Error("%s%s", errorText, e.GetDescription());
        } catch (const std::exception& e) {
            log.Error("%s%s", errorText, e.what());
        } catch (...) {
            log.Error("%s%s", errorText, "unknown exception");
        }
        return false;
    }

    CallLog* m_owner;
};

// The call log's lock for a query, counted while awaited so that a purge
// lets the waiting queries in between its batches.
class CallLog::ReadHeld {
public:
    explicit ReadHeld(CallLog& log) : m_log(log) {
        {
            // Held back while a purge's batch waits for or holds the lock,
            // except on the purging thread and where this thread holds the
            // lock already.
            std::unique_lock gate(m_log.m_gate);
            // Counted before the gate is waited on, so that LetWaitingQueriesIn also sees the
            // queries the gate is holding back. Counted later, they would be missed and the purge
            // could go on to its next batch without them.
            ++m_log.m_waiting;
            const std::thread::id self = std::this_thread::get_id();
            // The depth test keeps nested queries from deadlocking. Query holds the lock and calls
            // RemoveByMaxAge, whose GetMaxAge builds a second ReadHeld on the same thread. If that
            // one stopped at the gate, the batch would wait for the lock this thread holds while
            // this thread waited for the batch to end.
            m_log.m_gateChanged.wait(gate, [&] {
                return t_readDepth > 0 || m_log.m_batchBy == std::thread::id() ||
                       m_log.m_batchBy == self;
            });
        }
        try {
            m_held.emplace(m_log.m_lock);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the count is settled here.
            // Otherwise m_waiting would stay one too high and LetWaitingQueriesIn could wait for a
            // query that has gone.
            Arrived();
            throw;
        }
        // Reported once the lock is held, not when it is asked for: a purge woken by this finds
        // the lock taken and has to wait until the query is through. The depth rises last, so a
        // failed attempt leaves it unchanged.
        Arrived();
        ++t_readDepth;
    }
    ~ReadHeld() { --t_readDepth; }
    ReadHeld(const ReadHeld&) = delete;
    ReadHeld& operator=(const ReadHeld&) = delete;

private:
    // Done waiting, with the lock or with an error.
    void Arrived() {
        // Both counters change under one hold of the gate, so their sum stays the same here and
        // grows just when a new query starts waiting. LetWaitingQueriesIn relies on that for its
        // target.
        std::lock_guard gate(m_log.m_gate);
        --m_log.m_waiting;
        ++m_log.m_arrived;
        m_log.m_gateChanged.notify_all();
    }
    // Queries this thread is inside.
    static thread_local int t_readDepth;
    // The call log itself, not the log category that CallLog holds under the same member name.
    CallLog& m_log;
    std::optional<Held> m_held;
};

thread_local int CallLog::ReadHeld::t_readDepth = 0;

// Blocks until as many queries have got the lock, or failed to, as were waiting on entry. With 7
// arrived and 2 waiting the target is 9, and the wait ends at the ninth arrival even if new
// queries have queued up since, so a steady stream of them cannot hold the purge here for good.
// Call it with the gate open and without the lock, or the queries it waits for could not move.
void CallLog::LetWaitingQueriesIn() {
    std::unique_lock gate(m_gate);
    const long long target = m_arrived + m_waiting;
    m_gateChanged.wait(gate, [&] { return m_waiting == 0 || m_arrived >= target; });
}

// Closes or opens the gate for other threads. It is closed before the batch asks for the lock, so
// that newly started queries cannot keep taking the lock ahead of it. Each call with true needs
// one with false after it, or outside queries wait forever.
void CallLog::HoldBackQueries(bool hold) {
    std::lock_guard gate(m_gate);
    m_batchBy = hold ? std::this_thread::get_id() : std::thread::id();
    m_gateChanged.notify_all();
}

namespace {

// Removes the child rows whose call is gone, one statement per table.
void SweepChildren(db::Database& database) {
    // Table names cannot be bound as parameters, so they are formatted into the text; they come
    // from this fixed list and not from a caller.
    for (const char* table :
         {"SignalingInfo", "MediaInfo", "StreamInfo", "StatisticsInfo", "TotalStatisticsInfo"}) {
        database.ExecDMLf("delete from %s where call_id NOT IN (select id from %s)", table,
                          "CallInfo");
    }
}

// Deletes each listed call and then the orphaned child rows, all or none.
void DeleteCalls(Context& context, const std::vector<std::int64_t>& ids) {
    db::Database& database = context.GetDatabase();
    db::Atomically(database, [&] {
        db::RecordMapper mapper(database, nullptr);
        for (const std::int64_t id : ids) {
            mapper.DeleteWhere("ID=?", id);
        }
        // Swept once after the whole list rather than per call, as each statement compares a whole
        // child table with CallInfo. It stays inside the transaction, so calls and child rows go
        // together.
        SweepChildren(database);
    });
}

// Deletes the listed calls, if any, and announces the list, also an empty one.
void RemoveAndAnnounce(Context& context, const std::vector<std::int64_t>& ids) {
    if (!ids.empty()) {
        DeleteCalls(context, ids);
    }
    context.GetEventManager().FireDelete(std::vector<long long>(ids.begin(), ids.end()));
}

}  // namespace

class CallLog::PurgeAsync : public CallLog::Action {
public:
    using Action::Action;
    // Removes the calls present at the start, oldest first, kPurgeBatch in
    // each transaction, with the call log's lock released between batches so
    // that queries go on meanwhile. Only this thread writes, so the list
    // holds exactly the calls removed; it is announced once, also when a
    // later batch failed (then for the batches done).
    void Execute() override {
        static const char* const kError = "Exception during CallLog Purge: ";
        std::vector<std::int64_t> ids;
        // Fills the list in a Frame of its own, so the lock is free again before the first batch.
        // An empty table skips the loop below and still announces an empty list.
        if (!Frame(kError, [&ids](Context& context) {
                context.GetDatabase().GetObjectIDs(ids, "select ID from CallInfo order by id");
            })) {
            return;
        }
        std::size_t removed = 0;
        while (removed < ids.size()) {
            if (removed > 0) {
                // Skipped ahead of the first batch, as no batch has kept queries out yet. The lock
                // is free and the gate open here, which the waiting queries need to get in.
                m_owner->LetWaitingQueriesIn();
                if (m_owner->m_purgeBatchDone) {
                    // Gets the running total, not the size of the batch, and is not called after
                    // the last one. If kPurgeBatch were 100 and 250 calls were listed, it would
                    // see 100 and then 200.
                    m_owner->m_purgeBatchDone(removed);
                }
            }
            // Index one past the batch. With 250 ids and a batch of 100, the ends are 100, 200 and
            // 250, and the last one equals ids.size(). This needs kPurgeBatch above zero, or the
            // loop would not advance.
            const std::size_t end = std::min(ids.size(), removed + kPurgeBatch);
            const bool last = end == ids.size();
            m_owner->HoldBackQueries(true);
            const bool done = Frame(kError, [&](Context& context) {
                db::Database& database = context.GetDatabase();
                // The ids are sorted upward and the earlier batches are already gone, so
                // everything up to this id is exactly the current batch. One comparison per table
                // replaces a delete for each id. A call saved after the list was read has no place
                // in it and must not fall under the bound.
                const std::int64_t bound = ids[end - 1];
                db::Atomically(database, [&] {
                    db::RecordMapper(database, nullptr).DeleteWhere("ID<=?", bound);
                    for (const char* table : {"SignalingInfo", "MediaInfo", "StreamInfo",
                                              "StatisticsInfo", "TotalStatisticsInfo"}) {
                        database.ExecBound(
                            (std::string("delete from ") + table + " where call_id<=?")
                                .c_str(),
                            static_cast<long long>(bound));
                    }
                    // The bound does not reach orphaned child rows with a higher call_id, so the
                    // last batch sweeps by comparison with CallInfo. Doing this in each batch
                    // would repeat that comparison over whole tables.
                    if (last) {
                        SweepChildren(database);
                    }
                });
                // Done after the transaction has succeeded and still under the lock, so no query
                // can fetch one of these records between the delete and this step. If the
                // transaction throws, the ids are not forgotten.
                for (std::size_t i = removed; i < end; ++i) {
                    m_owner->m_storage->Forget(ids[i]);
                }
            });
            // Reached after a failed batch too, because Frame catches what its work throws. An
            // exception passing this line would leave the gate closed to other threads.
            m_owner->HoldBackQueries(false);
            if (!done) {
                if (removed == 0) {
                    return;
                }
                // Keeps `removed` at the end of the last batch that succeeded, so the failed batch
                // is left out of the announcement.
                break;
            }
            removed = end;
        }
        Frame(kError, [&](Context& context) {
            context.GetEventManager().FireDelete(
                std::vector<long long>(ids.begin(), ids.begin() + static_cast<long>(removed)));
        });
    }
};

// Deletes calls by age in days. The limit is copied when the job is queued, so a setting changed
// later does not affect a job already waiting.
class CallLog::RemoveByMaxAgeAsync : public CallLog::Action {
public:
    RemoveByMaxAgeAsync(CallLog* owner, long maxAge) : Action(owner), m_maxAge(maxAge) {}
    void Execute() override {
        Frame("Exception during CallLog cleaning by Max Age: ", [this](Context& context) {
            std::vector<std::int64_t> ids;
            if (m_maxAge > 0) {
                // Days become seconds at 86400 each: a maximum age of 30 gives a cut-off 2592000
                // seconds before now. The comparison is strict, so a call started exactly at the
                // cut-off stays.
                const double cutOff = zor::base::NtpTime::SystemNow().TotalSeconds() -
                                      static_cast<double>(m_maxAge) * 86400.0;
                // A call without a start is never too old.
                db::RecordMapper(context.GetDatabase(), nullptr)
                    .SelectIdsWhere(ids, "start<>0 and start < ?", cutOff);
            }
            RemoveAndAnnounce(context, ids);
        });
    }

private:
    const long m_maxAge;
};

class CallLog::RemoveByMaxEntriesAsync : public CallLog::Action {
public:
    RemoveByMaxEntriesAsync(CallLog* owner, long maxEntries)
        : Action(owner), m_maxEntries(maxEntries) {}
    void Execute() override {
        Frame("Exception during CallLog cleaning by Max Entries: ", [this](Context& context) {
            std::vector<std::int64_t> ids;
            if (m_maxEntries > 0) {
                // Keeps the highest ids, whatever the start times say. With ids 1 to 5 and a limit
                // of 3, the inner select yields 5, 4 and 3, and the list becomes 1 and 2.
                context.GetDatabase().GetObjectIDs(
                    ids,
                    "select ID from CallInfo where id NOT IN (select id from CallInfo order by "
                    "id desc limit ?)",
                    static_cast<long long>(m_maxEntries));
            }
            RemoveAndAnnounce(context, ids);
        });
    }

private:
    const long m_maxEntries;
};

class CallLog::DeleteCallLogAsync : public CallLog::Action {
public:
    DeleteCallLogAsync(CallLog* owner, long long id) : Action(owner), m_id(id) {}
    void Execute() override {
        static const char* const kError = "Cannot delete CallLog: ";
        // The event fires just when the delete went through. An id without a row also counts as
        // success unless the delete throws.
        if (Frame(kError, [this](Context& context) { DeleteCalls(context, {m_id}); })) {
            // Announced after the call log's lock is released.
            Caught(kError, [this] { m_owner->m_context->GetEventManager().FireDelete(m_id); });
        }
    }

private:
    const long long m_id;
};

class CallLog::UpdateSynchronizationPendingAsync : public CallLog::Action {
public:
    UpdateSynchronizationPendingAsync(CallLog* owner, long long id, bool pending)
        : Action(owner), m_id(id), m_pending(pending) {}
    void Execute() override {
        Frame("Cannot update SynchronizationPending flag: ", [this](Context& context) {
            // The values are bound in the order of the question marks: the flag first, then the
            // id.
            context.GetDatabase().ExecBound(
                "update CallInfo set synchronizationPending=? where id=?", m_pending ? 1 : 0, m_id);
            m_owner->m_storage->Forget(m_id);
        });
    }

private:
    const long long m_id;
    const bool m_pending;
};

// Owns its copy of the text, because the statement binds a view of it on the write thread, long
// after the caller's string may have gone.
class CallLog::UpdateMetaDataAsync : public CallLog::Action {
public:
    UpdateMetaDataAsync(CallLog* owner, long long id, std::string metaData)
        : Action(owner), m_id(id), m_metaData(std::move(metaData)) {}
    void Execute() override {
        Frame("Cannot update MetaData value: ", [this](Context& context) {
            context.GetDatabase().ExecBound("update CallInfo set metaData=? where id=?",
                                            std::string_view(m_metaData), m_id);
            m_owner->m_storage->Forget(m_id);
        });
    }

private:
    const long long m_id;
    const std::string m_metaData;
};

namespace {
// Copies at hand for a burst of saves on the caller's thread; below the low
// mark the write thread makes copies before it saves.
constexpr std::size_t kPooledCopies = 1024;
// 1024 / 4 = 256 copies.
constexpr std::size_t kLowCopies = kPooledCopies / 4;
}  // namespace

// Saves one copied call and reports the outcome. A record id of 0 means the row is unknown and is
// looked up by call ID; a call found that way is updated, otherwise it is inserted.
class CallLog::SaveOrUpdateAsync : public CallLog::Action {
public:
    SaveOrUpdateAsync(CallLog* owner, CallLogRecord record, Completion done,
                      zor::net::IOChannelDispatcher* dispatcher)
        : Action(owner),
          m_record(std::move(record)),
          m_done(std::move(done)),
          m_dispatcher(dispatcher) {}

    void Execute() override {
        // Taken here: the caller's thread allocates nothing for it.
        m_callID = m_record.info->callId;
        // A low pool is refilled before the save, since the database work may take long while
        // callers go on taking copies. A failure here is logged and does not stop the save.
        if (m_owner->m_copies.Size() < kLowCopies) {
            Caught("Cannot prepare CallLog copies: ",
                   [this] { m_owner->m_copies.Refill(*m_record.info); });
        }
        const bool saved = Frame("Cannot save CallLog: ", [this](Context& context) {
            if (m_record.id == 0) {
                try {
                    // Runs inside Frame because LookUp expects the lock to be held. Not finding
                    // the call is the normal case for a new one and leaves the id at 0. A call ID
                    // that occurs twice raises a different exception, which ends the Frame:
                    // nothing is written and the outcome is false.
                    m_record.id = m_owner->LookUp(m_callID);
                } catch (const zor::db::RecordNotFoundException& e) {
                    m_owner->m_log.Trace("Record not found: %s", e.GetDescription());
                }
            }
            // The mapper needs a shared context for its events.
            db::RecordMapper mapper(context.GetDatabase(), m_owner->m_context);
            if (m_record.id != 0) {
                mapper.Update(m_record);
            } else {
                mapper.Insert(m_record);
            }
        });
        // Comes before the refill so that the caller is not kept waiting for it, and after Frame
        // so that the callback runs without the lock.
        Complete(saved);
        // Records for the next copies, made here rather than on the caller's
        // thread.
        Caught("Cannot prepare CallLog copies: ",
               [this] { m_owner->m_copies.Refill(*m_record.info); });
    }

private:
    // Reports row id 0 for a failed save, even when the record came with an id. Meant to be called
    // once, as posting moves m_done away.
    void Complete(bool saved) {
        if (!m_done) {
            return;
        }
        const std::int64_t rowId = saved ? m_record.id : 0;
        // Without a dispatcher the callback runs here, on the write thread. With one it is posted
        // there under the m_safety guard, which the destructor of the call log turns to not alive.
        if (m_dispatcher == nullptr) {
            m_done(saved, rowId);
            return;
        }
        m_dispatcher->Post(m_owner->m_safety.Guard(
            [done = std::move(m_done), saved, rowId] { done(saved, rowId); }));
    }

    CallLogRecord m_record;
    std::string m_callID;
    Completion m_done;
    zor::net::IOChannelDispatcher* const m_dispatcher;
};


// The save job and its control block (counts and the allocator) live in the
// copy's slot.
static_assert(sizeof(CallLog::SaveOrUpdateAsync) + 64 <= CopyPool::kCompanionBytes);

void CallLog::Executive::OnConsume(std::shared_ptr<Action>& action) {
    action->Execute();
}

// Members are initialised in the order the class declares them, so m_context has to be declared
// ahead of m_storage, which is built from it. Nothing runs on the queue's thread before Start.
CallLog::CallLog(const std::string& path, zor::base::SettingsIO& settings, bool recordOnly)
    : m_log(zor::log::Category::GetInstance("calllog.CallLog")),
      m_context(std::make_shared<Context>(path, settings, recordOnly)),
      m_storage(std::make_shared<CallLogStorage>(m_context)),
      m_copies(kPooledCopies),
      m_queue(&m_executive, "CallLogActionQueue", zor::base::Thread::Normal) {}

// `done` is called on the write thread between purge batches, without the lock. It is stored
// without a lock as well, so set it before a purge can be running.
void CallLog::OnPurgeBatch(std::function<void(std::size_t)> done) {
    m_purgeBatchDone = std::move(done);
}

// The write thread has to end first, as its jobs use this object through a plain pointer.
// Completions already posted to a dispatcher do not belong to that thread; their guard is switched
// off afterwards.
CallLog::~CallLog() {
    Terminate();
    m_safety.SetNotAlive();
}

void CallLog::Start() {
    m_queue.Start();
}

// A save that never gets to run never calls its Completion, because Execute is the one place that
// does.
void CallLog::Terminate() {
    m_queue.Clear();
    m_queue.Stop();
}

void CallLog::Queue(std::shared_ptr<Action> action) {
    m_queue.Push(std::move(action));
}

// A negative `outbound` means the statement has no parameter. The cleanup is just queued, so calls
// past the maximum age can still be in this count.
long long CallLog::Count(const char* sql, int outbound) {
    RemoveByMaxAge();
    const ReadHeld held(*this);
    return outbound < 0 ? m_context->GetDatabase().GetScalar<long long>(sql)
                        : m_context->GetDatabase().GetScalar<long long>(sql, outbound);
}

long long CallLog::GetEntries() {
    if (!Answers()) {
        return 0;
    }
    m_log.Trace("%s", "GetEntries");
    return Count("select count(*) from CallInfo", -1);
}

long long CallLog::GetInboundCalls() {
    if (!Answers()) {
        return 0;
    }
    m_log.Trace("%s", "GetInboundCalls");
    return Count("select count(*) from CallInfo where outbound=?", 0);
}

long long CallLog::GetOutboundCalls() {
    if (!Answers()) {
        return 0;
    }
    m_log.Trace("%s", "GetOutboundCalls");
    return Count("select count(*) from CallInfo where outbound=?", 1);
}

long long CallLog::GetMissedCalls() {
    if (!Answers()) {
        return 0;
    }
    m_log.Trace("%s", "GetMissedCalls");
    // Inbound, not accepted and finished. A call that has not finished yet has finish=0 and is not
    // counted as missed.
    return Count("select count(*) from CallInfo where outbound=? and accept=0 and finish<>0", 0);
}

zor::base::NtpTime CallLog::EntryDate(const char* sql) {
    RemoveByMaxAge();
    const ReadHeld held(*this);
    zor::base::NtpTime time;
    time.SetTimeSeconds(m_context->GetDatabase().GetScalar<double>(sql));
    return time;
}

zor::base::NtpTime CallLog::GetOldestEntryDate() {
    if (!Answers()) {
        return {};
    }
    m_log.Trace("%s", "GetOldestEntryDate");
    // A call without a start is stored with 0 and would win each time: of the starts 0, 3900 and
    // 5000, the oldest has to be 3900.
    return EntryDate("select min(start) from CallInfo where start<>0");
}

zor::base::NtpTime CallLog::GetNewestEntryDate() {
    if (!Answers()) {
        return {};
    }
    m_log.Trace("%s", "GetNewestEntryDate");
    return EntryDate("select max(start) from CallInfo where start<>0");
}

long CallLog::GetMaxEntries() {
    const ReadHeld held(*this);
    if (!Answers()) {
        return 0;
    }
    m_log.Trace("%s", "GetMaxEntries");
    return m_context->GetMaxEntries();
}

long CallLog::GetMaxAge() {
    const ReadHeld held(*this);
    if (!Answers()) {
        return 0;
    }
    m_log.Trace("%s", "GetMaxAge");
    return m_context->GetMaxAge();
}

// Applies just the limits that are given and queues a cleanup for each, also when storing it
// failed. The jobs need the lock held here, so they delete nothing until this method has returned.
bool CallLog::Set(const std::optional<long>& maxEntries, const std::optional<long>& maxAge) {
    const ReadHeld held(*this);
    if (!Answers()) {
        return false;
    }
    m_log.Trace("%s", "Set");
    bool stored = true;
    if (maxEntries) {
        // The setter stands on the left of && so that it runs in any case. For the age below, the
        // other order would skip SetMaxAge once storing the entries had failed.
        stored = m_context->SetMaxEntries(*maxEntries) && stored;
        RemoveByMaxEntries();
    }
    if (maxAge) {
        stored = m_context->SetMaxAge(*maxAge) && stored;
        RemoveByMaxAge();
    }
    return stored;
}

void CallLog::RemoveByMaxEntries() {
    m_log.Trace("%s", "RemoveByMaxEntries");
    if (!Answers()) {
        return;
    }
    const long maxEntries = m_context->GetMaxEntries();
    // Zero or less means no limit, so no job is queued.
    if (maxEntries > 0) {
        m_log.Trace("Clean CallLog by Max Entries (MaxEntries=%ld)", maxEntries);
        Queue(std::make_shared<RemoveByMaxEntriesAsync>(this, maxEntries));
    }
}

void CallLog::RemoveByMaxAge() {
    m_log.Trace("%s", "RemoveByMaxAge");
    if (!Answers()) {
        return;
    }
    // GetMaxAge takes the lock, also when the caller already holds it, as Query and Set do.
    // ReadHeld is built to let such a nested call through.
    const long maxAge = GetMaxAge();
    if (maxAge > 0) {
        m_log.Trace("Clean CallLog by Max Age (MaxAge=%ld)", maxAge);
        Queue(std::make_shared<RemoveByMaxAgeAsync>(this, maxAge));
    }
}

void CallLog::Cleanup() {
    RemoveByMaxEntries();
    RemoveByMaxAge();
}

bool CallLog::Purge() {
    if (!Answers()) {
        return false;
    }
    m_log.Trace("%s", "Purge");
    Queue(std::make_shared<PurgeAsync>(this));
    return true;
}

std::vector<std::shared_ptr<EndpointObject::CallInfo>> CallLog::Query(int filter, int sortOrder) {
    const ReadHeld held(*this);
    std::vector<std::shared_ptr<EndpointObject::CallInfo>> result;
    if (!Answers()) {
        return result;
    }
    m_log.Trace("%s", "Query");
    RemoveByMaxAge();

    // Fixed texts only: the arguments pick, never supply, the statement. Per
    // filter: start asc, start desc, name asc, name desc, id asc.
    static const char* const kSelects[][5] = {
#define CALLLOG_SELECT(where)                                                    \
    {"select ID from CallInfo" where " order by start asc limit ?",              \
     "select ID from CallInfo" where " order by start desc limit ?",             \
     "select ID from CallInfo" where " order by remoteDisplayName asc limit ?",  \
     "select ID from CallInfo" where " order by remoteDisplayName desc limit ?", \
     "select ID from CallInfo" where " order by id asc limit ?"}
        CALLLOG_SELECT(""),
        CALLLOG_SELECT(" where outbound=0 and accept=0 and finish<>0"),
        CALLLOG_SELECT(" where outbound=0"),
        CALLLOG_SELECT(" where outbound=1"),
        CALLLOG_SELECT(" where synchronizationPending=1 and finish<>0"),
#undef CALLLOG_SELECT
    };
    // Picks the row of kSelects: 1 missed, 2 inbound, 4 outbound, 8 waiting for synchronization.
    // The values do not combine, so 3, like any other number, selects all calls. Filter 4 with
    // sort order 1 reads kSelects[3][1], the outbound calls with the latest start first.
    const int where = filter == 1 ? 1 : filter == 2 ? 2 : filter == 4 ? 3 : filter == 8 ? 4 : 0;
    const int order = sortOrder >= 0 && sortOrder <= 3 ? sortOrder : 4;
    try {
        const long maxEntries = m_context->GetMaxEntries();
        std::vector<std::int64_t> ids;
        // A negative limit is none.
        m_context->GetDatabase().GetObjectIDs(
            ids, kSelects[where][order], static_cast<long long>(maxEntries > 0 ? maxEntries : -1));
        result.reserve(ids.size());
        for (const std::int64_t id : ids) {
            std::shared_ptr<const CallLogRecord> record;
            try {
                record = m_storage->GetCallLogRecord(id);
            } catch (const zor::db::RecordNotFoundException&) {
                // A row whose record cannot be found is left out, and the rest of the list is
                // still returned.
                continue;
            }
            // The stored record is shared and const, so the caller gets a clone, which can take
            // the back reference and row id without changing what others read.
            std::shared_ptr<EndpointObject::CallInfo> info = record->info->Clone();
            info->callLog = this;
            info->callLogRowId = id;
            result.push_back(std::move(info));
        }
    } catch (const zor::base::Exception& e) {
        m_log.Error("Exception during CallLog Query: %s", e.GetDescription());
        // An error midway gives an empty list rather than a partial one.
        result.clear();
    }
    return result;
}

// Expects the caller to hold the lock, as Frame and GetCallLogIDByCallID do. Throws for no match
// as well as for more than one, so a returned id belongs to a single row.
long long CallLog::LookUp(const std::string& callID) {
    std::vector<std::int64_t> ids;
    m_context->GetDatabase().GetObjectIDs(ids, "select ID from CallInfo where callID = ?",
                                          std::string_view(callID));
    if (ids.size() > 1) {
        throw zor::db::Exception("CallID is not unique within CallInfo table",
                                 zor::sqlite::CPPSQLITE_ERROR);
    }
    if (ids.empty()) {
        throw zor::db::RecordNotFoundException();
    }
    return ids.front();
}

// Returns 0 for an unknown call ID, a duplicate one and a database error alike. A call whose first
// save is still queued has no row yet and also gives 0.
long long CallLog::GetCallLogIDByCallID(const std::string& callID) {
    const ReadHeld held(*this);
    m_log.Trace("%s", "GetCallLogIDByCallID");
    if (!m_context) {
        return 0;
    }
    try {
        return LookUp(callID);
    } catch (const zor::db::RecordNotFoundException&) {
        m_log.Error("%s", "Record not found");
    } catch (const zor::base::Exception& e) {
        m_log.Error("%s", e.GetDescription());
    }
    return 0;
}

// True means the delete was queued, not that a row existed or has gone.
bool CallLog::DeleteCallLog(long long id) {
    m_log.Trace("%s Callog ID = %lld", "DeleteCallLog", id);
    if (!Answers()) {
        return false;
    }
    Queue(std::make_shared<DeleteCallLogAsync>(this, id));
    return true;
}

bool CallLog::DeleteCallLog(const std::string& callID) {
    if (!Answers()) {
        return false;
    }
    const long long id = GetCallLogIDByCallID(callID);
    return id != 0 && DeleteCallLog(id);
}

void CallLog::UpdateSynchronizationPending(long long id, bool pending) {
    if (Answers()) {
        Queue(std::make_shared<UpdateSynchronizationPendingAsync>(this, id, pending));
    }
}

void CallLog::UpdateSynchronizationPending(const std::string& callID, bool pending) {
    if (!Answers()) {
        return;
    }
    if (const long long id = GetCallLogIDByCallID(callID); id != 0) {
        UpdateSynchronizationPending(id, pending);
    }
}

void CallLog::UpdateMetaData(long long id, const std::string& metaData) {
    if (Answers()) {
        Queue(std::make_shared<UpdateMetaDataAsync>(this, id, metaData));
    }
}

void CallLog::UpdateMetaData(const std::string& callID, const std::string& metaData) {
    if (!Answers()) {
        return;
    }
    if (const long long id = GetCallLogIDByCallID(callID); id != 0) {
        UpdateMetaData(id, metaData);
    }
}

// A null record returns without calling `done`. Otherwise the outcome goes to the dispatcher
// current on this thread, or comes on the write thread if there is none.
void CallLog::SaveOrUpdate(const std::shared_ptr<EndpointObject::CallInfo>& record,
                           std::int64_t rowId, Completion done) {
    if (!record) {
        return;
    }
    // The live record goes on changing on this thread; the job saves a copy
    // and lives in the copy's pooled storage.
    CopyPool::Lease lease = m_copies.Take(*record);
    std::shared_ptr<Action> job = std::allocate_shared<SaveOrUpdateAsync>(
        lease.companion, this, CallLogRecord{rowId, std::move(lease.info)}, std::move(done),
        zor::net::IOChannelDispatcher::GetCurrentDispatcher());
    Queue(std::move(job));
}

// True also when there was nothing to save; the outcome of the save itself is not reported, as no
// Completion is passed.
bool CallLog::SaveOrUpdate(const CallLogRecord& record) {
    if (record.info) {
        SaveOrUpdate(record.info, record.id, nullptr);
    }
    return true;
}

bool CallLog::SaveOrUpdate(const zor::base::json::Object& properties) {
    const zor::base::json::Value id = properties.get("CALL_LOG_OBJECT_ID");
    const zor::base::json::Value call = properties.get("CallInfo");
    if (!id.isInteger() || !call.isObject()) {
        return true;
    }
    const zor::base::json::Object callInfo = call.asObject();
    // The call ID is required because a save with object id 0 finds its row through it. Properties
    // that lack it are skipped, and the result is still true.
    if (!callInfo.get("CALL_INFO_CALL_ID").isString()) {
        return true;
    }
    // Read on this thread: the job owns the record and shares nothing of
    // the caller's JSON.
    auto info = std::make_shared<EndpointObject::CallInfo>(zor::medialib::StreamSupportPolicy());
    EndpointObject::SetCallInfoPropertyValues(*info, callInfo);
    // No callback is passed, so no dispatcher is needed either. This record is allocated here and
    // not taken from the pool.
    Queue(std::make_shared<SaveOrUpdateAsync>(this, CallLogRecord{id.asInteger().get(), info},
                                              nullptr, nullptr));
    return true;
}

}  // namespace calllog
