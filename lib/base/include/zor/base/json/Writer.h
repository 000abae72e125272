#pragma once

#include <string>

#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Value.h"

namespace zor::base::json {

// Prints a tree in the dialect that Reader reads. The pretty form indents by
// four spaces, one property per line, and carries the comments of properties,
// of array-element objects and of the root; the compact form is one line with
// no blanks and no comments. What is printed reads back as an equal tree.
// Neither call resets the log or changes the tree.
class Writer {
public:
    Writer() = default;
    virtual ~Writer();

    // An undefined object prints as an empty one. Cannot fail.
    std::string writeString(const Object& object, ErrorLog& errorLog, bool pretty = true) const;
    // The pretty form as standard JSON (RFC 8259), for readers other than
    // Reader: every name quoted, numbers in decimal, no comments.
    std::string writeStandardString(const Object& object, ErrorLog& errorLog) const;
    // Pretty form into the file (created or truncated on the first flush; no
    // temporary file). Codes 0 (open) and 2 (short write) go to the log.
    void writeFile(const std::string& path, const Object& object, ErrorLog& errorLog) const;
};

}  // namespace zor::base::json
