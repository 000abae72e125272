/*
 * Checks the MD5 code against published digests and against the openssl tool, both in one call and
 * through the sequence MDInit, MDUpdate, MDFinal. The context carries the state between those
 * calls and must be initialised again after MDFinal.
 */
#include "zor/base/MD5.h"

#include <gtest/gtest.h>

#include <cstring>

#include "TestFiles.h"
#include "zor/base/Hex.h"

namespace {

using zor::test::RandomBytes;
using zor::test::RunTool;
using zor::test::TempDir;
using zor::test::ToolResult;

// Hashes the data in steps of the given size, the last one shorter if need be: 80 bytes in steps
// of 63 go in as 63 and 17. Empty data skips the loop, so MDFinal follows MDInit directly. The
// step must not be 0, or the loop would never advance.
std::string DigestInPieces(const std::string& data, std::size_t piece) {
    MD5::MD_CTX context;
    MD5::MDInit(&context);
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t n = std::min(piece, data.size() - at);
        MD5::MDUpdate(&context, data.data() + at, static_cast<std::uint32_t>(n));
        MD5::MDUpdate(&context, data.data(), 0);  // empty updates change nothing
    }
    unsigned char digest[16];
    MD5::MDFinal(digest, &context);
    return zor::base::bytes2hex(digest, sizeof(digest));
}

std::string Lower(std::string s) {
    for (auto& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

struct Vector {
    const char* message;
    const char* digest;
};

// RFC 1321 appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5Test, CryptGivesRfc1321DigestsInLowerCase) {
    for (const auto& v : kRfc1321) {
        EXPECT_EQ(MD5::crypt(v.message), v.digest) << '"' << v.message << '"';
        // The second argument must not affect the digest.
        EXPECT_EQ(MD5::crypt(v.message, "ignored"), v.digest);
    }
}

TEST(MD5Test, PiecewiseUpdatesGiveTheSameDigest) {
    for (const auto& v : kRfc1321) {
        // MD5 works on blocks of 64 bytes, so 63, 64 and 65 leave a block one byte short, fill it
        // exactly or run over it.
        for (std::size_t piece : {1u, 3u, 7u, 63u, 64u, 65u}) {
            EXPECT_EQ(Lower(DigestInPieces(v.message, piece)), v.digest)
                << '"' << v.message << "\" in pieces of " << piece;
        }
    }
}

TEST(MD5Test, MatchesOpensslOnRandomData) {
    TempDir dir;
    // Lengths around the padding boundaries (55/56 bytes mod 64) and multi-block.
    const std::size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 65536 + 17};
    unsigned seed = 1;
    for (std::size_t length : lengths) {
        const std::string data = RandomBytes(length, seed++);
        const std::string path = dir.Write("data.bin", data);
        const ToolResult out = RunTool("openssl dgst -md5 -r " + path);
        ASSERT_EQ(out.status, 0) << "openssl dgst failed";
        // With -r openssl prints the digest first, as 32 hexadecimal digits, and the file name
        // after it.
        const std::string expected = out.output.substr(0, 32);
        EXPECT_EQ(Lower(DigestInPieces(data, 64)), expected) << "length " << length;
        EXPECT_EQ(Lower(DigestInPieces(data, 13)), expected) << "length " << length;
    }
}

TEST(MD5Test, FinalWipesTheContext) {
    MD5::MD_CTX context;
    MD5::MDInit(&context);
    MD5::MDUpdate(&context, "secret", 6);
    unsigned char digest[16];
    MD5::MDFinal(digest, &context);

    MD5::MD_CTX zero;
    // Clears the whole structure, padding included, because memcmp below compares those bytes too.
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof(zero)), 0);

    // Reinitialised, the context digests a new message correctly.
    MD5::MDInit(&context);
    MD5::MDUpdate(&context, "abc", 3);
    MD5::MDFinal(digest, &context);
    EXPECT_EQ(Lower(zor::base::bytes2hex(digest, 16)), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
