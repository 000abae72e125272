#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestFiles.h"
#include "endpoint/NetworkingSettings.h"
#include "endpoint/SecureSettingsIO.h"
#include "zor/base/Base64.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"

namespace {

using endpoint::SecureSettingsIO;
using zor::base::SettingsIO;
using zor::log::Priority;
using zor::net::test::LogCapture;

constexpr std::size_t kLegacyKeyLength = 43;

std::string LegacyKey(char seed) {
    std::string key;
    for (std::size_t i = 0; i < kLegacyKeyLength; ++i) {
        key.push_back(static_cast<char>(seed + 7 * i));
    }
    return key;
}

// The older scrambled form, made here from its definition: the text, a zero
// byte, zero padding to a multiple of 8, byte i XOR-ed with key[(i + 1) %
// length], in Base64.
std::string LegacyForm(const std::string& text, const std::string& key) {
    std::string block = text;
    block.push_back('\0');
    block.resize((block.size() + 7) / 8 * 8, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(block[i] ^ key[(i + 1) % key.size()]);
    }
    return zor::base::b64_encode(block.data(), block.size());
}

// Length of the "zv1:" form of a text of `n` bytes: prefix, then Base64 of
// nonce, padded block and tag.
std::size_t SealedLength(std::size_t n) {
    const std::size_t block = (n + 1 + 7) / 8 * 8;
    return 4 + (12 + block + 16 + 2) / 3 * 4;
}

class SecureSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousKeyFile = zor::base::GetProtectionKeyFile();
        zor::base::SetProtectionKeyFile(m_dir.Path("key"));
        zor::base::SetLegacyProtectionKey("");
    }
    void TearDown() override {
        zor::base::SetProtectionKeyFile(m_previousKeyFile);
        zor::base::SetLegacyProtectionKey("");
    }

    std::string FileText() const { return zor::test::ReadWholeFile(m_dir.Path("settings.json")); }
    void StoreText(const std::string& key, const std::string& value) {
        long error = 0;
        ASSERT_TRUE(m_raw.WriteString(key, value, error));
    }

    zor::test::TempDir m_dir;
    std::string m_previousKeyFile;
    SettingsIO m_root = SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
    SettingsIO m_raw = m_root.CreateSubkeySettingsIO("Networking");
    SecureSettingsIO m_secure{m_raw};
};

TEST_F(SecureSettingsTest, SecretsRoundTripProtected) {
    const std::vector<std::string> texts = {
        "",
        "1234567",
        "secret12",
        "p\xC3\xA4ssw\xC3\xB6rd with blanks",
        "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE "
        "KEY-----\n",
        std::string(300, 'k') + "end",
    };
    LogCapture log("", Priority::Trace);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        long error = 0;
        ASSERT_TRUE(m_secure.WriteEncryptedString("SipProxyPassword", text, error));
        const std::string stored = m_raw.ReadString("SipProxyPassword", "");
        EXPECT_EQ(0u, stored.rfind("zv1:", 0));
        // Only the padded length shows.
        EXPECT_EQ(SealedLength(text.size()), stored.size());
        if (!text.empty()) {
            EXPECT_EQ(std::string::npos, stored.find(text));
            EXPECT_EQ(std::string::npos, FileText().find(text));
        }
        EXPECT_EQ(text, m_secure.ReadEncryptedString("SipProxyPassword"));
        EXPECT_EQ(text, SecureSettingsIO(m_root.CreateSubkeySettingsIO("Networking"))
                            .ReadEncryptedString("SipProxyPassword"))
            << "through another handle";

        for (const std::string& line : log.Messages()) {
            if (!text.empty()) {
                EXPECT_EQ(std::string::npos, line.find(text)) << line;
            }
            EXPECT_EQ(std::string::npos, line.find(stored)) << line;
        }
    }
    // A fresh nonce every time.
    long error = 0;
    ASSERT_TRUE(m_secure.WriteEncryptedString("A", "same", error));
    ASSERT_TRUE(m_secure.WriteEncryptedString("B", "same", error));
    EXPECT_NE(m_raw.ReadString("A", ""), m_raw.ReadString("B", ""));
}

TEST_F(SecureSettingsTest, UnreadableValuesReadEmpty) {
    long error = 0;
    ASSERT_TRUE(m_secure.WriteEncryptedString("Good", "secret12", error));
    std::string tampered = m_raw.ReadString("Good", "");
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string stored;  // empty: nothing stored
        bool warned;
    };
    const std::vector<Case> cases = {
        {"missing", "", false},
        {"three characters", "abc", true},
        {"not Base64", "zv1:!!!!", true},
        {"altered", tampered, true},
        {"unmarked without a legacy key", LegacyForm("secret12", LegacyKey('a')), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.stored.empty()) {
            StoreText("Secret", c.stored);
        }
        LogCapture log("endpoint.SecureSettingsIO", Priority::Trace);
        EXPECT_EQ("", m_secure.ReadEncryptedString("Secret"));
        const std::vector<std::string> lines = log.Messages();
        if (c.warned) {
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(0u, lines[0].rfind("Failed to decrypt Secret, error ", 0)) << lines[0];
            EXPECT_EQ(c.stored, m_raw.ReadString("Secret", "")) << "the stored value stays";
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(SecureSettingsTest, ValueOfAnotherInstallationIsRefused) {
    long error = 0;
    ASSERT_TRUE(m_secure.WriteEncryptedString("SipProxyPassword", "secret12", error));
    zor::base::SetProtectionKeyFile(m_dir.Path("other-key"));
    EXPECT_EQ("", m_secure.ReadEncryptedString("SipProxyPassword"));
    zor::base::SetProtectionKeyFile(m_dir.Path("key"));
    EXPECT_EQ("secret12", m_secure.ReadEncryptedString("SipProxyPassword"));
}

TEST_F(SecureSettingsTest, LegacyFormIsReadOnlyWithItsConfiguredKey) {
    const std::string key = LegacyKey('a');
    struct Case {
        std::string text;
        std::size_t base64Length;
    };
    // Sizes of the scrambled form: 7 bytes -> 8, 8 bytes -> 16.
    const std::vector<Case> cases = {
        {"", 12},
        {"1234567", 12},
        {"secret12", 24},
        {std::string(300, 'x'), 408},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const std::string stored = LegacyForm(c.text, key);
        ASSERT_EQ(c.base64Length, stored.size());
        StoreText("Old", stored);

        zor::base::SetLegacyProtectionKey("");
        EXPECT_EQ("", m_secure.ReadEncryptedString("Old")) << "no legacy key";
        zor::base::SetLegacyProtectionKey(LegacyKey('b'));
        EXPECT_EQ("", m_secure.ReadEncryptedString("Old")) << "another legacy key";
        zor::base::SetLegacyProtectionKey(key);
        EXPECT_EQ(c.text, m_secure.ReadEncryptedString("Old"));
    }
    // Writing always uses the authenticated form, also with a legacy key set.
    long error = 0;
    ASSERT_TRUE(m_secure.WriteEncryptedString("New", "secret12", error));
    EXPECT_EQ(0u, m_raw.ReadString("New", "").rfind("zv1:", 0));
}

TEST_F(SecureSettingsTest, FailedProtectionWritesNothing) {
    long error = 0;
    ASSERT_TRUE(m_secure.WriteEncryptedString("SipProxyPassword", "first", error));
    const std::string before = m_raw.ReadString("SipProxyPassword", "");
    zor::base::SetProtectionKeyFile("");
    LogCapture log("endpoint.SecureSettingsIO", Priority::Trace);
    EXPECT_FALSE(m_secure.WriteEncryptedString("SipProxyPassword", "second", error));
    EXPECT_EQ(std::vector<std::string>{"Failed to encrypt password, error 4"}, log.Messages());
    EXPECT_EQ(before, m_raw.ReadString("SipProxyPassword", ""));
}

TEST_F(SecureSettingsTest, NetworkingSecretsNeverAppearInTheClear) {
    const std::string password = "Pr0xy-pa55";
    const std::string privateKey =
        "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIGsecretsecretsecretsecret\n"
        "-----END PRIVATE KEY-----\n";
    LogCapture log("", Priority::Trace);
    {
        NetworkingSettings settings(m_raw, true);
        ASSERT_TRUE(settings.SetSipProxyPassword(password, true));
        ASSERT_TRUE(settings.SetTlsPrivateKey(privateKey));
        EXPECT_EQ(password, settings.GetSIPProxyPassword());
        EXPECT_EQ(privateKey, settings.GetTlsPrivateKey());
        zor::base::json::Object exported;
        settings.GetSettings(exported);
        EXPECT_TRUE(exported.get("SaveSipProxyPassword").asBoolean().get(false));
        EXPECT_FALSE(exported.contains("SipProxyPassword"));
        EXPECT_FALSE(exported.contains("TlsPrivateKey"));
    }
    const std::string file = FileText();
    EXPECT_EQ(std::string::npos, file.find(password));
    EXPECT_EQ(std::string::npos, file.find("MC4CAQAwBQYDK2VwBCIEIGsecret"));
    EXPECT_EQ(0u, m_raw.ReadString("TlsPrivateKey", "").rfind("zv1:", 0));
    ASSERT_FALSE(log.Messages().empty());
    for (const std::string& line : log.Messages()) {
        EXPECT_EQ(std::string::npos, line.find(password)) << line;
        EXPECT_EQ(std::string::npos, line.find("PRIVATE KEY")) << line;
    }
}

}  // namespace
