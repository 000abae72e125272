#pragma once

#include <cstdint>
#include <string_view>

#include "zor/sqlite/CppSQLite3Query.h"

namespace zor::sqlite {

// One compiled statement with bound parameters (index 1 upward). Moving
// hands the statement over; the source keeps none.
class CppSQLite3Statement {
public:
    CppSQLite3Statement() = default;
    // Takes ownership of `statement`.
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement);
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement&) = delete;
    CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
    virtual ~CppSQLite3Statement();

    // Runs to the end and resets; the rows changed.
    int execDML();
    // The query borrows the statement; it reads nothing once the statement
    // is finalized.
    CppSQLite3Query execQuery();

    // Up to the terminating zero byte.
    void bind(int index, const char* text);
    // Every byte, zero bytes included.
    void bind(int index, std::string_view text);
    void bind(int index, int value);
    void bind(int index, long value);
    void bind(int index, long long value);
    void bind(int index, double value);
    void bind(int index, const unsigned char* bytes, int length);
    void bindNull(int index);

    // Bound values stay bound.
    void reset();
    void finalize();

private:
    void checkDB() const;
    sqlite3_stmt* checkVM() const;

    sqlite3* m_db = nullptr;  // borrowed from the CppSQLite3DB
    detail::CompiledStatementRef m_statement;
};

}  // namespace zor::sqlite
