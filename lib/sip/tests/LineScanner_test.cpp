/*
 * Checks the scanner that reads SIP tokens, quoted strings, integers and comments from one line,
 * through table rows and through comparison with the regular expression engine. The first half
 * pins down results, positions and thrown kinds, with the rules on skipped spaces, look-ahead and
 * the lifetime of results. The second half takes zor::base::RegExp as the reference: a fresh
 * LineScanner and the engine read the same subject, and match, length and position must agree.
 * EverySubject builds the exhaustive inputs and ExpectTheEnginesReads does the comparison for the
 * later tests, by pattern text and by ScanPattern handle. A pattern added to the scanner's own
 * reading belongs in one of these comparisons.
 */
#include "zor/sip/LineScanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipParsingException.h"

namespace zor::sip {
namespace {

// The byte values 0..255 a one-byte bracket expression accepts, as runs.
std::string Members(const char* pattern) {
    std::string out;
    // -1 means that no run is open; otherwise this is the first byte value of the open run.
    int runStart = -1;
    // Closes the open run, with `end` as the first value not in it. It does nothing when no run is
    // open, so the loop can call it for each rejected byte. For [[:sip-digit:]], bytes 30 to 39
    // open and extend a run, and the rejected 3A calls flush(0x3A), which writes "30-39,".
    auto flush = [&](int end) {
        if (runStart < 0) {
            return;
        }
        char buf[16];
        if (runStart == end - 1) {
            std::snprintf(buf, sizeof buf, "%02X,", runStart);
        } else {
            std::snprintf(buf, sizeof buf, "%02X-%02X,", runStart, end - 1);
        }
        out += buf;
        runStart = -1;
    };
    for (int b = 0; b < 256; ++b) {
        // The length is given explicitly, so that byte 0 makes a line of one NUL byte and not an
        // empty line.
        LineScanner scanner(std::string(1, static_cast<char>(b)));
        const bool accepted = scanner.doMatch(pattern);
        if (accepted && runStart < 0) {
            runStart = b;
        } else if (!accepted) {
            flush(b);
        }
    }
    // A run that reaches FF has no rejected byte after it to close it, so it is closed here with
    // 256 as its end.
    flush(256);
    return out;
}

// The expected text lists hexadecimal runs in ascending order, each with a comma after it, so a
// class that gains or loses a single byte changes the string. In the token class, 5F-7A is one run
// because "_" (5F), "`" (60) and a-z (61-7A) are adjacent.
TEST(SipCharacterClassTest, ClassesHoldExactlyTheirMembers) {
    struct Case {
        const char* pattern;
        const char* members;
    } cases[] = {
        {"[[:alpha:]]", "41-5A,61-7A,"},
        {"[[:sip-alpha:]]", "41-5A,61-7A,"},
        {"[[:sip-upalpha:]]", "41-5A,"},
        {"[[:sip-lowalpha:]]", "61-7A,"},
        {"[[:sip-digit:]]", "30-39,"},
        {"[[:sip-hex:]]", "30-39,41-46,61-66,"},
        {"[[:sip-alphanum:]]", "30-39,41-5A,61-7A,"},
        {"[[:sip-ctl:]]", "00-1F,7F,"},
        // ; / ? : @ & = + $ ,
        {"[[:uri-reserved:]]", "24,26,2B-2C,2F,3A-3B,3D,3F-40,"},
        // alphanum - _ . ! ~ * ' ( )
        {"[[:uri-unreserved:]]", "21,27-2A,2D-2E,30-39,41-5A,5F,61-7A,7E,"},
        {"[[:sip-unreserved:]]", "21,27-2A,2D-2E,30-39,41-5A,5F,61-7A,7E,"},
        // alphanum - . ! % * _ + ` ' ~
        {"[[:sip-token:]]", "21,25,27,2A-2B,2D-2E,30-39,41-5A,5F-7A,7E,"},
        // ( ) < > @ , ; : \ " / [ ] ? = { } SP HT
        {"[[:sip-separator:]]", "09,20,22,28-29,2C,2F,3A-40,5B-5D,7B,7D,"},
        {"[[:sip-text:]]", "21-7E,80-FD,"},
        {"[[:sip-qdtext:]]", "09,20-21,23-5B,5D-7E,80-FD,"},
        {"[[:sip-quoted-pair-second:]]", "00-09,0B-0C,0E-7F,"},
        // A name outside the table adds nothing; the bracket still compiles.
        {"[[:sip-nosuch:]]", ""},
        {"[[:sip-nosuch:]x]", "78,"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Members(c.pattern), c.members) << c.pattern;
    }
}

// Names the reading operation of a table row, so that operations with different return types can
// share one table and one loop.
enum class Op { Token, Word, Text, Quoted, Huge, Int, Comment };

// One row: the line, how to read it, and the outcome. `result` and `positionAfter` are compared
// only in rows that succeed; rows that throw leave them "" and 0 and are checked through the
// exception.
struct ReadCase {
    const char* line;
    Op op;
    bool autoSkip;
    // -1: succeeds; otherwise the kind thrown.
    int kind;
    const char* result;
    // Offset in bytes from the start of the line, including spaces that automatic skipping
    // consumed.
    std::size_t positionAfter;
};

// Runs one operation and turns its result into text for the table: integers in decimal, a comment
// as "true" or "false". Exceptions pass through to the caller, which checks them.
std::string Read(LineScanner& s, Op op) {
    switch (op) {
        case Op::Token:
            return s.nextToken().ToString();
        case Op::Word:
            return s.nextWord().ToString();
        case Op::Text:
            return s.nextText().ToString();
        case Op::Quoted:
            return s.nextQuotedString().ToString();
        case Op::Huge:
            return s.nextHugeQuotedString().ToString();
        case Op::Int:
            return std::to_string(s.nextInt());
        case Op::Comment:
            return s.matchComment() ? "true" : "false";
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; this
    // return covers a value outside the enumeration.
    return {};
}

TEST(LineScannerTest, ReadingOperations) {
    // Near-identical rows show the rules. " INVITE x" with skipping ends at 8: one space, six
    // letters, one space. A quoted read of "a\"b" honours the escape and takes 6 bytes, while the
    // huge form stops at the next quote and takes 4. The huge form also answers an unterminated
    // string with an empty result where the quoted form throws 8. 4294967295 is the largest
    // integer taken; leading zeros do not count towards overflow. A line with no comment at the
    // position gives false, but one that is opened and never closed throws 11.
    const ReadCase cases[] = {
        {"INVITE sip:a", Op::Token, false, -1, "INVITE", 6},
        {"a.b!c%d*e_f+g`h'i~j-k,x", Op::Token, false, -1, "a.b!c%d*e_f+g`h'i~j-k", 21},
        {" INVITE", Op::Token, false, 6, "", 0},
        {" INVITE x", Op::Token, true, -1, "INVITE", 8},
        {"@host", Op::Token, false, 6, "", 0},
        {"", Op::Token, false, 6, "", 0},
        {"a1(b)<c>:d\\e\"f/g[h]?i{j} k", Op::Word, false, -1, "a1(b)<c>:d\\e\"f/g[h]?i{j}", 24},
        {"=x", Op::Word, false, 7, "", 0},
        {";x", Op::Word, false, 7, "", 0},
        {"Some reason phrase\x01rest", Op::Text, false, -1, "Some reason phrase", 18},
        {"\x01rest", Op::Text, false, -1, "", 0},
        {"caf\xc3\xa9 ok", Op::Text, false, -1, "caf\xc3\xa9 ok", 8},
        {"\"a b\" x", Op::Quoted, false, -1, "\"a b\"", 5},
        {"\"a\\\"b\"", Op::Quoted, false, -1, "\"a\\\"b\"", 6},
        {"\"a\\\"b\"", Op::Huge, false, -1, "\"a\\\"", 4},
        {"\"unterminated", Op::Quoted, false, 8, "", 0},
        {"\"unterminated", Op::Huge, false, -1, "", 0},
        {"x\"a\"", Op::Huge, false, -1, "", 0},
        {" \"a\" ", Op::Huge, true, -1, "\"a\"", 5},
        {"\"bad\rbyte\"", Op::Quoted, false, 8, "", 0},
        {"\"\"", Op::Quoted, false, -1, "\"\"", 2},
        {"12345abc", Op::Int, false, -1, "12345", 5},
        {"4294967295", Op::Int, false, -1, "4294967295", 10},
        {"4294967296", Op::Int, false, 9, "", 0},
        {"99999999999999999999", Op::Int, false, 9, "", 0},
        {"000000000000000000001", Op::Int, false, -1, "1", 21},
        {"x1", Op::Int, false, 9, "", 0},
        {" 7 ", Op::Int, true, -1, "7", 3},
        {"(a (nested) b) rest", Op::Comment, false, -1, "true", 14},
        {"(a \\) b) rest", Op::Comment, false, -1, "true", 8},
        {"(open (inner) never", Op::Comment, false, 11, "", 0},
        {"(", Op::Comment, false, 11, "", 0},
        {"text (c)", Op::Comment, false, -1, "false", 0},
        {" (c) x", Op::Comment, true, -1, "true", 5},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.line);
        LineScanner s{std::string(c.line)};
        s.SetAutoSkipLWS(c.autoSkip);
        if (c.kind < 0) {
            EXPECT_EQ(Read(s, c.op), c.result);
            EXPECT_EQ(s.GetPosition(), c.positionAfter);
        } else {
            try {
                Read(s, c.op);
                // Reached only if the read returned normally. The failure is not fatal, so the
                // remaining rows still run.
                ADD_FAILURE() << "no exception";
            } catch (const SipParsingException& e) {
                EXPECT_EQ(e.GetType(), c.kind);
                EXPECT_EQ(e.GetCode(), c.kind);
                EXPECT_EQ(e.GetSource(), SipParsingException::FromLine);
                // The exception carries the whole line, not just the part that was left to read.
                EXPECT_EQ(e.GetText(), c.line);
            }
        }
    }
}

// The match includes the surrounding quotes and capture 0 leaves them out. The backslashes stay in
// both, so a caller that wants the plain name must still remove the escapes.
TEST(LineScannerTest, QuotedStringCaptureHoldsTheInside) {
    LineScanner s{std::string("\"Bob \\\"B\\\" Smith\" <sip:b@h>")};
    EXPECT_EQ(s.nextQuotedString().ToString(), "\"Bob \\\"B\\\" Smith\"");
    EXPECT_EQ(s.GetCapture(0).ToString(), "Bob \\\"B\\\" Smith");
}

TEST(LineScannerTest, AutoSkipConsumesOneSpaceAroundEvenAFailedMatch) {
    LineScanner s{std::string(" ; x")};
    s.m_bAutoSkipLWS = true;
    EXPECT_FALSE(s.match("[0-9]+"));
    // One SP before the attempt, none after (';' follows).
    EXPECT_EQ(s.GetPosition(), 1u);

    LineScanner t{std::string("  x")};
    t.SetAutoSkipLWS(true);
    EXPECT_FALSE(t.match("y"));
    // Both SPs went: one before and one after the failed attempt.
    EXPECT_EQ(t.GetPosition(), 2u);
}

// Even with automatic skipping on, doMatch tries the pattern exactly where the scanner stands.
// skipLWS moves from 0 to 1, the match of "x" ends at 2, and the trailing space stays unread.
TEST(LineScannerTest, DoMatchNeverSkips) {
    LineScanner s{std::string(" x ")};
    s.SetAutoSkipLWS(true);
    EXPECT_FALSE(s.doMatch("x"));
    EXPECT_EQ(s.GetPosition(), 0u);
    s.skipLWS();
    EXPECT_TRUE(s.doMatch("x"));
    EXPECT_EQ(s.GetPosition(), 2u);
}

TEST(LineScannerTest, LookAheadKeepsThePositionApartFromSkipping) {
    LineScanner s{std::string(" INVITE sip:x")};
    s.SetAutoSkipLWS(true);
    // The third argument, false, keeps the matched text unread. The leading space is skipped all
    // the same, which is why the position is 1 and not 0.
    EXPECT_TRUE(s.match("INVITE", false, false));
    EXPECT_EQ(s.GetPosition(), 1u);
    EXPECT_EQ(s.GetMatch().ToString(), "INVITE");
    // A literal matches as a prefix of a longer token.
    LineScanner t{std::string("INFORM")};
    EXPECT_TRUE(t.match("INFO"));
    EXPECT_EQ(t.GetRest().ToString(), "RM");
}

// Matching is case-sensitive unless the second argument is true. The failed first attempt leaves
// the position at the start, so the same scanner can try again.
TEST(LineScannerTest, IgnoreCaseMatching) {
    LineScanner s{std::string("sip/2.0")};
    EXPECT_FALSE(s.match("SIP/2\\.0"));
    EXPECT_TRUE(s.match("SIP/2\\.0", true));
    EXPECT_TRUE(s.AtEnd());
}

TEST(LineScannerTest, SkipFailureRecordsColumnAndPattern) {
    LineScanner s{std::string("abc def")};
    s.SetAutoSkipLWS(true);
    // Reads "abc" and then skips the space after it, so the scanner stands at offset 4, on "d".
    // That is the zero-based column the exception must report.
    s.nextToken();
    try {
        s.skip("=");
        FAIL();
    } catch (const SipParsingException& e) {
        EXPECT_EQ(e.GetType(), SipParsingException::ExpectedSequenceNotFound);
        EXPECT_STREQ(e.GetDescription(), "Expected sequence not found");
        EXPECT_EQ(e.GetColumn(), 4);
        EXPECT_STREQ(e.GetPattern(), "=");
        // No stream behind the scanner.
        EXPECT_EQ(e.GetStreamMode(), 0);
        EXPECT_EQ(e.GetLineNumber(), 0);
        EXPECT_EQ(e.GetBufferedSize(), 0u);
        EXPECT_EQ(e.GetText(), "abc def");
    }
}

TEST(LineScannerTest, OverflowingIntegerConsumesNothing) {
    LineScanner s{std::string("4294967296 x")};
    // A value other than zero, so that a failed read that still wrote to its output would show up.
    std::uint32_t v = 7;
    EXPECT_FALSE(s.matchInt(v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(s.GetPosition(), 0u);
    // matchInt reports the overflow by returning false and nextInt by throwing. Neither moves the
    // position, so a caller can still read the digits in some other way.
    EXPECT_THROW(s.nextInt(), SipParsingException);
    EXPECT_EQ(s.GetPosition(), 0u);
}

TEST(LineScannerTest, ResultsReferToTheScannersOwnCopy) {
    std::string line = "token rest";
    LineScanner s(line);
    const auto token = s.nextToken();
    // The new text has the same ten bytes of length as the old, so it fits in the caller's
    // existing buffer. A token that pointed into that buffer would now read "chang".
    line.assign("changed!!!");
    EXPECT_EQ(token.ToString(), "token");
    // A result refers to the line held inside the scanner and has no text of its own, so it must
    // not be used after that scanner is gone; ToString gives an independent copy.
    EXPECT_EQ(token.string, &s.GetLine());
}

TEST(LineScannerTest, HugeQuotedStringBeyondThePatternEngine) {
    const std::string blob(200000, 'A');
    LineScanner s("\"" + blob + "\", next");
    const auto huge = s.nextHugeQuotedString();
    // The length counts both quotes: 200000 + 2. The next match then starts at the comma straight
    // after the closing quote.
    EXPECT_EQ(huge.length, blob.size() + 2);
    EXPECT_TRUE(s.match(", next"));
}

TEST(LineScannerTest, LongLinesStayBounded) {
    // A long run of text and of token characters is read in one match, and
    // a long run of comment text does not recurse per byte.
    const std::string text(100000, 'x');
    LineScanner s(text + " " + text);
    // Text includes spaces, so one read takes both runs and the space between them: 100000 * 2 + 1
    // bytes. A token would stop at the space.
    EXPECT_EQ(s.nextText().length, text.size() * 2 + 1);
    LineScanner t(text);
    EXPECT_EQ(t.nextToken().length, text.size());
    LineScanner c("(" + text + ")");
    EXPECT_TRUE(c.matchComment());
    EXPECT_TRUE(c.AtEnd());
}

}  // namespace
}  // namespace zor::sip

namespace zor::sip {
namespace {

// The inner scanner uses the same token pattern while the outer one still holds its result. Match
// state therefore has to belong to the scanner and not to a compiled pattern that scanners share;
// otherwise the outer match would turn into the inner one.
TEST(LineScannerTest, ScannersKeepTheirOwnMatchesWithOnePattern) {
    LineScanner outer{std::string("abc def")};
    outer.nextToken();
    {
        LineScanner inner{std::string("xyz")};
        EXPECT_EQ(inner.nextToken().ToString(), "xyz");
        EXPECT_EQ(outer.GetMatch().ToString(), "abc");
    }
    EXPECT_EQ(outer.GetMatch().ToString(), "abc");
    EXPECT_STREQ(outer.GetPattern(), "[[:sip-token:]]+");
}

// Guards the lookup of compiled patterns against using the address of the text alone as its key.
// The buffer first holds "[a-c]+" and then "[x-z]+"; a lookup by address would apply the old class
// to "xyz" and fail.
TEST(LineScannerTest, PatternTextChangedAtTheSameAddressIsRecompiled) {
    std::string pattern = "[a-c]+";
    const char* address = pattern.c_str();
    {
        LineScanner s{std::string("abc")};
        EXPECT_TRUE(s.match(pattern.c_str()));
    }
    // The replacement has the same length, so the string keeps its buffer. The assertion below
    // compares pointers, not text, and stops the test if the buffer has moved, since the case
    // would then prove nothing.
    pattern.replace(0, pattern.size(), "[x-z]+");
    ASSERT_EQ(pattern.c_str(), address);
    LineScanner t{std::string("xyz")};
    EXPECT_TRUE(t.match(pattern.c_str()));
    EXPECT_EQ(t.GetMatch().ToString(), "xyz");
    pattern.replace(0, pattern.size(), "[0-2]+");
    EXPECT_FALSE(t.match(pattern.c_str()));
    // A failed read drops the earlier match of "xyz", yet GetPattern already names the pattern
    // that was just tried.
    EXPECT_FALSE(t.IsMatchAvailable());
    EXPECT_STREQ(t.GetPattern(), "[0-2]+");
}

// Before the first read the pattern is an empty string and not a null pointer, so it can be
// printed or compared without a check. GetMatch throws instead of giving an empty result.
TEST(LineScannerTest, NoMatchBeforeTheFirstRead) {
    LineScanner s{std::string("x")};
    EXPECT_STREQ(s.GetPattern(), "");
    EXPECT_FALSE(s.IsMatchAvailable());
    EXPECT_THROW(s.GetMatch(), zor::base::InvalidOperationException);
}

}  // namespace
}  // namespace zor::sip

namespace zor::sip {
namespace {

// Literals and single-class runs are read without the engine; the result
// must be the engine's, match and length, for every pattern and subject, by
// the pattern's text and by a handle.
TEST(LineScannerTest, ReadsAgreeWithTheEngine) {
    // Besides literals and runs, the list has runs whose class contains the byte that must follow
    // them. "[ab]*a" on "aab:" cannot simply take the longest run "aab": it has to give back bytes
    // until an "a" follows, for a match of 2. "[x]*X" has this overlap only when case is ignored.
    const char* const patterns[] = {
        "",
        ";",
        "SIP/2\\.0",
        "sip:",
        "\\(",
        "\\)",
        "\\\\",
        "a\\-b",
        "INVITE",
        " ",
        "a b",
        "\\d",
        "[0-9]+",
        "[[:sip-token:]]+",
        "(*[[:sip-text:]]| )*",
        "x|y",
        "a.c",
        "ab?",
        "[ \t]*:",
        "[ \t]+<",
        "[ \t]*",
        "[ab]*a",
        "[ab]*:",
        "[ab]+",
        "[^ ]*x",
        "[a-z]*:",
        "[ ]*\\(",
        "[ ]*\\d",
        "[:]*:",

        "[x]*X",
        "[[:sip-token:]()<>:\\\\\"/\\[\\]?{}]+",
        "\\t",
        "\\n",
        "é",
        "\\é",
    };
    // These are std::string objects because one subject contains a NUL byte, which needs an
    // explicit length.
    const std::string subjects[] = {
        "",           "SIP/2.0",  "sip/2.0 x",
        "Sip:bob",    "; x",      "(c)",
        ")",          "\\x",      "a-b",
        "INVITE sip", "invite",   " a b",
        "9a",         "12345",    "tok.en rest",
        "xyz",        "abc",      "a",
        "\t",         "\n",       std::string("\0a", 2),
        "é",          "\xff\x01", "<sip:a>\"q\"",
        "  :",        "\t <x",    ":",
        "aab:",       "AB:",      "xX",
        " (",         "ba",       "bbX",
    };
    for (const char* pattern : patterns) {
        zor::base::RegExp re(pattern);
        // One handle serves all subjects of its pattern, so the loop also shows that reuse leaves
        // nothing behind from an earlier read.
        const ScanPattern handle(pattern);
        for (const std::string& subject : subjects) {
            // The two bits of `form` give the four combinations: bit 0 ignores case and bit 1
            // reads by handle, so 2 is a case-sensitive read by handle.
            for (const int form : {0, 1, 2, 3}) {
                const bool ignoreCase = (form & 1) != 0;
                const bool byHandle = (form & 2) != 0;
                SCOPED_TRACE(std::string(pattern) + " on " + subject +
                             (ignoreCase ? " ignoring case" : "") + (byHandle ? " by handle" : ""));
                LineScanner s(subject);
                const bool matched =
                    byHandle ? s.doMatch(handle, ignoreCase) : s.doMatch(pattern, ignoreCase);
                // Fatal on purpose: the lines below ask both sides for a match, which is
                // meaningful only if they agree that there is one.
                ASSERT_EQ(matched, re.Match(subject, ignoreCase));
                EXPECT_EQ(s.IsMatchAvailable(), matched);
                EXPECT_STREQ(s.GetPattern(), pattern);
                if (matched) {
                    EXPECT_EQ(s.GetMatch().length, re.GetMatch().length);
                    // Each read starts at offset 0, so the position after a match equals its
                    // length.
                    EXPECT_EQ(s.GetPosition(), re.GetMatch().length);
                } else {
                    EXPECT_EQ(s.GetPosition(), 0u);
                    EXPECT_THROW(s.GetMatch(), zor::base::InvalidOperationException);
                }
            }
        }
    }
}

// The exception is built while the pattern text exists and is read after that text has been freed.
// An exception can outlive the caller's pattern as it travels up the stack, so it must hold its
// own copy.
TEST(LineScannerTest, ExceptionKeepsACopyOfABuiltPattern) {
    LineScanner s{std::string("abc")};
    auto pattern = std::make_unique<std::string>("x-long-literal-pattern-text");
    EXPECT_FALSE(s.match(pattern->c_str()));
    const SipParsingException e(SipParsingException::ExpectedSequenceNotFound, s);
    pattern.reset();
    EXPECT_STREQ(e.GetPattern(), "x-long-literal-pattern-text");
}

}  // namespace
}  // namespace zor::sip

namespace zor::sip {
namespace {

// Quoted strings are read without the engine; the result must be the
// engine's for every byte inside, escaped or not.
TEST(LineScannerTest, QuotedReadsAgreeWithTheEngine) {
    // The same grammar written as a single pattern for the engine: plain quoted bytes, or a
    // backslash with one permitted byte, between two quotes.
    const char* const flat = "\"(*[[:sip-qdtext:]]|\\\\[[:sip-quoted-pair-second:]])*\"";
    std::vector<std::string> subjects = {
        "",           "\"",    "\"\"",    "\"\" x",   "x\"a\"",     "\"a\\\"b\" c",
        "\"a\\\\\"b", "\"a\\", "\"a\\\"", "\"\\\r\"", "\"a\"\"b\"", std::string(8000, 'a')};
    subjects.push_back("\"" + std::string(8000, 'b') + "\"");
    // Puts each byte value in three places: alone between quotes, after a backslash, and in a
    // string with no closing quote. With a backslash as the byte, the first form fails because the
    // backslash escapes the closing quote. With CR, the second fails because CR may not be
    // escaped. With a quote, the third becomes the complete string "x".
    for (int b = 0; b < 256; ++b) {
        const std::string c(1, static_cast<char>(b));
        subjects.push_back("\"" + c + "\"");
        subjects.push_back("\"x\\" + c + "\"y");
        subjects.push_back("\"x" + c);
    }
    zor::base::RegExp re(flat);
    for (const std::string& subject : subjects) {
        SCOPED_TRACE(subject);
        LineScanner s(subject);
        const bool matched = s.matchQuotedString();
        ASSERT_EQ(matched, re.Match(subject));
        EXPECT_EQ(s.IsMatchAvailable(), matched);
        if (matched) {
            EXPECT_EQ(s.GetMatch().length, re.GetMatch().length);
            EXPECT_EQ(s.GetPosition(), re.GetMatch().length);
            // The captured inside is the match without its two quotes, so an empty quoted string
            // gives 0.
            EXPECT_EQ(s.GetCapture(0).length, re.GetMatch().length - 2);
        } else {
            EXPECT_EQ(s.GetPosition(), 0u);
            EXPECT_THROW(s.GetMatch(), zor::base::InvalidOperationException);
        }
    }
}

}  // namespace
}  // namespace zor::sip

namespace zor::sip {
namespace {

// Every string of up to `longest` bytes from `alphabet`, the empty one first.
std::vector<std::string> EverySubject(const std::string& alphabet, std::size_t longest) {
    std::vector<std::string> subjects = {""};
    // [from, to) holds the strings of the current length, and each pass appends every one of them
    // extended by each byte. For "ab" and 2 the list becomes "", a, b, aa, ab, ba, bb. The size
    // grows as a power of the alphabet: six bytes up to length 6 already give 55987 subjects.
    for (std::size_t from = 0, length = 0; length < longest; ++length) {
        // Fixed before the inner loops, because the vector grows while they run; testing against
        // the live size would also extend the new strings and never end.
        const std::size_t to = subjects.size();
        for (std::size_t i = from; i < to; ++i) {
            for (char c : alphabet) {
                subjects.push_back(subjects[i] + c);
            }
        }
        from = to;
    }
    return subjects;
}

// The scanner's read of `pattern` on each subject, by its text and by a
// handle, gives the engine's result: whether it matched, how far, and no
// move when it did not.
void ExpectTheEnginesReads(const char* pattern, const std::vector<std::string>& subjects,
                           bool ignoreCase = false) {
    zor::base::RegExp re(pattern);
    const ScanPattern handle(pattern);
    for (const std::string& subject : subjects) {
        for (const bool byHandle : {false, true}) {
            SCOPED_TRACE(std::string(pattern) + " on " + subject +
                         (ignoreCase ? " ignoring case" : "") + (byHandle ? " by handle" : ""));
            LineScanner s(subject);
            const bool matched =
                byHandle ? s.doMatch(handle, ignoreCase) : s.doMatch(pattern, ignoreCase);
            // A fatal assertion leaves only this helper, at the first subject that differs, and
            // the calling test goes on with its next pattern. Such assertions also require the
            // function to return void.
            ASSERT_EQ(matched, re.Match(subject, ignoreCase));
            if (matched) {
                ASSERT_EQ(s.GetMatch().length, re.GetMatch().length);
                ASSERT_EQ(s.GetPosition(), re.GetMatch().length);
            } else {
                ASSERT_EQ(s.GetPosition(), 0u);
            }
        }
    }
}

// The host name pattern is read without the engine; every subject of up to
// six bytes from labels, digits, hyphens, dots and a stop byte must give the
// engine's longest match.
TEST(LineScannerTest, HostNameReadsAgreeWithTheEngine) {
    // The last label must start with a letter, so the longest match may need a step back. In "a.1"
    // the group can take "a.", but "1" cannot start the last label; the result is "a" with the
    // optional final dot, 2 bytes. "a-" gives 1, since a hyphen needs a letter or digit after it.
    const char* const pattern = "(*[0-9a-zA-Z](*-*[0-9a-zA-Z])*\\.)*[a-zA-Z](*-*[0-9a-zA-Z])*\\.?";
    const std::vector<std::string> subjects = EverySubject("aZ1-.:", 6);
    for (bool ignoreCase : {false, true}) {
        ExpectTheEnginesReads(pattern, subjects, ignoreCase);
    }
}

// The userinfo pattern is read without the engine; every subject of up to
// five bytes from user and password bytes, escapes, ":" and "@" must give
// the engine's result.
TEST(LineScannerTest, UserinfoReadsAgreeWithTheEngine) {
    // The two halves accept different bytes: ";", "?" and "/" may stand in the user part but not
    // after the colon, so "a;@" matches and "a:;@" does not. "%" is valid only with two
    // hexadecimal digits behind it. Both parts may be empty, so "@" alone matches with length 1.
    const char* const pattern =
        "(*[[:sip-unreserved:]&=+$,;?/]|%[0-9a-fA-F][0-9a-fA-F])*"
        "(*:(*[[:sip-unreserved:]&=+$,]|%[0-9a-fA-F][0-9a-fA-F])*)?@";
    std::vector<std::string> subjects = EverySubject("aF%1:@;[", 5);
    // Tries each byte value once in the user part and once in the password part, which covers the
    // difference between the two sets of bytes beyond the short alphabet above.
    for (int b = 0; b < 256; ++b) {
        subjects.push_back(std::string("u") + static_cast<char>(b) + "@");
        subjects.push_back(std::string("u:") + static_cast<char>(b) + "@");
    }
    ExpectTheEnginesReads(pattern, subjects);
}

// Start-line shapes and dotted IPv4 addresses are read without the engine;
// every subject of up to six bytes from their bytes must give the engine's
// result.
TEST(LineScannerTest, StartLineAndIPv4ReadsAgreeWithTheEngine) {
    const char* const patterns[] = {
        "[[:sip-token:]]+/[[:sip-token:]]+ \\d\\d\\d ",
        "[[:sip-token:]]+/[[:sip-token:]]+ \\d\\d\\d",
        "[[:sip-token:]]+ [^ \t]+ [[:sip-token:]]+/[[:sip-token:]]+",
        "\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}",
    };
    std::vector<std::string> subjects = EverySubject("a1/ \t.", 6);
    for (const char* extra :
         {"S/2 200 ", "S/2 200 OK", "INVITE sip:a\r S/2", "1.2.3.4", "1.22.333.4444", "1234.5.6.7",
          "255.255.255.255:5060", "1.2.3.", "a/b 12 "}) {
        subjects.emplace_back(extra);
    }
    for (const char* pattern : patterns) {
        ExpectTheEnginesReads(pattern, subjects);
    }
}

// The text of a comment is read without the engine: every subject of up to
// six bytes from text, parentheses, backslashes and quotes, a backslash or
// text before each byte value, and a run longer than the scanner reads
// itself (left to the engine).
TEST(LineScannerTest, CommentTextReadsAgreeWithTheEngine) {
    std::vector<std::string> subjects = EverySubject("a()\\\" ", 6);
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        subjects.push_back(std::string(1, c));
        // A backslash followed by a permitted byte is read as a pair of 2 bytes, leaving the "x".
        // Before CR or LF nothing matches, since the first alternative excludes the backslash.
        subjects.push_back(std::string("\\") + c + "x");
        subjects.push_back(std::string("ab") + c + ")");
    }
    subjects.push_back(std::string(9000, 'x') + ")");
    // Each read takes either one run of plain text or one escaped pair, never both: "a\)" gives
    // only "a", and the pair is left for the next read.
    ExpectTheEnginesReads("[^()\\\\]+|\\\\[[:sip-quoted-pair-second:]]", subjects);
}

// A literal with unescaped dots is read without the engine: each dot takes
// one byte as the engine's "." does, for every byte value at every dot and
// at a literal place, in both cases.
TEST(LineScannerTest, DottedLiteralReadsAgreeWithTheEngine) {
    const char* const patterns[] = {".", "..", "a.c", "a\\.b.c", "\\+com.zelvane.confapi.v"};
    for (const char* pattern : patterns) {
        // The fixed subjects include an upper-case form that matches its pattern only when case is
        // ignored, and a text that ends before its pattern does, which must fail without moving
        // the position.
        std::vector<std::string> subjects = {"",
                                             "a",
                                             "abc",
                                             "a.b.c",
                                             "+com.zelvane.confapi.v1",
                                             "+COM.ZELVANE.CONFAPI.V",
                                             "+com.zelvane.confapi"};
        // Copies, not references, because the loop below appends to `subjects`, and a reallocation
        // would leave references into it dangling.
        const std::vector<std::string> bases = {subjects[2], subjects[3], subjects[4]};
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            subjects.push_back(std::string(1, c));
            for (const std::string& base : bases) {
                for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
                    std::string changed = base;
                    changed[at] = c;
                    subjects.push_back(changed);
                }
            }
        }
        for (const bool ignoreCase : {false, true}) {
            ExpectTheEnginesReads(pattern, subjects, ignoreCase);
        }
    }
}

}  // namespace
}  // namespace zor::sip
