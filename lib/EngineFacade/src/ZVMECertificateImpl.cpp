#include "EngineFacade/ZVMECertificateImpl.h"

#include <utility>

#include "zor/net/Certificate.h"

using zor::net::CertificateWrapper;

const facade::FacadeIdentity ZVMECertificateImpl::kIdentity = {
    "ZVMECertificateImpl", "zor::net::CertificateWrapper", "zor::net::CertificateWrapper"};

std::shared_ptr<ZVMECertificateImpl> ZVMECertificateImpl::CreateFromCertificate(
    std::shared_ptr<CertificateWrapper> certificate,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECertificateImpl>(std::move(certificate), std::move(context));
}

ZVMECertificateImpl::ZVMECertificateImpl(std::shared_ptr<CertificateWrapper> certificate,
                                         std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(certificate), std::move(context), kIdentity) {}

std::string ZVMECertificateImpl::subject() const {
    return GetText("-[ZVMECertificateImpl subject]",
                   [](CertificateWrapper& c) { return c.subject; });
}

std::string ZVMECertificateImpl::issuer() const {
    return GetText("-[ZVMECertificateImpl issuer]", [](CertificateWrapper& c) { return c.issuer; });
}

std::string ZVMECertificateImpl::serial() const {
    return GetText("-[ZVMECertificateImpl serial]", [](CertificateWrapper& c) { return c.serial; });
}

std::string ZVMECertificateImpl::validFrom() const {
    return GetText("-[ZVMECertificateImpl validFrom]",
                   [](CertificateWrapper& c) { return c.validFrom; });
}

std::string ZVMECertificateImpl::validUntil() const {
    return GetText("-[ZVMECertificateImpl validUntil]",
                   [](CertificateWrapper& c) { return c.validUntil; });
}

std::string ZVMECertificateImpl::thumbprint() const {
    return GetText("-[ZVMECertificateImpl thumbprint]",
                   [](CertificateWrapper& c) { return c.thumbprint; });
}

std::string ZVMECertificateImpl::X509() const {
    return GetText("-[ZVMECertificateImpl X509]", [](CertificateWrapper& c) { return c.x509; });
}

std::shared_ptr<ZVMECertificate> ZVMECertificateImpl::rootCertificate() const {
    return GetObject(
        "-[ZVMECertificateImpl rootCertificate]",
        [](CertificateWrapper& c) { return c.rootCertificate; },
        [this](std::shared_ptr<CertificateWrapper> signer) -> std::shared_ptr<ZVMECertificate> {
            return CreateFromCertificate(std::move(signer), Context());
        });
}
