#pragma once

namespace xmlbeansxx::detail {

// The one copying routine of StoreString, StringStorage and SimpleString: a
// NUL-terminated copy allocated as a byte array. StoreString tells its
// private copies from references by the low bit, so a copy at an odd address
// is released again and IllegalStateException raised.
char* copyText(const char* text);
void releaseText(char* text) noexcept;

}  // namespace xmlbeansxx::detail
