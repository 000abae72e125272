/*
 * Exercises a call log end to end: a job queue with one write thread changes an SQLite file, while
 * queries run on the caller's thread. The fixture starts a log on a file in a temporary directory
 * and registers a handler that records what the write thread announces. Because changes are only
 * queued, a test waits before it checks: Flush queues a deletion of a negative id and blocks until
 * that id is announced, and Save blocks on its completion. Results are then compared with the
 * recorded events and with the file as the sqlite3 program reads it. Tests with a lock on the file
 * or a handler that blocks or throws cover failing and stopping jobs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RecordingAppender.h"
#include "RefusingSettingsStore.h"
#include "SqliteCli.h"
#include "TestFiles.h"
#include "JsonText.h"
#include "ThreadNames.h"
#include "calllog/CallLog.h"
#include "calllog/db/RecordMapper.h"
#include "zor/base/SettingsIO.h"
#include "zor/db/Exception.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using calllog::CallLog;
using calllog::CallLogRecord;
using calllog::test::LockedFile;
using calllog::test::ReadOnlyCli;
using calllog::test::WriteCli;
using EndpointObject::CallInfo;
using zor::base::NtpTime;
using Ids = std::vector<long long>;

// Records every change; OnDelete of a negative id marks that the jobs
// queued before it have run.
class Events : public calllog::EventHandler {
public:
    void OnCreate(const CallLogRecord& r) override { Add(created, r.id); }
    void OnUpdate(const CallLogRecord& r) override { Add(updated, r.id); }
    void OnDelete(long long id) override {
        // Thrown before anything is recorded, so an id that fails here does not appear in deleted.
        if (id == throwOn)
            throw std::runtime_error("handler failed");
        if (id == blockOn) {
            // Waiting on m_changed gives up m_mutex, so the test thread can still call Get,
            // WaitBlocked and Release while the write thread is held here.
            std::unique_lock lock(m_mutex);
            blocked = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return released; });
        }
        // Add takes m_mutex itself, which is why the lock above ends with its block; still holding
        // it here would lock the same mutex twice.
        Add(deleted, id);
    }
    void OnDelete(const std::vector<long long>& ids) override {
        std::lock_guard lock(m_mutex);
        // An empty list is recorded too. Tests use that to tell a purge or clean-up that found
        // nothing from one that announced nothing.
        lists.push_back(ids);
        m_changed.notify_all();
    }
    // Waits until `n` lists were announced.
    void WaitLists(std::size_t n) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return lists.size() >= n; });
    }
    // Waits until the write thread announced the deletion of `id`.
    void WaitFor(long long id) {
        std::unique_lock lock(m_mutex);
        // Searches the whole history, so an id announced before the wait began ends it at once.
        m_changed.wait(lock, [&] {
            for (const long long d : deleted)
                if (d == id)
                    return true;
            return false;
        });
    }
    void WaitBlocked() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return blocked; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        released = true;
        m_changed.notify_all();
    }
    // The argument is only bound as a reference; the copy is made while m_mutex is held. Reading a
    // member directly would race with the write thread.
    template <class T>
    T Get(const T& member) {
        std::lock_guard lock(m_mutex);
        return member;
    }

    // Filled on the thread that announces, in order of announcement. Read them through Get while
    // jobs may be running.
    Ids created, updated, deleted;
    std::vector<Ids> lists;
    // throwOn and blockOn are read without the lock, so set them before queueing the job that is
    // to meet them.
    long long throwOn = 0;
    long long blockOn = 0;
    bool blocked = false;
    bool released = false;

private:
    void Add(Ids& to, long long id) {
        std::lock_guard lock(m_mutex);
        to.push_back(id);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// One call of the tables below.
struct Call {
    // The flags decide which time stamps MakeInfo sets; a missed call is one with outbound and
    // accepted false and ended true.
    bool outbound;
    bool accepted;
    bool ended;
    bool pending;
    std::int64_t start;  // seconds since 1970; 0 for none
    const char* name;
};

// Builds an unsaved record with one audio stream. In the row counts such a call adds one row to
// each of the first four numbers and two to each of the last two.
std::shared_ptr<CallInfo> MakeInfo(const Call& c, const std::string& callId) {
    auto info = std::make_shared<CallInfo>();
    info->callId = callId;
    info->outbound = c.outbound;
    info->synchronizationPending = c.pending;
    info->remoteDisplayName = c.name;
    // A start of 0 leaves startTime at its default, which the log treats as a call without a
    // start.
    if (c.start != 0)
        info->startTime = NtpTime::FromTimeT(c.start);
    // Accept and end are fixed instants in January 2027, so a call starting at k2037 ends before
    // it starts. The tests depend only on whether they are set, not on a duration.
    if (c.accepted)
        info->acceptTime = NtpTime::FromTimeT(1800000000);
    if (c.ended)
        info->endTime = NtpTime::FromTimeT(1800000100);
    auto stream =
        std::make_shared<EndpointObject::RTPStreamInfo>(zor::medialib::MEDIA_STREAM_AUDIO, 0);
    info->rtpInfo->SetItem(zor::medialib::MEDIA_STREAM_AUDIO, 0, stream);
    return info;
}

// Keeps the order of the query, so a comparison checks the sorting as well as the selection.
Ids RowIds(const std::vector<std::shared_ptr<CallInfo>>& infos) {
    Ids ids;
    for (const auto& info : infos)
        ids.push_back(info->callLogRowId);
    return ids;
}

// Owns one started call log per test. Members are destroyed in reverse order, so the log goes
// before the handler it calls, and the directory goes last.
class CallLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = std::make_unique<CallLog>(Db(), settings, false);
        // Registered before Start, so the first job already finds its handler.
        log->GetEventManager().AddHandler(&events);
        log->Start();
    }
    void TearDown() override {
        // A test may have reset the log itself to open another on the same file; it must then have
        // removed the handler first.
        if (log) {
            log->GetEventManager().RemoveHandler(&events);
            log.reset();
        }
        // Run after the log is gone, so the check sees the file as the log finally left it.
        EXPECT_EQ(ReadOnlyCli(Db(), "PRAGMA integrity_check;"), "ok\n");
    }
    std::string Db() const { return dir.Path("CallLog.db"); }
    // Waits for every job queued so far.
    void Flush() {
        // Marks run -1, -2, -3 and so on and match no row. Deleting a missing row is still
        // announced, and jobs run in the order queued, so the announcement proves that all earlier
        // jobs are done. Tests that use negative ids of their own pick ones far from these, such
        // as -50 and -100.
        const long long mark = --m_mark;
        ASSERT_TRUE(log->DeleteCallLog(mark));
        events.WaitFor(mark);
    }
    // Saves through the job and returns the row id the completion reports.
    std::int64_t Save(const std::shared_ptr<CallInfo>& info, std::int64_t rowId = 0) {
        // The promise lives on this stack and the completion refers to it, which holds only
        // because get below blocks until the completion has run. A job dropped by Terminate would
        // leave this waiting forever.
        std::promise<std::pair<bool, std::int64_t>> done;
        log->SaveOrUpdate(info, rowId, [&done](bool ok, std::int64_t id) {
            done.set_value({ok, id});
        });
        const auto result = done.get_future().get();
        EXPECT_TRUE(result.first);
        return result.second;
    }
    // Needs an empty table: the first call must get row id 1, the second 2, and so on. That lets
    // the tables of expected ids name calls by their position in the list.
    void SaveAll(const std::vector<Call>& calls) {
        for (std::size_t i = 0; i < calls.size(); ++i)
            ASSERT_EQ(Save(MakeInfo(calls[i], "call-" + std::to_string(i + 1))),
                      static_cast<std::int64_t>(i + 1));
    }
    std::string Counts() { return calllog::test::RowCounts(Db()); }
    // Calls 1 to `count` written by the sqlite3 program, each with one row in
    // every child table.
    void AddCalls(std::size_t count) {
        // The first row of the recursion is made before the limit is looked at, so count must be
        // at least 1; a count of 0 would still add call 1. The log takes no part in this, so no
        // creation is announced.
        std::string script = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                             "WHERE i<" +
                             std::to_string(count) +
                             ") INSERT INTO CallInfo(id, callID) SELECT i, 'bulk-'||i FROM n;";
        for (const char* table : {"SignalingInfo", "MediaInfo"})
            script += std::string("INSERT INTO ") + table + "(call_id) SELECT id FROM CallInfo;";
        script += "INSERT INTO StreamInfo(call_id, stream_type) SELECT id, 1 FROM CallInfo;";
        // One row per call here, unlike the two that a saved call gets, so one remaining bulk call
        // counts as 1|1|1|1|1|1.
        for (const char* table : {"StatisticsInfo", "TotalStatisticsInfo"})
            script +=
                std::string("INSERT INTO ") + table + "(call_id, type) SELECT id, 1 FROM CallInfo;";
        calllog::test::WriteCli(Db(), script);
    }

    zor::test::TempDir dir;
    // Stored in a file inside the temporary directory, so limits set by one test do not reach the
    // next.
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"))
            .CreateSubkeySettingsIO("CallLog");
    Events events;
    std::unique_ptr<CallLog> log;

private:
    // Counts down only, so no two flushes of a test wait for the same id.
    long long m_mark = 0;
};

// Seconds since 1970 at the start of a few days.
constexpr std::int64_t k2027 = 1798761600;   // 2027-01-01
constexpr std::int64_t k2030 = 1893456000;   // 2030-01-01
constexpr std::int64_t k2035a = 2051222400;  // 2035-01-01
constexpr std::int64_t k2035b = 2064355200;  // 2035-06-01
constexpr std::int64_t k2036 = 2087942400;   // 2036-03-01, after the NTP era's end
constexpr std::int64_t k2037 = 2114380800;   // 2037-01-01

// Starts, names and ids are arranged to give different orders: by start the ids are 5 3 6 2 4 1,
// by name 3 1 4 2 6 5. Only call 1 is missed, since 4 has not ended and 5 is outgoing.
const std::vector<Call> kSix = {
    {false, false, true, true, k2037, "b"},    // 1 missed, waiting
    {false, true, true, false, k2035b, "d"},   // 2 answered
    {true, true, true, true, k2030, "a"},      // 3 outgoing, waiting
    {false, false, false, false, k2036, "c"},  // 4 ringing
    {true, false, true, false, k2027, "f"},    // 5 outgoing, unanswered
    {false, true, false, true, k2035a, "e"},   // 6 talking, waiting
};

TEST_F(CallLogTest, QueryPicksByFilterAndSortsByOrder) {
    SaveAll(kSix);
    // Filters are whole values, not bits to combine: 1 is missed, 2 incoming, 4 outgoing, 8
    // waiting for synchronization and ended, which leaves out call 6. So 3 does not mean missed or
    // incoming; like 0 and -1 it picks everything. Sort 0 is oldest start first, 1 newest first, 2
    // and 3 the name up and down; 7 and -1 give the order of ids.
    const struct {
        int filter;
        int sort;
        Ids ids;
    } cases[] = {
        {1, 7, {1}},
        {2, 7, {1, 2, 4, 6}},
        {4, 7, {3, 5}},
        {8, 7, {1, 3}},
        {3, 7, {1, 2, 3, 4, 5, 6}},
        {0, 7, {1, 2, 3, 4, 5, 6}},
        {-1, 7, {1, 2, 3, 4, 5, 6}},
        {0, 0, {5, 3, 6, 2, 4, 1}},
        {0, 1, {1, 4, 2, 6, 3, 5}},
        {0, 2, {3, 1, 4, 2, 6, 5}},
        {0, 3, {5, 6, 2, 4, 1, 3}},
        {0, -1, {1, 2, 3, 4, 5, 6}},
        {2, 1, {1, 4, 2, 6}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RowIds(log->Query(c.filter, c.sort)), c.ids)
            << "filter " << c.filter << " sort " << c.sort;
    }
    const auto all = log->Query(0, 7);
    ASSERT_EQ(all.size(), 6u);
    // A queried record points back at the log that answered, which is what lets it save or update
    // itself later.
    EXPECT_EQ(all[0]->callLog, log.get());
    EXPECT_EQ(all[0]->remoteDisplayName, "b");
    EXPECT_EQ(all[0]->callId, "call-1");
    // This start lies beyond the point where NTP's 32-bit seconds wrap, so it checks that the era
    // survives storing and reading.
    EXPECT_EQ(all[3]->startTime, NtpTime::FromTimeT(k2036));

    EXPECT_EQ(log->GetEntries(), 6);
    EXPECT_EQ(log->GetInboundCalls(), 4);
    EXPECT_EQ(log->GetOutboundCalls(), 2);
    EXPECT_EQ(log->GetMissedCalls(), 1);
}

TEST_F(CallLogTest, OldestAndNewestAreTheExtremeStartsOfCallsThatHaveOne) {
    // An empty log answers with the default time rather than failing.
    EXPECT_EQ(log->GetOldestEntryDate(), NtpTime());
    EXPECT_EQ(log->GetNewestEntryDate(), NtpTime());
    // Call y has no start; were it counted as time zero, it would be the oldest entry.
    SaveAll({{false, false, true, false, k2037, "x"},
             {false, false, true, false, 0, "y"},
             {false, false, true, false, k2035a, "z"}});
    EXPECT_EQ(log->GetOldestEntryDate(), NtpTime::FromTimeT(k2035a));
    EXPECT_EQ(log->GetNewestEntryDate(), NtpTime::FromTimeT(k2037));
}

TEST_F(CallLogTest, SizeLimitBoundsQueriesAndRemovesTheOldestIds) {
    std::vector<Call> ten;
    // Starts alternate around k2030 and move outwards: id 10 is 9000 seconds after it, id 8 is
    // 7000, id 6 is 5000, while id 9 is 8000 before. Order by id and order by start therefore
    // disagree.
    for (int i = 0; i < 10; ++i)
        ten.push_back({false, true, true, false, k2030 + (i % 2 ? 1000 : -1000) * i, "n"});
    SaveAll(ten);
    {
        // A second call log on the file whose jobs never run.
        CallLog idle(Db(), settings, false);
        // Set stores the limit at once and leaves the removal to a job. As this log is never
        // started, the queries below show the limit alone: the rows are sorted first and then cut
        // to three.
        ASSERT_TRUE(idle.Set(3, std::nullopt));
        EXPECT_EQ(idle.GetMaxEntries(), 3);
        EXPECT_EQ(RowIds(idle.Query(0, 1)), (Ids{10, 8, 6}));
        EXPECT_EQ(RowIds(idle.Query(0, 7)), (Ids{1, 2, 3}));
    }
    ASSERT_TRUE(log->Set(3, std::nullopt));
    Flush();
    // Removal goes by id, not by start: id 6 is dropped although it started later than id 9, which
    // stays. The seven ids come in a single list.
    EXPECT_EQ(events.Get(events.lists), (std::vector<Ids>{{1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(Counts(), "3|3|3|3|6|6\n");
    EXPECT_EQ(RowIds(log->Query(0, 7)), (Ids{8, 9, 10}));
    log->Cleanup();
    Flush();
    // A clean-up that finds nothing to remove still announces an empty list.
    EXPECT_EQ(events.Get(events.lists), (std::vector<Ids>{{1, 2, 3, 4, 5, 6, 7}, {}}));
}

TEST_F(CallLogTest, AgeLimitRemovesOnlyCallsStartedBeforeTheCutOff) {
    const std::int64_t now = NtpTime::SystemNow().getTime();
    // With a limit of 30 days the cut-off falls between the first two calls. The third has no
    // start and must be kept, not taken for a very old one.
    SaveAll({{false, true, true, false, now - 40 * 86400, "old"},
             {false, true, true, false, now - 10 * 86400, "recent"},
             {false, true, true, false, 0, "no start"}});
    EXPECT_EQ(log->GetMaxAge(), 0);
    EXPECT_EQ(log->GetEntries(), 3);  // no limit: nothing queued
    ASSERT_TRUE(log->Set(std::nullopt, 30));
    Flush();
    EXPECT_EQ(events.Get(events.lists), (std::vector<Ids>{{1}}));
    EXPECT_EQ(Counts(), "2|2|2|2|4|4\n");
    // Every read queues the clean-up again.
    EXPECT_EQ(log->GetEntries(), 2);
    Flush();
    EXPECT_EQ(events.Get(events.lists), (std::vector<Ids>{{1}, {}}));
    // An age too large for any time removes nothing.
    ASSERT_TRUE(log->Set(std::nullopt, 2000000000L));
    Flush();
    EXPECT_EQ(log->GetEntries(), 2);
}

TEST_F(CallLogTest, PurgeRemovesEveryCallWithItsRows) {
    // Purging an empty log is legal and is announced as an empty list, the first of the two
    // expected below.
    ASSERT_TRUE(log->Purge());
    Flush();
    SaveAll({kSix[0], kSix[1]});
    ASSERT_TRUE(log->Purge());
    Flush();
    EXPECT_EQ(events.Get(events.lists), (std::vector<Ids>{{}, {1, 2}}));
    EXPECT_EQ(Counts(), "0|0|0|0|0|0\n");
    EXPECT_TRUE(log->Query(0, 0).empty());
}

// Ids 1 to n.
Ids OneTo(std::size_t n) {
    Ids ids;
    for (std::size_t i = 1; i <= n; ++i)
        ids.push_back(static_cast<long long>(i));
    return ids;
}

TEST_F(CallLogTest, QueriesAnswerBetweenAPurgesBatchesAndOneListNamesEveryCall) {
    // Two full batches and one call over make three batches, so the callback runs twice: it comes
    // between batches and not after the last one.
    constexpr std::size_t kCalls = 2 * CallLog::kPurgeBatch + 1;
    AddCalls(kCalls);
    std::vector<std::size_t> removed;
    std::vector<long long> counted;
    log->OnPurgeBatch([&](std::size_t done) {
        removed.push_back(done);
        // Another thread's query gets the lock while the purge waits here;
        // holding it through the purge would leave the query hanging.
        auto answer = std::make_shared<std::promise<long long>>();
        // The promise is shared with the query thread because that thread may be detached after a
        // time-out and still set its answer once this callback has returned.
        std::future<long long> counting = answer->get_future();
        std::thread query([this, answer] { answer->set_value(log->GetEntries()); });
        // A purge that kept the lock would block the query for good; the time limit turns that
        // into a failure instead of a hanging test.
        if (counting.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the query waited for the purge";
            query.detach();
            return;
        }
        query.join();
        counted.push_back(counting.get());
    });
    ASSERT_TRUE(log->Purge());
    // The callback fills removed and counted on the write thread. The flush mark is announced
    // after the purge is over, so both are complete when read.
    Flush();
    EXPECT_EQ(removed, (std::vector<std::size_t>{CallLog::kPurgeBatch, 2 * CallLog::kPurgeBatch}));
    // One batch and one call are left after the first batch, a single call after the second.
    EXPECT_EQ(counted, (std::vector<long long>{kCalls - CallLog::kPurgeBatch,
                                               kCalls - 2 * CallLog::kPurgeBatch}));
    EXPECT_EQ(events.Get(events.lists), (std::vector<Ids>{OneTo(kCalls)}));
    EXPECT_EQ(Counts(), "0|0|0|0|0|0\n");
}

TEST_F(CallLogTest, DeletionByCallIdQueuesOnlyForAKnownCall) {
    SaveAll({kSix[0], kSix[1]});
    // An unknown Call-ID is refused at the call itself, so no job is queued and nothing is
    // announced for it. A known one is found regardless of case, as CALL-2 shows, and is announced
    // by its row id.
    EXPECT_FALSE(log->DeleteCallLog(std::string("unknown")));
    EXPECT_TRUE(log->DeleteCallLog(std::string("CALL-2")));
    EXPECT_TRUE(log->DeleteCallLog(77));  // no such row: nothing removed, still announced
    Flush();
    EXPECT_EQ(events.Get(events.deleted), (Ids{2, 77, -1}));
    EXPECT_EQ(Counts(), "1|1|1|1|2|2\n");
}

TEST_F(CallLogTest, CallIdsThatDifferOnlyInCaseAreNoAnswer) {
    SaveAll({kSix[0], kSix[1]});
    EXPECT_EQ(log->GetCallLogIDByCallID("CALL-1"), 1);
    // Now both rows match without regard to case. The look-up then answers 0 even for call-1,
    // which row 1 holds letter for letter: an exact match gets no preference.
    WriteCli(Db(), "update CallInfo set callID='CALL-1' where id=2;");
    EXPECT_EQ(log->GetCallLogIDByCallID("call-1"), 0);
    EXPECT_EQ(log->GetCallLogIDByCallID("nothing"), 0);
}

TEST_F(CallLogTest, ACallGivenAsJsonIsSavedByItsIdOrCallId) {
    // A fragment, not a document: it lacks the opening brace and ends with one brace more than it
    // opens, so that a prefix with the object id completes it.
    const std::string call = R"("CallInfo": {
        "CALL_INFO_CALL_ID": "json-1", "CALL_INFO_TYPE": "1", "CALL_INFO_START_TIME": 0,
        "CALL_INFO_ACCEPT_TIME": 0, "CALL_INFO_END_TIME": 1800000100,
        "CALL_INFO_REMOTE_DISPLAY_NAME": "Jay",
        "CALL_INFO_RTP_INFO": {"CallRTPStreamInfo": [
            {"CALL_RTP_STREAM_INFO_MEDIA_TYPE": "Audio", "CALL_RTP_STREAM_INFO_LOCAL_RTP_PORT": 4000,
             "CALL_RTP_STREAM_INFO_TOTAL_SENDING": {"CALL_RTP_TOTAL_INFO_WIRE_BYTES": 4294968320,
                                                    "CALL_RTP_TOTAL_INFO_PAYLOAD_BYTES": 1048576}},
            {"CALL_RTP_STREAM_INFO_MEDIA_TYPE": "FECC", "CALL_RTP_STREAM_INFO_LOCAL_RTP_PORT": 2}]}}})";
    // Without an id, a Call-ID or a CallInfo object nothing is saved.
    for (const char* json : {R"({"CallInfo": {"CALL_INFO_CALL_ID": "json-0"}})",
                             R"({"CALL_LOG_OBJECT_ID": "0", "CallInfo": {"CALL_INFO_CALL_ID": "x"}})",
                             R"({"CALL_LOG_OBJECT_ID": 0, "CallInfo": {"CALL_INFO_TYPE": 1}})",
                             R"({"CALL_LOG_OBJECT_ID": 0, "CallInfo": {}})",
                             R"({"CALL_LOG_OBJECT_ID": 0, "CallInfo": "json-0"})"}) {
        // The return value is true even for these inputs, so only the row counts after the flush
        // show that nothing was stored.
        EXPECT_TRUE(log->SaveOrUpdate(zor::test::ParseJson(json))) << json;
    }
    Flush();
    EXPECT_EQ(Counts(), "0|0|0|0|0|0\n");

    EXPECT_TRUE(log->SaveOrUpdate(zor::test::ParseJson("{\"CALL_LOG_OBJECT_ID\": 0, " + call)));
    Flush();
    EXPECT_EQ(events.Get(events.created), (Ids{1}));
    // The wrongly typed call type keeps outbound; audio, video and secondary
    // video are stored, FECC is not; byte counts give KiB from all 64 bits.
    EXPECT_EQ(Counts(), "1|1|1|3|6|6\n");
    EXPECT_EQ(ReadOnlyCli(Db(), "select callID, outbound, remoteDisplayName from CallInfo;"),
              "json-1|1|Jay\n");
    EXPECT_EQ(ReadOnlyCli(Db(), "select stream_type, initialized, localPort from StreamInfo "
                                "order by stream_type;"),
              "1|1|4000\n2|0|0\n3|0|0\n");
    // 4294968320 bytes are 4294967296 + 1024, or 4194305 KiB. Cut to 32 bits the count would be
    // 1024 bytes and give 1.
    EXPECT_EQ(ReadOnlyCli(Db(), "select WireKBytes, PayloadKBytes from TotalStatisticsInfo where "
                                "WireKBytes > 0;"),
              "4194305|1024\n");
    auto stored = log->Query(0, 7);
    ASSERT_EQ(stored.size(), 1u);
    // A start of 0 is stored as the real instant 1970-01-01, while an accept time of 0 comes back
    // as not set.
    EXPECT_EQ(stored[0]->startTime, NtpTime::FromTimeT(0));
    EXPECT_EQ(stored[0]->acceptTime, NtpTime());
    EXPECT_EQ(stored[0]->endTime, NtpTime::FromTimeT(1800000100));
    // Never accepted and ended, but outgoing, so it does not count as missed.
    EXPECT_EQ(log->GetMissedCalls(), 0);

    // Id 0 finds the row by its Call-ID; a given id names the row.
    std::string renamed = call;
    // The quoted text "1" becomes the number 0, which is a valid type and makes the call incoming.
    // The Call-ID json-1 is untouched, because there no quote stands directly before the 1.
    renamed.replace(renamed.find("\"1\""), 3, "0");
    EXPECT_TRUE(log->SaveOrUpdate(zor::test::ParseJson("{\"CALL_LOG_OBJECT_ID\": 0, " + renamed)));
    renamed.replace(renamed.find("Jay"), 3, "Kay");
    EXPECT_TRUE(log->SaveOrUpdate(zor::test::ParseJson("{\"CALL_LOG_OBJECT_ID\": 1, " + renamed)));
    Flush();
    EXPECT_EQ(events.Get(events.updated), (Ids{1, 1}));
    EXPECT_EQ(ReadOnlyCli(Db(), "select id, outbound, remoteDisplayName from CallInfo;"),
              "1|0|Kay\n");
    EXPECT_EQ(Counts(), "1|1|1|3|6|6\n");
    // Incoming, never accepted and ended: missed.
    EXPECT_EQ(log->GetMissedCalls(), 1);
}

TEST_F(CallLogTest, HostileTextsAreStoredVerbatim) {
    // The length is given because the text holds a zero byte; built from the literal alone the
    // string would end there. The quote and the dashes would end or comment out a statement if the
    // text were pasted into SQL.
    const std::string callId("a';--\0;b", 8);
    const std::string meta("m'); drop table CallInfo;--\0x", 29);
    auto info = MakeInfo(kSix[0], callId);
    info->metaData = meta;
    ASSERT_EQ(Save(info), 1);
    // Read as hex so that the bytes after the zero byte show in the program's output.
    EXPECT_EQ(ReadOnlyCli(Db(), "select hex(callID), hex(metaData) from CallInfo;"),
              "61273B2D2D003B62|6D27293B2064726F70207461626C652043616C6C496E666F3B2D2D0078\n");
    EXPECT_EQ(log->GetCallLogIDByCallID(callId), 1);
    log->UpdateMetaData(callId, std::string("'\0--", 4));
    log->UpdateSynchronizationPending(callId, false);
    Flush();
    EXPECT_EQ(ReadOnlyCli(Db(), "select hex(metaData), synchronizationPending from CallInfo;"),
              "27002D2D|0\n");
    EXPECT_TRUE(log->DeleteCallLog(callId));
    Flush();
    EXPECT_EQ(Counts(), "0|0|0|0|0|0\n");
}

TEST_F(CallLogTest, CachedRecordIsServedUntilItsRowChanges) {
    auto info = MakeInfo(kSix[0], "cached");
    const std::int64_t id = Save(info);
    ASSERT_EQ(log->Query(0, 7).at(0)->remoteDisplayName, "b");
    // Changed behind the call log's back: the cached record is still served.
    WriteCli(Db(), "update CallInfo set remoteDisplayName='behind';");
    EXPECT_EQ(log->Query(0, 7).at(0)->remoteDisplayName, "b");
    // A save replaces it with the saved copy.
    info->remoteDisplayName = "second";
    Save(info, id);
    // No flush is needed: the handler is told of the change before the completion that Save waits
    // for.
    EXPECT_EQ(events.Get(events.updated), (Ids{id}));
    EXPECT_EQ(log->Query(0, 7).at(0)->remoteDisplayName, "second");
    // A metadata change drops it: the next query reads the row.
    WriteCli(Db(), "update CallInfo set remoteDisplayName='reread';");
    log->UpdateMetaData(id, "meta");
    Flush();
    const auto back = log->Query(0, 7);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->remoteDisplayName, "reread");
    EXPECT_EQ(back[0]->metaData, "meta");
    // A query hands out copies: changing one changes neither the cache nor the row.
    back[0]->remoteDisplayName = "mine";
    EXPECT_EQ(log->Query(0, 7).at(0)->remoteDisplayName, "reread");
    // A record read back saves by its row id, as a copy taken at the call.
    EXPECT_TRUE(log->SaveOrUpdate(CallLogRecord{id, back[0]}));
    // The job may not have run yet. The row still gets "mine", as the save took its copy when it
    // was called.
    back[0]->remoteDisplayName = "changed after";
    Flush();
    EXPECT_EQ(ReadOnlyCli(Db(), "select count(*), remoteDisplayName from CallInfo;"), "1|mine\n");
    EXPECT_EQ(log->Query(0, 7).at(0)->remoteDisplayName, "mine");
}

// Completions go to a dispatcher that outlives the write thread: a test's
// dispatcher goes after this.
struct EndsWriteThread {
    CallLog& log;
    // An instance must be declared after the dispatcher, so that it is destroyed first and no
    // completion is posted to a dispatcher that is gone.
    ~EndsWriteThread() { log.Terminate(); }
};

TEST_F(CallLogTest, CompletionReachesTheCallersDispatcherAndTheRecordKeepsItsRow) {
    auto dispatcher = zor::net::IOChannelDispatcher::Create("Caller", zor::base::Thread::Normal);
    const EndsWriteThread ends{*log};
    auto info = MakeInfo(kSix[0], "live");
    info->callLog = log.get();
    std::promise<bool> onCaller;
    std::promise<void> handed;
    // The live record is touched only on the dispatcher's thread from here on. The completion that
    // fills in its row id runs there too, so the record needs no lock.
    dispatcher->Post([&] {
        info->SaveOrUpdateCallLog(info);
        // The job saves the record as it was when handed over.
        info->remoteDisplayName = "changed after";
        handed.set_value();
    });
    handed.get_future().get();
    Flush();
    // The flush above means the save is done and its completion already posted, so this job runs
    // behind it and can expect the row id.
    dispatcher->Post([&] {
        const bool stored = info->callLogRowId == 1;
        info->SetMetaData("by row id");
        info->SetSynchronizationPending(false);
        // Only now are both updates queued, ahead of the flush.
        onCaller.set_value(stored);
    });
    ASSERT_TRUE(onCaller.get_future().get());
    Flush();
    EXPECT_EQ(ReadOnlyCli(Db(),
                          "select id, remoteDisplayName, metaData, synchronizationPending "
                          "from CallInfo;"),
              "1|b|by row id|0\n");
    // Saved again with its row id: an update, not a second row.
    std::promise<void> again;
    dispatcher->Post([&] {
        info->SaveOrUpdateCallLog(info);
        again.set_value();
    });
    again.get_future().get();
    Flush();
    EXPECT_EQ(events.Get(events.updated), (Ids{1}));
    EXPECT_EQ(ReadOnlyCli(Db(), "select count(*), remoteDisplayName from CallInfo;"),
              "1|changed after\n");
}

TEST_F(CallLogTest, ARecordOnlyLogSavesButAnswersAndChangesNothing) {
    SaveAll({kSix[0]});
    // Removed by hand because the log is reset here; TearDown then finds no log and skips both
    // steps.
    log->GetEventManager().RemoveHandler(&events);
    log.reset();
    CallLog only(Db(), settings, true);
    only.GetEventManager().AddHandler(&events);
    only.Start();
    // From here to the metadata update, every read answers zero, the default time or an empty
    // list, and every change is refused, although the file holds a call.
    EXPECT_EQ(only.GetEntries(), 0);
    EXPECT_EQ(only.GetInboundCalls(), 0);
    EXPECT_EQ(only.GetOutboundCalls(), 0);
    EXPECT_EQ(only.GetMissedCalls(), 0);
    EXPECT_EQ(only.GetOldestEntryDate(), NtpTime());
    EXPECT_EQ(only.GetNewestEntryDate(), NtpTime());
    EXPECT_EQ(only.GetMaxEntries(), 0);
    EXPECT_EQ(only.GetMaxAge(), 0);
    EXPECT_TRUE(only.Query(0, 0).empty());
    EXPECT_FALSE(only.Set(1, 1));
    EXPECT_FALSE(only.Purge());
    EXPECT_FALSE(only.DeleteCallLog(1));
    EXPECT_FALSE(only.DeleteCallLog(std::string("call-1")));
    only.UpdateMetaData(1, "no");
    // Finding a row id by Call-ID still works, unlike the other reads.
    EXPECT_EQ(only.GetCallLogIDByCallID("call-1"), 1);
    std::promise<std::int64_t> saved;
    only.SaveOrUpdate(MakeInfo(kSix[1], "call-2"), 0,
                      [&](bool, std::int64_t id) { saved.set_value(id); });
    EXPECT_EQ(saved.get_future().get(), 2);
    // Ends the write thread before the handler is removed, so no job is left to call it.
    only.Terminate();
    only.GetEventManager().RemoveHandler(&events);
    // Id 1 was announced by the first log and 2 by the record-only one; the same handler served
    // both.
    EXPECT_EQ(events.Get(events.created), (Ids{1, 2}));
    EXPECT_EQ(ReadOnlyCli(Db(), "select count(*), max(metaData) from CallInfo;"), "2|\n");
}

TEST_F(CallLogTest, ARefusedLimitIsReportedAndTheStoredOneApplies) {
    zor::base::SettingsIO refusing(std::make_unique<zor::test::RefusingSettingsStore>("refusing"));
    CallLog other(dir.Path("Other.db"), refusing, false);
    EXPECT_FALSE(other.Set(3, std::nullopt));
    EXPECT_FALSE(other.Set(std::nullopt, 3));
    EXPECT_EQ(other.GetMaxEntries(), 0);
    EXPECT_EQ(other.GetMaxAge(), 0);
    // TearDown checks only the fixture's own file, so this second one is checked here.
    EXPECT_EQ(ReadOnlyCli(dir.Path("Other.db"), "PRAGMA integrity_check;"), "ok\n");
}

// The messages of "calllog.CallLog" at error priority while it lives.
class ErrorLines {
public:
    ErrorLines() : m_category(zor::log::Category::GetInstance("calllog.CallLog")) {
        auto recorder = std::make_unique<zor::log::test::RecordingAppender>(
            zor::log::Priority::Error, "calllog-errors");
        // The category takes ownership below; the plain pointer is kept to read the messages and
        // is valid only until the destructor removes the appender.
        m_appender = recorder.get();
        m_category.AddAppender(std::move(recorder));
        m_category.SetPriority(zor::log::Priority::Error);
    }
    ~ErrorLines() {
        // Categories are shared by name across the process, so the appender and the priority must
        // not stay behind for later tests. Removal goes by the type name given at construction.
        m_category.remove_appender_by_type("calllog-errors");
        m_category.SetPriority(zor::log::Priority::NotSet);
    }
    std::vector<std::string> Messages() const { return m_appender->Messages(); }

private:
    zor::log::Category& m_category;
    zor::log::test::RecordingAppender* m_appender;
};

TEST_F(CallLogTest, AFailingJobIsLoggedAndTheWriteThreadGoesOn) {
    ErrorLines errors;
    // Chosen far from the marks of Flush, so that no flush in this test meets it.
    events.throwOn = -100;
    ASSERT_TRUE(log->DeleteCallLog(-100));
    // Each save waits for its completion, so getting past this line already proves that the write
    // thread survived the exception.
    SaveAll({kSix[0]});
    Flush();
    EXPECT_EQ(errors.Messages(), std::vector<std::string>{"Cannot delete CallLog: handler failed"});
    EXPECT_EQ(events.Get(events.created), (Ids{1}));
}

TEST_F(CallLogTest, JobsRunOnTheirOwnThreadFromStartToTerminate) {
    // The kernel keeps 15 characters of "CallLogActionQueue"; a job has
    // run once the thread has its name.
    Flush();
    EXPECT_EQ(zor::base::test::CountThreadsNamed("CallLogActionQu"), 1);
    // Constructing a log opens its file but starts no thread; the count of 1 below is still that
    // of the fixture's log.
    CallLog idle(dir.Path("Idle.db"), settings, false);
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(zor::base::test::CountThreadsNamed("CallLogActionQu"), 1);
    log->Terminate();
    EXPECT_FALSE(log->IsRunning());
    EXPECT_EQ(zor::base::test::CountThreadsNamed("CallLogActionQu"), 0);
    EXPECT_EQ(ReadOnlyCli(dir.Path("Idle.db"), "PRAGMA integrity_check;"), "ok\n");
}

// The write thread runs one job and holds it while the test acts.
TEST_F(CallLogTest, TerminateDropsTheQueuedJobsAndWaitsForTheRunningOne) {
    events.blockOn = -50;
    ASSERT_TRUE(log->DeleteCallLog(-50));
    // Makes sure the job is running and not merely queued, as Terminate would drop it otherwise.
    events.WaitBlocked();
    for (int i = 0; i < 3; ++i)
        log->SaveOrUpdate(MakeInfo(kSix[0], "dropped-" + std::to_string(i)), 0, nullptr);
    std::atomic<bool> returned{false};
    // Needs a thread of its own: Terminate returns only when the running job ends, and this test
    // must release that job.
    std::thread terminating([&] {
        log->Terminate();
        returned = true;
    });
    // Terminate has dropped the three once the queue stops running.
    while (log->IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The queue has stopped, yet Terminate is still waiting for the held job, which cannot end
    // before Release.
    EXPECT_FALSE(returned.load());
    events.Release();
    terminating.join();
    EXPECT_EQ(events.Get(events.deleted), (Ids{-50}));
    EXPECT_TRUE(events.Get(events.created).empty());
    // Queries run on the caller's thread and keep answering after Terminate.
    EXPECT_EQ(log->GetEntries(), 0);
    // Later jobs are never run.
    log->SaveOrUpdate(MakeInfo(kSix[0], "late"), 0, nullptr);
    EXPECT_EQ(log->GetEntries(), 0);
}

// Real seconds against the sqlite3 program.
using CallLogRealPeer = CallLogTest;

TEST_F(CallLogRealPeer, ASaveWaitsForTheLockedFileThenSucceeds) {
    SaveAll({kSix[0]});
    const auto start = std::chrono::steady_clock::now();
    {
        LockedFile lock(Db(), dir.Path("held"));
        // Proves that the other program has taken the lock; otherwise the save could pass without
        // ever waiting.
        ASSERT_GE(zor::test::ModeOf(dir.Path("held")), 0);
        // Save returns while the lock object still exists, so the other program lets go by itself
        // and the write succeeds within its busy time-out.
        EXPECT_EQ(Save(MakeInfo(kSix[1], "waited")), 2);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(Counts(), "2|2|2|2|4|4\n");
}

TEST_F(CallLogRealPeer, AShortBusyTimeOutFailsTheJobWholeAndAnnouncesNothing) {
    SaveAll({kSix[0]});
    // Milliseconds. Short enough for both the purge and the save below to give up while the file
    // is still locked.
    log->GetContext()->GetDatabase().Connection().setBusyTimeout(50);
    ErrorLines errors;
    {
        LockedFile lock(Db(), dir.Path("held"));
        ASSERT_GE(zor::test::ModeOf(dir.Path("held")), 0);
        ASSERT_TRUE(log->Purge());
        std::promise<std::pair<bool, std::int64_t>> done;
        log->SaveOrUpdate(MakeInfo(kSix[1], "refused"), 0, [&](bool ok, std::int64_t id) {
            done.set_value({ok, id});
        });
        // A failed save still calls its completion, with false and id 0, so a waiting caller is
        // not left hanging.
        EXPECT_EQ(done.get_future().get(), std::make_pair(false, std::int64_t{0}));
    }
    Flush();
    EXPECT_EQ(errors.Messages(), (std::vector<std::string>{
                                     "Exception during CallLog Purge: SQLITE_BUSY[5]: "
                                     "database is locked",
                                     "Cannot save CallLog: SQLITE_BUSY[5]: database is locked"}));
    EXPECT_EQ(events.Get(events.created), (Ids{1}));
    // A purge that removed nothing because it failed announces no list at all, not even an empty
    // one.
    EXPECT_TRUE(events.Get(events.lists).empty());
    EXPECT_EQ(Counts(), "1|1|1|1|2|2\n");
    // Neither the connection nor the write thread is left in a failed state, and the refused save
    // used up no id.
    EXPECT_EQ(Save(MakeInfo(kSix[1], "after")), 2);
}

TEST_F(CallLogRealPeer, APurgeRefusedAfterItsFirstBatchAnnouncesTheCallsItRemoved) {
    // One call more than a batch: the first batch commits, and the second has exactly one call
    // left to fail on.
    AddCalls(CallLog::kPurgeBatch + 1);
    log->GetContext()->GetDatabase().Connection().setBusyTimeout(50);
    ErrorLines errors;
    // Set on the write thread by the callback and reset on this one; the wait for the announcement
    // below keeps the two apart.
    std::optional<LockedFile> lock;
    log->OnPurgeBatch([&](std::size_t) { lock.emplace(Db(), dir.Path("held")); });
    ASSERT_TRUE(log->Purge());
    // The list comes once the purge has given up. Releasing the lock earlier could let the second
    // batch through.
    events.WaitLists(1);
    lock.reset();
    Flush();
    EXPECT_EQ(errors.Messages(), (std::vector<std::string>{
                                     "Exception during CallLog Purge: SQLITE_BUSY[5]: "
                                     "database is locked"}));
    EXPECT_EQ(events.Get(events.lists), (std::vector<Ids>{OneTo(CallLog::kPurgeBatch)}));
    EXPECT_EQ(Counts(), "1|1|1|1|1|1\n");
    EXPECT_EQ(log->GetCallLogIDByCallID("bulk-" + std::to_string(CallLog::kPurgeBatch + 1)),
              static_cast<long long>(CallLog::kPurgeBatch + 1));
}

// Saves, updates, purges, clean-ups and queries from three threads while the
// caller's dispatcher keeps changing the live record it saves.
TEST_F(CallLogTest, ConcurrentChangesAndReadsKeepTheFileWhole) {
    auto dispatcher = zor::net::IOChannelDispatcher::Create("Caller", zor::base::Thread::Normal);
    const EndsWriteThread ends{*log};
    std::vector<std::shared_ptr<CallInfo>> live;
    for (int i = 0; i < 4; ++i) {
        live.push_back(MakeInfo(kSix[i], "live-" + std::to_string(i)));
        live.back()->callLog = log.get();
    }
    constexpr int kRounds = 60;
    std::promise<void> changed;
    std::atomic<int> round{0};
    // Refers to itself and to the locals around it, so it must stay alive until the last round has
    // set changed.
    std::function<void()> change = [&] {
        const int r = round++;
        for (auto& info : live) {
            info->remoteDisplayName = "name " + std::to_string(r);
            info->metaData = std::string(static_cast<std::size_t>(r % 7), 'm');
            // Replaces one of three video streams in the live record while earlier saves may still
            // be queued, which those saves must not notice.
            info->rtpInfo->SetItem(zor::medialib::MEDIA_STREAM_VIDEO, r % 3,
                                   std::make_shared<EndpointObject::RTPStreamInfo>(
                                       zor::medialib::MEDIA_STREAM_VIDEO, r % 3));
            info->SaveOrUpdateCallLog(info);
            info->SetMetaData("meta " + std::to_string(r));
            info->SetSynchronizationPending(r % 2 == 0);
        }
        // Posting the next round instead of looping lets the completions of earlier saves run on
        // the dispatcher between rounds. Rounds are numbered 0 to 59, and the last one fulfils the
        // promise.
        if (r + 1 < kRounds)
            dispatcher->Post(change);
        else
            changed.set_value();
    };
    dispatcher->Post(change);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            for (const auto& info : log->Query(0, 1))
                EXPECT_FALSE(info->callId.empty());
            log->GetEntries();
            log->GetOldestEntryDate();
            log->GetCallLogIDByCallID("live-1");
        }
    });
    std::thread limiter([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 5 == 0)
                log->Purge();
            // Cycles through limits 0, 1, 2 and 3, where 0 means no limit, so clean-ups keep
            // removing rows that the other threads are saving and reading.
            log->Set(i % 4, std::nullopt);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    changed.get_future().get();
    stop = true;
    reader.join();
    limiter.join();
    // A save's completion on the caller's dispatcher queues the changes made
    // while it ran, so the writes end only once the dispatcher has run every
    // completion and the jobs those queued are done. The dispatcher outlives
    // the write thread (ends).
    for (int pass = 0; pass < 2; ++pass) {
        // The flush gets finished saves to post their completions, and the empty post behind them
        // waits until those have run. The second pass does the same for the jobs that the first
        // pass's completions queued.
        Flush();
        std::promise<void> drained;
        dispatcher->Post([&] { drained.set_value(); });
        drained.get_future().get();
    }
    Flush();
    // How many calls survive depends on timing, so only the lasting rule is checked: no stream row
    // without its call.
    EXPECT_EQ(ReadOnlyCli(Db(),
                          "select count(*) from StreamInfo where call_id not in (select id "
                          "from CallInfo);"),
              "0\n");
}

}  // namespace
