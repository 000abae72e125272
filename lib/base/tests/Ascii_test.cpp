#include "zor/base/Ascii.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zor::base::ascii {
namespace {

// Usable in constant expressions (table lookups at compile time).
static_assert(EqualsIgnoreCase("Call-ID", "call-id"));
static_assert(Trim(" \tx \t") == "x");
static_assert(ToLower('Q') == 'q' && ToUpper(L'q') == L'Q');

// The bytes next to the letter ranges ('@' '[' '`' '{') and bytes above
// 0x7F do not fold.
TEST(AsciiTest, FoldsOnlyAsciiLetters) {
    const std::string all = [] {
        std::string s;
        for (int c = 0; c < 256; ++c) {
            s.push_back(static_cast<char>(c));
        }
        return s;
    }();
    const std::string lower = ToLower(all);
    const std::string upper = ToUpper(all);
    for (int c = 0; c < 256; ++c) {
        const bool isUpper = c >= 'A' && c <= 'Z';
        const bool isLower = c >= 'a' && c <= 'z';
        EXPECT_EQ(static_cast<unsigned char>(lower[c]), isUpper ? c + 32 : c) << c;
        EXPECT_EQ(static_cast<unsigned char>(upper[c]), isLower ? c - 32 : c) << c;
    }
    std::string text = "Via: SIP/2.0/UDP \xC3\x89t\xC3\xA9";
    ToLowerInPlace(text);
    EXPECT_EQ(text, "via: sip/2.0/udp \xC3\x89t\xC3\xA9");
    ToUpperInPlace(text);
    EXPECT_EQ(text, "VIA: SIP/2.0/UDP \xC3\x89T\xC3\xA9");
}

struct CompareCase {
    std::string_view a;
    std::string_view b;
    bool equal;
    int order;  // sign of CompareIgnoreCase
    bool startsWith;
    bool endsWith;
    std::size_t find;
};

class AsciiCompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(AsciiCompareTest, ComparesFoldedBytes) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.equal);
    const int order = CompareIgnoreCase(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.order);
    const int reverse = CompareIgnoreCase(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order);
    EXPECT_EQ(LessIgnoreCase()(c.a, c.b), c.order < 0);
    EXPECT_EQ(StartsWithIgnoreCase(c.a, c.b), c.startsWith);
    EXPECT_EQ(EndsWithIgnoreCase(c.a, c.b), c.endsWith);
    EXPECT_EQ(FindIgnoreCase(c.a, c.b), c.find);
    EXPECT_EQ(ContainsIgnoreCase(c.a, c.b), c.find != std::string_view::npos);
}

constexpr std::size_t npos = std::string_view::npos;

INSTANTIATE_TEST_SUITE_P(
    Table, AsciiCompareTest,
    testing::Values(CompareCase{"", "", true, 0, true, true, 0},
                    CompareCase{"Via", "", false, 1, true, true, 0},
                    CompareCase{"Content-Length", "content-length", true, 0, true, true, 0},
                    CompareCase{"CSeq", "CSEQ", true, 0, true, true, 0},
                    CompareCase{"abc", "abd", false, -1, false, false, npos},
                    CompareCase{"ab", "abc", false, -1, false, false, npos},
                    CompareCase{"Proxy-Authorization", "AUTHORIZATION", false, 1, false, true, 6},
                    CompareCase{"a=Crypto:1 AES", "A=CRYPTO:", false, 1, true, false, 0},
                    CompareCase{"Z", "a", false, 1, false, false, npos},
                    CompareCase{"[", "{", false, -1, false, false, npos},
                    CompareCase{"@", "`", false, -1, false, false, npos},
                    CompareCase{"\xE9", "z", false, 1, false, false, npos},
                    CompareCase{"\xC9", "\xE9", false, -1, false, false, npos},
                    CompareCase{std::string_view("a\0b", 3), std::string_view("a\0c", 3), false, -1,
                                false, false, npos},
                    CompareCase{"sip.example.COM", ".example.com", false, 1, false, true, 3}));

TEST(AsciiTest, LessIgnoreCaseKeysAMap) {
    std::map<std::string, int, LessIgnoreCase> names{{"Call-ID", 1}, {"Via", 2}};
    EXPECT_EQ(names.count("call-id"), 1u);
    EXPECT_EQ(names.find(std::string_view("VIA"))->second, 2);
    EXPECT_FALSE(names.emplace("CALL-ID", 3).second);
}

struct TrimCase {
    std::string_view text;
    std::string_view set;
    std::string_view left;
    std::string_view right;
    std::string_view both;
};

class AsciiTrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(AsciiTrimTest, StripsBytesOfTheSet) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(TrimLeft(c.text, c.set), c.left);
    EXPECT_EQ(TrimRight(c.text, c.set), c.right);
    EXPECT_EQ(Trim(c.text, c.set), c.both);
    std::string inPlace(c.text);
    TrimInPlace(inPlace, c.set);
    EXPECT_EQ(inPlace, c.both);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AsciiTrimTest,
    testing::Values(TrimCase{"", kBlanks, "", "", ""}, TrimCase{" \t ", kBlanks, "", "", ""},
                    TrimCase{" \tname = value\t ", kBlanks, "name = value\t ", " \tname = value",
                             "name = value"},
                    // CR and LF stay unless the set names them.
                    TrimCase{"value\r\n", kBlanks, "value\r\n", "value\r\n", "value\r\n"},
                    TrimCase{"\r\n value \r\n", kBlanksAndLineEnds, "value \r\n", "\r\n value",
                             "value"},
                    TrimCase{"\v x \f", kBlanks, "\v x \f", "\v x \f", "\v x \f"},
                    TrimCase{"  host  ", " ", "host  ", "  host", "host"},
                    TrimCase{" x ", "", " x ", " x ", " x "}));

TEST(AsciiTest, DefaultSetIsSpaceAndTab) {
    EXPECT_EQ(Trim("\t a b \t"), "a b");
    EXPECT_EQ(TrimLeft("\r a"), "\r a");
    EXPECT_EQ(TrimRight("a \n"), "a \n");
}

}  // namespace
}  // namespace zor::base::ascii
