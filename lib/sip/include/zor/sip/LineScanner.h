#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "zor/base/Ascii.h"
#include "zor/base/RegExp.h"

namespace zor::sip {

class InputScanner;
struct ScanPlan;

// A pattern with how a LineScanner reads it, worked out once, so that a
// call site holding one (a static) skips the lookup by address that a
// pattern text costs on every read. The text must outlive the handle (a
// string literal); reads are the same as with the text.
class ScanPattern {
public:
    explicit ScanPattern(const char* text);
    ~ScanPattern();
    ScanPattern(const ScanPattern&) = delete;
    ScanPattern& operator=(const ScanPattern&) = delete;

    const char* GetText() const { return m_pText; }

private:
    friend class LineScanner;
    const char* m_pText;
    std::unique_ptr<ScanPlan> m_pPlan;
};

// Reads one logical line of SIP text (a start line, an unfolded header line,
// or a standalone string such as a URI) left to right by regular expressions
// matched at the scan position. The SIP character classes ("[[:sip-token:]]",
// "[[:sip-qdtext:]]", ...) are classes of zor::base::RegExp.
//
// Results are slices of the scanner's own copy of the line; they, the match
// and the captures stay valid until the next match on the same scanner.
// Reading operations that cannot match throw SipParsingException (built from
// this scanner); their bool forms return false instead.
//
// Lines from the framing carry every run of white space as one SP, so with
// m_bAutoSkipLWS set one skipped SP before and after a read is all the
// linear white space there is.
class LineScanner {
public:
    LineScanner(const std::string& line, InputScanner* owner = nullptr);
    // Takes the line over instead of copying it.
    LineScanner(std::string&& line, InputScanner* owner);
    ~LineScanner();
    LineScanner(const LineScanner&) = delete;
    LineScanner& operator=(const LineScanner&) = delete;

    // Consumes one SP if the next byte is SP.
    void skipLWS() {
        if (m_nPosition < m_sLine.size() && m_sLine[m_nPosition] == ' ') {
            ++m_nPosition;
        }
    }

    // Optional SP skip, the pattern matched at the position (longest match),
    // advance by the match when `consume`, optional SP skip (also after a
    // failed match). With `consume` false it is a look-ahead.
    bool match(const char* pattern, bool ignoreCase = false, bool consume = true) {
        autoSkip();
        const bool matched = matchHere(pattern, ignoreCase, consume);
        autoSkip();
        return matched;
    }
    // As match, never skipping SP.
    bool doMatch(const char* pattern, bool ignoreCase = false, bool consume = true) {
        return matchHere(pattern, ignoreCase, consume);
    }
    // match with consume; kind 5 when it fails.
    void skip(const char* pattern, bool ignoreCase = false);
    // The same with a handle.
    bool match(const ScanPattern& pattern, bool ignoreCase = false, bool consume = true) {
        autoSkip();
        const bool matched = matchPlan(pattern.m_pText, *pattern.m_pPlan, ignoreCase, consume);
        autoSkip();
        return matched;
    }
    bool doMatch(const ScanPattern& pattern, bool ignoreCase = false, bool consume = true) {
        return matchPlan(pattern.m_pText, *pattern.m_pPlan, ignoreCase, consume);
    }
    void skip(const ScanPattern& pattern, bool ignoreCase = false);

    // "[[:sip-token:]]+"; kind 6.
    zor::base::SubString nextToken();
    bool matchToken();
    // Token characters and ( ) < > : \ " / [ ] ? { }; kind 7.
    zor::base::SubString nextWord();
    bool matchWord();
    // The longest run of TEXT bytes and SP, possibly empty; never fails.
    zor::base::SubString nextText();
    // DQUOTE *(qdtext / quoted-pair) DQUOTE with both quotes; capture 0 is
    // the inside. Kind 8.
    zor::base::SubString nextQuotedString();
    bool matchQuotedString();
    // From DQUOTE to the next DQUOTE (no escapes), for quoted values longer
    // than the pattern engine explores. Empty and nothing consumed when the
    // rest does not start with a complete quoted run. Never throws.
    zor::base::SubString nextHugeQuotedString();
    // "[0-9]+" as an unsigned 32-bit value; kind 9, also for a value above
    // 2^32-1 (nothing consumed then, apart from SP skipping).
    std::uint32_t nextInt();
    bool matchInt();
    bool matchInt(std::uint32_t& value);
    // A parenthesised comment with nesting and quoted pairs, discarded.
    // False when the rest does not start with "("; kind 11 when it does not
    // close.
    bool matchComment();

    // The last match and its captures (InvalidOperationException when the
    // last match failed).
    zor::base::SubString GetMatch() const {
        // A match read without the engine, the common case, inline.
        if (m_pFastPattern != nullptr && m_bFastMatched) {
            return m_FastMatch;
        }
        return engineMatch();
    }
    zor::base::SubString GetCapture(std::size_t group, std::size_t span = 0) const;
    std::size_t CaptureSpans(std::size_t group) const;
    bool IsMatchAvailable() const;
    // Text of the last pattern used ("" before the first); valid until the
    // next match, and no longer than the pattern text the caller passed.
    const char* GetPattern() const;

    // Drops the calling thread's spare compiled-pattern objects (see the
    // source); zor::base::RegExp::ClearCache needs every RegExp gone.
    static void ReleaseThreadPatterns();

    const std::string& GetLine() const { return m_sLine; }
    // Gives the line's storage up (the scanner is left with an empty line),
    // so that a framer can assemble its next line in it.
    std::string TakeLine() {
        m_nPosition = 0;
        return std::exchange(m_sLine, std::string());
    }
    InputScanner* GetOwner() const { return m_pOwner; }
    std::size_t GetPosition() const { return m_nPosition; }
    // Moves the scan position (clamped to the line's end), e.g. to go back
    // to a position saved before a look-ahead.
    void SetPosition(std::size_t position);
    std::size_t GetRemainingLength() const { return m_sLine.size() - m_nPosition; }
    bool AtEnd() const { return m_nPosition >= m_sLine.size(); }
    // The unread rest of the line.
    zor::base::SubString GetRest() const {
        return zor::base::SubString(m_sLine, m_nPosition, m_sLine.size() - m_nPosition);
    }
    // The next byte, or 0 at the end.
    char Peek() const { return AtEnd() ? '\0' : m_sLine[m_nPosition]; }

    bool GetAutoSkipLWS() const { return m_bAutoSkipLWS; }
    void SetAutoSkipLWS(bool on) { m_bAutoSkipLWS = on; }

    // While set, every reading operation except doMatch skips one SP before
    // and after it reads.
    bool m_bAutoSkipLWS = false;

private:
    void autoSkip() {
        if (m_bAutoSkipLWS) {
            skipLWS();
        }
    }
    bool matchHere(const char* pattern, bool ignoreCase, bool consume) {
        // One plain byte (";", ",", "=" ...), the commonest pattern: a
        // literal, compared inline without looking its plan up.
        if (pattern != nullptr && pattern[0] != '\0' && pattern[1] == '\0' &&
            IsPlainPatternByte(static_cast<unsigned char>(pattern[0]))) {
            m_bQuotedInside = false;
            const auto p = static_cast<unsigned char>(pattern[0]);
            const bool matched =
                m_nPosition < m_sLine.size() &&
                (ignoreCase ? zor::base::ascii::ToLower(static_cast<unsigned char>(
                                  m_sLine[m_nPosition])) == zor::base::ascii::ToLower(p)
                            : static_cast<unsigned char>(m_sLine[m_nPosition]) == p);
            return fastResult(pattern, matched, 1, consume);
        }
        return matchText(pattern, ignoreCase, consume);
    }
    // A byte that stands for itself in a pattern: no backslash, no operator
    // (".[](){}?+*|^$").
    static bool IsPlainPatternByte(unsigned char c) {
        switch (c) {
            case '\\':
            case '.':
            case '[':
            case ']':
            case '(':
            case ')':
            case '{':
            case '}':
            case '?':
            case '+':
            case '*':
            case '|':
            case '^':
            case '$':
                return false;
            default:
                return true;
        }
    }
    // matchHere of any other pattern, by its plan.
    bool matchText(const char* pattern, bool ignoreCase, bool consume);
    bool matchPlan(const char* pattern, const ScanPlan& plan, bool ignoreCase, bool consume);
    // Records a match read without the engine.
    bool fastResult(const char* pattern, bool matched, std::size_t length, bool consume) {
        m_pFastPattern = pattern;
        m_bFastMatched = matched;
        m_FastMatch = zor::base::SubString(m_sLine, m_nPosition, matched ? length : 0);
        if (matched && consume) {
            m_nPosition += length;
        }
        return matched;
    }
    // GetMatch of a failed fast read or of the engine's match.
    zor::base::SubString engineMatch() const;
    // matchHere by the pattern engine.
    bool matchEngine(const char* pattern, bool ignoreCase, bool consume);
    // match() of the quoted-string pattern, read without its group.
    bool matchQuoted();
    [[noreturn]] void fail(int type) const;

    const zor::base::RegExp& pattern() const;

    InputScanner* m_pOwner;
    std::string m_sLine;
    std::size_t m_nPosition = 0;
    // The pattern of the last match, with the match. Borrowed from a
    // per-thread set of compiled-pattern objects and given back when the
    // scanner moves on to another pattern (see the source).
    std::unique_ptr<zor::base::RegExp> m_pPattern;
    const char* m_pPatternKey = nullptr;
    // The compiled pattern's text (owned by the engine's cache).
    const char* m_pPatternText = "";
    std::size_t m_nSubjectLength = 0;
    // Set when the last pattern was read without the engine (a literal or a
    // run of one class, see the source): its text, and the match.
    const char* m_pFastPattern = nullptr;
    bool m_bFastMatched = false;
    zor::base::SubString m_FastMatch;
    // The last match read a quoted string (matchQuoted): its one group, the
    // inside, is the match without the quotes.
    bool m_bQuotedInside = false;
};

}  // namespace zor::sip
