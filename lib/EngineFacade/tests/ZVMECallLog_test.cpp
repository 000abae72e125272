// The call-log facade: every operation against the cases of its engine
// object, and the endpoint's call log over a database the sqlite3 program
// filled, its counts, queries and limits read back with the program.
#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineFacade/ZVMECallInfoImpl.h"
#include "EngineFacade/ZVMECallLogImpl.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "MediaEngine/Endpoint.h"
#include "RootCapture.h"
#include "SqliteCli.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "calllog/CallLog.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Event.h"

namespace {

using namespace facade::test::cases;
using calllog::test::ReadOnlyCli;
using calllog::test::WriteCli;
using facade::test::Describe;

// Longest time TearDown gives the engine's threads to end.
constexpr std::chrono::seconds kLimit{20};
constexpr long long kNtpOffset = 2208988800;  // seconds from 1900 to 1970

// One stored call: the CallInfo columns the facade's counts and queries read.
struct Row {
    // 1 for a call made, 0 for one received. Like pending, an int because Fill prints it with %d
    // straight into its column.
    int outbound;
    // Only tested against 0: an answered row gets accept = start + 3, whatever the number here.
    // finishAge works the same way, with start + 60.
    double acceptAge;  // 0: never answered
    double finishAge;  // 0: not ended
    int pending;
    const char* name;
    double ageDays;  // the start, this long before the fill
};

// Missed 1-3, answered 4-6 and 11, outgoing 7-10, pending 11 (ended) and 12
// (still running). Row 1 starts first and row 12 last; the others out of
// order, by name too.
const Row kRows[] = {
    {0, 0, 1, 0, "Mia", 400}, {0, 0, 1, 0, "Bo", 250},  {0, 0, 1, 0, "Xena", 30},
    {0, 1, 1, 0, "Ann", 120}, {0, 1, 1, 0, "Lou", 5},   {0, 1, 1, 0, "Cy", 300},
    {1, 1, 1, 0, "Ugo", 60},  {1, 0, 1, 0, "Eve", 200}, {1, 1, 1, 0, "Kim", 10},
    {1, 0, 0, 0, "Gus", 90},  {0, 1, 1, 1, "Ria", 150}, {0, 0, 0, 1, "Ida", 0.5},
};

// A time as the call log stores it: NTP seconds with their fraction, the
// whole seconds read as a signed 32-bit number.
double Stored(double ntp) {
    // 3900000000 is above 2^31, so it is stored as 3900000000 - 4294967296 = -394967296. The rows
    // written here all get negative starts this way, and subtracting the same amount from each
    // keeps their order in time.
    return ntp >= 2147483648.0 ? ntp - 4294967296.0 : ntp;
}

// Writes the rows, each with one row in every detail table.
void Fill(const std::string& database, double nowNtp) {
    // One transaction, so a reader of the database sees either none of the rows or all of them
    // with their details. The script only inserts: the tables must exist before Fill is called.
    std::string script = "BEGIN;";
    // The ids are written out as 1 to 12 in the order of kRows. The tests name rows by these ids
    // and expect the next saved call to become row 13.
    int id = 1;
    for (const Row& row : kRows) {
        // The quarter second gives the start a fraction, which %.3f keeps. Reading a date back
        // therefore has to drop it, and on a negative number that means rounding down, not towards
        // zero.
        const double start = Stored(nowNtp - row.ageDays * 86400 + 0.25);
        // Stays exactly 0 for a call that was never answered, because the statements for missed
        // calls compare accept with 0. finish uses 0 in the same way for a call that has not
        // ended.
        const double accept = row.acceptAge != 0 ? start + 3 : 0;
        const double finish = row.finishAge != 0 ? start + 60 : 0;
        char values[512];
        std::snprintf(values, sizeof values,
                      "INSERT INTO CallInfo(id, outbound, callID, remoteDisplayName, start, "
                      "accept, finish, synchronizationPending) VALUES (%d, %d, 'call-%d', '%s', "
                      "%.3f, %.3f, %.3f, %d);",
                      id, row.outbound, id, row.name, start, accept, finish, row.pending);
        // The names go between the quotes unescaped, so a name in kRows must not contain an
        // apostrophe.
        script += values;
        ++id;
    }
    for (const char* table : {"SignalingInfo", "MediaInfo"}) {
        script += std::string("INSERT INTO ") + table + "(call_id) SELECT id FROM CallInfo;";
    }
    script += "INSERT INTO StreamInfo(call_id, stream_type) SELECT id, 1 FROM CallInfo;";
    for (const char* table : {"StatisticsInfo", "TotalStatisticsInfo"}) {
        script +=
            std::string("INSERT INTO ") + table + "(call_id, type) SELECT id, 1 FROM CallInfo;";
    }
    WriteCli(database, script + "COMMIT;");
}

// Drops the line end the command-line tools put after their answer. Only trailing newlines and
// carriage returns go; spaces and inner line breaks stay.
std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The row ids of a query's answer, space-separated.
std::string Ids(const std::vector<std::shared_ptr<ZVMECallInfo>>& infos) {
    std::string text;
    for (const auto& info : infos) {
        // An entry that is null or of another class shows as "?", so a wrong element fails the
        // comparison of the text and does not crash the test.
        auto impl = std::dynamic_pointer_cast<ZVMECallInfoImpl>(info);
        text += (text.empty() ? "" : " ") +
                (impl ? std::to_string(impl->Impl()->callLogRowId) : std::string("?"));
    }
    return text;
}

// A date as python3 writes it, or "none".
std::string Iso(const std::optional<std::chrono::sys_seconds>& date) {
    if (!date) {
        return "none";
    }
    // The value is in whole seconds since 1970, and gmtime_r breaks it down in UTC, so the text
    // does not depend on the time zone of the machine. The "+00:00" is fixed text that matches
    // Python's isoformat().
    const std::time_t seconds = date->time_since_epoch().count();
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

// The date python3 makes of the start the sqlite3 program reads with `sql`.
std::string PythonDate(const std::string& database, const std::string& sql) {
    const std::string start = Trim(ReadOnlyCli(database, sql));
    // Undoes Stored apart from the facade's own code. A start of -429527295.75 is floored to
    // -429527296, and % 2**32, never negative in Python, gives 3865440000. Less kNtpOffset that is
    // 1656451200, or 2022-06-28T21:20:00 UTC. Cutting towards zero would end one second late.
    const zor::test::ToolResult result = zor::test::RunTool(
        "python3 -c " +
        zor::test::ShellQuote("import datetime,math,sys; print(datetime.datetime.fromtimestamp("
                              "math.floor(float(sys.argv[1])) % 2**32 - " +
                              std::to_string(kNtpOffset) +
                              ", datetime.timezone.utc).isoformat())") +
        " " + start);
    EXPECT_EQ(result.status, 0) << result.output;
    return Trim(result.output);
}

// ---- every operation against the cases of its engine object

// An open call log on a file of its own, closed (record only) for "engine
// false", and without its CallInfo table for "engine throws".
struct OwnCallLog {
    // The members below are already initialised when this body runs. With NoEngine, log stays null
    // and the object under test gets no engine.
    explicit OwnCallLog(Case c) {
        if (c == NoEngine) {
            return;
        }
        // The third argument makes the log record only, and is true just for EngineFalse. That log
        // is filled like the others, so its zeros in the table do not come from an empty database.
        log = std::make_shared<calllog::CallLog>(database, settings, c == EngineFalse);
        log->Start();
        // Comes after Start because Fill needs the tables. The fixed time makes the dates
        // predictable: row 12 starts half a day earlier, at 3899956800, which is
        // 2023-08-02T09:20:00 UTC.
        Fill(database, 3900000000.0);
        if (c == Throws) {
            WriteCli(database, "DROP TABLE CallInfo;");
        }
    }
    // Terminates the log while its directory and settings still exist, since the members are
    // destroyed only after this body. NoEngine leaves nothing to terminate.
    ~OwnCallLog() {
        if (log) {
            log->Terminate();
        }
    }
    // Declared first because database and settings take their paths from it. Being first also
    // makes it the last member destroyed, after log.
    zor::test::TempDir dir;
    std::string database = dir.Path("CallLog.db");
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"))
            .CreateSubkeySettingsIO("CallLog");
    std::shared_ptr<calllog::CallLog> log;
};

// The text expected once the root is no longer alive. It is a macro so that it can be joined to
// neighbouring literals, as in GONE " 0 0" or "[] " GONE.
#define GONE "error 0 \"engine terminated\""

// One row of the table: how to call an operation, and what its answer must look like as text in
// each case.
struct Operation {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    // Turns the answer into text so that counts, dates, errors and lists can share one table. A
    // plain function pointer, so the lambdas in the table cannot capture anything.
    std::string (*run)(ZVMECallLogImpl&);
    // Indexed by the value of Case, so the texts must stand in the order of that enumeration.
    const char* expected[kCases];
};

std::string QueryText(ZVMECallLogImpl& o) {
    // The error starts out filled. An "ok" in the result therefore shows that the query cleared
    // the caller's pointer, not merely that it left it alone.
    ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
    const auto infos = o.query(0, 7, &error);
    return "[" + Ids(infos) + "] " + Describe(error);
}

// A parameter exception has no case here: no engine operation of the call
// log checks an argument. A broken database is the engine's exception: the
// counts answer 0, the query its empty list.
const Operation kOperations[] = {
    {"entries",
     "-[ZVMECallLogImpl entries]",
     [](ZVMECallLogImpl& o) { return std::to_string(o.entries()); },
     {"12", "0", "0", "0", "0"}},
    {"inboundCalls",
     "-[ZVMECallLogImpl inboundCalls]",
     [](ZVMECallLogImpl& o) { return std::to_string(o.inboundCalls()); },
     {"8", "0", "0", "0", "0"}},
    {"outboundCalls",
     "-[ZVMECallLogImpl outboundCalls]",
     [](ZVMECallLogImpl& o) { return std::to_string(o.outboundCalls()); },
     {"4", "0", "0", "0", "0"}},
    {"missedCalls",
     "-[ZVMECallLogImpl missedCalls]",
     [](ZVMECallLogImpl& o) { return std::to_string(o.missedCalls()); },
     {"3", "0", "0", "0", "0"}},
    {"oldestEntryDate",
     "-[ZVMECallLogImpl oldestEntryDate]",
     [](ZVMECallLogImpl& o) { return Iso(o.oldestEntryDate()); },
     {"2022-06-28T21:20:00+00:00", "none", "none", "none", "none"}},
    {"newestEntryDate",
     "-[ZVMECallLogImpl newestEntryDate]",
     [](ZVMECallLogImpl& o) { return Iso(o.newestEntryDate()); },
     {"2023-08-02T09:20:00+00:00", "none", "none", "none", "none"}},
    {"maxEntries",
     "-[ZVMECallLogImpl maxEntries]",
     [](ZVMECallLogImpl& o) { return std::to_string(o.maxEntries()); },
     {"0", "0", "0", "0", "0"}},
    {"maxAge",
     "-[ZVMECallLogImpl maxAge]",
     [](ZVMECallLogImpl& o) { return std::to_string(o.maxAge()); },
     {"0", "0", "0", "0", "0"}},
    {"set:maxAge:",
     nullptr,
     [](ZVMECallLogImpl& o) {
         // Reads both limits back through their getters in the same call. "ok 0 -3" shows that a
         // negative age is stored unchanged, and that the limits work even when the CallInfo table
         // has been dropped.
         const std::string result = Describe(o.set(0, -3));
         return result + " " + std::to_string(o.maxEntries()) + " " + std::to_string(o.maxAge());
     },
     {"ok 0 -3", "error 0 0 0", "error 0 0 0", "ok 0 -3", GONE " 0 0"}},
    {"set:maxAge:, nothing given",
     nullptr,
     [](ZVMECallLogImpl& o) { return Describe(o.set(std::nullopt, std::nullopt)); },
     {"ok", "error 0", "error 0", "ok", GONE}},
    {"purge",
     nullptr,
     [](ZVMECallLogImpl& o) { return Describe(o.purge()); },
     {"ok", "error 0", "error 0", "ok", GONE}},
    {"query:sortOrder:error:",
     nullptr,
     QueryText,
     {"[1 2 3 4 5 6 7 8 9 10 11 12] ok", "[] error 0", "[] ok", "[] ok", "[] " GONE}},
};

#undef GONE

struct CallLogFacadeTest : facade::test::ContextTest {};

// Runs each operation in each case on a context, log and object of its own, so a purge or a stored
// limit cannot affect the next round.
TEST_F(CallLogFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Operation& operation : kOperations) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(operation.name) + ", " + kCaseNames[c]);
            facade::test::CaseContext each(queue);
            OwnCallLog own(static_cast<Case>(c));
            auto object = std::make_shared<ZVMECallLogImpl>(own.log, each.context);
            // The object is built while the root is still alive. This case is about an object that
            // outlives its root.
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::string result;
            {
                // The capture covers the operation alone. Traces from building the object before
                // it, or releasing it after, would otherwise be counted.
                zor::log::test::RootCapture capture("facade-calllog");
                result = operation.run(*object);
                traces = facade::test::MethodTraces(capture, "calllog::CallLog");
            }
            EXPECT_EQ(result, operation.expected[c]);
            // A getter must leave exactly its one record, which also tells apart rows whose
            // answers are 0 in every case, such as maxEntries. Other operations must leave none,
            // save the set row with its two getter calls.
            if (operation.traced) {
                // The set row reads the limits back with their getters.
                EXPECT_EQ(traces, std::vector<std::string>{operation.traced});
            } else if (std::string(operation.name) != "set:maxAge:") {
                EXPECT_TRUE(traces.empty());
            }
            // Releases the object, then sends an empty synchronous call through the fixture's
            // dispatcher, all before own and each are destroyed at the end of the round.
            object.reset();
            context->Dispatcher()->SyncCall([] {});
        }
    }
}

TEST_F(CallLogFacadeTest, AnEmptyReferenceMakesNoObject) {
    EXPECT_EQ(ZVMECallLogImpl::CreateFromCallLog(nullptr, context), nullptr);
    OwnCallLog own(EngineFalse);
    auto object = ZVMECallLogImpl::CreateFromCallLog(own.log, context);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isImplementedBy(own.log.get()));
    // Finding the text at position 0 means the description starts with it. Only the start is
    // compared, because the pointer after "ptr=" differs from run to run.
    EXPECT_EQ(object->description().rfind("Class: ZVMECallLogImpl, Superclass: ZVMEObject, "
                                          "Implementor: name=calllog::CallLog, ptr=",
                                          0),
              0u)
        << object->description();
}

// ---- the endpoint's call log on a profile

struct EndpointCallLogFacadeTest : ::testing::Test {
    // A failed ASSERT here skips the test body, but TearDown still runs, so it has to cope with
    // members that were never set.
    void SetUp() override {
        ASSERT_NE(root, nullptr);
        // A profile of its own per test.
        ASSERT_EQ(root->initialize(std::string("CallLog") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()),
                  nullptr);
        std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        auto* engine = std::dynamic_pointer_cast<ZVMEEndpointImpl>(endpoint)->Impl().get();
        database = engine->GetDataDirectory() + "/" + Endpoint::kCallLogFile;
        log = endpoint->callLog();
        ASSERT_NE(log, nullptr);
        engineLog = std::dynamic_pointer_cast<ZVMECallLogImpl>(log)->Impl();
        // Fill inserts fixed ids starting at 1, so the profile's call log has to be empty first.
        ASSERT_EQ(Sql("select count(*) from CallInfo;"), "0");
        // Uses the present time, unlike OwnCallLog, so that ageDays is each row's real age when
        // the age limit is applied.
        Fill(database, static_cast<double>(std::time(nullptr) + kNtpOffset));
    }
    void TearDown() override {
        // The test's references to the log go before the root, so they cannot keep the engine's
        // log alive. The queue then runs what the shutdown left on it, and only after that are the
        // engine's threads expected to be gone.
        engineLog.reset();
        log.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }
    std::string Sql(const std::string& sql) const { return Trim(ReadOnlyCli(database, sql)); }
    // The ids the sqlite3 program picks, in the format of Ids so the two compare directly. The
    // inner select sorts before group_concat joins. An empty where means all rows.
    std::string SqlIds(const std::string& where, const std::string& order) const {
        return Sql("select group_concat(id, ' ') from (select ID as id from CallInfo" +
                   (where.empty() ? "" : " where " + where) + " order by " + order + ");");
    }
    // Saves the marker call (one row, by its Call-ID) behind the jobs queued
    // so far and waits for it: they have all run.
    void Drain() {
        auto marker = std::make_shared<EndpointObject::CallInfo>();
        marker->callId = "marker";
        marker->startTime = zor::base::NtpTime::FromTimeT(std::time(nullptr));
        std::promise<bool> saved;
        // The callback holds saved by reference, so the wait below must finish before this
        // function returns. Calling Drain again updates the marker's row and adds no second one.
        engineLog->SaveOrUpdate(marker, 0,
                                [&saved](bool ok, std::int64_t) { saved.set_value(ok); });
        // A failure here leaves only Drain; the calling test goes on.
        ASSERT_TRUE(saved.get_future().get());
    }

    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    std::shared_ptr<ZVMECallLog> log;
    std::shared_ptr<calllog::CallLog> engineLog;
    std::string database;
};

TEST_F(EndpointCallLogFacadeTest, CountsAndDatesAreThoseOfTheStoredRows) {
    const struct {
        const char* name;
        std::int64_t (ZVMECallLog::*count)() const;
        const char* sql;
    } counts[] = {
        {"entries", &ZVMECallLog::entries, "select count(*) from CallInfo;"},
        {"inboundCalls", &ZVMECallLog::inboundCalls,
         "select count(*) from CallInfo where outbound=0;"},
        {"outboundCalls", &ZVMECallLog::outboundCalls,
         "select count(*) from CallInfo where outbound=1;"},
        {"missedCalls", &ZVMECallLog::missedCalls,
         "select count(*) from CallInfo where outbound=0 and accept=0 and finish<>0;"},
    };
    std::string answered;
    for (const auto& count : counts) {
        SCOPED_TRACE(count.name);
        // Compares the engine's count with the same count made by the sqlite3 program on the same
        // file.
        EXPECT_EQ(std::to_string(((*log).*count.count)()), Sql(count.sql));
        answered += std::to_string(((*log).*count.count)()) + " ";
    }
    // Fixed numbers as well, since the loop would also pass if the engine and the statements
    // agreed on a wrong count. Row 12 is inbound and unanswered but has not ended, so it is not
    // among the 3 missed calls.
    EXPECT_EQ(answered, "12 8 4 3 ");

    // Both statements go by id, not by start. Row 1 has the earliest start and row 12 the latest,
    // so the two readings agree here.
    EXPECT_EQ(Iso(log->oldestEntryDate()),
              PythonDate(database, "select start from CallInfo order by id asc limit 1;"));
    EXPECT_EQ(Iso(log->newestEntryDate()),
              PythonDate(database, "select start from CallInfo order by id desc limit 1;"));

    ASSERT_EQ(log->purge(), nullptr);
    // The purge runs as a queued job, so the database can be checked only after the marker has
    // been saved behind it.
    Drain();
    EXPECT_EQ(Sql("select callID from CallInfo;"), "marker");
    EXPECT_EQ(calllog::test::RowCounts(database), "1|1|1|0|0|0\n");
}

// Waits for the delete event because Drain would leave its marker row, and the log would no longer
// be empty.
TEST_F(EndpointCallLogFacadeTest, AnEmptyCallLogHasNoDates) {
    std::promise<void> purged;
    struct Deleted : calllog::EventHandler {
        explicit Deleted(std::promise<void>& p) : done(p) {}
        // A promise can be set only once, so this relies on the purge reporting its deletions in a
        // single event.
        void OnDelete(const std::vector<long long>&) override { done.set_value(); }
        std::promise<void>& done;
    } deleted(purged);
    // Registered before the purge, or the event could pass unseen and the wait would never end. It
    // is removed again before the handler goes out of scope.
    engineLog->GetEventManager().AddHandler(&deleted);
    ASSERT_EQ(log->purge(), nullptr);
    purged.get_future().wait();
    engineLog->GetEventManager().RemoveHandler(&deleted);
    ASSERT_EQ(Sql("select count(*) from CallInfo;"), "0");
    EXPECT_EQ(log->entries(), 0);
    EXPECT_EQ(Iso(log->oldestEntryDate()), "none");
    EXPECT_EQ(Iso(log->newestEntryDate()), "none");
}

TEST_F(EndpointCallLogFacadeTest, QueriesPickAndOrderAsTheirStatements) {
    // Filter 3 has no condition and expects all 12 rows. Read as 1 and 2 combined it would give at
    // most the 8 inbound ones, so the values are single choices, not bits.
    const struct {
        int filter;
        const char* where;
    } filters[] = {{1, "outbound=0 and accept=0 and finish<>0"},
                   {2, "outbound=0"},
                   {4, "outbound=1"},
                   {8, "synchronizationPending=1 and finish<>0"},
                   {3, ""}};
    const struct {
        int order;
        const char* by;
    } orders[] = {{0, "start asc"},
                  {1, "start desc"},
                  {2, "remoteDisplayName asc"},
                  {3, "remoteDisplayName desc"},
                  {7, "id asc"}};
    for (const auto& filter : filters) {
        for (const auto& order : orders) {
            SCOPED_TRACE("filter " + std::to_string(filter.filter) + ", order " +
                         std::to_string(order.order));
            // Set beforehand so that the null check after the query proves the error was cleared.
            ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
            const auto infos = log->query(filter.filter, order.order, &error);
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(Ids(infos), SqlIds(filter.where, order.by));
        }
    }
    // These fixed lists keep the loop honest: two empty answers would also be equal. Row 12 is
    // pending too, but still running, so only row 11 is left.
    EXPECT_EQ(SqlIds("outbound=0 and accept=0 and finish<>0", "start asc"), "1 2 3");
    EXPECT_EQ(SqlIds("synchronizationPending=1 and finish<>0", "id asc"), "11");
    // By name from Ann (4), Bo (2) and Cy (6) to Xena (3), which matches neither the order of ids
    // nor that of starts. The null error pointer shows that a caller may leave it out.
    EXPECT_EQ(Ids(log->query(0, 2, nullptr)), "4 2 6 8 10 12 9 5 1 11 7 3");

    // Each answer is attached to its stored row.
    auto first = std::dynamic_pointer_cast<ZVMECallInfoImpl>(log->query(4, 7, nullptr).at(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Impl()->callLog, engineLog.get());
    EXPECT_EQ(first->Impl()->callId, "call-7");
}

TEST_F(EndpointCallLogFacadeTest, LimitsAreStoredAndTheirCleanUpsRunOnTheQueue) {
    // Both absent: nothing changes.
    EXPECT_EQ(log->set(std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(log->maxEntries(), 0);
    EXPECT_EQ(log->maxAge(), 0);

    // A query right after the limit is stored answers at most 5, whether or
    // not the clean-up has run.
    ASSERT_EQ(log->set(5, std::nullopt), nullptr);
    EXPECT_EQ(log->maxEntries(), 5);
    EXPECT_LE(log->query(0, 7, nullptr).size(), 5u);
    EXPECT_EQ(log->query(0, 1, nullptr).size(), 5u);
    Drain();
    // The five newest rows, then the marker saved after the clean-up.
    EXPECT_EQ(Sql("select group_concat(id, ' ') from (select id from CallInfo order by id);"),
              "8 9 10 11 12 13");
    EXPECT_EQ(Sql("select count(*) from SignalingInfo where call_id < 8;"), "0");

    // 0 lifts the limit on entries, and the age counts in days. Row 10, at 90 days, stays although
    // it never ended.
    ASSERT_EQ(log->set(0, 100), nullptr);
    EXPECT_EQ(log->maxEntries(), 0);
    EXPECT_EQ(log->maxAge(), 100);
    Drain();
    // Rows 8 (200 days) and 11 (150 days) were too old.
    EXPECT_EQ(Sql("select group_concat(id, ' ') from (select id from CallInfo order by id);"),
              "9 10 12 13");
    EXPECT_EQ(Sql("select count(*) from MediaInfo where call_id in (8, 11);"), "0");
    // Rows 9, 10 and 12 and the marker, which the second Drain saved again under the same id 13.
    EXPECT_EQ(log->entries(), 4);
}

}  // namespace
