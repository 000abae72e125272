#pragma once

#include <cstdint>
#include <string>

#include "zor/base/Exception.h"

namespace zor::db {

namespace detail {
// Holds the text before the exception base points at it.
struct ExceptionText {
    std::string text;
};
}  // namespace detail

// Errors of the database layer: a message and a numeric code (an SQLite
// result code, or 1000 for the wrapper's own).
class Exception : private detail::ExceptionText, public zor::base::ExceptionTemplate<Exception> {
public:
    Exception(const char* message, std::int64_t code)
        : detail::ExceptionText{message ? message : ""}, ExceptionTemplate(text.c_str(), code) {}
    Exception(const std::string& message, std::int64_t code) : Exception(message.c_str(), code) {}
    Exception(const Exception& other) : Exception(other.GetDescription(), other.GetCode()) {}
    Exception& operator=(const Exception&) = delete;

    const char* GetMessage() const { return GetDescription(); }
};

// A lookup found no row. Its copies (Clone, Throw) are plain Exceptions.
class RecordNotFoundException : public Exception {
public:
    RecordNotFoundException() : Exception("Record not found!", 0) {}
};

}  // namespace zor::db
