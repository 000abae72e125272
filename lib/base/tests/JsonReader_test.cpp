/*
 * Pins down how relaxed JSON text becomes a tree of values, and what is logged when the text is
 * broken. Most tests push a small text through the reader and compare values, kept comments, or
 * lists of error code, line and position; a failed read still hands back the part of the tree it
 * had built. Later tests cover the lifetime of nodes, which share memory per read and may move
 * between trees and threads. The last group reads files and expects the same outcome as for the
 * same text in a string.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "JsonText.h"
#include "TestFiles.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Value.h"
#include "zor/base/json/ValueImpl.h"
#include "zor/base/json/Writer.h"

namespace zor::base::json {
namespace {

using zor::test::CompactJson;
using zor::test::ParseJson;
using zor::test::TempDir;
using zor::test::WriteWholeFile;

// One logged error without its context text. Line and position count from 0; line is -1 when no
// line was read, as for empty input or a file that cannot be opened.
struct Error {
    int code;
    int line;
    int pos;
    bool operator==(const Error& o) const {
        return code == o.code && line == o.line && pos == o.pos;
    }
};

// gtest finds this through the namespace of Error and prints failed vector comparisons with it, so
// a mismatch shows as {15,0,3} rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Error& e) {
    return out << "{" << e.code << "," << e.line << "," << e.pos << "}";
}

// Flattens the log in the order of its entries, so comparing two vectors also checks which error
// came first. Contexts are left out here; tests that care about them ask the log.
std::vector<Error> errorsOf(const ErrorLog& log) {
    std::vector<Error> errors;
    for (std::size_t i = 0; i < log.getNumErrors(); ++i) {
        errors.push_back(Error{log.getErrorCode(i), log.getErrorLine(i), log.getErrorPos(i)});
    }
    return errors;
}

// Reads a text that is meant to have errors; those are in *errors.
Object read(const std::string& text, std::vector<Error>* errors) {
    ErrorLog log;
    Object root = Reader().readString(text, log);
    *errors = errorsOf(log);
    return root;
}

TEST(JsonReaderTest, ReadsTheSettingsExample) {
    // The text mixes \r\n and \n line ends, and both count as one line end. A comment goes to the
    // item that follows it, provided the comma has already been read: "goes to b" stands behind
    // a's comma and so lands on b, while the comment after 0x1f comes before any comma and is
    // dropped. The missing comma itself is no error.
    const char* text =
        "/* Settings\r\n"
        "   file */\r\n"
        "// version 2\n"
        "{\r\n"
        "    // first\n"
        "    a: 1, // goes to b\n"
        "    b: 0x1f\r\n"
        "    // lost: no comma before c\n"
        "    c: [ /* for the object */ { x: true }, -2.5e3 ],\n"
        "}\n";
    Object root = ParseJson(text);
    ASSERT_TRUE(root.isDefined());
    // The line comment replaces the block comment above it instead of joining it.
    EXPECT_EQ(root.getComment(), "version 2");
    ASSERT_EQ(root.getSize(), 3u);
    EXPECT_EQ(root.getName(0), "a");
    EXPECT_TRUE(root.get("a").isInteger());
    EXPECT_EQ(root.get("a").asInteger().get(), 1);
    EXPECT_EQ(root.getComment("a"), "first");
    EXPECT_TRUE(root.get("b").asUnsigned().isHex());
    // 0x1f is 1 * 16 + 15 = 31, and the value remembers that it was written in hex.
    EXPECT_EQ(root.get("b").asUnsigned().get(), 31u);
    EXPECT_EQ(root.getComment("b"), "goes to b");
    EXPECT_EQ(root.getComment("c"), "");
    Array c = root.get("c");
    ASSERT_EQ(c.getSize(), 2u);
    Object element = c.getAt(0);
    // Blanks after the comment opener are dropped, but the one before the closing mark is kept.
    EXPECT_EQ(element.getComment(), "for the object ");
    EXPECT_TRUE(element.get("x").asBoolean().get());
    EXPECT_TRUE(c.getAt(1).isDouble());
    EXPECT_EQ(c.getAt(1).asDouble().get(), -2500.0);
}

// One row of the error table: the text, the full list of errors in order, and whether a root
// object comes back in spite of them. In these rows the root is undefined exactly when code 9 is
// logged, since then no opening brace was found.
struct ErrorCase {
    const char* what;
    std::string text;
    std::vector<Error> errors;
    bool defined;
};

TEST(JsonReaderTest, ErrorsAndTheirPositions) {
    // The root object is level 1, so 999 nested arrays reach level 1000, the deepest that is
    // accepted. With one more, the thousandth bracket stands at 3 + 999 = 1002, which is where the
    // first error of the "1001 levels" row is expected.
    const std::string deepOk = "{a:" + std::string(999, '[') + std::string(999, ']') + "}";
    const std::string tooDeep = "{a:" + std::string(1000, '[') + std::string(1000, ']') + "}";
    // Reading stops at the first broken value, and what is left is reported as garbage (16) at the
    // same place. In "{a:tru}" the value should start at 3, so 15 and 16 both give 3. A string
    // error comes first with its own position, then 15 at the opening quote. Since commas may be
    // missing, "{a:nullx}" reads null and then a name x, and fails with 14 at 8 where the colon
    // should be; "0xg" likewise reads as 0 followed by the name xg. Input that simply ends adds no
    // 16.
    const ErrorCase cases[] = {
        {"empty input", "", {{9, -1, 0}}, false},
        {"single brace", "{", {{12, 0, 1}}, true},
        {"array root", "[1]", {{9, 0, 0}}, false},
        {"array root after blanks", "  \n  [1]", {{9, 1, 2}}, false},
        {"array root after a comment", "// c\n[", {{9, 1, 0}}, false},
        {"blank only", " ", {{9, 0, 1}}, false},
        {"trailing commas", "{a:[1,],b:{c:2,},}", {}, true},
        {"two commas in an object", "{a:1,,b:2}", {{12, 0, 5}, {16, 0, 5}}, true},
        {"two commas in an array", "{a:[1,,2]}", {{15, 0, 6}, {12, 0, 7}, {16, 0, 7}}, true},
        {"keyword run into a name", "{a:nullx}", {{14, 0, 8}, {16, 0, 8}}, true},
        {"partial keyword", "{a:tru}", {{15, 0, 3}, {16, 0, 3}}, true},
        {"leading point", "{a:.5}", {{15, 0, 3}, {16, 0, 3}}, true},
        {"plus sign", "{a:+1}", {{15, 0, 3}, {16, 0, 3}}, true},
        {"0x without digit", "{a:0xg}", {{14, 0, 6}, {16, 0, 6}}, true},
        {"17 hex digits", "{a:0x10000000000000000}", {{12, 0, 21}, {16, 0, 21}}, true},
        {"slash as value", "{a:/x}", {{15, 0, 3}, {16, 0, 3}}, true},
        {"tab in string", "{a:\"x\ty\"}", {{5, 0, 5}, {15, 0, 3}, {16, 0, 3}}, true},
        {"escaped control byte", "{a:\"x\\\x01\"}", {{5, 0, 6}, {15, 0, 3}, {16, 0, 3}}, true},
        {"escape of zero", "{a:\"\\u0000\"}", {{6, 0, 10}, {15, 0, 3}, {16, 0, 3}}, true},
        {"backslash ends the line", "{a:\"ab\\", {{6, 0, 7}, {15, 0, 3}, {16, 0, 3}}, true},
        {"non-hex digit", "{a:\"\\u12\"}", {{6, 0, 8}, {15, 0, 3}, {16, 0, 3}}, true},
        {"digits cut by the line end",
         "{a:\"\\u12\n\"}",
         {{6, 0, 8}, {15, 0, 3}, {16, 0, 3}},
         true},
        {"unclosed string value", "{a:\"abc}", {{8, 0, 8}, {15, 0, 3}, {16, 0, 3}}, true},
        {"unclosed quoted name", "{\"abc:1}", {{8, 0, 8}, {12, 0, 1}, {16, 0, 1}}, true},
        {"name in other letter case", "{Abc:1, aBC:2}", {{13, 0, 11}, {16, 0, 11}}, true},
        {"missing colon", "{a 1}", {{14, 0, 3}, {16, 0, 3}}, true},
        {"garbage after the root", "{}x", {{16, 0, 2}}, true},
        {"comments after the root", "{} // c\n /* d */\n", {}, true},
        {"carriage return alone", "{a:1,\rb:2}", {{4, 0, 0}}, true},
        {"carriage return at the end", "{a:1}\r", {}, true},
        {"slash at the end of a line", "{a:1 /\n}", {{7, 0, 6}}, true},
        {"slash alone after the root", "{a:1}\n/", {{7, 1, 1}}, true},
        {"unterminated block comment", "{a:1} /* x\n y", {{7, 1, 2}}, true},
        {"unterminated block comment inside", "{a:1 /* x *", {{7, 0, 11}, {12, 0, 11}}, true},
        {"input ends in an array", "{a:[1,2", {{15, 0, 7}, {12, 0, 7}}, true},
        {"input ends on a later line", "{\n  a: 1\n  b: [\n", {{15, 2, 6}, {12, 2, 6}}, true},
        {"byte-order mark", "\xEF\xBB\xBF{a:1}", {}, true},
        {"broken byte-order mark", "\xEF\xBB{}", {{9, 0, 0}}, false},
        {"byte-order mark alone", "\xEF\xBB\xBF", {{9, -1, 0}}, false},
        {"1000 levels", deepOk, {}, true},
        {"1001 levels", tooDeep, {{15, 0, 1002}, {12, 0, 2002}, {16, 0, 2002}}, true},
    };
    // SCOPED_TRACE puts the row's name into a failure message. The checks are EXPECT, so one bad
    // row does not hide those after it.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Error> errors;
        Object root = read(c.text, &errors);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(root.isDefined(), c.defined);
    }
}

TEST(JsonReaderTest, ErrorContextIsTheLineText) {
    ErrorLog log;
    log.add(ErrorLog::CannotOpenFile, -1, 0, "earlier");
    Reader().readString("{\r\na: 1,\rb: x,\n}", log);
    ASSERT_EQ(log.getNumErrors(), 4u);
    EXPECT_EQ(log.getErrorContext(0), "earlier");  // kept: the log is not reset
    EXPECT_EQ(log.getErrorCode(1), ErrorLog::MissingLf);
    EXPECT_EQ(log.getErrorLine(1), 1);
    EXPECT_EQ(log.getErrorContext(1), "a: 1,");
    EXPECT_EQ(log.getErrorCode(2), ErrorLog::ValueExpected);
    EXPECT_EQ(log.getErrorLine(2), 2);
    EXPECT_EQ(log.getErrorPos(2), 3);
    EXPECT_EQ(log.getErrorContext(2), "b: x,");
    EXPECT_EQ(log.getErrorCode(3), ErrorLog::GarbageAtEndOfFile);
    EXPECT_EQ(log.getErrorPos(3), 3);
    EXPECT_EQ(log.getErrorContext(3), "b: x,");

    log.reset();
    // With empty input there is no line to quote, so the context is empty even though an error is
    // logged.
    Reader().readString("", log);
    ASSERT_EQ(log.getNumErrors(), 1u);
    EXPECT_EQ(log.getErrorContext(0), "");
    EXPECT_STREQ(log.getErrorMessage(std::size_t{0}), "'{' expected");
}

// After an error the tree keeps the members finished before it. A member whose value failed is not
// added, and nothing behind the broken part is read: in the last two texts d is missing although
// it is well formed.
TEST(JsonReaderTest, PartialTreesKeepWhatWasRead) {
    std::vector<Error> errors;
    // The null was complete before the x behind it caused the error, so a stays defined.
    Object root = read("{a:nullx}", &errors);
    EXPECT_TRUE(root.get("a").isNull());
    root = read("{\n  a: 1\n  b: [\n", &errors);
    EXPECT_EQ(CompactJson(root), "{a:1,b:[]}");
    root = read("{a:{b:1,c:}, d:2}", &errors);
    EXPECT_EQ(CompactJson(root), "{a:{b:1}}");
    root = read("{a:[1,2,x], d:2}", &errors);
    EXPECT_EQ(CompactJson(root), "{a:[1,2]}");
}

// One number text with the kind it must get. The switch in the test compares just the field that
// belongs to the kind; the other numeric fields of the row are filler.
struct NumberCase {
    const char* text;
    ValueImpl::NumberKind kind;
    std::int64_t integer;
    std::uint64_t unsignedValue;
    double doubleValue;
    bool hex;
};

TEST(JsonReaderTest, NumbersAndTheirKinds) {
    using K = ValueImpl::NumberKind;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Decimal whole numbers take the first kind that fits: Integer up to 2^63 - 1, Unsigned up to
    // 2^64 - 1, then Double. Leading zeros do not count as digits and do not mean octal.
    // 18446744073709551619 is 2^64 + 3, which would wrap to 3 in 64 bits if the last digit were
    // added unchecked. Hex is Unsigned even when small. A point or exponent gives Double, an
    // exponent without digits is ignored (1.5e+ is 1.5), and values too large stop at DBL_MAX
    // instead of becoming infinite.
    const NumberCase cases[] = {
        {"01", K::Integer, 1, 0, 0, false},
        {"-0", K::Integer, 0, 0, 0, false},
        {"-12", K::Integer, -12, 0, 0, false},
        {"2147483647", K::Integer, 2147483647, 0, 0, false},
        {"4294967295", K::Integer, 4294967295, 0, 0, false},
        {"9223372036854775807", K::Integer, std::numeric_limits<std::int64_t>::max(), 0, 0, false},
        {"-9223372036854775808", K::Integer, min, 0, 0, false},
        {"9223372036854775808", K::Unsigned, 0, 9223372036854775808ull, 0, false},
        {"18446744073709551615", K::Unsigned, 0, max, 0, false},
        {"18446744073709551616", K::Double, 0, 0, 18446744073709551616.0, false},
        {"9999999999999999999", K::Unsigned, 0, 9999999999999999999ull, 0, false},
        {"18446744073709551619", K::Double, 0, 0, 18446744073709551619.0, false},
        {"99999999999999999999", K::Double, 0, 0, 99999999999999999999.0, false},
        {"000000000000000000001", K::Integer, 1, 0, 0, false},
        {"00000000000000000018446744073709551615", K::Unsigned, 0, max, 0, false},
        {"-9223372036854775809", K::Double, 0, 0, -9223372036854775809.0, false},
        {"123456789012345678901234567890", K::Double, 0, 0, 1.2345678901234568e29, false},
        {"0x1f", K::Unsigned, 0, 31, 0, true},
        {"0XfF", K::Unsigned, 0, 255, 0, true},
        {"0x0", K::Unsigned, 0, 0, 0, true},
        {"0x00000000000000000001", K::Unsigned, 0, 1, 0, true},
        {"0xFFFFFFFFFFFFFFFF", K::Unsigned, 0, max, 0, true},
        {"1.", K::Double, 0, 0, 1.0, false},
        {"1e5", K::Double, 0, 0, 100000.0, false},
        {"1E+2", K::Double, 0, 0, 100.0, false},
        {"-2.5e3", K::Double, 0, 0, -2500.0, false},
        {"1.e", K::Double, 0, 0, 1.0, false},
        {"1.5e+", K::Double, 0, 0, 1.5, false},
        {"0.1", K::Double, 0, 0, 0.1, false},
        {"4.9e-324", K::Double, 0, 0, 4.9e-324, false},
        {"2.2250738585072014e-308", K::Double, 0, 0, 2.2250738585072014e-308, false},
        {"1e400", K::Double, 0, 0, DBL_MAX, false},
        {"-1e400", K::Double, 0, 0, -DBL_MAX, false},
        {"1e-400", K::Double, 0, 0, 0.0, false},
        {"0.000001e-400", K::Double, 0, 0, 0.0, false},
        {"100000e-400", K::Double, 0, 0, 0.0, false},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        Object root = ParseJson(std::string("{v:") + c.text + "}");
        Value v = root.get("v");
        // A fatal check, because the next line goes through the impl pointer of the value.
        ASSERT_TRUE(v.isNumeric());
        EXPECT_EQ(v.getImpl()->getNumberKind(), c.kind);
        switch (c.kind) {
            case K::Integer:
                EXPECT_EQ(v.asInteger().get(), c.integer);
                break;
            case K::Unsigned:
                EXPECT_EQ(v.asUnsigned().get(), c.unsignedValue);
                EXPECT_EQ(v.asUnsigned().isHex(), c.hex);
                break;
            case K::Double:
                // An exact comparison on purpose of the table: 0.1, 4.9e-324 and the others must
                // come out as the same double the C++ literal gives, not merely a near one.
                EXPECT_EQ(v.asDouble().get(), c.doubleValue);
                break;
        }
    }
}

TEST(JsonReaderTest, KeywordsInAnyLetterCase) {
    // There is no comma between b and c. The argument of get() below is the opposite of the
    // expected answer, so a get() that gave back its argument would fail the check.
    Object root = ParseJson("{a:tRuE, b:FALSE c:NuLl}");
    EXPECT_TRUE(root.get("a").asBoolean().get(false));
    EXPECT_TRUE(root.get("b").isBoolean());
    EXPECT_FALSE(root.get("b").asBoolean().get(true));
    EXPECT_TRUE(root.get("c").isNull());
}

TEST(JsonReaderTest, StringsAndEscapes) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Escapes become UTF-8. A high and a low surrogate join: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, four bytes. A half without its partner becomes U+FFFD (EF BF BD), and
    // what follows it is read afresh, so D800 D800 DC00 is one replacement and then U+10000. An
    // unknown escape yields its own character. The split "...\xBD" "A" literal is needed because A
    // would otherwise be taken as another hex digit.
    const Case cases[] = {
        {"\\u00E9", "\xC3\xA9"},
        {"\\u20ac", "\xE2\x82\xAC"},
        {"\\u0041", "A"},
        {"\\uFFFF", "\xEF\xBF\xBF"},
        {"\\q", "q"},
        {"\\/", "/"},
        {"\\b\\f\\n\\r\\t\\\"\\\\", "\b\f\n\r\t\"\\"},
        {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
        {"\\udbff\\udfff", "\xF4\x8F\xBF\xBF"},
        {"\\uD800", "\xEF\xBF\xBD"},
        {"\\uDC00x", "\xEF\xBF\xBDx"},
        {"\\uD800\\u0041",
         "\xEF\xBF\xBD"
         "A"},
        {"\\uD800\\uD800\\uDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {"\\uD800\\n", "\xEF\xBF\xBD\n"},
        {"\xff\xfe raw", "\xff\xfe raw"},
        {"/* not a comment */", "/* not a comment */"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Object root = ParseJson(std::string("{v:\"") + c.text + "\", \"q\\u0075oted\": 1}");
        EXPECT_EQ(root.get("v").asString().get(), c.bytes);
        EXPECT_TRUE(root.contains("quoted"));
    }
}

// The end of a string's plain run is found at every offset, among bytes on
// both sides of each limit (0x1F/0x20, 0x7F/0x80, 0xFF).
TEST(JsonReaderTest, StringRunsEndAtEveryOffset) {
    // Ten bytes that belong in a plain run. ! and # are the neighbours of the quote (0x22), and [
    // comes just before the backslash (0x5C), so a test for a stop byte that is off by one would
    // end the run early.
    const std::string filler = "\x20\x7F\x80\xFF!#[\xC3\xA9~";
    for (std::size_t length = 0; length < 20; ++length) {
        std::string run;
        for (std::size_t i = 0; i < length; ++i) {
            run += filler[i % filler.size()];
        }
        SCOPED_TRACE(length);
        // The same run is tried as a quoted name and as a string value, since both must stop at
        // the same bytes.
        for (const bool quoted : {false, true}) {
            const std::string open = quoted ? "{\"" : "{v: \"";
            const std::string close = quoted ? "\": 1}" : "\"}";
            Object root = ParseJson(open + run + close);
            if (quoted) {
                EXPECT_TRUE(root.contains(run));
            } else {
                EXPECT_EQ(root.get("v").asString().get(), run);
            }
            // Here the run stands on both sides of an escape, so reading must pick up the plain
            // bytes again after decoding \n.
            EXPECT_EQ(ParseJson(open + run + "\\n" + run + close).getName(0),
                      quoted ? run + "\n" + run : "v");
            ErrorLog log;
            Reader().readString(open + run + "\x1F" + close, log);
            // At least one error, not exactly one: the string error is followed by errors about
            // the value or name that could not be read.
            ASSERT_GE(log.getNumErrors(), 1u);
            EXPECT_EQ(log.getErrorCode(0), ErrorLog::ControlCharacterInString);
            // The position is that of the control byte itself. For a value, open has 5 characters,
            // so a run of 3 puts it at 8.
            EXPECT_EQ(log.getErrorPos(0), static_cast<std::int32_t>(open.size() + length));
        }
    }
}

TEST(JsonReaderTest, CommentsThatAreKept) {
    struct Case {
        const char* what;
        const char* text;
        const char* comment;  // of property a, or of the root when there is no a
    };
    // Line comments on consecutive lines join with \n, and an empty line between them starts over.
    // Blanks at the start of a comment line are dropped, those at its end are kept. A block
    // comment replaces what was collected before it. A line comment behind a block replaces a
    // block that began on an earlier line, but joins it in the row where another line comment
    // stood directly above: "b \nc". Text collected before a comma or a closing brace reaches no
    // property.
    const Case cases[] = {
        {"consecutive line comments", "{\n// one\n//\n// three\na:1}", "one\n\nthree"},
        {"an empty line starts anew", "{\n// one\n\n// two\na:1}", "two"},
        {"blanks after // dropped, trailing kept", "{\n//  \t lead\t \na:1}", "lead\t "},
        {"block comment", "{\n/*\n  * star\n   end  */\na:1}", "\n* star\nend  "},
        {"stars inside a block comment", "{ /** x **/ a:1}", "* x *"},
        {"a block replaces earlier text", "{a:0, // one\n/* two */ a1:1}", nullptr},
        {"line comment after a block on one line", "{\n/* a\n   b */ // c\na:1}", "c"},
        {"line comment after a block after a line comment", "{\n// x\n/* b */ // c\na:1}", "b \nc"},
        {"second block comment wins", "{z:0, /* c1 */ /* c2 */ a:1}", "c2 "},
        {"comment before the comma is lost", "{z:0 /* lost */, a:1}", ""},
        {"no comma: comment dropped", "{z:0 // lost\n a:1}", ""},
        {"comment before the closing brace", "{a:1, // end\n}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object root = ParseJson(c.text);
        // The row with a null comment is about a1, not a; its text is read again below and checked
        // there.
        if (c.comment) {
            EXPECT_EQ(root.getComment("a"), c.comment);
        }
    }
    EXPECT_EQ(ParseJson("{a:0, // one\n/* two */ a1:1}").getComment("a1"), "two ");
    EXPECT_EQ(ParseJson("// r\n{}").getComment(), "r");
    EXPECT_EQ(ParseJson("/* r */ {}").getComment(), "r ");
    EXPECT_EQ(ParseJson("// lost\n\n// r1\n// r2\n{}").getComment(), "r1\nr2");
    // In an array a comment belongs to the object it stands before, even when the object starts on
    // the next line, as with e.
    Object list = ParseJson("{v:[ // e\n {}, 1, /* f */ {}, /* dropped */ 2]}");
    EXPECT_EQ(list.get("v").asArray().getAt(0).asObject().getComment(), "e");
    EXPECT_EQ(list.get("v").asArray().getAt(2).asObject().getComment(), "f ");
}

TEST(JsonReaderTest, ResultIsUnmodified) {
    Object root = ParseJson("// r\n{a:{b:[{c:1}, /* e */ {}], d:\"x\"}, e:[]}");
    // Walks the tree with an explicit stack. A Value of another kind gives an Array or Object of
    // size 0, so both loops can run on any node without asking for its kind first.
    std::vector<Value> pending{root};
    int nodes = 0;
    while (!pending.empty()) {
        Value v = pending.back();
        pending.pop_back();
        ++nodes;
        EXPECT_FALSE(v.isModified());
        Array array = v;
        for (std::size_t i = 0; i < array.getSize(); ++i) {
            pending.push_back(array.getAt(i));
        }
        Object object = v;
        for (std::size_t i = 0; i < object.getSize(); ++i) {
            pending.push_back(object.get(object.getName(i)));
        }
    }
    // Root, a, b, {c:1}, 1, the empty object, "x" and e make 8. The count guards against a walk
    // that skips nodes and so checks nothing.
    EXPECT_EQ(nodes, 8);
}

TEST(JsonReaderTest, NamesAreLookedUpInAnyLetterCase) {
    Object root = ParseJson("{ServerName: \"a\", \"Port Number\": 5060}");
    EXPECT_EQ(root.get("servername").asString().get(), "a");
    EXPECT_EQ(root.get("SERVERNAME").asString().get(), "a");
    EXPECT_EQ(root.get("port number").asInteger().get(), 5060);
    EXPECT_EQ(root.getName(0), "ServerName");

    std::string many = "{";
    for (int i = 0; i < 100; ++i) {
        many += "Key" + std::to_string(i) + ":" + std::to_string(i) + ",";
    }
    // Differs from Key50 in letter case alone, so it is a duplicate among many names. The second
    // error is the garbage report for the rest; the hundred earlier members stay.
    many += "KEY50: 0}";
    std::vector<Error> errors;
    root = read(many, &errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].code, ErrorLog::PropertyAlreadyDefined);
    EXPECT_EQ(root.get("key99").asInteger().get(), 99);
}

TEST(JsonReaderTest, OneHundredThousandOpenBracketsAreRefusedAtLevel1001) {
    std::string text = "{\"v\": " + std::string(100000, '[');
    ErrorLog log;
    Object root = Reader().readString(text, log);
    ASSERT_GT(log.getNumErrors(), 1u);
    EXPECT_EQ(log.getErrorCode(0), ErrorLog::ValueExpected);
    // Six characters stand before the first bracket and the object is level 1, so the bracket that
    // would open level 1001 is the thousandth, 999 further on.
    EXPECT_EQ(log.getErrorPos(0), 6 + 999);
    EXPECT_TRUE(root.get("v").isArray());
}

// Nodes of one read share memory that goes with the last of them; any of
// them may outlive the tree and be released on another thread.
TEST(JsonReaderTest, NodesOutliveTheirTreeAndDieAnywhere) {
    Object kept;
    Value text;
    {
        Object root =
            ParseJson("{a: {b: [1, 2, {c: \"x\"}]}, s: \"a string longer than fifteen\"}");
        kept = root.get("a");
        text = root.get("s");
    }
    // The parent died with the block above, and a node that outlives its parent must not keep
    // pointing at it.
    EXPECT_EQ(kept.getImpl()->getParent(), nullptr);
    kept.setModified(true);
    EXPECT_EQ(CompactJson(kept), "{b:[1,2,{c:\"x\"}]}");
    Object other;
    // The node is attached, not copied: the string added through kept on the next line shows up in
    // the text of other at the end.
    other.put("moved", kept);
    kept.get("b").asArray().add(text);
    EXPECT_TRUE(other.isModified());
    // The lambda owns both handles and is mutable so that it can clear them on its own thread.
    // join() comes before the last check, so the release is over when other is printed.
    std::thread([held = std::move(kept), t = std::move(text)]() mutable {
        held = Object();
        t = Value();
    }).join();
    EXPECT_EQ(CompactJson(other), "{moved:{b:[1,2,{c:\"x\"},\"a string longer than fifteen\"]}}");
}

// A tree that holds the nodes of several reads, and nodes made by hand, gives
// each read's memory back when it goes; a read still held elsewhere stays.
TEST(JsonReaderTest, TreesOfSeveralReadsDieTogether) {
    Object held = ParseJson("{k: {deep: [1, [2, [3]], {e: \"a string longer than fifteen\"}]}}");
    Value kept = held.get("k").asObject().get("deep");
    {
        Object first = ParseJson("{a: [1, 2, 3], b: {c: [4, 5]}}");
        {
            Object second = ParseJson("{x: [\"y\", {z: null}], w: 2.5}");
            // This array now appears under first while second still prints it as x; second then
            // goes in as well, inside an object made by hand.
            first.put("second", second.get("x"));
            Object byHand;
            byHand.put("inner", second);
            first.asObject().get("b").asObject().put("hand", byHand);
        }
        first.put("kept", kept);
        // Drops the tree that kept was read with. The array stays, held by kept and by its new
        // place in first.
        held = Object();
        EXPECT_EQ(CompactJson(first),
                  "{a:[1,2,3],b:{c:[4,5],hand:{inner:{x:[\"y\",{z:null}],w:2.5}}},"
                  "second:[\"y\",{z:null}],kept:[1,[2,[3]],{e:\"a string longer than fifteen\"}]}");
    }
    EXPECT_EQ(kept.getImpl()->getParent(), nullptr);
    // The array is [1, [2, [3]], {...}]: index 1 is [2, [3]], index 1 of that is [3], and its
    // index 0 is 3.
    EXPECT_EQ(kept.asArray().getAt(1).asArray().getAt(1).asArray().getAt(0).asInteger().get(), 3);
}

// Big documents (whose memory comes in many blocks) read on some threads and
// dropped, grown and copied on others, over and over.
TEST(JsonReaderTest, BigDocumentsLiveAndDieOnAnyThread) {
    std::string text = "{";
    for (int i = 0; i < 3000; ++i) {
        text += (i ? ",\n" : "\n") + std::string("\"member") + std::to_string(i) +
                "\": {\"list\": [1, 2, 3], \"name\": \"a string longer than fifteen\"}";
    }
    text += "\n}";
    // This vector hides the helper function read() inside the test. It keeps its size, because the
    // threads hold references to its elements.
    std::vector<Object> read(4);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> readers;
        for (Object& slot : read) {
            // The threads share text for reading and write to separate slots, so no lock is
            // needed. They are joined before other threads use the slots.
            readers.emplace_back([&slot, &text] { slot = ParseJson(text); });
        }
        for (std::thread& t : readers) {
            t.join();
        }
        std::vector<std::thread> users;
        for (Object& slot : read) {
            users.emplace_back([&slot] {
                Object member = slot.get("member2999");
                // Drops the big tree while member still holds one node of it; the lines after this
                // change and copy that node when its tree is gone.
                slot = Object();
                member.get("list").asArray().add(Integer(4));
                EXPECT_EQ(CompactJson(member.deepCopy()),
                          "{list:[1,2,3,4],name:\"a string longer than fifteen\"}");
            });
        }
        for (std::thread& t : users) {
            t.join();
        }
    }
}

// m_tmp must stay the first member: the two paths are initialised from it, and members are built
// in the order of their declaration.
class JsonReaderFileTest : public ::testing::Test {
protected:
    TempDir m_tmp;
    const std::string m_dir = m_tmp.Path();
    const std::string m_path = m_tmp.Path("settings.conf");
};

TEST_F(JsonReaderFileTest, MissingFileGivesOpenErrorThenNoObject) {
    ErrorLog log;
    Object root = Reader().readFile(m_dir + "/none.conf", log);
    EXPECT_FALSE(root.isDefined());
    ASSERT_EQ(log.getNumErrors(), 2u);
    // The open error comes first with the path as its context; then the reader finds no text at
    // all and logs the same error as for empty input.
    EXPECT_EQ(errorsOf(log), (std::vector<Error>{{0, -1, 0}, {9, -1, 0}}));
    EXPECT_EQ(log.getErrorContext(0), m_dir + "/none.conf");
    EXPECT_EQ(log.getErrorContext(1), "");
}

TEST_F(JsonReaderFileTest, UnreadableFileGivesReadError) {
    ErrorLog log;
    Object root = Reader().readFile(m_dir, log);  // a directory opens but does not read
    EXPECT_FALSE(root.isDefined());
    EXPECT_EQ(errorsOf(log), (std::vector<Error>{{1, -1, 0}, {9, -1, 0}}));
    EXPECT_EQ(log.getErrorContext(0), "");
}

// Files arrive in blocks; lines, line ends and comments that straddle a
// block boundary must read exactly as from a string.
TEST_F(JsonReaderFileTest, FileReadsLikeTheSameString) {
    std::vector<std::string> texts;
    // The padding moves the line ends along byte by byte. With 506 blanks, 511 characters stand
    // before the \r of the first member's line; with 507 it is 512.
    for (std::size_t pad : {0u, 1u, 2u, 3u, 500u, 505u, 506u, 507u, 508u, 509u, 510u, 511u}) {
        std::string text = "// head\r\n{\r\n" + std::string(pad, ' ') + "a: 1,\r\n";
        text += "long: \"" + std::string(1500, 'x') + "\",\r\n";
        // The lone \r inside the array is an error, so these texts compare error lists as well as
        // trees. The \r at the very end of the text is none.
        text += "/* block\r\n   comment */ b: [1,\r2],\n";
        text += "c: \"\\u00e9\", // tail\r\n// more\r\n";
        text += "d: true\r\n}\r";
        texts.push_back(text);
    }
    texts.push_back(std::string(1030, '\n') + "{x:1}\n" + std::string(700, ' ') + "y");
    texts.push_back("\xEF\xBB\xBF{\"bom\": 1}");
    // An unclosed string of 2000 characters, so the error's context is a long line too.
    texts.push_back("{a: \"" + std::string(2000, 'z') + "\r");
    for (const std::string& text : texts) {
        WriteWholeFile(m_path, text);
        ErrorLog fromString;
        ErrorLog fromFile;
        Object a = Reader().readString(text, fromString);
        Object b = Reader().readFile(m_path, fromFile);
        EXPECT_TRUE(a == b);
        ErrorLog ignored;
        EXPECT_EQ(Writer().writeString(a, ignored), Writer().writeString(b, ignored));
        // Fatal because the loop below uses one log's indexes on the other; the lists must have
        // the same length first.
        ASSERT_EQ(errorsOf(fromString), errorsOf(fromFile));
        for (std::size_t i = 0; i < fromString.getNumErrors(); ++i) {
            EXPECT_EQ(fromString.getErrorContext(i), fromFile.getErrorContext(i));
        }
    }
}

}  // namespace
}  // namespace zor::base::json
