#include "zor/base/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/StringTokenizer.h"

namespace zor::base {
namespace {

// ------------------------------------------------------------------ tokenizer

struct TokenCase {
    const char* text;
    const char* delims;
    bool returnDelims;
    std::vector<std::string> tokens;
};

TEST(StringTokenizerTest, TokensAndCounts) {
    const TokenCase cases[] = {
        {"a,,b", ",", false, {"a", "b"}},
        {"a,,b", ",", true, {"a", ",", ",", "b"}},
        {",,a,b,,", ",", false, {"a", "b"}},
        {",a,", ",", true, {",", "a", ","}},
        {"", ",", false, {}},
        {",,,", ",", false, {}},
        {"", ",", true, {}},
        {"a b\tc\r\nd\fe", StringTokenizer::DEFAULT_DELIMS, false, {"a", "b", "c", "d", "e"}},
        {"whole text, one token", "", false, {"whole text, one token"}},
        {"k=v;x=y", "=;", false, {"k", "v", "x", "y"}},
        {"line1\nline2\n", "\n", true, {"line1", "\n", "line2", "\n"}},
    };
    for (const auto& c : cases) {
        StringTokenizer t(c.text, c.delims, c.returnDelims);
        EXPECT_EQ(t.countTokens(), c.tokens.size()) << c.text;
        std::vector<std::string> got;
        while (t.hasMoreTokens()) {
            got.push_back(t.nextToken());
            // Counting does not move the tokenizer.
            EXPECT_EQ(t.countTokens(), c.tokens.size() - got.size()) << c.text;
        }
        EXPECT_EQ(got, c.tokens) << c.text;
        EXPECT_THROW(t.nextToken(), StringTokenizer::NoMoreTokensException) << c.text;
    }
}

TEST(StringTokenizerTest, MessageOfNoMoreTokens) {
    StringTokenizer empty("", ",");
    try {
        empty.nextToken();
        FAIL();
    } catch (const StringTokenizer::NoMoreTokensException& e) {
        EXPECT_EQ(static_cast<std::string>(e),
                  "No more tokens in '' at position '-1 where delimiters are ',' and we are not "
                  "returning them");
        EXPECT_EQ(e.GetPosition(), StringTokenizer::npos);
    }
    StringTokenizer returning("ab", ";", true);
    returning.nextToken();
    try {
        returning.nextToken();
        FAIL();
    } catch (const StringTokenizer::NoMoreTokensException& e) {
        EXPECT_EQ(static_cast<std::string>(e),
                  "No more tokens in 'ab' at position '-1 where delimiters are ';' and we are  "
                  "returning them");
    }
    StringTokenizer flagged("", ",", true);
    EXPECT_FALSE(flagged.hasMoreTokens());
    EXPECT_TRUE(flagged.hasMoreTokens(0) == false);
    EXPECT_THROW(flagged.nextToken(), StringTokenizer::NoMoreTokensException);
}

TEST(StringTokenizerTest, ChangingDelimiters) {
    {
        StringTokenizer t("a b;;", " ");
        EXPECT_EQ(t.nextToken(), "a");
        EXPECT_EQ(t.nextToken(";"), "b");
        EXPECT_FALSE(t.hasMoreTokens());
    }
    {
        StringTokenizer t("a b;;", " ");
        EXPECT_EQ(t.nextToken(), "a");
        try {
            t.nextToken(" ;b");
            FAIL();
        } catch (const StringTokenizer::NoMoreTokensException& e) {
            EXPECT_EQ(e.GetPosition(), 2u);  // the request failed where it stood
        }
    }
    {
        // setDelimiters moves past delimiters of the new set.
        StringTokenizer t("key:  value x", ":");
        EXPECT_EQ(t.nextToken(), "key");
        t.setDelimiters(" ");
        EXPECT_EQ(t.countTokens(), 2u);
        EXPECT_EQ(t.nextToken(), "value");
        t.setDelimiters(",");
        EXPECT_EQ(t.nextToken(), "x");
        t.setDelimiters(",");
        EXPECT_FALSE(t.hasMoreTokens());
    }
    {
        StringTokenizer t("a;;;", ";");
        EXPECT_EQ(t.nextToken(), "a");
        t.setDelimiters("x");
        EXPECT_FALSE(t.hasMoreTokens());  // nothing left
    }
    {
        // With returned delimiters the position stays.
        StringTokenizer t("a;b", ";", true);
        EXPECT_EQ(t.nextToken(), "a");
        t.setDelimiters("b");
        EXPECT_EQ(t.nextToken(), ";");
        EXPECT_EQ(t.nextToken(), "b");
    }
}

TEST(StringTokenizerTest, CallerPositionLeavesTokenizerAlone) {
    const StringTokenizer t("x,y,z", ",");
    StringTokenizer::size_type pos = 0;
    std::vector<std::string> got;
    while (t.hasMoreTokens(pos)) {
        got.push_back(t.nextToken(pos));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(t.countTokens(), 3u);
    // A caller's position on delimiters only fails like the end.
    StringTokenizer::size_type onDelims = 1;
    const StringTokenizer d("a,,", ",");
    EXPECT_THROW(d.nextToken(onDelims), StringTokenizer::NoMoreTokensException);
    EXPECT_TRUE(d.isAtDelim(1));
    EXPECT_FALSE(d.isAtDelim(0));
}

// ---------------------------------------------------------------- comparisons

TEST(StringUtilsTest, CaseInsensitiveComparisonsFoldOnlyAscii) {
    EXPECT_TRUE(equalIgnoreCase(std::string("SIP"), std::string("sip")));
    EXPECT_FALSE(equalIgnoreCase(std::string("SIP"), std::string("sips")));
    EXPECT_TRUE(equalIgnoreCase(std::string(), std::string()));
    // É / é in UTF-8 differ in a byte that is not ASCII.
    EXPECT_FALSE(equalIgnoreCase(std::string("caf\xC3\x89"), std::string("caf\xC3\xA9")));
    EXPECT_TRUE(equalIgnoreCase(std::wstring(L"Via"), std::wstring(L"vIA")));
    EXPECT_FALSE(equalIgnoreCase(std::wstring(L"\u00C9"), std::wstring(L"\u00E9")));
    EXPECT_TRUE(charEqualIgnoreCase('Q', 'q'));
    EXPECT_FALSE(charEqualIgnoreCase('[', '{'));
    EXPECT_TRUE(wcharEqualIgnoreCase(L'Z', L'z'));
    EXPECT_FALSE(wcharEqualIgnoreCase(L'\u0394', L'\u03B4'));
    EXPECT_EQ(toUpper("Content-Length: 1\xE9"), "CONTENT-LENGTH: 1\xE9");
    EXPECT_EQ(toLower("Content-Length: 1\xC9"), "content-length: 1\xC9");
}

struct AffixCase {
    const char* text;
    const char* affix;
    bool begins, ends, beginsIc, endsIc, containsIc;
};

TEST(StringUtilsTest, AffixesAndContains) {
    const AffixCase cases[] = {
        {"INVITE sip:a", "INVITE", true, false, true, false, true},
        {"INVITE sip:a", "invite", false, false, true, false, true},
        {"a@Example.COM", "example.com", false, false, false, true, true},
        {"abc", "", true, true, true, true, true},
        {"", "", true, true, true, true, false},
        {"a", "", true, true, true, true, true},
        {"ab", "abc", false, false, false, false, false},
        {"xSIPx", "sip", false, false, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(beginsWith(c.text, c.affix), c.begins) << c.text << "/" << c.affix;
        EXPECT_EQ(endsWith(c.text, c.affix), c.ends) << c.text << "/" << c.affix;
        EXPECT_EQ(beginsWithIgnoreCase(c.text, c.affix), c.beginsIc) << c.text << "/" << c.affix;
        EXPECT_EQ(endsWithIgnoreCase(c.text, c.affix), c.endsIc) << c.text << "/" << c.affix;
        EXPECT_EQ(contains_case_insensitive(c.text, c.affix), c.containsIc)
            << c.text << "/" << c.affix;
    }
    const char* hay = "Content-Type: Application/SDP";
    EXPECT_EQ(strstri(hay, "application/sdp"), hay + 14);
    EXPECT_EQ(strstri(hay, ""), hay);
    EXPECT_EQ(strstri(hay, nullptr), hay);
    EXPECT_EQ(strstri(nullptr, "x"), nullptr);
    EXPECT_EQ(strstri("ab", "abc"), nullptr);
    const char* abab = "abab";
    EXPECT_EQ(strstri(abab, "BAB"), abab + 1);
}

// ---------------------------------------------------------------- trimming

struct TrimCase {
    const char* text;
    const char* chars;  // null: the default set
    const char* expected;
};

TEST(StringUtilsTest, Trim) {
    const TrimCase cases[] = {
        {"  x y \r\n", nullptr, "x y"},
        {"\f\tx\n", nullptr, "x"},
        {"+15+", "+", "15"},
        {"++++", "+", ""},
        {"    ", nullptr, ""},
        {"", nullptr, ""},
        {" keep ", "", " keep "},
        {"xxaxx", "x", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chars ? trim(c.text, c.chars) : trim(c.text), c.expected) << c.text;
    }
}

struct WideTrimCase {
    const wchar_t* text;
    const wchar_t* spaces;    // TrimSpaces
    const wchar_t* internal;  // TrimInternalSpaces
};

TEST(StringUtilsTest, TrimSpacesAndInternalSpaces) {
    const WideTrimCase cases[] = {
        {L" a \t\t b , c , d ", L"a b, c , d", L" a b, c , d "},
        {L"", L"", L""},
        {L"    ", L"", L" "},
        {L"\ta\t", L"\ta\t", L"\ta\t"},
        {L"a\t \tb", L"a\tb", L"a\tb"},
        {L", x", L", x", L", x"},
        {L"x ,y ,z", L"x,y ,z", L"x,y ,z"},
        {L"a\u00A0\u00A0b", L"a\u00A0\u00A0b", L"a\u00A0\u00A0b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimSpaces(c.text), c.spaces);
        EXPECT_EQ(TrimInternalSpaces(c.text), c.internal);
    }
}

// ---------------------------------------------------------------- numbers

TEST(StringUtilsTest, NumbersToAndFromText) {
    EXPECT_EQ(itostr(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(utostr(4294967295u), "4294967295");
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {" 42 apples", true, 42},
        {"12abc", true, 12},
        {"-17", true, -17},
        {"+5", true, 5},
        {"\t\n 2147483647", true, 2147483647},
        {"apples", false, 0},
        {"", false, 0},
        {"4294967296", false, 0},
        {"-2147483649", false, 0},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_EQ(ExtractInt(c.text), c.value) << c.text;
        } else {
            EXPECT_THROW(ExtractInt(c.text), std::exception) << c.text;
        }
    }
    std::unique_ptr<char[]> copy(Strdup("sip:bob"));
    EXPECT_STREQ(copy.get(), "sip:bob");
    EXPECT_EQ(Strdup(nullptr), nullptr);
    EXPECT_TRUE(EMPTY_STRING.empty());
}

// ---------------------------------------------------------------- stringprintf

TEST(StringUtilsTest, Stringprintf) {
    EXPECT_EQ(stringprintf("%s:%d", "host", 5060), "host:5060");
    EXPECT_EQ(stringprintf("%s", ""), "");
    // Texts around the size of the stack buffer, and far beyond it.
    for (std::size_t n : {2046u, 2047u, 2048u, 2049u, 5000u, 100000u}) {
        const std::string long_text(n, 'x');
        EXPECT_EQ(stringprintf("%s", long_text.c_str()), long_text) << n;
        EXPECT_EQ(stringprintf("<%s>", long_text.c_str()), "<" + long_text + ">") << n;
    }
    // A wide character the "C" locale cannot represent fails the conversion.
    EXPECT_EQ(stringprintf("%ls", L"\u4E2D"), "error");
    EXPECT_EQ(stringprintf("%d %ls", 1, L"\u00E9"), "error");
}

// -------------------------------------------------------- environment references

class SubstituteVariablesTest : public ::testing::Test {
protected:
    void SetUp() override { TearDown(); }
    void TearDown() override {
        for (const char* n : {"VLM1", "VLMX", "VLMUNSET", "VELMORA_T_HOME"}) {
            ::unsetenv(n);
        }
    }
};

TEST_F(SubstituteVariablesTest, ExpandsReferences) {
    ::setenv("VLM1", "/Users/x", 1);
    // A name with an underscore is no reference.
    ::setenv("VELMORA_T_HOME", "/Users/x", 1);
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"$(VLM1)/logs", "/Users/x/logs"},
        {"$(VLM1)", "/Users/x"},
        {"no references", "no references"},
        {"", ""},
        {"$(VELMORA_T_HOME)", "$(VELMORA_T_HOME)"},
        {"$(a.b) $( VLM1) $VLM1", "$(a.b) $( VLM1) $VLM1"},
        {"[$(VLM1)][$(VLM1)]", "[/Users/x][/Users/x]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SubstituteVariables(c.text), c.expected) << c.text;
    }
}

TEST_F(SubstituteVariablesTest, ValuesAreExpandedInTurn) {
    ::setenv("VLMX", "$(VLM1)-$(VLM1)", 1);
    ::setenv("VLM1", "one", 1);
    EXPECT_EQ(SubstituteVariables("<$(VLMX)>"), "<one-one>");
}

TEST_F(SubstituteVariablesTest, FailsForUnsetVariablesAndAtTheLimit) {
    EXPECT_THROW(SubstituteVariables("$(VLMUNSET)/x"), std::exception);
    ::setenv("VLMX", "x$(VLMX)", 1);
    EXPECT_THROW(SubstituteVariables("$(VLMX)"), std::exception);

    ::setenv("VLM1", "", 1);
    std::string refs;
    for (int i = 0; i < 499; ++i) {
        refs += "$(VLM1)";
    }
    EXPECT_EQ(SubstituteVariables(refs + "end"), "end");
    EXPECT_THROW(SubstituteVariables(refs + "$(VLM1)end"), std::exception);
}

// ------------------------------------------------------------------ UTF-8/16

struct Utf16Case {
    std::vector<std::uint16_t> units;
    UTF8Type type;
    std::string bytes;
};

TEST(StringUtilsTest, Utf16ToUtf8) {
    const Utf16Case cases[] = {
        {{0x0041, 0x00E9, 0x20AC}, UTF8_STANDARD, "A\xC3\xA9\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, UTF8_STANDARD, "\xF0\x9F\x98\x80"},
        {{0xD83D, 0xDE00}, UTF8_MODIFIED, "\xED\xA0\xBD\xED\xB8\x80"},
        {{0xD83D, 0xDE00}, static_cast<UTF8Type>(7), "\xED\xA0\xBD\xED\xB8\x80"},
        {{0x0000}, UTF8_MODIFIED, std::string("\xC0\x80")},
        {{0x0000}, UTF8_STANDARD, std::string(1, '\0')},
        {{0x0000}, static_cast<UTF8Type>(7), std::string(1, '\0')},
        // A lone low surrogate is dropped, a lone high one too.
        {{0x0061, 0xDC00, 0x0062}, UTF8_STANDARD, "ab"},
        {{0x0061, 0xD800}, UTF8_STANDARD, "a"},
        {{0xD800, 0x0061}, UTF8_STANDARD, "a"},
        {{0xD800, 0x0000, 0xDC00}, UTF8_STANDARD, std::string(1, '\0')},
        // A second high surrogate replaces the first.
        {{0xD800, 0xD83D, 0xDE00}, UTF8_STANDARD, "\xF0\x9F\x98\x80"},
        {{0x07FF, 0x0800, 0xFFFF}, UTF8_STANDARD, "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UTF16VectorToUTF8String(c.units, c.type), c.bytes);
    }
}

struct Utf8Case {
    std::string bytes;
    UTF8Type type;
    std::vector<std::uint16_t> units;
};

TEST(StringUtilsTest, Utf8ToUtf16) {
    const Utf8Case cases[] = {
        {"\xF0\x9F\x98\x80", UTF8_STANDARD, {0xD83D, 0xDE00}},
        {"a\xC3", UTF8_STANDARD, {0x0061}},
        {"\xC3(", UTF8_STANDARD, {0x0028}},
        {"\xC3\xA9\xE2\x82\xAC", UTF8_STANDARD, {0x00E9, 0x20AC}},
        {"\xC0\x80", UTF8_STANDARD, {}},
        {"\xC0\x80", UTF8_MODIFIED, {0x0000}},
        {"\xC1\xBF", static_cast<UTF8Type>(7), {0x007F}},
        {"\x80\xBFx", UTF8_STANDARD, {0x0078}},
        {"\xF5\xFF\xF8x", UTF8_STANDARD, {0x0078}},
        // Over-long forms are not rejected.
        {"\xE0\x80\x80", UTF8_STANDARD, {0x0000}},
        // Surrogate values only in the modified dialect.
        {"\xED\xA0\xBD", UTF8_STANDARD, {}},
        {"\xED\xA0\xBD\xED\xB8\x80", UTF8_MODIFIED, {0xD83D, 0xDE00}},
        // Beyond U+10FFFF.
        {"\xF4\x90\x80\x80", UTF8_STANDARD, {}},
        {"\xF4\x8F\xBF\xBF", UTF8_STANDARD, {0xDBFF, 0xDFFF}},
        // A lead byte inside a sequence starts a new one.
        {"\xE2\x82\xC3\xA9", UTF8_STANDARD, {0x00E9}},
        {"\xF0\x9F\x98", UTF8_STANDARD, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UTF8StringToUTF16Vector(c.bytes, c.type), c.units);
    }
}

TEST(StringUtilsTest, Utf8RoundTrip) {
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD";
    EXPECT_EQ(UTF16VectorToUTF8String(UTF8StringToUTF16Vector(text, UTF8_STANDARD), UTF8_STANDARD),
              text);
    const std::vector<std::uint16_t> units = {0x0000, 0xD83D, 0xDE00, 0x0041, 0xDBFF};
    EXPECT_EQ(UTF8StringToUTF16Vector(UTF16VectorToUTF8String(units, UTF8_MODIFIED), UTF8_MODIFIED),
              units);
}

}  // namespace
}  // namespace zor::base
