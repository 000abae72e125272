/*
 * Reads the rows of a statement that has already been stepped once, so the first row is readable
 * before nextRow is called. A caller loops while eof() is false, reads fields by index or name,
 * then calls nextRow. Field reads pass through checkField, and the name overloads first find the
 * index with fieldIndex. The compiled statement is shared; m_ownsStatement decides whether this
 * object finalizes it or leaves it to the CppSQLite3Statement that lent it.
 */
#include "zor/sqlite/CppSQLite3Query.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "zor/sqlite/CppSQLite3Exception.h"

namespace zor::sqlite {

// The column count is taken from the member, as the parameter has been moved from by then;
// m_statement must therefore be initialized before m_columnCount.
CppSQLite3Query::CppSQLite3Query(sqlite3* db, detail::CompiledStatementRef statement, bool atEnd,
                                 bool ownsStatement)
    : m_db(db),
      m_statement(std::move(statement)),
      m_atEnd(atEnd),
      m_columnCount(m_statement && m_statement->handle ? sqlite3_column_count(m_statement->handle)
                                                       : 0),
      m_ownsStatement(ownsStatement) {}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_db(other.m_db),
      m_statement(std::move(other.m_statement)),
      m_atEnd(other.m_atEnd),
      m_columnCount(other.m_columnCount),
      m_ownsStatement(other.m_ownsStatement) {
    // The source is left without a statement: its accessors throw from checkVM and its destructor
    // has nothing to finalize.
    other.m_statement.reset();
    other.m_atEnd = true;
    other.m_columnCount = 0;
    other.m_ownsStatement = false;
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
    if (this != &other) {
        // The operator is noexcept, so an error from finalizing the old statement must stop here
        // or the program would terminate.
        try {
            finalize();
        } catch (const CppSQLite3Exception&) {
        }
        m_db = other.m_db;
        m_statement = std::move(other.m_statement);
        m_atEnd = other.m_atEnd;
        m_columnCount = other.m_columnCount;
        m_ownsStatement = other.m_ownsStatement;
        other.m_statement.reset();
        other.m_atEnd = true;
        other.m_columnCount = 0;
        other.m_ownsStatement = false;
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
    // An exception leaving a destructor would terminate the program; call finalize() directly to
    // see its error.
    try {
        finalize();
    } catch (const CppSQLite3Exception&) {
    }
}

// The two tests differ: m_statement is empty after a move or a failed nextRow, while a null handle
// means that a sharer, such as the lending CppSQLite3Statement, has finalized it.
sqlite3_stmt* CppSQLite3Query::checkVM() const {
    if (!m_statement || !m_statement->handle) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
    }
    return m_statement->handle;
}

// Checks the index but not m_atEnd. SQLite defines column values only while a row is current, so
// callers test eof() first.
sqlite3_stmt* CppSQLite3Query::checkField(int field) const {
    sqlite3_stmt* vm = checkVM();
    if (field < 0 || field >= m_columnCount) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
    }
    return vm;
}

int CppSQLite3Query::numFields() const {
    checkVM();
    return m_columnCount;
}

// The comparison is case-sensitive and the leftmost match wins when two columns share a name. A
// null name throws like an unknown one.
int CppSQLite3Query::fieldIndex(const char* name) const {
    sqlite3_stmt* vm = checkVM();
    if (name) {
        for (int i = 0; i < m_columnCount; ++i) {
            const char* column = sqlite3_column_name(vm, i);
            if (column && std::strcmp(name, column) == 0) {
                return i;
            }
        }
    }
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field name requested");
}

const char* CppSQLite3Query::fieldName(int field) const {
    return sqlite3_column_name(checkField(field), field);
}

// Null for a column that is an expression, such as count(*), since only table columns have a
// declared type.
const char* CppSQLite3Query::fieldDeclType(int field) const {
    return sqlite3_column_decltype(checkField(field), field);
}

// Ask before reading the value: SQLite leaves the type undefined once a read has converted it.
int CppSQLite3Query::fieldDataType(int field) const {
    return sqlite3_column_type(checkField(field), field);
}

// Null for SQL NULL. SQLite owns the text, which is gone after the next step, reset or finalize.
const char* CppSQLite3Query::fieldValue(int field) const {
    return reinterpret_cast<const char*>(sqlite3_column_text(checkField(field), field));
}

const char* CppSQLite3Query::fieldValue(const char* name) const {
    return fieldValue(fieldIndex(name));
}

// Returns a copy that outlives the row. The explicit length keeps embedded zero bytes. SQL NULL
// also gives an empty string, so use fieldIsNull to tell them apart.
std::string CppSQLite3Query::getTextField(int field) const {
    sqlite3_stmt* vm = checkField(field);
    // Text first, then its length, as SQLite asks.
    const unsigned char* text = sqlite3_column_text(vm, field);
    const int length = sqlite3_column_bytes(vm, field);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                : std::string();
}

std::string CppSQLite3Query::getTextField(const char* name) const {
    return getTextField(fieldIndex(name));
}

// nullValue stands in for SQL NULL only. Other types are converted by SQLite, and a wide integer
// keeps its low 32 bits: 4294967301 reads as 5. Use getInt64Field for such columns.
int CppSQLite3Query::getIntField(int field, int nullValue) const {
    sqlite3_stmt* vm = checkField(field);
    return sqlite3_column_type(vm, field) == SQLITE_NULL ? nullValue : sqlite3_column_int(vm, field);
}

int CppSQLite3Query::getIntField(const char* name, int nullValue) const {
    return getIntField(fieldIndex(name), nullValue);
}

std::int64_t CppSQLite3Query::getInt64Field(int field, std::int64_t nullValue) const {
    sqlite3_stmt* vm = checkField(field);
    return sqlite3_column_type(vm, field) == SQLITE_NULL ? nullValue
                                                         : sqlite3_column_int64(vm, field);
}

std::int64_t CppSQLite3Query::getInt64Field(const char* name, std::int64_t nullValue) const {
    return getInt64Field(fieldIndex(name), nullValue);
}

double CppSQLite3Query::getFloatField(int field, double nullValue) const {
    sqlite3_stmt* vm = checkField(field);
    return sqlite3_column_type(vm, field) == SQLITE_NULL ? nullValue
                                                         : sqlite3_column_double(vm, field);
}

double CppSQLite3Query::getFloatField(const char* name, double nullValue) const {
    return getFloatField(fieldIndex(name), nullValue);
}

// A returned nullValue is the caller's own pointer; any other result has the short life of
// fieldValue's text.
const char* CppSQLite3Query::getStringField(int field, const char* nullValue) const {
    sqlite3_stmt* vm = checkField(field);
    return sqlite3_column_type(vm, field) == SQLITE_NULL
               ? nullValue
               : reinterpret_cast<const char*>(sqlite3_column_text(vm, field));
}

const char* CppSQLite3Query::getStringField(const char* name, const char* nullValue) const {
    return getStringField(fieldIndex(name), nullValue);
}

// A zero-length blob gives a null pointer and length 0, just as SQL NULL does; fieldIsNull
// separates the two.
const unsigned char* CppSQLite3Query::getBlobField(int field, int& length) const {
    sqlite3_stmt* vm = checkField(field);
    // The bytes first, then their count: reading the count first may
    // describe a form of the value that the blob read then converts away.
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(vm, field));
    length = sqlite3_column_bytes(vm, field);
    return bytes;
}

const unsigned char* CppSQLite3Query::getBlobField(const char* name, int& length) const {
    return getBlobField(fieldIndex(name), length);
}

// These overloads choose the conversion by the type of the output variable and store 0 for SQL
// NULL.
void CppSQLite3Query::getFieldValue(int field, int& value) const {
    value = getIntField(field, 0);
}

void CppSQLite3Query::getFieldValue(int field, long& value) const {
    value = static_cast<long>(getInt64Field(field, 0));
}

void CppSQLite3Query::getFieldValue(int field, long long& value) const {
    value = getInt64Field(field, 0);
}

void CppSQLite3Query::getFieldValue(int field, double& value) const {
    value = getFloatField(field, 0.0);
}

void CppSQLite3Query::getFieldValue(const char* name, int& value) const {
    getFieldValue(fieldIndex(name), value);
}

void CppSQLite3Query::getFieldValue(const char* name, long& value) const {
    getFieldValue(fieldIndex(name), value);
}

void CppSQLite3Query::getFieldValue(const char* name, long long& value) const {
    getFieldValue(fieldIndex(name), value);
}

void CppSQLite3Query::getFieldValue(const char* name, double& value) const {
    getFieldValue(fieldIndex(name), value);
}

bool CppSQLite3Query::fieldIsNull(int field) const {
    return sqlite3_column_type(checkField(field), field) == SQLITE_NULL;
}

bool CppSQLite3Query::fieldIsNull(const char* name) const {
    return fieldIsNull(fieldIndex(name));
}

// Throws instead of returning true once the statement is gone, for example after nextRow has
// failed.
bool CppSQLite3Query::eof() const {
    checkVM();
    return m_atEnd;
}

// Call only while eof() is false: a step after SQLITE_DONE starts the statement over, with m_atEnd
// still true.
void CppSQLite3Query::nextRow() {
    sqlite3_stmt* vm = checkVM();
    const int step = sqlite3_step(vm);
    if (step == SQLITE_DONE) {
        m_atEnd = true;
        return;
    }
    if (step == SQLITE_ROW) {
        return;
    }
    // Finalize and reset both report the error of the failed step; step itself is the fallback
    // when they return SQLITE_OK.
    int rc;
    if (m_ownsStatement) {
        rc = sqlite3_finalize(vm);
        // The handle is shared, so it is cleared to keep another holder from using or finalizing
        // it again.
        m_statement->handle = nullptr;
    } else {
        // The statement stays with its CppSQLite3Statement, usable again.
        rc = sqlite3_reset(vm);
    }
    m_statement.reset();
    throw CppSQLite3Exception(rc != SQLITE_OK ? rc : step, sqlite3_errmsg(m_db));
}

// Does nothing for a borrowed statement, not even a reset; its CppSQLite3Statement must do that. A
// second call finds no statement and returns.
void CppSQLite3Query::finalize() {
    if (m_statement && m_ownsStatement && m_statement->handle) {
        const int rc = sqlite3_finalize(m_statement->handle);
        m_statement->handle = nullptr;
        // Let go before the throw, so the destructor does not finalize again.
        m_statement.reset();
        if (rc != SQLITE_OK) {
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
        }
    }
}

}  // namespace zor::sqlite
