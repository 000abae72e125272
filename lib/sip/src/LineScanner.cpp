#include "zor/sip/LineScanner.h"

#include <link.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "zor/base/Ascii.h"
#include "zor/sip/SipParsingException.h"

namespace zor::sip {

namespace {

constexpr const char* kToken = "[[:sip-token:]]+";
// Token characters and the separators a SIP word may hold (RFC 3261 word).
constexpr const char* kWord = "[[:sip-token:]()<>:\\\\\"/\\[\\]?{}]+";
constexpr const char* kText = "(*[[:sip-text:]]| )*";
constexpr const char* kQuoted = "\"((*[[:sip-qdtext:]]|\\\\[[:sip-quoted-pair-second:]])*)\"";
// kQuoted without its group, as it is read: the automaton's end is then the
// whole answer, and the group is the match without its quotes.
constexpr const char* kQuotedFlat = "\"(*[[:sip-qdtext:]]|\\\\[[:sip-quoted-pair-second:]])*\"";
constexpr const char* kInt = "[0-9]+";
constexpr const char* kOpen = "\\(";
constexpr const char* kClose = "\\)";
// RFC 3261 hostname, as the host reader passes it.
constexpr const char* kHostName =
    "(*[0-9a-zA-Z](*-*[0-9a-zA-Z])*\\.)*[a-zA-Z](*-*[0-9a-zA-Z])*\\.?";
// RFC 3261 userinfo with its "@", as the URI reader passes it.
constexpr const char* kUserinfo =
    "(*[[:sip-unreserved:]&=+$,;?/]|%[0-9a-fA-F][0-9a-fA-F])*"
    "(*:(*[[:sip-unreserved:]&=+$,]|%[0-9a-fA-F][0-9a-fA-F])*)?@";
// Start-line shapes and a dotted IPv4 address, as their readers pass them.
constexpr const char* kStatusStart = "[[:sip-token:]]+/[[:sip-token:]]+ \\d\\d\\d ";
constexpr const char* kStatusStartBare = "[[:sip-token:]]+/[[:sip-token:]]+ \\d\\d\\d";
constexpr const char* kRequestStart = "[[:sip-token:]]+ [^ \t]+ [[:sip-token:]]+/[[:sip-token:]]+";
constexpr const char* kIPv4 = "\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}";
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

using zor::base::ascii::ToLower;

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

// How a pattern is read, worked out once per pattern text (see Plan).
struct PatternPlan {
    enum Kind : std::uint8_t {
        // Left to the engine.
        Engine,
        // One of the scanner's own class runs (`run`).
        Run,
        // A bracket of plain bytes with "*" or "+" (`members`, `allowEmpty`)
        // and a literal tail (`literal`) that cannot start inside the run.
        Bracket,
        // Bytes to compare (`literal`, escapes removed).
        Literal,
        // kHostName, read label by label.
        HostName,
        // kUserinfo, read in one pass (see UserinfoAt).
        Userinfo,
        // A sequence of `steps` (see StepsAt).
        Steps,
        // kIPv4 (see IPv4At).
        IPv4,
        // kCommentText (see CommentTextAt).
        CommentText,
        // A literal whose unescaped "." bytes stand for one byte each
        // (`literal`, `wild` marks them).
        WildLiteral,
    };
    const char* steps = nullptr;
    Kind kind = Engine;
    bool allowEmpty = false;
    // Bracket: a letter is a member, so ignoring case is left to the engine
    // (letters would match in either case).
    bool engineIgnoringCase = false;
    const RunPattern* run = nullptr;
    ByteSet members;
    std::string literal;
    std::string wild;
};

// The bytes of a literal pattern (no operator, punctuation escaped by a
// backslash), false when the pattern is none.
bool ParseLiteral(const char* pattern, std::string& literal, std::string* wild = nullptr) {
    literal.clear();
    if (wild != nullptr) {
        wild->clear();
    }
    for (const char* p = pattern; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        const bool any = c == '.' && wild != nullptr;
        if (wild != nullptr) {
            wild->push_back(any ? '.' : ' ');
        }
        if (any) {
            // Any byte the engine's "." takes (see DotBytes).
        } else if (c == '\\') {
            const auto e = static_cast<unsigned char>(p[1]);
            // "\d", "\n", back-references and a trailing backslash are the
            // engine's.
            if (e == '\0' || IsAlnum(e)) {
                return false;
            }
            c = e;
            ++p;
        } else if (IsOperator(c)) {
            return false;
        }
        literal.push_back(static_cast<char>(c));
    }
    return true;
}

void MakePlan(const char* pattern, PatternPlan& plan) {
    plan.kind = PatternPlan::Engine;
    plan.allowEmpty = false;
    plan.engineIgnoringCase = false;
    plan.run = nullptr;
    plan.steps = nullptr;
    plan.members = ByteSet();
    plan.literal.clear();
    plan.wild.clear();
    if (std::strcmp(pattern, kHostName) == 0) {
        plan.kind = PatternPlan::HostName;
        return;
    }
    if (std::strcmp(pattern, kUserinfo) == 0) {
        plan.kind = PatternPlan::Userinfo;
        return;
    }
    if (std::strcmp(pattern, kIPv4) == 0) {
        plan.kind = PatternPlan::IPv4;
        return;
    }
    if (std::strcmp(pattern, kCommentText) == 0) {
        plan.kind = PatternPlan::CommentText;
        return;
    }
    // Steps: 'T' a token run, 'N' a run of bytes other than SP and HT, 'D'
    // one digit, any other byte itself. Every run is followed by a byte
    // outside it or ends the pattern, so the longest match is the maximal
    // runs.
    static const struct {
        const char* pattern;
        const char* steps;
    } kSteps[] = {
        {kStatusStart, "T/T DDD "}, {kStatusStartBare, "T/T DDD"}, {kRequestStart, "T N T/T"}};
    for (const auto& s : kSteps) {
        if (std::strcmp(pattern, s.pattern) == 0) {
            plan.kind = PatternPlan::Steps;
            plan.steps = s.steps;
            return;
        }
    }
    if (const RunPattern* run = Runs().find(pattern)) {
        plan.kind = PatternPlan::Run;
        plan.run = run;
        plan.allowEmpty = run->allowEmpty;
        return;
    }
    if (pattern[0] != '[') {
        if (ParseLiteral(pattern, plan.literal)) {
            plan.kind = PatternPlan::Literal;
        } else if (ParseLiteral(pattern, plan.literal, &plan.wild)) {
            plan.kind = PatternPlan::WildLiteral;
        }
        return;
    }
    const char* tail = PlainBracketRun(pattern, plan.members, plan.allowEmpty);
    if (tail == nullptr) {
        return;
    }
    for (unsigned char c = 'A'; c <= 'Z'; ++c) {
        if (plan.members[c] || plan.members[ToLower(c)]) {
            plan.engineIgnoringCase = true;
        }
    }
    // Without letters among the members, case does not matter for the first
    // byte's membership.
    const auto first = static_cast<unsigned char>(tail[0] == '\\' ? tail[1] : tail[0]);
    if ((tail[0] == '\0' || !plan.members[first]) && ParseLiteral(tail, plan.literal)) {
        plan.kind = PatternPlan::Bracket;
    }
}

}  // namespace

// A plan worked out once, for ScanPattern and the table below.
struct ScanPlan {
    PatternPlan plan;
};

namespace {

// Whether `literal` starts [text, text + n).
bool LiteralAt(const std::string& literal, const char* text, std::size_t n, bool ignoreCase) {
    if (n < literal.size()) {
        return false;
    }
    if (!ignoreCase) {
        // Literals are a few bytes: a loop beats the call.
        for (std::size_t k = 0; k < literal.size(); ++k) {
            if (text[k] != literal[k]) {
                return false;
            }
        }
        return true;
    }
    return zor::base::ascii::EqualsIgnoreCase(std::string_view(text, literal.size()), literal);
}

bool IsAlpha(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The longest match of kHostName: *(domainlabel ".") toplabel ["."], where
// a domainlabel starts and ends with an alphanumeric byte and a toplabel
// also starts with a letter. Each step takes one whole run of label bytes.
bool HostNameAt(const char* text, std::size_t n, std::size_t& length) {
    bool matched = false;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = pos;
        while (end < n && (IsAlnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
            ++end;
        }
        if (pos == end) {
            return matched;
        }
        if (IsAlpha(static_cast<unsigned char>(text[pos]))) {
            // The toplabel is the run up to its last alphanumeric byte.
            std::size_t top = end;
            while (text[top - 1] == '-') {
                --top;
            }
            length = top < end || top == n || text[top] != '.' ? top : top + 1;
            matched = true;
        }
        if (!IsAlnum(static_cast<unsigned char>(text[pos])) ||
            !IsAlnum(static_cast<unsigned char>(text[end - 1])) || end == n || text[end] != '.') {
            return matched;
        }
        pos = end + 1;
    }
}

bool IsHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The byte classes of kUserinfo's user and password, from the engine's class
// definitions. When neither holds ":", "@" or "%" (checked), a match is the
// user's bytes and escapes up to the first other byte, then, at a ":", the
// password's up to the next other byte, which must be the "@".
struct UserinfoBytes {
    std::array<bool, 256> user{};
    std::array<bool, 256> password{};
    bool usable = false;

    UserinfoBytes() {
        zor::base::RegExp u("[[:sip-unreserved:]&=+$,;?/]");
        zor::base::RegExp p("[[:sip-unreserved:]&=+$,]");
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            user[static_cast<std::size_t>(b)] = u.Match(byte);
            password[static_cast<std::size_t>(b)] = p.Match(byte);
        }
        usable = true;
        for (const unsigned char c : {':', '@', '%'}) {
            usable = usable && !user[c] && !password[c];
        }
    }
};

const UserinfoBytes& Userinfo() {
    static const UserinfoBytes bytes;
    return bytes;
}

// Bytes of `members` and %XX escapes from `at`; returns the end.
std::size_t SkipUserinfoRun(const char* text, std::size_t n, std::size_t at,
                            const std::array<bool, 256>& members) {
    while (at < n) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (members[c]) {
            ++at;
        } else if (c == '%' && at + 2 < n && IsHex(static_cast<unsigned char>(text[at + 1])) &&
                   IsHex(static_cast<unsigned char>(text[at + 2]))) {
            at += 3;
        } else {
            break;
        }
    }
    return at;
}

bool UserinfoAt(const char* text, std::size_t n, std::size_t& length) {
    const UserinfoBytes& bytes = Userinfo();
    std::size_t at = SkipUserinfoRun(text, n, 0, bytes.user);
    if (at < n && text[at] == ':') {
        at = SkipUserinfoRun(text, n, at + 1, bytes.password);
    }
    if (at < n && text[at] == '@') {
        length = at + 1;
        return true;
    }
    return false;
}

// Digits and the bytes other than SP and HT, from the engine's definitions.
struct StepBytes {
    std::array<bool, 256> digit{};
    std::array<bool, 256> nonSpace{};

    StepBytes() {
        zor::base::RegExp d("\\d");
        zor::base::RegExp n("[^ \t]");
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            digit[static_cast<std::size_t>(b)] = d.Match(byte);
            nonSpace[static_cast<std::size_t>(b)] = n.Match(byte);
        }
    }
};

const StepBytes& Steps() {
    static const StepBytes bytes;
    return bytes;
}

bool StepsAt(const char* steps, const char* text, std::size_t n, bool ignoreCase,
             std::size_t& length) {
    const StepBytes& bytes = Steps();
    const auto& token = Runs().runs[0].members;
    std::size_t at = 0;
    for (const char* s = steps; *s != '\0'; ++s) {
        if (*s == 'T' || *s == 'N') {
            const auto& members = *s == 'T' ? token : bytes.nonSpace;
            const std::size_t start = at;
            while (at < n && members[static_cast<unsigned char>(text[at])]) {
                ++at;
            }
            if (at == start) {
                return false;
            }
        } else if (*s == 'D') {
            if (at == n || !bytes.digit[static_cast<unsigned char>(text[at])]) {
                return false;
            }
            ++at;
        } else {
            // Literal steps are "/" and SP, which have no case.
            (void)ignoreCase;
            if (at == n || text[at] != *s) {
                return false;
            }
            ++at;
        }
    }
    length = at;
    return true;
}

// Four runs of one to three digits with dots between; the first three runs
// must end at their dot, the last is the longest up to three digits.
bool IPv4At(const char* text, std::size_t n, std::size_t& length) {
    const auto& digit = Steps().digit;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t k = 0;
        while (at + k < n && k < 3 && digit[static_cast<unsigned char>(text[at + k])]) {
            ++k;
        }
        if (k == 0) {
            return false;
        }
        at += k;
        if (part < 3) {
            if (at == n || text[at] != '.') {
                return false;
            }
            ++at;
        }
    }
    length = at;
    return true;
}

// The bytes the engine's "." takes, as it is and ignoring case.
struct DotBytes {
    std::array<bool, 256> plain{};
    std::array<bool, 256> ignoringCase{};

    DotBytes() {
        zor::base::RegExp dot(".");
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            plain[static_cast<std::size_t>(b)] = dot.Match(byte);
            ignoringCase[static_cast<std::size_t>(b)] = dot.Match(byte, true);
        }
    }
};

const DotBytes& Dot() {
    static const DotBytes bytes;
    return bytes;
}

bool WildLiteralAt(const PatternPlan& plan, const char* text, std::size_t n, bool ignoreCase) {
    const std::string& literal = plan.literal;
    if (n < literal.size()) {
        return false;
    }
    const auto& dot = ignoreCase ? Dot().ignoringCase : Dot().plain;
    for (std::size_t k = 0; k < literal.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (plan.wild[k] == '.') {
            if (!dot[c]) {
                return false;
            }
        } else if (ignoreCase ? ToLower(c) != ToLower(static_cast<unsigned char>(literal[k]))
                              : c != static_cast<unsigned char>(literal[k])) {
            return false;
        }
    }
    return true;
}

// The byte classes of kCommentText, from the engine's class definitions.
struct CommentBytes {
    std::array<bool, 256> text{};
    std::array<bool, 256> pairSecond{};
    bool usable = false;

    CommentBytes() {
        zor::base::RegExp t("[^()\\\\]");
        zor::base::RegExp second("[[:sip-quoted-pair-second:]]");
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            text[static_cast<std::size_t>(b)] = t.Match(byte);
            pairSecond[static_cast<std::size_t>(b)] = second.Match(byte);
        }
        // The run cannot start with the backslash of the other alternative.
        usable = !text['\\'];
    }
};

const CommentBytes& Comment() {
    static const CommentBytes bytes;
    return bytes;
}

// The longer of a run of comment text and one quoted pair: only one of them
// can start at a byte, as the run holds no backslash.
bool CommentTextAt(const char* text, std::size_t n, std::size_t& length) {
    const CommentBytes& bytes = Comment();
    if (n == 0) {
        return false;
    }
    if (text[0] == '\\') {
        length = 2;
        return n >= 2 && bytes.pairSecond[static_cast<unsigned char>(text[1])];
    }
    std::size_t k = 0;
    while (k < n && bytes.text[static_cast<unsigned char>(text[k])]) {
        ++k;
    }
    length = k;
    return k > 0;
}

// A per-thread table of the patterns met, found by address: for each, how
// matchHere reads it (its plan) and a spare compiled-pattern object.
//
// Each scanner holds the one RegExp of its last match. Assigning another
// pattern to a RegExp costs a cache lookup under a lock and a fresh match
// context, which dominates short matches; so a scanner that moves on to
// another pattern hands its RegExp back to the table, and takes the one for
// the new pattern from there. Objects that matched long subjects (large
// memo tables) are not kept.
//
// The table is open addressing over an index of entry numbers, emptied when
// it is half full (patterns built at run time keep coming at new
// addresses). The text is kept to tell a pattern from another one later at
// the same address; comparing it costs less than working the plan out
// again, and the spare object's own text is compared before it is reused.
constexpr std::size_t kMaxKeptSubject = 8192;
constexpr std::size_t kPlanIndex = 2048;
constexpr std::size_t kMaxPlans = kPlanIndex / 2;

struct PlanEntry {
    const char* key = nullptr;
    std::string text;
    ScanPlan plan;
    std::unique_ptr<zor::base::RegExp> spare;
};

struct PatternTable {
    // Entry number + 1 in `plans`, 0 for a free place.
    std::array<std::uint32_t, kPlanIndex> index{};
    std::vector<PlanEntry> plans;

    ~PatternTable();
};

// The calling thread's table. The plain pointer is read on every match: a
// variable with a destructor would be read through an initialisation check,
// and the initial-exec model (eight bytes of static TLS) spares the lookup
// of the library's TLS block. The owner frees the table when the thread
// ends.
thread_local PatternTable* t_Table __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local std::unique_ptr<PatternTable> t_TableOwner;

PatternTable::~PatternTable() {
    t_Table = nullptr;
}

[[gnu::noinline]] PatternTable& NewTable() {
    t_TableOwner = std::make_unique<PatternTable>();
    t_Table = t_TableOwner.get();
    return *t_Table;
}

PatternTable& Table() {
    PatternTable* table = t_Table;
    return table != nullptr ? *table : NewTable();
}

// The read-only segment of the object holding this code. Its string
// literals never change while it is loaded, so a pattern there is known by
// its address alone; any other pattern text may have been freed and
// replaced since it was seen, and is compared.
struct ReadOnlyRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

int FindReadOnlySegment(dl_phdr_info* info, std::size_t, void* data) {
    auto* range = static_cast<ReadOnlyRange*>(data);
    const auto probe = reinterpret_cast<std::uintptr_t>(kToken);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) {
            continue;
        }
        const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        const std::uintptr_t end = begin + ph.p_memsz;
        if (probe >= begin && probe < end) {
            range->begin = begin;
            range->end = end;
            return 1;
        }
    }
    return 0;
}

bool IsOwnLiteral(const char* pattern) {
    static const ReadOnlyRange range = [] {
        ReadOnlyRange r;
        dl_iterate_phdr(FindReadOnlySegment, &r);
        return r;
    }();
    const auto at = reinterpret_cast<std::uintptr_t>(pattern);
    return at >= range.begin && at < range.end;
}

std::size_t Mix(const char* key) {
    // Literals may lie a few bytes apart: mix every address bit in.
    const auto bits = reinterpret_cast<std::uintptr_t>(key);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 48);
}

[[gnu::noinline]] PlanEntry& FindEntry(PatternTable& table, const char* pattern) {
    std::size_t at = Mix(pattern) % kPlanIndex;
    for (;; at = (at + 1) % kPlanIndex) {
        const std::uint32_t i = table.index[at];
        if (i == 0) {
            break;
        }
        PlanEntry& entry = table.plans[i - 1];
        if (entry.key == pattern) {
            if (!IsOwnLiteral(pattern) &&
                std::strncmp(pattern, entry.text.c_str(), entry.text.size() + 1) != 0) {
                entry.text = pattern;
                MakePlan(pattern, entry.plan.plan);
                entry.spare.reset();
            }
            return entry;
        }
    }
    if (table.plans.size() >= kMaxPlans) {
        table.index.fill(0);
        table.plans.clear();
        at = Mix(pattern) % kPlanIndex;
    }
    PlanEntry& entry = table.plans.emplace_back();
    entry.key = pattern;
    entry.text = pattern;
    MakePlan(pattern, entry.plan.plan);
    table.index[at] = static_cast<std::uint32_t>(table.plans.size());
    return entry;
}

// The entry of `pattern` (added when new). Valid until the next call.
PlanEntry& EntryOf(const char* pattern) {
    // The common case inline: one of this library's patterns in its first
    // place.
    PatternTable& table = Table();
    const std::uint32_t i = table.index[Mix(pattern) % kPlanIndex];
    if (i != 0) {
        PlanEntry& entry = table.plans[i - 1];
        if (entry.key == pattern && IsOwnLiteral(pattern)) {
            return entry;
        }
    }
    return FindEntry(table, pattern);
}

std::unique_ptr<zor::base::RegExp> Borrow(const char* key) {
    PlanEntry& entry = EntryOf(key);
    if (entry.spare && (IsOwnLiteral(key) || std::strcmp(entry.spare->GetExp(), key) == 0)) {
        return std::move(entry.spare);
    }
    return std::make_unique<zor::base::RegExp>(key);
}

void GiveBack(const char* key, std::unique_ptr<zor::base::RegExp> re, std::size_t subject) {
    if (!re || key == nullptr || subject > kMaxKeptSubject) {
        return;
    }
    re->InvalidateMatch();
    EntryOf(key).spare = std::move(re);
}

}  // namespace

void LineScanner::ReleaseThreadPatterns() {
    t_TableOwner.reset();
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

zor::base::SubString LineScanner::engineMatch() const {
    if (m_pFastPattern != nullptr) {
        if (!m_bFastMatched) {
            throw zor::base::InvalidOperationException("No current match");
        }
        return m_FastMatch;
    }
    return pattern().GetMatch();
}

zor::base::SubString LineScanner::GetCapture(std::size_t group, std::size_t span) const {
    if (m_bQuotedInside) {
        const zor::base::SubString match = GetMatch();
        if (group != 0 || span != 0) {
            throw zor::base::InvalidOperationException("No such capture span");
        }
        return zor::base::SubString(*match.string, match.offset + 1, match.length - 2);
    }
    if (m_pFastPattern != nullptr) {
        // Literals and runs have no groups.
        throw zor::base::InvalidOperationException(m_bFastMatched ? "No such capture span"
                                                                  : "No current match");
    }
    return pattern().GetCapture(group, span);
}

std::size_t LineScanner::CaptureSpans(std::size_t group) const {
    if (m_bQuotedInside) {
        GetMatch();
        if (group != 0) {
            throw zor::base::InvalidOperationException("No such capture group");
        }
        return 1;
    }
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
    if (m_bQuotedInside) {
        return kQuoted;
    }
    if (m_pFastPattern != nullptr) {
        return m_pFastPattern;
    }
    return m_pPattern ? m_pPattern->GetExp() : "";
}

LineScanner::LineScanner(std::string&& line, InputScanner* owner)
    : m_pOwner(owner), m_sLine(std::move(line)) {}

LineScanner::LineScanner(const std::string& line, InputScanner* owner)
    : m_pOwner(owner), m_sLine(line) {}

void LineScanner::SetPosition(std::size_t position) {
    m_nPosition = position < m_sLine.size() ? position : m_sLine.size();
}

bool LineScanner::matchText(const char* pattern, bool ignoreCase, bool consume) {
    if (pattern == nullptr) {
        pattern = "";
    }
    return matchPlan(pattern, EntryOf(pattern).plan, ignoreCase, consume);
}

bool LineScanner::matchPlan(const char* pattern, const ScanPlan& scanPlan, bool ignoreCase,
                            bool consume) {
    m_bQuotedInside = false;
    const PatternPlan& plan = scanPlan.plan;
    const char* const rest = m_sLine.data() + m_nPosition;
    const std::size_t n = m_sLine.size() - m_nPosition;
    std::size_t length = 0;
    bool fast = true;
    bool matched = false;
    switch (plan.kind) {
        case PatternPlan::Run: {
            const auto& members = plan.run->members;
            while (length < n && members[static_cast<unsigned char>(rest[length])]) {
                ++length;
            }
            matched = length > 0 || plan.allowEmpty;
            break;
        }
        case PatternPlan::Bracket: {
            if (ignoreCase && plan.engineIgnoringCase) {
                fast = false;
                break;
            }
            // The longest run is the only place the literal can start.
            while (length < n && plan.members[static_cast<unsigned char>(rest[length])]) {
                ++length;
            }
            matched = (length > 0 || plan.allowEmpty) &&
                      LiteralAt(plan.literal, rest + length, n - length, ignoreCase);
            length += plan.literal.size();
            break;
        }
        case PatternPlan::Literal:
            matched = LiteralAt(plan.literal, rest, n, ignoreCase);
            length = plan.literal.size();
            break;
        case PatternPlan::HostName:
            // Both cases of every letter are members: case does not matter.
            matched = HostNameAt(rest, n, length);
            break;
        case PatternPlan::Userinfo:
            if (ignoreCase || !Userinfo().usable) {
                fast = false;
                break;
            }
            matched = UserinfoAt(rest, n, length);
            break;
        case PatternPlan::Steps:
            matched = StepsAt(plan.steps, rest, n, ignoreCase, length);
            break;
        case PatternPlan::IPv4:
            matched = IPv4At(rest, n, length);
            break;
        case PatternPlan::WildLiteral:
            matched = WildLiteralAt(plan, rest, n, ignoreCase);
            length = plan.literal.size();
            break;
        case PatternPlan::CommentText:
            // Long subjects stay with the engine, whose step limit applies.
            if (ignoreCase || n > kMaxKeptSubject || !Comment().usable) {
                fast = false;
                break;
            }
            matched = CommentTextAt(rest, n, length);
            break;
        case PatternPlan::Engine:
            fast = false;
            break;
    }
    if (!fast) {
        return matchEngine(pattern, ignoreCase, consume);
    }
    return fastResult(pattern, matched, length, consume);
}

bool LineScanner::matchEngine(const char* pattern, bool ignoreCase, bool consume) {
    m_pFastPattern = nullptr;
    if (pattern != m_pPatternKey || !m_pPattern ||
        (!IsOwnLiteral(pattern) && std::strcmp(m_pPatternText, pattern) != 0)) {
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

void LineScanner::skip(const char* pattern, bool ignoreCase) {
    if (!match(pattern, ignoreCase, true)) {
        fail(SipParsingException::ExpectedSequenceNotFound);
    }
}

void LineScanner::skip(const ScanPattern& pattern, bool ignoreCase) {
    if (!match(pattern, ignoreCase, true)) {
        fail(SipParsingException::ExpectedSequenceNotFound);
    }
}

ScanPattern::ScanPattern(const char* text)
    : m_pText(text != nullptr ? text : ""), m_pPlan(std::make_unique<ScanPlan>()) {
    MakePlan(m_pText, m_pPlan->plan);
}

ScanPattern::~ScanPattern() = default;

namespace {

// The scanner's own patterns, planned once.
const ScanPattern& TokenPattern() {
    static const ScanPattern pattern(kToken);
    return pattern;
}
const ScanPattern& WordPattern() {
    static const ScanPattern pattern(kWord);
    return pattern;
}
const ScanPattern& TextPattern() {
    static const ScanPattern pattern(kText);
    return pattern;
}
const ScanPattern& IntPattern() {
    static const ScanPattern pattern(kInt);
    return pattern;
}
const ScanPattern& CommentTextPattern() {
    static const ScanPattern pattern(kCommentText);
    return pattern;
}

}  // namespace

zor::base::SubString LineScanner::nextToken() {
    if (!match(TokenPattern())) {
        fail(SipParsingException::TokenExpected);
    }
    return GetMatch();
}

bool LineScanner::matchToken() {
    return match(TokenPattern());
}

zor::base::SubString LineScanner::nextWord() {
    if (!match(WordPattern())) {
        fail(SipParsingException::WordExpected);
    }
    return GetMatch();
}

bool LineScanner::matchWord() {
    return match(WordPattern());
}

zor::base::SubString LineScanner::nextText() {
    if (!match(TextPattern())) {
        // Only when the engine gave up; an empty run is still a result.
        return zor::base::SubString(m_sLine, m_nPosition, 0);
    }
    return GetMatch();
}

namespace {

// The byte classes of kQuotedFlat, from the engine's class definitions.
// Neither holds DQUOTE or backslash (checked), so the quoted string ends at
// its first unescaped DQUOTE and is read in one pass.
struct QuotedBytes {
    std::array<bool, 256> text{};
    std::array<bool, 256> pairSecond{};
    bool usable = false;

    QuotedBytes() {
        zor::base::RegExp qdtext("[[:sip-qdtext:]]");
        zor::base::RegExp second("[[:sip-quoted-pair-second:]]");
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            text[static_cast<std::size_t>(b)] = qdtext.Match(byte);
            pairSecond[static_cast<std::size_t>(b)] = second.Match(byte);
        }
        usable = !text['"'] && !text['\\'];
    }
};

const QuotedBytes& Quoted() {
    static const QuotedBytes bytes;
    return bytes;
}

}  // namespace

bool LineScanner::matchQuoted() {
    autoSkip();
    const char* const rest = m_sLine.data() + m_nPosition;
    const std::size_t n = m_sLine.size() - m_nPosition;
    const QuotedBytes& bytes = Quoted();
    bool matched = false;
    if (n > kMaxKeptSubject || !bytes.usable) {
        // Long subjects stay with the engine, whose step limit applies.
        matched = matchHere(kQuotedFlat, false, true);
    } else {
        std::size_t k = 0;
        if (n > 0 && rest[0] == '"') {
            for (k = 1; k < n;) {
                const auto c = static_cast<unsigned char>(rest[k]);
                if (c == '"') {
                    matched = true;
                    ++k;
                    break;
                }
                if (c == '\\' && k + 1 < n &&
                    bytes.pairSecond[static_cast<unsigned char>(rest[k + 1])]) {
                    k += 2;
                } else if (bytes.text[c]) {
                    ++k;
                } else {
                    break;
                }
            }
        }
        m_pFastPattern = kQuotedFlat;
        m_bFastMatched = matched;
        m_FastMatch = zor::base::SubString(m_sLine, m_nPosition, matched ? k : 0);
        if (matched) {
            m_nPosition += k;
        }
    }
    m_bQuotedInside = true;
    autoSkip();
    return matched;
}

zor::base::SubString LineScanner::nextQuotedString() {
    if (!matchQuoted()) {
        fail(SipParsingException::QuotedStringExpected);
    }
    return GetMatch();
}

bool LineScanner::matchQuotedString() {
    return matchQuoted();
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
    if (!doMatch(IntPattern(), false, true)) {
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
        if (match(CommentTextPattern())) {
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
