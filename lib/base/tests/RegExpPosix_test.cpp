// Whole-match extents of FindFirst against glibc's regexec(REG_EXTENDED) on
// the part of the syntax both dialects share and agree on.
//
// Both report the leftmost starting position and, from there, the longest
// match, so the extent of the whole match must be the same. Left out, and
// why:
// - "(*...)" groups: POSIX has no non-capturing groups.
// - Back-references: ours count groups from 0 ("\1" is the second group),
//   glibc's ERE extension counts from 1.
// - "\d", "\D", "\n", "\r", "\t", escapes inside brackets and the SIP/URI
//   named classes: not POSIX (a backslash in a POSIX bracket is a literal).
// - Captures: POSIX picks sub-matches by its subexpression rules, ours keep
//   the first way found in edge order; only the whole extent is compared.
// - Syntax only one side accepts ("[]a]", "a**", "{" as a literal,
//   empty alternatives): such patterns are not generated.
// - "^" and "$" inside groups: glibc finds "(^-){2}" in "--" although an
//   anchor holds only at the start of the subject; anchors are generated at
//   the top level only.
// - FindFirst never tries the position at the end of the subject, so an
//   empty match there (glibc finds "$" at the end of "ab") is no match for
//   ours; the comparison applies that rule instead of leaving such patterns
//   out.

#include <regex.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "zor/base/RegExp.h"

namespace zor::base {
namespace {

// "none" or "offset+length".
std::string Extent(bool found, std::uint64_t offset, std::uint64_t length) {
    return found ? std::to_string(offset) + "+" + std::to_string(length) : "none";
}

// What FindFirst must report, from glibc; or "" when glibc rejects the
// pattern.
std::string GlibcExtent(const std::string& pattern, const std::string& subject, bool icase) {
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | (icase ? REG_ICASE : 0)) != 0) {
        return "";
    }
    regmatch_t m[1];
    const int rc = regexec(&re, subject.c_str(), 1, m, 0);
    regfree(&re);
    if (rc != 0 || static_cast<std::size_t>(m[0].rm_so) == subject.size()) {
        return "none";
    }
    return Extent(true, static_cast<std::uint64_t>(m[0].rm_so),
                  static_cast<std::uint64_t>(m[0].rm_eo - m[0].rm_so));
}

std::string OurExtent(RegExp& re, const std::string& subject, bool icase) {
    const bool found = re.FindFirst(subject, icase);
    return found ? Extent(true, re.GetMatch().offset, re.GetMatch().length) : "none";
}

struct Case {
    const char* pattern;
    const char* subject;
};

TEST(RegExpPosixTest, HandMadeTableAgreesWithRegexec) {
    const Case cases[] = {
        {"a|ab", "xabc"},
        {"(a|ab)(c|bcd)(d*)", "abcd"},
        {"(a*)(a*)", "baaa"},
        {"x(a|b)*y", "zzxabayq"},
        {"(wee|week)(knights|night)", "weeknights"},
        {"SIP/2\\.0 [0-9]+", "SIP/2.0 180 Ringing"},
        {"[a-z]+@[a-z.]+", "To: <sip:bob@biloxi.example.com>"},
        {";tag=[^;>]+", "<sip:a@b>;tag=98asjd8;lr"},
        {"^[A-Za-z]+(-[A-Za-z]+)*:", "Call-ID: a84b4c76e66710"},
        {"[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+", "c=IN IP4 192.0.2.101"},
        {"m=(audio|video) [0-9]+", "m=video 51372 RTP/AVP 31"},
        {"(a|b)*c", "abababc"},
        {"a{2,3}", "caaaa"},
        {"(ab){2}", "abababab"},
        {"(a?){3}b", "aab"},
        {"b$", "abcb"},
        {"^b", "ab"},
        {"a|b|c", "xyzc"},
        {"x*", "abc"},
        {"(x|xy)(z|yz)", "xyz"},
        {"[[:alpha:]]+", "123abc456"},
        {"\\w+\\s+\\w+", "..hello   world.."},
        {"\\W\\S", "ab-cd"},
        {".*b", "aaabaaab"},
        {"(.*)(b+)", "aabbb"},
        {"$", "abc"},
        {"(a|)*", "aa"},
        // A '-' first or last in brackets is itself.
        {"[A-Za-z-]+:", "x Call-ID: a"},
        {"[-A-Za-z]+", "1 -Max-Forwards"},
        {"[^-a]+", "a-bcd-"},
        {"[a-]+", "x-a-b"},
    };
    for (const Case& c : cases) {
        const std::string subject = c.subject;
        const std::string expected = GlibcExtent(c.pattern, subject, false);
        ASSERT_NE(expected, "") << "glibc rejects " << c.pattern;
        RegExp re(c.pattern);
        EXPECT_EQ(OurExtent(re, subject, false), expected) << c.pattern << " on " << c.subject;
    }
}

// Random patterns of the shared syntax.
class SharedSyntax {
public:
    explicit SharedSyntax(std::uint32_t seed) : m_Rng(seed) {}

    std::string Pattern(int depth = 0) {
        std::string s = Sequence(depth);
        while (Pick(6) == 0) {
            s += "|" + Sequence(depth);
        }
        return s;
    }
    std::string Subject() {
        static const char kAlphabet[] = "abcAx1 -";
        std::string s;
        const int n = Pick(13);
        for (int i = 0; i < n; ++i) {
            s += kAlphabet[Pick(sizeof kAlphabet - 1)];
        }
        return s;
    }
    int Pick(int n) { return static_cast<int>(m_Rng() % static_cast<std::uint32_t>(n)); }

private:
    std::string Sequence(int depth) {
        std::string s;
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i) {
            s += Factor(depth);
        }
        return s;
    }
    std::string Factor(int depth) {
        const std::string atom = Atom(depth);
        if (atom == "^" || atom == "$") {
            return atom;
        }
        switch (Pick(10)) {
            case 0:
                return atom + "*";
            case 1:
                return atom + "+";
            case 2:
                return atom + "?";
            case 3:
                return atom + "{" + std::to_string(Pick(3)) + "}";
            case 4:
                return atom + "{" + std::to_string(Pick(3)) + ",}";
            case 5:
                return atom + "{1," + std::to_string(1 + Pick(3)) + "}";
            default:
                return atom;
        }
    }
    std::string Atom(int depth) {
        static const char* const kAtoms[] = {
            "a",   "b",   "c",   "x", ".", "[ab]", "[^a]", "[a-c]",       "[^ x]", "\\w",
            "\\W", "\\s", "\\S", "1", "-", "^",    "$",    "[[:alpha:]]", "A",     "[x1]"};
        const int k = Pick(depth < 3 ? 24 : 20);
        if (depth > 0 && (k == 15 || k == 16)) {
            return "b";
        }
        if (k < 20) {
            return kAtoms[k];
        }
        return "(" + Pattern(depth + 1) + ")";
    }

    std::mt19937 m_Rng;
};

TEST(RegExpPosixTest, RandomPatternsAgreeWithRegexec) {
    SharedSyntax gen(77031);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string pattern = gen.Pattern();
        std::unique_ptr<RegExp> re;
        try {
            re = std::make_unique<RegExp>(pattern);
        } catch (const RegExpException&) {
            // "(a*)*"-like loops are fine here; only epsilon loops of
            // non-capturing groups fail, and those are not generated.
            ADD_FAILURE() << "does not compile: " << pattern;
            continue;
        }
        for (int j = 0; j < 10; ++j) {
            const std::string subject = gen.Subject();
            const bool icase = gen.Pick(5) == 0;
            const std::string expected = GlibcExtent(pattern, subject, icase);
            if (expected.empty()) {
                break;
            }
            ASSERT_EQ(OurExtent(*re, subject, icase), expected)
                << "pattern '" << pattern << "' subject '" << subject << "'"
                << (icase ? " ignoring case" : "");
            ++compared;
        }
    }
    EXPECT_GT(compared, 30000);
}

}  // namespace
}  // namespace zor::base
