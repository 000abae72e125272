#pragma once

#include <memory>
#include <string>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECertificate.h"

namespace zor::net {
struct CertificateWrapper;
}

// The facade of one engine certificate description, a snapshot whose texts
// never change.
class ZVMECertificateImpl final : public ZVMECertificate,
                                  public facade::FacadeObject<zor::net::CertificateWrapper> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECertificateImpl> CreateFromCertificate(
        std::shared_ptr<zor::net::CertificateWrapper> certificate,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECertificateImpl(std::shared_ptr<zor::net::CertificateWrapper> certificate,
                        std::shared_ptr<const facade::FacadeContext> context);

    std::shared_ptr<zor::net::CertificateWrapper> impl() const { return Impl(); }

    std::string subject() const override;
    std::string issuer() const override;
    std::string serial() const override;
    std::string validFrom() const override;
    std::string validUntil() const override;
    std::string thumbprint() const override;
    std::string X509() const override;
    std::shared_ptr<ZVMECertificate> rootCertificate() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
