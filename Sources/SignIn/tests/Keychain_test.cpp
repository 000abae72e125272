/*
 * Exercises the credential store from its JSON text up to a Secret Service on a bus that the test
 * starts. The fixture gives each test a temporary folder with its own protection key file, and
 * three helpers turn the store's asynchronous calls into return values by waiting until it is
 * idle. The tests check what a store object reports and also what it leaves outside itself: the
 * file's mode and text, or the service's own lookup. Several create a second store object over the
 * same folder, so that its answers have to come from what the first one left behind.
 */
#include "SignIn/Keychain.h"
#include "SignIn/KeychainFile.h"

#include "SecretServiceSession.h"

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zor/base/ProtectionKey.h>

namespace orvo {
namespace {

using test::SecretServiceSession;

// Each test's protection key, in its own folder.
class ProtectedFolder : public ::testing::Test {
protected:
    // The key file path is a process-wide setting, so it is set before a test body creates a
    // Keychain. If the folder could not be made, the assertion ends SetUp and gtest does not run
    // the body.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        zor::base::SetProtectionKeyFile(path("Protection.key").toStdString());
    }
    // The setting outlives the fixture object, so the path is replaced here, while the folder
    // still exists; dir is removed later, when the fixture is destroyed.
    void TearDown() override { zor::base::SetProtectionKeyFile(std::string()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Gives a path without creating the folder. The store makes it on the first write, apart from
    // the malformed-file test, which makes it by hand.
    std::string data() const { return path("data").toStdString(); }

    QTemporaryDir dir;
};

// Both fields stay nullopt until an answer arrives, so an expectation on status also fails when
// the callback did not run. A nullopt secret alone does not tell "no answer" from "answered
// without a secret".
struct Outcome {
    std::optional<Keychain::Status> status;
    std::optional<QString> secret;
};

Outcome readNow(Keychain& keychain, const QString& account) {
    Outcome outcome;
    // The keychain serves as its own context object, so the answer is not dropped while the
    // keychain lives. The lambda refers to a local variable, which is why waitForIdle has to
    // deliver the answer before this function returns.
    keychain.read(account, &keychain,
                  [&](Keychain::Status status, const std::optional<QString>& secret) {
                      outcome.status = status;
                      outcome.secret = secret;
                  });
    keychain.waitForIdle();
    return outcome;
}

std::optional<Keychain::Status> writeNow(Keychain& keychain, const QString& account,
                                         const QString& secret) {
    // Stays nullopt if no answer comes, which compares unequal to every Status and so fails the
    // caller's check.
    std::optional<Keychain::Status> result;
    keychain.write(account, secret, &keychain, [&](Keychain::Status s) { result = s; });
    keychain.waitForIdle();
    return result;
}

std::optional<Keychain::Status> removeNow(Keychain& keychain, const QString& account) {
    std::optional<Keychain::Status> result;
    keychain.remove(account, &keychain, [&](Keychain::Status s) { result = s; });
    keychain.waitForIdle();
    return result;
}

Keychain::Options fileOptions(const std::string& data) {
    // The options are filled by position: application id, data folder, bus address, time-out and
    // one more string. Reordering the members of Options would change the meaning of this line and
    // of the other initializers here.
    return Keychain::Options{kOrvoApplicationId, data, std::string(),
                             std::chrono::milliseconds(5000), std::string()};
}

// The rejected rows cover empty text, a non-object, a non-string value, a repeated key, text after
// the object, a trailing comma, either half of a surrogate pair alone, an unknown escape, a raw
// newline inside a string and a string that does not end. A refusal is nullopt for the whole text;
// no partial entries come back.
TEST(KeychainFile, ReadsOnlyObjectsOfStrings) {
    using keychainfile::Entries;
    const std::pair<const char*, std::optional<Entries>> cases[] = {
        {"{}", Entries{}},
        {" {\n \"a\" : \"zv1:x\" , \"b\":\"\"}\n", Entries{{"a", "zv1:x"}, {"b", ""}}},
        {R"({"q\"\\\/\b\f\n\r\t": "\u00e9\ud83d\ude00"})",
         Entries{{"q\"\\/\b\f\n\r\t", "\xc3\xa9\xf0\x9f\x98\x80"}}},
        {"", std::nullopt},
        {"[]", std::nullopt},
        {R"({"a": 1})", std::nullopt},
        {R"({"a": "x", "a": "y"})", std::nullopt},
        {R"({"a": "x"} trailing)", std::nullopt},
        {R"({"a": "x",})", std::nullopt},
        {R"({"a": "\ud800"})", std::nullopt},
        {R"({"a": "\udc00"})", std::nullopt},
        {R"({"a": "\x"})", std::nullopt},
        {"{\"a\": \"line\nbreak\"}", std::nullopt},
        {R"({"a": "open)", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(keychainfile::parse(text), expected);
    }
}

TEST(KeychainFile, WrittenEntriesReadBack) {
    // The first key holds a quote, a backslash and a control character, which JSON requires to be
    // escaped, and the last entry has both key and value empty. The '@' ends the \x01 escape; a
    // hex digit in its place would be taken into the number.
    const keychainfile::Entries entries{
        {"Orvo_PIN:a\"b\\c\x01@x", "zv1:abc"}, {"Orvo_Manual", "zv1:def"}, {"", ""}};
    EXPECT_EQ(keychainfile::parse(keychainfile::serialize(entries)), entries);
    EXPECT_EQ(keychainfile::parse(keychainfile::serialize({})), keychainfile::Entries{});
}

// DBUS_SESSION_BUS_ADDRESS pointing nowhere: the file store, 0600, holding
// protected values only; another store object over the folder reads them.
TEST_F(ProtectedFolder, WithoutABusSecretsGoToAPrivateFileOfProtectedValues) {
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore below uses isNull to keep the two apart.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("nobody").toUtf8());
    // The address is taken while the variable is changed, and the environment is put back before a
    // store exists. From here on the test passes the address through Options.
    const std::string bus = Keychain::sessionBusAddress();
    if (saved.isNull()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
    EXPECT_EQ(bus, "unix:path=" + path("nobody").toStdString());
    // Quotes and a non-ASCII letter in the secrets, and quotes in an account name, take the values
    // through JSON escaping and UTF-8 conversion as well.
    const std::pair<const char*, QString> secrets[] = {
        {kKeychainManualAccount, QStringLiteral("manual-pw-7Qx")},
        {kKeychainProvisionAccount, QStringLiteral("prov pw \"quoted\" \u00e9")},
        {kKeychainProvisionCodeAccount, QStringLiteral("auth-code-31337")},
        {"Orvo_PIN:room\"1\"@example.org", QStringLiteral("48151623")},
    };
    {
        Keychain keychain(Keychain::Options{kOrvoApplicationId, data(), bus,
                                            std::chrono::milliseconds(5000), std::string()});
        for (const auto& [account, secret] : secrets) {
            // The answer is Ok and not StoredInFile, because here the file is the chosen store and
            // not a refuge for a write that the service left unanswered.
            EXPECT_EQ(writeNow(keychain, QString::fromUtf8(account), secret),
                      Keychain::Status::Ok);
        }
        EXPECT_EQ(keychain.backend(), Keychain::Backend::File);
    }
    const QString file = path("data/credentials.json");
    struct stat st {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits: a regular file's st_mode of 0100600 becomes 0600. Any
    // access for group or others would make the values differ.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const auto entries = keychainfile::parse(text.toStdString());
    ASSERT_TRUE(entries);
    // One entry for each of the four accounts and nothing besides, so the store keeps no extra
    // records among them.
    EXPECT_EQ(entries->size(), std::size(secrets));
    for (const auto& [account, value] : *entries) {
        // rfind with position 0 can match at the start only, which makes it a prefix test:
        // "zv1:abc" gives 0, while "x-zv1:abc" gives npos.
        EXPECT_EQ(value.rfind("zv1:", 0), 0u) << account;
    }
    for (const auto& [account, secret] : secrets) {
        EXPECT_FALSE(text.contains(secret.toUtf8())) << account;
        // The line above looks at the text of credentials.json; this search is given the fixture's
        // whole folder, where the key file lives too.
        EXPECT_TRUE(test::filesContaining(dir.path(), secret).isEmpty()) << account;
    }

    // The first store object is gone by now, so these reads depend on the file and on the
    // protection key, which is still the same.
    Keychain again(fileOptions(data()));
    for (const auto& [account, secret] : secrets) {
        const Outcome read = readNow(again, QString::fromUtf8(account));
        EXPECT_EQ(read.status, Keychain::Status::Ok) << account;
        EXPECT_EQ(read.secret, secret) << account;
    }
    EXPECT_EQ(removeNow(again, QString::fromLatin1(kKeychainManualAccount)), Keychain::Status::Ok);
    EXPECT_EQ(readNow(again, QString::fromLatin1(kKeychainManualAccount)).status,
              Keychain::Status::NotFound);
    // Removing an account that has no entry succeeds, so callers need not look first.
    EXPECT_EQ(removeNow(again, QStringLiteral("never-written")), Keychain::Status::Ok);
    // An empty secret removes the item.
    EXPECT_EQ(writeNow(again, QString::fromLatin1(kKeychainProvisionAccount), QString()),
              Keychain::Status::Ok);
    EXPECT_EQ(readNow(again, QString::fromLatin1(kKeychainProvisionAccount)).status,
              Keychain::Status::NotFound);
    // The removals above must leave the other entries of the shared file readable.
    EXPECT_EQ(readNow(again, QString::fromLatin1(kKeychainProvisionCodeAccount)).secret,
              QStringLiteral("auth-code-31337"));
}

// What cannot be trusted is not read: an altered value, an unprotected one,
// a value under another key; a folder that cannot be made fails the write.
TEST_F(ProtectedFolder, UntrustedValuesAndUnwritableFoldersFail) {
    {
        // The inner scope destroys the store before the test edits its file by hand.
        Keychain keychain(fileOptions(data()));
        ASSERT_EQ(writeNow(keychain, QStringLiteral("a"), QStringLiteral("secret-a")),
                  Keychain::Status::Ok);
    }
    const QString file = path("data/credentials.json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    auto entries = *keychainfile::parse(f.readAll().toStdString());
    f.close();
    std::string altered = entries["a"];
    // Changes one character whatever it was: 'A' becomes 'B' and any other becomes 'A', so "Qxy"
    // at the end turns into "Axy". The replacement is a plain letter, which keeps the JSON valid
    // and leaves the protected value as the one thing that is wrong.
    altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
    entries["altered"] = altered;
    entries["plain"] = "secret-plain";
    // An ASSERT inside a lambda leaves the lambda, not the test, and needs a void return type.
    // Closing the file flushes it before the next store object reads it.
    const auto rewrite = [&] {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(keychainfile::serialize(entries)));
        f.close();
    };
    rewrite();
    {
        Keychain keychain(fileOptions(data()));
        // The intact entry still reads, so one bad value does not spoil its neighbours.
        EXPECT_EQ(readNow(keychain, QStringLiteral("a")).secret, QStringLiteral("secret-a"));
        for (const char* account : {"altered", "plain"}) {
            const Outcome read = readNow(keychain, QString::fromLatin1(account));
            // Failed, not NotFound: the entry exists but its value is refused, and the caller gets
            // no part of it.
            EXPECT_EQ(read.status, Keychain::Status::Failed) << account;
            EXPECT_EQ(read.secret, std::nullopt) << account;
        }
    }
    // Another profile's key.
    zor::base::SetProtectionKeyFile(path("Other.key").toStdString());
    {
        Keychain keychain(fileOptions(data()));
        // The file has not changed since "a" was read successfully above; the key path is the one
        // difference.
        EXPECT_EQ(readNow(keychain, QStringLiteral("a")).status, Keychain::Status::Failed);
    }
    // A regular file stands where a folder would be needed, so creating "blocker/data" fails for
    // every user. Permission bits would not stop a test that runs as root.
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Keychain blocked(fileOptions(path("blocker/data").toStdString()));
    EXPECT_EQ(writeNow(blocked, QStringLiteral("a"), QStringLiteral("x")), Keychain::Status::Failed);
    // The read fails too, so a store that cannot be reached is not reported as one without the
    // secret.
    EXPECT_EQ(readNow(blocked, QStringLiteral("a")).status, Keychain::Status::Failed);
}

// A malformed file is set aside, not overwritten, by the next write.
TEST_F(ProtectedFolder, AMalformedFileIsKeptAsideByTheNextWrite) {
    // No store has run yet, and QFile does not create missing parent folders.
    QDir().mkpath(path("data"));
    QFile f(path("data/credentials.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"a\": \"zv1:trunc");
    f.close();
    Keychain keychain(fileOptions(data()));
    EXPECT_EQ(readNow(keychain, QStringLiteral("a")).status, Keychain::Status::Failed);
    // The object that has just failed to read the file can still write. It starts a new file
    // holding "b", and the old text is found below, byte for byte, under the .bad name.
    EXPECT_EQ(writeNow(keychain, QStringLiteral("b"), QStringLiteral("bee")), Keychain::Status::Ok);
    EXPECT_EQ(readNow(keychain, QStringLiteral("b")).secret, QStringLiteral("bee"));
    QFile aside(path("data/credentials.json.bad"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"a\": \"zv1:trunc"));
}

// Four requests are queued before any is answered. The expected {1, 2} lacks 0 because that
// answer's context is deleted first, and the read comes last and sees "2", the value of the write
// queued just before it.
TEST_F(ProtectedFolder, AnswersGoWithTheirContextAndRunInOrder) {
    Keychain keychain(fileOptions(data()));
    std::vector<int> order;
    auto gone = std::make_unique<QObject>();
    keychain.write(QStringLiteral("a"), QStringLiteral("1"), gone.get(),
                   [&](Keychain::Status) { order.push_back(0); });
    keychain.write(QStringLiteral("a"), QStringLiteral("2"), &keychain,
                   [&](Keychain::Status) { order.push_back(1); });
    // A request with neither context nor callback is accepted and does not hold up the read behind
    // it.
    keychain.read(QStringLiteral("a"), nullptr, nullptr);
    keychain.read(QStringLiteral("a"), &keychain,
                  [&](Keychain::Status, const std::optional<QString>& secret) {
                      EXPECT_EQ(secret, QStringLiteral("2"));
                      order.push_back(2);
                  });
    // Deleted before the store gets to deliver anything, so the callback that would push 0 has
    // lost its context.
    gone.reset();
    EXPECT_TRUE(order.empty());  // never inside the call
    keychain.waitForIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Adds nothing to the fixture; the separate suite name lets --gtest_filter select or leave out the
// tests that start a bus session.
class KeychainRealPeer : public ProtectedFolder {};

// A real Secret Service on the test's own bus: items under the application
// id, checked with secret-tool; nothing written to the file.
TEST_F(KeychainRealPeer, SecretsLiveInTheSecretServiceUnderTheApplicationId) {
    // The session's folder lies inside the fixture's, so the search at the end of the test covers
    // its files too. It is declared before the keychain and therefore outlives it.
    SecretServiceSession session(path("session"), SecretServiceSession::Kind::Keyring);
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    const QString id = QString::fromLatin1(kOrvoApplicationId);
    const QString manual = QString::fromLatin1(kKeychainManualAccount);
    const QString pin = QStringLiteral("Orvo_PIN:room@example.org");
    Keychain keychain(Keychain::Options{kOrvoApplicationId, data(), session.address().toStdString(),
                                        std::chrono::milliseconds(5000), std::string()});
    // A service without the item answers NotFound, and the backend is asked for after this first
    // request has been served.
    EXPECT_EQ(readNow(keychain, manual).status, Keychain::Status::NotFound);
    EXPECT_EQ(keychain.backend(), Keychain::Backend::SecretService);
    EXPECT_EQ(writeNow(keychain, manual, QStringLiteral("first-pw")), Keychain::Status::Ok);
    // Writing the same account again replaces the value: the lookup below finds the second
    // password.
    EXPECT_EQ(writeNow(keychain, manual, QStringLiteral("second-pw \u00e9")),
              Keychain::Status::Ok);
    EXPECT_EQ(writeNow(keychain, pin, QStringLiteral("2468")), Keychain::Status::Ok);
    EXPECT_EQ(session.lookup(id, manual), QStringLiteral("second-pw \u00e9"));
    EXPECT_EQ(session.lookup(id, pin), QStringLiteral("2468"));
    // The same account name under another application id finds nothing, so the id is part of what
    // identifies an item.
    EXPECT_EQ(session.lookup(QStringLiteral("another.app"), manual), std::nullopt);
    EXPECT_EQ(readNow(keychain, manual).secret, QStringLiteral("second-pw \u00e9"));
    EXPECT_EQ(removeNow(keychain, manual), Keychain::Status::Ok);
    EXPECT_EQ(session.lookup(id, manual), std::nullopt);
    EXPECT_EQ(removeNow(keychain, manual), Keychain::Status::Ok);
    EXPECT_EQ(readNow(keychain, manual).status, Keychain::Status::NotFound);
    EXPECT_FALSE(QFile::exists(path("data/credentials.json")));
    // The keyring on disk is the daemon's encrypted file.
    EXPECT_TRUE(test::filesContaining(dir.path(), QStringLiteral("2468")).isEmpty());
}

// A Secret Service that answers lookups and never a write: the write ends
// at the time-out in the private file (reported as such), later writes go
// there at once, and a new store object over the same service reads the
// file's secret. Once a Secret Service takes writes again, the secret moves
// into it and leaves the file.
TEST_F(KeychainRealPeer, AWriteTheSecretServiceNeverAnswersIsKeptInThePrivateFile) {
    SecretServiceSession stalled(path("stalled"), SecretServiceSession::Kind::StalledWrites);
    ASSERT_TRUE(stalled.start()) << stalled.error().toStdString();
    const QString manual = QString::fromLatin1(kKeychainManualAccount);
    const QString pin = QStringLiteral("Orvo_PIN:room@example.org");
    // The time-out is 500 ms here against 5000 ms in the tests above, to keep the stalled wait
    // short. The data folder is the same for each store made from these options; only the bus
    // differs.
    const auto options = [&](const QString& bus) {
        return Keychain::Options{kOrvoApplicationId, data(), bus.toStdString(),
                                 std::chrono::milliseconds(500), std::string()};
    };
    {
        Keychain keychain(options(stalled.address()));
        EXPECT_EQ(readNow(keychain, manual).status, Keychain::Status::NotFound);
        EXPECT_EQ(keychain.backend(), Keychain::Backend::SecretService);
        EXPECT_EQ(writeNow(keychain, manual, QStringLiteral("stalled-pw-5521")),
                  Keychain::Status::StoredInFile);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(writeNow(keychain, pin, QStringLiteral("8642")), Keychain::Status::StoredInFile);
        // 400 ms is less than the 500 ms time-out, so a second write that waited for the service
        // again would fail this check.
        EXPECT_LT(timer.elapsed(), 400);
    }
    // Two writes but a single CreateItem call: the second did not go to the service at all.
    EXPECT_EQ(stalled.calls().count(QStringLiteral("CreateItem")), 1) << stalled.calls().join(
        QLatin1Char(' ')).toStdString();
    const QString file = path("data/credentials.json");
    struct stat st {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(test::filesContaining(dir.path(), QStringLiteral("stalled-pw-5521")).isEmpty());
    {
        // This object has seen no time-out of its own. It reports Ok for a secret found in the
        // file; StoredInFile is an answer to writes.
        Keychain again(options(stalled.address()));
        const Outcome read = readNow(again, manual);
        EXPECT_EQ(read.status, Keychain::Status::Ok);
        EXPECT_EQ(read.secret, QStringLiteral("stalled-pw-5521"));
    }

    SecretServiceSession keyring(path("keyring"), SecretServiceSession::Kind::Keyring);
    ASSERT_TRUE(keyring.start()) << keyring.error().toStdString();
    Keychain recovered(options(keyring.address()));
    // The read itself moves the secret: the test makes no write through this object, yet the
    // lookup that follows finds the password in the new service.
    EXPECT_EQ(readNow(recovered, manual).secret, QStringLiteral("stalled-pw-5521"));
    EXPECT_EQ(keyring.lookup(QString::fromLatin1(kOrvoApplicationId), manual),
              QStringLiteral("stalled-pw-5521"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto entries = keychainfile::parse(f.readAll().toStdString());
    ASSERT_TRUE(entries);
    // The move goes account by account. The password was read and has left the file, while the
    // PIN, not read through this object, is still there.
    EXPECT_EQ(entries->count(manual.toStdString()), 0u);
    EXPECT_EQ(entries->count(pin.toStdString()), 1u);
}

// A bus that has no Secret Service, or whose service never comes up within
// the time-out: the file store, chosen once.
TEST_F(KeychainRealPeer, ABusWithoutAnAnsweringSecretServiceUsesTheFile) {
    for (const auto kind :
         {SecretServiceSession::Kind::NoService, SecretServiceSession::Kind::Stalled}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Each round has a root of its own, so the file found at the end was written in that
        // round.
        const QString root = path(kind == SecretServiceSession::Kind::Stalled ? "s" : "n");
        SecretServiceSession session(root, kind);
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        const std::string folder = (root + QStringLiteral("/data")).toStdString();
        Keychain keychain(Keychain::Options{kOrvoApplicationId, folder,
                                            session.address().toStdString(),
                                            std::chrono::milliseconds(500), std::string()});
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(writeNow(keychain, QStringLiteral("Orvo_Manual"), QStringLiteral("pw-x")),
                  Keychain::Status::Ok);
        // The limit leaves room for up to eight waits of 500 ms, but not for a write that hangs on
        // the service.
        EXPECT_LT(timer.elapsed(), 4000);
        EXPECT_EQ(keychain.backend(), Keychain::Backend::File);
        EXPECT_TRUE(QFile::exists(root + QStringLiteral("/data/credentials.json")));
        EXPECT_EQ(readNow(keychain, QStringLiteral("Orvo_Manual")).secret, QStringLiteral("pw-x"));
    }
}

}  // namespace
}  // namespace orvo
