#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace xmlbeansxx {

// Conversions and checks behind the built-in simple types. Floating-point
// texts use the process-wide precision (6 significant digits unless set).
class TextUtils {
public:
    enum EscapeFlags { Normal = 0, Attribute = 1 };

    static std::string intToString(int value);
    static std::string mpzToString(const std::uint64_t& value);
    // A negative precision: the stream's default notation with getPrecision()
    // significant digits; otherwise fixed notation with that many decimals.
    static std::string floatToString(float value, int precision = -1);
    static std::string doubleToString(double value, int precision = -1);
    static std::string longDoubleToString(long double value, int precision = -1);
    static std::string mpfToString(const long double& value, int precision = -1);
    static int getPrecision() noexcept;
    static void setPrecision(int precision) noexcept;
    static std::string ptrToString(const void* pointer);
    static std::string boolToString(bool value) { return value ? "true" : "false"; }

    // Tab, line feed and space; carriage return is not white.
    static bool isWhite(char c) noexcept { return c == '\t' || c == '\n' || c == ' '; }
    // Without leading and trailing white (as isWhite); inner bytes unchanged.
    static std::string collapse(const std::string& text);

    // Escaping on output belongs to the document writer: this hook yields "".
    static std::string exchangeEntities(const std::string& text, EscapeFlags flags);
    // The text wrapped in one CDATA section, as it is.
    static std::string exchangeEntitiesWithCDATA(const std::string& text);

    // Not empty; an optional leading sign, then digits only (a lone sign
    // passes).
    static bool checkInteger(const std::string& text) noexcept;
    // As checkInteger, with at most one "." among the digits.
    static bool checkDecimal(const std::string& text) noexcept;
    static bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
    static bool areDigits(const std::string& text) noexcept;
    // Exactly DDDD-DD-DD; values are not range-tested.
    static bool checkDate(const std::string& text) noexcept;

    // The encoded text stays as it is (binary values are carried as text).
    static std::string base64Encode(const std::string& text) { return text; }
    static std::string base64Decode(const std::string& text) { return text; }
};

}  // namespace xmlbeansxx
