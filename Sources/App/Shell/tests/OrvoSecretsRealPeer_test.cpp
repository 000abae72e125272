// The stored secrets of the whole program, registered on kamailio (digest)
// as alice in the test's own network namespace: a settings file of the
// older layout (plain passwords, an auth code, a recent dial's
// "SecurityPin") moves its secrets into the Secret Service (gnome-keyring)
// and loses them; without a session bus they go to the private fallback
// file as "zv1:" text and a restart signs in again. A Secret Service that
// never answers a write: the typed password lands in the fallback file, the
// page says so, and after a restart Register signs in with it. No file of
// the program's folders and no log of it holds a secret.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include "App/Bridge/AppSettings.h"
#include "CredentialFolders.h"
#include "EnglishCatalog.h"
#include "FrameCheck.h"
#include "IsolatedNetwork.h"
#include "KamailioRegistrar.h"
#include "OrvoProgramFixture.h"
#include "OrvoRegistrationPageFixture.h"
#include "RegisteredProfile.h"
#include "SecretServiceSession.h"
#include "SignIn/HVNRegistrationInfo.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "SignIn/Keychain.h"
#include "SignIn/ZVLoginData.h"

namespace {

using orvo::test::KamailioRegistrar;

constexpr int kStepMs = 30000;
constexpr const char* kRegistered = "RegistrationStateDidChange: state - 3";

// The secrets of the older layout besides alice's password.
const QString kProvisionPassword = QStringLiteral("prov-pw-Qz81w");
const QString kAuthCode = QStringLiteral("auth-code-Vb27k");
const QString kPin = QStringLiteral("73951");
const QString kRoom = QStringLiteral("room@meet.example.test");

QString latin1(const char* text) {
    return QString::fromLatin1(text);
}

class OrvoSecretsRealPeer : public orvo::test::OrvoProgramFixture {
protected:
    OrvoSecretsRealPeer() { stepMs_ = kStepMs; }

    void SetUp() override {
        if (!KamailioRegistrar::available()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }

    QString password() const {
        return QString::fromStdString(KamailioRegistrar::password("alice"));
    }
    QStringList secrets() const { return {password(), kProvisionPassword, kAuthCode, kPin}; }
    QString settingsFile() const {
        return session_->xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/Zelvane/Orvo.conf");
    }
    std::string logs() const {
        return session_->log(ORVO_PROGRAM).toStdString() +
               (registrar_ ? registrar_->log() : std::string());
    }

    // Inside the namespace: kamailio and the desktop; alice's account on the
    // engine's profile, and the settings file of the older layout: the
    // manual record's keys at the top level with her password in the
    // clear, a provisioned record with its password and auth code, and a
    // recent dial with its PIN.
    void prepare() {
        registrar_.emplace(kPeerSeconds);
        ASSERT_TRUE(registrar_->started()) << registrar_->log();
        ASSERT_TRUE(openDesktop());
        ASSERT_NO_FATAL_FAILURE(orvo::test::prepareRegisteredProfile(*session_, *registrar_));
        orvo::AppSettings settings(settingsFile());
        const std::string host = "127.0.0.2:" + std::to_string(registrar_->port());
        const std::pair<const char*, QString> old[] = {
            {"RegistrationManualDisplayNameKey", QStringLiteral("Alice")},
            {"RegistrationManualSignInAddressKey",
             QString::fromStdString(KamailioRegistrar::addressOfRecord("alice"))},
            {"RegistrationManualUserNameKey", QStringLiteral("alice")},
            {"RegistrationManualRegistrarKey", QString::fromStdString(host)},
            {"RegistrationManualProxyServerKey", QString()},
            {"RegistrationManualProxyPortKey", QString()},
            {orvo::kRegistrationManualPasswordKey, password()},
            {"RegistrationProvisionSignInAddressKey", QStringLiteral("prov@127.0.0.2")},
            {orvo::kRegistrationProvisionAuthCodeKey, kAuthCode},
            {orvo::kRegistrationProvisionPasswordKey, kProvisionPassword},
        };
        for (const auto& [key, value] : old) {
            settings.setString(value, latin1(key));
        }
        settings.setList({QVariantMap{{latin1(orvo::kRecentLastNumberKey), kRoom},
                                      {latin1(orvo::kLegacySecurityPinKey), kPin}}},
                         latin1(orvo::kLoginDataKey));
    }

    // The program, started by `start`, registers as alice (kamailio holds
    // our contact) and its settings file loses the plain passwords and the
    // auth code; then a SIGTERM ends it (the recent dials are saved).
    void runUntilMigrated(const std::function<void()>& start) {
        const qsizetype from = session_->log(ORVO_PROGRAM).size();
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_TRUE(session_->waitForLog(ORVO_PROGRAM, latin1(kRegistered), kStepMs, from))
            << logs();
        EXPECT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
        const QString plainKeys[] = {latin1(orvo::kRegistrationManualPasswordKey),
                                     latin1(orvo::kRegistrationProvisionPasswordKey),
                                     latin1(orvo::kRegistrationProvisionAuthCodeKey)};
        EXPECT_TRUE(waitFor([&] {
            const QSettings stored(settingsFile(), QSettings::IniFormat);
            for (const QString& key : plainKeys) {
                if (stored.contains(key)) {
                    return false;
                }
            }
            return true;
        })) << QFile(settingsFile()).fileName().toStdString();
        ASSERT_NO_FATAL_FAILURE(endsOnSigterm(*orvo_));
    }

    // No file under the program's home (its XDG config, data, state and
    // cache trees and its standard output's log) holds a secret in the
    // clear, the settings file's binary values included.
    void expectNoSecretInTheClear() const {
        for (const QString& secret : secrets()) {
            SCOPED_TRACE(secret.toStdString());
            for (const char* tree :
                 {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
                EXPECT_EQ(orvo::test::filesContaining(session_->xdgFolder(tree), secret),
                          QStringList())
                    << tree;
            }
            EXPECT_FALSE(orvo::test::settingsHold(settingsFile(), secret));
            EXPECT_FALSE(session_->log(ORVO_PROGRAM).contains(secret));
        }
    }

    // The recent dial is kept, without its PIN.
    void expectTheDialWithoutItsPin() const {
        const QSettings stored(settingsFile(), QSettings::IniFormat);
        const QVariantList dials = stored.value(latin1(orvo::kLoginDataKey)).toList();
        ASSERT_EQ(dials.size(), 1);
        EXPECT_EQ(dials[0].toMap(), (QVariantMap{{latin1(orvo::kRecentLastNumberKey), kRoom}}));
    }

    // The fallback file: mode 0600, an item per secret, each "zv1:" text.
    void expectThePrivateFile() const {
        const QString path = session_->xdgFolder("XDG_DATA_HOME") +
                             QStringLiteral("/Zelvane/Orvo/") + latin1(orvo::kCredentialsFileName);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonDocument stored = QJsonDocument::fromJson(file.readAll());
        ASSERT_TRUE(stored.isObject());
        QStringList accounts = {latin1(orvo::kKeychainManualAccount),
                                latin1(orvo::kKeychainProvisionAccount),
                                latin1(orvo::kKeychainProvisionCodeAccount),
                                latin1(orvo::kKeychainPinAccountPrefix) + kRoom};
        accounts.sort();
        EXPECT_EQ(stored.object().keys(), accounts) << stored.toJson().toStdString();
        for (const QJsonValue value : stored.object()) {
            EXPECT_TRUE(value.isString() && value.toString().startsWith(QStringLiteral("zv1:")))
                << stored.toJson().toStdString();
        }
    }

    std::optional<KamailioRegistrar> registrar_;
};

// With gnome-keyring as the session's Secret Service the older layout's
// secrets are there afterwards, under the application's id, and nowhere
// in the program's files or logs.
TEST_F(OrvoSecretsRealPeer, TheOlderLayoutMovesItsSecretsIntoTheKeyring) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_TRUE(openKeyring());
    ASSERT_NO_FATAL_FAILURE(runUntilMigrated([this] { startOrvoOnKeyring(); }));

    const QString id = latin1(orvo::kOrvoApplicationId);
    const std::pair<QString, QString> items[] = {
        {latin1(orvo::kKeychainManualAccount), password()},
        {latin1(orvo::kKeychainProvisionAccount), kProvisionPassword},
        {latin1(orvo::kKeychainProvisionCodeAccount), kAuthCode},
        {latin1(orvo::kKeychainPinAccountPrefix) + kRoom, kPin},
    };
    for (const auto& [account, secret] : items) {
        EXPECT_EQ(keyring_->lookup(id, account), secret) << account.toStdString();
    }
    EXPECT_FALSE(QFile::exists(session_->xdgFolder("XDG_DATA_HOME") +
                               QStringLiteral("/Zelvane/Orvo/") +
                               latin1(orvo::kCredentialsFileName)));
    expectTheDialWithoutItsPin();
    expectNoSecretInTheClear();
}

// Without a session bus the secrets go to the fallback file, private to
// the user and holding "zv1:" text only; a restart signs in again.
TEST_F(OrvoSecretsRealPeer, WithoutABusTheFallbackFileIsPrivateAndARestartSignsInAgain) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(prepare());
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + session_->home() + QStringLiteral("/no-bus"));
    ASSERT_NO_FATAL_FAILURE(runUntilMigrated([&] { startOrvoWith(noBus); }));

    ASSERT_NO_FATAL_FAILURE(expectThePrivateFile());
    expectTheDialWithoutItsPin();
    expectNoSecretInTheClear();

    // The same profile again: registered again, the file as private.
    ASSERT_NO_FATAL_FAILURE(runUntilMigrated([&] { startOrvoWith(noBus); }));
    ASSERT_NO_FATAL_FAILURE(expectThePrivateFile());
    expectNoSecretInTheClear();
}

// The registration page of a program whose session's Secret Service holds
// nothing, answers lookups and never a write (stalled_secret_service.py on
// the desktop's session bus, beside its accessibility bus).
class OrvoStalledSecretServiceRealPeer
    : public orvo::test::RegistrationPage<orvo::test::OrvoProgramFixture> {
protected:
    OrvoStalledSecretServiceRealPeer() { stepMs_ = kStepMs; }

    void startStalledSecretService() {
        calls_ = session_->home() + QStringLiteral("/secret-service-calls");
        service_ = session_->start(
            QStringLiteral("/usr/bin/python3"),
            {orvo::test::SecretServiceSession::stalledWritesScript(), calls_});
        ASSERT_EQ(service_->state(), QProcess::Running);
        QProcess wait;
        wait.setProcessEnvironment(session_->environment());
        wait.start(QStringLiteral("gdbus"), {QStringLiteral("wait"), QStringLiteral("--session"),
                                             QStringLiteral("--timeout"), QStringLiteral("20"),
                                             QStringLiteral("org.freedesktop.secrets")});
        ASSERT_TRUE(wait.waitForFinished(30000));
        ASSERT_EQ(wait.exitCode(), 0) << session_->log(QStringLiteral("/usr/bin/python3"))
                                             .toStdString();
    }
    QStringList serviceCalls() const {
        QFile file(calls_);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    }
    QString dataFile(const char* name) const {
        return session_->xdgFolder("XDG_DATA_HOME") + QStringLiteral("/Zelvane/Orvo/") +
               latin1(name);
    }
    // The fallback file's accounts, each holding "zv1:" text.
    QStringList accountsInTheFile() const {
        QFile file(dataFile(orvo::kCredentialsFileName));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList accounts;
        const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (it.value().toString().startsWith(QStringLiteral("zv1:"))) {
                accounts << it.key();
            }
        }
        return accounts;
    }
    static int modeOf(const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0
                   ? static_cast<int>(status.st_mode & 07777)
                   : -1;
    }

    const orvo::test::EnglishCatalog english_;
    QString calls_;
    std::unique_ptr<QProcess> service_;
};

TEST_F(OrvoStalledSecretServiceRealPeer, TheTypedPasswordIsKeptInTheFallbackFileAndThePageSaysSo) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar([this] { startStalledSecretService(); })) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(openManualForm());
    const QString password = QString::fromStdString(KamailioRegistrar::password("alice"));
    ASSERT_NO_FATAL_FAILURE(
        registerAccount({QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")),
                         QStringLiteral("alice"), password,
                         QString::fromStdString(registrar_->hostPort())}));
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << log() << registrar_->log();
    EXPECT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");

    // Once the write has given up, the password's field says where it is.
    const QString said = qtTrId("Registration_PasswordInFile_Text");
    EXPECT_NE(said, QStringLiteral("Registration_PasswordInFile_Text"));
    EXPECT_TRUE(waitFor([&] { return shows(said, QStringLiteral("label")); })) << log();
    EXPECT_TRUE(serviceCalls().contains(QStringLiteral("CreateItem")))
        << serviceCalls().join(' ').toStdString();
    // The field is framed in the error colour; the registered status stays.
    const std::optional<QRect> field = extents(QStringLiteral("Password"),
                                               QStringLiteral("password text"));
    ASSERT_TRUE(field) << log();
    // The frame is drawn at the window's next paint, which may follow the
    // label's state by a while under load.
    QImage screen;
    EXPECT_TRUE(waitFor([&] {
        screen = session_->captureScreen();
        return !orvo::test::noPixelOf(screen, qRgb(0xF9, 0x3B, 0x3D), 40,
                                      field->adjusted(-4, -4, 4, 40));
    })) << "no pixel of the error colour around the password field";
    orvo::test::keepPicture(screen, QStringLiteral("orvo-secrets-stalled-password"));
    EXPECT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << log();

    // The fallback file (0600) keeps it as "zv1:" text, beside the key.
    EXPECT_EQ(accountsInTheFile(), QStringList{latin1(orvo::kKeychainManualAccount)});
    EXPECT_EQ(modeOf(dataFile(orvo::kCredentialsFileName)), 0600);
    for (const char* tree : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        EXPECT_EQ(orvo::test::filesContaining(session_->xdgFolder(tree), password), QStringList())
            << tree;
    }
    EXPECT_FALSE(session_->log(ORVO_PROGRAM).contains(password));
    ASSERT_NO_FATAL_FAILURE(endsOnSigterm(*orvo_));

    // After a restart on the same service the stored password registers
    // again: Unregister, then Register with nothing typed.
    const qsizetype restarted = session_->log(ORVO_PROGRAM).size();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    // The stored password has been read from the file once the service has
    // not taken it back.
    EXPECT_TRUE(session_->waitForLog(
        ORVO_PROGRAM, QStringLiteral("Secret Service: write of Orvo_Manual failed"), kStepMs,
        restarted))
        << log();
    ASSERT_NO_FATAL_FAILURE(openManualForm());
    const QString unregister = QStringLiteral("Unregister");
    if (waitFor([&] { return shows(unregister); }, 15000)) {
        ASSERT_TRUE(press(unregister)) << log();
        ASSERT_TRUE(registrar_->waitBound("alice", false)) << registrar_->location("alice");
    }
    ASSERT_TRUE(appears(kRegister)) << log();
    ASSERT_TRUE(waitFor([&] { return enabled(kRegister, QStringLiteral("push button")); }))
        << log();
    ASSERT_TRUE(press(kRegister)) << log();
    EXPECT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << log() << registrar_->log();
    EXPECT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
    EXPECT_FALSE(shows(said, QStringLiteral("label")));
    EXPECT_FALSE(session_->log(ORVO_PROGRAM).contains(password));
}

}  // namespace
