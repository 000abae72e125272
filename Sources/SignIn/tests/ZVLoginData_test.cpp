/*
 * Exercises the list of recent addresses with their PINs and the user name, from plain memory
 * rules up to migration into a real Secret Service. Most tests write through one ZVLoginData,
 * release it and read back through a new one, so that only stored data can satisfy the checks.
 * Addresses go to the settings file, while PINs go to a Keychain if one is given. Keychain work
 * finishes later, so the tests settle it before they look at items or files. The first fixture has
 * no Keychain, the second adds one, and the last test uses a live session.
 */
#include "SignIn/ZVLoginData.h"
#include "App/Bridge/AppSettings.h"
#include "Core/Base/AppClock.h"
#include "SignIn/HVNRegistrationInfoManager.h"
#include "SignIn/Keychain.h"

#include "CapturedLog.h"
#include "CredentialFolders.h"
#include "SecretServiceSession.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// Gives the path of one settings file in a fresh folder for each test. ZVLoginData gets no
// Keychain here.
class LoginDataFile : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("Orvo.conf")); }
    QTemporaryDir dir;
};

// Setting an address puts it first, and a known one moves instead of being doubled. The calls a,
// b, A, a give [a], [b, a], [A, b, a] and [a, A, b], so three entries remain and case tells
// addresses apart.
TEST_F(LoginDataFile, RoundTripKeepsOrderAndNameButNoPins) {
    {
        AppSettings settings(path());
        ZVLoginData data(settings);
        data.setUserName(QStringLiteral("Ann"));
        data.setAddressAndPinCode(QStringLiteral("a@x"), QStringLiteral("11"));
        data.setAddressAndPinCode(QStringLiteral("b@x"), QStringLiteral("22"));
        data.setAddressAndPinCode(QStringLiteral("A@x"), {});
        data.setAddressAndPinCode(QStringLiteral("a@x"), QStringLiteral("33"));
        data.saveToDefaults();
    }
    // New objects on the same path: what they hold can only come from the file.
    AppSettings settings(path());
    ZVLoginData data(settings);
    EXPECT_EQ(data.userName(), QStringLiteral("Ann"));
    ASSERT_EQ(data.count(), 3);
    EXPECT_EQ(data.addressAtIndex(0), QStringLiteral("a@x"));
    EXPECT_EQ(data.addressAtIndex(1), QStringLiteral("A@x"));
    EXPECT_EQ(data.addressAtIndex(2), QStringLiteral("b@x"));
    // No secret store: PINs never reach the file.
    EXPECT_EQ(data.pinCodeAtIndex(0), std::nullopt);
    // Reads the raw bytes, so a PIN under any key would be found, both the current 22 and the 33
    // that replaced 11.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("33"));
    EXPECT_FALSE(text.contains("22"));
}

TEST_F(LoginDataFile, OneEntryAndNoEntryRoundTrip) {
    for (const QStringList& addresses : {QStringList{QStringLiteral("only@x")}, QStringList{}}) {
        SCOPED_TRACE(addresses.size());
        // Both rounds use the same path. Without the removal the empty round would load the
        // address saved by the first.
        QFile::remove(path());
        {
            AppSettings settings(path());
            ZVLoginData data(settings);
            // New addresses go to the front, so comparing index by index below works only because
            // a round has at most one address.
            for (const QString& a : addresses) {
                data.setAddress(a);
            }
        }  // released: saved
        AppSettings settings(path());
        ZVLoginData data(settings);
        ASSERT_EQ(data.count(), addresses.size());
        for (int i = 0; i < addresses.size(); ++i) {
            EXPECT_EQ(data.addressAtIndex(i), addresses[i]);
        }
        // An index just outside either end gives no value instead of failing.
        EXPECT_EQ(data.addressAtIndex(-1), std::nullopt);
        EXPECT_EQ(data.addressAtIndex(data.count()), std::nullopt);
    }
}

// Without a protected store to move it into, a PIN an earlier version kept
// in the clear stays where it was: saving must not lose it. A PIN the user
// changes is not written in the clear.
TEST_F(LoginDataFile, ClearPinOfAnEarlierVersionSurvivesASaveUntilChanged) {
    {
        AppSettings settings(path());
        // Builds the older format directly in the settings: one entry with a readable PIN and one
        // without.
        settings.setList(
            {QVariantMap{{QStringLiteral("RecentLastNumberKey"), QStringLiteral("r@x")},
                         {QStringLiteral("SecurityPin"), QStringLiteral("9876")}},
             QVariantMap{{QStringLiteral("RecentLastNumberKey"), QStringLiteral("s@x")}}},
            QString::fromLatin1(kLoginDataKey));
    }
    {
        AppSettings settings(path());
        ZVLoginData data(settings);
        EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("r@x")), QStringLiteral("9876"));
        EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("s@x")), std::nullopt);
        // Moves s@x to the front, so the save rewrites the list in a new order, and r@x must still
        // carry its PIN afterwards.
        data.setAddress(QStringLiteral("s@x"));
        data.saveToDefaults();
    }
    {
        AppSettings settings(path());
        ZVLoginData data(settings);
        EXPECT_EQ(data.addressAtIndex(0), QStringLiteral("s@x"));
        EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("r@x")), QStringLiteral("9876"));
        // The change drops the old PIN from the file at the next save, and the new one is held in
        // memory only. Hence neither 9876 nor 1111 may be found below.
        data.setPinCodeForAddress(QStringLiteral("1111"), QStringLiteral("r@x"));
        data.saveToDefaults();
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("9876"));
    EXPECT_FALSE(text.contains("1111"));
}

// No saveToDefaults is called: the name reaches the settings at once, unlike the list, and setting
// none removes the key instead of storing an empty text.
TEST_F(LoginDataFile, UserNameWritesThroughAndNoneRemovesTheKey) {
    AppSettings settings(path());
    ZVLoginData data(settings);
    data.setUserName(QStringLiteral("Bo"));
    EXPECT_EQ(settings.stringForKey(QString::fromLatin1(kUserNameKey)), QStringLiteral("Bo"));
    data.setUserName(std::nullopt);
    EXPECT_EQ(settings.stringForKey(QString::fromLatin1(kUserNameKey)), std::nullopt);
    EXPECT_EQ(data.userName(), std::nullopt);
}

// Follows one list through the rules. After the first entries it is [b, a], then [a, b], and
// giving b a PIN makes it [b, a] again.
TEST(LoginDataList, PinRules) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    ZVLoginData data(settings);
    data.setPinCode(QStringLiteral("1"));  // empty list: nothing
    EXPECT_EQ(data.count(), 0);
    data.setAddressAndPinCode(QStringLiteral("a"), QStringLiteral("1"));
    data.setAddress(QStringLiteral("b"));
    data.setAddress(QStringLiteral("a"));  // moves, keeps its PIN
    EXPECT_EQ(data.pinCodeAtIndex(0), QStringLiteral("1"));
    data.setAddressAndPinCode(QStringLiteral("a"), QString());  // "" clears
    EXPECT_EQ(data.pinCodeAtIndex(0), std::nullopt);
    // Setting a PIN by address also moves that entry to the front, which is why index 0 is b
    // afterwards.
    data.setPinCodeForAddress(QStringLiteral("2"), QStringLiteral("b"));
    EXPECT_EQ(data.addressAtIndex(0), QStringLiteral("b"));
    EXPECT_EQ(data.pinCodeAtIndex(0), QStringLiteral("2"));
    data.setPinCodeForAddress(QStringLiteral("3"), QStringLiteral("c"));  // unknown: nothing
    EXPECT_EQ(data.count(), 2);
    // No address is ignored and adds no empty entry.
    data.setAddress(std::nullopt);
    EXPECT_EQ(data.count(), 2);
}

// Adds real credential folders and a Keychain to the tests.
class LoginDataKeychain : public test::CredentialFolders {
protected:
    // Each address has its own Keychain item, whose account is the common prefix followed by the
    // address.
    static QString pinAccount(const char* address) {
        return QString::fromLatin1(kKeychainPinAccountPrefix) + QString::fromUtf8(address);
    }
    bool settingsHold(const char* text) const {
        return test::settingsHold(settingsPath(), QString::fromUtf8(text));
    }
};

TEST_F(LoginDataKeychain, PinsLiveInTheKeychainNotInTheFile) {
    {
        AppSettings settings(settingsPath());
        auto keychain = makeKeychain();
        ZVLoginData data(settings, keychain.get());
        data.setAddressAndPinCode(QStringLiteral("a@x"), QStringLiteral("1357"));
        data.setAddressAndPinCode(QStringLiteral("b@x"), QStringLiteral("2468"));
        data.setAddressAndPinCode(QStringLiteral("c@x"), QStringLiteral("9999"));
        data.saveToDefaults();
        // Lets the first PIN of c@x be stored before it is cleared, so the later check sees an
        // existing item removed and not one that was never written.
        settle(*keychain);
        // Joined again with an empty PIN field: the PIN and its item go.
        data.setAddressAndPinCode(QStringLiteral("c@x"), QStringLiteral(""));
        data.saveToDefaults();
        settle(*keychain);
    }
    EXPECT_EQ(stored(pinAccount("a@x")), QStringLiteral("1357"));
    EXPECT_EQ(stored(pinAccount("c@x")), std::nullopt);
    EXPECT_FALSE(settingsHold("1357"));
    EXPECT_FALSE(settingsHold("2468"));
    // Searches all files under the test's root, so the Keychain's own storage may not hold the PIN
    // in readable form either.
    EXPECT_TRUE(test::filesContaining(root.path(), QStringLiteral("2468")).isEmpty());

    AppSettings settings(settingsPath());
    auto keychain = makeKeychain();
    ZVLoginData data(settings, keychain.get());
    ASSERT_EQ(data.count(), 3);
    bool loaded = false;
    QObject context;
    // PINs load after construction, so the addresses are counted at once but the PINs are checked
    // only after this callback. It is registered before settling, and the context object must live
    // until then.
    data.whenPinsLoaded(&context, [&] { loaded = true; });
    settle(*keychain);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("a@x")), QStringLiteral("1357"));
    EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("b@x")), QStringLiteral("2468"));
    EXPECT_EQ(data.pinCodeAtIndex(0), std::nullopt);  // c@x
}

// At most 50 entries, newest first; the oldest drops out and its PIN item
// goes at the next save. A list longer than that in the file is cut too.
TEST_F(LoginDataKeychain, AtMostFiftyEntriesAndADroppedEntryLosesItsPin) {
    AppSettings settings(settingsPath());
    auto keychain = makeKeychain();
    {
        ZVLoginData data(settings, keychain.get());
        // Adds r0@x to r49@x with PINs 1000 to 1049. The list is now exactly full and r0@x is the
        // oldest, at index 49.
        for (int i = 0; i < 50; ++i) {
            data.setAddressAndPinCode(QStringLiteral("r%1@x").arg(i), QStringLiteral("%1").arg(1000 + i));
        }
        data.saveToDefaults();
        settle(*keychain);
        // Shows that the item exists before the entry drops out, without which its absence later
        // would prove nothing.
        EXPECT_EQ(stored(pinAccount("r0@x")), QStringLiteral("1000"));
        // The 51st address pushes out r0@x: r50@x is at index 0 and r1@x at 49. The PIN can no
        // longer be looked up through the list, though its item is removed only by the save below.
        data.setAddressAndPinCode(QStringLiteral("r50@x"), QStringLiteral("1050"));
        EXPECT_EQ(data.count(), kMaxRecentEntries);
        EXPECT_EQ(data.addressAtIndex(0), QStringLiteral("r50@x"));
        EXPECT_EQ(data.addressAtIndex(49), QStringLiteral("r1@x"));
        EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("r0@x")), std::nullopt);
        data.saveToDefaults();
        settle(*keychain);
    }
    EXPECT_EQ(stored(pinAccount("r0@x")), std::nullopt);
    EXPECT_EQ(stored(pinAccount("r1@x")), QStringLiteral("1001"));
    EXPECT_EQ(settings.listForKey(QString::fromLatin1(kLoginDataKey)).size(), kMaxRecentEntries);

    QVariantList longer;
    // Index i holds r(60 - i)@x, so the list runs from r60@x down to r1@x. Cut to 50 entries it
    // ends at index 49 with r11@x, and r10@x is the first to be dropped.
    for (int i = 0; i < 60; ++i) {
        longer.append(QVariantMap{{QString::fromLatin1(kRecentLastNumberKey),
                                   QStringLiteral("r%1@x").arg(60 - i)}});
    }
    settings.setList(longer, QString::fromLatin1(kLoginDataKey));
    ZVLoginData data(settings, keychain.get());
    EXPECT_EQ(data.count(), kMaxRecentEntries);
    EXPECT_EQ(data.addressAtIndex(49), QStringLiteral("r11@x"));
    // The cut happens on loading, and this save removes the items of the dropped addresses. The
    // PIN of r10@x, stored in the first half, goes, while r11@x keeps 1000 + 11 = 1011.
    data.saveToDefaults();
    settle(*keychain);
    EXPECT_EQ(stored(pinAccount("r10@x")), std::nullopt);
    EXPECT_EQ(stored(pinAccount("r11@x")), QStringLiteral("1011"));
}

// A PIN an earlier version kept in the clear: shown, moved into the Keychain
// at the next save and then gone from the file; while the Keychain cannot
// take it, it stays where it was.
TEST_F(LoginDataKeychain, ClearPinOfAnEarlierVersionMovesIntoTheKeychain) {
    // The first round has a Keychain that can write, the second has one that cannot. Each round
    // removes the settings file so that it starts from the clear PIN again.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        QFile::remove(settingsPath());
        // In the second round the data folder would lie below "blocker", which is created as an
        // ordinary file. The folder cannot be made, so the Keychain has nowhere to store.
        const QString data = writable ? dataDir() : root.filePath(QStringLiteral("blocker/d"));
        if (!writable) {
            QFile blocker(root.filePath(QStringLiteral("blocker")));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        const test::CapturedLog log;
        AppSettings settings(settingsPath());
        settings.setList(
            {QVariantMap{{QString::fromLatin1(kRecentLastNumberKey), QStringLiteral("r@x")},
                         {QString::fromLatin1(kLegacySecurityPinKey), QStringLiteral("86420")}}},
            QString::fromLatin1(kLoginDataKey));
        auto keychain = makeKeychain(data);
        {
            ZVLoginData loginData(settings, keychain.get());
            EXPECT_EQ(loginData.pinCodeAtIndex(0), QStringLiteral("86420"));
            loginData.saveToDefaults();
            settle(*keychain);
            // The PIN leaves the file only if the Keychain took it; a failed move must not lose
            // the only copy.
            EXPECT_EQ(settingsHold("86420"), !writable);
            // The entry shows its PIN in both rounds, wherever it is stored.
            EXPECT_EQ(loginData.pinCodeAtIndex(0), QStringLiteral("86420"));
        }
        // Releasing the login data saves once more, so that work must also finish before the final
        // checks.
        settle(*keychain);
        EXPECT_EQ(stored(pinAccount("r@x"), data),
                  writable ? std::optional<QString>(QStringLiteral("86420")) : std::nullopt);
        EXPECT_EQ(settingsHold("86420"), !writable);
        // Neither the move nor its failure may write the PIN to the log.
        EXPECT_EQ(log.count("86420"), 0);
    }
}

// A program that never saves the list (no join, a quit) still moves the
// clear PIN: it is written when read, and leaves the file once the Keychain
// holds it; the entry keeps its PIN.
TEST_F(LoginDataKeychain, ClearPinOfAnEarlierVersionMovesWithoutASave) {
    AppSettings settings(settingsPath());
    settings.setList(
        {QVariantMap{{QString::fromLatin1(kRecentLastNumberKey), QStringLiteral("r@x")},
                     {QString::fromLatin1(kLegacySecurityPinKey), QStringLiteral("97531")}}},
        QString::fromLatin1(kLoginDataKey));
    auto keychain = makeKeychain();
    // Construction alone starts the move. The object stays alive through all checks, so the save
    // on release cannot be what produced the result.
    ZVLoginData loginData(settings, keychain.get());
    settle(*keychain);
    EXPECT_EQ(stored(pinAccount("r@x")), QStringLiteral("97531"));
    EXPECT_FALSE(settingsHold("97531"));
    // The whole entry is compared: the address is left alone in it, with no empty PIN key behind.
    EXPECT_EQ(settings.listForKey(QString::fromLatin1(kLoginDataKey)),
              (QVariantList{QVariantMap{{QString::fromLatin1(kRecentLastNumberKey),
                                         QStringLiteral("r@x")}}}));
    EXPECT_EQ(loginData.pinCodeAtIndex(0), QStringLiteral("97531"));
}

// The whole path against a real Secret Service: an older settings file
// (plain passwords, auth code, "SecurityPin") migrates; secret-tool finds
// every secret under the application id; no file of the test's folders (its
// settings, data and the keyrings) holds one, and no log line does.
class CredentialsRealPeer : public LoginDataKeychain {};

TEST_F(CredentialsRealPeer, OlderSettingsMigrateIntoTheSecretService) {
    // The session's folder lies under the test's root, so the search for secrets at the end covers
    // the keyrings too.
    test::SecretServiceSession session(root.filePath(QStringLiteral("session")),
                                       test::SecretServiceSession::Kind::Keyring);
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    // Capturing starts before any secret is written, so no line of the migration escapes the count
    // below.
    const test::CapturedLog log;
    AppSettings settings(settingsPath());
    // The older layout has a separate key for each value, with the passwords and the auth code
    // readable among them.
    settings.setString(QStringLiteral("alice"), QStringLiteral("RegistrationManualUserNameKey"));
    settings.setString(QStringLiteral("alice@example.org"),
                       QStringLiteral("RegistrationManualSignInAddressKey"));
    settings.setString(QStringLiteral("plain-manual-pw-1111"),
                       QString::fromLatin1(kRegistrationManualPasswordKey));
    settings.setString(QStringLiteral("plain-prov-pw-2222"),
                       QString::fromLatin1(kRegistrationProvisionPasswordKey));
    settings.setString(QStringLiteral("plain-auth-3333"),
                       QString::fromLatin1(kRegistrationProvisionAuthCodeKey));
    settings.setList(
        {QVariantMap{{QString::fromLatin1(kRecentLastNumberKey), QStringLiteral("room@example.org")},
                     {QString::fromLatin1(kLegacySecurityPinKey), QStringLiteral("44445")}}},
        QString::fromLatin1(kLoginDataKey));
    const QString id = QString::fromLatin1(kOrvoApplicationId);
    {
        // Shared by the manager and the login data, so registration secrets and PINs migrate
        // through the same store.
        Keychain keychain(Keychain::Options{kOrvoApplicationId, dataDir().toStdString(),
                                            session.address().toStdString(),
                                            std::chrono::milliseconds(5000), std::string()});
        ManualAppClock clock;
        HVNRegistrationInfoManager manager(
            HVNRegistrationInfoManager::Services{&settings, &keychain, &clock});
        ZVLoginData loginData(settings, &keychain);
        loginData.saveToDefaults();
        settle(keychain);
        // Confirms that the session's service was really used. Without this check a change to the
        // file-backed store would show only as failed lookups.
        EXPECT_EQ(keychain.backend(), Keychain::Backend::SecretService);
        EXPECT_EQ(manager.regManualInfo().userName, QStringLiteral("alice"));
        // A change followed by synchronize has the manager write its record. The user name is
        // later expected inside the manual info map and no longer under its own key.
        manager.mutableRegManualInfo().displayName = QStringLiteral("Alice");
        manager.synchronize();
        // The Keychain goes at the end of this block, so its outstanding work must finish first.
        settle(keychain);
    }
    // The lookups go through the session after the Keychain is destroyed, so they show what the
    // service holds and not a cached value.
    EXPECT_EQ(session.lookup(id, QString::fromLatin1(kKeychainManualAccount)),
              QStringLiteral("plain-manual-pw-1111"));
    EXPECT_EQ(session.lookup(id, QString::fromLatin1(kKeychainProvisionAccount)),
              QStringLiteral("plain-prov-pw-2222"));
    EXPECT_EQ(session.lookup(id, QString::fromLatin1(kKeychainProvisionCodeAccount)),
              QStringLiteral("plain-auth-3333"));
    EXPECT_EQ(session.lookup(id, pinAccount("room@example.org")), QStringLiteral("44445"));
    // The old keys must be gone, not just emptied. The user name is no secret, but it has moved
    // into the map checked next.
    for (const char* key : {kRegistrationManualPasswordKey, kRegistrationProvisionPasswordKey,
                            kRegistrationProvisionAuthCodeKey, "RegistrationManualUserNameKey"}) {
        EXPECT_FALSE(settings.stringForKey(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(settings.mapForKey(QString::fromLatin1(kRegistrationManualInfoKey))
                  .value(QStringLiteral("RegistrationManualUserNameKey")),
              QStringLiteral("alice"));
    // Each secret is looked for in the files, the settings and the log, as a leak in one place
    // would not show in another.
    for (const char* secret :
         {"plain-manual-pw-1111", "plain-prov-pw-2222", "plain-auth-3333", "44445"}) {
        // The test's config, data (with the keyrings) and state folders.
        EXPECT_TRUE(test::filesContaining(root.path(), QString::fromLatin1(secret)).isEmpty())
            << secret;
        EXPECT_FALSE(test::settingsHold(settingsPath(), QString::fromLatin1(secret))) << secret;
        EXPECT_EQ(log.count(secret), 0) << secret;
    }
    // With the Secret Service in use, no credentials.json may appear in the data folder.
    EXPECT_FALSE(QFile::exists(dataDir() + QStringLiteral("/credentials.json")));
}

}  // namespace
}  // namespace orvo
