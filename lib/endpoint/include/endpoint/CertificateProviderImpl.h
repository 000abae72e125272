#pragma once

#include <memory>
#include <utility>

#include "zor/sip/CertificateProvider.h"

// Hands out one certificate (with its private key) fixed at construction.
class CertificateProviderImpl : public zor::net::CertificateProvider {
public:
    explicit CertificateProviderImpl(std::shared_ptr<zor::net::Certificate> certificate)
        : m_certificate(std::move(certificate)) {}

    std::shared_ptr<zor::net::Certificate> GetCertificate() override { return m_certificate; }

private:
    const std::shared_ptr<zor::net::Certificate> m_certificate;
};
