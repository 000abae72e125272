#pragma once

#include <string>

// The one writer of SIP text. It writes exactly what it is given (no folding,
// quoting or escaping); it only knows how lines end and how numbers look.
class SipPrinter {
public:
    // Selects "\r\n".
    struct EndOfLine {};
    // Zero-pads the next number printed to `digits` digits.
    struct NextDigits {
        explicit NextDigits(int n) : digits(n) {}
        int digits;
    };

    SipPrinter() = default;
    SipPrinter(const SipPrinter&) = default;
    SipPrinter& operator=(const SipPrinter&) = default;
    virtual ~SipPrinter() = default;

    // Writes the characters one by one through the character operation.
    virtual SipPrinter& operator<<(char const* text);
    // The text operation the number operators write their digits through;
    // forwards to operator<<(char const*).
    virtual SipPrinter& write(char const* text);
    // Writes the characters one by one through the character operation.
    virtual SipPrinter& operator<<(std::string const& text);
    // Writes one character.
    virtual SipPrinter& operator<<(char c) = 0;

    SipPrinter& operator<<(EndOfLine);
    SipPrinter& operator<<(NextDigits n);
    // Decimal; zero-padded when next digits is set (at most 47 digits).
    SipPrinter& operator<<(unsigned long value);
    // Decimal; zero-padded when next digits is set (at most 17 digits).
    SipPrinter& operator<<(unsigned int value);
    // "-" and the magnitude for a negative value; padding as unsigned int.
    SipPrinter& operator<<(int value);

    int GetNextDigits() const { return m_nNextDigits; }

private:
    int m_nNextDigits = 0;
};

// A printer that collects the text in a string.
class SipStringPrinter : public SipPrinter {
public:
    SipStringPrinter() = default;

    using SipPrinter::operator<<;
    // Both text operations append the whole text at once; the output is the
    // same as character by character.
    SipPrinter& operator<<(char const* text) override;
    SipPrinter& operator<<(std::string const& text) override;
    SipPrinter& operator<<(char c) override;

    void Reserve(std::size_t n) { m_sText.reserve(n); }
    const std::string& GetText() const { return m_sText; }
    // Moves the text out; the printer is empty afterwards.
    std::string TakeText();

private:
    std::string m_sText;
};
