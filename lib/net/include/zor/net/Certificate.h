#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Declared by <openssl/x509.h>, which is too heavy for this header.
typedef struct X509_req_st X509_REQ;

namespace zor::net {

// One X.509 certificate, optionally with its private key, and the texts and
// digests read from it once: subject, issuer, DNS alternative names, serial,
// validity, SHA-1 and SHA-256 fingerprints, and the issuer chain a TLS peer
// sent. Also the engine's certificate factory (self-signed certificates,
// signing requests, PEM conversions).
//
// Built on one thread and only read afterwards. Unreadable PEM text never
// throws: the certificate stays uninitialised or the key absent.
class Certificate {
public:
    // Digest choice of a generated certificate. All three are signed with
    // SHA-256; the value only picks the common name ("WebRTC" for
    // HashSHA256, "Test" otherwise).
    enum CertificateHash { HashMD5 = 0, HashSHA1 = 1, HashSHA256 = 2 };

    // The first PEM certificate of the text.
    explicit Certificate(const std::string& pem);
    // As above, then an unencrypted PEM private key from `keyPem`.
    Certificate(const std::string& pem, const std::string& keyPem);
    // Takes ownership of `x509` (may be null).
    explicit Certificate(X509* x509);
    // The peer certificate of a finished session with the chain the peer
    // sent; uninitialised when the peer sent none.
    explicit Certificate(SSL* ssl);
    ~Certificate();

    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    // Replace the certificate (the derived texts keep their values) or the
    // key by what the PEM text holds (nothing when it holds none).
    void ApplyCertificate(const std::string& pem);
    void ApplyPrivateKey(const std::string& pem);
    // Installs the certificate, then the key into a context and checks that
    // they belong together; logs the failing step and returns false.
    bool ApplyTo(SSL_CTX* context) const;
    // True when a certificate and a key are held and the key is the private
    // half of the certificate's public key.
    bool HasMatchingKey() const;

    bool IsInitialized() const { return m_x509 != nullptr; }
    // Owned by the certificate.
    X509* GetX509() const { return m_x509; }
    EVP_PKEY* GetPrivateKey() const { return m_privateKey; }

    const std::string& GetSubject() const { return m_subject; }
    const std::string& GetIssuer() const { return m_issuer; }
    const std::string& GetSerial() const { return m_serial; }
    const std::string& GetValidFrom() const { return m_validFrom; }
    const std::string& GetValidUntil() const { return m_validUntil; }
    void SetSubject(const std::string& value) { m_subject = value; }
    void SetIssuer(const std::string& value) { m_issuer = value; }
    void SetSerial(const std::string& value) { m_serial = value; }
    void SetValidFrom(const std::string& value) { m_validFrom = value; }
    void SetValidUntil(const std::string& value) { m_validUntil = value; }

    const std::vector<std::string>& GetSubjectAltNames() const { return m_subjectAltNames; }

    const std::vector<std::uint8_t>& GetSHA1Fingerprint() const { return m_sha1Fingerprint; }
    const std::vector<std::uint8_t>& GetSHA256Fingerprint() const { return m_sha256Fingerprint; }
    void SetSHA1Fingerprint(const std::vector<std::uint8_t>& value) { m_sha1Fingerprint = value; }
    void SetSHA256Fingerprint(const std::vector<std::uint8_t>& value) {
        m_sha256Fingerprint = value;
    }

    // The next certificate of the chain a peer sent (the issuer's).
    const std::shared_ptr<Certificate>& GetSigningCertificate() const {
        return m_signingCertificate;
    }
    void SetSigningCertificate(const std::shared_ptr<Certificate>& value) {
        m_signingCertificate = value;
    }

    // --- factory ---

    // A self-signed leaf certificate: RSA with `bits` (above 0) or P-256
    // (0); serial `serial` when above 0, otherwise a random positive 64-bit
    // one; valid from now for `days`; subject and issuer C=UA, CN by `hash`;
    // CA:FALSE, digitalSignature and keyEncipherment; signed with SHA-256.
    // On success the out-parameters hold new objects owned by the caller
    // (objects they held are freed); on failure they keep what they held.
    static bool GenerateCertificateAndPrivateKey(X509** cert, EVP_PKEY** key, int bits, int serial,
                                                 int days, CertificateHash hash);
    // RSA 2048, a random serial, 365 days; PEM texts. The strings are left
    // alone on failure.
    static bool GenerateCertificateAndPrivateKeyStrings(std::string& certPem, std::string& keyPem,
                                                        CertificateHash hash);
    // Digest of a signing request's signature.
    enum class RequestDigest { SHA256, SHA1 };
    // A PKCS #10 request (version value 0) with an RSA key of `bits` bits and
    // the exponent 65537, signed with `digest`; no subject, attributes or
    // extensions. Out-parameters set on success.
    static bool GenerateCertificateSigningRequest(X509_REQ** request, EVP_PKEY** key, int bits,
                                                  RequestDigest digest = RequestDigest::SHA256);
    // RSA 2048; PEM texts, left alone on failure.
    static bool GenerateCertificateSigningRequest(std::string& requestPem, std::string& keyPem,
                                                  RequestDigest digest = RequestDigest::SHA256);
    // Appends the extension `nid` built from a configuration value, with the
    // certificate as issuer and subject.
    static bool AddExtension(X509* cert, int nid, const char* value);

    // PEM texts; empty on failure. Keys are unencrypted PKCS #8.
    static std::string X509ToString(X509* x509);
    static std::string X509ReqToString(X509_REQ* request);
    static std::string KeyToString(const EVP_PKEY* key);

    // Upper-case hex byte pairs joined by ':' (RFC 4572 section 5).
    static std::string FingerprintToRfc4572(const std::vector<std::uint8_t>& digest);

    // strftime of a UTCTime or GeneralizedTime in the C locale; fields that
    // cannot be read stay zero. Never throws.
    static void TimeToString(ASN1_TIME* time, std::string& out, const char* format);
    static void UtcTimeToString(const ASN1_TIME* time, tm& out);
    static void GeneralTimeToString(const ASN1_TIME* time, tm& out);

private:
    void Initialize();

    X509* m_x509 = nullptr;
    std::string m_subject;
    std::vector<std::string> m_subjectAltNames;
    std::string m_issuer;
    std::string m_serial;
    std::string m_validFrom;
    std::string m_validUntil;
    std::vector<std::uint8_t> m_sha1Fingerprint;
    std::vector<std::uint8_t> m_sha256Fingerprint;
    std::shared_ptr<Certificate> m_signingCertificate;
    EVP_PKEY* m_privateKey = nullptr;
};

// A plain-text snapshot of a certificate and its chain.
struct CertificateWrapper {
    CertificateWrapper() = default;
    explicit CertificateWrapper(const std::shared_ptr<Certificate>& certificate);

    void Reset();

    std::string subject;
    std::string issuer;
    std::string serial;
    std::string validFrom;
    std::string validUntil;
    // SHA-1 bytes in lower-case hex without leading zero, each followed by a space.
    std::string thumbprint;
    std::shared_ptr<CertificateWrapper> rootCertificate;
    std::string x509;  // PEM
};

namespace cert_utils {
// Calls `f` with the PEM text of every certificate of the platform's own
// store; there is none here, so it calls nothing.
void enum_windows_certificates(const std::function<void(std::string)>& f);
}  // namespace cert_utils

}  // namespace zor::net
