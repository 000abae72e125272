#pragma once

#include "zor/log/FormatString.h"

namespace zor::sqlite {

// A text formatted by SQLite's formatter, owned until the next format or
// clear.
class CppSQLite3Buffer {
public:
    CppSQLite3Buffer() = default;
    ~CppSQLite3Buffer();
    CppSQLite3Buffer(const CppSQLite3Buffer&) = delete;
    CppSQLite3Buffer& operator=(const CppSQLite3Buffer&) = delete;

    // The pattern is a literal, checked against the arguments.
    template <class... Args>
    const char* format(zor::log::FormatString<Args...> pattern, const Args&... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        return formatText(pattern.c_str(), zor::log::details::printf_arg(args)...);
#pragma GCC diagnostic pop
    }
    void clear();
    // Null while empty.
    const char* text() const { return m_text; }

private:
    const char* formatText(const char* pattern, ...);

    char* m_text = nullptr;
};

}  // namespace zor::sqlite
