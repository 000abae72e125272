#include "zor/base/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "TestFiles.h"
#include "zor/base/Hex.h"

namespace zor::base {
namespace {

using zor::test::RandomBytes;
using zor::test::RunTool;
using zor::test::TempDir;
using zor::test::ToolResult;

struct Decoded {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t length = 0;
    bool ok() const { return bytes != nullptr; }
    std::string str() const { return ok() ? std::string(bytes.get(), bytes.get() + length) : ""; }
};

Decoded Decode(const std::string& text) {
    Decoded d;
    d.length = 12345;  // must be overwritten on every path
    d.bytes.reset(b64_decode(text, &d.length));
    return d;
}

TEST(Base64Test, EncodesFinalGroupsWithPadding) {
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"ABCD", "QUJDRA=="},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {"\xff\xff\xff", "////"},
        {"\xfb\xef\xbe", "++++"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(b64_encode(c.in.data(), c.in.size()), c.out) << c.out;
    }
    EXPECT_EQ(b64_encode(nullptr, 5), "");
    EXPECT_EQ(b64_encode("x", 0), "");
}

TEST(Base64Test, EncodingMatchesCoreutilsAndNeverBreaksLines) {
    TempDir dir;
    unsigned seed = 100;
    for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 57u, 58u, 76u, 77u, 1000u, 4097u, 100000u}) {
        const std::string data = RandomBytes(length, seed++);
        const std::string path = dir.Write("data.bin", data);
        const ToolResult out = RunTool("base64 -w0 " + path);
        ASSERT_EQ(out.status, 0) << "base64 failed";
        const std::string encoded = b64_encode(data.data(), data.size());
        EXPECT_EQ(encoded, out.output) << "length " << length;
        EXPECT_EQ(encoded.find('\n'), std::string::npos);

        const Decoded back = Decode(encoded);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.str(), data);
        EXPECT_EQ(back.bytes[back.length], 0) << "no zero byte after the decoded bytes";
    }
}

TEST(Base64Test, DecodesValidTexts) {
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QR==", "A"},  // spare low bits are ignored
        {"QUJ=", "AB"},
        {"QUJDRA==", "ABCD"},
        {"////", "\xff\xff\xff"},
        {std::string("QUJD\0AAA", 8), "ABC"},  // the text ends at the NUL
        {std::string("QQ==\0AAA", 8), "A"},
        {std::string("\0AAA", 4), ""},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(c.text);
        ASSERT_TRUE(d.ok()) << c.text;
        EXPECT_EQ(d.str(), c.bytes) << c.text;
        EXPECT_EQ(d.bytes[d.length], 0);
    }
    // The length pointer is optional.
    std::unique_ptr<unsigned char[]> bytes(b64_decode("QUJD"));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes.get(), "ABC", 4), 0);
}

TEST(Base64Test, RefusesMalformedTexts) {
    const std::string cases[] = {
        "",
        "QUJ",
        "QUJD\n",
        "QUJD\nQUJ",
        "QQ=A",
        "Q===",
        "=QQQ",
        "====",
        "QQ==QUJD",
        "QUI=QUJD",
        "QU D",
        " QUJ",
        "QUJD\r\n\r\n",
        "QU-D",
        "QU_D",
        std::string("QU\0D", 4),
        "QUJ\x80",
        "\xc3\xa9QQ",
        "QUJDQQ=\xff",
    };
    for (const auto& text : cases) {
        const Decoded d = Decode(text);
        EXPECT_FALSE(d.ok()) << bytes2hex(text.data(), text.size());
        EXPECT_EQ(d.length, 0u) << bytes2hex(text.data(), text.size());
    }
}

TEST(Base64Test, AcceptsExactlyTheAlphabetInEveryPosition) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool inAlphabet = alphabet.find(c) != std::string::npos;
        for (int position = 0; position < 4; ++position) {
            std::string text = "QUJD";
            text[position] = c;
            const Decoded d = Decode(text);
            // "=" is accepted only as the last character here ("QUJ=").
            const bool expected = inAlphabet || (c == '=' && position == 3);
            EXPECT_EQ(d.ok(), expected) << "byte " << b << " at " << position;
        }
    }
}

TEST(HexTest, GivesUpperCaseDigitsHighNibbleFirst) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F, 0x10, 0xFF, 0x09};
    EXPECT_EQ(bytes2hex(bytes, 3), "00AB7F");
    EXPECT_EQ(bytes2hex(bytes, sizeof(bytes)), "00AB7F10FF09");
    EXPECT_EQ(bytes2hex(bytes, 0), "");
    EXPECT_EQ(bytes2hex(nullptr, 4), "");
}

TEST(HexTest, MatchesOdOnRandomData) {
    TempDir dir;
    const std::string data = RandomBytes(777, 7);
    const std::string path = dir.Write("data.bin", data);
    const ToolResult out = RunTool("od -An -v -tx1 " + path + " | tr -d ' \\n' | tr a-f A-F");
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(bytes2hex(data.data(), data.size()), out.output);
}

}  // namespace
}  // namespace zor::base
