#pragma once

// The engine's regular expressions: a POSIX-like extended dialect with
// non-capturing groups "(*...)", 0-based back-references, the SIP and URI
// character classes ("[[:sip-token:]]") and longest-match semantics from the
// starting point. Compiled patterns are shared process-wide through a cache
// of the most recently used ones, so constructing or assigning a RegExp for a
// known pattern is a map lookup.
//
// A RegExp object is used by one thread at a time; different objects may
// match concurrently, also with the same pattern.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zor/base/Exception.h"

namespace zor::base {

// A slice of a narrow string that is not owned: the subject, match and
// capture type of RegExp. Offsets count from the start of the string, not
// from the subject's offset. The string must outlive every slice of it.
struct SubString {
    // Length of a capture span that is not closed yet.
    static constexpr std::uint64_t npos = ~std::uint64_t{0};

    const std::string* string = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    SubString() = default;
    // The whole string (implicit so a line can be passed as the subject).
    SubString(const std::string& s) : string(&s), offset(0), length(s.size()) {}
    SubString(const std::string& s, std::uint64_t off, std::uint64_t len)
        : string(&s), offset(off), length(len) {}
    // A slice of a temporary would dangle at once.
    SubString(std::string&&) = delete;
    SubString(std::string&&, std::uint64_t, std::uint64_t) = delete;

    const char* data() const { return string->data() + offset; }
    std::string_view view() const { return std::string_view(data(), length); }
    std::string ToString() const { return std::string(data(), length); }
    bool empty() const { return length == 0; }
};

inline bool operator==(const SubString& a, std::string_view b) {
    return a.string != nullptr && a.view() == b;
}

// A pattern that does not compile. The code indexes m_sDescriptions.
class RegExpException : public ExceptionTemplate<RegExpException> {
public:
    enum Code : std::int64_t {
        GeneralError = 0,
        UnmatchedRightParenthesis = 1,
        EmptyEscape = 2,
        UnterminatedRepeatModifier = 3,
        IncorrectRepeatModifier = 4,
        UnexpectedTerm = 5,
        UnterminatedSubexpression = 6,
        NumberExpected = 7,
        UnterminatedCClass = 8,
        IncorrectRange = 9,
        EpsilonLoopDetected = 10,
        NoFinalNFAStates = 11,
        UnsupportedExtension = 12,
        IncorrectPosixClass = 13,
    };

    explicit RegExpException(std::int64_t code);
    RegExpException(const char* description, std::int64_t code)
        : ExceptionTemplate(description, code) {}

    static const char* const m_sDescriptions[14];
};

class RegExpImpl;

class RegExp {
public:
    // Looks the pattern up in the cache, compiling it on a miss; a null
    // pointer is the empty pattern. Throws RegExpException.
    explicit RegExp(const char* pattern);
    explicit RegExp(const std::string& pattern) : RegExp(pattern.c_str()) {}
    // Shares the compiled pattern; the copy has no current match.
    RegExp(const RegExp& other);
    ~RegExp();

    // A bad pattern throws and leaves the object unchanged. Every assignment
    // discards the current match.
    RegExp& operator=(const char* pattern);
    RegExp& operator=(const std::string& pattern) { return *this = pattern.c_str(); }
    RegExp& operator=(const RegExp& other);

    const char* GetExp() const;

    // Escapes every byte that is special outside brackets (and NUL), so the
    // result compiled matches `text` literally.
    static std::string Quote(const std::string& text);
    // Empties the cache; patterns still held by RegExp objects live on with
    // them.
    static void ClearCache();

    // Longest match starting at the subject's first byte (an empty subject is
    // tried too). On success the match becomes current; on failure there is
    // none. Each of the three calls gives up (false) after 10,000,000 edge
    // tests, so a hostile pattern cannot hang the caller.
    bool Match(const SubString& subject, bool ignoreCase = false);
    // Tries starting positions 0 .. length-1 in order; an empty subject
    // never matches.
    bool FindFirst(const SubString& subject, bool ignoreCase = false);
    // Continues after the current match (at the same position after an empty
    // match: the caller steps past it). Requires a current match.
    bool FindNext();

    bool IsMatchAvailable() const;
    void InvalidateMatch();

    // The accessors below require a current match (InvalidOperationException
    // otherwise, and for group or span numbers out of range). Slices stay
    // valid until the current match is replaced or discarded.
    const SubString& GetString() const;
    bool GetIgnoreCase() const;
    SubString GetMatch() const;
    // Number of capture groups of the pattern.
    std::size_t CaptureBuffers() const;
    // Spans group `group` recorded: 0 when it took no part, more than one
    // inside a repetition.
    std::size_t CaptureSpans(std::size_t group) const;
    // Span `span` of the group, counted in the order the text was matched.
    SubString GetCapture(std::size_t group, std::size_t span = 0) const;

private:
    std::unique_ptr<RegExpImpl> m_Impl;
};

}  // namespace zor::base
