/*
 * Checks where registration records and their secrets end up: the fields in the settings, the
 * passwords and the auth code in the keychain, and no secret in plain files or the log. Most tests
 * build a manager from settings and a keychain in the test's own folder and a clock moved by hand.
 * Keychain work has to settle before its results are read, and a delayed settings write needs the
 * clock to advance by the manager's interval. The typing tests sample the stored records every 10
 * ms of that clock. The last test works on the shared keychain and settings and therefore removes
 * what it stored.
 */
#include "SignIn/HVNRegistrationInfoManager.h"

#include "App/Bridge/AppSettings.h"
#include "Core/Base/AppClock.h"
#include "SignIn/Keychain.h"
#include "SignIn/HVNRegistrationSettingsViewModel.h"
#include "SignIn/RegistrationController.h"
#include "Core/Base/NotificationCenter.h"

#include "CapturedLog.h"
#include "CredentialFolders.h"
#include "RegistrationFakes.h"
#include "SecretServiceSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// The tag makes records distinguishable, for example "m" for manual and "p" for provisioned. The
// auth code, fourth in the list, is left null, so a test that needs one sets it.
HVNRegistrationInfo fullInfo(const QString& tag) {
    return HVNRegistrationInfo{tag + QStringLiteral(" Name"), tag + QStringLiteral("@example.org"),
                               tag + QStringLiteral("-user"), QString(),
                               QStringLiteral("registrar.example.org"),
                               QStringLiteral("proxy.example.org"), QStringLiteral("5061")};
}

// Searches the files of the folder, the settings and the captured log for each secret. It needs
// distinctive values such as "manual-pw-9911", since a short common word could match unrelated
// text, and a log capture that was begun before the secrets were first used.
void expectNowhere(const QString& folder, const QString& settings, const test::CapturedLog& log,
                   std::initializer_list<QString> secrets) {
    for (const QString& secret : secrets) {
        EXPECT_TRUE(test::filesContaining(folder, secret).isEmpty()) << secret.toStdString();
        EXPECT_FALSE(test::settingsHold(settings, secret)) << secret.toStdString();
        EXPECT_EQ(log.count(secret.toStdString()), 0) << secret.toStdString();
    }
}

// Both records are stored as one dictionary each, under these keys.
const QString kManualKey = QString::fromLatin1(kRegistrationManualInfoKey);
const QString kProvisionKey = QString::fromLatin1(kRegistrationProvisionInfoKey);

// Covers the record type by itself: the comparison, what counts as empty, and the dictionaries it
// is stored as.
TEST(RegistrationInfo, EqualityEmptinessAndStoredDictionaries) {
    const HVNRegistrationInfo a = fullInfo(QStringLiteral("a"));
    // The only difference from `a` is that no field is absent any more, which the comparison needs
    // before it can say equal.
    HVNRegistrationInfo withCode = a;
    withCode.authCode = QStringLiteral("c");
    HVNRegistrationInfo other = withCode;
    other.proxyPort = QStringLiteral("5062");
    struct Case {
        const char* what;
        HVNRegistrationInfo left, right;
        bool equal;
    };
    // An absent field equals nothing, not even another absent one, so `a` is not equal to itself
    // here. Code that uses this comparison to detect changes sees a record without an auth code as
    // changed every time.
    const Case cases[] = {
        {"all fields equal", withCode, withCode, true},
        {"one field differs", withCode, other, false},
        {"a field absent on both sides", a, a, false},
        {"absent against empty", a, [&] {
             HVNRegistrationInfo e = a;
             e.authCode = QStringLiteral("");
             return e;
         }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.left.isEqualToRegistrationInfo(c.right), c.equal);
    }
    EXPECT_TRUE(HVNRegistrationInfo{}.isEmpty());
    // Empty strings count as empty just like absent ones, but a single character in any field,
    // here the port, does not.
    HVNRegistrationInfo blank{QStringLiteral(""), QStringLiteral("")};
    EXPECT_TRUE(blank.isEmpty());
    blank.proxyPort = QStringLiteral("1");
    EXPECT_FALSE(blank.isEmpty());
    blank.clearAll();
    EXPECT_TRUE(blank.isEmpty());
    // clearAll leaves the fields null rather than holding empty strings; the empty strings appear
    // when the record is turned into a dictionary.
    EXPECT_TRUE(blank.displayName.isNull());

    const QVariantMap manual = registrationInfoDictionary(withCode, HVNRegistrationRecord::Manual);
    // Six entries, because the manual record has no key for the auth code.
    EXPECT_EQ(manual.size(), 6);
    EXPECT_EQ(manual.value(QStringLiteral("RegistrationManualProxyPortKey")), QStringLiteral("5061"));
    const QVariantMap provision =
        registrationInfoDictionary(withCode, HVNRegistrationRecord::Provision);
    // The provisioned record does have that key, but its value is blank although withCode holds
    // "c". This keeps the code out of the settings file.
    EXPECT_EQ(provision.size(), 7);
    EXPECT_EQ(provision.value(QString::fromLatin1(kRegistrationProvisionAuthCodeKey)),
              QStringLiteral(""));
    EXPECT_EQ(registrationInfoFromDictionary(manual, HVNRegistrationRecord::Manual).authCode,
              QString());
}

// The base class supplies the folders and the keychain helpers. The clock belongs to the fixture,
// so a test with two managers runs both on the same time.
class RegistrationInfoStore : public test::CredentialFolders {
protected:
    std::unique_ptr<HVNRegistrationInfoManager> makeManager(Keychain& keychain,
                                                            AppSettings& settings) {
        // The services are plain pointers. Tests declare settings and keychain before the manager,
        // so that it is destroyed first.
        return std::make_unique<HVNRegistrationInfoManager>(
            HVNRegistrationInfoManager::Services{&settings, &keychain, &clock});
    }
    ManualAppClock clock;
};

// The inner block plays a first run of the program and the rest a second one. What the second
// manager knows can only have come from the disk.
TEST_F(RegistrationInfoStore, RecordsInTheSettingsSecretsInTheKeychain) {
    // Created first, so that nothing logged while the secrets are being stored escapes the search.
    const test::CapturedLog log;
    HVNRegistrationInfo provisioned = fullInfo(QStringLiteral("p"));
    provisioned.authCode = QStringLiteral("auth-code-5521");
    {
        AppSettings settings(settingsPath());
        auto keychain = makeKeychain();
        auto manager = makeManager(*keychain, settings);
        manager->setRegManualInfo(fullInfo(QStringLiteral("m")));
        manager->setRegProvisionInfo(provisioned);
        manager->setManualPassword(QStringLiteral("manual-pw-9911"));
        manager->setProvisioningPassword(QStringLiteral("prov-pw-8822"));
        // Keychain writes run in the background. Without this the block could end, and the checks
        // below could read, before they are done.
        settle(*keychain);
        const QVariantMap manual = settings.mapForKey(kManualKey);
        EXPECT_EQ(manual, registrationInfoDictionary(fullInfo(QStringLiteral("m")),
                                                     HVNRegistrationRecord::Manual));
        const QVariantMap provision = settings.mapForKey(kProvisionKey);
        EXPECT_EQ(provision.size(), 7);
        EXPECT_EQ(provision.value(QString::fromLatin1(kRegistrationProvisionAuthCodeKey)),
                  QStringLiteral(""));
    }
    // Read back from the keychain's own storage, not from the manager's memory.
    EXPECT_EQ(stored(QString::fromLatin1(kKeychainManualAccount)), QStringLiteral("manual-pw-9911"));
    EXPECT_EQ(stored(QString::fromLatin1(kKeychainProvisionCodeAccount)),
              QStringLiteral("auth-code-5521"));
    expectNowhere(root.path(), settingsPath(), log,
                  {QStringLiteral("manual-pw-9911"), QStringLiteral("prov-pw-8822"),
                   QStringLiteral("auth-code-5521")});

    AppSettings settings(settingsPath());
    auto keychain = makeKeychain();
    auto manager = makeManager(*keychain, settings);
    // Building the manager only starts the reads. Until they are finished, a missing password may
    // simply not have arrived yet.
    EXPECT_FALSE(manager->secretsLoaded());
    bool loaded = false;
    QObject context;
    manager->whenSecretsLoaded(&context, [&] { loaded = true; });
    settle(*keychain);
    EXPECT_TRUE(loaded);
    // Compared with ==, since isEqualToRegistrationInfo would say no for a manual record, whose
    // auth code is absent.
    EXPECT_EQ(manager->regManualInfo(), fullInfo(QStringLiteral("m")));
    // This record is put together from two places: six fields from the settings and the auth code
    // from the keychain.
    EXPECT_EQ(manager->regProvisionInfo(), provisioned);
    EXPECT_EQ(manager->manualPassword(), QStringLiteral("manual-pw-9911"));
    EXPECT_EQ(manager->provisioningPassword(), QStringLiteral("prov-pw-8822"));
    // Loaded already: later, not inside the call.
    bool again = false;
    manager->whenSecretsLoaded(&context, [&] { again = true; });
    EXPECT_FALSE(again);
    // Runs the callback that was queued by the second whenSecretsLoaded.
    QCoreApplication::processEvents();
    EXPECT_TRUE(again);
}

TEST_F(RegistrationInfoStore, ClearAllThenSynchronizeStoresEmptyStringsAndDropsTheAuthCode) {
    AppSettings settings(settingsPath());
    auto keychain = makeKeychain();
    auto manager = makeManager(*keychain, settings);
    HVNRegistrationInfo provisioned = fullInfo(QStringLiteral("p"));
    provisioned.authCode = QStringLiteral("auth-1");
    manager->setRegManualInfo(fullInfo(QStringLiteral("m")));
    manager->setRegProvisionInfo(provisioned);
    settle(*keychain);
    // Makes sure there is something to remove; otherwise the last check would pass without any
    // deletion.
    ASSERT_EQ(stored(QString::fromLatin1(kKeychainProvisionCodeAccount)), QStringLiteral("auth-1"));
    // The mutable accessors change the record in memory only. Storing it takes the call to
    // synchronize.
    manager->mutableRegManualInfo().clearAll();
    manager->mutableRegProvisionInfo().clearAll();
    manager->synchronize();
    // synchronize may hold the write back, so the clock is moved on by one full interval before
    // the settings are read.
    clock.advance(HVNRegistrationInfoManager::kSynchronizeInterval);
    settle(*keychain);
    const QVariantMap manual = settings.mapForKey(kManualKey);
    // The keys stay, with blank values, so a cleared record can be told from one that was never
    // stored.
    ASSERT_EQ(manual.size(), 6);
    for (const QVariant& value : manual) {
        EXPECT_EQ(value, QStringLiteral(""));
    }
    EXPECT_EQ(settings.mapForKey(kProvisionKey).size(), 7);
    // The keychain entry is gone altogether, not overwritten with an empty text.
    EXPECT_EQ(stored(QString::fromLatin1(kKeychainProvisionCodeAccount)), std::nullopt);
}

// The entry is deleted through a second keychain while the manager still remembers "first". If the
// manager then wrote needlessly, the entry would be back, which is how a skipped write becomes
// visible.
TEST_F(RegistrationInfoStore, PasswordsAreWrittenOnlyWhenNewAndNotEmpty) {
    AppSettings settings(settingsPath());
    auto keychain = makeKeychain();
    auto manager = makeManager(*keychain, settings);
    const QString account = QString::fromLatin1(kKeychainManualAccount);
    manager->setManualPassword(QStringLiteral("first"));
    settle(*keychain);
    ASSERT_EQ(stored(account), QStringLiteral("first"));
    // Removed behind the manager's back: only a new value writes again.
    {
        auto other = makeKeychain();
        other->remove(account, nullptr, nullptr);
        // Waits for the removal, so it cannot overlap with the manager's calls below.
        other->waitForIdle();
    }
    // The same value, a null string and an empty string: none of them writes, and none of them
    // clears the remembered password. Deleting takes deleteManualPassword.
    for (const QString& same : {QStringLiteral("first"), QString(), QStringLiteral("")}) {
        manager->setManualPassword(same);
        settle(*keychain);
        EXPECT_EQ(stored(account), std::nullopt);
        EXPECT_EQ(manager->manualPassword(), QStringLiteral("first"));
    }
    manager->setManualPassword(QStringLiteral("second"));
    settle(*keychain);
    EXPECT_EQ(stored(account), QStringLiteral("second"));
    manager->deleteManualPassword();
    settle(*keychain);
    EXPECT_EQ(stored(account), std::nullopt);
    // The deletion reaches the memory as well as the keychain.
    EXPECT_EQ(manager->manualPassword(), std::nullopt);
}

// A read that failed caches nothing and is made again on the next ask.
TEST_F(RegistrationInfoStore, AFailedReadIsTriedAgainOnTheNextAsk) {
    // No keychain has run yet, so the folder for the broken file has to be made by the test.
    QDir().mkpath(dataDir());
    {
        QFile broken(dataDir() + QStringLiteral("/credentials.json"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // JSON that stops in the middle of an object, so it cannot be parsed.
        broken.write("{\"Orvo_Manual\": ");
    }
    AppSettings settings(settingsPath());
    auto keychain = makeKeychain();
    auto manager = makeManager(*keychain, settings);
    settle(*keychain);
    // Loaded means that the first round of reads has ended, whether or not it succeeded. A missing
    // password after this point can still come from a failed read.
    EXPECT_TRUE(manager->secretsLoaded());
    EXPECT_EQ(manager->manualPassword(), std::nullopt);  // asks again: fails again
    settle(*keychain);
    {
        auto other = makeKeychain();  // sets the broken file aside
        other->write(QString::fromLatin1(kKeychainManualAccount), QStringLiteral("later-pw"),
                     nullptr, nullptr);
        other->waitForIdle();
    }
    // The store is readable by now, but asking returns what is in memory and only starts a new
    // read. The value is there on the next ask, after settle.
    EXPECT_EQ(manager->manualPassword(), std::nullopt);
    settle(*keychain);
    EXPECT_EQ(manager->manualPassword(), QStringLiteral("later-pw"));
}

TEST_F(RegistrationInfoStore, AFailedWriteKeepsTheSecretInMemoryOnly) {
    const test::CapturedLog log;
    // A plain file takes the place of a folder, so "blocker/data" cannot be created and every
    // write to this keychain fails.
    QFile blocker(root.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = root.filePath(QStringLiteral("blocker/data"));
    AppSettings settings(settingsPath());
    auto keychain = makeKeychain(blocked);
    auto manager = makeManager(*keychain, settings);
    HVNRegistrationInfo provisioned = fullInfo(QStringLiteral("p"));
    provisioned.authCode = QStringLiteral("memory-code-4417");
    manager->setRegProvisionInfo(provisioned);
    manager->setProvisioningPassword(QStringLiteral("memory-pw-3316"));
    settle(*keychain);
    // The failed write does not cost the user the current session: both secrets remain usable from
    // memory.
    EXPECT_EQ(manager->provisioningPassword(), QStringLiteral("memory-pw-3316"));
    EXPECT_EQ(manager->regProvisionInfo().authCode, QStringLiteral("memory-code-4417"));
    // The auth code is blank in the settings even though the keychain could not take it. It is not
    // kept in plain text as a way out.
    EXPECT_EQ(settings.mapForKey(kProvisionKey)
                  .value(QString::fromLatin1(kRegistrationProvisionAuthCodeKey)),
              QStringLiteral(""));
    // The failure has to leave a trace in the log; the next check shows that this trace does not
    // quote the secret.
    EXPECT_GT(log.count("failed"), 0);
    expectNowhere(root.path(), settingsPath(), log,
                  {QStringLiteral("memory-pw-3316"), QStringLiteral("memory-code-4417")});
}

// The older layout: the record keys at the top level beside plain passwords
// and the auth code. The records come from there; each plain secret leaves
// the file once the Keychain holds it (never before); the other old keys go
// with the first change. A store that cannot write keeps everything where it
// was.
TEST_F(RegistrationInfoStore, OlderLayoutMigratesAndLosesItsPlainKeys) {
    // The writable round comes first, because the second one puts a file in the way of its data
    // folder.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        const test::CapturedLog log;
        // Both rounds use the same settings file, so what the first one left there has to go.
        QFile::remove(settingsPath());
        const QString data =
            writable ? dataDir() : root.filePath(QStringLiteral("blocker/data"));
        if (!writable) {
            QFile blocker(root.filePath(QStringLiteral("blocker")));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        AppSettings settings(settingsPath());
        const QVariantMap oldManual = registrationInfoDictionary(fullInfo(QStringLiteral("m")),
                                                                 HVNRegistrationRecord::Manual);
        // Spreads the record out as single strings at the top level of the settings, which is the
        // older layout.
        for (auto it = oldManual.begin(); it != oldManual.end(); ++it) {
            settings.setString(it.value().toString(), it.key());
        }
        settings.setString(QStringLiteral("old-prov@example.org"),
                           QStringLiteral("RegistrationProvisionSignInAddressKey"));
        settings.setString(QStringLiteral("old-auth-7070"),
                           QString::fromLatin1(kRegistrationProvisionAuthCodeKey));
        settings.setString(QStringLiteral("old-manual-pw-6060"),
                           QString::fromLatin1(kRegistrationManualPasswordKey));
        settings.setString(QStringLiteral("old-prov-pw-5050"),
                           QString::fromLatin1(kRegistrationProvisionPasswordKey));

        // In the second round this keychain points below the blocking file and cannot store
        // anything.
        auto keychain = makeKeychain(data);
        auto manager = makeManager(*keychain, settings);
        settle(*keychain);
        // The values must be the same in both rounds: reading the old layout does not depend on a
        // keychain that can write.
        EXPECT_EQ(manager->regManualInfo(), fullInfo(QStringLiteral("m")));
        EXPECT_EQ(manager->regManualInfo().authCode, QString());
        EXPECT_EQ(manager->regProvisionInfo().signinAddress, QStringLiteral("old-prov@example.org"));
        EXPECT_EQ(manager->regProvisionInfo().authCode, QStringLiteral("old-auth-7070"));
        EXPECT_EQ(manager->manualPassword(), QStringLiteral("old-manual-pw-6060"));
        EXPECT_EQ(manager->provisioningPassword(), QStringLiteral("old-prov-pw-5050"));
        const QString plainKeys[] = {QString::fromLatin1(kRegistrationManualPasswordKey),
                                     QString::fromLatin1(kRegistrationProvisionPasswordKey),
                                     QString::fromLatin1(kRegistrationProvisionAuthCodeKey)};
        for (const QString& key : plainKeys) {
            // Present exactly when the store is not writable. Removing a plain password before the
            // keychain holds it would lose the only copy on disk.
            EXPECT_EQ(settings.stringForKey(key).has_value(), !writable) << key.toStdString();
        }
        // Not a secret: stays until something changes.
        EXPECT_TRUE(settings.stringForKey(QStringLiteral("RegistrationManualUserNameKey")));

        // The first change since the start. It makes the manager write the new dictionary and drop
        // the old top-level record keys.
        manager->mutableRegManualInfo().displayName = QStringLiteral("Changed");
        manager->synchronize();
        clock.advance(HVNRegistrationInfoManager::kSynchronizeInterval);
        settle(*keychain);
        EXPECT_EQ(settings.mapForKey(kManualKey).value(QStringLiteral("RegistrationManualDisplayNameKey")),
                  QStringLiteral("Changed"));
        EXPECT_FALSE(settings.stringForKey(QStringLiteral("RegistrationManualUserNameKey")));
        for (const QString& key : plainKeys) {
            // Even after that change the plain secrets stay in the unwritable round, because the
            // keychain still does not hold them.
            EXPECT_EQ(settings.stringForKey(key).has_value(), !writable) << key.toStdString();
        }
        // The search makes sense only here; in the other round the plain secrets are meant to be
        // in the settings file still.
        if (writable) {
            EXPECT_EQ(stored(QString::fromLatin1(kKeychainManualAccount), data),
                      QStringLiteral("old-manual-pw-6060"));
            EXPECT_EQ(stored(QString::fromLatin1(kKeychainProvisionCodeAccount), data),
                      QStringLiteral("old-auth-7070"));
            expectNowhere(root.path(), settingsPath(), log,
                          {QStringLiteral("old-manual-pw-6060"), QStringLiteral("old-prov-pw-5050"),
                           QStringLiteral("old-auth-7070")});
        }
    }
}

// An auth code an earlier version kept in the provisioned dictionary.
TEST_F(RegistrationInfoStore, AnAuthCodeInTheDictionaryMovesIntoTheKeychain) {
    AppSettings settings(settingsPath());
    HVNRegistrationInfo provisioned = fullInfo(QStringLiteral("p"));
    QVariantMap dictionary = registrationInfoDictionary(provisioned, HVNRegistrationRecord::Provision);
    // registrationInfoDictionary leaves the auth code blank, so the old form has to be made by
    // hand.
    dictionary.insert(QString::fromLatin1(kRegistrationProvisionAuthCodeKey),
                      QStringLiteral("dict-code-2020"));
    settings.setMap(dictionary, kProvisionKey);
    auto keychain = makeKeychain();
    auto manager = makeManager(*keychain, settings);
    // Available straight from the dictionary, before the keychain has finished any work.
    EXPECT_EQ(manager->regProvisionInfo().authCode, QStringLiteral("dict-code-2020"));
    settle(*keychain);
    EXPECT_EQ(stored(QString::fromLatin1(kKeychainProvisionCodeAccount)),
              QStringLiteral("dict-code-2020"));
    // Blanked only after the move, with the key itself kept, so the dictionary has the same form
    // as a newly written one.
    EXPECT_EQ(settings.mapForKey(kProvisionKey)
                  .value(QString::fromLatin1(kRegistrationProvisionAuthCodeKey)),
              QStringLiteral(""));
    EXPECT_FALSE(test::settingsHold(settingsPath(), QStringLiteral("dict-code-2020")));
}

// Typing 20 characters a second, each followed by synchronize: at most 10
// writes in any second, and the last text is the one stored.
TEST_F(RegistrationInfoStore, TypingTwentyCharactersASecondWritesAtMostTenTimesASecond) {
    AppSettings settings(settingsPath());
    auto keychain = makeKeychain();
    auto manager = makeManager(*keychain, settings);
    settle(*keychain);
    // Reads the stored name from the settings, not from the manager, so a change in it means that
    // a write took place.
    const auto storedName = [&] {
        return settings.mapForKey(kManualKey)
            .value(QStringLiteral("RegistrationManualDisplayNameKey"))
            .toString();
    };
    QString typed;
    std::vector<std::chrono::milliseconds> writes;
    QString last = storedName();
    // 60 characters at 50 ms each cover 3 seconds, long enough for several full one-second
    // windows.
    for (int i = 0; i < 60; ++i) {
        typed += QLatin1Char('a' + i % 26);
        manager->mutableRegManualInfo().displayName = typed;
        manager->synchronize();
        // Five steps of 10 ms make the 50 ms between two characters. Looking before each step
        // dates a write to within 10 ms.
        for (int step = 0; step < 5; ++step) {
            if (storedName() != last) {
                last = storedName();
                writes.push_back(clock.now());
            }
            clock.advance(10ms);
        }
    }
    // Lets the last write that was held back happen, so the full text can be expected below.
    clock.advance(HVNRegistrationInfoManager::kSynchronizeInterval);
    EXPECT_EQ(storedName(), typed);
    // The lower bound matters as much as the upper one: a manager that wrote just once at the end
    // would pass the limit, but hardly store anything while the user types.
    ASSERT_GE(writes.size(), 20u);
    // Takes each write as the start of a window and counts the writes less than 1000 ms later.
    // Writes 100 ms apart give 10, at 0 to 900 ms; the one at 1000 ms belongs to the next window.
    // Fixed windows could miss a burst that lies across a boundary.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        std::size_t inSecond = 0;
        for (std::size_t j = i; j < writes.size() && writes[j] - writes[i] < 1000ms; ++j) {
            ++inSecond;
        }
        EXPECT_LE(inSecond, 10u) << "from " << writes[i].count() << " ms";
    }
}

// The settings page typing 20 characters a second into each of its record
// fields and the auth code: at most 10 writes in any second, and the last
// texts are the ones stored.
TEST_F(RegistrationInfoStore, TypingOnTheRegistrationPageWritesAtMostTenTimesASecond) {
    AppSettings settings(settingsPath());
    auto keychain = makeKeychain();
    // A centre of its own keeps the controller's notifications away from observers in other tests.
    NotificationCenter center;
    test::FakeProvisioning provisioning;
    RegistrationController::Parts parts;
    parts.center = &center;
    parts.sipService = std::make_unique<test::FakeSIPService>();
    // The controller takes over the manager, which still points to the settings, keychain and
    // clock of this test. These are declared outside it and live longer.
    parts.infoStore = makeManager(*keychain, settings);
    parts.provisioning = &provisioning;
    RegistrationController controller(std::move(parts));
    settle(*keychain);
    // The page gets a settings file of its own, so what it stores there is not counted among the
    // record writes.
    AppSettings pageSettings(root.filePath(QStringLiteral("Page.conf")));
    HVNRegistrationSettingsViewModel model(pageSettings);
    model.setRegistrationController(&controller);

    const int fields[] = {HVNRegistrationFieldSignInAddress, HVNRegistrationFieldUserName,
                          HVNRegistrationFieldRegistrar,     HVNRegistrationFieldProxyServer,
                          HVNRegistrationFieldProxyPort,     HVNRegistrationFieldAuthCode};
    // Both dictionaries in one value, since the page may change either of them. Two changes within
    // the same 10 ms step count as one write.
    const auto records = [&] {
        return QVariantList{settings.mapForKey(kManualKey), settings.mapForKey(kProvisionKey)};
    };
    std::vector<std::chrono::milliseconds> writes;
    QVariantList last = records();
    QString typed;
    // 6 fields × 20 characters × 50 ms make 6 seconds without a pause between fields, so the limit
    // also has to hold while moving from one field to the next.
    for (const int field : fields) {
        SCOPED_TRACE(field);
        // Each field starts again from nothing and ends with the same letters, a to t. That is why
        // the one variable can be compared with every field afterwards.
        typed.clear();
        for (int i = 0; i < 20; ++i) {
            typed += QLatin1Char('a' + i % 26);
            model.didChangeTextField(field, typed);
            for (int step = 0; step < 5; ++step) {
                if (records() != last) {
                    last = records();
                    writes.push_back(clock.now());
                }
                clock.advance(10ms);
            }
        }
    }
    clock.advance(HVNRegistrationInfoManager::kSynchronizeInterval);
    settle(*keychain);
    const QVariantMap manual = settings.mapForKey(kManualKey);
    EXPECT_EQ(manual.value(QStringLiteral("RegistrationManualSignInAddressKey")), typed);
    EXPECT_EQ(manual.value(QStringLiteral("RegistrationManualProxyPortKey")), typed);
    // The auth code takes the same path from the page, but ends up in the keychain rather than in
    // the dictionaries.
    EXPECT_EQ(stored(QString::fromLatin1(kKeychainProvisionCodeAccount)), typed);
    // Makes sure the limit below is tested on a real series of writes, not on one or two.
    ASSERT_GE(writes.size(), 10u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        std::size_t inSecond = 0;
        for (std::size_t j = i; j < writes.size() && writes[j] - writes[i] < 1000ms; ++j) {
            ++inSecond;
        }
        EXPECT_LE(inSecond, 10u) << "from " << writes[i].count() << " ms";
    }
}

// A provisioning reply's password goes to the Keychain with its account.
TEST(RegistrationControllerCredentials, AProvisioningReplyStoresItsPassword) {
    // Built from the centre alone, this controller works with the shared keychain and settings,
    // unlike the test above, which brings its own parts.
    NotificationCenter center;
    RegistrationController controller(&center);
    ZVProvisioningResult result;
    result.registerURI = QStringLiteral("ann@example.org");
    result.registerAuthName = QStringLiteral("ann");
    result.registerPassword = QStringLiteral("provisioned-pw-5150");
    controller.saveProvisioningData(result);
    EXPECT_EQ(controller.registrationInfoManager().provisioningPassword(),
              QStringLiteral("provisioned-pw-5150"));
    // The password is in memory at once, but the write runs in the background and must be finished
    // before the read below.
    Keychain::sharedKeychain().waitForIdle();
    std::optional<QString> stored;
    Keychain::sharedKeychain().read(
        QString::fromLatin1(kKeychainProvisionAccount), &controller,
        [&](Keychain::Status, const std::optional<QString>& secret) { stored = secret; });
    // The answer to the read is delivered by the time this returns; before that, `stored` may
    // still be empty.
    Keychain::sharedKeychain().waitForIdle();
    EXPECT_EQ(stored, QStringLiteral("provisioned-pw-5150"));
    // An empty one leaves it.
    result.registerPassword.clear();
    // The second reply has the same account but no password. It must not wipe the one already
    // known.
    controller.saveProvisioningData(result);
    EXPECT_EQ(controller.registrationInfoManager().provisioningPassword(),
              QStringLiteral("provisioned-pw-5150"));
    // The shared stores as the other tests found them.
    AppSettings::sharedInstance().removeKey(kProvisionKey);
    Keychain::sharedKeychain().remove(QString::fromLatin1(kKeychainProvisionAccount), nullptr,
                                      nullptr);
    Keychain::sharedKeychain().waitForIdle();
}

}  // namespace
}  // namespace orvo
