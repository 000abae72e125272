/*
 * Checks which host names a certificate is accepted for, without opening a connection. For each
 * table row Acceptor writes the row's settings to a file and builds an acceptor from them, Make
 * supplies a certificate with the row's names, and is_host_allowed returns 0 for a match or a
 * number for the kind of refusal. An acceptor keeps the settings it was built with, so a change of
 * settings needs a new one. The issuing root and the issued certificate texts are shared by the
 * whole suite, while the settings file belongs to a single test.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "TestFiles.h"
#include "TlsPeers.h"
#include "endpoint/CertificateAcceptorImpl.h"
#include "endpoint/CertificateManagment.h"
#include "endpoint/CertificateProviderImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/Certificate.h"

namespace {

using zor::net::Certificate;
using zor::net::CertificateAcceptor;

// One row's configuration. A tlsByIp of -1 or a null alternativeHost leaves that key out of the
// file, which is a different case from writing false or an empty text.
struct Settings {
    int tlsByIp;  // -1: key missing
    long mode;    // "SIPCompatibilityMode"
    const char* alternativeHost;
};

constexpr Settings kDefaults{-1, 0, nullptr};
constexpr Settings kTlsByIpOn{1, 0, nullptr};
constexpr Settings kTlsByIpOff{0, 0, nullptr};
constexpr Settings kLync{-1, 1, "lync.example.net"};
// The host is configured but the mode is 0, which tells "a host is set" apart from "the host is
// used".
constexpr Settings kStandardWithAlternative{-1, 0, "lync.example.net"};

class CertificateAcceptance : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_pki = new zor::net::test::TestPki(); }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }

    // One certificate per subject and extension text, issued by the test root.
    std::shared_ptr<Certificate> Make(const std::string& subject, const std::string& extensions) {
        const std::string key = subject + "|" + extensions;
        // Looks for text issued earlier, so rows with the same subject and extensions do not issue
        // a second certificate.
        auto found = s_made.find(key);
        if (found == s_made.end()) {
            // Entries are never removed from the map, so its size gives an unused name: leaf0,
            // leaf1 and so on.
            const std::string name = "leaf" + std::to_string(s_made.size());
            const std::string path = s_pki->Issue(name, subject, extensions);
            // The file's text is kept, not the parsed object, so each caller gets a Certificate of
            // its own.
            found = s_made.emplace(key, zor::net::test::Slurp(path)).first;
        }
        return std::make_shared<Certificate>(found->second);
    }

    std::unique_ptr<CertificateAcceptorImpl> Acceptor(const Settings& s) {
        auto store = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
        auto networking = store.CreateSubkeySettingsIO("Networking");
        long error = 0;
        // Rows of a test reuse one settings.json. Without this step a row that needs a missing key
        // would find the value left by the row before. The result is not checked, because on the
        // first row there is nothing to delete.
        for (const char* key : {CertificateAcceptorImpl::kEnableTlsByIpKey,
                                CertificateAcceptorImpl::kCompatibilityModeKey,
                                CertificateAcceptorImpl::kAlternativeHostKey}) {
            networking.DeleteValue(key, error);
        }
        if (s.tlsByIp >= 0) {
            EXPECT_TRUE(networking.WriteBoolean(CertificateAcceptorImpl::kEnableTlsByIpKey,
                                                s.tlsByIp != 0, error));
        }
        // Written for all settings, so the defaults here mean a stored mode of 0 and not a missing
        // key.
        EXPECT_TRUE(
            networking.WriteLong(CertificateAcceptorImpl::kCompatibilityModeKey, s.mode, error));
        if (s.alternativeHost != nullptr) {
            EXPECT_TRUE(networking.WriteString(CertificateAcceptorImpl::kAlternativeHostKey,
                                               s.alternativeHost, error));
        }
        return std::make_unique<CertificateAcceptorImpl>(networking);
    }

    static zor::net::test::TestPki* s_pki;
    static std::map<std::string, std::string> s_made;
    zor::test::TempDir m_dir;
};

zor::net::test::TestPki* CertificateAcceptance::s_pki = nullptr;
std::map<std::string, std::string> CertificateAcceptance::s_made;

TEST_F(CertificateAcceptance, HostAgainstCertificateNames) {
    struct Case {
        const char* subject;
        const char* extensions;
        const char* host;
        Settings settings;
        // In the rows below 1 is a plain mismatch, 2 a wildcard name met by an address while that
        // is switched off, and 3 a wildcard in a form that is not accepted.
        int expected;
    };
    // Some rows traced: "server.example.com.." loses one dot, still ends in another and fails. For
    // "f*o.x.y.z" the star takes "o" in foo and "bar" in fbaro, but fo leaves it nothing. "*.b.c"
    // has two dots after the star and passes, "*.c" has one and gives 3. The host
    // evil-lync.example.net ends with the text of the alternative host, yet not at a label
    // boundary, so it is outside that domain. The last row shows that the alternative host does
    // not rescue an unacceptable wildcard.
    const Case cases[] = {
        // Letter case and one trailing dot on either side.
        {"/CN=Server.Example.COM", "", "server.example.com", kDefaults, 0},
        {"/CN=x", "subjectAltName=DNS:server.example.com\n", "SERVER.example.COM.", kDefaults, 0},
        {"/CN=x", "subjectAltName=DNS:server.example.com.\n", "server.example.com", kDefaults, 0},
        {"/CN=x", "subjectAltName=DNS:server.example.com\n", "server.example.com..", kDefaults, 1},
        // An alternative name decides when present; no common name at all.
        {"/CN=other.example.com", "subjectAltName=DNS:a.example.com,DNS:b.example.com\n",
         "b.example.com", kDefaults, 0},
        {"/O=Velmora", "subjectAltName=DNS:b.example.com\n", "b.example.com", kDefaults, 0},
        {"/O=Velmora", "", "b.example.com", kDefaults, 1},
        {"/CN=a.example.com", "subjectAltName=DNS:b.example.com\n", "c.example.com", kDefaults, 1},
        {"/CN=a.example.com", "", "", kDefaults, 1},
        // Wildcards: one label, at least two dots after it, one or more characters.
        {"/CN=*.a.b.c", "", "x.a.b.c", kDefaults, 0},
        {"/CN=x", "subjectAltName=DNS:*.a.b.c\n", "X.A.B.C.", kDefaults, 0},
        {"/CN=x", "subjectAltName=DNS:*.a.b.c\n", "y.x.a.b.c", kDefaults, 1},
        {"/CN=x", "subjectAltName=DNS:*.a.b.c\n", "a.b.c", kDefaults, 1},
        {"/CN=*.b.c", "", "a.b.c", kDefaults, 0},
        {"/CN=*.c", "", "a.c", kDefaults, 3},
        {"/CN=x", "subjectAltName=DNS:f*o.x.y.z\n", "foo.x.y.z", kDefaults, 0},
        {"/CN=x", "subjectAltName=DNS:f*o.x.y.z\n", "fbaro.x.y.z", kDefaults, 0},
        {"/CN=x", "subjectAltName=DNS:f*o.x.y.z\n", "fo.x.y.z", kDefaults, 1},
        {"/CN=x", "subjectAltName=DNS:f*o.x.y.z\n", "bar.x.y.z", kDefaults, 1},
        {"/CN=x", "subjectAltName=DNS:a.*.y.z\n", "a.x.y.z", kDefaults, 3},
        {"/CN=x", "subjectAltName=DNS:xn--*.a.b.c\n", "xn--abc.a.b.c", kDefaults, 3},
        {"/CN=x", "subjectAltName=DNS:xn--mnchen-3ya.a.b.c\n", "XN--MNCHEN-3YA.a.b.c", kDefaults,
         0},
        // A peer reached by address: wildcard names only with "EnableTlsByIp",
        // which is off when the key is missing.
        {"/CN=*.a.b.c", "", "192.0.2.1", kDefaults, 2},
        {"/CN=*.a.b.c", "", "192.0.2.1", kTlsByIpOff, 2},
        {"/CN=*.a.b.c", "", "192.0.2.1", kTlsByIpOn, 0},
        {"/CN=x", "subjectAltName=DNS:*.a.b.c,DNS:*.d.e.f\n", "2001:db8::1", kTlsByIpOn, 0},
        {"/CN=x", "subjectAltName=DNS:*.a.b.c,DNS:*.d.e.f\n", "2001:db8::1", kTlsByIpOff, 2},
        // The last name compared decides: a plain name last gives a mismatch.
        {"/CN=x", "subjectAltName=DNS:*.a.b.c,DNS:plain.example.com\n", "192.0.2.1", kTlsByIpOn, 1},
        {"/CN=192.0.2.1", "", "192.0.2.1", kTlsByIpOff, 0},
        // The alternative host: LyncServer mode only, hosts inside its domain only.
        {"/CN=lync.example.net", "", "pool.lync.example.net", kLync, 0},
        {"/CN=x", "subjectAltName=DNS:LYNC.example.net\n", "lync.example.net.", kLync, 0},
        {"/CN=lync.example.net", "", "evil-lync.example.net", kLync, 1},
        {"/CN=lync.example.net", "", "sip.example.org", kLync, 1},
        {"/CN=lync.example.net", "", "pool.lync.example.net", kStandardWithAlternative, 1},
        {"/CN=lync.example.net", "", "pool.lync.example.net", kDefaults, 1},
        {"/CN=*.c", "", "pool.lync.example.net", kLync, 3},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as the rows share a single EXPECT.
        SCOPED_TRACE(std::string(c.subject) + " " + c.extensions + " host '" + c.host + "'");
        auto acceptor = Acceptor(c.settings);
        EXPECT_EQ(acceptor->is_host_allowed(Make(c.subject, c.extensions), c.host), c.expected);
    }
}

TEST_F(CertificateAcceptance, SettingsAreReadOnce) {
    // The acceptor's key names and the macros are separate definitions, so their text is compared;
    // a change to one has to be made to the other.
    EXPECT_STREQ(CertificateAcceptorImpl::kEnableTlsByIpKey, NW_ENABLE_TLS_BY_IP);
    EXPECT_STREQ(CertificateAcceptorImpl::kAlternativeHostKey, NW_TLS_ALTERNATIVE_HOST);
    EXPECT_STREQ(CertificateAcceptorImpl::kCompatibilityModeKey, NW_SIP_COMPATIBILITY_MODE);
    auto acceptor = Acceptor(kTlsByIpOn);
    EXPECT_TRUE(acceptor->IsTlsByIpEnabled());
    EXPECT_TRUE(acceptor->GetAlternativeHost().empty());
    // A later change reaches only an acceptor built afterwards.
    auto off = Acceptor(kTlsByIpOff);
    // Both acceptors were built from the same file, which by now says off; the first one still
    // answers with what it read.
    EXPECT_TRUE(acceptor->IsTlsByIpEnabled());
    EXPECT_FALSE(off->IsTlsByIpEnabled());
    EXPECT_EQ(Acceptor(kLync)->GetAlternativeHost(), "lync.example.net");
    // The same host as in kLync, but mode 0 hides it: the getter gives the value in effect, not
    // the stored one.
    EXPECT_TRUE(Acceptor(kStandardWithAlternative)->GetAlternativeHost().empty());

    // A null certificate is permitted input and counts as a mismatch.
    EXPECT_EQ(acceptor->is_host_allowed(nullptr, "a.b.c"), CertificateAcceptor::HostMismatch);
}

TEST_F(CertificateAcceptance, ManagementSharesAcceptorAndProvider) {
    std::shared_ptr<CertificateAcceptor> acceptor = Acceptor(kDefaults);
    auto certificate = Make("/CN=own.example.com", "");
    auto provider = std::make_shared<CertificateProviderImpl>(certificate);
    auto management = std::make_shared<CertificateManagment>(acceptor, provider);
    // Compares pointers, so a copy with equal contents would fail.
    EXPECT_EQ(management->GetAcceptor(), acceptor);
    EXPECT_EQ(management->GetProvider(), provider);
    EXPECT_EQ(management->GetProvider()->GetCertificate(), certificate);
    // One reference is the local variable and the other is held through the management; a further
    // stored copy would make it 3.
    EXPECT_EQ(acceptor.use_count(), 2);
}

}  // namespace
