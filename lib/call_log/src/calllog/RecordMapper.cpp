/*
 * Stores, updates, loads and deletes call records, spread over a CallInfo row and child rows for
 * signaling, media, streams and stream statistics. The SQL for writing is generated from the
 * Fields overloads: one walk collects the column names, and a second walk in the same order binds
 * the values. RecordMapper::Insert and Update do their writing inside Atomically, so a record and
 * its children are saved together or not at all, and they fire their event afterwards. Load goes
 * the other way, reading the parent first and then rebuilding streams from the stored stream keys.
 */
#include "calllog/db/RecordMapper.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "zor/log/Category.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/sqlite/CppSQLite3Exception.h"

namespace calllog::db {
namespace {

using EndpointObject::MediaInfo;
using EndpointObject::RTPStatisticsInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::RTPTotalInfo;
using EndpointObject::SignalingInfo;

zor::log::Category& Log() { return zor::log::Category::GetInstance("calllog.db.RecordMapper"); }

// Turns a SQLite wrapper error into the database layer's exception. The noreturn mark lets
// functions with a result end in a catch block without a return.
[[noreturn]] void Rethrow(const zor::sqlite::CppSQLite3Exception& e) {
    throw zor::db::Exception(e.errorMessage(), e.errorCode());
}

// Overload resolution picks the table from the row's type; the argument itself is not read. A new
// row type needs a TableOf, a HasRowKey and a Fields overload that agree with one another.
const char* TableOf(const SignalingInfo&) { return "SignalingInfo"; }
const char* TableOf(const MediaInfo&) { return "MediaInfo"; }
const char* TableOf(const RTPStreamInfo&) { return "StreamInfo"; }
const char* TableOf(const RTPStatisticsInfo&) { return "StatisticsInfo"; }
const char* TableOf(const RTPTotalInfo&) { return "TotalStatisticsInfo"; }

// Tables whose key has a second column after call_id.
bool HasRowKey(const SignalingInfo&) { return false; }
bool HasRowKey(const MediaInfo&) { return false; }
// Must be true exactly where the Fields overload presents a Key32 column, since LoadChild then has
// a second parameter to bind.
bool HasRowKey(const RTPStreamInfo&) { return true; }
bool HasRowKey(const RTPStatisticsInfo&) { return true; }
bool HasRowKey(const RTPTotalInfo&) { return true; }

using Walk = std::function<void(FieldVisitor&, FieldSelection)>;

// Runs a walk only to learn its column names. The walk still touches the live record, so a
// CallLogRecord without call information makes it throw here unless just the key is asked for.
std::vector<std::string> Names(const Walk& walk, FieldSelection selection) {
    std::vector<std::string> names;
    ColumnNameCollector collector(names);
    walk(collector, selection);
    return names;
}

// A formatted statement text; fixed conditions keep it within the buffer.
std::string Format(const char* pattern, const char* table, const char* condition) {
    char buffer[512];
    const int length = std::snprintf(buffer, sizeof buffer, pattern, table, condition);
    // snprintf returns the length without the terminator, so 511 characters fit and 512 would be
    // cut. A cut statement could still be valid SQL with a shorter condition, hence the exception.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        throw zor::db::Exception("Statement too long", zor::sqlite::CPPSQLITE_ERROR);
    }
    return buffer;
}

// Inserts one row with keys and values. For StreamInfo the text is "insert into StreamInfo
// (call_id,stream_type,initialized,localPort,remoteHost,remotePort) values (?,?,?,?,?,?)".
void Insert(zor::db::Database& database, const char* table, const Walk& walk) {
    const std::vector<std::string> names = Names(walk, AllFields);
    std::string sql = "insert into ";
    sql += table;
    sql += " (" + JoinColumns(names, "", ",") + ") values (";
    for (std::size_t i = 0; i < names.size(); ++i) {
        sql += i ? ",?" : "?";
    }
    sql += ")";
    try {
        zor::sqlite::CppSQLite3Statement statement =
            database.Connection().compileStatement(sql.c_str());
        StatementBinder binder(statement);
        // Must use the same selection as the Names call above, because the parameters are matched
        // by position alone.
        walk(binder, AllFields);
        statement.execDML();
    } catch (const zor::sqlite::CppSQLite3Exception& e) {
        Rethrow(e);
    }
}

// Updates the row that matches the key and returns the number of changed rows. SQLite counts a
// matched row even if its values stay the same, so 0 means that no such row exists.
int Update(zor::db::Database& database, const char* table, const Walk& walk) {
    std::string sql = "update ";
    sql += table;
    sql += " set " + JoinColumns(Names(walk, ValueFields), "=?", ",") + " where " +
           JoinColumns(Names(walk, KeyFields), "=?", " AND ");
    try {
        zor::sqlite::CppSQLite3Statement statement =
            database.Connection().compileStatement(sql.c_str());
        StatementBinder binder(statement);
        // Values go first and keys second, because "set" precedes "where" in the text. The one
        // binder keeps counting: for StreamInfo the four values take 1 to 4, call_id takes 5 and
        // stream_type 6.
        walk(binder, ValueFields);
        walk(binder, KeyFields);
        return statement.execDML();
    } catch (const zor::sqlite::CppSQLite3Exception& e) {
        Rethrow(e);
    }
}

// Reads the single child row that the key selects, or throws RecordNotFoundException.
template <class Row>
void LoadChild(zor::db::Database& database, RowKey& key, Row& row) {
    const Walk walk = [&](FieldVisitor& v, FieldSelection s) { Fields(v, key, row, s); };
    const std::string condition = JoinColumns(Names(walk, KeyFields), "=?", " AND ");
    const std::string sql = Format("select * from %s where %s LIMIT 1", TableOf(row),
                                   condition.c_str());
    bool found = false;
    try {
        zor::sqlite::CppSQLite3Statement statement =
            database.Connection().compileStatement(sql.c_str());
        // Bound by hand in the order of the condition: call_id first, then the second key column
        // if the table has one.
        statement.bind(1, static_cast<long long>(key.callId));
        if (HasRowKey(row)) {
            statement.bind(2, static_cast<int>(key.key));
        }
        zor::sqlite::CppSQLite3Query query = statement.execQuery();
        if (!query.eof()) {
            RowReader reader(query);
            // A walk over all fields also reads the key columns back into key, not just the values
            // into row.
            walk(reader, AllFields);
            found = true;
        }
    } catch (const zor::sqlite::CppSQLite3Exception& e) {
        Rethrow(e);
    }
    if (!found) {
        throw zor::db::RecordNotFoundException();
    }
}

// Rebuilds the byte totals from the stored kilobyte counts: 3 becomes 3072. The result is a
// multiple of 1024, as the table keeps no remainder.
void RestoreByteTotals(RTPTotalInfo& total) {
    // Widened before the multiplication, since 4194304 * 1024 is 2^32 and would wrap to 0 in 32
    // bits.
    total.wireByteTotal = static_cast<std::uint64_t>(total.wireBytes) * 1024;
    total.payloadByteTotal = static_cast<std::uint64_t>(total.payloadBytes) * 1024;
}

}  // namespace

// Runs work inside a savepoint, keeping its changes if it returns and undoing them if it throws;
// the exception then reaches the caller. Savepoints nest, so this may run within a wider
// transaction, which then decides whether the changes last.
void Atomically(zor::db::Database& database, const std::function<void()>& work) {
    database.Lock().Wait();
    // Gives the lock back on every way out, after the savepoint has been released or rolled back.
    // It is set up before SAVEPOINT runs, so a failure there unlocks too.
    struct Release {
        zor::db::Database& database;
        ~Release() { database.Lock().Unlock(); }
    } release{database};
    database.Exec("SAVEPOINT calllog_record");
    try {
        work();
        database.Exec("RELEASE calllog_record");
    } catch (...) {
        try {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE after
            // it is needed to close it.
            database.Exec("ROLLBACK TO calllog_record");
            database.Exec("RELEASE calllog_record");
        } catch (...) {
            // Still busy: the whole transaction goes.
            try {
                database.Exec("ROLLBACK");
            } catch (...) {
            }
        }
        // Errors from the rollback were swallowed above, so this rethrows the original failure
        // from work or from RELEASE.
        throw;
    }
}

// Defines the three public functions for one child row type. They differ only in that type, which
// selects the table and the columns by overload.
#define CALLLOG_ROW_OPS(Row)                                                          \
    void InsertRow(zor::db::Database& database, RowKey& key, Row& row) {              \
        Insert(database, TableOf(row),                                                \
               [&](FieldVisitor& v, FieldSelection s) { Fields(v, key, row, s); });   \
    }                                                                                 \
    int UpdateRow(zor::db::Database& database, RowKey& key, Row& row) {               \
        return Update(database, TableOf(row),                                         \
                      [&](FieldVisitor& v, FieldSelection s) { Fields(v, key, row, s); }); \
    }                                                                                 \
    void LoadRow(zor::db::Database& database, RowKey& key, Row& row) {                \
        LoadChild(database, key, row);                                                \
    }

CALLLOG_ROW_OPS(SignalingInfo)
CALLLOG_ROW_OPS(MediaInfo)
CALLLOG_ROW_OPS(RTPStreamInfo)
CALLLOG_ROW_OPS(RTPStatisticsInfo)
CALLLOG_ROW_OPS(RTPTotalInfo)
#undef CALLLOG_ROW_OPS

void InsertRow(zor::db::Database& database, CallLogRecord& record) {
    // The id is walked as the key column, so a record with id 0 is inserted with NULL there.
    Insert(database, "CallInfo",
           [&](FieldVisitor& v, FieldSelection s) { Fields(v, record, s); });
}

int UpdateRow(zor::db::Database& database, CallLogRecord& record) {
    return Update(database, "CallInfo",
                  [&](FieldVisitor& v, FieldSelection s) { Fields(v, record, s); });
}

RecordMapper::RecordMapper(zor::db::Database& database, std::shared_ptr<Context> context)
    : m_database(database), m_context(std::move(context)) {}

// Writes the rows below an existing CallInfo row. record.id must already be the stored id, and
// signalingInfo and mediaInfo must be set, as they are dereferenced unchecked; rtpInfo may be
// absent.
void RecordMapper::WriteChildren(CallLogRecord& record, bool update) {
    EndpointObject::CallInfo& info = *record.info;
    // An update adds the rows a child lacks.
    const auto write = [&](RowKey& key, auto& row) {
        // A plain insert skips the update attempt. In update mode a result of 0 means the row is
        // missing, for example for a stream that began after the last save.
        if (!update || UpdateRow(m_database, key, row) == 0) {
            InsertRow(m_database, key, row);
        }
    };
    RowKey key{record.id, 0};
    write(key, *info.signalingInfo);
    write(key, *info.mediaInfo);
    if (!info.rtpInfo) {
        return;
    }
    for (std::size_t type = 0; type < EndpointObject::RTPInfo::kStreamTypeCount; ++type) {
        for (const auto& stream :
             info.rtpInfo->row(static_cast<zor::medialib::MediaStreamType>(type))) {
            if (!stream) {
                continue;
            }
            const std::optional<std::int32_t> streamKey = stream->StreamKey();
            // Without a key the stream cannot be addressed in the table, so it is logged and
            // passed over while the others are still written.
            if (!streamKey) {
                Log().Warn("%s: stream type %u index %d not stored", "RecordMapper",
                           static_cast<unsigned>(stream->mediaType), stream->index);
                continue;
            }
            // The same key object serves five rows: first the stream with its own key, then four
            // statistics rows with keys derived from it. Load derives them in the same way, so
            // both places have to change together.
            RowKey rowKey{record.id, *streamKey};
            write(rowKey, *stream);
            rowKey.key = RTPStreamInfo::StatisticsKey(*streamKey, RTPStreamInfo::kCurrentReceiving);
            write(rowKey, *stream->currentReceiving);
            rowKey.key = RTPStreamInfo::StatisticsKey(*streamKey, RTPStreamInfo::kTotalReceiving);
            write(rowKey, *stream->totalReceiving);
            rowKey.key = RTPStreamInfo::StatisticsKey(*streamKey, RTPStreamInfo::kCurrentSending);
            write(rowKey, *stream->currentSending);
            rowKey.key = RTPStreamInfo::StatisticsKey(*streamKey, RTPStreamInfo::kTotalSending);
            write(rowKey, *stream->totalSending);
        }
    }
}

// Stores a new record and sets its id. If anything fails before the savepoint is released, the id
// is 0 again, so the caller does not hold the id of a row that was rolled back.
void RecordMapper::Insert(CallLogRecord& record) {
    try {
        Atomically(m_database, [&] {
            record.id = 0;
            // Taken again while Atomically already holds it, so the lock has to admit its holder a
            // second time. It spans the insert and LastRowId, as another insert on this connection
            // would change the answer.
            m_database.Lock().Wait();
            try {
                InsertRow(m_database, record);
                record.id = m_database.LastRowId();
            } catch (...) {
                m_database.Lock().Unlock();
                throw;
            }
            m_database.Lock().Unlock();
            // Comes after the id is known, because each child row carries it in call_id.
            WriteChildren(record, false);
        });
    } catch (...) {
        record.id = 0;
        throw;
    }
    // Fired once the savepoint is released and outside the try block, so an exception from here
    // leaves the stored row and its id in place.
    m_context->GetEventManager().FireCreate(record);
}

void RecordMapper::Update(CallLogRecord& record) {
    Atomically(m_database, [&] {
        // A call whose row is gone gets no orphaned children.
        if (UpdateRow(m_database, record) > 0) {
            WriteChildren(record, true);
        }
    });
    m_context->GetEventManager().FireUpdate(record);
}

// Fills the record from the row with this id. record.info and its signalingInfo and mediaInfo must
// exist beforehand. A missing call, signaling or media row throws RecordNotFoundException, and
// members read until then keep their new values.
void RecordMapper::Load(CallLogRecord& record, std::int64_t id) {
    EndpointObject::CallInfo& info = *record.info;
    bool found = false;
    try {
        zor::sqlite::CppSQLite3Statement statement = m_database.Connection().compileStatement(
            Format("select * from %s where %s LIMIT 1", "CallInfo", "id=?").c_str());
        statement.bind(1, static_cast<long long>(id));
        zor::sqlite::CppSQLite3Query query = statement.execQuery();
        if (!query.eof()) {
            RowReader reader(query);
            Fields(reader, record, AllFields);
            found = true;
        }
    } catch (const zor::sqlite::CppSQLite3Exception& e) {
        Rethrow(e);
    }
    if (!found) {
        throw zor::db::RecordNotFoundException();
    }
    RowKey key{record.id, 0};
    LoadRow(m_database, key, *info.signalingInfo);
    LoadRow(m_database, key, *info.mediaInfo);

    // Starts from an empty set, so streams held by the record before the load do not survive it.
    info.rtpInfo = std::make_shared<EndpointObject::RTPInfo>();
    // The keys are gathered first, so this query is finished before the loads below run their own
    // statements.
    std::vector<std::int64_t> keys;
    try {
        zor::sqlite::CppSQLite3Statement statement = m_database.Connection().compileStatement(
            "select stream_type from StreamInfo where call_id=? order by stream_type");
        statement.bind(1, static_cast<long long>(record.id));
        zor::sqlite::CppSQLite3Query query = statement.execQuery();
        for (; !query.eof(); query.nextRow()) {
            keys.push_back(query.getInt64Field(0));
        }
    } catch (const zor::sqlite::CppSQLite3Exception& e) {
        Rethrow(e);
    }
    for (const std::int64_t streamKey : keys) {
        // The low byte holds the type and the next byte the index: key 515 is 2 * 256 + 3, so type
        // 3 and index 2. Rebuilding the key and comparing rejects numbers with other bits set,
        // such as 66051, which splits into the same two bytes.
        const auto type = static_cast<std::uint8_t>(streamKey & 0xff);
        const int index = static_cast<int>((streamKey >> 8) & 0xff);
        if (RTPStreamInfo::StreamKey(type, index) != streamKey) {
            continue;  // a statistics-type or foreign key
        }
        auto stream = std::make_shared<RTPStreamInfo>(
            static_cast<zor::medialib::MediaStreamType>(type), index);
        const auto k = static_cast<std::int32_t>(streamKey);
        // The five rows count as a unit. If one is missing, the stream is dropped and loading goes
        // on with the next key.
        try {
            RowKey rowKey{record.id, k};
            LoadRow(m_database, rowKey, *stream);
            rowKey.key = RTPStreamInfo::StatisticsKey(k, RTPStreamInfo::kCurrentReceiving);
            LoadRow(m_database, rowKey, *stream->currentReceiving);
            rowKey.key = RTPStreamInfo::StatisticsKey(k, RTPStreamInfo::kTotalReceiving);
            LoadRow(m_database, rowKey, *stream->totalReceiving);
            rowKey.key = RTPStreamInfo::StatisticsKey(k, RTPStreamInfo::kCurrentSending);
            LoadRow(m_database, rowKey, *stream->currentSending);
            rowKey.key = RTPStreamInfo::StatisticsKey(k, RTPStreamInfo::kTotalSending);
            LoadRow(m_database, rowKey, *stream->totalSending);
        } catch (const zor::db::RecordNotFoundException&) {
            continue;  // a stream without its statistics
        }
        // Needed only for the totals, the rows that store kilobyte counts; it has to follow
        // LoadRow, which supplies them.
        RestoreByteTotals(*stream->totalReceiving);
        RestoreByteTotals(*stream->totalSending);
        info.rtpInfo->SetItem(static_cast<zor::medialib::MediaStreamType>(type), index,
                              std::move(stream));
    }
}

// Deletes from CallInfo and returns the number of deleted rows. The condition goes into the SQL
// text as it stands and should hold one "?", which receives the value. This statement names no
// child table.
int RecordMapper::DeleteWhere(const char* condition, std::int64_t value) {
    try {
        zor::sqlite::CppSQLite3Statement statement = m_database.Connection().compileStatement(
            Format("delete from %s where %s", "CallInfo", condition).c_str());
        statement.bind(1, static_cast<long long>(value));
        return statement.execDML();
    } catch (const zor::sqlite::CppSQLite3Exception& e) {
        Rethrow(e);
    }
}

// Replaces the contents of ids with the matching calls and returns their number. The value is
// bound as a real, the kind in which Walk::Time stores times. If reading fails midway, ids keeps
// what was read so far.
std::size_t RecordMapper::SelectIdsWhere(std::vector<std::int64_t>& ids, const char* condition,
                                         double value) {
    ids.clear();
    try {
        zor::sqlite::CppSQLite3Statement statement = m_database.Connection().compileStatement(
            Format("select ID from %s where %s", "CallInfo", condition).c_str());
        statement.bind(1, value);
        zor::sqlite::CppSQLite3Query query = statement.execQuery();
        for (; !query.eof(); query.nextRow()) {
            ids.push_back(query.getInt64Field(0));
        }
    } catch (const zor::sqlite::CppSQLite3Exception& e) {
        Rethrow(e);
    }
    return ids.size();
}

}  // namespace calllog::db
