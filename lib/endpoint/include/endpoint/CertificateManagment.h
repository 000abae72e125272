#pragma once

#include <memory>

#include "zor/net/CertificateAcceptor.h"
#include "zor/sip/CertificateProvider.h"

// The endpoint's TLS identity and peer policy, handed together to its SIP
// start-up and on to the networking core's TLS channels. Immutable.
class CertificateManagment {
public:
    CertificateManagment(const std::shared_ptr<zor::net::CertificateAcceptor>& acceptor,
                         const std::shared_ptr<zor::net::CertificateProvider>& provider)
        : m_acceptor(acceptor), m_provider(provider) {}

    const std::shared_ptr<zor::net::CertificateAcceptor>& GetAcceptor() const { return m_acceptor; }
    const std::shared_ptr<zor::net::CertificateProvider>& GetProvider() const { return m_provider; }

private:
    std::shared_ptr<zor::net::CertificateAcceptor> m_acceptor;
    std::shared_ptr<zor::net::CertificateProvider> m_provider;
};
