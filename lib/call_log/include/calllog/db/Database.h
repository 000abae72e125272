#pragma once

#include <string>

#include "zor/db/Database.h"

namespace calllog::db {

// The call history file "CallLog.db": six data tables, two indexes on
// CallInfo and the Version table, at schema 1.8. Opening creates what is
// missing and upgrades an older file in one transaction.
class Database : public zor::db::Database {
public:
    static constexpr int SCHEMA_VERSION_MAJOR = 1;
    static constexpr int SCHEMA_VERSION_MINOR = 8;

    // Connects and runs CreateTables; a failure leaves as zor::db::Exception
    // with the connection closed.
    explicit Database(const std::string& path);
    ~Database();

    void CreateTables();

private:
    bool TableExists(const char* table);
    bool ColumnExists(const char* table, const char* column);
    void AddMissingColumns();
};

}  // namespace calllog::db
