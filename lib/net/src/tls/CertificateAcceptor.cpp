#include "zor/net/CertificateAcceptor.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include "zor/base/Ascii.h"
#include "zor/base/StringUtils.h"
#include "zor/net/Certificate.h"
#include "zor/net/inet_address.h"

namespace zor::net {
namespace {

using base::ascii::EqualsIgnoreCase;

void DropTrailingDot(std::string& text) {
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
}

bool IsAddressLiteral(const std::string& host) {
    bool error = false;
    return inet_address::from_string(host, error).has_value() && !error;
}

// The value of the last (most specific) CN attribute of the subject.
std::string CommonName(const Certificate& certificate) {
    if (X509* x509 = certificate.GetX509()) {
        const X509_NAME* subject = X509_get_subject_name(x509);
        int index = -1;
        int last = -1;
        while ((index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) >= 0) {
            last = index;
        }
        if (last < 0) {
            return {};
        }
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length < 0) {
            return {};
        }
        std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
        // A name with an embedded NUL stands for no host.
        return text.find('\0') == std::string::npos ? text : std::string();
    }
    // Only the one-line subject text is known.
    const std::string& subject = certificate.GetSubject();
    const std::size_t at = subject.rfind("/CN=");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + 4;
    const std::size_t end = subject.find('/', start);
    return subject.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

CertificateAcceptor::ErrorCode CertificateAcceptorDefault::is_host_allowed(
    const std::shared_ptr<Certificate>& certificate, const std::string& host) {
    if (!certificate) {
        return HostMismatch;
    }
    const auto& names = certificate->GetSubjectAltNames();
    if (names.empty()) {
        return match_hostname_by_pattern(CommonName(*certificate), host);
    }
    ErrorCode result = HostMismatch;
    for (const std::string& name : names) {
        result = match_hostname_by_pattern(name, host);
        if (result == HostMatch) {
            break;
        }
    }
    return result;
}

CertificateAcceptor::ErrorCode CertificateAcceptorDefault::match_hostname_by_pattern(
    std::string pattern, std::string host) {
    pattern = base::trim(pattern);
    host = base::trim(host);
    if (pattern.empty() || host.empty()) {
        return HostMismatch;
    }
    DropTrailingDot(pattern);
    DropTrailingDot(host);
    if (EqualsIgnoreCase(pattern, host)) {
        return HostMatch;
    }
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) {
        return HostMismatch;
    }
    if (IsAddressLiteral(host)) {
        return WildcardOnAddress;
    }
    const std::size_t patternDot = pattern.find('.');
    if (patternDot == std::string::npos || star > patternDot ||
        pattern.find('.', patternDot + 1) == std::string::npos ||
        base::beginsWithIgnoreCase(pattern, "xn--")) {
        return WildcardNotAllowed;
    }
    const std::size_t hostDot = host.find('.');
    // The wildcard covers at least one character.
    if (hostDot == std::string::npos || hostDot < patternDot) {
        return HostMismatch;
    }
    if (!EqualsIgnoreCase(pattern.substr(patternDot), host.substr(hostDot))) {
        return HostMismatch;
    }
    const std::string prefix = pattern.substr(0, star);
    const std::string suffix = pattern.substr(star + 1, patternDot - star - 1);
    if (!EqualsIgnoreCase(host.substr(0, prefix.size()), prefix) ||
        !EqualsIgnoreCase(host.substr(hostDot - suffix.size(), suffix.size()), suffix)) {
        return HostMismatch;
    }
    return HostMatch;
}

}  // namespace zor::net
