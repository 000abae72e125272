#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zor/base/Semaphore.h"
#include "zor/db/Exception.h"
#include "zor/log/Category.h"
#include "zor/log/FormatString.h"
#include "zor/sqlite/CppSQLite3DB.h"

namespace zor::db {

// A connected SQLite database: runs statement texts, logs every failure and
// raises it as zor::db::Exception. Values from outside are bound to compiled
// statements, never formatted into a text.
class Database {
public:
    // Not connected; logs on "sqlite.Database".
    Database();
    // Connects to `path`, logging on `category`; a failure propagates.
    Database(const std::string& path, zor::log::Category& category);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (created when missing), then sets the page size to 512 and
    // automatic vacuuming on; both apply only to a file without tables.
    void Connect(const std::string& path);

    // Rows changed.
    int Exec(const char* sql);
    int Exec(const std::string& sql) { return Exec(sql.c_str()); }
    // The pattern is a literal made of the schema's own names and numbers,
    // checked against the arguments at compile time.
    template <class... Args>
    int ExecDMLf(zor::log::FormatString<Args...> pattern, const Args&... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        return ExecFormatted(pattern.c_str(), zor::log::details::printf_arg(args)...);
#pragma GCC diagnostic pop
    }

    std::int64_t LastRowId() const;

    // Appends column 0 of every row (0 for NULL) to `ids`; its size after.
    // Wrapper errors pass as zor::sqlite::CppSQLite3Exception.
    std::size_t GetObjectIDs(std::vector<std::int64_t>& ids,
                             zor::sqlite::CppSQLite3Statement& statement);

    // Column 0 of the first row; the parameters are bound from 1 on.
    template <class T, class... Params>
    T GetScalar(const char* sql, const Params&... params) {
        T value{};
        bool found = false;
        try {
            zor::sqlite::CppSQLite3Statement statement = m_db.compileStatement(sql);
            BindAll(statement, params...);
            zor::sqlite::CppSQLite3Query query = statement.execQuery();
            if (!query.eof() && query.numFields() > 0) {
                query.getFieldValue(0, value);
                found = true;
            }
        } catch (const zor::sqlite::CppSQLite3Exception& e) {
            Fail("GetScalar", sql, e);
        }
        if (!found) {
            throw Exception("Invalid scalar query", zor::sqlite::CPPSQLITE_ERROR);
        }
        return value;
    }

    // Runs one statement with the parameters bound from 1 on; rows changed.
    template <class... Params>
    int ExecBound(const char* sql, const Params&... params) {
        try {
            zor::sqlite::CppSQLite3Statement statement = m_db.compileStatement(sql);
            BindAll(statement, params...);
            return statement.execDML();
        } catch (const zor::sqlite::CppSQLite3Exception& e) {
            Fail("ExecBound", sql, e);
        }
    }

    // Replaces `ids` by column 0 of every row; its size after.
    template <class... Params>
    std::size_t GetObjectIDs(std::vector<std::int64_t>& ids, const char* sql,
                             const Params&... params) {
        ids.clear();
        try {
            zor::sqlite::CppSQLite3Statement statement = m_db.compileStatement(sql);
            BindAll(statement, params...);
            return GetObjectIDs(ids, statement);
        } catch (const zor::sqlite::CppSQLite3Exception& e) {
            Fail("GetObjectIDs", sql, e);
        }
    }

    zor::sqlite::CppSQLite3DB& Connection() { return m_db; }
    // Held by callers around sequences that must not interleave, such as an
    // insert and the LastRowId that reads its id. Nothing here takes it.
    zor::base::MutexSemaphore& Lock() { return m_lock; }

protected:
    zor::log::Category& Log() const { return m_log; }

private:
    template <class... Params>
    static void BindAll(zor::sqlite::CppSQLite3Statement& statement, const Params&... params) {
        int index = 1;
        (statement.bind(index++, params), ...);
        (void)index;
    }
    int ExecFormatted(const char* pattern, ...) __attribute__((format(printf, 2, 3)));
    // Logs "<operation>: Failed to GetScalar(<sql>)! ..." and raises the
    // error as zor::db::Exception.
    [[noreturn]] void Fail(const char* operation, const char* sql,
                           const zor::sqlite::CppSQLite3Exception& error) const;

    zor::sqlite::CppSQLite3DB m_db;
    zor::log::Category& m_log;
    zor::base::MutexSemaphore m_lock;
};

}  // namespace zor::db
