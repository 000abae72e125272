#pragma once

// The field walks of the six call-log tables: each presents its table's
// stored columns in a fixed order, keys first, to a visitor that lists,
// binds or reads them.

#include <cstdint>
#include <string>
#include <vector>

#include "calllog/CallLogRecord.h"
#include "endpoint/EndpointObject.h"
#include "zor/sqlite/CppSQLite3Query.h"
#include "zor/sqlite/CppSQLite3Statement.h"

namespace calllog::db {

enum FieldSelection : int {
    AllFields = 0,
    KeyFields = 1,
    ValueFields = 2,
};

// The keys of a child row while it is walked: the owning CallInfo row id and
// the stream or statistics key (0 for SignalingInfo and MediaInfo).
struct RowKey {
    std::int64_t callId = 0;
    std::int32_t key = 0;
};

// One operation per stored kind; times arrive as Real (seconds), codes and
// narrower integers as Int32 or Int64 temporaries written back afterwards.
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void Key64(const char* name, std::int64_t& value, bool isKey) = 0;
    virtual void Key32(const char* name, std::int32_t& value, bool isKey) = 0;
    virtual void Flag(const char* name, bool& value, bool isKey) = 0;
    virtual void Int32(const char* name, std::int32_t& value, bool isKey) = 0;
    virtual void Int64(const char* name, std::int64_t& value, bool isKey) = 0;
    virtual void Real(const char* name, double& value, bool isKey) = 0;
    virtual void Text(const char* name, std::string& value, bool isKey) = 0;
};

void Fields(FieldVisitor& visitor, CallLogRecord& record, FieldSelection selection);
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::SignalingInfo& row,
            FieldSelection selection);
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::MediaInfo& row,
            FieldSelection selection);
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::RTPStreamInfo& row,
            FieldSelection selection);
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::RTPStatisticsInfo& row,
            FieldSelection selection);
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::RTPTotalInfo& row,
            FieldSelection selection);

// Appends each presented column's name.
class ColumnNameCollector : public FieldVisitor {
public:
    explicit ColumnNameCollector(std::vector<std::string>& names) : m_names(names) {}
    void Key64(const char* name, std::int64_t&, bool) override { m_names.emplace_back(name); }
    void Key32(const char* name, std::int32_t&, bool) override { m_names.emplace_back(name); }
    void Flag(const char* name, bool&, bool) override { m_names.emplace_back(name); }
    void Int32(const char* name, std::int32_t&, bool) override { m_names.emplace_back(name); }
    void Int64(const char* name, std::int64_t&, bool) override { m_names.emplace_back(name); }
    void Real(const char* name, double&, bool) override { m_names.emplace_back(name); }
    void Text(const char* name, std::string&, bool) override { m_names.emplace_back(name); }

private:
    std::vector<std::string>& m_names;
};

// Binds each presented value at the next parameter position, so one binder
// numbers on across several walks. Key value 0 is bound as NULL; texts are
// bound whole, zero bytes included, and an empty text stays text.
class StatementBinder : public FieldVisitor {
public:
    explicit StatementBinder(zor::sqlite::CppSQLite3Statement& statement)
        : m_statement(statement) {}
    int Count() const { return m_count; }

    void Key64(const char* name, std::int64_t& value, bool isKey) override;
    void Key32(const char* name, std::int32_t& value, bool isKey) override;
    void Flag(const char* name, bool& value, bool isKey) override;
    void Int32(const char* name, std::int32_t& value, bool isKey) override;
    void Int64(const char* name, std::int64_t& value, bool isKey) override;
    void Real(const char* name, double& value, bool isKey) override;
    void Text(const char* name, std::string& value, bool isKey) override;

private:
    zor::sqlite::CppSQLite3Statement& m_statement;
    int m_count = 0;
};

// Assigns each presented column, read by name from the query's current row;
// NULL reads as 0, 0.0, false or the empty text.
class RowReader : public FieldVisitor {
public:
    explicit RowReader(const zor::sqlite::CppSQLite3Query& query) : m_query(query) {}

    void Key64(const char* name, std::int64_t& value, bool isKey) override;
    void Key32(const char* name, std::int32_t& value, bool isKey) override;
    void Flag(const char* name, bool& value, bool isKey) override;
    void Int32(const char* name, std::int32_t& value, bool isKey) override;
    void Int64(const char* name, std::int64_t& value, bool isKey) override;
    void Real(const char* name, double& value, bool isKey) override;
    void Text(const char* name, std::string& value, bool isKey) override;

private:
    const zor::sqlite::CppSQLite3Query& m_query;
};

// Each name followed by `suffix`, with `separator` between them.
std::string JoinColumns(const std::vector<std::string>& names, const std::string& suffix,
                        const std::string& separator);

}  // namespace calllog::db
