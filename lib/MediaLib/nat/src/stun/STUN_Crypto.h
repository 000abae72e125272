#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zor::fwt::stun_detail {

// CRYPTO_memcmp: the time does not depend on where the ranges differ.
bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);

struct Part {
    const void* data;
    std::size_t length;
};

// HMAC-SHA1 (20 bytes into `out`) or HMAC-SHA256 (32) over the parts and
// `zeroPadding` (at most 64) zero bytes; false when any OpenSSL step failed.
bool Hmac(bool sha1, const void* key, std::size_t keyLength, std::initializer_list<Part> parts,
          std::size_t zeroPadding, std::uint8_t* out);

}  // namespace zor::fwt::stun_detail
