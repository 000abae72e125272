/*
 * Checks the text helpers of SipUtils (percent escapes, quoting, hexadecimal numbers, comparison
 * without case, URI text tests) and the reading of warning codes by SipWarnCode. The cases put
 * their weight on incomplete and odd input, and Escape and Quote are also checked against the
 * functions that reverse them. Quoting is run through InputScanner as well, since a quoted value
 * has to survive the white space handling there.
 */
#include "zor/sip/SipUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor/sip/InputScanner.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipWarnCode.h"

namespace {

// Lists what Escape may leave as it is. "%" is not in the set, so it becomes "%25" and a literal
// "%41" in the input is not taken for an escape on the way back.
const char* const kUserPart = "[[:sip-unreserved:]&=+$,;?/]+";

TEST(SipUtilsTest, UnescapeTable) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"%41%2f", "A/"}, {"%4", "%4"},       {"%zz", "%zz"}, {"%", "%"},
        {"a%2", "a%2"},   {"100%", "100%"},   {"%%41", "%A"}, {"%00x", std::string("\0x", 2)},
        {"%e9", "\xe9"},  {"plain", "plain"},
    };
    // A "%" without two hex digits after it is copied and reading goes on at the next character:
    // in "%%41" the first "%" stays and "%41" becomes "A".
    for (const Case& c : cases) {
        EXPECT_EQ(SipUtils::Unescape(c.in), c.out) << c.in;
    }
}

TEST(SipUtilsTest, EscapeKeepsAllowedRunsOnly) {
    EXPECT_EQ(SipUtils::Escape(kUserPart, "alice smith"), "alice%20smith");
    EXPECT_EQ(SipUtils::Escape(kUserPart, "caf\xe9"), "caf%E9");
    EXPECT_EQ(SipUtils::Escape(kUserPart, "+1;x=y?/,$&"), "+1;x=y?/,$&");
    EXPECT_EQ(SipUtils::Escape(kUserPart, std::string("\0@:%", 4)), "%00%40%3A%25");
    EXPECT_EQ(SipUtils::Escape(kUserPart, ""), "");
    // A pattern that can match the empty string still escapes what it skips.
    EXPECT_EQ(SipUtils::Escape("[a-z]*", "a b"), "a%20b");
    // Unescape reverses it.
    const std::string raw = "x y%z\x7f\x80";
    EXPECT_EQ(SipUtils::Unescape(SipUtils::Escape(kUserPart, raw)), raw);
}

TEST(SipUtilsTest, QuoteAndUnquote) {
    EXPECT_EQ(SipUtils::Quote("a\tb\"c"), "\"a\\\tb\\\"c\"");
    EXPECT_EQ(SipUtils::Unquote(SipUtils::Quote("a\tb\"c")), "a\tb\"c");
    // The backslash and the control byte 0x01 each get a backslash in front; 0x7f and 0xff go out
    // as they are.
    EXPECT_EQ(SipUtils::Quote("back\\slash\x01\x7f\xff"), "\"back\\\\slash\\\x01\x7f\xff\"");
    EXPECT_EQ(SipUtils::Unquote("\""), "");
    EXPECT_EQ(SipUtils::Unquote("\"\""), "");
    EXPECT_EQ(SipUtils::Unquote("no quotes"), "no quotes");
    EXPECT_EQ(SipUtils::Unquote("a\"b"), "a\"b");
    // The last quote is escaped and so belongs to the value; the text has no closing quote, and
    // what was read is still returned.
    EXPECT_EQ(SipUtils::Unquote("\"trailing\\\""), "trailing\"");
    EXPECT_EQ(SipUtils::Unquote("x\\"), "x\\");
    EXPECT_EQ(SipUtils::Unquote(""), "");
}

// A quoted value goes through line assembly, which reads every run of white
// space as one SP, and unquotes to itself.
TEST(SipUtilsTest, QuotedSpaceRunsSurviveLineAssembly) {
    for (const std::string value : {"a  b", "a   b", "  lead", "trail  ", "   ", " a \\ b  c"}) {
        struct Lines : zor::sip::ScannerCallback {
            void onNewLine(zor::sip::LineScanner& line) override {
                lines.push_back(line.GetLine());
            }
            void onException(const SipParsingException&) override {}
            void onMoreData() override {}
            std::vector<std::string> lines;
        } callback;
        zor::sip::InputScanner scanner(&callback);
        const std::string line = "X: " + SipUtils::Quote(value) + "\r\n\r\n";
        scanner.onInput(line.data(), line.size());
        // The header line and the blank line after it. ASSERT, because lines[0] is read next.
        ASSERT_EQ(callback.lines.size(), 2u) << value;
        EXPECT_EQ(SipUtils::Unquote(callback.lines[0].substr(3)), value);
    }
    // The second space gets a backslash, which breaks the run so that line assembly finds no two
    // spaces side by side; Unquote then drops the backslash.
    EXPECT_EQ(SipUtils::Quote("a  b"), "\"a \\ b\"");
}

TEST(SipUtilsTest, HexConversions) {
    EXPECT_EQ(SipUtils::HexToNumber("0000000a"), 10u);
    // A bad digit is not reported but sets all bits: in "g1" the "g" gives 0xFFFFFFFF, which
    // shifts left by four bits and takes in 1, making 0xFFFFFFF1.
    EXPECT_EQ(SipUtils::HexToNumber("1g"), 0xFFFFFFFFu);
    EXPECT_EQ(SipUtils::HexToNumber("g1"), 0xFFFFFFF1u);
    EXPECT_EQ(SipUtils::HexToNumber(""), 0u);
    // Nine digits overflow 32 bits and the first one is shifted out.
    EXPECT_EQ(SipUtils::HexToNumber("123456789"), 0x23456789u);
    EXPECT_EQ(SipUtils::HexToNumber("DeadBeef"), 0xDEADBEEFu);
    EXPECT_EQ(SipUtils::NumberToLHex(10, 8), "0000000a");
    // The width is a minimum: longer numbers are not cut.
    EXPECT_EQ(SipUtils::NumberToLHex(0xABCDEF12u, 2), "abcdef12");
    EXPECT_EQ(SipUtils::NumberToLHex(0, 0), "0");
}

TEST(SipUtilsTest, CaseInsensitiveComparison) {
    EXPECT_EQ(SipUtils::CompareIgnoreCase("Via", "VIA"), 0);
    EXPECT_LT(SipUtils::CompareIgnoreCase("abc", "abd"), 0);
    EXPECT_GT(SipUtils::CompareIgnoreCase("abc", "ab"), 0);
    EXPECT_LT(SipUtils::CompareIgnoreCase("ab", "abc"), 0);
    // Bytes compare unsigned; only ASCII letters fold.
    EXPECT_GT(SipUtils::CompareIgnoreCase("\xe9", "z"), 0);
    EXPECT_NE(SipUtils::CompareIgnoreCase("\xc9", "\xe9"), 0);
    EXPECT_TRUE(SipUtils::EqualIgnoreCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(SipUtils::EqualIgnoreCase("abc", "abcd"));
    // These two differ by 0x20, as upper and lower case letters do, so folding by that bit alone
    // would make them equal.
    EXPECT_FALSE(SipUtils::EqualIgnoreCase("[", "{"));
}

TEST(SipUtilsTest, UriTextTests) {
    EXPECT_EQ(SipUtils::NormalizeUri("sip:conf@host;gruu;opaque=app"), "sip:conf@host");
    EXPECT_EQ(SipUtils::NormalizeUri("sip:conf@host"), "sip:conf@host");
    EXPECT_TRUE(SipUtils::IsSipUriIsTelUri("sip:+123@host;user=phone"));
    EXPECT_FALSE(SipUtils::IsSipUriIsTelUri("sip:+123@host;User=Phone"));
    EXPECT_TRUE(SipUtils::IsContactIsServer("<sip:x@y;opaque=srvr>"));
    EXPECT_FALSE(SipUtils::IsContactIsServer("<sip:x@y;opaque=user>"));
    EXPECT_EQ(SipUtils::rightSpacesTrim("dial 123 \r\n\t"), "dial 123");
    EXPECT_EQ(SipUtils::rightSpacesTrim(" \t"), "");
    EXPECT_EQ(SipUtils::rightSpacesTrim("x"), "x");
}

TEST(SipWarnCodeTest, TableAndScan) {
    SipWarnCode w;
    w.SetCode(370);
    EXPECT_EQ(w.GetText(), "Insufficient Bandwidth");
    // 350 brings no text of its own, so the text of the previous code stays, whereas 399 clears
    // it.
    w.SetCode(350);
    EXPECT_EQ(w.GetCode(), 350);
    EXPECT_EQ(w.GetText(), "Insufficient Bandwidth");
    w.SetCode(399);
    EXPECT_EQ(w.GetText(), "");
    w.SetCode(0);
    EXPECT_EQ(w.GetText(), "Unspecified");

    struct Case {
        const char* text;
        // -1 where Scan must succeed, otherwise the type of the exception it must throw; 299 and
        // 400, just outside 3xx, are refused.
        int kind;
        int code;
        const char* warnText;
    } cases[] = {
        {"370 host \"x\"", -1, 370, "Insufficient Bandwidth"},
        {"381", -1, 381, "Use of SIPS is mandatory"},
        {"350", -1, 350, "keep"},
        {"299", 30, 0, nullptr},
        {"400", 30, 0, nullptr},
        {"x", 9, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SipWarnCode v;
        // A marker that shows whether Scan replaced the text; with 350 it is still there
        // afterwards.
        v.SetText("keep");
        zor::sip::LineScanner line{std::string(c.text)};
        if (c.kind < 0) {
            v.Scan(line);
            EXPECT_EQ(v.GetCode(), c.code);
            // For 370 the text comes from the code, not from the quoted "x" in the line.
            EXPECT_EQ(v.GetText(), c.warnText);
        } else {
            try {
                v.Scan(line);
                ADD_FAILURE();
            } catch (const SipParsingException& e) {
                EXPECT_EQ(e.GetType(), c.kind);
            }
        }
    }
    SipStringPrinter p;
    SipWarnCode(307).Print(p);
    EXPECT_EQ(p.GetText(), "307");
}

}  // namespace
