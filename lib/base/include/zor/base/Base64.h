#pragma once

#include <cstddef>
#include <string>

namespace zor::base {

// Base64 in the standard alphabet of RFC 4648 section 4, with "=" padding and
// never any line breaks. A null pointer or a length of 0 gives "".
std::string b64_encode(const void* data, std::size_t length);

// Decodes `text` strictly: its length must be a non-zero multiple of 4, only
// alphabet characters and correct final padding are accepted (no whitespace,
// no URL-safe alphabet). The text is read as a C string: a group that begins
// with a NUL byte ends the input. The spare low bits before padding are not
// checked.
//
// Success: a new array (free with delete[]) holding the decoded bytes and one
// zero byte after them; *length receives the number of decoded bytes.
// Failure: nullptr and *length = 0. `length` may be null.
unsigned char* b64_decode(const std::string& text, std::size_t* length = nullptr);

}  // namespace zor::base
