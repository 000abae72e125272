#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/sqlite/CppSQLite3Binary.h"
#include "zor/sqlite/CppSQLite3Exception.h"

namespace {

using zor::sqlite::CppSQLite3Binary;
using zor::sqlite::CppSQLite3Exception;

std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Encode(const std::vector<unsigned char>& bytes) {
    CppSQLite3Binary binary;
    binary.setBinary(bytes.data(), bytes.size());
    return reinterpret_cast<const char*>(binary.getEncoded());
}

std::vector<unsigned char> Decode(const std::string& text) {
    CppSQLite3Binary binary;
    binary.setEncoded(reinterpret_cast<const unsigned char*>(text.c_str()));
    const unsigned char* bytes = binary.getBinary();
    const std::size_t length = binary.getBinaryLength();
    return {bytes, bytes + length};
}

std::string DecodeError(const std::string& text) {
    try {
        Decode(text);
    } catch (const CppSQLite3Exception& e) {
        return e.errorMessage();
    }
    return "no error";
}

TEST(SqliteBinary, EveryByteValueEncodesWithoutZeroOrQuoteAndDecodesBack) {
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<unsigned char>(i);
    }
    const std::string text = Encode(all);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find('\''), std::string::npos);
    // One offset byte, 256 values, three of them escaped.
    EXPECT_EQ(text.size(), 1u + 256u + 3u);
    EXPECT_EQ(Decode(text), all);
}

TEST(SqliteBinary, EmptyValueIsXAndXIsEmpty) {
    EXPECT_EQ(Encode({}), "x");
    EXPECT_TRUE(Decode("x").empty());
    // A value never set encodes as the empty value.
    CppSQLite3Binary fresh;
    EXPECT_STREQ(reinterpret_cast<const char*>(fresh.getEncoded()), "x");
    EXPECT_EQ(fresh.getBinaryLength(), 0u);
}

TEST(SqliteBinary, OffsetIsTheFirstThatNeedsFewestEscapes) {
    // Offset 1 would escape all three values, offset 2 one, offset 3 none.
    const std::vector<unsigned char> bytes = {1, 2, 40};
    const std::string text = Encode(bytes);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 3u);
    EXPECT_EQ(text.size(), 4u);
    EXPECT_EQ(Decode(text), bytes);
}

TEST(SqliteBinary, TextsNoEncodingGivesRaiseCannotDecode) {
    const std::string expected = "CPPSQLITE_ERROR[1000]: Cannot decode binary";
    // 1 followed by anything but 1, 2 or 3, also at the end of the text.
    EXPECT_EQ(DecodeError("a\x01\x04"), expected);
    EXPECT_EQ(DecodeError("a\x01"), expected);
    // The empty text has no offset byte.
    EXPECT_EQ(DecodeError(""), expected);
    EXPECT_EQ(Decode("a\x01\x01\x01\x02\x01\x03z"),
              (std::vector<unsigned char>{'a', 'b', 'a' + 39, 'a' + 'z'}));
}

TEST(SqliteBinary, RoundTripsSeededValues) {
    for (std::size_t length : {1u, 2u, 253u, 254u, 255u, 4096u}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const std::vector<unsigned char> bytes = Bytes(zor::test::RandomBytes(length, seed));
            const std::string text = Encode(bytes);
            ASSERT_EQ(text.find('\''), std::string::npos) << length << "/" << seed;
            ASSERT_LE(text.size() + 1, zor::sqlite::EncodedCapacity(length));
            ASSERT_EQ(Decode(text), bytes) << length << "/" << seed;
        }
    }
}

TEST(SqliteBinary, LargeValuesSizeTheirBufferWithoutOverflow) {
    // 257 times this length passes 2^31.
    const std::size_t length = 9'000'000;
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7);
    }
    const std::string text = Encode(bytes);
    EXPECT_GE(text.size(), length);
    EXPECT_EQ(Decode(text), bytes);

    EXPECT_EQ(zor::sqlite::EncodedCapacity(254), 3u + 257u);
    EXPECT_EQ(zor::sqlite::EncodedCapacity(~std::size_t{0}), 0u);
    CppSQLite3Binary binary;
    try {
        binary.allocBuffer(~std::size_t{0} / 2);
        FAIL() << "allocated half the address space";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Cannot allocate memory");
    }
}

}  // namespace
