// Fuzzes the decoder of the SQLite text encoding of binary values: any text
// decodes in place as it does into a separate buffer, never to more bytes
// than it has, and whatever it decodes to encodes to a text without zero
// bytes or quotes that decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zor/sqlite/CppSQLite3Binary.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    // The decoder reads up to the first zero byte.
    std::vector<unsigned char> text(data, data + size);
    text.push_back(0);
    const std::size_t textLength = std::strlen(reinterpret_cast<const char*>(text.data()));

    std::vector<unsigned char> out(textLength + 1);
    const std::ptrdiff_t n = zor::sqlite::sqlite3_decode_binary(text.data(), out.data());
    std::vector<unsigned char> inPlace = text;
    const std::ptrdiff_t m = zor::sqlite::sqlite3_decode_binary(inPlace.data(), inPlace.data());
    Check(n == m);
    if (n < 0) {
        return 0;
    }
    Check(static_cast<std::size_t>(n) < textLength);
    Check(std::memcmp(out.data(), inPlace.data(), static_cast<std::size_t>(n)) == 0);

    std::vector<unsigned char> encoded(zor::sqlite::EncodedCapacity(static_cast<std::size_t>(n)));
    const std::size_t e =
        zor::sqlite::sqlite3_encode_binary(out.data(), static_cast<std::size_t>(n), encoded.data());
    Check(e + 1 <= encoded.size());
    Check(std::memchr(encoded.data(), 0, e) == nullptr);
    Check(std::memchr(encoded.data(), '\'', e) == nullptr);
    std::vector<unsigned char> back(e + 1);
    Check(zor::sqlite::sqlite3_decode_binary(encoded.data(), back.data()) == n);
    Check(std::memcmp(back.data(), out.data(), static_cast<std::size_t>(n)) == 0);

    // The class decodes the same.
    zor::sqlite::CppSQLite3Binary binary;
    binary.setEncoded(text.data());
    Check(binary.getBinaryLength() == static_cast<std::size_t>(n));
    return 0;
}
