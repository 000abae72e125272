// The call log against a plain sqlite3 loop on the same tmpfs directory.
// Saves N calls of 4 streams (23 rows, one transaction each) through
// CallLog::SaveOrUpdate, timed to the last create event, beside a loop that
// prepares each insert per use in one transaction per call on an identical
// file (same schema and pragmas); the sqlite3 program runs an equivalent
// script. Then a cold Query(0, 1) of 1,000 records and the counts, beside the
// loop's selects of the same rows on a connection of its own (its counts run
// cold, ours after the query); a cached record's read; the copy that
// SaveOrUpdate makes on the caller's thread; and the latency of counting on
// the caller's thread while a purge of every row runs. Each copy is followed
// by a noise reference, a fixed stretch of arithmetic timed the same way;
// for each slow one the page faults, context switches and run-queue time of
// the caller's thread tell what it met.
//
//     call_log_bench [--copies-only] [calls...]   (default 10000 100000)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "calllog/CallLog.h"
#include "FourStreamCall.h"
#include "calllog/CallLogStorage.h"
#include "calllog/CopyPool.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/MediaStreamType.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
double Micro(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// One mutex guards both fields, since the log calls the handlers while the benchmark thread waits
// or polls. Nothing resets the fields, so each CallLog in Run gets a Waiter of its own.
struct Waiter : calllog::EventHandler {
    std::mutex mutex;
    std::condition_variable changed;
    long long created = 0;
    bool purged = false;
    void OnCreate(const calllog::CallLogRecord&) override {
        std::lock_guard lock(mutex);
        ++created;
        changed.notify_all();
    }
    // The ids are ignored: the first delete event sets the flag, however many rows it names.
    void OnDelete(const std::vector<long long>&) override {
        std::lock_guard lock(mutex);
        purged = true;
        changed.notify_all();
    }
    // Returns at once when n events have already come, so it does not matter whether the last
    // event precedes the wait. There is no timeout: the caller must know that n creates will
    // follow.
    void WaitCreated(long long n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return created >= n; });
    }
    // Polls instead of blocking, which lets the purge loop in Run keep timing GetEntries between
    // checks.
    bool Purged() {
        std::lock_guard lock(mutex);
        return purged;
    }
};

using calllog::test::MakeFourStreamCall;

// The columns of a table in their order, with their declared types.
struct Column {
    std::string name;
    std::string type;
};
std::vector<Column> Columns(sqlite3* db, const char* table) {
    std::vector<Column> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, (std::string("PRAGMA table_info(") + table + ")").c_str(), -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                       reinterpret_cast<const char*>(sqlite3_column_text(s, 2))});
    }
    sqlite3_finalize(s);
    return out;
}

// One insert text per table, and how its values are bound.
struct PlainTable {
    const char* table;
    std::string sql;
    // In placeholder order: columns[c] belongs to parameter c + 1 of sql, which InsertRow and
    // CliSaves rely on.
    std::vector<Column> columns;
};

// Compiles nothing; it builds the insert text from the live schema, so the plain loop follows a
// change of columns without an edit here. Columns a and b of table T give "insert into T (a,b)
// values (?,?)".
PlainTable Prepare(sqlite3* db, const char* table) {
    PlainTable t{table, {}, {}};
    for (const Column& c : Columns(db, table)) {
        // The key of CallInfo is left to SQLite, and PlainSaves reads it back with
        // sqlite3_last_insert_rowid. The name comparison is case-sensitive.
        if (std::string(table) == "CallInfo" && c.name == "id")
            continue;
        t.columns.push_back(c);
    }
    std::string names, marks;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        names += (i ? "," : "") + t.columns[i].name;
        marks += i ? ",?" : "?";
    }
    t.sql = "insert into " + std::string(table) + " (" + names + ") values (" + marks + ")";
    return t;
}

// Takes the three codes that mean success for prepare, exec and step; any other prints the
// connection's message and ends the whole program, so a failed insert cannot pass as a fast one.
void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Prepared per use, as the call log does.
void InsertRow(sqlite3* db, const PlainTable& t, long long call, int key, long long i) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, t.sql.c_str(), -1, &s, nullptr), db, "prepare");
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
        const Column& col = t.columns[c];
        // SQLite numbers parameters from 1, the vector from 0.
        const int at = static_cast<int>(c) + 1;
        // Names are tested before types, so the key columns get their ids whatever type they
        // declare. The rest get values that vary with the row: for i = 5, a text column x gets
        // "x5", a REAL column 1800000005.0 and an integer column at index 3 gets 8.
        if (col.name == "call_id")
            sqlite3_bind_int64(s, at, call);
        else if (col.name == "stream_type" || col.name == "type")
            sqlite3_bind_int(s, at, key);
        else if (col.type.find("TEXT") != std::string::npos ||
                 col.type.find("CHAR") != std::string::npos) {
            const std::string text = col.name + std::to_string(i);
            // SQLITE_TRANSIENT makes SQLite take its own copy; text goes out of scope before the
            // step that reads the value.
            sqlite3_bind_text(s, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else if (col.type.find("REAL") != std::string::npos ||
                   col.type.find("DOUBLE") != std::string::npos)
            sqlite3_bind_double(s, at, 1800000000.0 + static_cast<double>(i));
        else
            sqlite3_bind_int64(s, at, i + static_cast<long long>(c));
    }
    Check(sqlite3_step(s), db, "insert");
    sqlite3_finalize(s);
}

// The statement doubles as the label of its error message.
void Exec(sqlite3* db, const char* sql) {
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// Expects a file that already has the schema, which Run creates through a Context. Opening the
// file, building the insert texts and closing stay outside the timing; preparing each statement is
// inside it, in InsertRow.
double PlainSaves(const std::string& path, long long calls) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // A lock held elsewhere is waited for up to a minute; without this, SQLITE_BUSY would come
    // back at once and Check would end the program.
    sqlite3_busy_timeout(db, 60000);
    const PlainTable call = Prepare(db, "CallInfo"), sig = Prepare(db, "SignalingInfo"),
                     media = Prepare(db, "MediaInfo"), stream = Prepare(db, "StreamInfo"),
                     stats = Prepare(db, "StatisticsInfo"),
                     total = Prepare(db, "TotalStatisticsInfo");
    const auto start = Clock::now();
    for (long long i = 0; i < calls; ++i) {
        // Outside a transaction a SAVEPOINT opens one, and releasing that outermost savepoint
        // commits it. Without the pair, each of the 23 inserts would commit on its own.
        Exec(db, "SAVEPOINT plain");
        InsertRow(db, call, 0, 0, i);
        // Must be read before the next insert, which replaces the connection's last rowid with its
        // own.
        const long long id = sqlite3_last_insert_rowid(db);
        InsertRow(db, sig, id, 0, i);
        InsertRow(db, media, id, 0, i);
        for (int s = 0; s < 4; ++s) {
            // The four streams get the keys 0x1, 0x2, 0x101 and 0x102 for s = 0 to 3. With the
            // three rows above and five rows a stream, a call makes 3 + 4 * 5 = 23 rows.
            const int key = (s % 2 ? 2 : 1) | ((s / 2) << 8);
            InsertRow(db, stream, id, key, i);
            InsertRow(db, stats, id, key, i);
            // The added bits keep a stream's two rows in a table apart. Key 0x102 gives 0x102 and
            // 0x1000102 here, then 0x10102 and 0x1010102 in TotalStatisticsInfo. PlainQuery looks
            // rows up by the same keys, so the two must change together.
            InsertRow(db, stats, id, key | 0x1000000, i);
            InsertRow(db, total, id, key | 0x10000, i);
            InsertRow(db, total, id, key | 0x1010000, i);
        }
        Exec(db, "RELEASE plain");
    }
    const double seconds = Seconds(Clock::now() - start);
    sqlite3_close(db);
    return seconds;
}

// The loop's reading of the rows a Query(0, 1) of `limit` records reads.
double PlainQuery(const std::string& path, int limit, double& countSeconds) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // SQLite loads the schema when the first statement is prepared, so that cost of a new
    // connection falls inside the timing.
    const auto start = Clock::now();
    std::vector<long long> ids;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "select ID from CallInfo order by start desc limit ?", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, limit);
    while (sqlite3_step(s) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    // Evidence that rows were really read: the selects add their column counts and the count
    // queries their results. A total of zero triggers the message at the end.
    long long columns = 0;
    // Prepares, steps and finalizes on each use, like the inserts. With keyed false the text has a
    // single placeholder, and the key passed is ignored. Values are not fetched; stepping to the
    // row is the work measured.
    const auto readAll = [&](const char* sql, long long id, int key, bool keyed) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
        sqlite3_bind_int64(q, 1, id);
        if (keyed)
            sqlite3_bind_int(q, 2, key);
        while (sqlite3_step(q) == SQLITE_ROW)
            columns += sqlite3_column_count(q);
        sqlite3_finalize(q);
    };
    // A record with four streams takes 3 selects, 1 for the stream keys and 5 for each stream, 24
    // in all, so 1,000 such records take 24,000 statements after the one for the ids.
    for (const long long id : ids) {
        readAll("select * from CallInfo where id=? LIMIT 1", id, 0, false);
        readAll("select * from SignalingInfo where call_id=? LIMIT 1", id, 0, false);
        readAll("select * from MediaInfo where call_id=? LIMIT 1", id, 0, false);
        // The keys are gathered and their statement finalized before the selects for each stream
        // begin, so no two statements are open together.
        std::vector<int> keys;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(
            db, "select stream_type from StreamInfo where call_id=? order by stream_type", -1, &q,
            nullptr);
        sqlite3_bind_int64(q, 1, id);
        while (sqlite3_step(q) == SQLITE_ROW)
            keys.push_back(sqlite3_column_int(q, 0));
        sqlite3_finalize(q);
        for (const int key : keys) {
            readAll("select * from StreamInfo where call_id=? AND stream_type=? LIMIT 1", id, key,
                    true);
            readAll("select * from StatisticsInfo where call_id=? AND type=? LIMIT 1", id, key,
                    true);
            readAll("select * from StatisticsInfo where call_id=? AND type=? LIMIT 1", id,
                    key | 0x1000000, true);
            readAll("select * from TotalStatisticsInfo where call_id=? AND type=? LIMIT 1", id,
                    key | 0x10000, true);
            readAll("select * from TotalStatisticsInfo where call_id=? AND type=? LIMIT 1", id,
                    key | 0x1010000, true);
        }
    }
    const double seconds = Seconds(Clock::now() - start);
    // The counts have a clock of their own, reported through countSeconds and left out of the
    // returned time.
    const auto countStart = Clock::now();
    for (const char* sql :
         {"select count(*) from CallInfo", "select count(*) from CallInfo where outbound=0",
          "select count(*) from CallInfo where outbound=1",
          "select count(*) from CallInfo where outbound=0 and accept=0 and finish<>0"}) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
        sqlite3_step(q);
        columns += sqlite3_column_int64(q, 0);
        sqlite3_finalize(q);
    }
    countSeconds = Seconds(Clock::now() - countStart);
    sqlite3_close(db);
    if (columns == 0)
        std::fprintf(stderr, "plain query read nothing\n");
    return seconds;
}

// An equivalent script for the sqlite3 program: the same 23 inserts a call.
double CliSaves(const std::string& dir, const std::string& path, long long calls) {
    // Opened just to read the schema for the insert texts, and closed again before the sqlite3
    // program works on the file.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const PlainTable tables[] = {Prepare(db, "CallInfo"),       Prepare(db, "SignalingInfo"),
                                 Prepare(db, "MediaInfo"),      Prepare(db, "StreamInfo"),
                                 Prepare(db, "StatisticsInfo"), Prepare(db, "TotalStatisticsInfo")};
    sqlite3_close(db);
    // Writes one insert with literal values in place of placeholders. The call argument is SQL
    // text, not a number, so it can be a subselect. REAL columns have no case of their own here
    // and get i + c like the integers.
    const auto values = [](const PlainTable& t, const std::string& call, int key, long long i) {
        std::string v;
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            const Column& col = t.columns[c];
            v += c ? "," : "";
            if (col.name == "call_id")
                v += call;
            else if (col.name == "stream_type" || col.name == "type")
                v += std::to_string(key);
            else if (col.type.find("TEXT") != std::string::npos ||
                     col.type.find("CHAR") != std::string::npos)
                v += "'" + col.name + std::to_string(i) + "'";
            else
                v += std::to_string(i + static_cast<long long>(c));
        }
        // Keeps the part of the prepared text up to the column list and puts literals where the
        // marks were: for two integer columns a and b and i = 5, "insert into T (a,b) values
        // (5,6);".
        const std::size_t cut = t.sql.find(" values (");
        return t.sql.substr(0, cut) + " values (" + v + ");\n";
    };
    const std::string script = dir + "/script.sql";
    {
        // The enclosing block closes the stream, and so flushes the script to its file, before the
        // shell opens it.
        std::ofstream out(script);
        for (long long i = 0; i < calls; ++i) {
            // Finds the parent row from within the script. last_insert_rowid() would not do, since
            // each child insert changes it, while the newest call keeps the highest id until the
            // next BEGIN.
            const std::string call = "(select max(id) from CallInfo)";
            out << "BEGIN;\n"
                << values(tables[0], "", 0, i) << values(tables[1], call, 0, i)
                << values(tables[2], call, 0, i);
            for (int s = 0; s < 4; ++s) {
                const int key = (s % 2 ? 2 : 1) | ((s / 2) << 8);
                out << values(tables[3], call, key, i) << values(tables[4], call, key, i)
                    << values(tables[4], call, key | 0x1000000, i)
                    << values(tables[5], call, key | 0x10000, i)
                    << values(tables[5], call, key | 0x1010000, i);
            }
            out << "COMMIT;\n";
        }
    }
    // Writing the script is not timed, but starting the shell and the program and parsing the text
    // are. A failure is reported on stderr and the time is returned all the same.
    const auto start = Clock::now();
    const std::string command = "sqlite3 " + path + " < " + script + " > /dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "sqlite3 script failed\n");
    return Seconds(Clock::now() - start);
}

// The calling thread's time spent waiting on a run queue, from
// /proc/thread-self/schedstat (ns); 0 when the kernel keeps none.
class SchedStat {
public:
    // The path resolves to the thread that opens it, and later reads keep reporting that thread,
    // so the object must be created on the thread it measures. Opening once leaves a single pread
    // for each reading.
    SchedStat() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~SchedStat() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    SchedStat(const SchedStat&) = delete;
    SchedStat& operator=(const SchedStat&) = delete;
    long long WaitedNs() const {
        char text[128];
        // Reading at offset 0 each time gives fresh figures without a seek. One byte is held back
        // for the terminator that sscanf needs.
        const ssize_t n = m_fd < 0 ? -1 : ::pread(m_fd, text, sizeof text - 1, 0);
        if (n <= 0)
            return 0;
        text[n] = 0;
        unsigned long long ran = 0, waited = 0;
        // The first number is time run, the second time waited: "5000 1200 7" gives 1200. A file
        // that could not be opened, read or parsed gives 0, which Measure takes as no waiting.
        return std::sscanf(text, "%llu %llu", &ran, &waited) == 2
                   ? static_cast<long long>(waited)
                   : 0;
    }

private:
    int m_fd;
};

// Samples below this many microseconds count towards the percentiles but are not sorted by cause.
constexpr double kSlowUs = 50;
// The noise reference's length, near a copy's.
constexpr int kReferenceUs = 3;

// Timings of one kind of work, and what each slow one met on its thread:
// page faults, preemption (an involuntary switch or time on the run queue),
// blocking (a voluntary switch), or none of these.
class Samples {
public:
    // Room taken up front keeps the vector from reallocating and copying its samples between
    // measurements.
    void Reserve(std::size_t n) { m_us.reserve(n); }
    // The clock is read innermost, so the system calls that read the counters are not part of the
    // time. The counters therefore span slightly more than the work, and an event between a
    // counter and the clock is still put down to this sample.
    template <class Work>
    void Measure(const SchedStat& sched, Work&& work) {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const long long waitedBefore = sched.WaitedNs();
        const auto t0 = Clock::now();
        work();
        const double us = Micro(Clock::now() - t0);
        const long long waited = sched.WaitedNs() - waitedBefore;
        getrusage(RUSAGE_THREAD, &after);
        m_us.push_back(us);
        const long faults =
            (after.ru_minflt + after.ru_majflt) - (before.ru_minflt + before.ru_majflt);
        // Added before the early return, so the total covers the fast samples too.
        m_faults += faults;
        if (us < kSlowUs)
            return;
        ++m_slow;
        // A slow sample gets one cause, in the order fault, preemption, blocking, so the four
        // counts add up to m_slow. One of 80 us with two faults and an involuntary switch counts
        // as faulted and not as preempted.
        const bool f = faults > 0;
        const bool p = after.ru_nivcsw > before.ru_nivcsw || waited > 0;
        const bool b = after.ru_nvcsw > before.ru_nvcsw;
        m_faulted += f;
        m_preempted += p && !f;
        m_blocked += b && !f && !p;
        m_none += !f && !p && !b;
        m_worstNone = !f && !p && !b ? std::max(m_worstNone, us) : m_worstNone;
    }
    // Sorts the samples in place, so their order in time is lost. The ranks are plain indexes: of
    // 10,000 samples the median is index 5000, p99 index 9900 and p99.9 index 9990. With no
    // samples nothing is printed.
    void Report(const char* what) {
        std::sort(m_us.begin(), m_us.end());
        const std::size_t n = m_us.size();
        if (n == 0)
            return;
        std::printf(
            "%s: median %.2f us, p99 %.2f us, p99.9 %.2f us, worst %.2f us; %ld of %.0f us or "
            "more: page faults %ld, preempted %ld, blocked %ld, none of these %ld (worst of "
            "those %.1f us); %ld page faults in all\n",
            what, m_us[n / 2], m_us[n * 99 / 100], m_us[n * 999 / 1000], m_us.back(), m_slow,
            kSlowUs, m_faulted, m_preempted, m_blocked, m_none, m_worstNone, m_faults);
    }

private:
    std::vector<double> m_us;
    long m_slow = 0, m_faulted = 0, m_preempted = 0, m_blocked = 0, m_none = 0, m_faults = 0;
    double m_worstNone = 0;
};

// Arithmetic the compiler cannot drop, `rounds` steps of it.
std::uint64_t Spin(long rounds) {
    // The state must start nonzero, because shifts and exclusive-ors turn zero into zero for ever.
    std::uint64_t x = 88172645463325252ull;
    for (long i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Emits no instruction but tells the compiler that x is read and changed here, so it can
        // neither compute the loop ahead nor remove it, even where the caller drops the result.
        asm volatile("" : "+r"(x));
    }
    return x;
}

// The rounds of Spin that take about `us` here (the median of a few tries).
long SpinFor(int us) {
    constexpr long kRounds = 100000;
    std::vector<double> tries;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = Clock::now();
        Spin(kRounds);
        tries.push_back(Micro(Clock::now() - t0));
    }
    std::sort(tries.begin(), tries.end());
    // Scales by proportion from the middle of the 21 sorted tries: if 100,000 rounds take 100 us,
    // 3 us need 3,000. The lower bound of one keeps the reference from being empty.
    return std::max(1L, static_cast<long>(static_cast<double>(kRounds) * us / tries[10]));
}

// Counts minor and major faults of the calling thread alone, so other threads do not blur the
// differences in Blanks.
long Faults() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_minflt + r.ru_majflt;
}

// What the write thread spends on a blank record, and a pooled copy taken
// and released on one thread.
void Blanks() {
    constexpr std::size_t kBlanks = 1000;
    const auto model = MakeFourStreamCall(0);
    calllog::CopyPool pool(kBlanks);
    long faults = Faults();
    auto t0 = Clock::now();
    pool.Refill(*model);
    const double refillUs = Micro(Clock::now() - t0) / kBlanks;
    const double refillFaults = static_cast<double>(Faults() - faults) / kBlanks;
    // Holds the copies until they are all made, so the release can be timed apart. The space is
    // reserved before the fault count is read again, which keeps the vector's own allocation out
    // of the copy figures.
    std::vector<std::shared_ptr<EndpointObject::CallInfo>> held;
    held.reserve(kBlanks);
    faults = Faults();
    t0 = Clock::now();
    for (std::size_t i = 0; i < kBlanks; ++i)
        held.push_back(pool.Copy(*model));
    const double copyUs = Micro(Clock::now() - t0) / kBlanks;
    const double copyFaults = static_cast<double>(Faults() - faults) / kBlanks;
    t0 = Clock::now();
    held.clear();
    const double releaseUs = Micro(Clock::now() - t0) / kBlanks;
    std::printf(
        "blanks: Refill %.2f us and %.2f page faults a blank; pooled copy %.2f us (%.2f faults), "
        "release %.2f us\n",
        refillUs, refillFaults, copyUs, copyFaults, releaseUs);
}

// With `copiesOnly` only the saves run, for the copy figures.
void Run(long long calls, bool copiesOnly) {
    // The process id keeps benchmarks that run side by side apart. Successive sizes in one process
    // share the name, so each Run has to remove the directory before it returns.
    const std::string dir = "/dev/shm/call_log_bench." + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir + "/settings.json")
            .CreateSubkeySettingsIO("CallLog");
    const std::string ours = dir + "/CallLog.db", plain = dir + "/Plain.db", cli = dir + "/Cli.db";
    {
        // Identical empty files: the schema and pragmas of the call log.
        calllog::Context a(plain, settings, false);
        calllog::Context b(cli, settings, false);
    }

    // Built before any clock starts, so the cost of making a call is in none of the figures.
    std::vector<std::shared_ptr<EndpointObject::CallInfo>> infos;
    infos.reserve(static_cast<std::size_t>(calls));
    for (long long i = 0; i < calls; ++i)
        infos.push_back(MakeFourStreamCall(i));

    // Each copy is followed on the same thread by the noise reference: a
    // fixed stretch of arithmetic timed the same way, so that the machine's
    // own stalls show beside the copy's.
    Samples copies, reference;
    copies.Reserve(infos.size());
    reference.Reserve(infos.size());
    const long spin = SpinFor(kReferenceUs);
    SchedStat sched;
    double saveSeconds = 0;
    {
        calllog::CallLog log(ours, settings, false);
        Waiter waiter;
        // Registered before Start, so no create event can be missed; WaitCreated would otherwise
        // wait for ever.
        log.GetEventManager().AddHandler(&waiter);
        log.Start();
        const auto start = Clock::now();
        for (const auto& info : infos) {
            // Times the caller's share of a save. The whole save is measured by the outer clock,
            // which also takes in the reference that follows each copy, about 3 us a call.
            copies.Measure(sched, [&] { log.SaveOrUpdate(info, 0, nullptr); });
            reference.Measure(sched, [&] { Spin(spin); });
        }
        // Without this wait the outer clock would stop once the last call is handed over, and not
        // when its create event arrives.
        waiter.WaitCreated(calls);
        saveSeconds = Seconds(Clock::now() - start);
        // The log is stopped before its handler is taken away. The waiter is declared after the
        // log and so destroyed first, which means it must be unregistered by the end of this
        // block.
        log.Terminate();
        log.GetEventManager().RemoveHandler(&waiter);
    }
    const double plainSeconds = copiesOnly ? 0 : PlainSaves(plain, calls);
    const double cliSeconds = copiesOnly ? 0 : CliSaves(dir, cli, calls);
    // What each file holds: calls and statistics rows.
    for (const std::string& file :
         copiesOnly ? std::vector<std::string>{ours} : std::vector<std::string>{ours, plain, cli}) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_stmt* q = nullptr;
        // One row with two numbers. Four streams with two rows in each statistics table make 16 a
        // call, so the plain file shows 160,000 for 10,000 calls.
        sqlite3_prepare_v2(db,
                           "select (select count(*) from CallInfo), (select count(*) from "
                           "StatisticsInfo) + (select count(*) from TotalStatisticsInfo)",
                           -1, &q, nullptr);
        sqlite3_step(q);
        std::printf("%s: %lld calls, %lld statistics rows\n", file.c_str(),
                    static_cast<long long>(sqlite3_column_int64(q, 0)),
                    static_cast<long long>(sqlite3_column_int64(q, 1)));
        sqlite3_finalize(q);
        sqlite3_close(db);
    }
    std::printf(
        "calls %lld: SaveOrUpdate to last OnCreate %.2f s (%.1f us/call); plain loop %.2f s "
        "(%.1f us/call); ratio %.2f; sqlite3 program %.2f s\n",
        calls, saveSeconds, saveSeconds * 1e6 / static_cast<double>(calls), plainSeconds,
        plainSeconds * 1e6 / static_cast<double>(calls), saveSeconds / plainSeconds, cliSeconds);
    const std::string tag = "calls " + std::to_string(calls) + ": ";
    copies.Report((tag + "copy on the caller's thread").c_str());
    reference.Report((tag + "noise reference (" + std::to_string(kReferenceUs) + " us of arithmetic)").c_str());

    if (copiesOnly) {
        std::filesystem::remove_all(dir);
        return;
    }
    // Cold query: a fresh call log (its thread not started, so no clean-up
    // runs) bounded to 1,000 records.
    long error = 0;
    // Written before the reader is built; PlainQuery gets the same figure as its limit, so both
    // sides read equally many records.
    settings.WriteLong("MaxEntries", 1000, error);
    {
        calllog::CallLog reader(ours, settings, false);
        auto t0 = Clock::now();
        const auto page = reader.Query(0, 1);
        const double querySeconds = Seconds(Clock::now() - t0);
        t0 = Clock::now();
        // The getters stand in the order of the four count queries in PlainQuery. Their sum is
        // printed, so the results are used.
        const long long counted = reader.GetEntries() + reader.GetInboundCalls() +
                                  reader.GetOutboundCalls() + reader.GetMissedCalls();
        const double countSeconds = Seconds(Clock::now() - t0);
        double plainCount = 0;
        const double plainQuery = PlainQuery(plain, 1000, plainCount);
        std::printf(
            "calls %lld: cold Query(0, 1) of %zu records %.1f ms, plain selects %.1f ms, ratio "
            "%.2f; four counts %.3f ms (sum %lld), plain %.3f ms\n",
            calls, page.size(), querySeconds * 1e3, plainQuery * 1e3, querySeconds / plainQuery,
            countSeconds * 1e3, counted, plainCount * 1e3);
    }
    // Set back before the purge section starts a log's thread, whose clean-up could otherwise thin
    // out the rows before the purge is timed.
    settings.WriteLong("MaxEntries", 0, error);

    // A cached record's read.
    {
        auto context = std::make_shared<calllog::Context>(ours, settings, false);
        calllog::CallLogStorage storage(context);
        // An untimed first read, so that the loop below measures repeats. Record 1 must exist,
        // since the loop dereferences the result.
        storage.GetCallLogRecord(1);
        constexpr int kReads = 1000000;
        const auto t0 = Clock::now();
        long long sum = 0;
        for (int i = 0; i < kReads; ++i)
            sum += storage.GetCallLogRecord(1)->id;
        // The sum is that of one id read kReads times, so the number in brackets comes out as 1;
        // printing it keeps the reads in use.
        std::printf("calls %lld: cached record read %.1f ns (%lld)\n", calls,
                    Seconds(Clock::now() - t0) * 1e9 / kReads, sum / kReads);
    }

    // Counting on the caller's thread while a purge runs.
    {
        calllog::CallLog log(ours, settings, false);
        Waiter waiter;
        log.GetEventManager().AddHandler(&waiter);
        log.Start();
        std::vector<double> latencies;
        const auto start = Clock::now();
        log.Purge();
        // Calls GetEntries back to back until the delete event arrives. The check of the flag lies
        // outside each latency but inside the purge time.
        while (!waiter.Purged()) {
            const auto t0 = Clock::now();
            log.GetEntries();
            latencies.push_back(Micro(Clock::now() - t0));
        }
        const double purgeSeconds = Seconds(Clock::now() - start);
        log.Terminate();
        log.GetEventManager().RemoveHandler(&waiter);
        std::sort(latencies.begin(), latencies.end());
        // If the purge ends before the first check there are no samples, and indexing an empty
        // vector must be avoided; the whole line is then left out.
        if (!latencies.empty())
            std::printf(
                "calls %lld: purge %.2f s; GetEntries meanwhile: %zu calls, median %.1f us, "
                "p99 %.3f ms, max %.1f ms\n",
                calls, purgeSeconds, latencies.size(), latencies[latencies.size() / 2],
                latencies[latencies.size() * 99 / 100] / 1e3, latencies.back() / 1e3);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

// An argument other than the flag is taken as a number of calls, and atoll turns text that is not
// a number into 0. The flag may stand anywhere and applies to every size; alone, it runs with the
// default sizes.
int main(int argc, char** argv) {
    std::vector<long long> sizes;
    bool copiesOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--copies-only")
            copiesOnly = true;
        else
            sizes.push_back(std::atoll(argv[i]));
    }
    if (sizes.empty())
        sizes = {10000, 100000};
    Blanks();
    for (const long long n : sizes)
        Run(n, copiesOnly);
    return 0;
}
