#include "zor/net/Certificate.h"

#include <locale.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>

#include "zor/log/Category.h"

namespace zor::net {
namespace {

log::Category& CertificateCategory() {
    static log::Category& category = log::Category::GetInstance("net.certificate");
    return category;
}

// A memory BIO over the text, read only.
struct ReadBio {
    explicit ReadBio(const std::string& text)
        : bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size()))) {}
    ~ReadBio() { BIO_free(bio); }
    BIO* bio;
};

// Keys are stored unencrypted: an encrypted one is refused, never prompted for.
int NoPassword(char*, int, int, void*) {
    return -1;
}

X509* ReadX509(const std::string& pem) {
    if (pem.empty()) {
        return nullptr;
    }
    ReadBio in(pem);
    X509* x509 = in.bio ? PEM_read_bio_X509(in.bio, nullptr, nullptr, nullptr) : nullptr;
    ERR_clear_error();  // a failed read leaves nothing for the next reader of the queue
    return x509;
}

EVP_PKEY* ReadKey(const std::string& pem) {
    if (pem.empty()) {
        return nullptr;
    }
    ReadBio in(pem);
    EVP_PKEY* key =
        in.bio ? PEM_read_bio_PrivateKey(in.bio, nullptr, &NoPassword, nullptr) : nullptr;
    ERR_clear_error();
    return key;
}

std::string NameText(const X509_NAME* name) {
    if (name == nullptr) {
        return {};
    }
    char* text = X509_NAME_oneline(name, nullptr, 0);
    if (text == nullptr) {
        return {};
    }
    std::string result(text);
    OPENSSL_free(text);
    return result;
}

std::string SerialText(const ASN1_INTEGER* serial) {
    if (serial == nullptr) {
        return {};
    }
    BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
    if (number == nullptr) {
        return {};
    }
    std::string result;
    if (char* hex = BN_bn2hex(number)) {
        std::string digits(hex);
        OPENSSL_free(hex);
        const bool negative = !digits.empty() && digits[0] == '-';
        if (negative) {
            digits.erase(0, 1);
        }
        const std::size_t first = digits.find_first_not_of('0');
        digits = first == std::string::npos ? "0" : digits.substr(first);
        result = (negative && digits != "0") ? "-" + digits : digits;
    }
    BN_free(number);
    return result;
}

std::vector<std::uint8_t> Digest(const X509* x509, const EVP_MD* md) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(x509, md, bytes, &length) != 1) {
        return {};
    }
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

bool Digits(const unsigned char* text, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isdigit(text[i])) {
            return false;
        }
    }
    return true;
}

int Two(const unsigned char* text) {
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// Reads month, day, hour, minute and optional seconds from `text` (the part
// after the year); stops at a month out of range.
void ReadAfterYear(const unsigned char* text, int length, tm& out) {
    const int month = Two(text);
    if (month < 1 || month > 12) {
        return;
    }
    out.tm_mon = month - 1;
    out.tm_mday = Two(text + 2);
    out.tm_hour = Two(text + 4);
    out.tm_min = Two(text + 6);
    if (length >= 10 && Digits(text + 8, 2)) {
        out.tm_sec = Two(text + 8);
    }
}

// The random serial of a generated certificate: positive, 63 bits of
// randomness in a 64-bit value, never zero.
bool RandomSerial(ASN1_INTEGER* serial) {
    std::uint64_t value = 0;
    while (value == 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
            return false;
        }
        value &= ~(std::uint64_t{1} << 63);
    }
    return ASN1_INTEGER_set_uint64(serial, value) == 1;
}

EVP_PKEY* GenerateKey(int bits) {
    if (bits > 0) {
        return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    }
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length <= 0 || data == nullptr) {
        return {};
    }
    return std::string(data, static_cast<std::size_t>(length));
}

template <class Write>
std::string PemText(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        return {};
    }
    std::string text;
    if (write(bio) == 1) {
        text = BioText(bio);
    }
    BIO_free(bio);
    ERR_clear_error();
    return text;
}

}  // namespace

// --- construction ---

Certificate::Certificate(const std::string& pem) : m_x509(ReadX509(pem)) {
    Initialize();
}

Certificate::Certificate(const std::string& pem, const std::string& keyPem)
    : m_x509(ReadX509(pem)), m_privateKey(ReadKey(keyPem)) {
    Initialize();
}

Certificate::Certificate(X509* x509) : m_x509(x509) {
    Initialize();
}

Certificate::Certificate(SSL* ssl) : m_x509(ssl ? SSL_get1_peer_certificate(ssl) : nullptr) {
    Initialize();
    if (m_x509 == nullptr) {
        return;
    }
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    if (chain == nullptr) {
        return;
    }
    // A client's view of the chain starts with the leaf; a server's does not.
    Certificate* previous = this;
    for (int i = SSL_is_server(ssl) ? 0 : 1; i < sk_X509_num(chain); ++i) {
        X509* copy = X509_dup(sk_X509_value(chain, i));
        if (copy == nullptr) {
            break;
        }
        auto next = std::make_shared<Certificate>(copy);
        previous->m_signingCertificate = next;
        previous = next.get();
    }
}

Certificate::~Certificate() {
    X509_free(m_x509);
    EVP_PKEY_free(m_privateKey);
}

void Certificate::Initialize() {
    m_subjectAltNames.clear();
    if (m_x509 == nullptr) {
        return;
    }
    m_subject = NameText(X509_get_subject_name(m_x509));
    m_issuer = NameText(X509_get_issuer_name(m_x509));

    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(m_x509, NID_subject_alt_name, nullptr, nullptr));
    if (names != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
            if (name->type != GEN_DNS) {
                continue;
            }
            const auto* data =
                reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName));
            const int length = ASN1_STRING_length(name->d.dNSName);
            if (data == nullptr || length <= 0) {
                continue;
            }
            std::string text(data, strnlen(data, static_cast<std::size_t>(length)));
            if (!text.empty()) {
                m_subjectAltNames.push_back(std::move(text));
            }
        }
        GENERAL_NAMES_free(names);
    }
    ERR_clear_error();

    m_serial = SerialText(X509_get0_serialNumber(m_x509));
    TimeToString(X509_getm_notBefore(m_x509), m_validFrom, "%d %B %Y %X");
    TimeToString(X509_getm_notAfter(m_x509), m_validUntil, "%d %B %Y %X");
    m_sha1Fingerprint = Digest(m_x509, EVP_sha1());
    m_sha256Fingerprint = Digest(m_x509, EVP_sha256());
}

void Certificate::ApplyCertificate(const std::string& pem) {
    X509* x509 = ReadX509(pem);
    X509_free(m_x509);
    m_x509 = x509;
}

void Certificate::ApplyPrivateKey(const std::string& pem) {
    EVP_PKEY* key = ReadKey(pem);
    EVP_PKEY_free(m_privateKey);
    m_privateKey = key;
}

bool Certificate::HasMatchingKey() const {
    if (m_x509 == nullptr || m_privateKey == nullptr) {
        return false;
    }
    const bool matches = X509_check_private_key(m_x509, m_privateKey) == 1;
    ERR_clear_error();
    return matches;
}

bool Certificate::ApplyTo(SSL_CTX* context) const {
    log::Category& category = CertificateCategory();
    if (SSL_CTX_use_certificate(context, m_x509) != 1) {
        category.Error("SSL_CTX_use_certificate failed");
        return false;
    }
    if (SSL_CTX_use_PrivateKey(context, m_privateKey) != 1) {
        category.Error("SSL_CTX_use_PrivateKey failed");
        return false;
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        category.Error("SSL_CTX_check_private_key failed");
        return false;
    }
    return true;
}

// --- factory ---

bool Certificate::GenerateCertificateAndPrivateKey(X509** cert, EVP_PKEY** key, int bits,
                                                   int serial, int days, CertificateHash hash) {
    if (cert == nullptr || key == nullptr || hash < HashMD5 || hash > HashSHA256) {
        return false;
    }
    EVP_PKEY* newKey = GenerateKey(bits);
    if (newKey == nullptr) {
        if (bits > 0) {
            CertificateCategory().Error("Failed to generate RSA key pair");
        }
        ERR_clear_error();
        return false;
    }
    X509* x509 = X509_new();
    bool ok = x509 != nullptr && X509_set_version(x509, 2) == 1;
    if (ok) {
        ok = serial > 0 ? ASN1_INTEGER_set(X509_get_serialNumber(x509), serial) == 1
                        : RandomSerial(X509_get_serialNumber(x509));
    }
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(x509), 0) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(x509), static_cast<long>(days) * 86400L) != nullptr &&
         X509_set_pubkey(x509, newKey) == 1;
    if (ok) {
        X509_NAME* name = X509_get_subject_name(x509);
        const char* commonName = hash == HashSHA256 ? "WebRTC" : "Test";
        ok = X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("UA"), -1, -1,
                                        0) == 1 &&
             X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                        0) == 1 &&
             X509_set_issuer_name(x509, name) == 1;
    }
    if (ok) {
        AddExtension(x509, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(x509, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(x509, NID_subject_key_identifier, "hash");
        // MD5 and SHA-1 signatures are refused by current peers: every
        // generated certificate is signed with SHA-256.
        ok = X509_sign(x509, newKey, EVP_sha256()) > 0;
    }
    ERR_clear_error();
    if (!ok) {
        X509_free(x509);
        EVP_PKEY_free(newKey);
        return false;
    }
    X509_free(*cert);
    EVP_PKEY_free(*key);
    *cert = x509;
    *key = newKey;
    return true;
}

bool Certificate::GenerateCertificateAndPrivateKeyStrings(std::string& certPem, std::string& keyPem,
                                                          CertificateHash hash) {
    X509* x509 = nullptr;
    EVP_PKEY* key = nullptr;
    if (!GenerateCertificateAndPrivateKey(&x509, &key, 2048, 0, 365, hash)) {
        return false;
    }
    std::string certText = X509ToString(x509);
    std::string keyText = KeyToString(key);
    X509_free(x509);
    EVP_PKEY_free(key);
    if (certText.empty() || keyText.empty()) {
        return false;
    }
    certPem = std::move(certText);
    keyPem = std::move(keyText);
    return true;
}

bool Certificate::GenerateCertificateSigningRequest(X509_REQ** request, EVP_PKEY** key, int bits,
                                                    RequestDigest digest) {
    if (request == nullptr || key == nullptr || bits <= 0) {
        return false;
    }
    EVP_PKEY* newKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    X509_REQ* newRequest = newKey ? X509_REQ_new() : nullptr;
    const bool ok = newRequest != nullptr && X509_REQ_set_version(newRequest, 0) == 1 &&
                    X509_REQ_set_pubkey(newRequest, newKey) == 1 &&
                    X509_REQ_sign(newRequest, newKey,
                                  digest == RequestDigest::SHA1 ? EVP_sha1() : EVP_sha256()) > 0;
    ERR_clear_error();
    if (!ok) {
        X509_REQ_free(newRequest);
        EVP_PKEY_free(newKey);
        return false;
    }
    *request = newRequest;
    *key = newKey;
    return true;
}

bool Certificate::GenerateCertificateSigningRequest(std::string& requestPem, std::string& keyPem,
                                                    RequestDigest digest) {
    X509_REQ* request = nullptr;
    EVP_PKEY* key = nullptr;
    if (!GenerateCertificateSigningRequest(&request, &key, 2048, digest)) {
        return false;
    }
    std::string requestText = X509ReqToString(request);
    std::string keyText = KeyToString(key);
    X509_REQ_free(request);
    EVP_PKEY_free(key);
    if (requestText.empty() || keyText.empty()) {
        return false;
    }
    requestPem = std::move(requestText);
    keyPem = std::move(keyText);
    return true;
}

bool Certificate::AddExtension(X509* cert, int nid, const char* value) {
    if (cert == nullptr || value == nullptr) {
        return false;
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        ERR_clear_error();
        return false;
    }
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

std::string Certificate::X509ToString(X509* x509) {
    if (x509 == nullptr) {
        return {};
    }
    return PemText([&](BIO* bio) { return PEM_write_bio_X509(bio, x509); });
}

std::string Certificate::X509ReqToString(X509_REQ* request) {
    if (request == nullptr) {
        return {};
    }
    return PemText([&](BIO* bio) { return PEM_write_bio_X509_REQ(bio, request); });
}

std::string Certificate::KeyToString(const EVP_PKEY* key) {
    if (key == nullptr) {
        return {};
    }
    return PemText([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string Certificate::FingerprintToRfc4572(const std::vector<std::uint8_t>& digest) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digest.size() * 3);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i != 0) {
            text += ':';
        }
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

// --- time texts ---

void Certificate::TimeToString(ASN1_TIME* time, std::string& out, const char* format) {
    tm fields{};
    if (time != nullptr) {
        switch (ASN1_STRING_type(time)) {
            case V_ASN1_UTCTIME:
                UtcTimeToString(time, fields);
                break;
            case V_ASN1_GENERALIZEDTIME:
                GeneralTimeToString(time, fields);
                break;
            default:
                break;
        }
    }
    // Dates read the same whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char buffer[50];
    std::size_t length = 0;
    if (format != nullptr && cLocale != static_cast<locale_t>(0)) {
        length = strftime_l(buffer, sizeof buffer, format, &fields, cLocale);
    }
    out.assign(buffer, length);
}

void Certificate::UtcTimeToString(const ASN1_TIME* time, tm& out) {
    const int length = time ? ASN1_STRING_length(time) : 0;
    const unsigned char* text = time ? ASN1_STRING_get0_data(time) : nullptr;
    if (text == nullptr || length < 10 || !Digits(text, 10)) {
        return;
    }
    const int year = Two(text);
    out.tm_year = year < 50 ? year + 100 : year;
    ReadAfterYear(text + 2, length - 2, out);
}

void Certificate::GeneralTimeToString(const ASN1_TIME* time, tm& out) {
    const int length = time ? ASN1_STRING_length(time) : 0;
    const unsigned char* text = time ? ASN1_STRING_get0_data(time) : nullptr;
    if (text == nullptr || length < 12 || !Digits(text, 12)) {
        return;
    }
    out.tm_year = Two(text) * 100 + Two(text + 2) - 1900;
    ReadAfterYear(text + 4, length - 4, out);
}

// --- wrapper ---

CertificateWrapper::CertificateWrapper(const std::shared_ptr<Certificate>& certificate) {
    if (!certificate) {
        return;
    }
    subject = certificate->GetSubject();
    issuer = certificate->GetIssuer();
    serial = certificate->GetSerial();
    validFrom = certificate->GetValidFrom();
    validUntil = certificate->GetValidUntil();
    static const char kHex[] = "0123456789abcdef";
    for (const std::uint8_t byte : certificate->GetSHA1Fingerprint()) {
        if (byte >> 4) {
            thumbprint += kHex[byte >> 4];
        }
        thumbprint += kHex[byte & 0x0f];
        thumbprint += ' ';
    }
    if (certificate->GetSigningCertificate()) {
        rootCertificate =
            std::make_shared<CertificateWrapper>(certificate->GetSigningCertificate());
    }
    x509 = Certificate::X509ToString(certificate->GetX509());
}

void CertificateWrapper::Reset() {
    subject.clear();
    issuer.clear();
    serial.clear();
    validFrom.clear();
    validUntil.clear();
    thumbprint.clear();
    x509.clear();
    rootCertificate.reset();
}

namespace cert_utils {

void enum_windows_certificates(const std::function<void(std::string)>&) {}

}  // namespace cert_utils

}  // namespace zor::net
