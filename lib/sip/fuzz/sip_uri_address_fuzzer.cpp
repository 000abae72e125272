// Fuzzes the URI and address readers: the whole-text parsers (SIP URI, any
// URI, address) and, as header lines read them, tagged addresses, contacts
// and Via. Whatever is accepted must print to a text that reads back, prints
// the same again and compares equal.
//
// The first byte picks the reader; the rest is the text.
//
// Not round-tripped: texts with DEL or the bytes 0xFE and 0xFF (quoting
// leaves them bare, and a quoted string admits none of them), and, for the
// header readers, CR and LF (a header line holds none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipVia.h"

using zor::sip::LineScanner;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Two other parameters of one name make a URI unequal to itself (each is
// compared with the first of that name), so equality is checked only
// without them.
bool HasDuplicateNames(const SipURLBase* url) {
    if (url == nullptr || !url->IsSipURL()) {
        return false;
    }
    const auto& params = static_cast<const SipURL*>(url)->m_OtherParams;
    for (std::size_t i = 0; i < params.size(); ++i) {
        for (std::size_t j = i + 1; j < params.size(); ++j) {
            if (SipUtils::EqualIgnoreCase(params[i].m_sName, params[j].m_sName)) {
                return true;
            }
        }
    }
    return false;
}

bool RoundTrips(const std::string& text, bool headerLine) {
    for (unsigned char c : text) {
        if (c == 0x7F || c == 0xFE || c == 0xFF || (headerLine && (c == '\r' || c == '\n'))) {
            return false;
        }
    }
    return true;
}

// A whole text is read with its white-space runs folded to one SP, also
// inside quoted strings, so a display name that unquoting left with two
// spaces in a row reads back with one.
std::string Folded(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t';
        if (space && !out.empty() && out.back() == ' ') {
            continue;
        }
        out += space ? ' ' : c;
    }
    return out;
}

// A header value read as the header scanner reads it; null unless the whole
// text was consumed.
template <class T>
std::unique_ptr<T> ScanHeaderValue(const std::string& text) {
    LineScanner scanner(text);
    scanner.m_bAutoSkipLWS = true;
    auto value = std::make_unique<T>();
    try {
        value->Scan(scanner);
    } catch (const SipParsingException&) {
        return nullptr;
    }
    return scanner.AtEnd() ? std::move(value) : nullptr;
}

void SipUri(const std::string& text) {
    std::string first;
    bool duplicates = false;
    {
        try {
            zor::sip::SipURLParser parser(text);
            first = parser.GetURL().ToString();
            duplicates = HasDuplicateNames(&parser.GetURL());
        } catch (const SipParsingException&) {
            return;
        }
    }
    if (!RoundTrips(text, false)) {
        return;
    }
    zor::sip::SipURLParser again(first);
    const std::string second = again.GetURL().ToString();
    Check(second == first);
    zor::sip::SipURLParser third(second);
    Check(duplicates || third.GetURL() == again.GetURL());
    Check(again.GetURL().IsEmpty() == third.GetURL().IsEmpty());
}

void AnyUri(const std::string& text) {
    std::string first;
    try {
        zor::sip::GeneralURLParser parser(text);
        first = parser.GetURL()->ToString();
    } catch (const SipParsingException&) {
        return;
    }
    if (!RoundTrips(text, false)) {
        return;
    }
    zor::sip::GeneralURLParser again(first);
    const std::string second = again.GetURL()->ToString();
    Check(second == first);
    zor::sip::GeneralURLParser third(second);
    Check(HasDuplicateNames(third.GetURL()) || *third.GetURL() == *again.GetURL());
}

void Address(const std::string& text) {
    std::string first;
    try {
        zor::sip::SipAddressParser parser(text);
        first = parser.GetAddress().ToString();
    } catch (const SipParsingException&) {
        return;
    }
    if (!RoundTrips(text, false)) {
        return;
    }
    zor::sip::SipAddressParser again(first);
    const std::string second = again.GetAddress().ToString();
    Check(second == Folded(first));
    zor::sip::SipAddressParser third(second);
    Check(HasDuplicateNames(third.GetAddress().GetURL()) ||
          third.GetAddress() == again.GetAddress());
    Check(third.GetAddress().m_sDisplayName == again.GetAddress().m_sDisplayName);
}

template <class T>
void HeaderValue(const std::string& text) {
    auto value = ScanHeaderValue<T>(text);
    if (!value || !RoundTrips(text, true)) {
        return;
    }
    const std::string first = value->ToString();
    auto again = ScanHeaderValue<T>(first);
    Check(again != nullptr);
    const std::string second = again->ToString();
    Check(second == first);
    auto third = ScanHeaderValue<T>(second);
    Check(third != nullptr && third->ToString() == second);
    if constexpr (std::is_same_v<T, SipVia>) {
        Check(third->Match(*again, true));
    } else {
        Check(HasDuplicateNames(third->GetURL()) || *third == *again);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0:
            SipUri(text);
            break;
        case 1:
            AnyUri(text);
            break;
        case 2:
            Address(text);
            break;
        case 3:
            HeaderValue<SipTaggedAddress>(text);
            break;
        case 4:
            HeaderValue<SipContact>(text);
            break;
        default:
            HeaderValue<SipVia>(text);
            break;
    }
    return 0;
}
