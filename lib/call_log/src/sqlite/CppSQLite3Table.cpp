/*
 * Gives access by row and column to a whole result that sqlite3_get_table has already fetched. The
 * array is flat: the column names come first, then the rows one after another, with values as text
 * and SQL NULL as a null pointer. Reading starts at row 0 and setRow moves the position; the field
 * readers reach their cell through checkField. Returned pointers lead into the array and live
 * until finalize, whatever row is current.
 */
#include "zor/sqlite/CppSQLite3Table.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include "zor/sqlite/CppSQLite3Exception.h"

namespace zor::sqlite {

// Takes ownership of results, which must come from sqlite3_get_table because finalize releases it
// with sqlite3_free_table. rows does not count the row of names.
CppSQLite3Table::CppSQLite3Table(char** results, int rows, int columns)
    : m_columns(columns), m_rows(rows), m_currentRow(0), m_results(results) {}

CppSQLite3Table::CppSQLite3Table(CppSQLite3Table&& other) noexcept
    : m_columns(other.m_columns),
      m_rows(other.m_rows),
      m_currentRow(other.m_currentRow),
      m_results(other.m_results) {
    // Only the array is cleared. The source's old counts do no harm, since its methods call
    // checkResults before using them.
    other.m_results = nullptr;
}

CppSQLite3Table& CppSQLite3Table::operator=(CppSQLite3Table&& other) noexcept {
    if (this != &other) {
        finalize();
        m_columns = other.m_columns;
        m_rows = other.m_rows;
        m_currentRow = other.m_currentRow;
        m_results = other.m_results;
        other.m_results = nullptr;
    }
    return *this;
}

CppSQLite3Table::~CppSQLite3Table() {
    finalize();
}

void CppSQLite3Table::finalize() {
    if (m_results) {
        sqlite3_free_table(m_results);
        m_results = nullptr;
    }
}

void CppSQLite3Table::checkResults() const {
    if (!m_results) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Results pointer");
    }
}

// Turns a field of the current row into an index in the flat array.
int CppSQLite3Table::checkField(int field) const {
    checkResults();
    if (field < 0 || field >= m_columns) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
    }
    // Without rows there is no current row to read.
    if (m_currentRow < 0 || m_currentRow >= m_rows) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid row index requested");
    }
    // The 1 skips the names. With 3 columns, names fill 0 to 2, so field 2 of row 1 is (1 + 1) * 3
    // + 2 = 8.
    return (m_currentRow + 1) * m_columns + field;
}

// Searches the names at the start of the array, with case counting, and returns the leftmost
// match. A null name throws too.
int CppSQLite3Table::fieldIndex(const char* name) const {
    checkResults();
    if (name) {
        for (int i = 0; i < m_columns; ++i) {
            if (m_results[i] && std::strcmp(name, m_results[i]) == 0) {
                return i;
            }
        }
    }
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field name requested");
}

int CppSQLite3Table::numFields() const {
    checkResults();
    return m_columns;
}

int CppSQLite3Table::numRows() const {
    checkResults();
    return m_rows;
}

// Needs no current row, so it checks the column range itself instead of using checkField.
const char* CppSQLite3Table::fieldName(int field) const {
    checkResults();
    if (field < 0 || field >= m_columns) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
    }
    return m_results[field];
}

const char* CppSQLite3Table::fieldValue(int field) const {
    return m_results[checkField(field)];
}

const char* CppSQLite3Table::fieldValue(const char* name) const {
    return fieldValue(fieldIndex(name));
}

// nullValue replaces SQL NULL only. Text is read up to the first character that is not part of a
// number: "12abc" gives 12 and "abc" gives 0.
int CppSQLite3Table::getIntField(int field, int nullValue) const {
    const char* value = fieldValue(field);
    return value ? static_cast<int>(std::strtol(value, nullptr, 10)) : nullValue;
}

int CppSQLite3Table::getIntField(const char* name, int nullValue) const {
    return getIntField(fieldIndex(name), nullValue);
}

double CppSQLite3Table::getFloatField(int field, double nullValue) const {
    const char* value = fieldValue(field);
    return value ? std::strtod(value, nullptr) : nullValue;
}

double CppSQLite3Table::getFloatField(const char* name, double nullValue) const {
    return getFloatField(fieldIndex(name), nullValue);
}

// An empty string is a value and is returned as such; only SQL NULL gives the caller's nullValue
// pointer.
const char* CppSQLite3Table::getStringField(int field, const char* nullValue) const {
    const char* value = fieldValue(field);
    return value ? value : nullValue;
}

const char* CppSQLite3Table::getStringField(const char* name, const char* nullValue) const {
    return getStringField(fieldIndex(name), nullValue);
}

// A bad index or a missing row still throws and is not reported as null.
bool CppSQLite3Table::fieldIsNull(int field) const {
    return fieldValue(field) == nullptr;
}

bool CppSQLite3Table::fieldIsNull(const char* name) const {
    return fieldIsNull(fieldIndex(name));
}

// Rows run from 0 to m_rows - 1, so an empty result accepts none. A refused row leaves the current
// one unchanged.
void CppSQLite3Table::setRow(int row) {
    checkResults();
    if (row < 0 || row >= m_rows) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid row index requested");
    }
    m_currentRow = row;
}

}  // namespace zor::sqlite
