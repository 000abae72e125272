#include "zor/sqlite/CppSQLite3DB.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace zor::sqlite {

namespace {

// Narrows a regular file of ours that others may read or write to the
// owner's bits; anything else (absent, a link, another owner's) is left.
void NarrowIfOurs(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0) {
        (void)!::fchmod(fd, st.st_mode & 0700);
    }
    ::close(fd);
}

// The database file is made 0600 before SQLite opens it: SQLite gives its
// journal, WAL and shared-memory files the database's mode. Files of an
// earlier run with wider modes are narrowed. In-memory and URI names are
// SQLite's alone.
void MakePrivate(const char* path) {
    if (path == nullptr || *path == '\0' || std::strcmp(path, ":memory:") == 0 ||
        std::strncmp(path, "file:", 5) == 0) {
        return;
    }
    const std::string main(path);
    NarrowIfOurs(main, O_RDWR | O_CREAT);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        NarrowIfOurs(main + suffix, O_RDONLY);
    }
}

}  // namespace

CppSQLite3DB::~CppSQLite3DB() {
    close();
}

void CppSQLite3DB::open(const char* path) {
    close();
    // Without mutexes compiled in, no connection can be shared by threads.
    if (sqlite3_threadsafe() == 0) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "SQLite library is not thread-safe");
    }
    MakePrivate(path);
    sqlite3* db = nullptr;
    // FULLMUTEX: serialized whatever threading mode the process configured.
    const int rc = sqlite3_open_v2(path, &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        CppSQLite3Exception error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw error;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

void CppSQLite3DB::close() {
    if (m_db) {
        // Statements still alive keep the connection until they are
        // finalized; it is released with the last of them.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool CppSQLite3DB::isSerialized() const {
    return m_db && sqlite3_db_mutex(m_db) != nullptr;
}

void CppSQLite3DB::checkDB() const {
    if (!m_db) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    }
}

sqlite3_stmt* CppSQLite3DB::compile(const char* sql) {
    checkDB();
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    }
    return statement;
}

bool CppSQLite3DB::tableExists(const char* table) {
    CppSQLite3Statement statement =
        compileStatement("select count(*) from sqlite_master where type='table' and name=?;");
    statement.bind(1, table);
    CppSQLite3Query query = statement.execQuery();
    return !query.eof() && query.getIntField(0) > 0;
}

int CppSQLite3DB::execDML(const char* sql) {
    checkDB();
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        throw CppSQLite3Exception(rc, error, true);
    }
    return sqlite3_changes(m_db);
}

CppSQLite3Query CppSQLite3DB::execQuery(const char* sql) {
    auto statement = std::make_shared<detail::CompiledStatement>(compile(sql));
    if (!statement->handle) {
        // A text without a statement (empty, blanks or a comment).
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
    }
    const int step = sqlite3_step(statement->handle);
    if (step == SQLITE_DONE || step == SQLITE_ROW) {
        return CppSQLite3Query(m_db, std::move(statement), step == SQLITE_DONE, true);
    }
    const int rc = sqlite3_finalize(statement->handle);
    statement->handle = nullptr;
    throw CppSQLite3Exception(rc != SQLITE_OK ? rc : step, sqlite3_errmsg(m_db));
}

int CppSQLite3DB::execScalar(const char* sql) {
    CppSQLite3Query query = execQuery(sql);
    if (query.eof() || query.numFields() < 1) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid scalar query");
    }
    const char* value = query.fieldValue(0);
    return value ? static_cast<int>(std::strtol(value, nullptr, 10)) : 0;
}

CppSQLite3Table CppSQLite3DB::getTable(const char* sql) {
    checkDB();
    char* error = nullptr;
    char** results = nullptr;
    int rows = 0;
    int columns = 0;
    const int rc = sqlite3_get_table(m_db, sql, &results, &rows, &columns, &error);
    if (rc != SQLITE_OK) {
        throw CppSQLite3Exception(rc, error, true);
    }
    return CppSQLite3Table(results, rows, columns);
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char* sql) {
    sqlite3_stmt* statement = compile(sql);
    return CppSQLite3Statement(m_db, statement);
}

std::int64_t CppSQLite3DB::lastRowId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

void CppSQLite3DB::setBusyTimeout(int milliseconds) {
    m_busyTimeoutMs = milliseconds;
    if (m_db) {
        sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    }
}

const char* CppSQLite3DB::SQLiteVersion() {
    return sqlite3_libversion();
}

}  // namespace zor::sqlite
