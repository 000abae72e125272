/*
 * Formats text with SQLite's own printf into a single buffer, so a returned pointer is valid only
 * until the next formatText, clear or destruction.
 */
#include "zor/sqlite/CppSQLite3Buffer.h"

#include <sqlite3.h>

#include <cstdarg>

namespace zor::sqlite {

CppSQLite3Buffer::~CppSQLite3Buffer() {
    clear();
}

void CppSQLite3Buffer::clear() {
    sqlite3_free(m_text);
    m_text = nullptr;
}

const char* CppSQLite3Buffer::formatText(const char* pattern, ...) {
    clear();
    va_list args;
    va_start(args, pattern);
    m_text = sqlite3_vmprintf(pattern, args);
    va_end(args);
    return m_text;
}

}  // namespace zor::sqlite
