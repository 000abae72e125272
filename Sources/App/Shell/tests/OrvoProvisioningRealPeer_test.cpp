// The whole program on a private desktop with kamailio (digest) as the
// registrar and a python3 HTTPS server as the provisioning service, in the
// test's own network namespace: an auth code typed on the settings window's
// provisioning form and Register fetch the account, which registers through
// kamailio as its proxy; every reply that is not an account, and every
// server that cannot be reached or trusted, gives an alert and stores
// nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "App/Bridge/AppSettings.h"
#include "EnglishCatalog.h"
#include "KamailioRegistrar.h"
#include "OrvoRegistrationPageFixture.h"
#include "ProvisioningPki.h"
#include "SignIn/HVNRegistrationInfo.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "SignIn/Keychain.h"
#include "TestHttpServer.h"

namespace {

using orvo::test::KamailioRegistrar;
using zor::webapi::test::ScriptedHttpServer;

QString latin1(const char* text) {
    return QString::fromLatin1(text);
}

// Both sides use this path: the scripted server is given its reply for it, and the success test
// compares it with the path the program asked.
const char kProvisionPath[] = "/api/v2/provision";
// The code holds XML's own markup characters, so a request that pasted it in without escaping
// would not be well-formed.
const QString kAuthCode = QStringLiteral("AB12<&>");

const std::string kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A reply of one line: `uri`, kamailio's alice and `extra` elements.
std::string line1(const std::string& uri, const std::string& extra) {
    // Nothing is escaped here, so callers pass text already fit for XML, such as "Alice &amp; Co"
    // or "ali&gt;ce@". The prolog is left out too, because two of the replies need a DOCTYPE
    // between it and the root element.
    return "<Response><SIP><Line1><URI>" + uri + "</URI><AuthName>alice</AuthName><Password>" +
           KamailioRegistrar::password("alice") + "</Password>" + extra +
           "</Line1></SIP></Response>";
}

// What the program keeps of registration: the INI's registration keys and
// the keychain's fallback file as bytes.
struct Stored {
    QVariantMap ini;
    QByteArray credentials;
    // Compares both members, so one added key, one changed value or one differing byte of the
    // credentials makes two snapshots unequal.
    bool operator==(const Stored&) const = default;
};

class OrvoProvisioningRealPeer : public orvo::test::OrvoRegistrationPageFixture {
protected:
    // Kamailio, the desktop and the program asking `host` and trusting the
    // test's CA.
    bool startAsking(const QString& host) {
        // The registrar helper takes the settings as a callback. The CA goes in with the host: the
        // servers' certificates come from the test's own PKI, which a system's CA store does not
        // know.
        return startWithRegistrar([&] {
            orvo::AppSettings settings(settingsFile());
            settings.setString(host, latin1(orvo::kProvisioningHostKey));
            settings.setString(pki_.file("ca.pem"), latin1(orvo::kExtraCAFileKey));
        });
    }
    // The same with the provisioning form's auth code typed.
    bool startAndType(const QString& host) {
        if (!startAsking(host)) {
            return false;
        }
        openRegistrationForm(QStringLiteral("Provisioning"), kCode);
        // A fatal assertion inside a helper ends only that helper, so the failure has to be asked
        // for here before typing into a form that may not be there.
        if (HasFatalFailure()) {
            return false;
        }
        type(kCode, QStringLiteral("text"), kAuthCode);
        return !HasFatalFailure();
    }

    QString credentialsFile() const {
        return session_->xdgFolder("XDG_DATA_HOME") + QStringLiteral("/Zelvane/Orvo/") +
               latin1(orvo::kCredentialsFileName);
    }

    // Reads the files anew at each call, so it can be polled. A credentials file that is missing
    // or cannot be opened leaves the bytes empty, the same as an empty file.
    Stored stored() const {
        Stored now;
        const QSettings ini(settingsFile(), QSettings::IniFormat);
        for (const QString& key : ini.allKeys()) {
            // Other keys are left out, so the program may change them between two snapshots
            // without making them differ.
            if (key.startsWith(QStringLiteral("Registration")) ||
                key == latin1(orvo::kAppSettingsLastRegistrationTypeKey)) {
                now.ini.insert(key, ini.value(key));
            }
        }
        QFile file(credentialsFile());
        if (file.open(QIODevice::ReadOnly)) {
            now.credentials = file.readAll();
        }
        return now;
    }

    // What is stored once the typed auth code has reached the keychain.
    Stored storedAfterTyping() {
        // Looks for the name of the keychain entry, not for the code itself. Without this wait a
        // baseline could be taken too early, and the late write of the typed code would then look
        // like something a failed fetch had stored.
        EXPECT_TRUE(waitFor([&] {
            return stored().credentials.contains(orvo::kKeychainProvisionCodeAccount);
        })) << credentialsFile().toStdString()
            << "\n"
            << log();
        return stored();
    }

    // Register pressed: an alert titled `description` shows and is closed;
    // the program stored nothing beyond `before` and registered nothing.
    void pressAndExpectTheAlert(const QString& description, const Stored& before) {
        ASSERT_TRUE(waitFor([&] { return enabled(kRegister, QStringLiteral("push button")); }))
            << log();
        ASSERT_TRUE(press(kRegister)) << log();
        // The reader splits on ":", which a name escapes.
        const QString title = QString(description).replace(u':', QStringLiteral("\\:"));
        ASSERT_TRUE(waitFor([&] { return shows(title, QStringLiteral("label")); }))
            << description.toStdString() << "\n"
            << log();
        ASSERT_TRUE(press(QStringLiteral("OK"))) << log();
        // The alert must be gone before the next row: several rows expect the same text, and one
        // left open would pass for the next row's alert.
        ASSERT_TRUE(waitFor([&] { return !shows(title, QStringLiteral("label")); })) << log();
        EXPECT_EQ(stored(), before) << log();
        EXPECT_EQ(registrar_->log().find("seen REGISTER"), std::string::npos) << registrar_->log();
    }

    // qtTrId gives back the id itself when no translation is installed, so the expected text
    // depends on the English catalog the fixture holds.
    QString invalidReply() const { return qtTrId("Provisioning_Error_InvalidReply_Text"); }

    const QString kCode = QStringLiteral("Authorization code");
    const orvo::test::EnglishCatalog english_;
    orvo::test::ProvisioningPki pki_;
    QTemporaryDir requests_;
};

// "Sign in" opens the provisioning form first, not registered; the code
// typed there fetches the account.
TEST_F(OrvoProvisioningRealPeer, AFetchedAccountRegistersThroughItsProxy) {
    VELMORA_NET_ISOLATED(.veth = true);
    // The server comes first because its port is part of the host written to the settings before
    // the program starts.
    ScriptedHttpServer server(pki_.path("good.pem"), pki_.path("good.key"));
    if (!startAsking(QStringLiteral("127.0.0.1:%1").arg(server.Port()))) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(openBySignIn());
    ASSERT_TRUE(appears(kCode)) << log();
    // The checks for something absent are not polled. They mean something only because the wait
    // above has already seen the provisioning form.
    EXPECT_FALSE(shows(QStringLiteral("Sign-in address"), QStringLiteral("text"))) << log();
    EXPECT_TRUE(statusShows(orvo::HVNRegistrationStatusNotRegistered)) << log();
    EXPECT_TRUE(shows(QStringLiteral("The account comes from the provisioning service."),
                      QStringLiteral("label")))
        << log();
    EXPECT_FALSE(claimsAnAccount()) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-signin-provisioning-first"));
    ASSERT_NO_FATAL_FAILURE(type(kCode, QStringLiteral("text"), kAuthCode));
    // The URI names kamailio's address without its port, where nothing
    // listens: the account registers only by way of the proxy.
    const std::string account = KamailioRegistrar::addressOfRecord("alice");
    // The reply can be scripted only now, since it names the port of the registrar that
    // startAsking brought up. The fetch waits for Register, so the route is in place in time. The
    // escaped "&amp;" must come back as a plain "&" in the Display name field below.
    server.Route(
        kProvisionPath, 200,
        kProlog +
            line1(account, "<Proxy><AutoMode>off</AutoMode><Proxy1>" + registrar_->hostPort() +
                               "</Proxy1></Proxy><DisplayName>Alice &amp; Co</DisplayName>"));
    ASSERT_TRUE(waitFor([&] { return enabled(kRegister, QStringLiteral("push button")); }))
        << log();
    ASSERT_TRUE(press(kRegister)) << log();
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << log() << registrar_->log();
    // The program's own status is not enough: the registrar's location table must hold the binding
    // as well.
    ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
    EXPECT_NE(registrar_->location("alice").find("Address: sip:alice@"), std::string::npos)
        << registrar_->location("alice");
    EXPECT_TRUE(waitFor([&] {
        return content(QStringLiteral("Display name"), QStringLiteral("text")) ==
                   QStringLiteral("Alice & Co") &&
               content(QStringLiteral("Account"), QStringLiteral("text")) ==
                   QString::fromStdString(account);
    })) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-provisioning-registered"));

    // An assertion, because the lines below read the first saved request and need it to exist.
    ASSERT_EQ(server.WaitForSaved(1), 1u);
    EXPECT_EQ(server.PathOf(0), kProvisionPath);
    orvo::test::expectProvisioningRequest(
        server.Body(0), requests_.filePath(QStringLiteral("request.xml")), kAuthCode.toStdString());
    // The password went to the keychain only.
    const QString password = QString::fromStdString(KamailioRegistrar::password("alice"));
    EXPECT_FALSE(stored().credentials.contains(password.toUtf8()));
    // Read as raw bytes and not through QSettings, so the password would be found under whatever
    // key it was written.
    QFile ini(settingsFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(password.toUtf8()));
}

TEST_F(OrvoProvisioningRealPeer, RepliesThatAreNoAccountAlertAndStoreNothing) {
    VELMORA_NET_ISOLATED(.veth = true);
    ScriptedHttpServer server(pki_.path("good.pem"), pki_.path("good.key"));
    if (!startAndType(QStringLiteral("127.0.0.1:%1").arg(server.Port()))) {
        return;
    }
    const std::string account = KamailioRegistrar::addressOfRecord("alice");
    const std::string proxy =
        "<Proxy><AutoMode>off</AutoMode><Proxy1>" + registrar_->hostPort() + "</Proxy1></Proxy>";
    // A complete, acceptable account. The 500 and the 100 KiB rows reuse it, so that only the
    // status or the size can be what turns them down.
    const std::string good = kProlog + line1(account, proxy);
    // An error status shows the reply's message element if there is one, else the status's reason
    // phrase; a 200 without a usable account shows the invalid-reply text. In the nested entities
    // lol2 is 10 times "lol", lol3 100 and lol4 1000 times, just 3000 characters, so the row does
    // not rely on exhausting memory. The "&gt;" and "&#13;&#10;" rows are well-formed XML: they
    // must be refused for the decoded value, a ">" in the URI or a line break in the name.
    const struct Row {
        const char* what;
        int status;
        std::string body;
        QString description;
    } rows[] = {
        {"404 with a message", 404, "<Error><message>Unknown authorization code</message></Error>",
         QStringLiteral("Unknown authorization code")},
        {"404 without a message", 404, "<Error><text>none</text></Error>",
         QStringLiteral("Not Found")},
        {"500", 500, good, QStringLiteral("Internal Server Error")},
        {"200 not XML", 200, "<html><body>Welcome", invalidReply()},
        {"billion laughs", 200,
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
         "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
         "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
         "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>" +
             line1(account, proxy + "<DisplayName>&lol4;</DisplayName>"),
         invalidReply()},
        {"external entity", 200,
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>" +
             line1(account, proxy + "<DisplayName>&xxe;</DisplayName>"),
         invalidReply()},
        {"URI with >", 200, kProlog + line1("ali&gt;ce@" + registrar_->hostPort(), proxy),
         invalidReply()},
        {"100 KiB body", 200, good + "<!-- " + std::string(100 * 1024, 'x') + " -->",
         invalidReply()},
        {"DisplayName with CR LF", 200,
         kProlog + line1(account, proxy + "<DisplayName>Alice&#13;&#10;Via: evil</DisplayName>"),
         invalidReply()},
    };
    // Taken once, before the first press, and compared after every row, so anything a row stores
    // also shows in the rows after it.
    const Stored before = storedAfterTyping();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        server.Route(kProvisionPath, row.status, row.body);
        // The server's count runs on over the rows. With two requests saved, the third row expects
        // three, which shows that its alert came from a new request and not from an earlier reply.
        const std::size_t answered = server.Saved();
        ASSERT_NO_FATAL_FAILURE(pressAndExpectTheAlert(row.description, before));
        EXPECT_EQ(server.WaitForSaved(answered + 1), answered + 1);
    }
}

TEST_F(OrvoProvisioningRealPeer, ServersThatCannotBeTrustedOrReachedAlertAndStoreNothing) {
    VELMORA_NET_ISOLATED(.veth = true);
    const auto serving = [&](const char* name) {
        auto server =
            std::make_unique<ScriptedHttpServer>(pki_.path((std::string(name) + ".pem").c_str()),
                                                 pki_.path((std::string(name) + ".key").c_str()));
        // The reply is a valid account, so only the connection can make these rows fail.
        server->Route(kProvisionPath, 200,
                      kProlog + line1(KamailioRegistrar::addressOfRecord("alice"), std::string()));
        return server;
    };
    // The rows below hold plain pointers to these servers, which must therefore live until the
    // loop ends.
    const std::unique_ptr<ScriptedHttpServer> expired = serving("expired");
    const std::unique_ptr<ScriptedHttpServer> selfSigned = serving("self");
    const std::unique_ptr<ScriptedHttpServer> otherHost = serving("otherhost");
    int closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, so
        // the number is then one where a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const struct Row {
        const char* what;
        ScriptedHttpServer* server;  // null: nothing listening
        QString description;
    } rows[] = {
        {"expired", expired.get(),
         QStringLiteral("SSL handshake failed: The certificate has expired")},
        {"self-signed", selfSigned.get(),
         QStringLiteral("SSL handshake failed: The certificate is self-signed, and untrusted")},
        {"wrong host", otherHost.get(),
         QStringLiteral("SSL handshake failed: The host name did not match any of the valid "
                        "hosts for this certificate")},
        {"nothing listening", nullptr, QStringLiteral("Connection refused")},
    };
    const auto hostOf = [&](const Row& row) {
        return QStringLiteral("127.0.0.1:%1").arg(row.server ? row.server->Port() : closedPort);
    };
    // The program starts with the first row's server already set, which is why the loop restarts
    // it only from the second row on.
    if (!startAndType(hostOf(rows[0]))) {
        return;
    }
    // One baseline serves all rows although the host setting changes between them, so that key
    // must stay outside those stored() collects.
    const Stored before = storedAfterTyping();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The loop variable is a reference into the array, so comparing addresses tells the first
        // row.
        if (&row != &rows[0]) {
            // The same profile asking the row's server.
            ASSERT_NO_FATAL_FAILURE(endsOnSigterm(*orvo_));
            {
                // Written only after the old process has ended and before the new one starts, so
                // the two never work on the INI at the same time. The inner block ends the
                // settings object before the start.
                orvo::AppSettings settings(settingsFile());
                settings.setString(hostOf(row), latin1(orvo::kProvisioningHostKey));
            }
            ASSERT_NO_FATAL_FAILURE(startOrvo());
            ASSERT_NO_FATAL_FAILURE(openRegistrationForm(QStringLiteral("Provisioning"), kCode));
            // The stored auth code, read back from the keychain, asks again.
            ASSERT_TRUE(waitFor([&] {
                // Polled, since the field may fill in after the form shows; pressing Register
                // earlier could send an empty code.
                return content(kCode, QStringLiteral("text")) == kAuthCode;
            })) << log();
        }
        ASSERT_NO_FATAL_FAILURE(pressAndExpectTheAlert(row.description, before));
        if (row.server) {
            // The handshake fails before any HTTP is sent, so the server must have saved no
            // request, and the auth code never reached it.
            EXPECT_EQ(row.server->Saved(), 0u);
        }
    }
}

}  // namespace
