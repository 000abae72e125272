#pragma once

#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECertificateProvider.h"
#include "zor/msproto/ClientCertificateProvider.h"

// The certificate provider facade over the endpoint's
// ClientCertificateProvider. Nothing of it logs the password, the key or
// the certificate.
class ZVMECertificateProviderImpl final : public ZVMECertificateProvider,
                                          public facade::FacadeObject<ClientCertificateProvider> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECertificateProviderImpl> CreateFromCertificateProvider(
        std::shared_ptr<ClientCertificateProvider> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECertificateProviderImpl(std::shared_ptr<ClientCertificateProvider> engine,
                                std::shared_ptr<const facade::FacadeContext> context);

    ZVMEErrorPtr obtainCertificate(const std::optional<std::string>& stsURI,
                                   const std::optional<std::string>& host,
                                   const std::optional<std::string>& epid,
                                   const std::optional<std::string>& sipAOR,
                                   const std::optional<std::string>& user,
                                   const std::optional<std::string>& password) override;
    std::int32_t state() const override;
    std::int32_t reasonCode() const override;
    std::string certificate() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
