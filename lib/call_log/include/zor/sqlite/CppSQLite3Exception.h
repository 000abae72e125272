#pragma once

namespace zor::sqlite {

// Code of the errors the wrapper finds itself (not SQLite's).
inline constexpr int CPPSQLITE_ERROR = 1000;

// The one error type of the SQLite wrapper: a result code and the message
// "<name of the code>[<code>]: <detail>".
class CppSQLite3Exception {
public:
    // `detail` may be null. With `releaseDetail`, a detail that SQLite
    // allocated is freed once it has been copied into the message.
    CppSQLite3Exception(int code, const char* detail, bool releaseDetail = false);
    CppSQLite3Exception(const CppSQLite3Exception& other);
    CppSQLite3Exception& operator=(const CppSQLite3Exception& other);
    virtual ~CppSQLite3Exception();

    int errorCode() const { return m_code; }
    // Never null.
    const char* errorMessage() const { return m_message ? m_message : ""; }

    // "SQLITE_BUSY" for 5, ..., "CPPSQLITE_ERROR" for 1000, "UNKNOWN_ERROR"
    // for a code that names no result.
    static const char* errorCodeAsString(int code);

private:
    int m_code;
    char* m_message;  // from sqlite3_mprintf
};

}  // namespace zor::sqlite
