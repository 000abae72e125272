#pragma once

#include <string>
#include <string_view>

namespace HID {

// UTF-8 of a wide text (UTF-32 code points, as hidapi gives them on Linux);
// a value that is no code point becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);
// UTF-16 code units of a UTF-8 text; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace HID
