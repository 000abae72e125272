// The endpoint's TLS identity: the certificate in "settings.conf", its key in
// the protected store (the Secret Service of a gnome-keyring under
// dbus-run-session, else the profile's sealed 0600 file), read by openssl,
// jq and secret-tool. Each engine life runs in a child process.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "MediaEngineEndpointChild.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/ZvCrypt.h"

namespace {

using zor::test::EngineChildHome;
using zor::test::RunTool;
using zor::test::ShellQuote;

using zor::test::Jq;

std::string StoredCertificate(const EngineChildHome& child) {
    return Jq(".Networking.TlsCertificate // empty", child.Profile("settings.conf"));
}

// The key of the fallback file, opened with the profile's key file.
std::string FallbackKey(const EngineChildHome& child) {
    const std::string sealed = zor::test::ReadWholeFile(child.Profile("TlsPrivateKey.secret"));
    if (sealed.rfind("zv1:", 0) != 0) {
        return std::string();
    }
    zor::base::SetProtectionKeyFile(child.Profile("Protection.key"));
    std::vector<char> plain(sealed.size() + 1);
    std::int32_t size = static_cast<std::int32_t>(plain.size());
    const std::string text = sealed.substr(0, sealed.find('\n'));
    const int status = ZvDecryptString(text.c_str(), nullptr, 6, plain.data(), &size);
    zor::base::SetProtectionKeyFile(std::string());
    return status == ZV_CRYPT_OK ? std::string(plain.data()) : std::string();
}

// openssl on PEM texts written to files of the home.
std::string OpenSsl(const EngineChildHome& child, const std::string& arguments,
                    const std::string& pem) {
    const std::string file = child.home.Write("pem", pem);
    return RunTool("openssl " + arguments + " -in " + ShellQuote(file)).output;
}

bool SamePublicKey(const EngineChildHome& child, const std::string& certificate,
                   const std::string& key) {
    const std::string fromCertificate = OpenSsl(child, "x509 -noout -pubkey", certificate);
    return !fromCertificate.empty() && fromCertificate == OpenSsl(child, "pkey -pubout", key);
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(MediaEngineCertificateTest, GeneratedIdentityIsAFreshSelfSignedRsaCertificate) {
    EngineChildHome child;
    ASSERT_EQ(FirstLine(child.Run("endpoint", "Orvo").output),
              "endpoint 1 1 handler 1 mode 0 generated 1");
    const std::string certificate = StoredCertificate(child);
    ASSERT_EQ(certificate.rfind("-----BEGIN CERTIFICATE-----", 0), 0u) << certificate;
    const std::string text = OpenSsl(child, "x509 -noout -text", certificate);
    for (const char* expected :
         {"Version: 3 (0x2)", "Signature Algorithm: sha256WithRSAEncryption",
          "Issuer: C = UA, CN = WebRTC", "Subject: C = UA, CN = WebRTC",
          "Public-Key: (2048 bit)", "Exponent: 65537 (0x10001)",
          // A leaf: never a certificate authority.
          "X509v3 Basic Constraints: critical\n                CA:FALSE",
          "X509v3 Key Usage: critical",
          "X509v3 Subject Key Identifier"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Valid for 365 days from now.
    EXPECT_EQ(RunTool("openssl x509 -noout -checkend " + std::to_string(364 * 86400) + " -in " +
                      ShellQuote(child.home.Write("c.pem", certificate)))
                  .status,
              0);
    EXPECT_NE(RunTool("openssl x509 -noout -checkend " + std::to_string(366 * 86400) + " -in " +
                      ShellQuote(child.home.Path("c.pem")))
                  .status,
              0);

    // Without a bus the key is in the sealed 0600 file, never in the settings.
    EXPECT_EQ(zor::test::ModeOf(child.Profile("TlsPrivateKey.secret")), 0600);
    const std::string key = FallbackKey(child);
    ASSERT_EQ(key.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_TRUE(SamePublicKey(child, certificate, key));
    const std::string settings = zor::test::ReadWholeFile(child.Profile("settings.conf"));
    EXPECT_EQ(settings.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(Jq(".Networking | has(\"TlsPrivateKey\")", child.Profile("settings.conf")), "false");
}

struct StoredCase {
    const char* what;
    const char* certificateCommand;  // openssl writing cert.pem and key.pem in the home
    bool matchingKey;                // else the key of a second certificate
    bool kept;
};

TEST(MediaEngineCertificateTest, StoredIdentityIsKeptUnlessCloseToItsEndOrBroken) {
    const StoredCase cases[] = {
        {"300 days left", "req -x509 -newkey rsa:2048 -nodes -days 300 -subj /CN=old", true, true},
        {"10 days left", "req -x509 -newkey rsa:2048 -nodes -days 10 -subj /CN=old", true, false},
        {"31 days left", "req -x509 -newkey rsa:2048 -nodes -days 31 -subj /CN=old", true, true},
        {"key of another", "req -x509 -newkey rsa:2048 -nodes -days 300 -subj /CN=old", false,
         false},
    };
    for (const StoredCase& c : cases) {
        EngineChildHome child;
        const std::string home = ShellQuote(child.home.Path());
        ASSERT_EQ(RunTool("sh -c " + ShellQuote("cd " + home + " && openssl " +
                                                c.certificateCommand +
                                                " -keyout key.pem -out cert.pem 2>/dev/null && "
                                                "openssl " +
                                                c.certificateCommand +
                                                " -keyout other.pem -out othercert.pem 2>/dev/null"))
                      .status,
                  0)
            << c.what;
        const std::string keyFile = c.matchingKey ? "key.pem" : "other.pem";
        // An older run kept the key in the settings: it moves to the store.
        child.home.MakeDirectory("data/Orvo");
        ASSERT_EQ(RunTool("sh -c " +
                          ShellQuote("cd " + home + " && jq -n --rawfile c cert.pem --rawfile k " +
                                     keyFile +
                                     " '{Networking: {TlsCertificate: $c, TlsPrivateKey: $k}}' > " +
                                     ShellQuote(child.Profile("settings.conf"))))
                      .status,
                  0);
        const std::string oldCertificate = zor::test::ReadWholeFile(child.home.Path("cert.pem"));
        const std::string oldKey = zor::test::ReadWholeFile(child.home.Path(keyFile));

        EXPECT_EQ(FirstLine(child.Run("endpoint", "Orvo").output),
                  std::string("endpoint 1 1 handler 1 mode 0 generated ") + (c.kept ? "0" : "1"))
            << c.what;
        const std::string certificate = StoredCertificate(child);
        const std::string key = FallbackKey(child);
        EXPECT_EQ(certificate == oldCertificate, c.kept) << c.what;
        EXPECT_EQ(key == oldKey, c.kept) << c.what;
        EXPECT_TRUE(SamePublicKey(child, certificate, key)) << c.what;
        EXPECT_EQ(zor::test::ReadWholeFile(child.Profile("settings.conf")).find("PRIVATE KEY"),
                  std::string::npos)
            << c.what;
    }
}

TEST(MediaEngineCertificateTest, UnreadableCertificateIsReplaced) {
    EngineChildHome child;
    child.home.Write("data/Orvo/settings.conf",
                     "{\"Networking\": {\"TlsCertificate\": \"-----BEGIN CERTIFICATE-----\\nAAAA\\n"
                     "-----END CERTIFICATE-----\\n\"}}");
    EXPECT_EQ(FirstLine(child.Run("endpoint", "Orvo").output),
              "endpoint 1 1 handler 1 mode 0 generated 1");
    EXPECT_TRUE(SamePublicKey(child, StoredCertificate(child), FallbackKey(child)));
}

using zor::test::InKeyringSession;
using zor::test::KeyringToolsPresent;

TEST(MediaEngineCertificateKeyringRealPeer, KeyLivesInTheSecretServiceAcrossRestarts) {
    if (!KeyringToolsPresent()) {
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool missing";
    }
    EngineChildHome child;
    const std::string keyFile = child.home.Path("key.pem");
    const std::string lookup =
        "secret-tool lookup application velmora profile Orvo name TlsPrivateKey > " +
        ShellQuote(keyFile);
    const zor::test::ToolResult first = InKeyringSession(
        child, "eval \"$CHILD\" | head -1; " + lookup + "; eval \"$CHILD\" | head -1");
    ASSERT_EQ(first.output,
              "endpoint 1 1 handler 1 mode 0 generated 1\n"
              "endpoint 1 1 handler 1 mode 0 generated 0\n");
    const std::string key = zor::test::ReadWholeFile(keyFile);
    ASSERT_EQ(key.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << key;
    EXPECT_TRUE(SamePublicKey(child, StoredCertificate(child), key));
    // Nothing of the key in the profile: no fallback file, not in the settings.
    EXPECT_EQ(zor::test::ModeOf(child.Profile("TlsPrivateKey.secret")), -1);
    EXPECT_EQ(zor::test::ReadWholeFile(child.Profile("settings.conf")).find("PRIVATE KEY"),
              std::string::npos);

    // A new session, the keyring daemon started again from its files: the
    // stored key is found and nothing is generated.
    const std::string certificate = StoredCertificate(child);
    EXPECT_EQ(InKeyringSession(child, "eval \"$CHILD\" | head -1").output,
              "endpoint 1 1 handler 1 mode 0 generated 0\n");
    EXPECT_EQ(StoredCertificate(child), certificate);
}

// An engine life that files its key in the Secret Service gives back every
// thread and socket: the service's calls leave nothing in the process.
TEST(MediaEngineCertificateKeyringRealPeer, TheSecretServiceLeavesNoThreadOrSocketBehind) {
    if (!KeyringToolsPresent()) {
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool missing";
    }
    EngineChildHome child;
    const zor::test::ToolResult run = InKeyringSession(
        child,
        "eval \"$CHILD\"; secret-tool lookup application velmora profile Orvo name "
        "TlsPrivateKey | head -1",
        "endpoint-counts");
    std::istringstream counts(run.output);
    std::string word;
    int tasksBefore = 0, tasksDuring = 0, tasksAfter = 0, socketsBefore = 0, socketsAfter = 0;
    int ours = -1;
    counts >> word >> tasksBefore >> tasksDuring >> tasksAfter >> socketsBefore >> socketsAfter;
    ASSERT_EQ(word, "counts") << run.output;
    counts >> word >> ours;
    ASSERT_EQ(word, "ours") << run.output;
    // Past the child's "left" line, the first line of the service's key.
    std::string left, key;
    std::getline(counts >> std::ws, left);
    ASSERT_EQ(left.rfind("left ", 0), 0u) << run.output;
    std::getline(counts, key);
    // The key went to the service, not to a file.
    EXPECT_EQ(key, "-----BEGIN PRIVATE KEY-----") << run.output;
    EXPECT_EQ(zor::test::ModeOf(child.Profile("TlsPrivateKey.secret")), -1);
    EXPECT_EQ(tasksAfter, tasksBefore);
    EXPECT_EQ(socketsAfter, socketsBefore);
    EXPECT_EQ(ours, 0);
}

}  // namespace
