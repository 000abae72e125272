#include "zor/sip/SipValues.h"

#include <climits>
#include <iterator>
#include <memory>
#include <vector>

#include "zor/base/StringUtils.h"
#include "zor/net/inet_address.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

using zor::sip::LineScanner;
using zor::sip::ScanPattern;

namespace {

[[noreturn]] void Fail(SipParsingException::ExceptionType type, const LineScanner& scanner) {
    throw SipParsingException(type, scanner);
}

// Decimal digits of a capture, modulo 2^32.
std::uint32_t DigitsValue(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

// ---------------------------------------------------------------- SipToken

void SipToken::Scan(LineScanner& scanner) {
    m_sText = scanner.nextToken().ToString();
}

void SipToken::Print(SipPrinter& printer) const {
    printer << m_sText;
}

// ---------------------------------------------------------------- SipMethod

namespace {

struct MethodName {
    const char* name;
    SipMethod::Method code;
    const char* pattern = name;
};

// The order in which the names are tried as literals.
constexpr MethodName kMethodOrder[] = {
    {"ACK", SipMethod::ACK},         {"BYE", SipMethod::BYE},
    {"CANCEL", SipMethod::CANCEL},   {"INVITE", SipMethod::INVITE},
    {"OPTIONS", SipMethod::OPTIONS}, {"REGISTER", SipMethod::REGISTER},
    {"INFO", SipMethod::INFO},       {"MESSAGE", SipMethod::MESSAGE},
    {"PUBLISH", SipMethod::PUBLISH}, {"SUBSCRIBE", SipMethod::SUBSCRIBE},
    {"NOTIFY", SipMethod::NOTIFY},   {"BENOTIFY", SipMethod::BENOTIFY},
    {"REFER", SipMethod::REFER},     {"SERVICE", SipMethod::SERVICE},
};

// Handles of a table's patterns, in its order.
template <std::size_t N, typename T>
std::vector<std::unique_ptr<ScanPattern>> PatternsOf(const T (&table)[N]) {
    std::vector<std::unique_ptr<ScanPattern>> patterns;
    for (const T& entry : table) {
        patterns.push_back(std::make_unique<ScanPattern>(entry.pattern));
    }
    return patterns;
}

const char* MethodNameOf(SipMethod::Method code) {
    for (const auto& m : kMethodOrder) {
        if (m.code == code) {
            return m.name;
        }
    }
    return nullptr;
}

}  // namespace

void SipMethod::Scan(LineScanner& scanner, bool allowExtension) {
    static const auto patterns = PatternsOf(kMethodOrder);
    for (std::size_t k = 0; k < std::size(kMethodOrder); ++k) {
        const MethodName& m = kMethodOrder[k];
        // scanner.match(m.name), without reading a name whose first byte is
        // not there (the SP skipping stays as it was).
        const bool skip = scanner.GetAutoSkipLWS();
        if (skip) {
            scanner.skipLWS();
        }
        const bool matched = scanner.Peek() == m.name[0] && scanner.doMatch(*patterns[k]);
        if (skip) {
            scanner.skipLWS();
        }
        if (matched) {
            m_nMethod = m.code;
            m_sText.clear();
            return;
        }
    }
    zor::base::SubString token = scanner.nextToken();
    m_nMethod = EXTENSION;
    m_sText = token.ToString();
    if (!allowExtension) {
        Fail(SipParsingException::UnsupportedMethod, scanner);
    }
}

std::string SipMethod::GetToken() const {
    if (const char* name = MethodNameOf(m_nMethod)) {
        return name;
    }
    return m_sText.empty() ? std::string("??????") : m_sText;
}

void SipMethod::Print(SipPrinter& printer) const {
    printer << GetToken();
}

bool SipMethod::operator==(const SipMethod& other) const {
    if (m_nMethod != other.m_nMethod) {
        return false;
    }
    return m_nMethod != EXTENSION || m_sText == other.m_sText;
}

// ---------------------------------------------------------------- SipProtocol

void SipProtocol::Scan(LineScanner& scanner, bool acceptOther) {
    static const ScanPattern kSip("SIP");
    static const ScanPattern kVersion("2\\.0");
    if (scanner.match(kSip, true)) {
        m_nName = NAME_SIP;
    } else {
        scanner.nextToken();
        if (!acceptOther) {
            Fail(SipParsingException::UnsupportedProtocol, scanner);
        }
        m_nName = NAME_OTHER;
    }
    scanner.skip("/");
    if (scanner.match(kVersion)) {
        m_nVersion = VERSION_2_0;
    } else {
        scanner.nextToken();
        if (!acceptOther) {
            Fail(SipParsingException::UnsupportedVersion, scanner);
        }
        m_nVersion = VERSION_OTHER;
    }
}

void SipProtocol::Print(SipPrinter& printer) const {
    if (m_nName == NAME_SIP) {
        printer << "SIP";
    }
    printer << "/";
    if (m_nVersion == VERSION_2_0) {
        printer << "2.0";
    }
}

// ---------------------------------------------------------------- SipTransportType

void SipTransportType::Scan(LineScanner& scanner, bool ignoreCase, bool allowExtension) {
    static constexpr struct {
        const char* name;
        Type type;
        const char* pattern = name;
    } kNames[] = {{"udp", UDP}, {"tcp", TCP}, {"tls", TLS}};
    static const auto patterns = PatternsOf(kNames);
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        const auto& n = kNames[k];
        if (scanner.match(*patterns[k], ignoreCase)) {
            m_nType = n.type;
            m_sText.clear();
            return;
        }
    }
    zor::base::SubString token = scanner.nextToken();
    if (!allowExtension) {
        Fail(SipParsingException::UnsupportedTransport, scanner);
    }
    m_nType = EXTENSION;
    m_sText = token.ToString();
}

std::string SipTransportType::get_token(bool upper) const {
    switch (m_nType) {
        case UDP:
            return upper ? "UDP" : "udp";
        case TCP:
            return upper ? "TCP" : "tcp";
        case TLS:
            return upper ? "TLS" : "tls";
        case EXTENSION:
            return upper ? zor::base::toUpper(m_sText) : m_sText;
        default:
            return "???";
    }
}

void SipTransportType::Print(SipPrinter& printer, bool upper) const {
    printer << get_token(upper);
}

bool SipTransportType::operator==(const SipTransportType& other) const {
    if (m_nType != other.m_nType) {
        return false;
    }
    return m_nType != EXTENSION || m_sText == other.m_sText;
}

// ---------------------------------------------------------------- SipUserType

void SipUserType::Scan(LineScanner& scanner, bool allowOther) {
    if (scanner.match("ip")) {
        m_nType = IP;
    } else if (scanner.match("phone")) {
        m_nType = PHONE;
    } else if (scanner.match("dialedDigits")) {
        m_nType = DIALED_DIGITS;
    } else {
        scanner.nextToken();
        if (!allowOther) {
            Fail(SipParsingException::UnsupportedUserType, scanner);
        }
        m_nType = OTHER;
    }
}

void SipUserType::Print(SipPrinter& printer) const {
    switch (m_nType) {
        case IP:
            printer << "ip";
            break;
        case PHONE:
            printer << "phone";
            break;
        case DIALED_DIGITS:
            printer << "dialedDigits";
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- SipHost

namespace {

// hostname | IPv4address | "[" IPv6reference "]" | bare IPv6 address. Groups:
// 0 host name, 1 IPv4, 2 bracketed IPv6, 3 bare IPv6.
// A label (RFC 3261 domainlabel / toplabel: alphanum, or alphanum
// *(alphanum / "-") alphanum) is written as alphanum *(*"-" alphanum): the
// same strings, but each byte leaves one way to go on, so the longest match
// is found without trying every place a label could end.
#define SIP_HOSTNAME "(*[0-9a-zA-Z](*-*[0-9a-zA-Z])*\\.)*[a-zA-Z](*-*[0-9a-zA-Z])*\\.?"
#define SIP_IPV4 "\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}"
#define SIP_IPV6_BODY                                                                         \
    "(*[0-9a-fA-F]{1,4}(*:[0-9a-fA-F]{1,4})*|[0-9a-fA-F]{1,4}(*:[0-9a-fA-F]{1,4})*::(*[0-9a-" \
    "fA-F]{1,4}(*:[0-9a-fA-F]{1,4})*)?|::(*[0-9a-fA-F]{1,4}(*:[0-9a-fA-F]{1,4})*)?)"
#define SIP_IPV6_INSIDE SIP_IPV6_BODY "(*:\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})?"

constexpr const char* kHostPattern =
    "(" SIP_HOSTNAME ")|(" SIP_IPV4 ")|\\[(" SIP_IPV6_INSIDE ")\\]|(" SIP_IPV6_BODY ")";
// Where a port may follow: "cafe:5060" is a name and a port, not an address.
constexpr const char* kHostPortPattern =
    "(" SIP_HOSTNAME ")|(" SIP_IPV4 ")|\\[(" SIP_IPV6_INSIDE ")\\]";

// The alternatives one by one, without groups: the automaton's longest end
// is then the whole answer, where the groups would need a walk. The group
// the pattern reports is that of the first alternative reaching the longest
// end, so the longest alternative wins and the earlier one of equally long
// ones. An alternative that cannot match the rest is not tried.
struct HostAlternative {
    const char* pattern;
    SipHost::Type type;
    bool (*mayMatch)(std::string_view rest);
    // Bytes the brackets add around the host text.
    std::size_t brackets;
};

bool IsDigitByte(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetterByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A host name's last label starts with a letter, and a host name is made of
// letters, digits, "-" and ".": one needs a letter before any other byte.
bool MayBeHostName(std::string_view rest) {
    if (rest.empty() || !(IsDigitByte(rest[0]) || IsLetterByte(rest[0]))) {
        return false;
    }
    for (const char c : rest) {
        if (IsLetterByte(c)) {
            return true;
        }
        if (!IsDigitByte(c) && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

bool MayBeIPv4(std::string_view rest) {
    return !rest.empty() && IsDigitByte(rest[0]);
}

bool MayBeIPv6Reference(std::string_view rest) {
    return !rest.empty() && rest[0] == '[';
}

bool MayBeIPv6(std::string_view rest) {
    if (rest.empty()) {
        return false;
    }
    const char c = rest[0];
    return IsDigitByte(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':';
}

constexpr HostAlternative kHostAlternatives[] = {
    {SIP_HOSTNAME, SipHost::HOSTNAME, MayBeHostName, 0},
    {SIP_IPV4, SipHost::IPV4, MayBeIPv4, 0},
    {"\\[(*" SIP_IPV6_INSIDE ")\\]", SipHost::IPV6, MayBeIPv6Reference, 1},
    {SIP_IPV6_BODY, SipHost::IPV6, MayBeIPv6, 0},
};

#undef SIP_HOSTNAME
#undef SIP_IPV4
#undef SIP_IPV6_BODY
#undef SIP_IPV6_INSIDE

}  // namespace

SipHost::SipHost(const zor::net::inet_address& address) {
    set(address);
}

void SipHost::set(const zor::net::inet_address& address) {
    m_nType = address.is_v4() ? IPV4 : IPV6;
    m_sHost = address.to_address_string();
}

bool SipHost::IsLoopback() const {
    if (m_nType == HOSTNAME) {
        return SipUtils::EqualIgnoreCase(m_sHost, "localhost") ||
               SipUtils::EqualIgnoreCase(m_sHost, "localhost.");
    }
    bool error = false;
    const auto address = zor::net::inet_address::from_string(m_sHost, error);
    return m_nType != NONE && address && address->is_loopback();
}

bool SipHost::Match(LineScanner& scanner, bool allowBareIPv6) {
    // scanner.match(allowBareIPv6 ? kHostPattern : kHostPortPattern) with
    // the host read from its groups, by the alternatives (see above).
    const bool skip = scanner.GetAutoSkipLWS();
    if (skip) {
        scanner.skipLWS();
    }
    const std::string_view rest = scanner.GetRest().view();
    const std::size_t count = allowBareIPv6 ? 4 : 3;
    const HostAlternative* best = nullptr;
    std::size_t bestLength = 0;
    const HostAlternative* last = nullptr;
    static const auto patterns = PatternsOf(kHostAlternatives);
    for (std::size_t k = 0; k < count; ++k) {
        const HostAlternative& alt = kHostAlternatives[k];
        if (!alt.mayMatch(rest)) {
            continue;
        }
        last = &alt;
        if (scanner.doMatch(*patterns[k], false, false)) {
            const std::size_t length = scanner.GetMatch().length;
            if (best == nullptr || length > bestLength) {
                best = &alt;
                bestLength = length;
            }
        }
    }
    if (best == nullptr) {
        // Failed as the whole pattern fails (its text is the one a
        // SipParsingException of the caller reports).
        scanner.doMatch(allowBareIPv6 ? kHostPattern : kHostPortPattern);
        if (skip) {
            scanner.skipLWS();
        }
        return false;
    }
    if (best != last) {
        // The winner's match becomes the scanner's last one.
        scanner.doMatch(*patterns[static_cast<std::size_t>(best - kHostAlternatives)], false,
                        false);
    }
    const zor::base::SubString match = scanner.GetMatch();
    m_nType = best->type;
    m_sHost.assign(match.data() + best->brackets, match.length - 2 * best->brackets);
    scanner.SetPosition(scanner.GetPosition() + match.length);
    if (skip) {
        scanner.skipLWS();
    }
    return true;
}

void SipHost::Scan(LineScanner& scanner, bool allowBareIPv6) {
    if (!Match(scanner, allowBareIPv6)) {
        Fail(SipParsingException::HostExpected, scanner);
    }
}

void SipHost::Print(SipPrinter& printer) const {
    if (m_nType == IPV6) {
        printer << "[" << m_sHost << "]";
    } else {
        printer << m_sHost;
    }
}

bool SipHost::operator==(const SipHost& other) const {
    if (m_nType != other.m_nType) {
        return false;
    }
    return m_nType == NONE || SipUtils::EqualIgnoreCase(m_sHost, other.m_sHost);
}

// ---------------------------------------------------------------- SipPort

void SipPort::Scan(LineScanner& scanner) {
    if (!scanner.match(":")) {
        return;
    }
    std::uint32_t value = scanner.nextInt();
    m_nPort = value > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
    if (value < 1 || value > 65535) {
        Fail(SipParsingException::PositivePortExpected, scanner);
    }
}

void SipPort::Print(SipPrinter& printer) const {
    if (m_nPort >= 1) {
        printer << ":" << m_nPort;
    }
}

int SipPort::GetDefaultPort(const SipTransportType& transport) {
    return transport.m_nType == SipTransportType::TLS ? 5061 : 5060;
}

bool SipPortEqual(const SipPort& a, const SipPort& b) {
    const int defaultPort = SipPort::GetDefaultPort(SipTransportType(SipTransportType::UDP));
    const int pa = a.m_nPort < 1 ? defaultPort : a.m_nPort;
    const int pb = b.m_nPort < 1 ? defaultPort : b.m_nPort;
    return pa == pb;
}

// ---------------------------------------------------------------- SipGenericParam

SipGenericParam SipGenericParam::Quoted(std::string name, std::string value) {
    SipGenericParam p(std::move(name));
    p.m_nKind = QUOTED;
    p.m_sQuoted = std::move(value);
    return p;
}

void SipGenericParam::Scan(LineScanner& scanner) {
    std::string name = scanner.nextToken().ToString();
    ScanAfterName(name, scanner);
}

void SipGenericParam::ScanAfterName(const std::string& name, LineScanner& scanner) {
    m_sName = name;
    m_sToken.clear();
    m_sQuoted.clear();
    m_nKind = NO_VALUE;
    if (!scanner.match("=")) {
        return;
    }
    if (scanner.matchQuotedString()) {
        m_nKind = QUOTED;
        m_sQuoted = SipUtils::Unquote(scanner.GetMatch().ToString());
    } else if (scanner.matchToken()) {
        m_nKind = TOKEN;
        m_sToken = scanner.GetMatch().ToString();
    } else {
        Fail(SipParsingException::GenericParamValueExpected, scanner);
    }
}

void SipGenericParam::Print(SipPrinter& printer) const {
    printer << m_sName;
    if (m_nKind == TOKEN) {
        printer << "=" << m_sToken;
    } else if (m_nKind == QUOTED) {
        printer << "=" << SipUtils::Quote(m_sQuoted);
    }
}

const std::string& SipGenericParam::GetValue() const {
    static const std::string kEmpty;
    switch (m_nKind) {
        case TOKEN:
            return m_sToken;
        case QUOTED:
            return m_sQuoted;
        default:
            return kEmpty;
    }
}

void SipGenericParam::clear() {
    m_sName.clear();
    m_nKind = NO_VALUE;
    m_sToken.clear();
    m_sQuoted.clear();
}

bool SipGenericParam::operator==(const SipGenericParam& other) const {
    return m_sName == other.m_sName && m_nKind == other.m_nKind &&
           SipUtils::EqualIgnoreCase(m_sToken, other.m_sToken) && m_sQuoted == other.m_sQuoted;
}

const SipGenericParam* SipGenericParam::FindByName(const std::vector<SipGenericParam>& params,
                                                   const std::string& name) {
    for (const auto& p : params) {
        if (p.m_sName == name) {
            return &p;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- SipOtherParam

namespace {

// uri-parameter characters (RFC 3261 25.1 paramchar): param-unreserved,
// unreserved and escaped.
#define SIP_PARAMCHAR "(*[\\[\\]/:&+$[:sip-unreserved:]\\-_.!~*'()]|%[0-9a-fA-F][0-9a-fA-F])"
constexpr const char* kOtherParamPattern = "(" SIP_PARAMCHAR "+)(*=(" SIP_PARAMCHAR "+))?";
#undef SIP_PARAMCHAR
constexpr const char* kOtherParamAllowed = "[\\[\\]/:&+$[:sip-unreserved:]\\-_.!~*'()]+";

}  // namespace

bool SipOtherParam::Scan(LineScanner& scanner) {
    if (!scanner.match(kOtherParamPattern)) {
        return false;
    }
    m_sName = SipUtils::Unescape(scanner.GetCapture(0).ToString());
    m_sValue = scanner.CaptureSpans(1) > 0 ? SipUtils::Unescape(scanner.GetCapture(1).ToString())
                                           : std::string();
    return true;
}

void SipOtherParam::Print(SipPrinter& printer) const {
    printer << SipUtils::Escape(kOtherParamAllowed, m_sName);
    if (!m_sValue.empty()) {
        printer << "=" << SipUtils::Escape(kOtherParamAllowed, m_sValue);
    }
}

// ---------------------------------------------------------------- SipCallID

void SipCallID::SetIdAtHost(const std::string& id, const std::string& host) {
    m_sText = host.empty() ? id : id + "@" + host;
}

void SipCallID::Scan(LineScanner& scanner) {
    m_sText = scanner.nextWord().ToString();
    if (scanner.match("@")) {
        m_sText += "@";
        m_sText += scanner.nextWord().ToString();
    }
}

void SipCallID::Print(SipPrinter& printer) const {
    printer << m_sText;
}

// ---------------------------------------------------------------- SipQValue

void SipQValue::Scan(LineScanner& scanner) {
    if (!scanner.match("(*0(*\\.(\\d{0,3})))|(1(*\\.0{0,3}))")) {
        Fail(SipParsingException::QValueExpected, scanner);
    }
    if (scanner.CaptureSpans(1) > 0) {
        m_nValue = 1000;
        return;
    }
    const std::string_view digits = scanner.GetCapture(0).view();
    int value = static_cast<int>(DigitsValue(digits));
    for (std::size_t n = digits.size(); n < 3; ++n) {
        value *= 10;
    }
    m_nValue = value;
}

void SipQValue::Print(SipPrinter& printer) const {
    if (m_nValue >= 1000) {
        printer << "1.000";
    } else {
        printer << "0." << SipPrinter::NextDigits(3) << m_nValue;
    }
}

// ---------------------------------------------------------------- SipCSeq

void SipCSeq::Scan(LineScanner& scanner) {
    m_nNumber = scanner.nextInt();
    m_bPresent = true;
}

void SipCSeq::Print(SipPrinter& printer) const {
    printer << static_cast<unsigned>(m_nNumber);
}

// ---------------------------------------------------------------- SipExtension

const char* const SipExtension::EXTENSION_NOREFERSUB = "norefersub";
const char* const SipExtension::EXTENSION_MS_COM_AUTOEXTEND = "com.microsoft.autoextend";
const char* const SipExtension::EXTENSION_MS_BE_NOTIFY = "ms-benotify";
const char* const SipExtension::EXTENSION_MS_PIGGYBACK_FIRST_NOTIFY = "ms-piggyback-first-notify";
const char* const SipExtension::EXTENSION_GEOLOCATION = "geolocation";

void SipExtension::Scan(LineScanner& scanner) {
    m_sTag = scanner.nextToken().ToString();
}

void SipExtension::Print(SipPrinter& printer) const {
    printer << m_sTag;
}

// ---------------------------------------------------------------- SipProduct

SipProduct* SipProduct::Match(LineScanner& scanner) {
    if (!scanner.matchToken()) {
        return nullptr;
    }
    auto product = std::make_unique<SipProduct>();
    product->m_sProduct = SipUtils::Unescape(scanner.GetMatch().ToString());
    if (scanner.match("/")) {
        product->m_sVersion = SipUtils::Unescape(scanner.nextToken().ToString());
    }
    return product.release();
}

void SipProduct::Print(SipPrinter& printer) const {
    printer << SipUtils::Escape("[[:sip-token:]]+", m_sProduct);
    if (!m_sVersion.empty()) {
        printer << "/" << SipUtils::Escape("[[:sip-token:]]+", m_sVersion);
    }
}

std::string SipProduct::ToString() const {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer);
    return printer.TakeText();
}

// ---------------------------------------------------------------- SipTimestamp

bool SipTimestamp::Match(LineScanner& scanner) {
    if (!scanner.match("(\\d+)(*\\.(\\d*))?|\\.(\\d+)")) {
        return false;
    }
    const std::uint32_t seconds =
        scanner.CaptureSpans(0) > 0 ? DigitsValue(scanner.GetCapture(0).view()) : 0;
    std::string_view fraction;
    if (scanner.CaptureSpans(1) > 0) {
        fraction = scanner.GetCapture(1).view();
    } else if (scanner.CaptureSpans(2) > 0) {
        fraction = scanner.GetCapture(2).view();
    }
    std::uint32_t micro = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        micro = micro * 10u +
                (i < fraction.size() ? static_cast<std::uint32_t>(fraction[i] - '0') : 0u);
    }
    m_sText = scanner.GetMatch().ToString();
    m_Time.SetTimeMicroseconds(seconds, micro);
    return true;
}

void SipTimestamp::Scan(LineScanner& scanner) {
    if (!Match(scanner)) {
        Fail(SipParsingException::TimestampExpected, scanner);
    }
}

void SipTimestamp::SetTime(const zor::base::NtpTime& time) {
    m_Time = time;
    std::uint32_t micro = time.Microseconds();
    if (micro > 999999) {
        micro = 999999;
    }
    m_sText = zor::base::stringprintf("%u.%06u", time.seconds, micro);
}

void SipTimestamp::Print(SipPrinter& printer) const {
    printer << m_sText;
}
