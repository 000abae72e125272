// Pattern tokenizer, recursive-descent parser and the syntax tree.

#include <cstdio>
#include <string>

#include "RegExpChars.h"
#include "zor/base/RegExpAutomaton.h"

namespace zor::base {

// Turns pattern text into a syntax tree and then into a runnable program, and can print the tree
// as indented text. RE_CompiledRegExp drives the work: it loads the first token into an
// RE_ParseContext, and CompileMatch, CompileFactors, CompileFactor and CompileTerm descend from
// alternation to single terms. They share that context as one token of look-ahead, so a routine
// starts with its first token loaded and returns with the token after its construct loaded.
// Bracket lists follow other token rules, so CompileCClass switches tokenizers while inside one.
// Bad syntax throws RegExpException, which abandons the whole parse.
const char* const RegExpException::m_sDescriptions[14] = {
    "Regular expression error",
    "Unmatched right parenthesis",
    "Empty escape",
    "Unterminated repeat modifier",
    "Incorrect repeat modifier",
    "Unexpected term",
    "Unterminated subexpression",
    "Number expected",
    "Unterminated cclass",
    "Incorrect range",
    "Epsilon loop detected",
    "No final NFA states",
    "Unsupported extension",
    "Incorrect POSIX class",
};

// The code indexes the description table directly, so the table order has to follow the numeric
// codes and the bound 14 its size. A code outside 0 to 13 gets the general text but is still
// passed on unchanged.
RegExpException::RegExpException(std::int64_t code)
    : ExceptionTemplate(code >= 0 && code < 14 ? m_sDescriptions[code] : m_sDescriptions[0], code) {
}

std::string RE_Constants::SpecialName(int type) {
    // Indexed by the numeric value of the type, so the names must stay in that order: 5 gives
    // "digit", while 9 falls through to "unknown type 9".
    static const char* const kNames[] = {"any",   "word",   "nword", "wsp", "nwsp",
                                         "digit", "ndigit", "sol",   "eol"};
    if (type >= 0 && type < 9) {
        return kNames[type];
    }
    return "unknown type " + std::to_string(type);
}

// ------------------------------------------------------------------ char class

bool RE_CharClass::Accepts(unsigned char c, bool ignoreCase) const {
    if (!ignoreCase) {
        // Comparing with != inverts the membership result when the class is negated.
        return Has(c) != m_Negated;
    }
    // Both case forms are looked up before negation is applied. With [^a] and ignoreCase, 'A'
    // finds 'a' in the set and is refused; negating each lookup separately would let it through.
    return (Has(re::Upper(c)) || Has(re::Lower(c))) != m_Negated;
}

namespace {

// Expects c below 256, because the hex branch uses c >> 4 as an index into 16 digits.
void AppendMember(std::string& out, unsigned c) {
    if (c < 0x20) {
        out += '^';
        // Caret notation: tab is 9, and 9 + 64 is 73, so it prints as ^I. Byte 0 becomes ^@, which
        // keeps NUL bytes out of the text.
        out += static_cast<char>(c + 64);
    } else if (c == 0x7F) {
        out += "\\b";
    } else if (c >= 0x80) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        // High nibble first: 0xE9 gives index 14 and then 9, printed as \xE9.
        out += kHex[c >> 4];
        out += kHex[c & 15];
    } else {
        out += static_cast<char>(c);
    }
}

}  // namespace

// Walks the 256 byte values in order and writes each run of neighbours as first-last, so a set of
// a, b, c and x reads "a-cx". Only the raw set is shown; the negated flag is not consulted.
std::string RE_CharClass::SetText() const {
    std::string out;
    unsigned c = 0;
    while (c < 256) {
        if (!Has(static_cast<unsigned char>(c))) {
            ++c;
            continue;
        }
        unsigned last = c;
        // The bound is tested before the lookup, since 256 cast to unsigned char would wrap to 0
        // and a full set would never end its run.
        while (last + 1 < 256 && Has(static_cast<unsigned char>(last + 1))) {
            ++last;
        }
        AppendMember(out, c);
        if (last != c) {
            out += '-';
            AppendMember(out, last);
        }
        c = last + 1;
    }
    return out;
}

// ------------------------------------------------------------------ tokenizer

class RE_ParseContext {
public:
    // Literal, BracketEnd and End come from both tokenizers. Range and ClassStart come only from
    // NextCClass, and the remaining kinds only from Next.
    enum Token {
        End,
        Literal,
        Special,  // ".", "^", "$", "\w" ...: `special`
        Back,     // "\1" .. "\9": `back`
        BracketStart,
        BracketEnd,
        GroupStart,
        GroupEnd,
        CountStart,
        CountEnd,
        ZeroOrOne,
        OneOrMore,
        ZeroOrMore,
        Alternation,
        Range,       // "-" inside brackets
        ClassStart,  // "[" inside brackets
    };

    // Groups nest at most this deep, so parsing, building and destroying
    // the tree stay within a small native stack.
    static constexpr int kMaxNesting = 200;

    // Keeps raw pointers into the pattern, so the characters must outlive the context. No token is
    // read here; the caller has to call Next once before parsing.
    explicit RE_ParseContext(std::string_view pattern)
        : m_Pos(pattern.data()), m_End(pattern.data() + pattern.size()) {}

    // Moves past the current token and reads the next, outside brackets.
    void Next() {
        // The width belongs to the token being left. It is 0 before the first read, so the first
        // call starts at the first character.
        m_Pos += m_Width;
        if (m_Pos >= m_End) {
            m_Token = End;
            // A zero width makes End stable: further calls stay at the end and report End again.
            m_Width = 0;
            return;
        }
        const unsigned char c = static_cast<unsigned char>(*m_Pos);
        m_Width = 1;
        switch (c) {
            case '.':
                SetSpecial(RE_Constants::any);
                return;
            case '^':
                SetSpecial(RE_Constants::sol);
                return;
            case '$':
                SetSpecial(RE_Constants::eol);
                return;
            case '[':
                m_Token = BracketStart;
                return;
            case ']':
                m_Token = BracketEnd;
                return;
            case '(':
                m_Token = GroupStart;
                return;
            case ')':
                m_Token = GroupEnd;
                return;
            case '{':
                m_Token = CountStart;
                return;
            case '}':
                m_Token = CountEnd;
                return;
            case '?':
                m_Token = ZeroOrOne;
                return;
            case '+':
                m_Token = OneOrMore;
                return;
            case '*':
                m_Token = ZeroOrMore;
                return;
            case '|':
                m_Token = Alternation;
                return;
            case '\\':
                break;
            default:
                SetLiteral(c);
                return;
        }
        // Also widens the token to two characters, so the next call skips the backslash together
        // with its partner.
        const unsigned char e = Escaped();
        switch (e) {
            case 'w':
                SetSpecial(RE_Constants::word);
                return;
            case 'W':
                SetSpecial(RE_Constants::nword);
                return;
            case 's':
                SetSpecial(RE_Constants::wsp);
                return;
            case 'S':
                SetSpecial(RE_Constants::nwsp);
                return;
            case 'd':
                SetSpecial(RE_Constants::digit);
                return;
            case 'D':
                SetSpecial(RE_Constants::ndigit);
                return;
            default:
                break;
        }
        // Only one digit is taken, so "\12" is back reference 1 followed by the literal '2'. "\0"
        // is not a back reference and becomes the literal '0'.
        if (e >= '1' && e <= '9') {
            m_Token = Back;
            m_Back = e - '0';
            return;
        }
        // Other escaped characters stand for themselves, which is how "\*" or "\(" loses its
        // operator meaning.
        SetLiteral(ControlEscape(e));
    }

    // Moves past the current token and reads the next, inside brackets.
    void NextCClass() {
        // Both tokenizers share position and width, so they can be mixed freely. The one called
        // decides how the next character is read, not the current one.
        m_Pos += m_Width;
        if (m_Pos >= m_End) {
            m_Token = End;
            m_Width = 0;
            return;
        }
        const unsigned char c = static_cast<unsigned char>(*m_Pos);
        m_Width = 1;
        switch (c) {
            case '-':
                m_Token = Range;
                return;
            case '[':
                m_Token = ClassStart;
                return;
            case ']':
                m_Token = BracketEnd;
                return;
            case '\\':
                // Every escape gives a Literal here. "\-" and "\]" therefore never act as range
                // sign or terminator, and "\d" adds the letter d rather than the digits.
                SetLiteral(ControlEscape(Escaped()));
                return;
            default:
                SetLiteral(c);
                return;
        }
    }

    // The token kind is tested first because m_Literal keeps its old value when a token of another
    // kind is read.
    bool IsLiteral(unsigned char c) const { return m_Token == Literal && m_Literal == c; }
    bool IsDigit() const { return m_Token == Literal && m_Literal >= '0' && m_Literal <= '9'; }

    Token m_Token = End;
    unsigned char m_Literal = 0;
    RE_Constants::SpecialType m_Special = RE_Constants::any;
    int m_Back = 0;
    // Number for the next capturing group, counting from 0. After the parse it equals the number
    // of capturing groups.
    int m_NextCapture = 0;
    // Count of groups currently open, not of groups in total; siblings do not add up.
    int m_Nesting = 0;

private:
    void SetLiteral(unsigned char c) {
        m_Token = Literal;
        m_Literal = c;
    }
    void SetSpecial(RE_Constants::SpecialType t) {
        m_Token = Special;
        m_Special = t;
    }
    // The byte after a backslash; a backslash at the very end is an error.
    unsigned char Escaped() {
        if (m_Pos + 1 >= m_End) {
            throw RegExpException(RegExpException::EmptyEscape);
        }
        m_Width = 2;
        return static_cast<unsigned char>(m_Pos[1]);
    }
    static unsigned char ControlEscape(unsigned char e) {
        switch (e) {
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            default:
                return e;
        }
    }

    const char* m_Pos;
    const char* m_End;
    int m_Width = 0;
};

// -------------------------------------------------------------------- grammar

namespace {

// These tokens are left unconsumed for the caller: CompileMatch takes the alternation sign,
// CompileTerm the closing parenthesis of its group.
bool EndsSequence(RE_ParseContext::Token t) {
    return t == RE_ParseContext::End || t == RE_ParseContext::GroupEnd ||
           t == RE_ParseContext::Alternation;
}

// Decimal digits of a count; saturates well above anything that can be built.
std::int32_t ReadNumber(RE_ParseContext& ctx) {
    std::int32_t value = 0;
    while (ctx.IsDigit()) {
        // Digits past the limit are still consumed but no longer counted. The largest value is
        // 99,999,999 * 10 + 9 = 999,999,999, which fits in 32 bits.
        if (value < 100'000'000) {
            value = value * 10 + (ctx.m_Literal - '0');
        }
        ctx.Next();
    }
    return value;
}

}  // namespace

// Lowest precedence level. A lone branch is returned as it is, without an "or" node. Empty
// branches are legal: "a|" yields an "or" of the character and a null node.
RE_MatchPtr RegExpImpl::CompileMatch(RE_ParseContext& ctx) {
    RE_MatchPtr first = CompileFactors(ctx);
    if (ctx.m_Token != RE_ParseContext::Alternation) {
        return first;
    }
    auto alternatives = std::make_shared<RE_MatchOr>();
    alternatives->Add(std::move(first));
    while (ctx.m_Token == RE_ParseContext::Alternation) {
        ctx.Next();
        alternatives->Add(CompileFactors(ctx));
    }
    return alternatives;
}

RE_MatchPtr RegExpImpl::CompileFactors(RE_ParseContext& ctx) {
    RE_MatchPtr first = CompileFactor(ctx);
    if (EndsSequence(ctx.m_Token)) {
        return first;
    }
    auto sequence = std::make_shared<RE_MatchCat>();
    sequence->Add(std::move(first));
    // Cannot stall: outside the ending tokens, CompileFactor either consumes at least one token or
    // throws.
    while (!EndsSequence(ctx.m_Token)) {
        sequence->Add(CompileFactor(ctx));
    }
    return sequence;
}

// Parses one term and at most one repeat suffix. In "a**" the second star is taken as the start of
// a new term, and CompileTerm rejects it.
RE_MatchPtr RegExpImpl::CompileFactor(RE_ParseContext& ctx) {
    RE_MatchPtr term = CompileTerm(ctx);
    switch (ctx.m_Token) {
        case RE_ParseContext::ZeroOrOne:
            ctx.Next();
            return std::make_shared<RE_MatchRepeat>(RE_MatchRepeat::ZeroOrOne, 0, 1,
                                                    std::move(term));
        case RE_ParseContext::ZeroOrMore:
            ctx.Next();
            return std::make_shared<RE_MatchRepeat>(RE_MatchRepeat::ZeroOrMore, 0, -1,
                                                    std::move(term));
        case RE_ParseContext::OneOrMore:
            ctx.Next();
            return std::make_shared<RE_MatchRepeat>(RE_MatchRepeat::OneOrMore, 1, -1,
                                                    std::move(term));
        case RE_ParseContext::CountStart:
            break;
        default:
            return term;
    }
    ctx.Next();
    // Next delivers digits and commas as ordinary literals, so the count is read from the same
    // tokens as text. "{,5}" fails here because a lower bound is required.
    if (!ctx.IsDigit()) {
        throw RegExpException(RegExpException::NumberExpected);
    }
    const std::int32_t min = ReadNumber(ctx);
    // "{3}" keeps max equal to min, "{3,}" sets it to -1 for no upper limit, and "{3,5}" reads a
    // second number.
    std::int32_t max = min;
    if (ctx.IsLiteral(',')) {
        ctx.Next();
        if (ctx.m_Token == RE_ParseContext::CountEnd) {
            max = -1;
        } else if (ctx.IsDigit()) {
            max = ReadNumber(ctx);
            if (ctx.m_Token != RE_ParseContext::CountEnd) {
                throw RegExpException(RegExpException::UnterminatedRepeatModifier);
            }
        } else {
            throw RegExpException(RegExpException::NumberExpected);
        }
    } else if (ctx.m_Token != RE_ParseContext::CountEnd) {
        throw RegExpException(RegExpException::UnterminatedRepeatModifier);
    }
    ctx.Next();
    // Rejects "{5,2}" and "{0,256}", and also "{256}", where max was copied from min. The -1
    // marker must be excluded first, as it is smaller than any min.
    if (max != -1 && (max > 255 || max < min)) {
        throw RegExpException(RegExpException::IncorrectRepeatModifier);
    }
    return std::make_shared<RE_MatchRepeat>(RE_MatchRepeat::Counted, min, max, std::move(term));
}

RE_MatchPtr RegExpImpl::CompileTerm(RE_ParseContext& ctx) {
    switch (ctx.m_Token) {
        case RE_ParseContext::Literal: {
            auto node = std::make_shared<RE_MatchChar>(ctx.m_Literal);
            ctx.Next();
            return node;
        }
        // An empty sequence, as in "", "()" or "a||b", becomes a null node. The token is not
        // consumed, because the callers need it to see where the sequence ends.
        case RE_ParseContext::End:
        case RE_ParseContext::GroupEnd:
        case RE_ParseContext::Alternation:
            return std::make_shared<RE_MatchNull>();
        case RE_ParseContext::Special: {
            auto node = std::make_shared<RE_MatchSpecial>(ctx.m_Special);
            ctx.Next();
            return node;
        }
        case RE_ParseContext::Back: {
            auto node = std::make_shared<RE_MatchBack>(ctx.m_Back);
            ctx.Next();
            return node;
        }
        case RE_ParseContext::BracketStart:
            return CompileCClass(ctx);
        case RE_ParseContext::GroupStart:
            break;
        // Reached by a repeat sign with nothing before it, and by a stray ']', '{' or '}'.
        default:
            throw RegExpException(RegExpException::UnexpectedTerm);
    }
    // Checked before recursing, so the 201st open group throws instead of going one level deeper.
    if (++ctx.m_Nesting > RE_ParseContext::kMaxNesting) {
        throw RegExpException(RegExpException::GeneralError);
    }
    ctx.Next();
    bool nonCapturing = false;
    int number = -1;
    // A star straight after the opening parenthesis marks a group that does not capture: "(*ab)"
    // groups without using up a number.
    if (ctx.m_Token == RE_ParseContext::ZeroOrMore) {
        nonCapturing = true;
        ctx.Next();
    } else {
        // Taken before the contents are parsed, so numbers follow the opening parentheses: in
        // "((a)b)(c)" the outer group is 0, (a) is 1 and (c) is 2.
        number = ctx.m_NextCapture++;
    }
    RE_MatchPtr inner = CompileMatch(ctx);
    // CompileMatch returns only at a closing parenthesis or at the end of the pattern, so a
    // mismatch here means the pattern ran out.
    if (ctx.m_Token != RE_ParseContext::GroupEnd) {
        throw RegExpException(RegExpException::UnterminatedSubexpression);
    }
    ctx.Next();
    --ctx.m_Nesting;
    return std::make_shared<RE_MatchSub>(nonCapturing, number, std::move(inner));
}

RE_MatchPtr RegExpImpl::CompileCClass(RE_ParseContext& ctx) {
    RE_CharClass cls;
    // The bracket tokenizer must already read the first character after '[', or '-' would arrive
    // as a plain literal. A ']' in that place closes the list at once and leaves it empty.
    ctx.NextCClass();
    // "\^" in first place negates as well: the tokenizer gives the same token.
    if (ctx.IsLiteral('^')) {
        cls.SetNegated(true);
        ctx.NextCClass();
    }
    // Last single byte that may open a range, or -1 if there is none. It is cleared after a
    // finished range and after a named class, so "[a-c-e]" throws IncorrectRange at the second
    // '-'.
    int rangeStart = -1;
    // POSIX: a '-' first in the list (after a leading '^') or last is itself.
    if (ctx.m_Token == RE_ParseContext::Range) {
        cls.Add('-');
        rangeStart = '-';
        ctx.NextCClass();
    }
    for (;;) {
        switch (ctx.m_Token) {
            case RE_ParseContext::End:
                throw RegExpException(RegExpException::UnterminatedCClass);
            case RE_ParseContext::Literal:
                cls.Add(ctx.m_Literal);
                rangeStart = ctx.m_Literal;
                ctx.NextCClass();
                break;
            case RE_ParseContext::Range: {
                ctx.NextCClass();
                // A '-' just before ']' is a member. The bracket token stays current, and the next
                // pass of the loop closes the list.
                if (ctx.m_Token == RE_ParseContext::BracketEnd) {
                    cls.Add('-');
                    break;
                }
                if (rangeStart < 0) {
                    throw RegExpException(RegExpException::IncorrectRange);
                }
                // Bounds compare as signed bytes, so a range cannot cross 0x7F/0x80.
                const int from = static_cast<signed char>(rangeStart);
                // The upper bound must be a literal strictly above the lower one, so "[a-a]" is
                // refused. An unescaped '-' arrives as Range and is refused too; "[+-\-]" is
                // accepted and covers 43 to 45.
                if (ctx.m_Token != RE_ParseContext::Literal ||
                    static_cast<signed char>(ctx.m_Literal) <= from) {
                    throw RegExpException(RegExpException::IncorrectRange);
                }
                const int to = static_cast<signed char>(ctx.m_Literal);
                for (int c = from; c <= to; ++c) {
                    cls.Add(static_cast<unsigned char>(c));
                }
                rangeStart = -1;
                ctx.NextCClass();
                break;
            }
            case RE_ParseContext::ClassStart: {
                ctx.NextCClass();
                // An unescaped '[' inside a list always opens a named class, so a literal one has
                // to be written "\[".
                if (!ctx.IsLiteral(':')) {
                    throw RegExpException(RegExpException::IncorrectPosixClass);
                }
                std::string name;
                for (;;) {
                    // The name is read with Next because NextCClass would turn the '-' in
                    // "sip-alpha" into a Range token. Anything that is not a literal, including
                    // the end of the pattern, ends in an error.
                    ctx.Next();
                    if (ctx.m_Token != RE_ParseContext::Literal) {
                        throw RegExpException(RegExpException::IncorrectPosixClass);
                    }
                    if (ctx.m_Literal == ':') {
                        break;
                    }
                    name += static_cast<char>(ctx.m_Literal);
                }
                // Consumes the second ':' and must find the ']' of the named class. In
                // "[[:alpha:]]" the outer ']' is then read by NextCClass below.
                ctx.Next();
                if (ctx.m_Token != RE_ParseContext::BracketEnd) {
                    throw RegExpException(RegExpException::IncorrectPosixClass);
                }
                AddPosixClass(cls, name);
                rangeStart = -1;
                ctx.NextCClass();
                break;
            }
            case RE_ParseContext::BracketEnd:
                // Leaves with Next, so that whatever follows the list is read by the outside rules
                // again; a '*' there is a repeat sign, not a literal.
                ctx.Next();
                return std::make_shared<RE_MatchCClass>(cls);
            default:
                // The bracket tokenizer produces no other token.
                throw RegExpException(RegExpException::UnterminatedCClass);
        }
    }
}

namespace {

// Both ends are included. The counter is wider than a byte, so the loop would still end with 0xFF
// as upper bound.
void AddRange(RE_CharClass& cls, unsigned from, unsigned to) {
    for (unsigned c = from; c <= to; ++c) {
        cls.Add(static_cast<unsigned char>(c));
    }
}

// Each character counts on its own; '-' has no range meaning here.
void AddAll(RE_CharClass& cls, std::string_view members) {
    for (char c : members) {
        cls.Add(static_cast<unsigned char>(c));
    }
}

void AddAlnum(RE_CharClass& cls) {
    AddRange(cls, 'A', 'Z');
    AddRange(cls, 'a', 'z');
    AddRange(cls, '0', '9');
}

}  // namespace

// Only adds to cls, so a named class joins what the list already holds: "[0-9[:alpha:]]" covers
// digits and letters. Names are compared exactly, including case, and one that matches no branch
// adds nothing.
void RegExpImpl::AddPosixClass(RE_CharClass& cls, std::string_view name) {
    if (name == "alpha" || name == "sip-alpha") {
        AddRange(cls, 'A', 'Z');
        AddRange(cls, 'a', 'z');
    } else if (name == "uri-reserved") {
        // RFC 2396 reserved.
        AddAll(cls, ";/?:&=+$,@");
    } else if (name == "uri-unreserved" || name == "sip-unreserved") {
        // RFC 2396 / RFC 3261 unreserved: alphanum / mark.
        AddAlnum(cls);
        AddAll(cls, "-_.!~*()'");
    } else if (name == "sip-upalpha") {
        AddRange(cls, 'A', 'Z');
    } else if (name == "sip-lowalpha") {
        AddRange(cls, 'a', 'z');
    } else if (name == "sip-digit") {
        AddRange(cls, '0', '9');
    } else if (name == "sip-hex") {
        AddRange(cls, '0', '9');
        AddRange(cls, 'A', 'F');
        AddRange(cls, 'a', 'f');
    } else if (name == "sip-alphanum") {
        AddAlnum(cls);
    } else if (name == "sip-ctl") {
        AddRange(cls, 0x00, 0x1F);
        cls.Add(0x7F);
    } else if (name == "sip-token") {
        // RFC 3261 token.
        AddAlnum(cls);
        AddAll(cls, "-.!%*_+~'`");
    } else if (name == "sip-separator") {
        // RFC 3261 separators.
        AddAll(cls, "()<>,;:/[]?={}@\\\" \t");
    } else if (name == "sip-text") {
        // TEXT-UTF8char: %x21-7E / UTF8-NONASCII (lead and trail bytes up to 0xFD).
        AddRange(cls, 0x21, 0x7E);
        AddRange(cls, 0x80, 0xFD);
    } else if (name == "sip-qdtext") {
        // qdtext = LWS / %x21 / %x23-5B / %x5D-7E / UTF8-NONASCII
        AddAll(cls, "\t !");
        // The gaps between these ranges leave out 0x22 and 0x5C, the double quote and the
        // backslash.
        AddRange(cls, 0x23, 0x5B);
        AddRange(cls, 0x5D, 0x7E);
        AddRange(cls, 0x80, 0xFD);
    } else if (name == "sip-quoted-pair-second") {
        // quoted-pair = "\" (%x00-09 / %x0B-0C / %x0E-7F)
        AddRange(cls, 0x00, 0x09);
        // Line feed (0x0A) and carriage return (0x0D) fall between the ranges and stay out.
        AddRange(cls, 0x0B, 0x0C);
        AddRange(cls, 0x0E, 0x7F);
    }
}

// ----------------------------------------------------------------- tree print

void RE_MatchBase::PrintIndent(int depth) const {
    for (int i = 0; i < depth; ++i) {
        std::fputs("    ", stdout);
    }
}

// Writes its own line through PrintSelf and then its children one level deeper, in pattern order.
void RE_MatchMultiple::Print(int depth) const {
    PrintIndent(depth);
    PrintSelf();
    for (const auto& item : m_Items) {
        item->Print(depth + 1);
    }
}

void RE_MatchOr::PrintSelf() const {
    std::fputs("or\n", stdout);
}
void RE_MatchCat::PrintSelf() const {
    std::fputs("cat\n", stdout);
}

void RE_MatchRepeat::Print(int depth) const {
    PrintIndent(depth);
    switch (m_Kind) {
        case ZeroOrOne:
            std::fputs("repeat 0 or 1\n", stdout);
            break;
        case ZeroOrMore:
            std::fputs("repeat 0 or more\n", stdout);
            break;
        case OneOrMore:
            std::fputs("repeat 1 or more\n", stdout);
            break;
        case Counted:
            // A negative max is the open upper bound set by the parser: "{2,}" prints "repeat 2 or
            // more", "{2}" prints "repeat 2 times" and "{2,4}" prints "repeat from 2 to 4".
            if (m_Max < 0) {
                std::printf("repeat %d or more\n", m_Min);
            } else if (m_Min == m_Max) {
                std::printf("repeat %d times\n", m_Min);
            } else {
                std::printf("repeat from %d to %d\n", m_Min, m_Max);
            }
            break;
    }
    m_Operand->Print(depth + 1);
}

void RE_MatchNull::Print(int depth) const {
    PrintIndent(depth);
    std::fputs("null\n", stdout);
}

void RE_MatchBack::Print(int depth) const {
    PrintIndent(depth);
    std::printf("back(%d)\n", m_Number);
}

void RE_MatchSpecial::Print(int depth) const {
    PrintIndent(depth);
    std::printf("special(%s)\n", RE_Constants::SpecialName(m_Type).c_str());
}

void RE_MatchSub::Print(int depth) const {
    PrintIndent(depth);
    if (m_NonCapturing) {
        std::fputs("group\n", stdout);
    } else {
        std::printf("capture[%d]\n", m_Number);
    }
    m_Operand->Print(depth + 1);
}

void RE_MatchChar::Print(int depth) const {
    PrintIndent(depth);
    std::printf("char: <%c>\n", m_Char);
}

void RE_MatchCClass::Print(int depth) const {
    PrintIndent(depth);
    // Passing a C string loses nothing, since SetText writes byte 0 as ^@.
    std::printf("cclass: <%s>\n", m_Class.SetText().c_str());
}

// ------------------------------------------------------------------- compile

RE_CompiledRegExp::RE_CompiledRegExp(std::string_view text) : pattern(text) {
    RE_ParseContext ctx(pattern);
    // Loads the first token; without it the parser would see the initial End and take every
    // pattern as empty.
    ctx.Next();
    root = RegExpImpl::CompileMatch(ctx);
    // The top-level parse stops only at the end or at a ')' that no group claimed, as in "a)b".
    if (ctx.m_Token != RE_ParseContext::End) {
        throw RegExpException(RegExpException::UnmatchedRightParenthesis);
    }
    nfa = std::make_unique<RE_NFA>();
    // The count is final only once the whole pattern has been parsed.
    nfa->SetCaptureCount(ctx.m_NextCapture);
    // The fragment is a pair of entry and exit state: the first becomes the start, the second the
    // accepting state.
    const RE_Fragment whole = root->MakeNFA(*nfa);
    nfa->SetStart(whole.first);
    whole.second->SetFinal(true);
    nfa->Optimize();
    // Built last, so the program reflects the graph as Optimize leaves it.
    program.Build(*nfa);
}

}  // namespace zor::base
