// The provisioning client against a python3 HTTPS server on loopback, with
// certificates made here by openssl req and openssl ca.
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "SignIn/ZVProvisioning.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "TestHttpServer.h"

namespace orvo {
namespace {

using zor::webapi::test::ScriptedHttpServer;

// Runs a program that must end within 20 s with status 0; its output.
QByteArray run(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(20000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A CA and its leaves issued by openssl ca, and a self-signed leaf.
class ProvisioningPki {
public:
    ProvisioningPki() {
        const QString d = dir_.path();
        writeFile(QStringLiteral("index.txt"), {});
        writeFile(QStringLiteral("serial"), "1000\n");
        QDir(d).mkpath(QStringLiteral("issued"));
        writeFile(QStringLiteral("ca.cnf"),
                  QStringLiteral("[ca]\ndefault_ca = test\n[test]\ndatabase = %1/index.txt\n"
                                 "new_certs_dir = %1/issued\nserial = %1/serial\n"
                                 "certificate = %1/ca.pem\nprivate_key = %1/ca.key\n"
                                 "default_md = sha256\npolicy = anything\nunique_subject = no\n"
                                 "[anything]\ncommonName = supplied\n[leaf]\n"
                                 "basicConstraints = critical,CA:FALSE\n"
                                 "keyUsage = critical,digitalSignature\n"
                                 "extendedKeyUsage = serverAuth\n"
                                 "subjectAltName = $ENV::SAN\n")
                      .arg(d)
                      .toUtf8());
        run(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), file("ca.key"), QStringLiteral("-out"), file("ca.pem"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=Provisioning test CA"), QStringLiteral("-addext"),
             QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
        issue("good", QStringLiteral("DNS:localhost,IP:127.0.0.1"), {});
        issue("expired", QStringLiteral("DNS:localhost,IP:127.0.0.1"),
              {QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"),
               QStringLiteral("-enddate"), QStringLiteral("20200102000000Z")});
        issue("otherhost", QStringLiteral("IP:127.0.0.2"), {});
        run(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), file("self.key"), QStringLiteral("-out"), file("self.pem"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    }

    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    std::string path(const char* name) const { return file(name).toStdString(); }

private:
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile out(dir_.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    void issue(const char* name, const QString& san, const QStringList& validity) {
        const QString base = dir_.filePath(QString::fromLatin1(name));
        run(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), base + QStringLiteral(".key"),
             QStringLiteral("-out"), base + QStringLiteral(".csr"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SAN"), san);
        QStringList arguments = {QStringLiteral("ca"),
                                 QStringLiteral("-batch"),
                                 QStringLiteral("-notext"),
                                 QStringLiteral("-config"),
                                 file("ca.cnf"),
                                 QStringLiteral("-extensions"),
                                 QStringLiteral("leaf"),
                                 QStringLiteral("-in"),
                                 base + QStringLiteral(".csr"),
                                 QStringLiteral("-out"),
                                 base + QStringLiteral(".pem")};
        arguments << (validity.isEmpty() ? QStringList{QStringLiteral("-days"), QStringLiteral("2")}
                                         : validity);
        run(QStringLiteral("openssl"), arguments, environment);
    }

    QTemporaryDir dir_;
};

std::string description(const AppError& error) {
    return error.userInfo.value(QString::fromLatin1(kLocalizedDescriptionKey))
        .toString()
        .toStdString();
}

std::string xpath(const std::string& file, const char* expression) {
    QString out = QString::fromUtf8(
        run(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), QString::fromLatin1(expression),
                                        QString::fromStdString(file)}));
    if (out.endsWith(u'\n')) {
        out.chop(1);
    }
    return out.toStdString();
}

const char kGoodReply[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><SIP><Line1>"
    "<URI>alice@sip.example.org</URI><AuthName>alice</AuthName><Password>s3cr&amp;t</Password>"
    "<Proxy><AutoMode>off</AutoMode><Proxy1>127.0.0.1:5060</Proxy1></Proxy>"
    "<DisplayName>Alice Example</DisplayName></Line1></SIP></Response>";

TEST(ZVProvisioningRealPeer, RepliesAndFailuresOverHttps) {
    ProvisioningPki pki;
    ScriptedHttpServer good(pki.path("good.pem"), pki.path("good.key"));
    ScriptedHttpServer selfSigned(pki.path("self.pem"), pki.path("self.key"));
    ScriptedHttpServer expired(pki.path("expired.pem"), pki.path("expired.key"));
    ScriptedHttpServer otherHost(pki.path("otherhost.pem"), pki.path("otherhost.key"));
    int closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }

    const std::string padding(100 * 1024, 'x');
    struct Case {
        const char* what;
        ScriptedHttpServer* server;  // null: nothing listening
        int status;
        std::string body;
        qint64 code;  // -1: a result
        std::string description;
    };
    const Case cases[] = {
        {"good 200", &good, 200, kGoodReply, -1, ""},
        {"404 with a message", &good, 404,
         "<Error><message>Unknown authorization code</message></Error>", 404,
         "Unknown authorization code"},
        {"404 without a message", &good, 404, "<Error><text>none</text></Error>", 404, "Not Found"},
        {"500", &good, 500, "oops", 500, "Internal Server Error"},
        {"204 is no account", &good, 204, "", 204, "No Content"},
        {"302 is not followed", &good, 302, kGoodReply, 302, "Found"},
        {"200 not XML", &good, 200, "<html><body>Welcome", 200,
         "Provisioning_Error_InvalidReply_Text"},
        {"billion laughs", &good, 200,
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
         "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
         "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
         "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>"
         "<SIP><Line1><URI>alice@sip.example.org</URI><DisplayName>&lol4;</DisplayName>"
         "</Line1></SIP>",
         200, "Provisioning_Error_InvalidReply_Text"},
        {"external entity", &good, 200,
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>"
         "<SIP><Line1><URI>alice@sip.example.org</URI><DisplayName>&xxe;</DisplayName>"
         "</Line1></SIP>",
         200, "Provisioning_Error_InvalidReply_Text"},
        {"100 KiB body", &good, 200, std::string(kGoodReply) + "<!-- " + padding + " -->", 200,
         "Provisioning_Error_InvalidReply_Text"},
        {"DisplayName with CR LF", &good, 200,
         "<SIP><Line1><URI>alice@sip.example.org</URI><DisplayName>Alice&#13;&#10;Via: evil"
         "</DisplayName></Line1></SIP>",
         200, "Provisioning_Error_InvalidReply_Text"},
        {"URI with >", &good, 200, "<SIP><Line1><URI>ali&gt;ce@sip.example.org</URI></Line1></SIP>",
         200, "Provisioning_Error_InvalidReply_Text"},
        {"self-signed", &selfSigned, 200, kGoodReply, 0,
         "SSL handshake failed: The certificate is self-signed, and untrusted"},
        {"expired", &expired, 200, kGoodReply, 0,
         "SSL handshake failed: The certificate has expired"},
        {"wrong host", &otherHost, 200, kGoodReply, 0,
         "SSL handshake failed: The host name did not match any of the valid hosts for this "
         "certificate"},
        {"nothing listening", nullptr, 200, "", 0, "Connection refused"},
    };

    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    settings.setString(pki.file("ca.pem"), QString::fromLatin1(kExtraCAFileKey));
    QtAppClock clock;
    NotificationCenter center;
    QList<QVariantMap> notifications;
    center.observe(QString::fromLatin1(kZVProvisioningDataReceivedNotification), &center,
                   [&](const Notification& n) { notifications << n.userInfo; });
    ZVProvisioning provisioning(
        QStringLiteral("MACserial-1"),
        {&settings, &clock, &center, [] { return QStringLiteral("4.5.6.7 (build 8)"); }});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int port = c.server ? c.server->Port() : closedPort;
        if (c.server) {
            c.server->Route("/api/v2/provision", c.status, c.body);
        }
        settings.setString(QStringLiteral("127.0.0.1:%1").arg(port),
                           QString::fromLatin1(kProvisioningHostKey));
        notifications.clear();
        int calls = 0;
        std::optional<ZVProvisioningResult> result;
        std::optional<AppError> error;
        const std::size_t answered = c.server ? c.server->Saved() : 0;
        ZVProvisioningParameters parameters;
        parameters.userAuthCode = QStringLiteral("AB12<&>");
        provisioning.sendRequestWithParameters(
            parameters,
            [&](const std::optional<ZVProvisioningResult>& r, const std::optional<AppError>& e) {
                ++calls;
                result = r;
                error = e;
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 20000));
        QTest::qWait(10);
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(notifications.size(), 1);
        if (c.code < 0) {
            ASSERT_TRUE(result) << (error ? description(*error) : std::string());
            EXPECT_FALSE(error);
            EXPECT_EQ(result->registerURI, QStringLiteral("alice@sip.example.org"));
            EXPECT_EQ(result->registerAuthName, QStringLiteral("alice"));
            EXPECT_EQ(result->registerPassword, QStringLiteral("s3cr&t"));
            EXPECT_EQ(result->registerProxyAutoMode, false);
            EXPECT_EQ(result->registerProxy1Address, QStringLiteral("127.0.0.1:5060"));
            EXPECT_EQ(result->registerDisplayName, QStringLiteral("Alice Example"));
            EXPECT_EQ(result->registrar, QStringLiteral("sip.example.org"));
            EXPECT_EQ(result->registerProxyServer, QStringLiteral("127.0.0.1"));
            EXPECT_EQ(result->registerProxyPort, QStringLiteral("5060"));
            EXPECT_EQ(notifications[0].keys(),
                      QStringList{QString::fromLatin1(kProvisioningResultKey)});
            EXPECT_EQ(notifications[0]
                          .value(QString::fromLatin1(kProvisioningResultKey))
                          .value<ZVProvisioningResult>(),
                      *result);
            // What the server received.
            ASSERT_EQ(c.server->WaitForSaved(answered + 1), answered + 1);
            EXPECT_EQ(c.server->PathOf(answered), "/api/v2/provision");
            const std::string head = c.server->Head(answered);
            EXPECT_NE(head.find("Accept: application/xml\n"), std::string::npos) << head;
            EXPECT_NE(head.find("Content-Type: application/xml\n"), std::string::npos) << head;
            const QString saved = dir.filePath(QStringLiteral("request.xml"));
            {
                QFile out(saved);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(QByteArray::fromStdString(c.server->Body(answered)));
            }
            const std::string file = saved.toStdString();
            EXPECT_EQ(xpath(file,
                            "concat(name(/*),':',name(/*/*[1]),',',name(/*/*[2]),',',"
                            "name(/*/*[3]),',',name(/*/*[4]))"),
                      "Request:APIVersion,EndpointIdentification,Authentication,SyncTime");
            EXPECT_EQ(xpath(file, "string(/Request/SyncTime)"), "1345625887");
            EXPECT_EQ(xpath(file, "string(/Request/Authentication/Code)"), "AB12<&>");
            EXPECT_EQ(xpath(file, "string(/Request/EndpointIdentification/SerialNumber)"),
                      "MACserial-1");
            EXPECT_EQ(xpath(file, "string(/Request/EndpointIdentification/SoftwareVersion)"),
                      "4.5.6");
        } else {
            EXPECT_FALSE(result);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, QStringLiteral("ZVProvisioningDomain"));
            EXPECT_EQ(error->code, c.code);
            EXPECT_EQ(description(*error), c.description);
            EXPECT_EQ(notifications[0].keys(),
                      QStringList{QString::fromLatin1(kProvisioningErrorKey)});
            EXPECT_EQ(notifications[0]
                          .value(QString::fromLatin1(kProvisioningErrorKey))
                          .value<AppError>(),
                      *error);
        }
        EXPECT_EQ(provisioning.pendingCount(), 0u);
    }
}

}  // namespace
}  // namespace orvo
