/*
 * Checks a regular expression engine in two ways: tables of hand-written expectations, and random
 * patterns whose results must equal those of a plain walk over the same compiled pattern. Describe
 * turns the engine's current match into one string and DescribeReference does the same for the
 * walk, so one string comparison covers the match, its offsets and the spans of its groups. Some
 * tests reach below the pattern object to the compiled-pattern cache, the match context and the
 * automaton. The cache and the automaton setting are process-wide, so what one test leaves in them
 * is still there for the next.
 */
#include "zor/base/RegExp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RegExpReference.h"
#include "zor/base/RegExpAutomaton.h"

namespace zor::base {
namespace {

// "no match", or the match as 'text'@offset followed by each group's spans
// (" ; " between groups, "," between spans, "-" for a group without spans).
std::string Describe(const RegExp& re) {
    // Asked first because GetMatch throws when there is no current match.
    if (!re.IsMatchAvailable()) {
        return "no match";
    }
    auto span = [](const SubString& s) {
        return "'" + s.ToString() + "'@" + std::to_string(s.offset);
    };
    std::string out = span(re.GetMatch());
    for (std::size_t g = 0; g < re.CaptureBuffers(); ++g) {
        out += " ; ";
        // A group that took no part must stay distinct from one that captured empty text:
        // "(x)?(y)" on "y" gives "-" for the first group, while "(a*)(a*)" gives ''@0.
        if (re.CaptureSpans(g) == 0) {
            out += "-";
        }
        for (std::size_t i = 0; i < re.CaptureSpans(g); ++i) {
            out += (i ? "," : "") + span(re.GetCapture(g, i));
        }
    }
    return out;
}

// Returns the code of the compile failure, or -1 when the pattern compiles. Only RegExpException
// is caught, so an exception of another type escapes and fails the calling test.
std::int64_t CompileError(const char* pattern) {
    try {
        RegExp re(pattern);
    } catch (const RegExpException& e) {
        return e.GetCode();
    }
    return -1;
}

// ------------------------------------------------------------------- compiling

struct ErrorCase {
    const char* pattern;
    std::int64_t code;  // -1: compiles
};

// Neighbouring rows mark the borders of the rules. A closed count may go up to 255, yet "a{300,}"
// compiles because an open lower bound is limited only by total size. "a{5,0}" is an error, so an
// upper bound of 0 does not mean unlimited. "(*" opens a group without capture; repeating one that
// can match empty text is an epsilon loop, while the capturing "(a*)*" compiles.
// "((a{255}){255}){255}" would need 255 * 255 * 255 = 16,581,375 copies of "a", which exceeds the
// size limit.
TEST(RegExpCompileTest, ErrorCodes) {
    const ErrorCase cases[] = {
        {"abc)", RegExpException::UnmatchedRightParenthesis},
        {"(abc", RegExpException::UnterminatedSubexpression},
        {"a\\", RegExpException::EmptyEscape},
        {"[a\\", RegExpException::EmptyEscape},
        {"[abc", RegExpException::UnterminatedCClass},
        {"{2}", RegExpException::UnexpectedTerm},
        {"a**", RegExpException::UnexpectedTerm},
        {"a+?", RegExpException::UnexpectedTerm},
        {"a{2}*", RegExpException::UnexpectedTerm},
        {"a{,3}", RegExpException::NumberExpected},
        {"a{2,x}", RegExpException::NumberExpected},
        {"a{", RegExpException::NumberExpected},
        {"a{2", RegExpException::UnterminatedRepeatModifier},
        {"a{2x}", RegExpException::UnterminatedRepeatModifier},
        {"a{2,3", RegExpException::UnterminatedRepeatModifier},
        {"a{2,3x", RegExpException::UnterminatedRepeatModifier},
        {"a{300}", RegExpException::IncorrectRepeatModifier},
        {"a{3,2}", RegExpException::IncorrectRepeatModifier},
        {"a{5,0}", RegExpException::IncorrectRepeatModifier},
        {"a{0,256}", RegExpException::IncorrectRepeatModifier},
        {"a{300,}", -1},
        {"a{0,255}", -1},
        {"[z-a]", RegExpException::IncorrectRange},
        {"[a-a]", RegExpException::IncorrectRange},
        {"[a-z-9]", RegExpException::IncorrectRange},
        {"[a--]", RegExpException::IncorrectRange},
        {"[^-a-]-", -1},
        {"[a-\\]", RegExpException::IncorrectRange},
        {"[-", RegExpException::UnterminatedCClass},
        {"[]a]", RegExpException::UnexpectedTerm},
        {"[[:alpha:]", RegExpException::UnterminatedCClass},
        {"[[:alpha]]", RegExpException::IncorrectPosixClass},
        {"[[x:alpha:]]", RegExpException::IncorrectPosixClass},
        {"[[:al.pha:]]", RegExpException::IncorrectPosixClass},
        {"[[:alpha:x]", RegExpException::IncorrectPosixClass},
        {"[[:alp", RegExpException::IncorrectPosixClass},
        {"[[:nosuch:]]", -1},
        {"(*a*)*", RegExpException::EpsilonLoopDetected},
        {"(*a?)*", RegExpException::EpsilonLoopDetected},
        {"(*)*", RegExpException::EpsilonLoopDetected},
        {"(*a|)+", RegExpException::EpsilonLoopDetected},
        {"(a*)*", -1},
        {"()*", -1},
        {"(?:a)", RegExpException::UnexpectedTerm},
        {"", -1},
        {"()", -1},
        {"a|", -1},
        {"|a", -1},
        {"[]", -1},
        {"[^]", -1},
        {"(a)\\1", -1},
        {"\\9", -1},
        {"a{0}", -1},
        // Beyond the built-in size limits.
        {"((a{255}){255}){255}", RegExpException::GeneralError},
        {"a{100000000,}", RegExpException::GeneralError},
        {"(*(*(*(*a?)?)?)?){255}", RegExpException::GeneralError},
        {"(*a?){255}(*b?){255}(*c?){255}", RegExpException::GeneralError},
        {"(*a?){255}", -1},
        {"((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((",
         RegExpException::GeneralError},
    };
    for (const auto& c : cases) {
        // The pattern is streamed because the rows share this one line, and the codes alone would
        // not tell which row failed.
        EXPECT_EQ(CompileError(c.pattern), c.code) << c.pattern;
    }
}

TEST(RegExpCompileTest, ExceptionCarriesDescription) {
    try {
        RegExp re("(abc");
        // Reached only if the constructor returns; without it a pattern that wrongly compiled
        // would skip the handler and its checks.
        FAIL();
    } catch (const RegExpException& e) {
        EXPECT_STREQ(e.GetDescription(), "Unterminated subexpression");
        // Clone hands over ownership through the base type. The cast checks that the copy keeps
        // its dynamic type, and the text is read again from the copy.
        std::unique_ptr<Exception> copy(e.Clone());
        EXPECT_NE(dynamic_cast<RegExpException*>(copy.get()), nullptr);
        EXPECT_STREQ(copy->GetDescription(), "Unterminated subexpression");
    }
    EXPECT_STREQ(RegExpException(RegExpException::EpsilonLoopDetected).GetDescription(),
                 "Epsilon loop detected");
    EXPECT_STREQ(RegExpException(RegExpException::IncorrectPosixClass).GetDescription(),
                 "Incorrect POSIX class");
}

// Which bytes a one-byte pattern accepts, as runs ("a-c,x").
std::string Accepted(const char* pattern, bool ignoreCase = false) {
    // One object serves all 256 probes, each a subject of a single byte.
    RegExp re(pattern);
    std::string out;
    int c = 0;
    // The length check matters for patterns that can match empty text: they would succeed on every
    // byte without taking it.
    auto accepts = [&](int b) {
        const std::string s(1, static_cast<char>(b));
        return re.Match(s, ignoreCase) && re.GetMatch().length == 1;
    };
    // Collects maximal runs of accepted bytes. For "\s", bytes 9 to 13 form the run "09-0D"; the
    // scan goes on at 14 and later finds 32 alone, giving "09-0D,20".
    while (c < 256) {
        if (!accepts(c)) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < 256 && accepts(last + 1)) {
            ++last;
        }
        // Bytes 0x21 to 0x7E stand for themselves and the others appear as two hex digits, so a
        // space reads "20" and stays visible in the expectations.
        auto name = [](int b) {
            if (b > 0x20 && b < 0x7F) {
                return std::string(1, static_cast<char>(b));
            }
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02X", b);
            return std::string(buf);
        };
        // Commas and hyphens are not escaped, so expectations need care: "00-,,.-FF" is the run
        // from 00 to the comma, a separator, then the run from "." to FF, that is, all bytes but
        // the hyphen.
        out += (out.empty() ? "" : ",") + name(c) + (last != c ? "-" + name(last) : "");
        c = last + 1;
    }
    return out;
}

struct ClassCase {
    const char* pattern;
    const char* accepted;
};

// Signed order explains the row "[\xF0-a]": 0xF0 is -16 and "a" is 97, so the range runs through
// -16 to -1 and 0 to 97, printed as "00-a,F0-FF". An unknown class name compiles but accepts
// nothing, like "[]". Inside brackets "\d" is just the letter, though "\n" and "\t" keep their
// control meaning.
TEST(RegExpCompileTest, BracketExpressionsAndNamedClasses) {
    const ClassCase cases[] = {
        {"[\\^a]", "00-`,b-FF"},
        {"[^a]", "00-`,b-FF"},
        {"[a^]", "^,a"},
        {"[a\\-]", "-,a"},
        // A '-' first (after a leading '^') or last is itself.
        {"[a-]", "-,a"},
        {"[-a]", "-,a"},
        {"[-]", "-"},
        {"[^-]", "00-,,.-FF"},
        {"[^-a]", "00-,,.-`,b-FF"},
        {"[A-Za-z-]", "-,A-Z,a-z"},
        {"[-A-Za-z]", "-,A-Z,a-z"},
        {"[-0-9]", "-,0-9"},
        {"[--/]", "--/"},
        {"[\\d]", "d"},
        {"[\\]]", "]"},
        {"[\\n\\t]", "09-0A"},
        {"[.*+?(){}|$]", "$,(-+,.,?,{-}"},
        {"[]", ""},
        {"[^]", "00-FF"},
        {"[[:nosuch:]]", ""},
        {"[0-9a]", "0-9,a"},
        // Ranges run in signed byte order.
        {"[\x80-\xFF]", "80-FF"},
        {"[\xF0-a]", "00-a,F0-FF"},
        {".", "00-FF"},
        {"\\w", "0-9,A-Z,_,a-z"},
        {"\\W", "00-/,:-@,[-^,`,{-FF"},
        {"\\s", "09-0D,20"},
        {"\\S", "00-08,0E-1F,!-FF"},
        {"\\d", "0-9"},
        {"\\D", "00-/,:-FF"},
        {"[[:alpha:]]", "A-Z,a-z"},
        {"[[:uri-reserved:]]", "$,&,+-,,/,:-;,=,?-@"},
        {"[[:uri-unreserved:]]", "!,'-*,--.,0-9,A-Z,_,a-z,~"},
        {"[[:sip-upalpha:]]", "A-Z"},
        {"[[:sip-lowalpha:]]", "a-z"},
        {"[[:sip-alpha:]]", "A-Z,a-z"},
        {"[[:sip-digit:]]", "0-9"},
        {"[[:sip-hex:]]", "0-9,A-F,a-f"},
        {"[[:sip-alphanum:]]", "0-9,A-Z,a-z"},
        {"[[:sip-ctl:]]", "00-1F,7F"},
        {"[[:sip-unreserved:]]", "!,'-*,--.,0-9,A-Z,_,a-z,~"},
        {"[[:sip-token:]]", "!,%,',*-+,--.,0-9,A-Z,_-z,~"},
        {"[[:sip-separator:]]", "09,20,\",(-),,,/,:-@,[-],{,}"},
        {"[[:sip-text:]]", "!-~,80-FD"},
        {"[[:sip-qdtext:]]", "09,20-!,#-[,]-~,80-FD"},
        {"[[:sip-quoted-pair-second:]]", "00-09,0B-0C,0E-7F"},
        {"[[:uri-reserved:][:uri-unreserved:]]", "!,$,&-;,=,?-Z,_,a-z,~"},
        {"[^[:sip-token:]]", "00-20,\"-$,&,(-),,,/,:-@,[-^,{-},7F-FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Accepted(c.pattern), c.accepted) << c.pattern;
    }
}

TEST(RegExpCompileTest, BracketExpressionsIgnoringCase) {
    EXPECT_EQ(Accepted("[a-c]", true), "A-C,a-c");
    // Case folding applies before the negation takes effect: "A" counts as "a" and is excluded
    // too, rather than accepted as a different byte.
    EXPECT_EQ(Accepted("[^a]", true), "00-@,B-`,b-FF");
    EXPECT_EQ(Accepted("[[:sip-upalpha:]]", true), "A-Z,a-z");
    EXPECT_EQ(Accepted("x", true), "X,x");
    // No case outside ASCII.
    EXPECT_EQ(Accepted("\xC9", true), "C9");
}

TEST(RegExpCompileTest, CaptureGroupsAreNumberedByOpeningParenthesis) {
    // "(*b)" takes no number, so "(c)" becomes group 1 and the result lists two groups for three
    // pairs of parentheses.
    RegExp skip("(a)(*b)(c)");
    std::string s = "abc";
    ASSERT_TRUE(skip.Match(s));
    EXPECT_EQ(Describe(skip), "'abc'@0 ; 'a'@0 ; 'c'@2");

    // The outer parenthesis opens first and is group 0, although the inner group closes first.
    RegExp nested("((a)b)");
    std::string t = "ab";
    ASSERT_TRUE(nested.Match(t));
    EXPECT_EQ(Describe(nested), "'ab'@0 ; 'ab'@0 ; 'a'@0");
}

TEST(RegExpCompileTest, QuoteMatchesTheTextLiterally) {
    EXPECT_EQ(RegExp::Quote("1.5+x"), "1\\.5\\+x");
    EXPECT_EQ(RegExp::Quote("a.[](){}?+*|^$\\b"), "a\\.\\[\\]\\(\\)\\{\\}\\?\\+\\*\\|\\^\\$\\\\b");
    // The lengths are given because the text holds a NUL byte, at which a plain C string would
    // end. The NUL is escaped like a special character, turning three bytes into four.
    EXPECT_EQ(RegExp::Quote(std::string("a\0b", 3)), std::string("a\\\0b", 4));

    const std::string texts[] = {"1.5+x", "sip:alice@example.com;transport=tcp", "(a|b)*^$",
                                 "\\d{2,3}[x]"};
    for (const auto& text : texts) {
        RegExp re(RegExp::Quote(text));
        ASSERT_TRUE(re.Match(text)) << text;
        // Success alone would not prove much, since Match accepts a match of just the beginning;
        // the length shows that the whole text was taken.
        EXPECT_EQ(re.GetMatch().length, text.size()) << text;
    }
    // "1x5x" is chosen because the unquoted pattern would match it: "." takes the first "x" and
    // "5+" takes the "5". Only the quoting makes this fail.
    RegExp re(RegExp::Quote("1.5+x"));
    const std::string other = "1x5x";
    EXPECT_FALSE(re.FindFirst(other));
}

std::string Dump(const char* pattern) {
    RegExp re(pattern);
    ::testing::internal::CaptureStdout();
    // Print writes to standard output, so its text is caught between the two capture calls. Google
    // Test allows one capture at a time, and each must be ended before the next begins.
    RegExpImpl::getCache().get(pattern)->nfa->Print();
    return ::testing::internal::GetCapturedStdout();
}

TEST(RegExpCompileTest, AutomatonOfRepeatedGroup) {
    // State 001 is both the entry to the loop and its exit. Its edge into another pass comes
    // before the edge on "y", and the group's end leads back to it, so each pass crosses one start
    // and one end edge and records one span. The order of edges is part of the expectation because
    // it decides which captures are reported.
    EXPECT_EQ(Dump("x(a|b)*y"),
              "    000: (start) char<x> -> 001\n"
              "    001: capture[0] start -> 002, char<y> -> 004\n"
              "    002: char<a> -> 003, char<b> -> 003\n"
              "    003: capture[0] end -> 001\n"
              "    004: (final) \n");
}

TEST(RegExpCompileTest, DebugDumpOfTreeAndSets) {
    // The tree keeps "a{2,5}" as one repeat node with its bounds instead of five copies of "a",
    // and shows "(*...)" as a group without a number.
    RegExp re("a{2,5}(*b|\\1)*[^\x01-\x03\x7F\x80-\x82^]$");
    ::testing::internal::CaptureStdout();
    RegExpImpl::getCache().get(re.GetExp())->root->Print(0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "cat\n"
              "    repeat from 2 to 5\n"
              "        char: <a>\n"
              "    repeat 0 or more\n"
              "        group\n"
              "            or\n"
              "                char: <b>\n"
              "                back(1)\n"
              "    cclass: <^A-^C^\\b-\\x82>\n"
              "    special(eol)\n");
    EXPECT_EQ(RE_Constants::SpecialName(RE_Constants::nwsp), "nwsp");
    EXPECT_EQ(RE_Constants::SpecialName(42), "unknown type 42");
}

TEST(RegExpCompileTest, CacheSharesCompiledPatterns) {
    RegExp a("cached-(one)");
    RegExp b("cached-(one)");
    // On const char* this compares addresses, not text. Equal pointers mean that both objects
    // share one compiled pattern; the STREQ check below is the one that compares characters.
    EXPECT_EQ(a.GetExp(), b.GetExp());
    const char* first = a.GetExp();
    b = "cached-(two)";
    EXPECT_STREQ(b.GetExp(), "cached-(two)");
    EXPECT_NE(b.GetExp(), first);
    b = "cached-(one)";
    // The object a has held the first pattern all along, so b must come back to that same address
    // rather than to a fresh copy of the text.
    EXPECT_EQ(b.GetExp(), first);
    RegExp c(b);
    EXPECT_EQ(c.GetExp(), first);

    const std::size_t before = RegExpImpl::getCache().size();
    RegExp again("cached-(one)");
    EXPECT_EQ(RegExpImpl::getCache().size(), before);
    // The failing compile must throw without leaving an entry behind, which the size check after
    // it confirms.
    EXPECT_THROW(RegExp("cached-(bad"), RegExpException);
    EXPECT_EQ(RegExpImpl::getCache().size(), before);
}

// Uses a cache of its own, so the counts do not depend on patterns compiled by other tests.
TEST(RegExpCompileTest, CacheDropsTheLeastRecentlyUsedBeyondItsCapacity) {
    RE_CompiledRegExpCache cache(8);
    const auto hot = cache.get("hot-(a|b)+");
    const auto first = cache.get("cold-0");
    for (int i = 1; i < 200; ++i) {
        // Asking for the hot pattern in each round keeps it among the most recently used. 200 cold
        // patterns pass through 8 places, and the pointer must still stay the same.
        EXPECT_EQ(cache.get("hot-(a|b)+"), hot) << i;
        cache.get("cold-" + std::to_string(i));
        EXPECT_LE(cache.size(), 8u);
    }
    // With the least recently used entry leaving first, these eight are the hot pattern and
    // cold-193 to cold-199.
    EXPECT_EQ(cache.size(), 8u);
    EXPECT_EQ(cache.get("hot-(a|b)+"), hot);
    // The most recent ones are kept, the oldest was dropped and compiles anew.
    const auto recent = cache.get("cold-199");
    EXPECT_EQ(cache.get("cold-199"), recent);
    const auto again = cache.get("cold-0");
    // The comparison is reliable because first still holds the old object: its memory cannot be
    // reused, so a different address proves a new compilation.
    EXPECT_NE(again, first);
    EXPECT_EQ(again->pattern, "cold-0");
    // A dropped pattern stays whole for whoever holds it.
    EXPECT_EQ(first->pattern, "cold-0");
    EXPECT_EQ(first->program.states.size(), again->program.states.size());
    // A bad pattern is neither kept nor makes room.
    EXPECT_THROW(cache.get("bad-("), RegExpException);
    // Had the failed pattern pushed an entry out or been stored itself, the hot pointer or the
    // size would show it.
    EXPECT_EQ(cache.get("hot-(a|b)+"), hot);
    EXPECT_EQ(cache.size(), 8u);
}

TEST(RegExpCompileTest, ProcessCacheStaysBoundedWhileObjectsKeepTheirPatterns) {
    RE_CompiledRegExpCache& cache = RegExpImpl::getCache();
    RegExp held("held-(x+)(y)");
    RegExp hot("hot-(\\d+)");
    const char* hotText = hot.GetExp();
    // More distinct patterns than the cache can hold, with 300 to spare, so entries are certain to
    // be dropped whatever the capacity is.
    const std::size_t flood = cache.capacity() + 300;
    for (std::size_t i = 0; i < flood; ++i) {
        RegExp fresh("flood-" + std::to_string(i) + "-(a|b)*");
        RegExp again("hot-(\\d+)");
        // The hot object keeps its own compiled pattern alive, so if the cache had dropped the
        // entry, this new object would get a second copy at another address.
        EXPECT_EQ(again.GetExp(), hotText);
        // An assertion that ends the test at once, so a cache that outgrows its limit does not
        // report each remaining round.
        ASSERT_LE(cache.size(), cache.capacity()) << i;
    }
    // The held pattern left the cache long ago and still matches.
    const std::string text = "held-xxy";
    ASSERT_TRUE(held.Match(text));
    EXPECT_EQ(held.GetCapture(0).ToString(), "xx");
    // Copying must work although the cache no longer has the pattern: the copy can still search
    // and capture.
    RegExp copy(held);
    ASSERT_TRUE(copy.FindFirst(text));
    EXPECT_EQ(copy.GetCapture(1).ToString(), "y");
    // Clearing the cache leaves objects usable too.
    RegExp::ClearCache();
    // The clearing empties the cache shared by the process. Later tests must therefore not count
    // on entries left by earlier ones.
    EXPECT_EQ(cache.size(), 0u);
    ASSERT_TRUE(held.Match(text));
    // Assigns the text the object already has while the cache is empty, so the cache cannot supply
    // the pattern and the object must end up usable all the same.
    held = "held-(x+)(y)";
    ASSERT_TRUE(held.Match(text));
    EXPECT_EQ(held.GetCapture(0).ToString(), "xx");
}

// Six threads cycle through 12 patterns with room for 4, so lookups, compilations and evictions
// overlap all the time.
TEST(RegExpCompileTest, SmallCacheServesThreadsWhileItEvicts) {
    RE_CompiledRegExpCache cache(4);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop changes it while threads start.
        // The rest is shared by reference and outlives the threads, which are joined before the
        // test returns.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The factor 7 spreads the starting points: threads 0 to 5 begin at patterns 0, 7,
                // 2, 9, 4 and 11, and each then runs through all 12.
                const int n = (t * 7 + i) % 12;
                const std::string pattern = "p" + std::to_string(n) + "-(\\w+)";
                const std::string text = "p" + std::to_string(n) + "-word";
                // Holding the result keeps the compiled pattern alive while other threads push it
                // out of the cache.
                const auto compiled = cache.get(pattern);
                // Gate and context belong to one thread; only the compiled pattern is shared. The
                // gate is sized by the number of edges, and Begin sets the subject before
                // MatchAtStart runs.
                RE_MatchLoopGate gate(compiled->program.edges.size());
                RE_MatchContext ctx(compiled.get(), &gate);
                ctx.Begin(text, false);
                // The number in the text must agree with the one in the pattern, so a match over
                // the full length shows that the cache returned the right entry and not that of
                // another thread.
                if (compiled->pattern != pattern || !ctx.MatchAtStart() ||
                    ctx.GetMatch().length != text.size() || cache.size() > 4) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(cache.size(), 4u);
}

// ------------------------------------------------------------------- matching

std::string DescribeReference(const testing::ReferenceResult& r, const std::string& text) {
    // Must produce exactly the format of Describe, since the two strings are compared. The offsets
    // index the text passed here, so for a slice the caller passes the whole string.
    if (!r.matched) {
        return "no match";
    }
    auto span = [&](std::uint64_t off, std::uint64_t len) {
        return "'" + text.substr(off, len) + "'@" + std::to_string(off);
    };
    std::string out = span(r.offset, r.length);
    for (const auto& group : r.captures) {
        out += " ; ";
        if (group.empty()) {
            out += "-";
        }
        for (std::size_t i = 0; i < group.size(); ++i) {
            out += (i ? "," : "") + span(group[i].offset, group[i].length);
        }
    }
    return out;
}

// kMatch tries the subject's start only; kFind takes the first position where a match begins.
enum Op { kMatch, kFind };

struct MatchCase {
    const char* pattern;
    const char* subject;
    Op op;
    bool ignoreCase;
    const char* expected;  // Describe() of the result
};

// The case run `runs` times on one object, and by the plain walk.
void CheckMatchCase(const MatchCase& c, int runs) {
    RegExp re(c.pattern);
    const std::string subject = c.subject;
    for (int run = 0; run < runs; ++run) {
        const bool ok =
            c.op == kMatch ? re.Match(subject, c.ignoreCase) : re.FindFirst(subject, c.ignoreCase);
        // The return value and the stored state are separate answers and must agree after success
        // as well as failure.
        EXPECT_EQ(ok, re.IsMatchAvailable());
        EXPECT_EQ(Describe(re), c.expected)
            << "pattern " << c.pattern << " subject " << c.subject << " run " << run;
    }
    // The walk is held to the same written expectation, which tells a wrong engine from a wrong
    // row. It runs on the same compiled pattern, so an error of the compiler would mislead both,
    // and only the expected text can reveal it. The pointer returned by the cache lives until the
    // end of this statement, which covers the call.
    const auto ref = testing::ReferenceRun(*RegExpImpl::getCache().get(c.pattern), subject,
                                           c.ignoreCase, c.op == kFind, 0);
    EXPECT_EQ(DescribeReference(ref, subject), c.expected) << "reference, " << c.pattern;
}

// Only the whole match is the longest; the groups inside are not greedy. "(a+)(a+)" on "aaa" gives
// 'a'@0 and 'aa'@1, the first way in edge order that reaches the longest end. Code that reads
// captures must not assume that the first group takes as much as it can.
TEST(RegExpMatchTest, Table) {
    // Groups count from 0 in the results and in back-references, so in "(a)(b)\1" the reference
    // means "b" and "abb" matches. A reference to a group without a span fails instead of matching
    // empty text. With case ignored, references compare without case too, as "abB" shows.
    // FindFirst does not try the position at the subject's end: "x*" on "" and "$" on "abc" find
    // nothing, although Match accepts "x*" on "".
    const MatchCase cases[] = {
        // The longest match from the starting point wins.
        {"a|ab", "abc", kMatch, false, "'ab'@0"},
        {"(a*)(a*)", "aaa", kMatch, false, "'aaa'@0 ; ''@0 ; 'aaa'@0"},
        {"(a+)(a+)", "aaa", kMatch, false, "'aaa'@0 ; 'a'@0 ; 'aa'@1"},
        {"(a|ab)(b*)", "abb", kMatch, false, "'abb'@0 ; 'a'@0 ; 'bb'@1"},
        {"x(a|b)*y", "xabay", kMatch, false, "'xabay'@0 ; 'a'@1,'b'@2,'a'@3"},
        {"(x)?(y)", "y", kMatch, false, "'y'@0 ; - ; 'y'@0"},
        {"(a)|(b)", "b", kMatch, false, "'b'@0 ; - ; 'b'@0"},
        {"(\\d+)(*\\.(\\d*))?|\\.(\\d+)", "12.5", kMatch, false, "'12.5'@0 ; '12'@0 ; '5'@3 ; -"},
        {"(\\d+)(*\\.(\\d*))?|\\.(\\d+)", ".75", kMatch, false, "'.75'@0 ; - ; - ; '75'@1"},
        {"SIP/2.0 (\\d+)", "SIP/2.0 180 Ringing", kMatch, false, "'SIP/2.0 180'@0 ; '180'@8"},
        {"b", "abc", kMatch, false, "no match"},
        {"b", "abc", kFind, false, "'b'@1"},
        {"^b", "ab", kFind, false, "no match"},
        {"a$", "ba", kFind, false, "'a'@1"},
        {"(a)(b)\\1", "abb", kMatch, false, "'abb'@0 ; 'a'@0 ; 'b'@1"},
        {"ABC", "abc", kMatch, true, "'abc'@0"},
        {"ABC", "abc", kMatch, false, "no match"},
        {"[^a]", "A", kMatch, true, "no match"},
        {"[^a]", "b", kMatch, true, "'b'@0"},
        {"x*", "", kMatch, false, "''@0"},
        {"x*", "", kFind, false, "no match"},
        // Further behaviour.
        {"", "abc", kMatch, false, "''@0"},
        {"", "abc", kFind, false, "''@0"},
        {"x*", "abc", kFind, false, "''@0"},
        {"$", "abc", kFind, false, "no match"},
        {"a\\nb", "a\nb", kMatch, false, "'a\nb'@0"},
        {".", "\n", kMatch, false, "'\n'@0"},
        {"\\.", "x", kMatch, false, "no match"},
        {"\\b\\0", "b0", kMatch, false, "'b0'@0"},
        {"a{2,3}", "aaaa", kMatch, false, "'aaa'@0"},
        {"a{2,}", "aaaa", kMatch, false, "'aaaa'@0"},
        {"a{2}", "a", kMatch, false, "no match"},
        {"(ab){0,2}c", "ababc", kMatch, false, "'ababc'@0 ; 'ab'@0,'ab'@2"},
        {"(a)\\1", "aa", kMatch, false, "no match"},  // "\1" is group 1: none
        {"(a)\\1?", "aa", kMatch, false, "'a'@0 ; 'a'@0"},
        {"(a)(b)\\1", "abB", kMatch, true, "'abB'@0 ; 'a'@0 ; 'b'@1"},
        {"(a*)\\0", "aa0", kMatch, false, "'aa0'@0 ; 'aa'@0"},  // "\0" is the digit
        {"(\\w+) \\0*", "ab ab", kMatch, false, "'ab '@0 ; 'ab'@0"},
        {"([ab])\\1*", "abbb", kMatch, false, "'a'@0 ; 'a'@0"},
        {"(*(a)|b)(\\1)", "bb", kMatch, false, "no match"},
        {"(*(x)|(a))(\\1)", "aa", kMatch, false, "'aa'@0 ; - ; 'a'@0 ; 'a'@1"},
        {"(*(a)(b))+", "abab", kMatch, false, "'abab'@0 ; 'a'@0,'a'@2 ; 'b'@1,'b'@3"},
        // Captures follow the first way found in edge order.
        {"(a*)*", "aa", kMatch, false, "'aa'@0 ; 'a'@0,'a'@1"},
        {"(a*)+b", "aab", kMatch, false, "'aab'@0 ; ''@0,'a'@0,'a'@1"},
        {"()*x", "x", kMatch, false, "'x'@0 ; ''@0"},
        {"a|b|c", "c", kMatch, false, "'c'@0"},
        {"[[:sip-token:]]+", "INVITE sip:x", kMatch, false, "'INVITE'@0"},
        {"([[:sip-token:]]+)/([[:sip-token:]]+)", "application/sdp;x", kMatch, false,
         "'application/sdp'@0 ; 'application'@0 ; 'sdp'@12"},
        {"Via:\\s*SIP/2\\.0/(\\w+)\\s+([^;\\s]+)", "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9",
         kMatch, false, "'Via: SIP/2.0/UDP 10.0.0.1:5060'@0 ; 'UDP'@13 ; '10.0.0.1:5060'@17"},
        {"content-length", "Content-Length: 0", kFind, true, "'Content-Length'@0"},
        {";tag=([^;]+)", "<sip:b@x>;tag=1234;x=y", kFind, false, "';tag=1234'@9 ; '1234'@14"},
        {"^$", "", kMatch, false, "''@0"},
        {"^a|b$", "xb", kFind, false, "'b'@1"},
    };
    for (const auto& c : cases) {
        // One run on a fresh object shows its first search; the next test repeats its cases to
        // reach the automaton as well.
        CheckMatchCase(c, 1);
    }
}

// Groups inside repetitions record one span per pass, in the order the
// text was matched, along the first way (in edge order) to the longest end.
// Each case runs on one object more times than the automaton needs to take
// over, so both the walk and the automaton-guided pass give it.
TEST(RegExpMatchTest, CapturesInRepetitions) {
    // Spans of different groups do not line up by index. In "((a)*b)*" on "aababb" the outer group
    // has 'aab', 'ab' and 'b', while the inner one has three spans from the first two passes and
    // none from the last. Likewise ";a=1;b;c=" gives three names but two values, so value 1
    // belongs to name 2. To pair them, compare offsets.
    const MatchCase cases[] = {
        {"(a)*", "aaa", kMatch, false, "'aaa'@0 ; 'a'@0,'a'@1,'a'@2"},
        {"(a)*", "", kMatch, false, "''@0 ; -"},
        {"(a)*b", "aab", kMatch, false, "'aab'@0 ; 'a'@0,'a'@1"},
        {"(ab|a)*c", "abaabc", kMatch, false, "'abaabc'@0 ; 'ab'@0,'a'@2,'ab'@3"},
        {"(a|ab)*c", "abaabc", kMatch, false, "'abaabc'@0 ; 'ab'@0,'a'@2,'ab'@3"},
        {"(ab|a)*c", "ababx", kMatch, false, "no match"},
        {"(ab|a)*", "ababa", kMatch, false, "'ababa'@0 ; 'ab'@0,'ab'@2,'a'@4"},
        {"((a)|(b))*", "abba", kMatch, false,
         "'abba'@0 ; 'a'@0,'b'@1,'b'@2,'a'@3 ; 'a'@0,'a'@3 ; 'b'@1,'b'@2"},
        {"(*(a)|b)*", "abab", kMatch, false, "'abab'@0 ; 'a'@0,'a'@2"},
        {"x((a)(b)?)*y", "xaabay", kMatch, false,
         "'xaabay'@0 ; 'a'@1,'ab'@2,'a'@4 ; 'a'@1,'a'@2,'a'@4 ; 'b'@3"},
        {"((a)*b)*", "aababb", kMatch, false,
         "'aababb'@0 ; 'aab'@0,'ab'@3,'b'@5 ; 'a'@0,'a'@1,'a'@3"},
        {"(a){2,3}", "aaaa", kMatch, false, "'aaa'@0 ; 'a'@0,'a'@1,'a'@2"},
        {"(a)*(a)", "aaa", kMatch, false, "'aaa'@0 ; 'a'@0,'a'@1 ; 'a'@2"},
        {"(a*)(a)*", "aaa", kMatch, false, "'aaa'@0 ; ''@0 ; 'a'@0,'a'@1,'a'@2"},
        // A longer end found later replaces the captures of a shorter one.
        {"(a)*|(a)*b", "aab", kMatch, false, "'aab'@0 ; - ; 'a'@0,'a'@1"},
        {"((a)*x|(a)*y)", "aay", kMatch, false, "'aay'@0 ; 'aay'@0 ; - ; 'a'@0,'a'@1"},
        {"(;([^;=]+)(*=([^;]*))?)*", ";a=1;b;c=", kMatch, false,
         "';a=1;b;c='@0 ; ';a=1'@0,';b'@4,';c='@6 ; 'a'@1,'b'@5,'c'@7 ; '1'@3,''@9"},
        // Optional tails: every byte may end the match, the longest end wins.
        {"x([a-c]*)(;.*)?", "xab;c;d", kMatch, false, "'xab;c;d'@0 ; 'ab'@1 ; ';c;d'@3"},
        {"([^;]+)(;.*)?", "h;a", kFind, false, "'h;a'@0 ; 'h'@0 ; ';a'@1"},
        {"(a+)(a|b)?", "aaa", kMatch, false, "'aaa'@0 ; 'aa'@0 ; 'a'@2"},
        {"(a+)(;(a*))?", "aa;aab", kMatch, false, "'aa;aa'@0 ; 'aa'@0 ; ';aa'@2 ; 'aa'@3"},
        {"(ab)+", "xxababy", kFind, false, "'abab'@2 ; 'ab'@2,'ab'@4"},
        {"(A)+", "baAa", kFind, true, "'aAa'@1 ; 'a'@1,'A'@2,'a'@3"},
        // A back-reference takes the newest span of a repeated group.
        {"(x)(a|b)+\\1", "xabb", kMatch, false, "'xabb'@0 ; 'x'@0 ; 'a'@1,'b'@2"},
        {"(x)(a)(*b\\1)*", "xababax", kMatch, false, "'xababa'@0 ; 'x'@0 ; 'a'@1"},
    };
    for (const auto& c : cases) {
        // The run number in the failure text tells whether an early search or a later,
        // automaton-guided one went wrong.
        CheckMatchCase(c, 20);
    }
}

// A match of n passes of a group keeps its n spans without copying them at
// each pass (which took seconds at 20,000 bytes): these finish at once.
TEST(RegExpMatchTest, RepeatedGroupsOverLongSubjects) {
    const std::size_t n = 100000;
    const std::string as(n, 'a');
    RegExp group("(a)*");
    ASSERT_TRUE(group.Match(as));
    ASSERT_EQ(group.CaptureSpans(0), n);
    // Each pass takes one byte, so the last of the n spans starts at n - 1; this also shows that
    // the spans are stored in text order.
    EXPECT_EQ(group.GetCapture(0, n - 1).offset, n - 1);

    std::string pairs;
    for (std::size_t i = 0; i < n / 2; ++i) {
        pairs += "ab";
    }
    const std::string abc = pairs + "c";
    RegExp alternatives("(ab|a)*c");
    ASSERT_TRUE(alternatives.Match(abc));
    // The text is n / 2 pairs and then "c". Taking "a" alone would leave a "b" that no pass can
    // start with, so each pass must be "ab".
    ASSERT_EQ(alternatives.CaptureSpans(0), n / 2);
    EXPECT_EQ(alternatives.GetCapture(0, n / 2 - 1).view(), "ab");
    // Without the final "c": every end is tried and none is kept.
    EXPECT_FALSE(alternatives.Match(pairs));

    // The head is 21 bytes long, so the first parameter is ";p21=v". Using the current length as
    // the number makes each name different.
    std::string params = "Via: SIP/2.0/UDP host";
    while (params.size() < n) {
        params += ";p" + std::to_string(params.size()) + "=v";
    }
    // Group 0 is the transport, 1 the host, 2 a whole parameter, 3 its name and 4 its value; the
    // "(*=" group has no number.
    RegExp via("^Via: SIP/2\\.0/([A-Z]+) ([^;]+)(;([^;=]+)(*=([^;]*))?)*$");
    ASSERT_TRUE(via.Match(params));
    const std::size_t count = via.CaptureSpans(2);
    // A parameter has at most 9 bytes, as in ";p99999=v", so the text holds more than 11,000 of
    // them, well above n / 16 = 6,250.
    EXPECT_GT(count, n / 16);
    EXPECT_EQ(via.CaptureSpans(3), count);
    // Each parameter here has a value, so group 4 has as many spans as group 2 and the same index
    // fits both.
    EXPECT_EQ(via.GetCapture(4, count - 1).view(), "v");
}

// These lengths would show a matcher that gives up, or runs out of stack, at a depth that grows
// with the subject.
TEST(RegExpMatchTest, LongSubjectsHaveNoDepthLimit) {
    const std::string any(5000, 'q');
    RegExp dotStar(".*");
    ASSERT_TRUE(dotStar.Match(any));
    EXPECT_EQ(dotStar.GetMatch().length, 5000u);

    const std::string as(3000, 'a');
    RegExp group("(a)*");
    ASSERT_TRUE(group.Match(as));
    EXPECT_EQ(group.GetMatch().length, 3000u);
    ASSERT_EQ(group.CaptureSpans(0), 3000u);
    EXPECT_EQ(group.GetCapture(0, 2999).offset, 2999u);

    // Back-references rule out the memo of visited states; the walk is still
    // one path deep.
    const std::string pairs = "x" + std::string(4001, 'b') + "!";
    // "\1" is the "b" of the second group. After "xb" there are 4,000 of the 4,001 letters left,
    // taken two at a time in 2,000 passes; with an even total one "b" would remain and the "!"
    // could not be reached.
    RegExp back("(x)(b)(*b\\1)*!");
    ASSERT_TRUE(back.Match(pairs));
    EXPECT_EQ(back.GetMatch().length, pairs.size());
}

TEST(RegExpMatchTest, SubjectSliceKeepsOffsetsOfTheString) {
    const std::string text = "xxx abc";
    const SubString slice(text, 4, 3);
    RegExp re("abc");
    ASSERT_TRUE(re.Match(slice));
    // Offsets count from the start of the underlying string, not of the slice: "abc" is at 4,
    // though it is the slice's first byte.
    EXPECT_EQ(re.GetMatch().offset, 4u);
    EXPECT_EQ(re.GetMatch().length, 3u);
    EXPECT_EQ(re.GetString().offset, 4u);
    RegExp anchored("^abc$");
    // Both anchors hold at the ends of the slice, even though "^" has text before it in the
    // string.
    EXPECT_TRUE(anchored.Match(slice));
    EXPECT_TRUE(anchored.FindFirst(slice));
    // "^" is the subject's first position, not the start of a later run.
    RegExp b("^b");
    EXPECT_FALSE(b.FindFirst(slice));
    // Nothing beyond the slice is read.
    const SubString shorter(text, 4, 2);
    // The slice is "ab" and the "c" the pattern needs is the very next byte of the string, so
    // reading past the end would turn this into a match.
    EXPECT_FALSE(re.Match(shorter));
    RegExp c("c");
    EXPECT_FALSE(c.FindFirst(shorter));
    // The string has 7 bytes and this slice would end at 5 + 3 = 8, so it is refused with an
    // exception instead of being shortened.
    EXPECT_THROW(re.Match(SubString(text, 5, 3)), InvalidOperationException);
}

TEST(RegExpMatchTest, FindNextWalksThroughTheSubject) {
    const std::string text = "a=1;bb=22;ccc=333";
    RegExp re("([a-z]+)=(\\d+)");
    std::vector<std::string> found;
    // The usual loop over all matches. Each search goes on from the end of the previous match,
    // which is how the ";" between the pairs is passed over.
    for (bool ok = re.FindFirst(text); ok; ok = re.FindNext()) {
        found.push_back(Describe(re));
    }
    EXPECT_EQ(found,
              (std::vector<std::string>{"'a=1'@0 ; 'a'@0 ; '1'@2", "'bb=22'@4 ; 'bb'@4 ; '22'@7",
                                        "'ccc=333'@10 ; 'ccc'@10 ; '333'@14"}));
    EXPECT_FALSE(re.IsMatchAvailable());
    // After a failed search there is no match to go on from, so the call returns false and does
    // not start again at the beginning.
    EXPECT_FALSE(re.FindNext());

    // After an empty match FindNext finds the same empty match again.
    RegExp empty("x*");
    const std::string s = "ab";
    ASSERT_TRUE(empty.FindFirst(s));
    // The search resumes at offset + length, here 0 + 0, so it does not move. A loop like the one
    // above therefore ends only for patterns that take at least one byte per match.
    ASSERT_TRUE(empty.FindNext());
    EXPECT_EQ(empty.GetMatch().offset, 0u);
    EXPECT_EQ(empty.GetMatch().length, 0u);

    // The ignore-case flag of the search carries over.
    RegExp word("AB");
    const std::string mixed = "ab-Ab-aB";
    // The flag is given just once. The matches lie at 0, 3 and 6, and the last two need it, since
    // neither is spelled "AB".
    ASSERT_TRUE(word.FindFirst(mixed, true));
    EXPECT_TRUE(word.GetIgnoreCase());
    ASSERT_TRUE(word.FindNext());
    ASSERT_TRUE(word.FindNext());
    EXPECT_EQ(word.GetMatch().offset, 6u);
    EXPECT_FALSE(word.FindNext());
}

TEST(RegExpMatchTest, CurrentMatchLifecycle) {
    const std::string text = "abc";
    RegExp re("(b)");
    EXPECT_FALSE(re.IsMatchAvailable());
    EXPECT_THROW(re.GetMatch(), InvalidOperationException);
    ASSERT_TRUE(re.FindFirst(text));
    EXPECT_EQ(re.CaptureBuffers(), 1u);
    // "(b)" has one group with one span, so index 0 is the only valid one for both; anything
    // beyond throws rather than returning an empty span.
    EXPECT_THROW(re.GetCapture(1, 0), InvalidOperationException);
    EXPECT_THROW(re.GetCapture(0, 1), InvalidOperationException);
    EXPECT_THROW(re.CaptureSpans(1), InvalidOperationException);

    // A copy takes over the pattern but not the current match, and the source keeps its own.
    RegExp copy(re);
    EXPECT_FALSE(copy.IsMatchAvailable());
    EXPECT_TRUE(re.IsMatchAvailable());

    re.InvalidateMatch();
    EXPECT_FALSE(re.IsMatchAvailable());
    ASSERT_TRUE(re.FindFirst(text));
    // Match tries only the start, where "a" stands, and fails. The failure also clears the match
    // found just before, so stale results cannot be read.
    EXPECT_FALSE(re.Match(text));
    EXPECT_FALSE(re.IsMatchAvailable());

    ASSERT_TRUE(re.FindFirst(text));
    // Assigning drops the match even when the new pattern text equals the old one.
    re = "(b)";
    EXPECT_FALSE(re.IsMatchAvailable());

    // A bad pattern leaves the old one in force.
    ASSERT_TRUE(re.FindFirst(text));
    // The new pattern has to compile before anything of the old one is given up; otherwise the
    // object would be left without a usable pattern.
    EXPECT_THROW(re = "(b", RegExpException);
    EXPECT_STREQ(re.GetExp(), "(b)");
    ASSERT_TRUE(re.FindFirst(text));

    RegExp other("c");
    // Assignment from an object behaves like copying: it takes the pattern without a match, and
    // the number of groups follows the new pattern.
    re = other;
    EXPECT_FALSE(re.IsMatchAvailable());
    ASSERT_TRUE(re.FindFirst(text));
    EXPECT_EQ(re.GetMatch().offset, 2u);
    EXPECT_EQ(re.CaptureBuffers(), 0u);
    // Self-assignment is the exception and must change nothing; handled like any other assignment
    // it would drop the match.
    re = re;
    EXPECT_TRUE(re.IsMatchAvailable());

    // A null pointer is read as the empty pattern, which matches empty text at the start of any
    // subject.
    RegExp null(static_cast<const char*>(nullptr));
    EXPECT_STREQ(null.GetExp(), "");
    EXPECT_TRUE(null.Match(text));
}

TEST(RegExpMatchTest, HostilePatternsStopAtTheBudget) {
    // Exponentially many ways to split the text and no match at the end.
    const std::string text = "x" + std::string(60, 'a') + "!";
    // Each pattern ends in a "b" that the text lacks, so the matcher must rule out all the ways to
    // split the letters. In "(x)(a)(*\1|a)*b" the reference also stands for "a", so each of the 59
    // letters left can be taken in two ways, which makes 2^59 paths.
    const char* patterns[] = {"x(a*)*b",          "x(a|a)*b",
                              "x((a+)+)+b",       "x(*(a*)(a*))*\\0b",
                              "(x)(a)(*\\1|a)*b", "(x)(a)(*(*\\1|a)(a|\\1))*b"};
    for (const char* p : patterns) {
        RegExp re(p);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(re.Match(text)) << p;
        EXPECT_FALSE(re.FindFirst(text)) << p;
        const auto took = std::chrono::steady_clock::now() - start;
        // Generous: the point is that it returns at all.
        EXPECT_LT(took, std::chrono::seconds(60)) << p;
    }
    // Back-references leave nothing to remember: the walk is cut off by the
    // budget of edge tests per call.
    const auto held = RegExpImpl::getCache().get("(x)(a)(*\\1|a)*b");
    const RE_CompiledRegExp* compiled = held.get();
    // Gate and context are built by hand because the checks need the context's own counters. The
    // raw pointer stays valid as long as held does.
    RE_MatchLoopGate gate(compiled->program.edges.size());
    RE_MatchContext ctx(compiled, &gate);
    ctx.Begin(text, false);
    EXPECT_FALSE(ctx.MatchAtStart());
    EXPECT_TRUE(ctx.BudgetExhausted());
    // The counter stops exactly at the limit. The search below ends at the same number and not at
    // twice that, so each call starts with a full budget.
    EXPECT_EQ(ctx.EdgeTests(), RE_MatchContext::kBudget);
    EXPECT_FALSE(ctx.Find(0));
    EXPECT_TRUE(ctx.BudgetExhausted());
    EXPECT_EQ(ctx.EdgeTests(), RE_MatchContext::kBudget);

    // The same pattern on text that matches at once is found.
    RegExp re("(x)(a)(*\\1|a)*b");
    // Same pattern and same number of letters, but with the final "b" present a path reaches the
    // end before the budget is used up.
    const std::string good = "x" + std::string(60, 'a') + "b";
    EXPECT_TRUE(re.Match(good));
}

TEST(RegExpMatchTest, ObjectsMatchConcurrently) {
    const char* patterns[] = {"([a-z]+)@([a-z.]+)", "(\\d+)\\.(\\d+)", "[[:sip-token:]]+",
                              "t(h)r(e)ad"};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const std::string text = "x alice@example.com 12.34 thread";
            for (int i = 0; i < 300; ++i) {
                // The patterns rotate so that different threads often use the same compiled
                // pattern at once. All four occur in the text, so any failed search counts as an
                // error.
                RegExp re(patterns[(t + i) % 4]);
                if (!re.FindFirst(text)) {
                    ++failures;
                }
                // Distinct patterns per thread compile while others look up.
                RegExp fresh(("unique" + std::to_string(t) + "_" + std::to_string(i)).c_str());
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// ------------------------------------------------------- against the reference

// Random patterns over a small alphabet, built from every construct of the
// dialect (captures, non-capturing groups, back-references, counted repeats,
// anchors, classes), matched by the engine and by the plain recursive walk.
class PatternGenerator {
public:
    // The output of this engine for a given seed is fixed by the C++ standard, so a failing
    // pattern comes up again in each run.
    explicit PatternGenerator(std::uint32_t seed) : m_Rng(seed) {}

    std::string Pattern() {
        // The count belongs to one pattern. Without the reset, references would be drawn from the
        // groups of earlier patterns too.
        m_Groups = 0;
        return Alternation(0);
    }
    std::string Subject() {
        static const char kAlphabet[] = "abcAB1 _";
        std::string s;
        const int n = Pick(11);
        for (int i = 0; i < n; ++i) {
            // The array size includes the closing NUL, so 1 is taken off: 8 characters, indexes 0
            // to 7.
            s += kAlphabet[Pick(sizeof kAlphabet - 1)];
        }
        return s;
    }
    // Gives 0 to n - 1 and needs n > 0, since a remainder by zero is undefined. The plain
    // remainder also gives the same values with each standard library, which the library's
    // distributions do not promise.
    int Pick(int n) { return static_cast<int>(m_Rng() % static_cast<std::uint32_t>(n)); }

private:
    std::string Alternation(int depth) {
        std::string s = Sequence(depth);
        while (Pick(5) == 0) {
            s += "|" + Sequence(depth);
        }
        return s;
    }
    std::string Sequence(int depth) {
        std::string s;
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i) {
            s += Factor(depth);
        }
        return s;
    }
    std::string Factor(int depth) {
        std::string s = Term(depth);
        // Values 0 to 5 add a repeat and 6 to 8 leave the term alone, so two terms in three are
        // repeated. The counts stay small, from {0} to {1,3}, to keep patterns cheap to walk.
        switch (Pick(9)) {
            case 0:
                return s + "*";
            case 1:
                return s + "+";
            case 2:
                return s + "?";
            case 3:
                return s + "{" + std::to_string(Pick(3)) + "}";
            case 4:
                return s + "{" + std::to_string(Pick(2)) + ",}";
            case 5:
                return s + "{1," + std::to_string(1 + Pick(3)) + "}";
            default:
                return s;
        }
    }
    std::string Term(int depth) {
        // The number of entries, 16, is tied to the constants in the draw below: 0 to 15 pick from
        // this table and higher values build references and groups. Adding an entry means changing
        // both.
        static const char* const kAtoms[] = {"a",
                                             "b",
                                             "c",
                                             "A",
                                             ".",
                                             "[ab]",
                                             "[^a]",
                                             "\\d",
                                             "\\w",
                                             "\\s",
                                             "^",
                                             "$",
                                             "[[:sip-alpha:]]",
                                             "\\W",
                                             "[a-c1]",
                                             " "};
        // From depth 3 on only the 16 plain atoms can be drawn. This ends the recursion, which
        // otherwise could nest without limit.
        const int k = Pick(depth < 3 ? 24 : 16);
        if (k < 16) {
            return kAtoms[k];
        }
        // With no group opened yet there is nothing to refer to, and these two values fall through
        // to the non-capturing group.
        if (k < 18 && m_Groups > 0) {
            // Starts at 1 because "\0" is the digit. Groups count from 0, so the highest number
            // drawn names the group after the latest one, which may be opened later or not exist
            // at all; both cases are worth comparing.
            return "\\" + std::to_string(1 + Pick(m_Groups));
        }
        if (k < 20) {
            return "(*" + Alternation(depth + 1) + ")";
        }
        // Counted before the inner part is built, in line with numbering by opening parenthesis,
        // so a reference inside the group can name the group itself.
        ++m_Groups;
        return "(" + Alternation(depth + 1) + ")";
    }

    std::mt19937 m_Rng;
    // Capturing groups opened so far in the current pattern, including those not yet closed.
    int m_Groups = 0;
};

// Random patterns and subjects, each result compared with the plain walk's.
// Returns the number of comparisons.
int CompareRandomPatterns(std::uint32_t seed, int patterns) {
    PatternGenerator gen(seed);
    int compared = 0;
    for (int i = 0; i < patterns; ++i) {
        const std::string pattern = gen.Pattern();
        std::unique_ptr<RegExp> re;
        try {
            re = std::make_unique<RegExp>(pattern);
        } catch (const RegExpException&) {
            // The generator can build patterns the dialect refuses, such as a repeated "(*a*)";
            // these are skipped and not counted.
            continue;
        }
        // Keeps the compiled pattern alive for the walk, whatever the cache drops in the meantime.
        const auto held = RegExpImpl::getCache().get(pattern);
        const RE_CompiledRegExp& compiled = *held;

        for (int j = 0; j < 8; ++j) {
            // Subject, case flag and kind of search are drawn from the same generator as the
            // patterns. An added or removed draw changes everything that follows for the seed.
            const std::string subject = gen.Subject();
            const bool ic = gen.Pick(4) == 0;
            const bool find = gen.Pick(2) == 0;
            const auto ref = testing::ReferenceRun(compiled, subject, ic, find, 0);
            // A walk that ran out of steps has no valid answer to compare with.
            if (ref.exhausted) {
                continue;
            }
            const bool ok = find ? re->FindFirst(subject, ic) : re->Match(subject, ic);
            EXPECT_EQ(Describe(*re), DescribeReference(ref, subject))
                << "pattern '" << pattern << "' subject '" << subject << "' "
                << (find ? "find" : "match") << (ic ? " ignoring case" : "");
            ++compared;
            if (ok && find) {
                // The next match too.
                const SubString m = re->GetMatch();
                // The subject is a whole string, so the end of the match can serve directly as the
                // start position.
                const auto next =
                    testing::ReferenceRun(compiled, subject, ic, true, m.offset + m.length);
                if (next.exhausted) {
                    continue;
                }
                // The result is not looked at, because Describe reports a failed search as "no
                // match" and so covers it.
                re->FindNext();
                EXPECT_EQ(Describe(*re), DescribeReference(next, subject))
                    << "FindNext: pattern '" << pattern << "' subject '" << subject << "'";
            }
            // Stops at the first difference, since later ones would only bury the pattern that
            // matters.
            if (::testing::Test::HasFailure()) {
                return compared;
            }
        }
    }
    return compared;
}

TEST(RegExpMatchTest, AgreesWithThePlainWalkOnRandomPatterns) {
    // 3,000 patterns with 8 subjects each give at most 24,000 comparisons. The lower bound makes
    // the test fail if skipped patterns and exhausted walks leave too little compared.
    EXPECT_GT(CompareRandomPatterns(20240611, 3000), 10000);
}

// The same with the automaton (and the backward pass that reads the
// captures from its end) from each object's first search on.
TEST(RegExpMatchTest, AutomatonAgreesWithThePlainWalkOnRandomPatterns) {
    // The setting is static and would otherwise reach later tests. The destructor sets it to -1
    // however the test is left, by an exception as well.
    struct Restore {
        ~Restore() { RE_MatchContext::SetAutomatonAfterForTest(-1); }
    } restore;
    RE_MatchContext::SetAutomatonAfterForTest(0);
    EXPECT_GT(CompareRandomPatterns(20261218, 3000), 10000);
}

// One object kept across many subjects, as the SIP scanner keeps them: the
// automaton that finds the longest end is built up over the calls (and given
// up for patterns with too many state sets), and must leave every result,
// captures included, as the plain walk gives it. Subjects are slices, so "^"
// and "$" stand inside the string.
TEST(RegExpMatchTest, ReusedObjectsAgreeWithThePlainWalkOnSlices) {
    // For the last pattern an automaton must remember which of the latest ten letters were "a",
    // which gives up to 2^10 = 1,024 state sets.
    const char* const patterns[] = {
        // Host names, IPv4 and bracketed IPv6 as SIP reads them.
        "((*(*[0-9a-zA-Z]|[0-9a-zA-Z][0-9a-zA-Z\\-]*[0-9a-zA-Z])\\.)*(*[a-zA-Z]|[a-zA-Z]"
        "[0-9a-zA-Z\\-]*[0-9a-zA-Z])\\.?)|(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})|"
        "\\[([0-9a-fA-F:.]+)\\]",
        // A shorter alternative first, groups in repetitions.
        "(a|ab)(c|bcd)(d*)",
        "((a)|(b))*c?",
        // Anchors at the slice's ends.
        "^(ab|a)*$",
        "(*^a|b)+(c$)?",
        "x*$|(a+)",
        // No groups: the automaton's end is the whole answer.
        "[a-c]+b|a*",
        "a.c|ab",
        // Zero-width cycles of groups.
        "(()|a)*b",
        // More state sets than the automaton keeps.
        "(a|b)*a(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)",
    };
    std::mt19937 rng(7);
    const std::string alphabet = "abcdAB.:[]1-9x";
    for (const char* pattern : patterns) {
        // Created outside the loop on purpose: the automaton is built up over the 400 subjects,
        // and a fresh object for each would keep starting from nothing.
        RegExp re(pattern);
        const auto held = RegExpImpl::getCache().get(pattern);
        const RE_CompiledRegExp& compiled = *held;
        for (int i = 0; i < 400; ++i) {
            std::string text;
            const int n = static_cast<int>(rng() % 40);
            // Every third subject holds only "a" and "b", so that the patterns over these letters
            // get long matches instead of failing early.
            const bool ab = (i % 3) == 0;
            for (int k = 0; k < n; ++k) {
                text += ab ? "ab"[rng() % 2] : alphabet[rng() % alphabet.size()];
            }
            const std::uint64_t off = text.empty() ? 0 : rng() % (text.size() + 1);
            // Both remainders include the upper end, so empty slices and slices ending with the
            // string occur, while off + len never exceeds the size.
            const std::uint64_t len = rng() % (text.size() - off + 1);
            const SubString subject(text, off, len);
            const bool ic = (i % 4) == 1;
            const bool find = (i % 2) == 0;
            const auto ref = testing::ReferenceRun(compiled, subject, ic, find, 0);
            if (ref.exhausted) {
                continue;
            }
            const bool ok = find ? re.FindFirst(subject, ic) : re.Match(subject, ic);
            ASSERT_EQ(Describe(re), DescribeReference(ref, text))
                << "pattern '" << pattern << "' subject '" << subject.ToString() << "' at " << off
                << (find ? " find" : " match") << (ic ? " ignoring case" : "");
            while (ok && find) {
                const SubString m = re.GetMatch();
                // The match offset counts from the start of the string, but the walk's start
                // position counts from the start of the slice. With off = 5, a match of 3 bytes at
                // 9 continues from 9 - 5 + 3 = 7.
                const std::uint64_t from = m.offset - off + m.length;
                // An empty match would be found again at the same place, so the loop could not
                // end; at the end of the slice nothing is left to search.
                if (m.length == 0 || from >= len) {
                    break;
                }
                const auto next = testing::ReferenceRun(compiled, subject, ic, true, from);
                if (next.exhausted) {
                    break;
                }
                const bool more = re.FindNext();
                ASSERT_EQ(Describe(re), DescribeReference(next, text))
                    << "FindNext: pattern '" << pattern << "' subject '" << subject.ToString()
                    << "'";
                // The loop condition does not change inside the loop, so a failed search has to
                // leave it here, after its result has been compared.
                if (!more) {
                    break;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zor::base
