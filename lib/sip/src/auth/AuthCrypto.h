#pragma once

// Digests and ciphers of the authentication schemes. MD4 and RC4 live in
// OpenSSL 3's "legacy" provider; it is loaded into a library context of its
// own that only Md4 and Rc4 use, so the rest of the process keeps the default
// providers only.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zor::sip::auth {

// False when the legacy provider cannot be loaded (then the output is zeroed).
bool Md4(const void* data, std::size_t length, std::uint8_t out[16]);
bool Rc4(const void* key, std::size_t keyLength, const void* in, std::size_t length,
         std::uint8_t* out);

void Md5(const void* data, std::size_t length, std::uint8_t out[16]);
void HmacMd5(const void* key, std::size_t keyLength, const void* data, std::size_t length,
             std::uint8_t out[16]);
void HmacSha1(const void* key, std::size_t keyLength, const void* data, std::size_t length,
              std::uint8_t out[20]);

std::string LowerHex(const void* data, std::size_t length);

}  // namespace zor::sip::auth
