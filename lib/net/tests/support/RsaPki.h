#pragma once

#include <string>

#include "TestFiles.h"

namespace zor::net::test {

// A throw-away certificate authority made with the openssl tool that issues
// RSA leaf certificates: the TLS 1.0 suites of TLS-DSK authenticate with RSA
// only, and TlsPeers.h's TestPki makes P-256 keys. Setup failures throw
// std::runtime_error.
class RsaPki {
public:
    struct Leaf {
        std::string certificateFile;
        std::string keyFile;
        std::string certificatePem;
        std::string keyPem;
    };

    // Makes the CA (CN "Velmora Test CA").
    RsaPki();

    // The CA certificate file (for SSL_CERT_FILE) and an empty directory (for
    // SSL_CERT_DIR), so that only this CA is trusted.
    const std::string& CaFile() const { return m_caFile; }
    const std::string& EmptyDirectory() const { return m_emptyDirectory; }

    // A certificate with subject CN `commonName` and, when `dnsName` is not
    // empty, that DNS alternative name; signed by the CA.
    Leaf Issue(const std::string& label, const std::string& commonName,
               const std::string& dnsName = "") const;

private:
    zor::test::TempDir m_dir;
    std::string m_caFile;
    std::string m_caKey;
    std::string m_emptyDirectory;
    mutable unsigned m_issued = 0;
};

// Trusts only the given CA file (SSL_CERT_FILE, SSL_CERT_DIR) while it lives.
class TrustOnly {
public:
    explicit TrustOnly(const RsaPki& pki);
    TrustOnly(const std::string& caFile, const std::string& emptyDirectory);
    ~TrustOnly();
    TrustOnly(const TrustOnly&) = delete;
    TrustOnly& operator=(const TrustOnly&) = delete;
};

}  // namespace zor::net::test
