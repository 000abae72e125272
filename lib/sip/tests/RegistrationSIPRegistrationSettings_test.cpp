/*
 * Checks how registration settings are written, read, encrypted and compared. The settings object
 * reaches its store through a cipher and a wrapper that can be told to fail writes, while the
 * tests also hold a direct handle on the same store. That lets them plant raw values, look at the
 * stored form, and tell a failed write from a successful one.
 */
#include <gtest/gtest.h>

#include "RegistrationTestSupport.h"
#include "TestFiles.h"
#include "zor/base/json/Value.h"
#include "zor/sip/SIPRegistrationSettings.h"
#include "zor/sip/SipURL.h"

namespace {

using zor::base::SettingsIO;
using zor::sip::SecureSettingsIO;
using zor::sip::SIPRegistrationSettings;
using namespace zor::sip::test;

class RegistrationSettings : public ::testing::Test {
protected:
    // Only `settings` goes through the failing wrapper and the cipher. `store` bypasses both, so a
    // test can still read and write with it while `fail` is set.
    RegistrationSettings()
        : file(SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))),
          store(file.CreateSubkeySettingsIO("SIPRegistration")),
          cipher(std::make_shared<ReversingCipher>()),
          settings(SecureSettingsIO(MakeFailingStore(store, fail), cipher), true) {}

    zor::test::TempDir dir;
    SettingsIO file;
    SettingsIO store;
    // Shared with the wrapper around the store, so changing the value in a test takes effect on
    // the next write. It is declared before `settings`, whose construction uses it.
    std::shared_ptr<bool> fail = std::make_shared<bool>(false);
    // Kept by the fixture so that a test can make encryption fail after the settings have been
    // built.
    std::shared_ptr<ReversingCipher> cipher;
    SIPRegistrationSettings settings;
};

struct BoundCase {
    const char* key;
    long stored;
    std::int64_t expected;
};

class RegistrationSettingsBounds : public RegistrationSettings,
                                   public ::testing::WithParamInterface<BoundCase> {};

// The value is planted through the direct handle, so it is the reading side that has to reject it.
TEST_P(RegistrationSettingsBounds, OutOfRangeReadsAsDefaultNotClamped) {
    long error = 0;
    ASSERT_TRUE(store.WriteLong(GetParam().key, GetParam().stored, error));
    const std::string key = GetParam().key;
    const std::int64_t read = key == "RegistrationTimeout" ? settings.GetRegistrationTimeout()
                              : key == "RegistrationRetryTimeout"
                                  ? settings.GetRegistrationRetryTimeout()
                                  : settings.GetRegistrationRefreshPeriod();
    EXPECT_EQ(read, GetParam().expected);
}

// Clamping would give other results: a timeout of 100 would become 300 and not 3600, and a refresh
// interval of 86400 would become 86370 and not 60. The values 300, 86400, 3600 and 86370 are
// accepted and come back unchanged.
INSTANTIATE_TEST_SUITE_P(Table, RegistrationSettingsBounds,
                         ::testing::Values(BoundCase{"RegistrationTimeout", 100, 3600},
                                           BoundCase{"RegistrationTimeout", 90000, 3600},
                                           BoundCase{"RegistrationTimeout", 300, 300},
                                           BoundCase{"RegistrationTimeout", 86400, 86400},
                                           BoundCase{"RegistrationRetryTimeout", 29, 60},
                                           BoundCase{"RegistrationRetryTimeout", 3600, 3600},
                                           BoundCase{"RegistrationRefreshInterval", 86400, 60},
                                           BoundCase{"RegistrationRefreshInterval", 86370, 86370},
                                           BoundCase{"RegistrationRefreshInterval", 59, 60}));

TEST_F(RegistrationSettings, SecretsAreStoredEncryptedAndReadBack) {
    ASSERT_TRUE(settings.SetRegistrarPassword("Circle Of Life", true));
    ASSERT_TRUE(settings.SetPrivateKey("KEY"));
    ASSERT_TRUE(settings.SetClientCertificate("CERT"));
    // The test cipher reverses the text and puts enc: in front, so the stored form can be checked
    // by eye: KEY becomes enc:YEK.
    EXPECT_EQ(store.ReadString("RegistrarPassword", ""), "enc:efiL fO elcriC");
    EXPECT_EQ(store.ReadString("PrivateKey", ""), "enc:YEK");
    EXPECT_EQ(settings.GetRegistrarPassword(), "Circle Of Life");
    EXPECT_EQ(settings.GetPrivateKey(), "KEY");
    EXPECT_EQ(settings.GetClientCertificate(), "CERT");

    // Not decryptable: empty, not the stored text.
    long error = 0;
    ASSERT_TRUE(store.WriteString("PrivateKey", "plain", error));
    EXPECT_EQ(settings.GetPrivateKey(), "");
}

// A password that is not to be persisted is held in memory, and an older one in the store has to
// go. The test follows one settings object through a failed removal, a successful one and the way
// back to the store.
TEST_F(RegistrationSettings, PasswordKeptInMemoryRemovesPersistedOne) {
    ASSERT_TRUE(settings.SetRegistrarPassword("persisted", true));
    *fail = true;  // the removal fails, the result is still true
    // The old password is still in the store at this point, yet the one in memory is what gets
    // returned.
    EXPECT_TRUE(settings.SetRegistrarPassword("volatile", false));
    EXPECT_EQ(settings.GetRegistrarPassword(), "volatile");
    *fail = false;
    // Setting the same password again repeats the removal, and this time the key disappears.
    EXPECT_TRUE(settings.SetRegistrarPassword("volatile", false));
    EXPECT_FALSE(store.IsValueExist("RegistrarPassword"));

    // Back to persisted: the store is read again, the memory copy ignored.
    ASSERT_TRUE(settings.SetRegistrarPassword("again", true));
    EXPECT_EQ(settings.GetRegistrarPassword(), "again");
}

// A failed encryption must not fall back to writing the plain text, so the key is still absent
// afterwards.
TEST_F(RegistrationSettings, FailedEncryptionWritesNothing) {
    cipher->failEncrypt = true;
    EXPECT_FALSE(settings.SetRegistrarPassword("x", true));
    EXPECT_FALSE(settings.SetPrivateKey("x"));
    EXPECT_FALSE(store.IsValueExist("RegistrarPassword"));
}

TEST_F(RegistrationSettings, FailedWritesReturnFalse) {
    *fail = true;
    EXPECT_FALSE(settings.SetAOR("sip:alice@example.com"));
    EXPECT_FALSE(settings.SetRegistrationTimeout(600));
    EXPECT_FALSE(settings.SetEnabled(true));
    EXPECT_FALSE(settings.SetMSSecurityTokenServiceURI("https://sts"));
    // After failed writes the readers give their defaults, so the rejected values were not kept in
    // memory either.
    EXPECT_EQ(settings.GetAORStr(), "");
    EXPECT_FALSE(settings.GetEnabled());
}

TEST_F(RegistrationSettings, UrlReadersAndWriters) {
    // The cast selects the overload that takes a URL pointer. A null pointer is refused and
    // creates no key.
    EXPECT_FALSE(settings.SetAOR(static_cast<const SipURL*>(nullptr)));
    EXPECT_FALSE(store.IsValueExist("AOR"));
    EXPECT_EQ(settings.GetAOR(), nullptr);
    EXPECT_EQ(settings.GetRegistrar(), nullptr);

    SipURL aor;
    ASSERT_TRUE(aor.FromString("sip:alice@example.com:5070"));
    ASSERT_TRUE(settings.SetAOR(&aor));
    auto back = settings.GetAOR();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, aor);

    // The writer takes any text. Only the reader that returns a URL notices that it does not parse
    // and gives null, while the string reader still returns the text.
    ASSERT_TRUE(settings.SetRegistrar("not a uri"));
    EXPECT_EQ(settings.GetRegistrar(), nullptr);
    EXPECT_EQ(settings.GetRegistrarStr(), "not a uri");
}

TEST_F(RegistrationSettings, GetSettingsOfFreshStoreIsEmpty) {
    zor::base::json::Object object;
    settings.GetSettings(object);
    EXPECT_EQ(object.getNumNames(), 0u);
}

// The list of names is compared in order, so both the selection and the sequence are fixed. The
// retry timeout is left out because it equals its default. The enabled flag and the token service
// URI are left out although they are set.
TEST_F(RegistrationSettings, GetSettingsMasksSecretsAndSkipsDefaults) {
    ASSERT_TRUE(settings.SetAOR("sip:alice@example.com"));
    ASSERT_TRUE(settings.SetRegistrarUser("alice"));
    ASSERT_TRUE(settings.SetRegistrarPassword("secret", true));
    ASSERT_TRUE(settings.SetPrivateKey("KEY"));
    ASSERT_TRUE(settings.SetClientCertificate("CERT"));
    ASSERT_TRUE(settings.SetRegistrationTimeout(600));
    ASSERT_TRUE(settings.SetRegistrationRetryTimeout(60));  // the default: not put
    ASSERT_TRUE(settings.SetBypassProxyForRegistration(true));
    ASSERT_TRUE(settings.SetEnabled(true));
    ASSERT_TRUE(settings.SetMSSecurityTokenServiceURI("https://sts.example.com"));

    zor::base::json::Object object;
    settings.GetSettings(object);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < object.getNumNames(); ++i) {
        names.push_back(object.getName(i));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"AOR", "RegistrarUser", "RegistrarPassword",
                                               "RegistrationTimeout", "BypassProxyForRegistration",
                                               "PrivateKey", "ClientCertificate"}));
    // Both secrets give eight asterisks whatever their length, six characters here and three for
    // the key. The certificate is shown as it is.
    EXPECT_EQ(object.get("RegistrarPassword").asString().get(), "********");
    EXPECT_EQ(object.get("PrivateKey").asString().get(), "********");
    EXPECT_EQ(object.get("ClientCertificate").asString().get(), "CERT");
    EXPECT_EQ(object.get("RegistrationTimeout").asInteger().get(), 600);
}

// A form that was filled from GetSettings may send the mask back unchanged. Writing it reports
// success but leaves the stored secret alone; otherwise the password would become eight asterisks.
TEST_F(RegistrationSettings, MaskedSecretWrittenBackKeepsStoredSecret) {
    ASSERT_TRUE(settings.SetRegistrarPassword("secret", true));
    ASSERT_TRUE(settings.SetPrivateKey("KEY"));
    EXPECT_TRUE(settings.SetRegistrarPassword("********", true));
    EXPECT_TRUE(settings.SetPrivateKey("********"));
    EXPECT_EQ(settings.GetRegistrarPassword(), "secret");
    EXPECT_EQ(settings.GetPrivateKey(), "KEY");
    // The mask counts as "not changed" in the comparison as well, so saving such a form does not
    // look like a change of credentials.
    EXPECT_FALSE(settings.IsRegistrationSettingsChanging(
        "", "", "", "********", 0, 0, 0, false, "********", "",
        SIPRegistrationSettings::MASK_PASSWORD | SIPRegistrationSettings::MASK_PRIVATE_KEY));
}

// The last argument selects which values are compared: 0x1 the AOR, 0x8 the password, 0x10 the
// registration timeout, 0x80 the proxy bypass and 0x200 the client certificate. Arguments whose
// bit is not set are ignored, even if they differ.
TEST_F(RegistrationSettings, ChangingComparesOnlyMaskedValues) {
    ASSERT_TRUE(settings.SetAOR("sip:alice@example.com"));
    ASSERT_TRUE(settings.SetRegistrarPassword("pw", true));
    long error = 0;
    ASSERT_TRUE(store.WriteLong("RegistrationTimeout", 100, error));  // reads as 3600

    EXPECT_FALSE(
        settings.IsRegistrationSettingsChanging("x", "y", "z", "q", 1, 2, 3, true, "k", "c", 0));
    // The comparison uses the value as it is read, not as it is stored. The stored 100 reads as
    // 3600, so 3600 is no change, while 100 is one.
    EXPECT_FALSE(
        settings.IsRegistrationSettingsChanging("", "", "", "", 3600, 0, 0, false, "", "", 0x10));
    EXPECT_TRUE(
        settings.IsRegistrationSettingsChanging("", "", "", "", 100, 0, 0, false, "", "", 0x10));
    EXPECT_FALSE(settings.IsRegistrationSettingsChanging("sip:alice@example.com", "", "", "pw", 0,
                                                         0, 0, false, "", "", 0x1 | 0x8));
    // The AOR is compared as text with case, so Alice and alice differ.
    EXPECT_TRUE(settings.IsRegistrationSettingsChanging("sip:Alice@example.com", "", "", "pw", 0, 0,
                                                        0, false, "", "", 0x1));
    EXPECT_TRUE(
        settings.IsRegistrationSettingsChanging("", "", "", "", 0, 0, 0, true, "", "", 0x80));
    EXPECT_TRUE(
        settings.IsRegistrationSettingsChanging("", "", "", "", 0, 0, 0, false, "", "c", 0x200));
}

// The second object opens the file on its own while the first is still alive, so the values must
// already have been written when the setters returned.
TEST_F(RegistrationSettings, ValuesSurviveReopeningTheFileStore) {
    ASSERT_TRUE(settings.SetAOR("sip:alice@example.com"));
    ASSERT_TRUE(settings.SetEnabled(true));
    ASSERT_TRUE(settings.SetRegistrationRefreshPeriod(120));
    SIPRegistrationSettings again(
        SecureSettingsIO(SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))
                             .CreateSubkeySettingsIO("SIPRegistration"),
                         cipher),
        true);
    EXPECT_EQ(again.GetAORStr(), "sip:alice@example.com");
    EXPECT_TRUE(again.GetEnabled());
    EXPECT_EQ(again.GetRegistrationRefreshPeriod(), 120);
}

}  // namespace
