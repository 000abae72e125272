/*
 * Runs one compiled statement repeatedly with different parameters. The usual order is bind, then
 * execDML or execQuery, then bind again. execDML resets the statement itself, whereas a successful
 * execQuery leaves it stepped for the returned query, so reset() must come before the next bind.
 * Bound values survive a reset until they are replaced.
 */
#include "zor/sqlite/CppSQLite3Statement.h"

#include <sqlite3.h>

#include <utility>

#include "zor/sqlite/CppSQLite3Exception.h"

namespace zor::sqlite {

// The handle may be null, as SQL text that is blank compiles to nothing; the first use then throws
// from checkVM. The shared holder lets queries notice when the statement is finalized.
CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement)
    : m_db(db), m_statement(std::make_shared<detail::CompiledStatement>(statement)) {}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : m_db(other.m_db), m_statement(std::move(other.m_statement)) {
    other.m_statement.reset();
}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
    if (this != &other) {
        // Letting this error out of a noexcept operator would end the program.
        try {
            finalize();
        } catch (const CppSQLite3Exception&) {
        }
        m_db = other.m_db;
        m_statement = std::move(other.m_statement);
        other.m_statement.reset();
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() {
    try {
        finalize();
    } catch (const CppSQLite3Exception&) {
    }
}

void CppSQLite3Statement::checkDB() const {
    if (!m_db) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    }
}

sqlite3_stmt* CppSQLite3Statement::checkVM() const {
    if (!m_statement || !m_statement->handle) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
    }
    return m_statement->handle;
}

// Meant for statements without result rows: a select that yields a row ends in the throw below
// with code 100, SQLITE_ROW. The count is that of the latest insert, update or delete, so other
// statements return an older one.
int CppSQLite3Statement::execDML() {
    checkDB();
    sqlite3_stmt* vm = checkVM();
    const int step = sqlite3_step(vm);
    if (step == SQLITE_DONE) {
        const int changed = sqlite3_changes(m_db);
        const int rc = sqlite3_reset(vm);
        if (rc != SQLITE_OK) {
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
        }
        return changed;
    }
    // The reset comes before the throw, so the statement can be bound and run again after a
    // failure.
    const int rc = sqlite3_reset(vm);
    throw CppSQLite3Exception(rc != SQLITE_OK ? rc : step, sqlite3_errmsg(m_db));
}

// Takes the first step here, and SQLITE_DONE at once means an empty result. If an earlier query
// stopped midway, this step goes on from its row, so call reset() first.
CppSQLite3Query CppSQLite3Statement::execQuery() {
    checkDB();
    sqlite3_stmt* vm = checkVM();
    const int step = sqlite3_step(vm);
    if (step == SQLITE_DONE || step == SQLITE_ROW) {
        // The final false marks the statement as borrowed: the query will not finalize it.
        return CppSQLite3Query(m_db, m_statement, step == SQLITE_DONE, false);
    }
    const int rc = sqlite3_reset(vm);
    throw CppSQLite3Exception(rc != SQLITE_OK ? rc : step, sqlite3_errmsg(m_db));
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may
// go at once. Null text binds SQL NULL. An index out of range or a statement still in mid-run
// throws.
void CppSQLite3Statement::bind(int index, const char* text) {
    if (sqlite3_bind_text(checkVM(), index, text, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Error binding string param");
    }
}

void CppSQLite3Statement::bind(int index, std::string_view text) {
    // An empty view may have no data pointer; SQLite would bind NULL then.
    const char* data = text.data() ? text.data() : "";
    // The size is passed explicitly, so the view needs no terminator.
    if (sqlite3_bind_text64(checkVM(), index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Error binding string param");
    }
}

void CppSQLite3Statement::bind(int index, int value) {
    if (sqlite3_bind_int(checkVM(), index, value) != SQLITE_OK) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Error binding int param");
    }
}

// Without this overload a long argument would be ambiguous between int, long long and double.
void CppSQLite3Statement::bind(int index, long value) {
    bind(index, static_cast<long long>(value));
}

void CppSQLite3Statement::bind(int index, long long value) {
    if (sqlite3_bind_int64(checkVM(), index, value) != SQLITE_OK) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Error binding int param");
    }
}

void CppSQLite3Statement::bind(int index, double value) {
    if (sqlite3_bind_double(checkVM(), index, value) != SQLITE_OK) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Error binding double param");
    }
}

// A null pointer binds SQL NULL whatever the length; a non-null one with length 0 binds an empty
// blob.
void CppSQLite3Statement::bind(int index, const unsigned char* bytes, int length) {
    if (sqlite3_bind_blob(checkVM(), index, bytes, length, SQLITE_TRANSIENT) != SQLITE_OK) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Error binding blob param");
    }
}

void CppSQLite3Statement::bindNull(int index) {
    if (sqlite3_bind_null(checkVM(), index) != SQLITE_OK) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Error binding NULL param");
    }
}

// Unlike the bind and exec methods, does nothing when the statement is gone. A query still
// borrowing it loses its current row.
void CppSQLite3Statement::reset() {
    if (m_statement && m_statement->handle) {
        const int rc = sqlite3_reset(m_statement->handle);
        if (rc != SQLITE_OK) {
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
        }
    }
}

void CppSQLite3Statement::finalize() {
    if (m_statement && m_statement->handle) {
        const int rc = sqlite3_finalize(m_statement->handle);
        // Queries still borrowing it see no statement from now on.
        m_statement->handle = nullptr;
        // Emptied before the throw, so the destructor has nothing left to finalize.
        m_statement.reset();
        if (rc != SQLITE_OK) {
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
        }
    }
}

}  // namespace zor::sqlite
