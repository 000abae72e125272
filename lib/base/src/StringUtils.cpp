#include "zor/base/StringUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

#include "zor/base/Ascii.h"
#include "zor/base/RegExp.h"

namespace zor::base {

const std::string EMPTY_STRING;

namespace {

// White space of the "C" locale's wide classification.
bool IsWideSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

}  // namespace

bool charEqualIgnoreCase(char a, char b) {
    return ascii::ToLower(a) == ascii::ToLower(b);
}

bool wcharEqualIgnoreCase(wchar_t a, wchar_t b) {
    return ascii::ToLower(a) == ascii::ToLower(b);
}

bool equalIgnoreCase(const std::string& a, const std::string& b) {
    return ascii::EqualsIgnoreCase(a, b);
}

bool equalIgnoreCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), wcharEqualIgnoreCase);
}

std::string toUpper(const std::string& text) {
    return ascii::ToUpper(text);
}

std::string toLower(const std::string& text) {
    return ascii::ToLower(text);
}

const char* strstri(const char* haystack, const char* needle) {
    if (haystack == nullptr) {
        return nullptr;
    }
    if (needle == nullptr) {
        return haystack;
    }
    const std::size_t at = ascii::FindIgnoreCase(haystack, needle);
    return at == std::string_view::npos ? nullptr : haystack + at;
}

bool contains_case_insensitive(const std::string& text, const std::string& needle) {
    // An empty needle is "found" at the end of an empty text, which counts
    // as not found.
    return ascii::FindIgnoreCase(text, needle) < text.size();
}

bool beginsWith(const std::string& text, const std::string& prefix) {
    return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return suffix.size() <= text.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool beginsWithIgnoreCase(const std::string& text, const std::string& prefix) {
    return ascii::StartsWithIgnoreCase(text, prefix);
}

bool endsWithIgnoreCase(const std::string& text, const std::string& suffix) {
    return ascii::EndsWithIgnoreCase(text, suffix);
}

std::string trim(const std::string& text, const char* chars) {
    return std::string(ascii::Trim(text, chars ? chars : ""));
}

std::wstring TrimInternalSpaces(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    bool inRun = false;
    for (wchar_t c : text) {
        const bool space = IsWideSpace(c);
        // A run of white space keeps its first character.
        if (!(space && inRun)) {
            out += c;
        }
        inRun = space;
    }
    const std::size_t comma = out.find(L',');
    if (comma != std::wstring::npos && comma > 0 && IsWideSpace(out[comma - 1])) {
        out.erase(comma - 1, 1);
    }
    return out;
}

std::wstring TrimSpaces(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) {
        return std::wstring();
    }
    const std::size_t last = text.find_last_not_of(L' ');
    return TrimInternalSpaces(text.substr(first, last - first + 1));
}

std::string itostr(std::int32_t value) {
    return stringprintf("%d", value);
}

std::string utostr(std::uint32_t value) {
    return stringprintf("%u", value);
}

std::int32_t ExtractInt(const std::string& text) {
    std::istringstream in(text);
    std::int32_t value = 0;
    in >> value;
    if (in.fail() || in.bad()) {
        throw std::exception();
    }
    return value;
}

char* Strdup(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

std::string SubstituteVariables(const std::string& text) {
    constexpr int kMaxSubstitutions = 500;
    RegExp reference("\\$\\(([a-zA-Z0-9]+)\\)");
    std::string out = text;
    int count = 0;
    // Every search starts again at the beginning, so values that hold
    // references are expanded in turn; a self-reference ends at the limit.
    while (reference.FindFirst(out)) {
        if (count >= kMaxSubstitutions) {
            throw std::exception();
        }
        const SubString match = reference.GetMatch();
        const std::string name = reference.GetCapture(0, 0).ToString();
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            throw std::exception();
        }
        out = out.substr(0, match.offset) + value + out.substr(match.offset + match.length);
        ++count;
    }
    if (count >= kMaxSubstitutions) {
        throw std::exception();
    }
    return out;
}

// ------------------------------------------------------------------ UTF-8/16

namespace {

void AppendUtf8(std::string& out, std::uint32_t v) {
    if (v <= 0x7F) {
        out += static_cast<char>(v);
    } else if (v <= 0x7FF) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
}

bool IsHighSurrogate(std::uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(std::uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string UTF16VectorToUTF8String(const std::vector<std::uint16_t>& units, UTF8Type type) {
    std::string out;
    out.reserve(units.size());
    if (type != UTF8_STANDARD) {
        // Every unit on its own; only the modified dialect writes NUL as C0 80.
        for (std::uint16_t u : units) {
            if (u == 0 && type == UTF8_MODIFIED) {
                out += static_cast<char>(0xC0);
                out += static_cast<char>(0x80);
            } else {
                AppendUtf8(out, u);
            }
        }
        return out;
    }
    std::uint32_t high = 0;  // remembered high surrogate, 0 for none
    for (std::uint16_t u : units) {
        if (IsHighSurrogate(u)) {
            high = u;
        } else if (IsLowSurrogate(u)) {
            if (high != 0) {
                AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
            }
            high = 0;
        } else {
            AppendUtf8(out, u);
            high = 0;
        }
    }
    return out;
}

std::vector<std::uint16_t> UTF8StringToUTF16Vector(const std::string& bytes, UTF8Type type) {
    std::vector<std::uint16_t> out;
    out.reserve(bytes.size());
    int expected = 0;  // continuation bytes still expected
    std::uint32_t value = 0;
    auto emit = [&](std::uint32_t v) {
        if (v > 0x10FFFF) {
            return;
        }
        if (v > 0xFFFF) {
            out.push_back(static_cast<std::uint16_t>(0xD800 + ((v - 0x10000) >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
            return;
        }
        if (v >= 0xD800 && v <= 0xDFFF && type != UTF8_MODIFIED) {
            return;
        }
        out.push_back(static_cast<std::uint16_t>(v));
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (expected > 0) {
            if (b >= 0x80 && b <= 0xBF) {
                value = (value << 6) | (b & 0x3F);
                if (--expected == 0) {
                    emit(value);
                }
                continue;
            }
            // The unfinished sequence is dropped; the byte counts afresh.
            expected = 0;
        }
        if (b <= 0x7F) {
            out.push_back(b);
        } else if (b <= 0xBF || b > 0xF4) {
            // Stray continuation byte or no valid lead: dropped.
        } else if (b <= 0xC1) {
            if (type != UTF8_STANDARD) {
                expected = 1;
                value = b & 0x1F;
            }
        } else if (b <= 0xDF) {
            expected = 1;
            value = b & 0x1F;
        } else if (b <= 0xEF) {
            expected = 2;
            value = b & 0x0F;
        } else {
            expected = 3;
            value = b & 0x07;
        }
    }
    return out;
}

}  // namespace zor::base
