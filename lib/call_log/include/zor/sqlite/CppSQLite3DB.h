#pragma once

#include <cstdint>

#include "zor/sqlite/CppSQLite3Exception.h"
#include "zor/sqlite/CppSQLite3Query.h"
#include "zor/sqlite/CppSQLite3Statement.h"
#include "zor/sqlite/CppSQLite3Table.h"

namespace zor::sqlite {

// One connection, in SQLite's serialized threading mode: several threads
// may call it, each SQLite call atomic; sequences of calls are the
// caller's to guard. Failures raise CppSQLite3Exception.
class CppSQLite3DB {
public:
    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // Read-write, created when missing. Closes a connection held before;
    // a failed open leaves none.
    void open(const char* path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Whether the open connection serializes its calls with its own mutex.
    bool isSerialized() const;

    bool tableExists(const char* table);
    // Runs every statement of the text; the rows changed by the last.
    int execDML(const char* sql);
    // Compiles the first statement of the text and steps it once.
    CppSQLite3Query execQuery(const char* sql);
    // Column 0 of the first row as an integer (0 for NULL).
    int execScalar(const char* sql);
    CppSQLite3Table getTable(const char* sql);
    CppSQLite3Statement compileStatement(const char* sql);
    std::int64_t lastRowId() const;

    // Milliseconds SQLite retries on a locked database; 60000 until set.
    void setBusyTimeout(int milliseconds);

    // The version of the SQLite library linked.
    static const char* SQLiteVersion();

private:
    void checkDB() const;
    sqlite3_stmt* compile(const char* sql);

    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs = 60000;
};

}  // namespace zor::sqlite
