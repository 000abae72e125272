#pragma once

// Source of the endpoint's local certificate for TLS servers.

#include <memory>

namespace zor::net {

class Certificate;

class CertificateProvider {
public:
    virtual ~CertificateProvider() = default;
    // The current local certificate; may be empty.
    virtual std::shared_ptr<Certificate> GetCertificate() = 0;
};

}  // namespace zor::net
