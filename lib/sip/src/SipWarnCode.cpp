#include "zor/sip/SipWarnCode.h"

#include <iterator>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

const SipWarnCode::Message SipWarnCode::m_Messages[] = {
    {0, "Unspecified"},
    {300, "Incompatible network protocol"},
    {301, "Incompatible network address format"},
    {302, "Incompatible transport protocol"},
    {303, "Incompatible bandwidth units"},
    {304, "Media type not available"},
    {305, "Incompatible media format"},
    {306, "Attribute not understood"},
    {307, "Session description parameter not understood"},
    {330, "Multicast not available"},
    {331, "Unicast not available"},
    {370, "Insufficient Bandwidth"},
    {380, "Use of SIPS is not permitted"},
    {381, "Use of SIPS is mandatory"},
    {399, ""},
};

const std::size_t SipWarnCode::m_nMessages = std::size(SipWarnCode::m_Messages);

const char* SipWarnCode::TextOf(Code code) {
    for (const Message& m : m_Messages) {
        if (m.code == code) {
            return m.text;
        }
    }
    return nullptr;
}

void SipWarnCode::SetCode(Code code) {
    m_nCode = code;
    if (const char* text = TextOf(code)) {
        m_sText = text;
    }
}

void SipWarnCode::Scan(zor::sip::LineScanner& scanner) {
    const std::uint32_t value = scanner.nextInt();
    if (value < 300 || value > 399) {
        throw SipParsingException(SipParsingException::IncorrectWarningCode, scanner);
    }
    SetCode(static_cast<Code>(value));
}

void SipWarnCode::Print(SipPrinter& printer) const {
    printer << SipPrinter::NextDigits(3) << m_nCode;
}
