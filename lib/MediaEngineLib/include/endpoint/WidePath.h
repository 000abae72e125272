#pragma once

#include <string>

namespace endpoint {

// UTF-8 (RFC 3629) to wide text holding one UTF-16 code unit per wide
// character (a character beyond U+FFFF becomes a surrogate pair). Throws
// std::range_error "wstring_convert: from_bytes error" for anything that is
// not UTF-8: stray or truncated sequences, overlong forms, encoded
// surrogates, values beyond U+10FFFF.
std::wstring Utf8ToUtf16Wide(const std::string& text);

}  // namespace endpoint
