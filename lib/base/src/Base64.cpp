/*
 * Converts bytes to Base64 text and back, using the standard alphabet and '=' padding. Both
 * directions rest on one alphabet string: the encoder indexes it by six-bit value, and the decoder
 * uses its inverse, a 256-entry table built at compile time. Decoding is strict, so a line break
 * or space before the end of the text fails the whole call.
 */
#include "zor/base/Base64.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zor::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both markers are negative, so a single test for below zero catches bad characters and padding
// alike, while real values stay within 0 to 63.
constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kPad = -2;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) {
        v = kInvalid;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    table[static_cast<unsigned char>('=')] = kPad;
    return table;
}

constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string b64_encode(const void* data, std::size_t length) {
    if (data == nullptr || length == 0) {
        return {};
    }
    const auto* in = static_cast<const unsigned char*>(data);
    std::string out;
    // Every started group of three bytes takes four characters, so 5 bytes give 4 * (7 / 3) = 8.
    // The writes through o rely on this exact size.
    out.resize(4 * ((length + 2) / 3));
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v =
            std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        *o++ = kAlphabet[(v >> 6) & 0x3F];
        *o++ = kAlphabet[v & 0x3F];
    }
    const std::size_t rest = length - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t(in[i]) << 16;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        *o++ = '=';
        *o++ = '=';
    } else if (rest == 2) {
        const std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        *o++ = kAlphabet[(v >> 6) & 0x3F];
        *o++ = '=';
    }
    return out;
}

// The caller owns the returned array and must release it with delete[]. On bad input the result is
// nullptr and *length stays 0.
unsigned char* b64_decode(const std::string& text, std::size_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    const std::size_t n = text.size();
    if (n == 0 || n % 4 != 0) {
        return nullptr;
    }
    // Four characters give at most three bytes; the extra byte holds the closing zero, which
    // *length does not count.
    std::unique_ptr<unsigned char[]> out(new unsigned char[n / 4 * 3 + 1]);
    // c_str() supplies the NUL that ends the text when the last group is padded.
    const auto* in = reinterpret_cast<const unsigned char*>(text.c_str());
    std::size_t produced = 0;
    for (std::size_t i = 0; i < n; i += 4) {
        if (in[i] == 0) {
            break;  // the C string ends here
        }
        const std::int8_t a = kDecode[in[i]];
        const std::int8_t b = kDecode[in[i + 1]];
        const std::int8_t c = kDecode[in[i + 2]];
        const std::int8_t d = kDecode[in[i + 3]];
        if (a < 0 || b < 0 || c == kInvalid || d == kInvalid) {
            return nullptr;
        }
        out[produced++] = static_cast<unsigned char>(a << 2 | b >> 4);
        if (c == kPad) {
            // At the last group in[i + 4] is the terminating NUL, so this read stays within the
            // string. Padding must end the text: "TQ==" gives the single byte 77, but "TQ==TQ=="
            // fails.
            if (d != kPad || in[i + 4] != 0) {
                return nullptr;
            }
            break;
        }
        out[produced++] = static_cast<unsigned char>((b & 0x0F) << 4 | c >> 2);
        if (d == kPad) {
            if (in[i + 4] != 0) {
                return nullptr;
            }
            break;
        }
        out[produced++] = static_cast<unsigned char>((c & 0x03) << 6 | d);
    }
    out[produced] = 0;
    if (length != nullptr) {
        *length = produced;
    }
    return out.release();
}

}  // namespace zor::base
