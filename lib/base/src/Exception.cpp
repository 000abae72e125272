/*
 * Maps a numeric parameter error code to a fixed English text by table lookup.
 */
#include "zor/base/Exception.h"

namespace zor::base {

const char* InvalidParameterException::DescriptionOf(std::int64_t code) {
    static const char* const kTexts[] = {
        "Empty string",       "String too long",         "Invalid syntax",
        "Invalid character",  "Integer negative",        "Integer non positive",
        "Integer out of range", "Enumeration out of range", "Invalid argument type",
        "Invalid value",      "Missing argument",        "Already exists",
        "Null Pointer",
    };
    // Codes run from 0 to 12. Both -1 and 13 yield "Invalid value", the same text as code 9, so
    // the result is never null.
    if (code < 0 || code >= static_cast<std::int64_t>(std::size(kTexts))) {
        return "Invalid value";
    }
    return kTexts[code];
}

}  // namespace zor::base
