/*
 * Joins a result code, its symbolic name and an optional detail into one message, held in memory
 * from SQLite's allocator and duplicated for each copy of the exception.
 */
#include "zor/sqlite/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <utility>

namespace zor::sqlite {

// A null detail becomes an empty one. Code 5 with the detail "database is locked" gives
// "SQLITE_BUSY[5]: database is locked". The message stays null if SQLite cannot allocate it.
CppSQLite3Exception::CppSQLite3Exception(int code, const char* detail, bool releaseDetail)
    : m_code(code),
      m_message(sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(code), code,
                                detail ? detail : "")) {
    // Freed only now, after the initializer list has formatted it into m_message. Pass
    // releaseDetail only for memory from SQLite's allocator, such as the error text of
    // sqlite3_exec.
    if (releaseDetail && detail) {
        sqlite3_free(const_cast<char*>(detail));
    }
}

// A message that could not be allocated is carried over as null rather than formatted.
CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception& other)
    : m_code(other.m_code),
      m_message(other.m_message ? sqlite3_mprintf("%s", other.m_message) : nullptr) {}

CppSQLite3Exception& CppSQLite3Exception::operator=(const CppSQLite3Exception& other) {
    if (this != &other) {
        // After the swaps, copy holds the old message and its destructor frees it.
        CppSQLite3Exception copy(other);
        std::swap(m_code, copy.m_code);
        std::swap(m_message, copy.m_message);
    }
    return *this;
}

CppSQLite3Exception::~CppSQLite3Exception() {
    sqlite3_free(m_message);
}

// Matches the whole value, so an extended code such as 2067 (SQLITE_CONSTRAINT_UNIQUE) gives
// "UNKNOWN_ERROR"; the number still shows in the message.
const char* CppSQLite3Exception::errorCodeAsString(int code) {
    switch (code) {
        case SQLITE_OK: return "SQLITE_OK";
        case SQLITE_ERROR: return "SQLITE_ERROR";
        case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
        case SQLITE_PERM: return "SQLITE_PERM";
        case SQLITE_ABORT: return "SQLITE_ABORT";
        case SQLITE_BUSY: return "SQLITE_BUSY";
        case SQLITE_LOCKED: return "SQLITE_LOCKED";
        case SQLITE_NOMEM: return "SQLITE_NOMEM";
        case SQLITE_READONLY: return "SQLITE_READONLY";
        case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
        case SQLITE_IOERR: return "SQLITE_IOERR";
        case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
        case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
        case SQLITE_FULL: return "SQLITE_FULL";
        case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
        case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
        case SQLITE_EMPTY: return "SQLITE_EMPTY";
        case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
        case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
        case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
        case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
        case SQLITE_MISUSE: return "SQLITE_MISUSE";
        case SQLITE_NOLFS: return "SQLITE_NOLFS";
        case SQLITE_AUTH: return "SQLITE_AUTH";
        case SQLITE_FORMAT: return "SQLITE_FORMAT";
        case SQLITE_RANGE: return "SQLITE_RANGE";
        case SQLITE_NOTADB: return "SQLITE_NOTADB";
        case SQLITE_NOTICE: return "SQLITE_NOTICE";
        case SQLITE_WARNING: return "SQLITE_WARNING";
        case SQLITE_ROW: return "SQLITE_ROW";
        case SQLITE_DONE: return "SQLITE_DONE";
        case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
        default: return "UNKNOWN_ERROR";
    }
}

}  // namespace zor::sqlite
