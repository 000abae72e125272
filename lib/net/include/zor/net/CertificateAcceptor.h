#pragma once

#include <memory>
#include <string>

namespace zor::net {

class Certificate;

// Decides whether a verified peer certificate stands for the host name a
// connection was opened to.
class CertificateAcceptor {
public:
    enum ErrorCode {
        HostMatch = 0,
        HostMismatch = 1,        // also for an empty name or host
        WildcardOnAddress = 2,   // a wildcard name against an IP address
        WildcardNotAllowed = 3,  // a wildcard where it is not honoured
    };

    virtual ErrorCode is_host_allowed(const std::shared_ptr<Certificate>& certificate,
                                      const std::string& host) = 0;
    virtual ~CertificateAcceptor() = default;
};

// RFC 6125 matching: the DNS alternative names when the certificate has any,
// otherwise its (most specific) common name; one wildcard allowed in the
// left-most label of a name with at least three labels.
class CertificateAcceptorDefault : public CertificateAcceptor {
public:
    ErrorCode is_host_allowed(const std::shared_ptr<Certificate>& certificate,
                              const std::string& host) override;

    // One name from a certificate against the host (both trimmed, one
    // trailing dot ignored, letters compared without case).
    static ErrorCode match_hostname_by_pattern(std::string pattern, std::string host);
};

}  // namespace zor::net
