#include "zor/sip/SipAuthHeaders.h"

#include "zor/base/StringUtils.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

namespace {

using zor::sip::LineScanner;

std::string ReadQuoted(LineScanner& scanner) {
    return SipUtils::Unquote(scanner.nextQuotedString().ToString());
}

std::string ReadQuotedOrToken(LineScanner& scanner) {
    if (scanner.matchQuotedString()) {
        return SipUtils::Unquote(scanner.GetMatch().ToString());
    }
    return scanner.nextToken().ToString();
}

// The value of the leading decimal digits of a token (0 when it starts with
// anything else); wraps like any 32-bit count.
std::uint32_t LeadingDigits(const std::string& text) {
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::uint32_t ReadDecimalToken(LineScanner& scanner) {
    return LeadingDigits(scanner.nextToken().ToString());
}

// A quote, a token read as leading digits, a quote (cnum, snum).
std::uint32_t ReadQuotedNumber(LineScanner& scanner) {
    scanner.skip("\"");
    std::uint32_t value = ReadDecimalToken(scanner);
    scanner.skip("\"");
    return value;
}

// The reading frame shared by the three families: scheme, then
// name=value pairs separated by commas. `known` reads the value of a known
// name (after "=") and returns false for names it does not know.
template <typename KnownReader>
void ScanChallengeLike(LineScanner& scanner, std::string& scheme,
                       std::vector<SipGenericParam>& others, KnownReader known) {
    const bool autoSkip = scanner.m_bAutoSkipLWS;
    if (!scanner.m_bAutoSkipLWS) {
        scanner.skipLWS();
    }
    scanner.m_bAutoSkipLWS = true;

    scheme = scanner.nextToken().ToString();
    while (!scanner.AtEnd()) {
        const std::string name = zor::base::toLower(scanner.nextToken().ToString());
        if (!known(name)) {
            SipGenericParam param;
            param.ScanAfterName(name, scanner);
            others.push_back(std::move(param));
        }
        if (!scanner.AtEnd()) {
            scanner.skip(",");
        }
    }

    scanner.m_bAutoSkipLWS = autoSkip;
}

void PrintQuoted(SipPrinter& printer, const char* prefix, const std::string& value) {
    if (!value.empty()) {
        printer << prefix << SipUtils::Quote(value);
    }
}

void PrintOthers(SipPrinter& printer, const std::vector<SipGenericParam>& others, bool first) {
    for (const auto& p : others) {
        if (!first) {
            printer << ", ";
        }
        first = false;
        p.Print(printer);
    }
}

bool SchemeIs(const std::string& scheme, const char* name) {
    return SipUtils::CompareIgnoreCase(scheme.c_str(), name) == 0;
}

}  // namespace

// --- challenge ---

void SipHdrAuthenticate::ResetContents() {
    m_sScheme.clear();
    m_sRealm.clear();
    m_sDomain.clear();
    m_sNonce.clear();
    m_sOpaque.clear();
    m_bStale = false;
    m_sAlgorithm.clear();
    m_sQop.clear();
    m_sTargetname.clear();
    m_sGssapiData.clear();
    m_nVersion = 0;
    m_OtherParams.clear();
}

void SipHdrAuthenticate::ScanContents(LineScanner& scanner) {
    ScanChallengeLike(scanner, m_sScheme, m_OtherParams, [&](const std::string& name) {
        std::string* quoted = nullptr;
        if (name == "realm") {
            quoted = &m_sRealm;
        } else if (name == "domain") {
            quoted = &m_sDomain;
        } else if (name == "nonce") {
            quoted = &m_sNonce;
        } else if (name == "opaque") {
            quoted = &m_sOpaque;
        } else if (name == "qop") {
            quoted = &m_sQop;
        } else if (name == "targetname") {
            quoted = &m_sTargetname;
        } else if (name != "stale" && name != "algorithm" && name != "gssapi-data" &&
                   name != "version") {
            return false;
        }
        scanner.skip("=");
        if (quoted != nullptr) {
            *quoted = ReadQuoted(scanner);
        } else if (name == "stale") {
            m_bStale = SipUtils::EqualIgnoreCase(scanner.nextToken().ToString(), "true");
        } else if (name == "algorithm") {
            m_sAlgorithm = scanner.nextToken().ToString();
        } else if (name == "gssapi-data") {
            // Security blobs can be longer than the pattern engine explores.
            m_sGssapiData = SipUtils::Unquote(scanner.nextHugeQuotedString().ToString());
        } else {
            m_nVersion = static_cast<std::int32_t>(ReadDecimalToken(scanner));
        }
        return true;
    });
}

void SipHdrAuthenticate::PrintContents(SipPrinter& printer) const {
    printer << m_sScheme << " realm=" << SipUtils::Quote(m_sRealm);
    PrintQuoted(printer, ", domain=", m_sDomain);
    PrintQuoted(printer, ", nonce=", m_sNonce);
    PrintQuoted(printer, ", opaque=", m_sOpaque);
    if (m_bStale) {
        printer << ", stale=true";
    }
    if (!m_sAlgorithm.empty()) {
        printer << ", algorithm=" << m_sAlgorithm;
    }
    PrintQuoted(printer, ", qop=", m_sQop);
    PrintQuoted(printer, ", targetname=", m_sTargetname);
    PrintQuoted(printer, ", gssapi-data=", m_sGssapiData);
    if (m_nVersion != 0) {
        printer << ", version=" << static_cast<int>(m_nVersion);
    }
    PrintOthers(printer, m_OtherParams, false);
}

// --- credentials ---

void SipHdrAuthorization::ResetContents() {
    m_sScheme.clear();
    m_sUsername.clear();
    m_sRealm.clear();
    m_sNonce.clear();
    m_sUri.clear();
    m_sResponse.clear();
    m_sAlgorithm.clear();
    m_sCnonce.clear();
    m_sOpaque.clear();
    m_sQop.clear();
    m_nNc = 0;
    m_sTargetname.clear();
    m_sGssapiData.clear();
    m_nVersion = 0;
    m_nCnum = 0;
    m_sCrand.clear();
    m_OtherParams.clear();
}

void SipHdrAuthorization::ScanContents(LineScanner& scanner) {
    ScanChallengeLike(scanner, m_sScheme, m_OtherParams, [&](const std::string& name) {
        std::string* quoted = nullptr;
        if (name == "username") {
            quoted = &m_sUsername;
        } else if (name == "realm") {
            quoted = &m_sRealm;
        } else if (name == "nonce") {
            quoted = &m_sNonce;
        } else if (name == "uri") {
            quoted = &m_sUri;
        } else if (name == "response") {
            quoted = &m_sResponse;
        } else if (name == "cnonce") {
            quoted = &m_sCnonce;
        } else if (name == "opaque") {
            quoted = &m_sOpaque;
        } else if (name == "targetname") {
            quoted = &m_sTargetname;
        } else if (name == "gssapi-data") {
            quoted = &m_sGssapiData;
        } else if (name == "crand") {
            quoted = &m_sCrand;
        } else if (name != "algorithm" && name != "qop" && name != "nc" && name != "version" &&
                   name != "cnum") {
            return false;
        }
        scanner.skip("=");
        if (quoted != nullptr) {
            *quoted = ReadQuoted(scanner);
        } else if (name == "algorithm") {
            m_sAlgorithm = scanner.nextToken().ToString();
        } else if (name == "qop") {
            m_sQop = ReadQuotedOrToken(scanner);
        } else if (name == "nc") {
            m_nNc = SipUtils::HexToNumber(scanner.nextToken().ToString());
        } else if (name == "version") {
            m_nVersion = static_cast<std::int32_t>(ReadDecimalToken(scanner));
        } else {
            m_nCnum = ReadQuotedNumber(scanner);
        }
        return true;
    });
}

void SipHdrAuthorization::PrintContents(SipPrinter& printer) const {
    printer << m_sScheme << " ";
    bool first = true;
    if (SchemeIs(m_sScheme, "digest")) {
        printer << "username=" << SipUtils::Quote(m_sUsername);
        PrintQuoted(printer, ", realm=", m_sRealm);
        PrintQuoted(printer, ", nonce=", m_sNonce);
        PrintQuoted(printer, ", uri=", m_sUri);
        PrintQuoted(printer, ", response=", m_sResponse);
        if (!m_sAlgorithm.empty()) {
            printer << ", algorithm=" << m_sAlgorithm;
        }
        PrintQuoted(printer, ", opaque=", m_sOpaque);
        if (!m_sQop.empty()) {
            printer << ", qop=" << m_sQop;
            PrintQuoted(printer, ", cnonce=", m_sCnonce);
            if (m_nNc != 0) {
                printer << ", nc=" << SipUtils::NumberToLHex(m_nNc, 8);
            }
        }
        first = false;
    } else if (SchemeIs(m_sScheme, "ntlm") || SchemeIs(m_sScheme, "TLS-DSK")) {
        const bool ntlm = SchemeIs(m_sScheme, "ntlm");
        if (!m_sOpaque.empty()) {
            printer << "opaque=" << SipUtils::Quote(m_sOpaque) << ", qop=";
        } else {
            printer << "qop=";
        }
        printer << SipUtils::Quote(m_sQop);
        printer << ", realm=" << SipUtils::Quote(m_sRealm);
        printer << ", targetname=" << SipUtils::Quote(m_sTargetname);
        // The first NTLM message (no response yet) carries an empty token.
        if (!m_sGssapiData.empty() || (ntlm && m_sResponse.empty())) {
            printer << ", gssapi-data=" << SipUtils::Quote(m_sGssapiData);
        }
        PrintQuoted(printer, ", response=", m_sResponse);
        if (m_nCnum != 0) {
            printer << ", cnum=\"" << static_cast<unsigned>(m_nCnum) << "\"";
        }
        if (!m_sCrand.empty()) {
            printer << ", crand=\"" << m_sCrand << "\"";
        }
        if (m_nVersion != 0) {
            printer << ", version=" << static_cast<int>(m_nVersion);
        }
        first = false;
    }
    PrintOthers(printer, m_OtherParams, first);
}

// --- authentication information ---

void SipHdrAuthenticationInfo::ResetContents() {
    m_sScheme.clear();
    m_sNextnonce.clear();
    m_sQop.clear();
    m_sRspauth.clear();
    m_sCnonce.clear();
    m_nNc = 0;
    m_nSnum = 0;
    m_sSrand.clear();
    m_sRealm.clear();
    m_sTargetname.clear();
    m_sOpaque.clear();
    m_OtherParams.clear();
}

void SipHdrAuthenticationInfo::ScanContents(LineScanner& scanner) {
    ScanChallengeLike(scanner, m_sScheme, m_OtherParams, [&](const std::string& name) {
        std::string* quoted = nullptr;
        if (name == "nextnonce") {
            quoted = &m_sNextnonce;
        } else if (name == "rspauth") {
            quoted = &m_sRspauth;
        } else if (name == "cnonce") {
            quoted = &m_sCnonce;
        } else if (name == "srand") {
            quoted = &m_sSrand;
        } else if (name == "realm") {
            quoted = &m_sRealm;
        } else if (name == "targetname") {
            quoted = &m_sTargetname;
        } else if (name == "opaque") {
            quoted = &m_sOpaque;
        } else if (name != "qop" && name != "nc" && name != "snum") {
            return false;
        }
        scanner.skip("=");
        if (quoted != nullptr) {
            *quoted = ReadQuoted(scanner);
        } else if (name == "qop") {
            m_sQop = ReadQuotedOrToken(scanner);
        } else if (name == "nc") {
            m_nNc = SipUtils::HexToNumber(scanner.nextToken().ToString());
        } else {
            m_nSnum = ReadQuotedNumber(scanner);
        }
        return true;
    });
}

void SipHdrAuthenticationInfo::PrintContents(SipPrinter& printer) const {
    printer << m_sScheme << " rspauth=" << SipUtils::Quote(m_sRspauth);
    PrintQuoted(printer, ", srand=", m_sSrand);
    if (m_nSnum != 0) {
        printer << ", snum=\"" << static_cast<unsigned>(m_nSnum) << "\"";
    }
    PrintQuoted(printer, ", opaque=", m_sOpaque);
    PrintQuoted(printer, ", qop=", m_sQop);
    PrintQuoted(printer, ", targetname=", m_sTargetname);
    PrintQuoted(printer, ", realm=", m_sRealm);
    PrintQuoted(printer, ", nextnonce=", m_sNextnonce);
    PrintQuoted(printer, ", cnonce=", m_sCnonce);
    if (m_nNc != 0) {
        printer << ", nc=" << SipUtils::NumberToLHex(m_nNc, 8);
    }
    PrintOthers(printer, m_OtherParams, false);
}
