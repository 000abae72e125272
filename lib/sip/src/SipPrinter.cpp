#include "zor/sip/SipPrinter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr int kMaxLongDigits = 47;
constexpr int kMaxIntDigits = 17;

}  // namespace

SipPrinter& SipPrinter::operator<<(char const* text) {
    if (text != nullptr) {
        for (; *text != '\0'; ++text) {
            *this << *text;
        }
    }
    return *this;
}

SipPrinter& SipPrinter::write(char const* text) {
    return *this << text;
}

SipPrinter& SipPrinter::operator<<(std::string const& text) {
    for (char c : text) {
        *this << c;
    }
    return *this;
}

SipPrinter& SipPrinter::operator<<(EndOfLine) {
    return write("\r\n");
}

SipPrinter& SipPrinter::operator<<(NextDigits n) {
    m_nNextDigits = n.digits;
    return *this;
}

namespace {

// Decimal digits of `value`, zero-padded on the left to `width` digits
// clamped to `maxWidth`, as printf's "%0*lu" writes them. `buf` holds
// maxWidth + 1 bytes, and maxWidth is at least the longest value.
template <class T>
void Format(char* buf, T value, int width, int maxWidth) {
    char digits[24];
    const int n =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    const int pad = std::max(std::clamp(width, 0, maxWidth) - n, 0);
    std::memset(buf, '0', static_cast<std::size_t>(pad));
    std::memcpy(buf + pad, digits, static_cast<std::size_t>(n));
    buf[pad + n] = '\0';
}

}  // namespace

SipPrinter& SipPrinter::operator<<(unsigned long value) {
    // 47 digits (more than any value has) and the terminator.
    char buf[kMaxLongDigits + 1];
    Format(buf, value, m_nNextDigits, kMaxLongDigits);
    m_nNextDigits = 0;
    return write(buf);
}

SipPrinter& SipPrinter::operator<<(unsigned int value) {
    // 17 digits (more than any value has) and the terminator.
    char buf[kMaxIntDigits + 1];
    Format(buf, value, m_nNextDigits, kMaxIntDigits);
    m_nNextDigits = 0;
    return write(buf);
}

SipPrinter& SipPrinter::operator<<(int value) {
    if (value < 0) {
        write("-");
        // The magnitude of the most negative int still fits in unsigned.
        return *this << (0u - static_cast<unsigned int>(value));
    }
    return *this << static_cast<unsigned int>(value);
}

SipPrinter& SipStringPrinter::operator<<(char const* text) {
    if (text != nullptr) {
        m_sText += text;
    }
    return *this;
}

SipPrinter& SipStringPrinter::operator<<(std::string const& text) {
    m_sText += text;
    return *this;
}

SipPrinter& SipStringPrinter::operator<<(char c) {
    m_sText += c;
    return *this;
}

std::string SipStringPrinter::TakeText() {
    std::string out = std::move(m_sText);
    m_sText.clear();
    return out;
}
