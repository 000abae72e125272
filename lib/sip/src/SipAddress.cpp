/*
 * Reads, holds and prints SIP address values: an optional display name, an owned URL and a list of
 * parameters. Scan clears those three, reads either a bare URI or a name with a bracketed URI,
 * then calls ScanParameter once per ";". The tagged and contact types have their own ScanParameter
 * and PrintParameters, which keep the parameters they know in fields and pass the rest to the
 * SipAddress versions. Print writes the URL in brackets and leaves what follows to
 * PrintParameters.
 */
#include "zor/sip/SipAddress.h"

#include <memory>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

using zor::sip::LineScanner;

// ---------------------------------------------------------------- SipExpires

void SipExpires::Scan(LineScanner& scanner) {
    // A number is tried first, so 3600 is stored as seconds; other input must be a date in double
    // quotes. m_nKind tells which of the two values counts, and in the date case m_nSeconds keeps
    // its old value.
    std::uint32_t seconds = 0;
    if (scanner.matchInt(seconds)) {
        m_nKind = DELTA_SECONDS;
        m_nSeconds = seconds;
        return;
    }
    scanner.skip("\"");
    m_Date.Scan(scanner);
    scanner.skip("\"");
    m_nKind = DATE;
}

void SipExpires::Print(SipPrinter& printer) const {
    if (m_nKind == DELTA_SECONDS) {
        printer << static_cast<unsigned>(m_nSeconds);
    } else if (m_nKind == DATE) {
        printer << "\"";
        m_Date.Print(printer);
        printer << "\"";
    }
}

// ---------------------------------------------------------------- SipAddress

SipAddress::SipAddress(const SipURLBase& url, std::string displayName)
    : m_sDisplayName(std::move(displayName)), m_pURL(url.Clone()) {}

// The URL is held by pointer, so a copy clones it and the two addresses never share one. An unset
// URL stays unset.
SipAddress::SipAddress(const SipAddress& other)
    : m_sDisplayName(other.m_sDisplayName),
      m_pURL(other.m_pURL ? other.m_pURL->Clone() : nullptr),
      m_Params(other.m_Params) {}

SipAddress& SipAddress::operator=(const SipAddress& other) {
    if (this != &other) {
        m_sDisplayName = other.m_sDisplayName;
        m_pURL.reset(other.m_pURL ? other.m_pURL->Clone() : nullptr);
        m_Params = other.m_Params;
    }
    return *this;
}

// Gives null when no URL is set or it is of another kind; the cast relies on IsSipURL. The address
// keeps ownership, so the pointer dies with the next Scan or assignment.
const SipURL* SipAddress::GetSipURL() const {
    return m_pURL && m_pURL->IsSipURL() ? static_cast<const SipURL*>(m_pURL.get()) : nullptr;
}

SipURL* SipAddress::GetSipURL() {
    return m_pURL && m_pURL->IsSipURL() ? static_cast<SipURL*>(m_pURL.get()) : nullptr;
}

void SipAddress::Scan(LineScanner& scanner) {
    m_sDisplayName.clear();
    m_pURL.reset();
    m_Params.clear();

    // The first byte after the one SP a read skips: "<" and DQUOTE start
    // neither a URI nor a token display name, so those reads are left out.
    const std::string_view rest = scanner.GetRest().view();
    const std::size_t at = scanner.m_bAutoSkipLWS && !rest.empty() && rest[0] == ' ' ? 1 : 0;
    const char first = at < rest.size() ? rest[at] : '\0';
    const bool angle = first == '<';
    const bool quote = first == '"';

    // addr-spec: the URI's parameters are the address's.
    if (!angle && !quote) {
        // With no match m_pURL stays null, which sends control to the bracketed form below.
        m_pURL.reset(SipURLBase::Match(scanner, false));
    }
    if (!m_pURL) {
        // name-addr: [ display-name ] "<" URI ">"
        if (angle) {
            scanner.skip("<");
        } else if (!quote && scanner.match("((*[[:sip-token:]]+[ \t]+)*[[:sip-token:]]+)[ \t]*<")) {
            // The pattern has consumed the "<" as well. Its outer group ends on a token, so "Alice
            // Smith  <" gives "Alice Smith" without the trailing blanks.
            m_sDisplayName = scanner.GetCapture(0).ToString();
        } else if (scanner.matchQuotedString()) {
            m_sDisplayName = SipUtils::Unquote(scanner.GetMatch().ToString());
            static const zor::sip::ScanPattern kOpen("[ \t]*<");
            scanner.skip(kOpen);
        } else if (scanner.match("([^<]+)[ \t]*<")) {
            // Fallback for unquoted names with characters outside sip-token: everything up to "<"
            // is taken.
            m_sDisplayName = SipUtils::Unquote(scanner.GetCapture(0).ToString());
        } else {
            scanner.skip("<");
        }
        m_pURL.reset(SipURLBase::Scan(scanner, true));
        scanner.skip(">");
    }
    while (scanner.match(";")) {
        ScanParameter(scanner);
    }
}

// Brackets are written even if the address was read without them, which keeps address parameters
// apart from those of the URI: "sip:a@b;x=1" comes out as "<sip:a@b>;x=1".
void SipAddress::Print(SipPrinter& printer) const {
    if (!m_sDisplayName.empty()) {
        printer << SipUtils::Quote(m_sDisplayName) << " ";
    }
    printer << "<";
    if (m_pURL) {
        m_pURL->Print(printer);
    }
    printer << ">";
    PrintParameters(printer);
}

std::string SipAddress::ToString() const {
    if (!m_pURL) {
        return "[unset]";
    }
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer);
    return printer.TakeText();
}

// Only the URLs are compared, so addresses that differ in display name or parameters are equal.
// Two unset addresses are equal; a set and an unset one are not.
bool SipAddress::operator==(const SipAddress& other) const {
    if (!m_pURL || !other.m_pURL) {
        return !m_pURL && !other.m_pURL;
    }
    return *m_pURL == *other.m_pURL;
}

// Parameters are appended in reading order and duplicates are kept. Scanning into a local first
// means an exception adds no half-read entry.
void SipAddress::ScanParameter(LineScanner& scanner) {
    SipGenericParam param;
    param.Scan(scanner);
    m_Params.push_back(std::move(param));
}

void SipAddress::PrintParameters(SipPrinter& printer) const {
    for (const auto& p : m_Params) {
        printer << ";";
        p.Print(printer);
    }
}

// The text starts at the parameter name, without the ";" that Scan would have consumed.
void SipAddress::AddGenericParam(const std::string& text) {
    LineScanner scanner(text, nullptr);
    ScanParameter(scanner);
}

// Passes the parameter on as text, so it is parsed like one read from a message. The caller's
// object is emptied.
void SipAddress::AddGenericParam(SipGenericParam& param) {
    SipStringPrinter printer;
    printer.Reserve(4096);
    param.Print(printer);
    param.clear();
    AddGenericParam(printer.GetText());
}

// ---------------------------------------------------------------- SipTaggedAddress

void SipTaggedAddress::ScanParameter(LineScanner& scanner) {
    // The generic reader takes a name after any run of spaces, so "tag" is
    // looked for there too: else ";   tagx" would be read and print as
    // ";tagx", which is refused.
    while (scanner.doMatch(" ")) {
    }
    static const zor::sip::ScanPattern kTag("tag");
    if (scanner.match(kTag, true)) {
        scanner.skip("=");
        // The tag goes here and not into m_Params; a repeated tag replaces the earlier one.
        m_Tag.m_sText = scanner.nextToken().ToString();
    } else {
        SipAddress::ScanParameter(scanner);
    }
}

void SipTaggedAddress::PrintParameters(SipPrinter& printer) const {
    // The tag comes first wherever it stood in the input: ";x=1;tag=ab" prints as ";tag=ab;x=1".
    if (!m_Tag.empty()) {
        printer << ";tag=" << m_Tag.m_sText;
    }
    SipAddress::PrintParameters(printer);
}

// ---------------------------------------------------------------- SipContact

SipContact& SipContact::operator=(const SipAddress& address) {
    // The argument may be this very object seen as its base; the base part is then left alone, but
    // the contact fields below are still rebuilt.
    if (static_cast<const SipAddress*>(this) != &address) {
        SipAddress::operator=(address);
    }
    m_Q = SipQValue();
    m_Expires = SipExpires();
    m_nConferenceApiVersion = 0;
    for (const auto& p : m_Params) {
        // The version is recovered from the parameter names, and the first name that yields one
        // ends the loop.
        LineScanner scanner(p.m_sName, nullptr);
        try {
            if (searchAndUpdateConferenceApiVersion(scanner)) {
                break;
            }
        } catch (const SipParsingException&) {
            // A name with the prefix but no number carries no version.
        }
    }
    return *this;
}

void SipContact::ScanParameter(LineScanner& scanner) {
    static const zor::sip::ScanPattern kExpires("expires");
    if (scanner.match("q", true)) {
        scanner.skip("=");
        m_Q.Scan(scanner);
    } else if (scanner.match(kExpires, true)) {
        scanner.skip("=");
        m_Expires.Scan(scanner);
    } else {
        // Look at the name without moving the scanner, then read it as an
        // ordinary parameter.
        const std::size_t position = scanner.GetPosition();
        // The result is ignored because the parameter is stored either way. Keeping it in m_Params
        // lets it print again and lets operator= find the version later. Unlike there, an
        // exception for a missing number leaves this method.
        searchAndUpdateConferenceApiVersion(scanner);
        scanner.SetPosition(position);
        SipAddress::ScanParameter(scanner);
    }
}

void SipContact::PrintParameters(SipPrinter& printer) const {
    // A negative value means no q was given; zero is a real value and is printed.
    if (m_Q.m_nValue >= 0) {
        printer << ";q=";
        m_Q.Print(printer);
    }
    if (m_Expires.m_nKind != SipExpires::NONE) {
        printer << ";expires=";
        m_Expires.Print(printer);
    }
    SipAddress::PrintParameters(printer);
}

// Expects the scanner at the start of a parameter name. A name ending in "v12" after the prefix
// sets 12; without the prefix the field is untouched, and without a number the throw comes before
// the field changes.
bool SipContact::searchAndUpdateConferenceApiVersion(LineScanner& scanner) {
    if (!scanner.match("\\+com.zelvane.confapi.v", true)) {
        return false;
    }
    std::uint32_t version = 0;
    if (!scanner.matchInt(version)) {
        throw SipParsingException(SipParsingException::SdpEndOfMessage, scanner);
    }
    m_nConferenceApiVersion = version;
    return true;
}
