#include "zor/webapi/xmlbeansxx/TextUtils.h"

#include <atomic>
#include <cstdio>
#include <locale>
#include <sstream>

namespace xmlbeansxx {

namespace {

std::atomic<int> g_precision{6};

template <class T>
std::string formatFloating(T value, int precision) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (precision < 0) {
        out.precision(g_precision.load(std::memory_order_relaxed));
    } else {
        out << std::fixed;
        out.precision(precision);
    }
    out << value;
    return out.str();
}

// After one optional leading sign, digits and at most `points` points.
bool checkNumber(const std::string& text, int points) noexcept {
    if (text.empty()) {
        return false;
    }
    std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && points > 0) {
            --points;
        } else if (!TextUtils::isDigit(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string TextUtils::intToString(int value) {
    return std::to_string(value);
}

std::string TextUtils::mpzToString(const std::uint64_t& value) {
    return std::to_string(value);
}

std::string TextUtils::floatToString(float value, int precision) {
    return formatFloating(value, precision);
}

std::string TextUtils::doubleToString(double value, int precision) {
    return formatFloating(value, precision);
}

std::string TextUtils::longDoubleToString(long double value, int precision) {
    return formatFloating(value, precision);
}

std::string TextUtils::mpfToString(const long double& value, int precision) {
    return longDoubleToString(value, precision);
}

int TextUtils::getPrecision() noexcept {
    return g_precision.load(std::memory_order_relaxed);
}

void TextUtils::setPrecision(int precision) noexcept {
    g_precision.store(precision, std::memory_order_relaxed);
}

std::string TextUtils::ptrToString(const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return buffer;
}

std::string TextUtils::collapse(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isWhite(text[begin])) {
        ++begin;
    }
    while (end > begin && isWhite(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string TextUtils::exchangeEntities(const std::string& /*text*/, EscapeFlags /*flags*/) {
    return std::string();
}

std::string TextUtils::exchangeEntitiesWithCDATA(const std::string& text) {
    return "<![CDATA[" + text + "]]>";
}

bool TextUtils::checkInteger(const std::string& text) noexcept {
    return checkNumber(text, 0);
}

bool TextUtils::checkDecimal(const std::string& text) noexcept {
    return checkNumber(text, 1);
}

bool TextUtils::areDigits(const std::string& text) noexcept {
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

bool TextUtils::checkDate(const std::string& text) noexcept {
    if (text.size() != 10) {
        return false;
    }
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : !isDigit(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace xmlbeansxx
