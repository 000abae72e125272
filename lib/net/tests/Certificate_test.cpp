#include "zor/net/Certificate.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "LogCapture.h"
#include "TestFiles.h"
#include "TlsPeers.h"
#include "zor/net/TLSInitializer.h"

namespace zor::net {
namespace {

using log::Priority;
using zor::test::RunTool;
using zor::test::ShellQuote;

class CertificateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_pki = new test::TestPki(); }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }
    // What `openssl <command>` prints for a PEM text.
    std::string Tool(const std::string& command, const std::string& pem) {
        const std::string path = m_dir.Write("in.pem", pem);
        const auto result = RunTool("openssl " + command + " -in " + ShellQuote(path) + " 2>&1");
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }

    static test::TestPki* s_pki;
    std::shared_ptr<TLSInitializer> m_initializer =
        (g_TLSInitializer = std::make_shared<TLSInitializer>());
    zor::test::TempDir m_dir;
};

test::TestPki* CertificateTest::s_pki = nullptr;

std::string Hex(std::string text) {
    // openssl prints serials with leading zeros; ours have none.
    const std::size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

std::string Field(const std::string& output, const std::string& prefix) {
    const std::size_t at = output.find(prefix);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + prefix.size();
    return output.substr(start, output.find('\n', start) - start);
}

TEST_F(CertificateTest, GeneratedCertificatesReadByOpensslX509) {
    struct Case {
        Certificate::CertificateHash hash;
        const char* subject;
    };
    const Case cases[] = {{Certificate::HashSHA256, "/C=UA/CN=WebRTC"},
                          {Certificate::HashSHA1, "/C=UA/CN=Test"},
                          {Certificate::HashMD5, "/C=UA/CN=Test"}};
    std::string previousSerial;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        std::string certPem;
        std::string keyPem;
        ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKeyStrings(certPem, keyPem, c.hash));
        EXPECT_EQ(keyPem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
        Certificate certificate(certPem, keyPem);
        ASSERT_TRUE(certificate.IsInitialized());
        ASSERT_NE(certificate.GetPrivateKey(), nullptr);
        EXPECT_EQ(certificate.GetSubject(), c.subject);
        EXPECT_EQ(certificate.GetIssuer(), c.subject);
        EXPECT_TRUE(certificate.GetSubjectAltNames().empty());

        const std::string text = Tool(
            "x509 -noout -text -subject -serial -fingerprint -sha256 -nameopt compat", certPem);
        EXPECT_EQ(Hex(Field(text, "serial=")), certificate.GetSerial());
        EXPECT_EQ(Field(text, "sha256 Fingerprint="),
                  Certificate::FingerprintToRfc4572(certificate.GetSHA256Fingerprint()));
        EXPECT_EQ(Field(text, "subject="), c.subject);
        EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
        EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
        EXPECT_NE(text.find("CA:FALSE"), std::string::npos) << text;
        EXPECT_NE(text.find("Digital Signature, Key Encipherment\n"), std::string::npos) << text;
        EXPECT_NE(text.find("X509v3 Subject Key Identifier"), std::string::npos);
        // The key belongs to the certificate.
        EXPECT_EQ(X509_check_private_key(certificate.GetX509(), certificate.GetPrivateKey()), 1);

        // Random, positive, at most 64 bits, different each time.
        EXPECT_LE(certificate.GetSerial().size(), 16u);
        EXPECT_NE(certificate.GetSerial()[0], '-');
        EXPECT_NE(certificate.GetSerial(), previousSerial);
        previousSerial = certificate.GetSerial();

        int days = 0;
        int seconds = 0;
        ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.GetX509()),
                                 X509_get0_notAfter(certificate.GetX509())),
                  1);
        EXPECT_EQ(days, 365);
        EXPECT_EQ(seconds, 0);
        EXPECT_EQ(certificate.GetSHA1Fingerprint().size(), 20u);
        EXPECT_EQ(certificate.GetSHA256Fingerprint().size(), 32u);
    }
}

TEST_F(CertificateTest, ObjectFormMakesP256KeysAndRefusesUnknownHash) {
    X509* x509 = nullptr;
    EVP_PKEY* key = nullptr;
    ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKey(&x509, &key, 0, 7, 2,
                                                              Certificate::HashSHA256));
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_EC);
    char group[32] = {};
    std::size_t length = 0;
    ASSERT_EQ(EVP_PKEY_get_group_name(key, group, sizeof group, &length), 1);
    EXPECT_STREQ(group, "prime256v1");
    Certificate certificate(x509);  // takes the certificate
    EXPECT_EQ(certificate.GetSerial(), "7");
    const std::string text = Tool("x509 -noout -text", Certificate::X509ToString(x509));
    EXPECT_NE(text.find("ASN1 OID: prime256v1"), std::string::npos) << text;
    EXPECT_NE(text.find("ecdsa-with-SHA256"), std::string::npos);
    EVP_PKEY_free(key);

    X509* none = nullptr;
    EVP_PKEY* noKey = nullptr;
    EXPECT_FALSE(Certificate::GenerateCertificateAndPrivateKey(
        &none, &noKey, 0, 1, 1, static_cast<Certificate::CertificateHash>(3)));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(noKey, nullptr);
}

TEST_F(CertificateTest, SigningRequestReadByOpensslReq) {
    struct Case {
        Certificate::RequestDigest digest;
        const char* algorithm;
    };
    for (const Case& c : {Case{Certificate::RequestDigest::SHA256, "sha256WithRSAEncryption"},
                          Case{Certificate::RequestDigest::SHA1, "sha1WithRSAEncryption"}}) {
        SCOPED_TRACE(c.algorithm);
        std::string request;
        std::string key;
        ASSERT_TRUE(Certificate::GenerateCertificateSigningRequest(request, key, c.digest));
        EXPECT_EQ(request.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
        const std::string text = Tool("req -noout -verify -text", request);
        EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Signature Algorithm: ") + c.algorithm), std::string::npos);
        EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
        EXPECT_NE(text.find("Exponent: 65537 (0x10001)"), std::string::npos);
        EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos);
        EXPECT_NE(text.find("Subject: \n"), std::string::npos) << text;
        // The key is the request's.
        const std::string keyPath = m_dir.Write("key.pem", key);
        const std::string requestPath = m_dir.Write("req.pem", request);
        const auto fromKey = RunTool("openssl pkey -pubout -in " + keyPath);
        const auto fromRequest = RunTool("openssl req -noout -pubkey -in " + requestPath);
        EXPECT_EQ(fromKey.output, fromRequest.output);
        EXPECT_FALSE(fromKey.output.empty());
    }
}

TEST_F(CertificateTest, MatchingKeyIsThePrivateHalfOfTheCertificate) {
    std::string certPem;
    std::string keyPem;
    std::string otherCert;
    std::string otherKey;
    ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKeyStrings(certPem, keyPem,
                                                                     Certificate::HashSHA256));
    ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKeyStrings(otherCert, otherKey,
                                                                     Certificate::HashSHA256));
    EXPECT_TRUE(Certificate(certPem, keyPem).HasMatchingKey());
    EXPECT_FALSE(Certificate(certPem, otherKey).HasMatchingKey());
    EXPECT_FALSE(Certificate(certPem).HasMatchingKey());
    EXPECT_FALSE(Certificate("not a certificate", keyPem).HasMatchingKey());
}

TEST_F(CertificateTest, ReadsAlternativeNamesOfDnsTypeOnly) {
    struct Case {
        const char* extensions;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"subjectAltName=DNS:a.example,IP:10.0.0.1,email:x@y.example,DNS:b.example\n",
         {"a.example", "b.example"}},
        {"subjectAltName=IP:10.0.0.1,IP:::1\n", {}},
        {"", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions);
        const std::string path =
            s_pki->Issue("san" + std::to_string(n++), "/CN=named.example", c.extensions);
        Certificate certificate(test::Slurp(path));
        ASSERT_TRUE(certificate.IsInitialized());
        EXPECT_EQ(certificate.GetSubjectAltNames(), c.names);
        EXPECT_EQ(certificate.GetIssuer(), "/CN=Velmora Test Root");
    }
}

TEST_F(CertificateTest, UnreadableTextsLeaveTheCertificateEmpty) {
    std::string certPem;
    std::string keyPem;
    ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKeyStrings(certPem, keyPem,
                                                                     Certificate::HashSHA256));
    Certificate garbage("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n",
                        keyPem);
    EXPECT_FALSE(garbage.IsInitialized());
    EXPECT_NE(garbage.GetPrivateKey(), nullptr);
    EXPECT_EQ(garbage.GetSubject(), "");
    EXPECT_EQ(garbage.GetSerial(), "");
    EXPECT_TRUE(garbage.GetSHA256Fingerprint().empty());

    Certificate noKey(certPem, "junk");
    EXPECT_TRUE(noKey.IsInitialized());
    EXPECT_EQ(noKey.GetPrivateKey(), nullptr);
    noKey.ApplyPrivateKey(keyPem);
    EXPECT_NE(noKey.GetPrivateKey(), nullptr);

    // The derived texts stay when the certificate is replaced.
    const std::string subject = noKey.GetSubject();
    noKey.ApplyCertificate(test::Slurp(s_pki->ServerCert()));
    EXPECT_EQ(noKey.GetSubject(), subject);
    EXPECT_EQ(Certificate::X509ToString(noKey.GetX509()), test::Slurp(s_pki->ServerCert()));
    EXPECT_EQ(Certificate::X509ToString(nullptr), "");
}

TEST_F(CertificateTest, ApplyToChecksThatKeyAndCertificateBelongTogether) {
    std::string certPem;
    std::string keyPem;
    ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKeyStrings(certPem, keyPem,
                                                                     Certificate::HashSHA256));
    test::LogCapture errors("net.certificate", Priority::Error);
    auto apply = [](const Certificate& certificate) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        const bool applied = certificate.ApplyTo(context);
        SSL_CTX_free(context);
        return applied;
    };
    EXPECT_TRUE(apply(Certificate(certPem, keyPem)));
    EXPECT_FALSE(apply(Certificate(test::Slurp(s_pki->ServerCert()), keyPem)));
    EXPECT_FALSE(apply(Certificate(certPem)));
    EXPECT_EQ(errors.Messages(), (std::vector<std::string>{"SSL_CTX_check_private_key failed",
                                                           "SSL_CTX_use_PrivateKey failed"}));
}

TEST_F(CertificateTest, TextForms) {
    EXPECT_EQ(Certificate::FingerprintToRfc4572({0x00, 0xAB}), "00:AB");
    EXPECT_EQ(Certificate::FingerprintToRfc4572({}), "");
    EXPECT_EQ(Certificate::FingerprintToRfc4572(std::vector<std::uint8_t>(32, 0x5c)).size(), 95u);

    auto leaf = std::make_shared<Certificate>(test::Slurp(s_pki->ServerCert()));
    auto root = std::make_shared<Certificate>(test::Slurp(s_pki->RootCert()));
    leaf->SetSHA1Fingerprint({0x00, 0x0F, 0x10});
    leaf->SetSigningCertificate(root);
    CertificateWrapper wrapper(leaf);
    EXPECT_EQ(wrapper.thumbprint, "0 f 10 ");
    EXPECT_EQ(wrapper.subject, "/CN=localhost");
    EXPECT_EQ(wrapper.issuer, "/CN=Velmora Test Root");
    EXPECT_EQ(wrapper.serial, leaf->GetSerial());
    EXPECT_EQ(wrapper.x509, test::Slurp(s_pki->ServerCert()));
    ASSERT_TRUE(wrapper.rootCertificate);
    EXPECT_EQ(wrapper.rootCertificate->subject, "/CN=Velmora Test Root");
    EXPECT_FALSE(wrapper.rootCertificate->rootCertificate);
    wrapper.Reset();
    EXPECT_EQ(wrapper.subject, "");
    EXPECT_EQ(wrapper.x509, "");
    EXPECT_FALSE(wrapper.rootCertificate);
}

TEST_F(CertificateTest, TimeTexts) {
    struct Case {
        int type;
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {V_ASN1_UTCTIME, "490315123456Z", "15 March 2049 12:34:56"},
        {V_ASN1_UTCTIME, "500101000000Z", "01 January 1950 00:00:00"},
        {V_ASN1_UTCTIME, "4901011230Z", "01 January 2049 12:30:00"},
        {V_ASN1_UTCTIME, "491301000000Z", "00 January 2049 00:00:00"},
        {V_ASN1_UTCTIME, "49010", "00 January 1900 00:00:00"},
        {V_ASN1_GENERALIZEDTIME, "20991231235959Z", "31 December 2099 23:59:59"},
        {V_ASN1_GENERALIZEDTIME, "20491", "00 January 1900 00:00:00"},
        {V_ASN1_OCTET_STRING, "20991231235959Z", "00 January 1900 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASN1_STRING* time = ASN1_STRING_type_new(c.type);
        ASSERT_EQ(ASN1_STRING_set(time, c.value, -1), 1);
        std::string out = "old";
        Certificate::TimeToString(time, out, "%d %B %Y %X");
        EXPECT_EQ(out, c.text);
        ASN1_STRING_free(time);
    }
}

// A handshake in memory between two sessions; the server sends its leaf,
// the intermediate and the root.
TEST_F(CertificateTest, PeerCertificateCarriesTheChainItWasSent) {
    SSL_CTX* serverContext = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate_file(serverContext, s_pki->ChainLeafCert().c_str(),
                                           SSL_FILETYPE_PEM),
              1);
    ASSERT_EQ(
        SSL_CTX_use_PrivateKey_file(serverContext, s_pki->ChainLeafKey().c_str(), SSL_FILETYPE_PEM),
        1);
    for (const std::string& path : {s_pki->IntermediateCert(), s_pki->RootCert()}) {
        Certificate extra(test::Slurp(path));
        ASSERT_EQ(SSL_CTX_add1_chain_cert(serverContext, extra.GetX509()), 1);
    }
    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    SSL* server = SSL_new(serverContext);
    SSL* client = SSL_new(clientContext);
    BIO* clientSide = nullptr;
    BIO* serverSide = nullptr;
    ASSERT_EQ(BIO_new_bio_pair(&clientSide, 0, &serverSide, 0), 1);
    SSL_set_bio(client, clientSide, clientSide);
    SSL_set_bio(server, serverSide, serverSide);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    for (int i = 0; i < 10 && !(SSL_is_init_finished(client) && SSL_is_init_finished(server));
         ++i) {
        SSL_do_handshake(client);
        SSL_do_handshake(server);
    }
    ASSERT_TRUE(SSL_is_init_finished(client) && SSL_is_init_finished(server));

    Certificate peer(client);
    EXPECT_EQ(peer.GetSubject(), "/CN=chain.test");
    EXPECT_EQ(peer.GetSubjectAltNames(), std::vector<std::string>{"chain.test"});
    ASSERT_TRUE(peer.GetSigningCertificate());
    EXPECT_EQ(peer.GetSigningCertificate()->GetSubject(), "/CN=Velmora Test Intermediate");
    ASSERT_TRUE(peer.GetSigningCertificate()->GetSigningCertificate());
    EXPECT_EQ(peer.GetSigningCertificate()->GetSigningCertificate()->GetSubject(),
              "/CN=Velmora Test Root");
    EXPECT_FALSE(peer.GetSigningCertificate()->GetSigningCertificate()->GetSigningCertificate());

    // The server asked for no client certificate.
    Certificate none(server);
    EXPECT_FALSE(none.IsInitialized());
    EXPECT_EQ(none.GetSubject(), "");
    EXPECT_FALSE(none.GetSigningCertificate());

    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientContext);
    SSL_CTX_free(serverContext);
}

}  // namespace
}  // namespace zor::net
