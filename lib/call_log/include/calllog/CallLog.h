#pragma once

// The endpoint's call history: counts, dates, limits and pages of stored
// calls answered on the caller's thread, and every change run as a job on the
// call log's own write thread "CallLogActionQueue".

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calllog/CallLogRecord.h"
#include "calllog/CallLogStorage.h"
#include "calllog/Context.h"
#include "calllog/CopyPool.h"
#include "calllog/ICallLog.h"
#include "zor/base/ActivePushQueue.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/Semaphore.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"
#include "zor/log/Category.h"

namespace zor::net {
class IOChannelDispatcher;
}

namespace calllog {

// Locks, always taken in this order: the call log's (recursive; queries hold
// it around their statements, jobs for their whole run, a purge for each
// batch), the settings', the event manager's, the record cache's, the action
// queue's. The queue's lock is never held while a job runs; the gate that
// counts waiting queries is held alone or last.
class CallLog : public ICallLog {
public:
    class Action;
    class PurgeAsync;
    class RemoveByMaxAgeAsync;
    class RemoveByMaxEntriesAsync;
    class DeleteCallLogAsync;
    class UpdateSynchronizationPendingAsync;
    class UpdateMetaDataAsync;
    class SaveOrUpdateAsync;

    // Opens (or creates) the database at `path`; a database failure leaves as
    // its zor::db::Exception. The write thread waits for Start. With
    // `recordOnly` the history answers nothing and changes nothing; saving
    // still works.
    CallLog(const std::string& path, zor::base::SettingsIO& settings, bool recordOnly);
    // Terminates.
    ~CallLog() override;
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // Starts the write thread; jobs queued before run first, in order.
    void Start();
    // Drops the jobs not started, lets the running one finish and ends the
    // write thread. Queries keep working; later jobs are never run.
    void Terminate();

    // True from Start until Terminate.
    bool IsRunning() const { return m_queue.IsRunning(); }
    // The database, limits and events the call log works on.
    const std::shared_ptr<Context>& GetContext() const { return m_context; }

    // Handlers hear of every change on the write thread, after the record
    // cache.
    EventManager& GetEventManager() { return m_context->GetEventManager(); }

    // Each queues the age clean-up first; 0 (the zero time) with recordOnly.
    // Database failures pass as zor::db::Exception.
    long long GetEntries();
    long long GetInboundCalls();
    long long GetOutboundCalls();
    long long GetMissedCalls();
    // The earliest and latest start of the calls that have one; the zero time
    // when none has.
    zor::base::NtpTime GetOldestEntryDate();
    zor::base::NtpTime GetNewestEntryDate();

    long GetMaxEntries();
    long GetMaxAge();
    // Stores the given limits and queues their clean-ups; false with
    // recordOnly or when the store refused a value (the clean-up then uses
    // the value it still holds).
    bool Set(const std::optional<long>& maxEntries, const std::optional<long>& maxAge);
    // Queue the clean-up of a limit above 0.
    void RemoveByMaxEntries();
    void RemoveByMaxAge();
    void Cleanup();
    // Queues the removal of every call: kPurgeBatch calls a transaction,
    // queries answered between them; the removed calls are announced in one
    // list.
    bool Purge();
    static constexpr std::size_t kPurgeBatch = 1000;
    // Runs `done` on the write thread between a purge's batches, without the
    // call log's lock, with the count of calls removed so far. Set before
    // the purge is queued.
    void OnPurgeBatch(std::function<void(std::size_t)> done);

    // Copies of the stored calls picked by `filter` (1 missed, 2 incoming, 4
    // outgoing, 8 ended and waiting for synchronization, else all) in
    // `sortOrder` (0/1 start ascending/descending, 2/3 remote display name,
    // else id), at most MaxEntries of them; each is attached to this call
    // log with its row id. Empty on a database failure.
    std::vector<std::shared_ptr<EndpointObject::CallInfo>> Query(int filter, int sortOrder);
    // The row id of the call (Call-ID compared without ASCII case); 0 when
    // there is none or more than one.
    long long GetCallLogIDByCallID(const std::string& callID);

    // ICallLog. The record is copied here, on the caller's thread; the job
    // saves the copy (by row id, else by Call-ID, else as a new row) and
    // `done` is posted to the caller's dispatcher (run on the write thread
    // when the caller has none), never after the call log is gone. That
    // dispatcher must outlive the write thread (Terminate).
    void SaveOrUpdate(const std::shared_ptr<EndpointObject::CallInfo>& record, std::int64_t rowId,
                      Completion done) override;
    // The same for a stored record (its id 0 until stored), without a
    // completion; true.
    bool SaveOrUpdate(const CallLogRecord& record);
    // The same for a call given as JSON: "CALL_LOG_OBJECT_ID" (0 looks the
    // call up by its Call-ID) and "CallInfo", the call's properties with its
    // "CALL_INFO_CALL_ID", read here into a record of its own. Without
    // either key nothing is saved; true.
    bool SaveOrUpdate(const zor::base::json::Object& properties);
    void UpdateMetaData(long long id, const std::string& metaData) override;
    void UpdateSynchronizationPending(long long id, bool pending) override;
    // False with recordOnly; by Call-ID also false, queuing nothing, when
    // the Call-ID is unknown.
    bool DeleteCallLog(long long id) override;
    bool DeleteCallLog(const std::string& callID) override;
    // By Call-ID: nothing when the Call-ID is unknown.
    void UpdateMetaData(const std::string& callID, const std::string& metaData);
    void UpdateSynchronizationPending(const std::string& callID, bool pending);

private:
    class Executive : public zor::base::ActivePushQueueConsumer<std::shared_ptr<Action>> {
    public:
        void OnConsume(std::shared_ptr<Action>& action) override;
    };

    bool Answers() const { return m_context && !m_context->IsRecordOnly(); }
    void Queue(std::shared_ptr<Action> action);
    // Throws zor::db::RecordNotFoundException or zor::db::Exception.
    long long LookUp(const std::string& callID);
    long long Count(const char* condition, int outbound);
    zor::base::NtpTime EntryDate(const char* sql);

    zor::log::Category& m_log;
    std::shared_ptr<Context> m_context;
    std::shared_ptr<CallLogStorage> m_storage;
    zor::base::MutexSemaphore m_lock;
    // Records for the caller's copies, topped up by the write thread.
    CopyPool m_copies;
    Executive m_executive;
    zor::base::ActivePushQueue<std::shared_ptr<Action>> m_queue;
    std::function<void(std::size_t)> m_purgeBatchDone;
    // Queries waiting for the lock and those done waiting, under m_gate:
    // a purge holds queries back while a batch waits for or holds the lock
    // (m_batchBy, the purging thread) and lets those waiting at its end in
    // before the next, so both take turns.
    class ReadHeld;
    void LetWaitingQueriesIn();
    void HoldBackQueries(bool hold);
    std::mutex m_gate;
    std::condition_variable m_gateChanged;
    long long m_waiting = 0;
    long long m_arrived = 0;
    std::thread::id m_batchBy;
    // Guards the completions posted to callers.
    zor::base::SafetyFlag m_safety;
};

}  // namespace calllog
