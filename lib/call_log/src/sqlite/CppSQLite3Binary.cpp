/*
 * Converts binary data to and from a zero-terminated text without quote characters, so that it can
 * stand inside an SQL string. The encoder subtracts a chosen offset from each byte, writes that
 * offset first, and escapes the few results that are still forbidden. CppSQLite3Binary keeps one
 * buffer that holds either form, with m_encoded telling which, and converts it when the other form
 * is asked for. A pointer obtained for one form therefore stops being valid for it after the
 * switch.
 */
#include "zor/sqlite/CppSQLite3Binary.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zor/sqlite/CppSQLite3Exception.h"

namespace zor::sqlite {

namespace {
constexpr unsigned char kQuote = 39;
}

// Returns the largest size the encoder can need, or 0 if it does not fit in size_t. Over the 254
// usable offsets, each byte needs an escape for at most three, so the best offset needs no more
// than 3n / 254. For 254 bytes that is 3 extra, giving 260.
std::size_t EncodedCapacity(std::size_t n) {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    // (257n) / 254 is n + (3n) / 254, computed without overflow.
    if (n > (max - 3) / 3) {
        return 0;
    }
    const std::size_t extra = (3 * n) / 254;
    if (n > max - 3 - extra) {
        return 0;
    }
    return 3 + n + extra;
}

// Writes the encoded text and returns its length without the terminator. The input must not
// overlap the output, since the offset is written before the first byte is read. Empty input
// becomes "x", an offset with nothing after it.
std::size_t sqlite3_encode_binary(const unsigned char* in, std::size_t n, unsigned char* out) {
    if (n == 0) {
        out[0] = 'x';
        out[1] = 0;
        return 1;
    }
    std::size_t count[256] = {};
    for (std::size_t i = 0; i < n; ++i) {
        ++count[in[i]];
    }
    // The offset that makes the fewest bytes need an escape (0, 1 and 39
    // after the offset do).
    std::size_t best = n;
    unsigned e = 1;
    // Offset 0 would end the text at its first byte, and 39 would put a quote there, so neither is
    // tried.
    for (unsigned candidate = 1; candidate < 256; ++candidate) {
        if (candidate == kQuote) {
            continue;
        }
        // A byte needs an escape if it equals the offset plus 0, 1 or 39, modulo 256; the mask
        // does the wrapping.
        const std::size_t sum = count[candidate] + count[(candidate + 1) & 0xff] +
                                count[(candidate + kQuote) & 0xff];
        if (sum < best) {
            best = sum;
            e = candidate;
            if (sum == 0) {
                break;
            }
        }
    }
    std::size_t j = 0;
    out[j++] = static_cast<unsigned char>(e);
    for (std::size_t i = 0; i < n; ++i) {
        // Wraps modulo 256: byte 0 with offset 1 becomes 255, and the decoder gets 0 back from 255
        // + 1.
        const unsigned char c = static_cast<unsigned char>(in[i] - e);
        if (c == 0) {
            out[j++] = 1;
            out[j++] = 1;
        } else if (c == 1) {
            out[j++] = 1;
            out[j++] = 2;
        } else if (c == kQuote) {
            out[j++] = 1;
            out[j++] = 3;
        } else {
            out[j++] = c;
        }
    }
    out[j] = 0;
    return j;
}

// Returns the number of decoded bytes, or -1 for a malformed text. Input and output may be the
// same buffer, because the write position stays behind the read position.
std::ptrdiff_t sqlite3_decode_binary(const unsigned char* in, unsigned char* out) {
    // An empty text has no offset byte: no encoding gives it.
    const unsigned e = in[0];
    if (e == 0) {
        return -1;
    }
    std::size_t i = 1;
    std::ptrdiff_t j = 0;
    unsigned c;
    while ((c = in[i]) != 0) {
        ++i;
        if (c == 1) {
            const unsigned next = in[i];
            if (next == 1) {
                c = 0;
            } else if (next == 2) {
                c = 1;
            } else if (next == 3) {
                c = kQuote;
            } else {
                // Also reached when the text ends right after an escape mark, so the loop does not
                // step over the terminator.
                return -1;
            }
            ++i;
        }
        out[j++] = static_cast<unsigned char>(c + e);
    }
    return j;
}

CppSQLite3Binary::~CppSQLite3Binary() {
    clear();
}

void CppSQLite3Binary::setBinary(const unsigned char* bytes, std::size_t length) {
    // Frees the old buffer first, so bytes must not point into this object. For length 0 the
    // pointer is not read.
    unsigned char* buffer = allocBuffer(length);
    if (length != 0) {
        std::memcpy(buffer, bytes, length);
    }
}

// Takes a copy of a zero-terminated text without checking its form; a malformed one shows up in
// getBinary.
void CppSQLite3Binary::setEncoded(const unsigned char* text) {
    clear();
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
    m_buffer = static_cast<unsigned char*>(std::malloc(length + 1));
    if (!m_buffer) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot allocate memory");
    }
    std::memcpy(m_buffer, text, length + 1);
    m_bufferLength = length + 1;
    m_encodedLength = length;
    m_encoded = true;
}

const unsigned char* CppSQLite3Binary::getEncoded() {
    if (!m_buffer) {
        allocBuffer(0);
    }
    if (!m_encoded) {
        // The encoded text goes into m_buffer itself, so the raw bytes have to be moved out of the
        // way first.
        unsigned char* copy = nullptr;
        if (m_binaryLength != 0) {
            copy = static_cast<unsigned char*>(std::malloc(m_binaryLength));
            if (!copy) {
                throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot allocate memory");
            }
            std::memcpy(copy, m_buffer, m_binaryLength);
        }
        m_encodedLength = sqlite3_encode_binary(copy, m_binaryLength, m_buffer);
        std::free(copy);
        m_encoded = true;
    }
    return m_buffer;
}

// Decodes in place on first use. An object without data gives a null pointer, and a text that
// cannot be decoded is discarded before the exception.
const unsigned char* CppSQLite3Binary::getBinary() {
    if (m_encoded) {
        const std::ptrdiff_t length = sqlite3_decode_binary(m_buffer, m_buffer);
        if (length < 0) {
            clear();
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
        }
        m_binaryLength = static_cast<std::size_t>(length);
        m_encoded = false;
    }
    return m_buffer;
}

std::size_t CppSQLite3Binary::getBinaryLength() {
    // After setEncoded the length is unknown until the text has been decoded, so this forces the
    // decoding.
    getBinary();
    return m_binaryLength;
}

// Reserves room for the encoded form from the start, so getEncoded can write into the same buffer
// without growing it. The caller fills the first length bytes.
unsigned char* CppSQLite3Binary::allocBuffer(std::size_t length) {
    clear();
    const std::size_t size = EncodedCapacity(length);
    m_buffer = size != 0 ? static_cast<unsigned char*>(std::malloc(size)) : nullptr;
    if (!m_buffer) {
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot allocate memory");
    }
    m_binaryLength = length;
    m_bufferLength = size;
    m_encoded = false;
    return m_buffer;
}

void CppSQLite3Binary::clear() {
    std::free(m_buffer);
    m_buffer = nullptr;
    m_binaryLength = 0;
    m_bufferLength = 0;
    m_encodedLength = 0;
    m_encoded = false;
}

}  // namespace zor::sqlite
