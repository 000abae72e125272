#include "zor/sip/LineScanner.h"

#include <array>
#include <cstring>
#include <limits>

#include "zor/sip/SipParsingException.h"

namespace zor::sip {

namespace {

constexpr const char* kToken = "[[:sip-token:]]+";
// Token characters and the separators a SIP word may hold (RFC 3261 word).
constexpr const char* kWord = "[[:sip-token:]()<>:\\\\\"/\\[\\]?{}]+";
constexpr const char* kText = "(*[[:sip-text:]]| )*";
constexpr const char* kQuoted = "\"((*[[:sip-qdtext:]]|\\\\[[:sip-quoted-pair-second:]])*)\"";
constexpr const char* kInt = "[0-9]+";
constexpr const char* kOpen = "\\(";
constexpr const char* kClose = "\\)";
constexpr const char* kCommentText = "[^()\\\\]+|\\\\[[:sip-quoted-pair-second:]]";

// Three kinds of pattern are read without running the engine, with the same
// result (the tests and the fuzz target hold them against it): a literal (no
// operator, punctuation escaped by a backslash); a run of one class as the
// scanner's own token, word, integer and text patterns are, whose classes
// are taken from the engine's class definitions so both agree byte for byte;
// and a bracket of plain bytes with "*" or "+" followed by a literal that
// cannot start inside the run.
struct RunPattern {
    const char* text;
    // "*" rather than "+".
    bool allowEmpty;
    std::array<bool, 256> members;
};

struct RunPatterns {
    RunPattern runs[4];

    RunPatterns()
        : runs{{kToken, false, {}}, {kWord, false, {}}, {kInt, false, {}}, {kText, true, {}}} {
        // One byte of each run class, matched by the engine.
        const char* const single[4] = {"[[:sip-token:]]", "[[:sip-token:]()<>:\\\\\"/\\[\\]?{}]",
                                       "[0-9]", "[[:sip-text:] ]"};
        for (int r = 0; r < 4; ++r) {
            zor::base::RegExp re(single[r]);
            for (int b = 0; b < 256; ++b) {
                const std::string byte(1, static_cast<char>(b));
                runs[r].members[static_cast<std::size_t>(b)] = re.Match(byte);
            }
        }
    }

    const RunPattern* find(const char* pattern) const {
        // Each run pattern starts with a bracket or a parenthesis and
        // differs from the others by its second byte.
        if (pattern[0] != '[' && pattern[0] != '(') {
            return nullptr;
        }
        for (const RunPattern& run : runs) {
            if (pattern == run.text ||
                (pattern[1] == run.text[1] && std::strcmp(pattern, run.text) == 0)) {
                return &run;
            }
        }
        return nullptr;
    }
};

const RunPatterns& Runs() {
    static const RunPatterns runs;
    return runs;
}

// Bytes special outside brackets: ".[](){}?+*|^$" (without the backslash,
// handled apart). A constant, so no guard is checked per byte.
constexpr std::uint64_t kOperatorBits[2] = {
    (1ull << '.') | (1ull << '(') | (1ull << ')') | (1ull << '?') | (1ull << '+') | (1ull << '*') |
        (1ull << '$'),
    (1ull << ('[' - 64)) | (1ull << (']' - 64)) | (1ull << ('{' - 64)) | (1ull << ('}' - 64)) |
        (1ull << ('|' - 64)) | (1ull << ('^' - 64))};

bool IsOperator(unsigned char c) {
    return c < 128 && ((kOperatorBits[c >> 6] >> (c & 63)) & 1) != 0;
}

// A set of bytes in four words (cheaper to clear than a table of 256).
struct ByteSet {
    std::uint64_t bits[4] = {};
    void set(unsigned char c) { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
    bool operator[](unsigned char c) const { return ((bits[c >> 6] >> (c & 63)) & 1) != 0; }
};

bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

enum class Literal { NotLiteral, Matched, Failed };

// A bracket of plain bytes (no range, negation, escape or named class) with
// "*" or "+", as "[ \t]*" before a header's colon: members and the pattern
// text after the quantifier. Null when the pattern does not start so.
const char* PlainBracketRun(const char* pattern, ByteSet& members, bool& allowEmpty) {
    if (pattern[0] != '[') {
        return nullptr;
    }
    const char* p = pattern + 1;
    if (*p == '^' || *p == ']') {
        return nullptr;
    }
    for (; *p != ']'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\0' || c == '[' || c == '\\' || c == '-') {
            return nullptr;
        }
        members.set(c);
    }
    ++p;
    if (*p != '*' && *p != '+') {
        return nullptr;
    }
    allowEmpty = *p == '*';
    return p + 1;
}

// Matches a literal pattern at the start of [text, text + n).
Literal MatchLiteral(const char* pattern, const char* text, std::size_t n, bool ignoreCase,
                     std::size_t& length) {
    std::size_t k = 0;
    bool failed = false;
    for (const char* p = pattern; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '\\') {
            const auto e = static_cast<unsigned char>(p[1]);
            // "\d", "\n", back-references and a trailing backslash are the
            // engine's.
            if (e == '\0' || IsAlnum(e)) {
                return Literal::NotLiteral;
            }
            c = e;
            ++p;
        } else if (IsOperator(c)) {
            return Literal::NotLiteral;
        }
        if (failed) {
            continue;
        }
        const auto t = static_cast<unsigned char>(k < n ? text[k] : 0);
        if (k >= n || (ignoreCase ? Fold(t) != Fold(c) : t != c)) {
            failed = true;
        } else {
            ++k;
        }
    }
    if (failed) {
        return Literal::Failed;
    }
    length = k;
    return Literal::Matched;
}

// Each scanner holds the one RegExp of its last match. Assigning another
// pattern to a RegExp costs a cache lookup under a lock and a fresh match
// context, which dominates short matches; so a scanner that moves on to
// another pattern hands its RegExp back to a small per-thread table keyed by
// the pattern's address, and takes the one for the new pattern from there.
// The pattern text is compared too, so a pattern string freed and replaced
// at the same address is never confused with the old one. Objects that
// matched long subjects (large memo tables) are not kept.
constexpr std::size_t kSlots = 256;
constexpr std::size_t kMaxKeptSubject = 8192;

struct PatternSlot {
    const char* key = nullptr;
    std::unique_ptr<zor::base::RegExp> re;
};

struct PatternTable {
    PatternSlot slots[kSlots];
};

thread_local PatternTable t_Patterns;

std::size_t SlotOf(const char* key) {
    // Literals may lie a few bytes apart: mix every address bit in.
    const auto bits = reinterpret_cast<std::uintptr_t>(key);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 56) % kSlots;
}

std::unique_ptr<zor::base::RegExp> Borrow(const char* key) {
    PatternSlot& slot = t_Patterns.slots[SlotOf(key)];
    if (slot.key == key && slot.re && std::strcmp(slot.re->GetExp(), key) == 0) {
        slot.key = nullptr;
        return std::move(slot.re);
    }
    return std::make_unique<zor::base::RegExp>(key);
}

void GiveBack(const char* key, std::unique_ptr<zor::base::RegExp> re, std::size_t subject) {
    if (!re || subject > kMaxKeptSubject) {
        return;
    }
    re->InvalidateMatch();
    PatternSlot& slot = t_Patterns.slots[SlotOf(key)];
    slot.key = key;
    slot.re = std::move(re);
}

}  // namespace

void LineScanner::ReleaseThreadPatterns() {
    for (PatternSlot& slot : t_Patterns.slots) {
        slot.key = nullptr;
        slot.re.reset();
    }
}

LineScanner::~LineScanner() {
    GiveBack(m_pPatternKey, std::move(m_pPattern), m_nSubjectLength);
}

const zor::base::RegExp& LineScanner::pattern() const {
    if (!m_pPattern || m_pFastPattern != nullptr) {
        throw zor::base::InvalidOperationException("No current match");
    }
    return *m_pPattern;
}

zor::base::SubString LineScanner::GetMatch() const {
    if (m_pFastPattern != nullptr) {
        if (!m_bFastMatched) {
            throw zor::base::InvalidOperationException("No current match");
        }
        return m_FastMatch;
    }
    return pattern().GetMatch();
}

zor::base::SubString LineScanner::GetCapture(std::size_t group, std::size_t span) const {
    if (m_pFastPattern != nullptr) {
        // Literals and runs have no groups.
        throw zor::base::InvalidOperationException(m_bFastMatched ? "No such capture span"
                                                                  : "No current match");
    }
    return pattern().GetCapture(group, span);
}

std::size_t LineScanner::CaptureSpans(std::size_t group) const {
    if (m_pFastPattern != nullptr) {
        throw zor::base::InvalidOperationException(m_bFastMatched ? "No such capture group"
                                                                  : "No current match");
    }
    return pattern().CaptureSpans(group);
}

bool LineScanner::IsMatchAvailable() const {
    if (m_pFastPattern != nullptr) {
        return m_bFastMatched;
    }
    return m_pPattern && m_pPattern->IsMatchAvailable();
}

const char* LineScanner::GetPattern() const {
    if (m_pFastPattern != nullptr) {
        return m_pFastPattern;
    }
    return m_pPattern ? m_pPattern->GetExp() : "";
}

LineScanner::LineScanner(std::string&& line, InputScanner* owner)
    : m_pOwner(owner), m_sLine(std::move(line)) {}

LineScanner::LineScanner(const std::string& line, InputScanner* owner)
    : m_pOwner(owner), m_sLine(line) {}

void LineScanner::skipLWS() {
    if (m_nPosition < m_sLine.size() && m_sLine[m_nPosition] == ' ') {
        ++m_nPosition;
    }
}

void LineScanner::SetPosition(std::size_t position) {
    m_nPosition = position < m_sLine.size() ? position : m_sLine.size();
}

bool LineScanner::matchHere(const char* pattern, bool ignoreCase, bool consume) {
    if (pattern == nullptr) {
        pattern = "";
    }
    const char* const rest = m_sLine.data() + m_nPosition;
    const std::size_t n = m_sLine.size() - m_nPosition;
    std::size_t length = 0;
    bool fast = false;
    bool matched = false;
    if (const RunPattern* run = Runs().find(pattern)) {
        while (length < n && run->members[static_cast<unsigned char>(rest[length])]) {
            ++length;
        }
        fast = true;
        matched = length > 0 || run->allowEmpty;
    } else if (pattern[0] == '[') {
        // A plain bracket run and a literal whose first byte is no member:
        // the longest run is the only place the literal can start.
        ByteSet members;
        bool allowEmpty = false;
        const char* tail = PlainBracketRun(pattern, members, allowEmpty);
        if (tail != nullptr && ignoreCase) {
            // Letters would match in either case: left to the engine.
            for (unsigned char c = 'A'; c <= 'Z'; ++c) {
                if (members[c] || members[static_cast<unsigned char>(c - 'A' + 'a')]) {
                    tail = nullptr;
                }
            }
        }
        if (tail != nullptr) {
            const auto first = static_cast<unsigned char>(tail[0] == '\\' ? tail[1] : tail[0]);
            std::size_t run = 0;
            while (run < n && members[static_cast<unsigned char>(rest[run])]) {
                ++run;
            }
            std::size_t tailLength = 0;
            // Without members among letters, case does not matter for the
            // first byte's membership.
            const Literal literal =
                (tail[0] == '\0' || !members[first])
                    ? MatchLiteral(tail, rest + run, n - run, ignoreCase, tailLength)
                    : Literal::NotLiteral;
            if (literal != Literal::NotLiteral) {
                fast = true;
                matched = literal == Literal::Matched && (run > 0 || allowEmpty);
                length = run + tailLength;
            }
        }
    } else {
        const Literal literal = MatchLiteral(pattern, rest, n, ignoreCase, length);
        fast = literal != Literal::NotLiteral;
        matched = literal == Literal::Matched;
    }
    if (fast) {
        m_pFastPattern = pattern;
        m_bFastMatched = matched;
        m_FastMatch = zor::base::SubString(m_sLine, m_nPosition, matched ? length : 0);
        if (matched && consume) {
            m_nPosition += length;
        }
        return matched;
    }
    m_pFastPattern = nullptr;
    if (pattern != m_pPatternKey || !m_pPattern || std::strcmp(m_pPatternText, pattern) != 0) {
        GiveBack(m_pPatternKey, std::move(m_pPattern), m_nSubjectLength);
        m_pPatternKey = nullptr;
        m_pPattern = Borrow(pattern);
        m_pPatternKey = pattern;
        m_pPatternText = m_pPattern->GetExp();
    }
    m_nSubjectLength = m_sLine.size() - m_nPosition;
    if (!m_pPattern->Match(GetRest(), ignoreCase)) {
        return false;
    }
    if (consume) {
        m_nPosition += m_pPattern->GetMatch().length;
    }
    return true;
}

void LineScanner::fail(int type) const {
    throw SipParsingException(static_cast<SipParsingException::ExceptionType>(type), *this);
}

bool LineScanner::match(const char* pattern, bool ignoreCase, bool consume) {
    autoSkip();
    const bool matched = matchHere(pattern, ignoreCase, consume);
    autoSkip();
    return matched;
}

bool LineScanner::doMatch(const char* pattern, bool ignoreCase, bool consume) {
    return matchHere(pattern, ignoreCase, consume);
}

void LineScanner::skip(const char* pattern, bool ignoreCase) {
    if (!match(pattern, ignoreCase, true)) {
        fail(SipParsingException::ExpectedSequenceNotFound);
    }
}

zor::base::SubString LineScanner::nextToken() {
    if (!match(kToken)) {
        fail(SipParsingException::TokenExpected);
    }
    return GetMatch();
}

bool LineScanner::matchToken() {
    return match(kToken);
}

zor::base::SubString LineScanner::nextWord() {
    if (!match(kWord)) {
        fail(SipParsingException::WordExpected);
    }
    return GetMatch();
}

bool LineScanner::matchWord() {
    return match(kWord);
}

zor::base::SubString LineScanner::nextText() {
    if (!match(kText)) {
        // Only when the engine gave up; an empty run is still a result.
        return zor::base::SubString(m_sLine, m_nPosition, 0);
    }
    return GetMatch();
}

zor::base::SubString LineScanner::nextQuotedString() {
    if (!match(kQuoted)) {
        fail(SipParsingException::QuotedStringExpected);
    }
    return GetMatch();
}

bool LineScanner::matchQuotedString() {
    return match(kQuoted);
}

zor::base::SubString LineScanner::nextHugeQuotedString() {
    autoSkip();
    zor::base::SubString result(m_sLine, m_nPosition, 0);
    if (m_nPosition < m_sLine.size() && m_sLine[m_nPosition] == '"') {
        const std::size_t close = m_sLine.find('"', m_nPosition + 1);
        if (close != std::string::npos) {
            result.length = close + 1 - m_nPosition;
            m_nPosition = close + 1;
        }
    }
    autoSkip();
    return result;
}

bool LineScanner::matchInt(std::uint32_t& value) {
    autoSkip();
    const std::size_t start = m_nPosition;
    if (!matchHere(kInt, false, true)) {
        autoSkip();
        return false;
    }
    // Values above 2^32-1 are refused rather than wrapped.
    std::uint64_t v = 0;
    for (const char c : GetMatch().view()) {
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > std::numeric_limits<std::uint32_t>::max()) {
            m_nPosition = start;
            return false;
        }
    }
    value = static_cast<std::uint32_t>(v);
    autoSkip();
    return true;
}

bool LineScanner::matchInt() {
    std::uint32_t ignored = 0;
    return matchInt(ignored);
}

std::uint32_t LineScanner::nextInt() {
    std::uint32_t value = 0;
    if (!matchInt(value)) {
        fail(SipParsingException::IntegerExpected);
    }
    return value;
}

bool LineScanner::matchComment() {
    if (!match(kOpen)) {
        return false;
    }
    int depth = 1;
    for (;;) {
        if (match(kCommentText)) {
            continue;
        }
        if (match(kOpen)) {
            ++depth;
            continue;
        }
        if (match(kClose)) {
            if (depth == 1) {
                return true;
            }
            --depth;
            continue;
        }
        fail(SipParsingException::UnterminatedComment);
    }
}

}  // namespace zor::sip
