#include "zor/net/CertificateAcceptor.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "zor/net/Certificate.h"
#include "zor/net/TLSInitializer.h"

namespace zor::net {
namespace {

using Code = CertificateAcceptor::ErrorCode;

TEST(CertificateAcceptorTest, MatchesOneNameAgainstTheHost) {
    struct Case {
        const char* pattern;
        const char* host;
        Code code;
    };
    const Case cases[] = {
        {"*.b.c", "a.b.c", CertificateAcceptor::HostMatch},
        {"*.b.c", "A.B.C", CertificateAcceptor::HostMatch},
        {"*.b.c", "b.c", CertificateAcceptor::HostMismatch},
        {"*.b.c", "x.a.b.c", CertificateAcceptor::HostMismatch},
        {"*.c", "a.c", CertificateAcceptor::WildcardNotAllowed},
        {"a*.b.c", "a.b.c", CertificateAcceptor::HostMismatch},
        {"a*.b.c", "ab.b.c", CertificateAcceptor::HostMatch},
        {"*a.b.c", "ba.b.c", CertificateAcceptor::HostMatch},
        {"*a.b.c", "bb.b.c", CertificateAcceptor::HostMismatch},
        {"xn--*.b.c", "xn--a.b.c", CertificateAcceptor::WildcardNotAllowed},
        {"XN--*.b.c", "xn--a.b.c", CertificateAcceptor::WildcardNotAllowed},
        {"a.*.c", "a.b.c", CertificateAcceptor::WildcardNotAllowed},
        {"*.b.c", "10.0.0.1", CertificateAcceptor::WildcardOnAddress},
        {"*.b.c", "::1", CertificateAcceptor::WildcardOnAddress},
        {"10.0.0.1", "10.0.0.1", CertificateAcceptor::HostMatch},
        {"a.b.c.", "A.B.C", CertificateAcceptor::HostMatch},
        {"a.b.c", "a.b.c.", CertificateAcceptor::HostMatch},
        {" a.b.c ", "a.b.c", CertificateAcceptor::HostMatch},
        {"a.b.c", "a.b.d", CertificateAcceptor::HostMismatch},
        {"", "a.b.c", CertificateAcceptor::HostMismatch},
        {"a.b.c", "", CertificateAcceptor::HostMismatch},
        {"*.b.c", "a.b.cc", CertificateAcceptor::HostMismatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CertificateAcceptorDefault::match_hostname_by_pattern(c.pattern, c.host), c.code)
            << c.pattern << " / " << c.host;
    }
}

// A certificate with the given subject components and DNS names.
std::shared_ptr<Certificate> Make(const std::vector<std::pair<const char*, const char*>>& subject,
                                  const std::string& altNames) {
    X509* x509 = nullptr;
    EVP_PKEY* key = nullptr;
    EXPECT_TRUE(Certificate::GenerateCertificateAndPrivateKey(&x509, &key, 0, 1, 1,
                                                              Certificate::HashSHA256));
    X509_NAME* name = X509_NAME_new();
    for (const auto& [field, value] : subject) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
    }
    X509_set_subject_name(x509, name);
    X509_NAME_free(name);
    if (!altNames.empty()) {
        EXPECT_TRUE(Certificate::AddExtension(x509, NID_subject_alt_name, altNames.c_str()));
    }
    EVP_PKEY_free(key);
    return std::make_shared<Certificate>(x509);
}

TEST(CertificateAcceptorTest, DecidesByAlternativeNamesOrElseTheCommonName) {
    auto initializer = g_TLSInitializer = std::make_shared<TLSInitializer>();
    CertificateAcceptorDefault acceptor;
    struct Case {
        std::vector<std::pair<const char*, const char*>> subject;
        const char* altNames;
        const char* host;
        Code code;
    };
    const Case cases[] = {
        // Names present: the common name is not consulted.
        {{{"CN", "www.a.com"}},
         "DNS:x.b.com,DNS:y.b.com",
         "y.b.com",
         CertificateAcceptor::HostMatch},
        {{{"CN", "www.a.com"}},
         "DNS:x.b.com,DNS:y.b.com",
         "www.a.com",
         CertificateAcceptor::HostMismatch},
        // The outcome of the last name tried.
        {{{"CN", "q.r.s"}}, "DNS:*.c,DNS:d.e.f", "x.c", CertificateAcceptor::HostMismatch},
        {{{"CN", "q.r.s"}}, "DNS:d.e.f,DNS:*.c", "x.c", CertificateAcceptor::WildcardNotAllowed},
        // IP-address entries only: no DNS names, so the common name decides.
        {{{"CN", "10.1.2.3"}}, "IP:10.1.2.3", "10.1.2.3", CertificateAcceptor::HostMatch},
        // Without names: the value of the (last) CN attribute itself.
        {{{"C", "UA"}, {"CN", "host.example"}, {"O", "Org"}},
         "",
         "host.example",
         CertificateAcceptor::HostMatch},
        {{{"CN", "other.example"}, {"CN", "*.example.org"}},
         "",
         "a.example.org",
         CertificateAcceptor::HostMatch},
        {{{"C", "UA"}, {"O", "Org"}}, "", "host.example", CertificateAcceptor::HostMismatch},
        {{{"CN", "*.example.org"}}, "", "192.0.2.1", CertificateAcceptor::WildcardOnAddress},
    };
    for (const Case& c : cases) {
        const auto certificate = Make(c.subject, c.altNames);
        EXPECT_EQ(acceptor.is_host_allowed(certificate, c.host), c.code)
            << certificate->GetSubject() << " [" << c.altNames << "] / " << c.host;
    }
    EXPECT_EQ(acceptor.is_host_allowed(nullptr, "a.b.c"), CertificateAcceptor::HostMismatch);
    g_TLSInitializer.reset();
}

}  // namespace
}  // namespace zor::net
