#pragma once

// Free string helpers of the engine (string_view forms: zor/base/Ascii.h).
// Case-insensitive operations fold only the ASCII letters ("C" locale): bytes
// 0x80-0xFF and wide characters outside ASCII compare as they are.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace zor::base {

// Returned by reference where an empty result is needed without allocating.
extern const std::string EMPTY_STRING;

bool charEqualIgnoreCase(char a, char b);
bool wcharEqualIgnoreCase(wchar_t a, wchar_t b);
bool equalIgnoreCase(const std::string& a, const std::string& b);
bool equalIgnoreCase(const std::wstring& a, const std::wstring& b);

std::string toUpper(const std::string& text);
std::string toLower(const std::string& text);

// First position of `needle` in `haystack`, ASCII case ignored; null when
// absent or when `haystack` is null, `haystack` itself when `needle` is null.
const char* strstri(const char* haystack, const char* needle);

// Forward search, ASCII case ignored; an empty needle is found in any
// non-empty text but not in an empty one.
bool contains_case_insensitive(const std::string& text, const std::string& needle);

bool beginsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);
bool beginsWithIgnoreCase(const std::string& text, const std::string& prefix);
bool endsWithIgnoreCase(const std::string& text, const std::string& suffix);

// Strips leading and trailing bytes that occur in `chars`.
std::string trim(const std::string& text, const char* chars = " \t\n\f\r");

// Strips U+0020 at both ends, then applies TrimInternalSpaces.
std::wstring TrimSpaces(const std::wstring& text);
// Collapses every run of white space to its first character and removes one
// white-space character directly before the first comma.
std::wstring TrimInternalSpaces(const std::wstring& text);

std::string itostr(std::int32_t value);
std::string utostr(std::uint32_t value);

// One signed 32-bit decimal number as `stream >> int` reads it (leading white
// space skipped, trailing text ignored). Throws std::exception when no number
// can be read or it does not fit.
std::int32_t ExtractInt(const std::string& text);

// Copy allocated with new[]; null for null.
char* Strdup(const char* text);

// printf into a std::string. Returns "error" when formatting fails; never
// throws for a bad conversion.
std::string stringprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same over an already started argument list (left untouched, copies are
// used), for other printf-style entry points.
std::string vstringprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Replaces every "$(NAME)" (NAME of ASCII letters and digits) by the value of
// the environment variable NAME, rescanning from the start after each
// replacement. Throws std::exception for an unset variable and once 500
// replacements are reached.
std::string SubstituteVariables(const std::string& text);

// The UTF-8 dialect of the two conversions below. Other values are valid
// (hence the fixed underlying type): they convert UTF-16 like UTF8_MODIFIED
// but write NUL as one zero byte, and read C0/C1 lead bytes like it.
enum UTF8Type : int {
    // Standard UTF-8; surrogate pairs become one four-byte sequence.
    UTF8_STANDARD = 0,
    // Every 16-bit unit encoded by itself; NUL written as C0 80.
    UTF8_MODIFIED = 1,
};

std::string UTF16VectorToUTF8String(const std::vector<std::uint16_t>& units, UTF8Type type);
std::vector<std::uint16_t> UTF8StringToUTF16Vector(const std::string& bytes, UTF8Type type);

}  // namespace zor::base
