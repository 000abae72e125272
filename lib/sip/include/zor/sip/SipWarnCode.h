#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SipPrinter;
namespace zor::sip {
class LineScanner;
}

// The code of a Warning header with its default text.
class SipWarnCode {
public:
    using Code = std::int32_t;

    struct Message {
        Code code;
        const char* text;
    };

    SipWarnCode() = default;
    explicit SipWarnCode(Code code) { SetCode(code); }

    // The code; the table's text for a known code, else the text stays.
    void SetCode(Code code);
    // An integer (kind 9 without one); outside 300 to 399 kind 30.
    void Scan(zor::sip::LineScanner& scanner);
    // The code in three digits.
    void Print(SipPrinter& printer) const;

    Code GetCode() const { return m_nCode; }
    const std::string& GetText() const { return m_sText; }
    void SetText(const std::string& text) { m_sText = text; }

    // The table's text of a code, or null.
    static const char* TextOf(Code code);

    static const Message m_Messages[];
    static const std::size_t m_nMessages;

private:
    Code m_nCode = 0;
    std::string m_sText;
};
