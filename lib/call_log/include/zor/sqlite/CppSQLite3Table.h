#pragma once

namespace zor::sqlite {

// A whole result held in memory (sqlite3_get_table): the column names, then
// the values row by row, NULL as a null text. Moving hands the results
// over; the source keeps none.
class CppSQLite3Table {
public:
    CppSQLite3Table() = default;
    // Takes ownership of `results`.
    CppSQLite3Table(char** results, int rows, int columns);
    CppSQLite3Table(CppSQLite3Table&& other) noexcept;
    CppSQLite3Table& operator=(CppSQLite3Table&& other) noexcept;
    CppSQLite3Table(const CppSQLite3Table&) = delete;
    CppSQLite3Table& operator=(const CppSQLite3Table&) = delete;
    virtual ~CppSQLite3Table();

    void finalize();

    int numFields() const;
    int numRows() const;
    const char* fieldName(int field) const;
    // The current row's values; a table without rows has no current row.
    const char* fieldValue(int field) const;
    const char* fieldValue(const char* name) const;
    int getIntField(int field, int nullValue = 0) const;
    int getIntField(const char* name, int nullValue = 0) const;
    double getFloatField(int field, double nullValue = 0.0) const;
    double getFloatField(const char* name, double nullValue = 0.0) const;
    const char* getStringField(int field, const char* nullValue = "") const;
    const char* getStringField(const char* name, const char* nullValue = "") const;
    bool fieldIsNull(int field) const;
    bool fieldIsNull(const char* name) const;
    void setRow(int row);

private:
    void checkResults() const;
    int checkField(int field) const;
    int fieldIndex(const char* name) const;

    int m_columns = 0;
    int m_rows = 0;
    int m_currentRow = 0;
    char** m_results = nullptr;  // sqlite3_free_table
};

}  // namespace zor::sqlite
