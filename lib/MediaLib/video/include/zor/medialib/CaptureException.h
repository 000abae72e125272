#pragma once

#include "zor/base/Exception.h"

#include <cstdint>
#include <string>

namespace zor::medialib {

namespace detail {
// Holds the text before the exception base points at it.
struct CaptureExceptionText {
    std::string text;
};
}  // namespace detail

// A capture control could not start; a message and a numeric code.
class CaptureException : private detail::CaptureExceptionText,
                         public zor::base::ExceptionTemplate<CaptureException> {
public:
    CaptureException(const char* description, std::int64_t code)
        : detail::CaptureExceptionText{description ? description : ""},
          ExceptionTemplate(text.c_str(), code) {}
    CaptureException(const std::string& description, std::int64_t code)
        : CaptureException(description.c_str(), code) {}
    CaptureException(const CaptureException& other)
        : CaptureException(other.GetDescription(), other.GetCode()) {}
    CaptureException& operator=(const CaptureException&) = delete;
};

}  // namespace zor::medialib
