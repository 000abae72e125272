/*
 * Wraps a SQLite connection, running statements on it and turning the wrapper's exceptions into
 * logged zor::db::Exception errors. Connect opens the file and sets its storage options through
 * Exec, the path that ExecFormatted also ends in. The connection's lock is not taken here, so
 * callers that need several calls to belong together must hold it themselves.
 */
#include "zor/db/Database.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace zor::db {

using zor::sqlite::CppSQLite3Exception;

Database::Database() : m_log(zor::log::Category::GetInstance("sqlite.Database")) {}

Database::Database(const std::string& path, zor::log::Category& category) : m_log(category) {
    Connect(path);
}

Database::~Database() = default;

void Database::Connect(const std::string& path) {
    try {
        m_db.open(path.c_str());
    } catch (const CppSQLite3Exception& e) {
        m_log.Critical("%s: Failed to open database '%s'! Exception: %s", "Connect", path.c_str(),
                       e.errorMessage());
        throw Exception(e.errorMessage(), e.errorCode());
    }
    // SQLite fixes the page size when it first builds the file, and auto-vacuum has to be chosen
    // before tables exist, so both come directly after opening.
    Exec("PRAGMA page_size=512;");
    Exec("PRAGMA auto_vacuum=1;");
}

int Database::Exec(const char* sql) {
    try {
        return m_db.execDML(sql);
    } catch (const CppSQLite3Exception& e) {
        m_log.Error("%s: Failed to execute query '%s'! Exception: %s", "Exec", sql,
                    e.errorMessage());
        throw Exception(e.errorMessage(), e.errorCode());
    }
}

int Database::ExecFormatted(const char* pattern, ...) {
    constexpr int kFirst = 2048;
    char first[kFirst];
    va_list args;
    va_start(args, pattern);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy.
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::vsnprintf(first, sizeof first, pattern, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        // SQLite refuses this text, so Exec reports the failure.
        return Exec("error");
    }
    // The length excludes the terminator: 2047 characters fit the stack buffer, while 2048 go to
    // the heap with one byte added.
    if (length < kFirst) {
        va_end(again);
        return Exec(first);
    }
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    const int second = std::vsnprintf(text.data(), text.size(), pattern, again);
    va_end(again);
#pragma GCC diagnostic pop
    if (second < 0) {
        return Exec("error");
    }
    return Exec(text.data());
}

// Belongs to the connection, not to a statement, so a later insert on it changes the result.
std::int64_t Database::LastRowId() const {
    return m_db.lastRowId();
}

// Appends to ids without clearing it and returns the whole size, including earlier entries.
// Parameters must be bound beforehand, and SQLite errors leave here unconverted.
std::size_t Database::GetObjectIDs(std::vector<std::int64_t>& ids,
                                   zor::sqlite::CppSQLite3Statement& statement) {
    zor::sqlite::CppSQLite3Query query = statement.execQuery();
    while (!query.eof()) {
        ids.push_back(query.getInt64Field(0, 0));
        query.nextRow();
    }
    return ids.size();
}

// Never returns: it logs the error and throws the converted exception.
void Database::Fail(const char* operation, const char* sql, const CppSQLite3Exception& error) const {
    m_log.Error("%s: Failed to GetScalar(%s)! Exception: %s", operation, sql,
                error.errorMessage());
    throw Exception(error.errorMessage(), error.errorCode());
}

}  // namespace zor::db
