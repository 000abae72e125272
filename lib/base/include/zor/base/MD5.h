#pragma once

#include <cstdint>
#include <string>

// MD5 message digest (RFC 1321), with the reference context layout. Used for
// SIP digest authentication; not for anything that needs collision resistance.
namespace MD5 {

struct MD_CTX {
    std::uint32_t state[4];  // chaining values A, B, C, D
    std::uint32_t count[2];  // message length in bits mod 2^64, low word first
    unsigned char buffer[64];
};

// Starts a new message.
void MDInit(MD_CTX* context);
// Absorbs `length` bytes; any number of calls, also with length 0.
void MDUpdate(MD_CTX* context, const void* input, std::uint32_t length);
// Pads, writes the 16-byte digest and zeroes the whole context; MDInit must
// run again before the context takes another message.
void MDFinal(unsigned char digest[16], MD_CTX* context);

// The digest of the text's bytes (without the NUL) as 32 lower-case hex
// digits. The second argument is accepted for compatibility and ignored.
std::string crypt(const char* text, const char* unused = nullptr);

}  // namespace MD5
