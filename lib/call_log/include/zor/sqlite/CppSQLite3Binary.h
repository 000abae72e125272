#pragma once

#include <cstddef>

namespace zor::sqlite {

// Encodes n bytes into a text without the bytes 0 and 39 (the single quote),
// written to `out` with a terminating zero byte; returns the text's length.
// `out` holds at least EncodedCapacity(n) bytes. No bytes encode to "x".
std::size_t sqlite3_encode_binary(const unsigned char* in, std::size_t n, unsigned char* out);
// Decodes the zero-terminated text `in` into `out` (which may be `in`: the
// result is never longer than the text); returns the byte count, or -1 for
// a text that no encoding gives (empty, or a bad escape).
std::ptrdiff_t sqlite3_decode_binary(const unsigned char* in, unsigned char* out);
// 3 + (257 * n) / 254, the room an encoding of n bytes needs with its zero
// byte; 0 when that does not fit a size_t.
std::size_t EncodedCapacity(std::size_t n);

// A binary value and its text encoding, converted on demand.
class CppSQLite3Binary {
public:
    CppSQLite3Binary() = default;
    ~CppSQLite3Binary();
    CppSQLite3Binary(const CppSQLite3Binary&) = delete;
    CppSQLite3Binary& operator=(const CppSQLite3Binary&) = delete;

    void setBinary(const unsigned char* bytes, std::size_t length);
    // `text` is zero-terminated.
    void setEncoded(const unsigned char* text);

    const unsigned char* getEncoded();
    // Raises "Cannot decode binary" for a text no encoding gives; the value
    // is then empty.
    const unsigned char* getBinary();
    std::size_t getBinaryLength();

    // Room for a binary value of `length` bytes and its encoding.
    unsigned char* allocBuffer(std::size_t length);
    void clear();

private:
    unsigned char* m_buffer = nullptr;  // malloc
    std::size_t m_binaryLength = 0;
    std::size_t m_bufferLength = 0;
    std::size_t m_encodedLength = 0;
    bool m_encoded = false;
};

}  // namespace zor::sqlite
