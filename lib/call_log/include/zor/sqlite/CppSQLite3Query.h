#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace zor::sqlite {

namespace detail {
// A compiled statement shared by its CppSQLite3Statement and the queries it
// runs: once finalized, the handle is null for every holder, so a query
// that outlives its statement reports "Null Virtual Machine pointer"
// instead of stepping a freed statement.
struct CompiledStatement {
    explicit CompiledStatement(sqlite3_stmt* statement) : handle(statement) {}
    sqlite3_stmt* handle;
};
using CompiledStatementRef = std::shared_ptr<CompiledStatement>;
}  // namespace detail

// The row cursor of a running statement. Moving hands the statement over;
// the source keeps none.
class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    // `ownsStatement`: the query finalizes the statement (one made by
    // CppSQLite3DB::execQuery); otherwise it stays with its statement.
    CppSQLite3Query(sqlite3* db, detail::CompiledStatementRef statement, bool atEnd,
                    bool ownsStatement);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    int numFields() const;
    // Byte-for-byte match of the column name.
    int fieldIndex(const char* name) const;
    const char* fieldName(int field) const;
    const char* fieldDeclType(int field) const;
    int fieldDataType(int field) const;

    // Null for NULL.
    const char* fieldValue(int field) const;
    const char* fieldValue(const char* name) const;
    // The whole text with the bytes after an embedded zero byte; empty for
    // NULL.
    std::string getTextField(int field) const;
    std::string getTextField(const char* name) const;

    int getIntField(int field, int nullValue = 0) const;
    int getIntField(const char* name, int nullValue = 0) const;
    std::int64_t getInt64Field(int field, std::int64_t nullValue = 0) const;
    std::int64_t getInt64Field(const char* name, std::int64_t nullValue = 0) const;
    double getFloatField(int field, double nullValue = 0.0) const;
    double getFloatField(const char* name, double nullValue = 0.0) const;
    const char* getStringField(int field, const char* nullValue = "") const;
    const char* getStringField(const char* name, const char* nullValue = "") const;
    const unsigned char* getBlobField(int field, int& length) const;
    const unsigned char* getBlobField(const char* name, int& length) const;

    // 0 for NULL.
    void getFieldValue(int field, int& value) const;
    void getFieldValue(int field, long& value) const;
    void getFieldValue(int field, long long& value) const;
    void getFieldValue(int field, double& value) const;
    void getFieldValue(const char* name, int& value) const;
    void getFieldValue(const char* name, long& value) const;
    void getFieldValue(const char* name, long long& value) const;
    void getFieldValue(const char* name, double& value) const;

    bool fieldIsNull(int field) const;
    bool fieldIsNull(const char* name) const;

    bool eof() const;
    void nextRow();
    void finalize();

private:
    sqlite3_stmt* checkVM() const;
    sqlite3_stmt* checkField(int field) const;

    sqlite3* m_db = nullptr;  // borrowed, for error texts
    detail::CompiledStatementRef m_statement;
    bool m_atEnd = true;
    int m_columnCount = 0;
    bool m_ownsStatement = false;
};

}  // namespace zor::sqlite
