#include "zor/sip/SipURL.h"

#include <memory>
#include <string_view>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipUtils.h"

using zor::sip::LineScanner;
using zor::sip::ScanPattern;

namespace {

// userinfo = [ user [ ":" password ] ] "@" (RFC 3261 25.1).
// Read without groups, so the automaton's end is the whole answer: a user
// holds no ":" and a password no "@", so the match is the user, then ":" and
// the password when there is a ":", then the final "@".
constexpr const char* kUserinfoPattern =
    "(*[[:sip-unreserved:]&=+$,;?/]|%[0-9a-fA-F][0-9a-fA-F])*"
    "(*:(*[[:sip-unreserved:]&=+$,]|%[0-9a-fA-F][0-9a-fA-F])*)?@";
constexpr const char* kUserAllowed = "[[:sip-unreserved:]&=+$,;?/]+";
constexpr const char* kPasswordAllowed = "[[:sip-unreserved:]&=+$,]+";
// header = hname "=" hvalue.
constexpr const char* kHeaderPattern =
    "((*[[:sip-unreserved:]\\[\\]/?:+$]|%[0-9a-fA-F][0-9a-fA-F])+)="
    "((*[[:sip-unreserved:]\\[\\]/?:+$]|%[0-9a-fA-F][0-9a-fA-F])*)";
// absoluteURI of another scheme; the rest may not be empty.
constexpr const char* kGenericPattern =
    "([a-zA-Z][a-zA-Z0-9+\\-.]*):((*[[:uri-reserved:][:uri-unreserved:]]|%[0-9a-fA-F][0-9a-fA-F])+"
    ")";
constexpr const char* kGenericAllowed = "[[:uri-reserved:][:uri-unreserved:]]+";

// A URI is read without automatic white-space skipping; the caller's setting
// comes back afterwards, with the one SP it would have skipped.
class SkipGuard {
public:
    explicit SkipGuard(LineScanner& scanner)
        : m_Scanner(scanner), m_bSaved(scanner.m_bAutoSkipLWS) {
        scanner.m_bAutoSkipLWS = false;
    }
    ~SkipGuard() { m_Scanner.m_bAutoSkipLWS = m_bSaved; }
    // Normal end: restore and skip.
    void Finish() {
        m_Scanner.m_bAutoSkipLWS = m_bSaved;
        if (m_bSaved) {
            m_Scanner.skipLWS();
        }
    }
    SkipGuard(const SkipGuard&) = delete;
    SkipGuard& operator=(const SkipGuard&) = delete;

private:
    LineScanner& m_Scanner;
    bool m_bSaved;
};

// An other parameter that would be read back as a well-known one (or be
// refused, as user=foo is): the known readers need the name, "=" and, for
// ttl, a digit.
bool ReadsAsKnownParameter(const SipOtherParam& param) {
    if (param.m_sValue.empty()) {
        return false;
    }
    if (SipUtils::EqualIgnoreCase(param.m_sName, "ttl")) {
        return param.m_sValue[0] >= '0' && param.m_sValue[0] <= '9';
    }
    for (const char* known : {"transport", "user", "method", "maddr"}) {
        if (SipUtils::EqualIgnoreCase(param.m_sName, known)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- SipURLBase

bool SipURLBase::operator==(const SipURLBase& other) const {
    return SipUtils::CompareIgnoreCase(GetScheme(), other.GetScheme()) == 0 && IsEqualTo(other);
}

std::string SipURLBase::ToString() const {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer);
    return printer.TakeText();
}

SipURLBase* SipURLBase::Match(LineScanner& scanner, bool withParams) {
    if (SipURL* url = SipURL::Match(scanner, withParams)) {
        return url;
    }
    return SipGenericURL::Match(scanner);
}

SipURLBase* SipURLBase::Scan(LineScanner& scanner, bool withParams) {
    SipURLBase* url = Match(scanner, withParams);
    if (url == nullptr) {
        throw SipParsingException(SipParsingException::URIExpected, scanner);
    }
    return url;
}

// ---------------------------------------------------------------- SipURL

const SipMethod SipURL::g_DefaultMethod(SipMethod::INVITE);

SipURL* SipURL::Match(LineScanner& scanner, bool withParams) {
    // The SP before the URI is the caller's to skip, as every read skips it;
    // left there, a " sip:" would fail here and then read as a URI of some
    // other scheme called "sip".
    if (scanner.m_bAutoSkipLWS) {
        scanner.skipLWS();
    }
    SkipGuard guard(scanner);
    static const ScanPattern kSips("sips:");
    static const ScanPattern kSip("sip:");
    static const ScanPattern kQuestion("\\?");
    bool secure;
    if (scanner.match(kSips, true)) {
        secure = true;
    } else if (scanner.match(kSip, true)) {
        secure = false;
    } else {
        // Nothing read but the one SP before.
        return nullptr;
    }
    auto url = std::make_unique<SipURL>();
    url->m_bSecure = secure;
    ScanUserinfo(scanner, url->m_sUser, url->m_sPassword);
    url->m_Host.Scan(scanner, false);
    url->m_Port.Scan(scanner);
    if (withParams) {
        while (scanner.match(";")) {
            url->ScanParameter(scanner);
        }
    }
    if (scanner.match(kQuestion)) {
        url->ScanHeader(scanner);
        while (scanner.match("&")) {
            url->ScanHeader(scanner);
        }
    }
    guard.Finish();
    return url.release();
}

void SipURL::ScanUserinfo(LineScanner& scanner, std::string& user, std::string& password) {
    static const ScanPattern kUserinfo(kUserinfoPattern);
    if (!scanner.match(kUserinfo)) {
        return;
    }
    const std::string_view match = scanner.GetMatch().view();
    const std::string_view userinfo = match.substr(0, match.size() - 1);
    const std::size_t colon = userinfo.find(':');
    user = SipUtils::Unescape(std::string(userinfo.substr(0, colon)));
    if (colon != std::string_view::npos) {
        password = SipUtils::Unescape(std::string(userinfo.substr(colon + 1)));
    }
}

void SipURL::ScanParameter(LineScanner& scanner) {
    static const ScanPattern kTransport("transport=");
    static const ScanPattern kUser("user=");
    static const ScanPattern kMethod("method=");
    static const ScanPattern kMaddr("maddr=");
    static const ScanPattern kTtlName("ttl=");
    // "ttl=" is looked at before the engine reads the ttl pattern, which
    // every other parameter would cost; the look-ahead skips SP as that read
    // does, and nothing more when it matches.
    if (scanner.match(kTransport, true)) {
        m_Transport.Scan(scanner, true, true);
    } else if (scanner.match(kUser, true)) {
        m_UserType.Scan(scanner, false);
    } else if (scanner.match(kMethod, true)) {
        m_Method.Scan(scanner, false);
    } else if (scanner.match(kTtlName, true, false) && scanner.match("ttl=(\\d+)", true)) {
        std::uint32_t ttl = 0;
        for (char c : scanner.GetCapture(0).view()) {
            ttl = ttl * 10u + static_cast<std::uint32_t>(c - '0');
        }
        m_nTtl = static_cast<int>(ttl);
    } else if (scanner.match(kMaddr, true)) {
        m_Maddr.Scan(scanner);
    } else {
        SipOtherParam param;
        param.Scan(scanner);
        m_OtherParams.push_back(std::move(param));
    }
}

void SipURL::ScanHeader(LineScanner& scanner) {
    if (!scanner.match(kHeaderPattern)) {
        throw SipParsingException(SipParsingException::URLHeaderExpected, scanner);
    }
    // Headers of a URI are not kept.
}

bool SipURL::SetArg(const std::string& name, const std::string& value) {
    if (name.empty()) {
        return false;
    }
    const std::string text = value.empty() ? name : name + "=" + value;
    LineScanner scanner(text, nullptr);
    ScanParameter(scanner);
    return true;
}

void SipURL::AddOtherParameter(const SipOtherParam& param) {
    for (auto it = m_OtherParams.begin(); it != m_OtherParams.end(); ++it) {
        if (it->m_sName == param.m_sName) {
            m_OtherParams.erase(it);
            break;
        }
    }
    m_OtherParams.push_back(param);
}

void SipURL::RemoveOtherParameter(const std::string& name) {
    for (auto it = m_OtherParams.begin(); it != m_OtherParams.end(); ++it) {
        if (SipUtils::EqualIgnoreCase(it->m_sName, name)) {
            m_OtherParams.erase(it);
            return;
        }
    }
}

bool SipURL::GetOtherParameter(const std::string& name, std::string& value) const {
    for (const auto& p : m_OtherParams) {
        if (SipUtils::EqualIgnoreCase(p.m_sName, name)) {
            value = p.m_sValue;
            return true;
        }
    }
    return false;
}

bool SipURL::IsLooseRouter() const {
    std::string value;
    return GetOtherParameter("lr", value);
}

bool SipURL::IsTransportSecure() const {
    return m_bSecure || m_Transport.GetType() == SipTransportType::TLS;
}

void SipURL::Normalize(Context context) {
    bool password = false, method = false, maddr = false, ttl = false, transport = false,
         secure = false;
    switch (context) {
        case CONTEXT_REQUEST_URI:
            method = true;
            break;
        case CONTEXT_TO:
            method = maddr = ttl = transport = secure = true;
            break;
        case CONTEXT_FROM:
            password = method = maddr = ttl = transport = secure = true;
            break;
        case CONTEXT_ROUTE:
            method = ttl = transport = secure = true;
            break;
        case CONTEXT_CONTACT:
        case CONTEXT_EXTERNAL:
            break;
    }
    if (password) {
        m_sPassword.clear();
    }
    if (method) {
        m_Method = SipMethod();
    }
    if (maddr) {
        m_Maddr.clear();
    }
    if (ttl) {
        m_nTtl = -1;
    }
    if (transport) {
        m_Transport = SipTransportType();
    }
    if (secure) {
        m_bSecure = false;
    }
}

void SipURL::Print(SipPrinter& printer) const {
    printer << GetScheme() << ":";
    if (!m_sUser.empty() || !m_sPassword.empty()) {
        printer << SipUtils::Escape(kUserAllowed, m_sUser);
        if (!m_sPassword.empty()) {
            printer << ":" << SipUtils::Escape(kPasswordAllowed, m_sPassword);
        }
        printer << "@";
    }
    m_Host.Print(printer);
    m_Port.Print(printer);
    if (m_Transport.m_nType != SipTransportType::NONE) {
        printer << ";transport=";
        m_Transport.Print(printer, false);
    }
    // A user type that is none of the three has no text to print.
    if (m_UserType.m_nType >= SipUserType::IP) {
        printer << ";user=";
        m_UserType.Print(printer);
    }
    if (m_Method.m_nMethod != SipMethod::NONE) {
        printer << ";method=";
        m_Method.Print(printer);
    }
    if (m_nTtl >= 0) {
        printer << ";ttl=" << m_nTtl;
    }
    if (m_Maddr.m_nType != SipHost::NONE) {
        printer << ";maddr=";
        m_Maddr.Print(printer);
    }
    for (const auto& p : m_OtherParams) {
        printer << ";";
        if (ReadsAsKnownParameter(p)) {
            // "%xx" for the first letter keeps it an other parameter when
            // read back; the name itself is unchanged.
            const auto c = static_cast<unsigned char>(p.m_sName[0]);
            static constexpr char kHex[] = "0123456789ABCDEF";
            const char escaped[] = {'%', kHex[c >> 4], kHex[c & 15], '\0'};
            printer << escaped;
            SipOtherParam(p.m_sName.substr(1), p.m_sValue).Print(printer);
        } else {
            p.Print(printer);
        }
    }
}

bool SipURL::IsEqualTo(const SipURLBase& other) const {
    return other.IsSipURL() && *this == static_cast<const SipURL&>(other);
}

// RFC 3261 19.1.4 as this stack applies it: absent transport, user, method
// and ttl compare as their defaults; maddr counts only when both carry one;
// an anonymous URI matches a naked address; other parameters count only when
// both sides carry them. A missing port counts as 5060 whatever the scheme.
bool SipURL::operator==(const SipURL& other) const {
    auto effectiveTransport = [](const SipURL& u) {
        if (u.m_Transport.m_nType != SipTransportType::NONE) {
            return u.m_Transport;
        }
        return SipTransportType(u.m_bSecure ? SipTransportType::TLS : SipTransportType::UDP);
    };
    if (!(effectiveTransport(*this) == effectiveTransport(other))) {
        return false;
    }
    auto effectiveUserType = [](const SipURL& u) {
        return u.m_UserType.m_nType == SipUserType::NONE ? SipUserType::IP : u.m_UserType.m_nType;
    };
    if (effectiveUserType(*this) != effectiveUserType(other)) {
        return false;
    }
    auto effectiveMethod = [](const SipURL& u) {
        return u.m_Method.m_nMethod == SipMethod::NONE ? g_DefaultMethod.m_nMethod
                                                       : u.m_Method.m_nMethod;
    };
    if (effectiveMethod(*this) != effectiveMethod(other)) {
        return false;
    }
    auto effectiveTtl = [](const SipURL& u) { return u.m_nTtl < 0 ? 1 : u.m_nTtl; };
    if (effectiveTtl(*this) != effectiveTtl(other)) {
        return false;
    }
    if (m_Maddr.IsSet() && other.m_Maddr.IsSet() && m_Maddr != other.m_Maddr) {
        return false;
    }
    const bool skipIdentity =
        (isAnonymous() && other.isNakedIP()) || (isNakedIP() && other.isAnonymous());
    if (!skipIdentity) {
        if (m_sUser != other.m_sUser || m_sPassword != other.m_sPassword ||
            m_Host != other.m_Host || !SipPortEqual(m_Port, other.m_Port) ||
            m_bSecure != other.m_bSecure) {
            return false;
        }
    }
    if (m_OtherParams.empty() || other.m_OtherParams.empty()) {
        return true;
    }
    for (const auto& mine : m_OtherParams) {
        for (const auto& theirs : other.m_OtherParams) {
            if (SipUtils::EqualIgnoreCase(mine.m_sName, theirs.m_sName)) {
                if (!(mine == theirs)) {
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

bool SipURL::isAnonymous() const {
    return m_Host.m_nType == SipHost::HOSTNAME && m_Host.m_sHost == "anonymous.invalid" &&
           m_sUser == "anonymous";
}

bool SipURL::isNakedIP() const {
    return m_Host.m_nType != SipHost::HOSTNAME && m_sUser.empty();
}

void SipURL::transformToAnonymous() {
    m_sUser = "anonymous";
    m_Host = SipHost(SipHost::HOSTNAME, "anonymous.invalid");
    m_Port = SipPort(0);
}

bool SipURL::IsEmpty() const {
    static const SipURL empty;
    return *this == empty;
}

bool SipURL::FromString(const std::string& text) {
    std::string error;
    return FromString(text, error);
}

bool SipURL::FromString(const std::string& text, std::string& error) {
    try {
        zor::sip::SipURLParser parser(text);
        *this = parser.GetURL();
        return true;
    } catch (const SipParsingException& e) {
        error = e.GetDescription();
    } catch (...) {
        error = "Unknown exception";
    }
    return false;
}

// ---------------------------------------------------------------- SipGenericURL

SipGenericURL* SipGenericURL::Match(LineScanner& scanner) {
    const std::size_t start = scanner.GetPosition();
    if (!scanner.match(kGenericPattern)) {
        return nullptr;
    }
    // A sip: or sips: text that is no SIP URI is no URI at all: kept as text
    // it would print as something that reads back as a SIP URI, or fails to.
    const std::string_view scheme = scanner.GetCapture(0).view();
    if (SipUtils::EqualIgnoreCase(std::string(scheme), "sip") ||
        SipUtils::EqualIgnoreCase(std::string(scheme), "sips")) {
        scanner.SetPosition(start);
        return nullptr;
    }
    return new SipGenericURL(scanner.GetCapture(0).ToString(),
                             SipUtils::Unescape(scanner.GetCapture(1).ToString()));
}

void SipGenericURL::Print(SipPrinter& printer) const {
    printer << m_sScheme << ":" << SipUtils::Escape(kGenericAllowed, m_sText);
}

bool SipGenericURL::IsEqualTo(const SipURLBase& other) const {
    if (other.IsSipURL()) {
        return false;
    }
    return m_sText == static_cast<const SipGenericURL&>(other).m_sText;
}
