#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Value.h"

namespace zor::base::json {

// Reads the engine's JSON dialect: one root object; "//" and "/* */" comments
// (kept on properties, array-element objects and the root); bare identifier
// names; optional and trailing commas; hexadecimal unsigned numbers ("0x1F");
// true, false and null in any letter case.
//
// Reading never throws and goes on after an error: every error is appended to
// the log and the tree read so far is returned (undefined when the text does
// not begin with an object). The returned tree is unmodified. The log is not
// reset first.
//
// The nodes of one read (and the lists of its arrays and objects, until they
// grow after the read) share blocks of memory that are released with the
// last of them, so a node kept after the rest of its tree is gone keeps the
// blocks of that read alive. The thread that releases them keeps up to 32
// blocks (2 MiB at most) for its next reads.
class Reader {
public:
    // Arrays and objects nested deeper than this are refused (code 15).
    static constexpr std::size_t kMaxDepth = 1000;

    Reader() = default;
    virtual ~Reader();

    Object readString(std::string_view text, ErrorLog& errorLog) const;
    Object readFile(const std::string& path, ErrorLog& errorLog) const;
};

}  // namespace zor::base::json
