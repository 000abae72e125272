/*
 * Makes test inputs from text, a repeated byte or a seeded generator, and prints bytes as
 * lower-case hex so that a mismatch is readable. The container form of Hex hands its data and size
 * to the pointer form, so both print alike. The functions keep no state between calls.
 */
#pragma once

// Byte helpers of the WS-Trust security helper tests.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace wta::test {

inline std::vector<unsigned char> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<unsigned char> Repeat(unsigned char byte, std::size_t count) {
    return std::vector<unsigned char>(count, byte);
}

inline std::vector<unsigned char> Seeded(std::size_t count, unsigned seed) {
    std::vector<unsigned char> out(count);
    unsigned state = seed * 2654435761u + 1;
    for (auto& b : out) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. Seed 0 starts at
        // state 1, steps to 1103527590 and yields c6, its bits 16 to 23.
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return out;
}

inline std::string Hex(const unsigned char* data, std::size_t size) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}

template <class Container>
std::string Hex(const Container& bytes) {
    return Hex(bytes.data(), bytes.size());
}

// The text between the first `open` (included) and the first `close` after
// it (included); empty when either is missing.
inline std::string Slice(const std::string& text, const std::string& open,
                         const std::string& close) {
    const auto begin = text.find(open);
    if (begin == std::string::npos) {
        return {};
    }
    const auto end = text.find(close, begin);
    if (end == std::string::npos) {
        return {};
    }
    // For "x<a>b</a>y" with "<a>" and "</a>", begin is 1 and end is 5, so 5 + 4 - 1 = 8 characters
    // are kept.
    return text.substr(begin, end + close.size() - begin);
}

}  // namespace wta::test
