#pragma once

// ASCII text helpers for protocol tokens (header and parameter names,
// schemes, host names, keywords). Only the letters A-Z and a-z fold; every
// other byte, 0x80-0xFF and so UTF-8 included, compares as it is. No locale
// is consulted, so a process locale cannot change what a peer's text means.

#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zor::base::ascii {

// SP and HTAB, the linear white space of HTTP and SIP fields.
inline constexpr std::string_view kBlanks = " \t";
// SP, HTAB, CR and LF.
inline constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";

template <std::integral C>
constexpr C ToLower(C c) noexcept {
    return (c >= C('A') && c <= C('Z')) ? C(c + ('a' - 'A')) : c;
}

template <std::integral C>
constexpr C ToUpper(C c) noexcept {
    return (c >= C('a') && c <= C('z')) ? C(c - ('a' - 'A')) : c;
}

constexpr void ToLowerInPlace(std::span<char> text) noexcept {
    for (char& c : text) {
        c = ToLower(c);
    }
}

constexpr void ToUpperInPlace(std::span<char> text) noexcept {
    for (char& c : text) {
        c = ToUpper(c);
    }
}

inline std::string ToLower(std::string_view text) {
    std::string out(text);
    ToLowerInPlace(out);
    return out;
}

inline std::string ToUpper(std::string_view text) {
    std::string out(text);
    ToUpperInPlace(out);
    return out;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToLower(a[i]) != ToLower(b[i])) {
            return false;
        }
    }
    return true;
}

// The difference of the first differing folded bytes (as unsigned bytes);
// when one text is a prefix of the other, the shorter comes first (-1 / 1).
constexpr int CompareIgnoreCase(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const int d =
            ToLower(static_cast<unsigned char>(a[i])) - ToLower(static_cast<unsigned char>(b[i]));
        if (d != 0) {
            return d;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An ordering for maps and sets keyed by case-insensitive names.
struct LessIgnoreCase {
    using is_transparent = void;
    constexpr bool operator()(std::string_view a, std::string_view b) const noexcept {
        return CompareIgnoreCase(a, b) < 0;
    }
};

constexpr bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

constexpr bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() &&
           EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// The first position of `needle` in `text`, as string_view::find does (an
// empty needle is found at 0), or npos.
constexpr std::size_t FindIgnoreCase(std::string_view text, std::string_view needle) noexcept {
    if (needle.size() > text.size()) {
        return std::string_view::npos;
    }
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (EqualsIgnoreCase(text.substr(i, needle.size()), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

constexpr bool ContainsIgnoreCase(std::string_view text, std::string_view needle) noexcept {
    return FindIgnoreCase(text, needle) != std::string_view::npos;
}

// Without the leading / trailing bytes that occur in `set`.
constexpr std::string_view TrimLeft(std::string_view text,
                                    std::string_view set = kBlanks) noexcept {
    const std::size_t first = text.find_first_not_of(set);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

constexpr std::string_view TrimRight(std::string_view text,
                                     std::string_view set = kBlanks) noexcept {
    const std::size_t last = text.find_last_not_of(set);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

constexpr std::string_view Trim(std::string_view text, std::string_view set = kBlanks) noexcept {
    return TrimRight(TrimLeft(text, set), set);
}

// Trim on the string itself.
inline void TrimInPlace(std::string& text, std::string_view set = kBlanks) {
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(set) + 1);
    text.erase(0, first);
}

}  // namespace zor::base::ascii
