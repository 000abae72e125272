/*
 * Holds a SIP status code together with its class and reason phrase. Scan checks the number and
 * passes it to SetCode, which derives the class and a default phrase from the tables here. Print
 * and ToString then write the code and the current phrase.
 */
#include "zor/sip/SipStatusCode.h"

#include <iterator>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

// DefaultPhrase searches this table from the top and takes the first match, so a code should
// appear once; the search itself does not depend on the sorting.
const SipStatusCode::Message SipStatusCode::m_Messages[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Request is being forwarded"},
    {182, "Request has been queued"},
    {183, "Call progress indication"},
    {199, "Early Dialog Terminated"},
    {200, "OK"},
    {202, "Accepted"},
    {300, "Multiple choices"},
    {301, "Recipient has moved permanently, new URL available"},
    {302, "Recipient has moved temporarily, new URL available"},
    {305, "Use proxy for this call"},
    {380, "The call was not successful, alternative service may be available"},
    {400, "Bad request"},
    {401, "User authentication required"},
    {402, "This costs bucks, you know"},
    {403, "Not authorized"},
    {404, "Recipient not found here"},
    {405, "Method not allowed"},
    {406, "Not acceptable"},
    {407, "Proxy authentication required"},
    {408, "Request has timed out"},
    {409, "Conflicting registration"},
    {410, "Recipient not found and never will be found here"},
    {411, "Length required"},
    {413, "Request entity too large"},
    {414, "Request URI too large"},
    {415, "Unsupported media type"},
    {420, "Unsupported extension"},
    {423, "Interval too brief"},
    {477, "Send failed"},
    {480, "Recipient is currently unavailable"},
    {481, "Call leg does not exist"},
    {482, "Forwarding loop detected"},
    {483, "Too many hops"},
    {484, "Address incomplete"},
    {485, "Address ambiguous, several possibilities exist"},
    {486, "Recipient is busy at this location (try another)"},
    {487, "Request has been terminated"},
    {488, "Not acceptable here"},
    {489, "Bad event"},
    {491, "Request pending"},
    {500, "Internal server error"},
    {501, "This functionality is not yet implemented"},
    {502, "Error in gateway reply"},
    {503, "Service temporarily unavailable"},
    {504, "The server has timed out"},
    {505, "SIP version not supported"},
    {600, "Recipient is busy everywhere"},
    {603, "Recipient has declined the call"},
    {604, "Recipient does not exist anywhere"},
    {606, "Not acceptable anywhere"},
};

const std::size_t SipStatusCode::m_nMessages = std::size(SipStatusCode::m_Messages);

// Indexed directly by the result of ClassOf, 1 to 6. The empty entry at index 0 only keeps the
// others in step with their class numbers.
const char* const SipStatusCode::m_TypeMessages[7] = {
    "", "Information", "Success", "Redirection", "Client error", "Server error", "Global failure",
};

// Codes outside the SIP range still land in the nearest class: anything below 200 gives 1 and
// anything from 600 up gives 6. The result is therefore a valid index into m_TypeMessages for
// every input.
int SipStatusCode::ClassOf(Code code) {
    if (code < 200) {
        return 1;
    }
    if (code < 300) {
        return 2;
    }
    if (code < 400) {
        return 3;
    }
    if (code < 500) {
        return 4;
    }
    if (code < 600) {
        return 5;
    }
    return 6;
}

// Code 486 is in the table and gets its own phrase. Code 499 is not, so ClassOf returns 4 and the
// phrase is "Client error".
const char* SipStatusCode::DefaultPhrase(Code code) {
    for (const Message& m : m_Messages) {
        if (m.code == code) {
            return m.phrase;
        }
    }
    return m_TypeMessages[ClassOf(code)];
}

// Code, class and phrase are set together so that they agree. Any earlier reason is overwritten,
// so a custom one must be set after this call.
void SipStatusCode::SetCode(Code code) {
    m_nCode = code;
    m_nClass = ClassOf(code);
    m_sReason = DefaultPhrase(code);
}

void SipStatusCode::Scan(zor::sip::LineScanner& scanner) {
    const std::uint32_t value = scanner.nextInt();
    // The range is checked on the scanned value before the cast to Code. 99 and 700 are refused,
    // and the object keeps its previous state because SetCode has not run yet.
    if (value < 100 || value > 699) {
        throw SipParsingException(SipParsingException::IncorrectStatusCode, scanner);
    }
    SetCode(static_cast<Code>(value));
}

void SipStatusCode::Print(SipPrinter& printer) const {
    printer << m_nCode << " " << m_sReason;
}

std::string SipStatusCode::ToString() const {
    SipStringPrinter printer;
    Print(printer);
    return printer.TakeText();
}
