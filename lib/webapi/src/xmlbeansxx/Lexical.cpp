#include "Lexical.h"

#include <climits>
#include <locale>
#include <sstream>

namespace xmlbeansxx::detail {

std::uint64_t ReadUnsigned(const std::string& text) noexcept {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            overflow = true;
        } else {
            value = value * 10 + digit;
        }
    }
    if (overflow) {
        return UINT64_MAX;
    }
    return negative ? ~value + 1 : value;
}

long double ReadLongDouble(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    long double value = 0;
    in >> value;
    return in.fail() ? 0.0L : value;
}

int ScanFields(const std::string& text, const char* separators, int* fields, int count) noexcept {
    for (int f = 0; f < count; ++f) {
        fields[f] = 0;
    }
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (int f = 0; f < count; ++f) {
        if (f > 0) {
            const char separator = separators[f - 1];
            if (i >= n || text[i] != separator) {
                return f;
            }
            ++i;
        }
        while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
            ++i;
        }
        bool negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i >= n || text[i] < '0' || text[i] > '9') {
            return f;
        }
        long long value = 0;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (value <= INT_MAX) {
                value = value * 10 + (text[i] - '0');
            }
        }
        if (negative) {
            value = -value;
        }
        fields[f] = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    }
    return count;
}

}  // namespace xmlbeansxx::detail
