#include "zor/base/MD5.h"

#include <cstring>

#include "zor/base/SecureWipe.h"

namespace MD5 {
namespace {

// Per-round shift amounts (RFC 1321 section 3.4).
constexpr unsigned S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr unsigned S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr unsigned S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr unsigned S41 = 6, S42 = 10, S43 = 15, S44 = 21;

inline std::uint32_t Rotl(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (~x & z);
}
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & z) | (y & ~z);
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

#define MD5_STEP(f, a, b, c, d, x, s, ac)                \
    (a) += f((b), (c), (d)) + (x) + (std::uint32_t)(ac); \
    (a) = Rotl((a), (s)) + (b)

void Transform(std::uint32_t state[4], const unsigned char block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
               std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round 1
    MD5_STEP(F, a, b, c, d, x[0], S11, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], S12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], S13, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], S14, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], S11, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], S12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], S13, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], S14, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], S11, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], S12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], S13, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], S14, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], S11, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], S12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], S13, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], S14, 0x49b40821);

    // Round 2
    MD5_STEP(G, a, b, c, d, x[1], S21, 0xf61e2562);
    MD5_STEP(G, d, a, b, c, x[6], S22, 0xc040b340);
    MD5_STEP(G, c, d, a, b, x[11], S23, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, x[0], S24, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, x[5], S21, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, x[10], S22, 0x02441453);
    MD5_STEP(G, c, d, a, b, x[15], S23, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, x[4], S24, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, x[9], S21, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, x[14], S22, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, x[3], S23, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, x[8], S24, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, x[13], S21, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, x[2], S22, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, x[7], S23, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, x[12], S24, 0x8d2a4c8a);

    // Round 3
    MD5_STEP(H, a, b, c, d, x[5], S31, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], S32, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], S33, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], S34, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], S31, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], S32, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], S33, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], S34, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], S31, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], S32, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], S33, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], S34, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], S31, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], S32, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], S33, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], S34, 0xc4ac5665);

    // Round 4
    MD5_STEP(I, a, b, c, d, x[0], S41, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], S42, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], S43, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], S44, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], S41, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], S42, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], S43, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], S44, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], S41, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], S42, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], S43, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], S44, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], S41, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], S42, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], S43, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], S44, 0xeb86d391);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEP

void EncodeLittleEndian(unsigned char* out, const std::uint32_t* in, unsigned words) {
    for (unsigned i = 0; i < words; ++i) {
        out[4 * i] = static_cast<unsigned char>(in[i]);
        out[4 * i + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[4 * i + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[4 * i + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

}  // namespace

void MDInit(MD_CTX* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MDUpdate(MD_CTX* context, const void* input, std::uint32_t length) {
    if (length == 0) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(input);
    unsigned index = (context->count[0] >> 3) & 0x3F;

    // 64-bit bit count kept in two words; the carry goes to the high word.
    const std::uint32_t bitsLow = length << 3;
    context->count[0] += bitsLow;
    if (context->count[0] < bitsLow) {
        ++context->count[1];
    }
    context->count[1] += length >> 29;

    const unsigned partLen = 64 - index;
    std::uint32_t i = 0;
    if (length >= partLen) {
        std::memcpy(&context->buffer[index], bytes, partLen);
        Transform(context->state, context->buffer);
        for (i = partLen; i + 63 < length; i += 64) {
            Transform(context->state, &bytes[i]);
        }
        index = 0;
    }
    std::memcpy(&context->buffer[index], &bytes[i], length - i);
}

void MDFinal(unsigned char digest[16], MD_CTX* context) {
    static const unsigned char kPadding[64] = {0x80};

    unsigned char bits[8];
    EncodeLittleEndian(bits, context->count, 2);

    // Pad to 56 mod 64, then append the length (RFC 1321 sections 3.1, 3.2).
    const unsigned index = (context->count[0] >> 3) & 0x3F;
    const unsigned padLen = index < 56 ? 56 - index : 120 - index;
    MDUpdate(context, kPadding, padLen);
    MDUpdate(context, bits, 8);

    EncodeLittleEndian(digest, context->state, 4);
    zor::base::SecureWipe(context, sizeof(*context));
}

std::string crypt(const char* text, const char* /*unused*/) {
    static const char kDigits[] = "0123456789abcdef";
    MD_CTX context;
    MDInit(&context);
    if (text != nullptr) {
        // Long texts are absorbed in pieces the 32-bit length can express.
        std::size_t remaining = std::strlen(text);
        const char* p = text;
        while (remaining > 0) {
            const std::uint32_t piece =
                remaining > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(remaining);
            MDUpdate(&context, p, piece);
            p += piece;
            remaining -= piece;
        }
    }
    unsigned char digest[16];
    MDFinal(digest, &context);
    std::string hex(32, '\0');
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace MD5
