#pragma once

#include <cstdint>

// Network byte order (big-endian) readers and writers for the packet formats.
namespace zor::medialib {

inline std::uint16_t read16(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

inline std::uint32_t read24(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
}

inline std::uint32_t read32(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
}

// The 64-bit big-endian value.
inline std::uint64_t read64(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return (std::uint64_t{read32(b)} << 32) | read32(b + 4);
}

// Two consecutive big-endian 32-bit words: the first in the low half, the
// second in the high half, so that storing the result on a little-endian host
// lays the words out as host-order fields in their wire order (RTCP parsers
// read word pairs so). Not the 64-bit big-endian value: see read64.
inline std::uint64_t read64_word_pair(const unsigned char* p) {
    return std::uint64_t{read32(p)} | (std::uint64_t{read32(p + 4)} << 32);
}

inline std::uint64_t swap_uint64(std::uint64_t v) {
    return __builtin_bswap64(v);
}

inline void write16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// The low 24 bits.
inline void write24(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 16);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v);
}

inline void write32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline void write64(unsigned char* p, std::uint64_t v) {
    write32(p, static_cast<std::uint32_t>(v >> 32));
    write32(p + 4, static_cast<std::uint32_t>(v));
}

}  // namespace zor::medialib
