#pragma once

#include <cstddef>
#include <string>

#include "zor/sip/SipWarnCode.h"

class SipPrinter;
namespace zor::sip {
class LineScanner;
}

// The status of a SIP response: code, class and reason phrase.
class SipStatusCode {
public:
    using Code = int;

    struct Message {
        Code code;
        const char* phrase;
    };

    SipStatusCode() = default;
    explicit SipStatusCode(Code code) { SetCode(code); }

    // Stores the code, its class and the code's default phrase (the class's
    // phrase for a code without its own). Any number is accepted.
    void SetCode(Code code);
    // An integer from 100 to 699 given to SetCode; kind 9 without digits,
    // kind 29 outside that range (the value keeps its contents then).
    void Scan(zor::sip::LineScanner& scanner);
    // The code, " ", the reason phrase.
    void Print(SipPrinter& printer) const;
    std::string ToString() const;

    Code GetCode() const { return m_nCode; }
    // 1 provisional ... 6 global failure.
    int GetClass() const { return m_nClass; }
    const std::string& GetReason() const { return m_sReason; }
    void SetReason(const std::string& reason) { m_sReason = reason; }

    // The warning a reply made from this status carries; code 0 for none.
    const SipWarnCode& GetWarning() const { return m_Warning; }
    void SetWarning(const SipWarnCode& warning) { m_Warning = warning; }

    bool IsProvisional() const { return m_nClass == 1; }
    bool IsSuccess() const { return m_nClass == 2; }
    bool IsFinal() const { return m_nClass >= 2; }

    // The class a code belongs to.
    static int ClassOf(Code code);
    // The default phrase of a code: its own row, else its class's phrase.
    static const char* DefaultPhrase(Code code);

    static const Message m_Messages[];
    static const std::size_t m_nMessages;
    // Indexed by class 1 to 6 (entry 0 unused).
    static const char* const m_TypeMessages[7];

private:
    int m_nClass = 0;
    Code m_nCode = 0;
    std::string m_sReason;
    SipWarnCode m_Warning;
};
