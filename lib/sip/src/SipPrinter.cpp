#include "zor/sip/SipPrinter.h"

#include <algorithm>
#include <cstdio>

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

SipPrinter& SipPrinter::operator<<(unsigned long value) {
    // 47 digits and the terminator.
    char buf[kMaxLongDigits + 1];
    if (m_nNextDigits != 0) {
        const int width = std::clamp(m_nNextDigits, 0, kMaxLongDigits);
        std::snprintf(buf, sizeof buf, "%0*lu", width, value);
        m_nNextDigits = 0;
    } else {
        std::snprintf(buf, sizeof buf, "%lu", value);
    }
    return write(buf);
}

SipPrinter& SipPrinter::operator<<(unsigned int value) {
    char buf[kMaxIntDigits + 1];
    if (m_nNextDigits != 0) {
        const int width = std::clamp(m_nNextDigits, 0, kMaxIntDigits);
        std::snprintf(buf, sizeof buf, "%0*u", width, value);
        m_nNextDigits = 0;
    } else {
        std::snprintf(buf, sizeof buf, "%u", value);
    }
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
