#pragma once

// Whole stored calls as rows: insert, update and load a call with its child
// rows, and delete or select CallInfo rows by a fixed condition.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "calllog/CallLogRecord.h"
#include "calllog/Context.h"
#include "calllog/db/Fields.h"
#include "zor/db/Database.h"

namespace calllog::db {

// Runs `work` inside a savepoint: kept whole when it returns, undone whole
// when it throws (also when the commit is refused, as by a reader holding the
// file past the busy time-out). The database's lock is held throughout, so a
// write through the same connection from another thread neither joins the
// savepoint nor is undone with it. Savepoints nest.
void Atomically(zor::db::Database& database, const std::function<void()>& work);

class RecordMapper {
public:
    RecordMapper(zor::db::Database& database, std::shared_ptr<Context> context);

    // Stores a record whose id is 0 with all its child rows in one savepoint
    // and sets its id; fires the create event. On failure nothing stays
    // written, the id is 0 again and no event is fired.
    void Insert(CallLogRecord& record);
    // Rewrites the rows of a stored record, adding child rows it lacks (a
    // call whose row is gone gets none); fires the update event. On failure
    // nothing changes and no event is fired.
    void Update(CallLogRecord& record);
    // Fills the record, whose CallInfo the caller made empty, from the rows
    // of `id`, with every stored stream of types 1 to 8 that has its four
    // statistics rows. Throws zor::db::RecordNotFoundException when the call,
    // signalling or media row is missing.
    void Load(CallLogRecord& record, std::int64_t id);
    // Deletes the CallInfo rows matching `condition` (one parameter).
    int DeleteWhere(const char* condition, std::int64_t value);
    // The CallInfo ids matching `condition` (one parameter); their count.
    std::size_t SelectIdsWhere(std::vector<std::int64_t>& ids, const char* condition,
                               double value);

private:
    void WriteChildren(CallLogRecord& record, bool update);

    zor::db::Database& m_database;
    std::shared_ptr<Context> m_context;
};

// One row of one table; the walk presents it with `key`.
void InsertRow(zor::db::Database& database, CallLogRecord& record);
void InsertRow(zor::db::Database& database, RowKey& key, EndpointObject::SignalingInfo& row);
void InsertRow(zor::db::Database& database, RowKey& key, EndpointObject::MediaInfo& row);
void InsertRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPStreamInfo& row);
void InsertRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPStatisticsInfo& row);
void InsertRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPTotalInfo& row);
// The number of rows changed.
int UpdateRow(zor::db::Database& database, CallLogRecord& record);
int UpdateRow(zor::db::Database& database, RowKey& key, EndpointObject::SignalingInfo& row);
int UpdateRow(zor::db::Database& database, RowKey& key, EndpointObject::MediaInfo& row);
int UpdateRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPStreamInfo& row);
int UpdateRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPStatisticsInfo& row);
int UpdateRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPTotalInfo& row);
// Reads the row with the walk's own key; throws RecordNotFoundException.
void LoadRow(zor::db::Database& database, RowKey& key, EndpointObject::SignalingInfo& row);
void LoadRow(zor::db::Database& database, RowKey& key, EndpointObject::MediaInfo& row);
void LoadRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPStreamInfo& row);
void LoadRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPStatisticsInfo& row);
void LoadRow(zor::db::Database& database, RowKey& key, EndpointObject::RTPTotalInfo& row);

}  // namespace calllog::db
