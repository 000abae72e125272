// The provisioning client against a python3 HTTPS server on loopback, with
// certificates made here by openssl req and openssl ca.
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "SignIn/ZVProvisioning.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "ProvisioningPki.h"
#include "TestHttpServer.h"

namespace orvo {
namespace {

using orvo::test::ProvisioningPki;
using orvo::test::xpathOf;
using zor::webapi::test::ScriptedHttpServer;

// A userInfo without the description key yields an empty string, because an invalid QVariant
// converts to an empty QString. A missing description therefore shows up as a failed comparison
// rather than a crash.
std::string description(const AppError& error) {
    return error.userInfo.value(QString::fromLatin1(kLocalizedDescriptionKey))
        .toString()
        .toStdString();
}

const char kGoodReply[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><SIP><Line1>"
    "<URI>alice@sip.example.org</URI><AuthName>alice</AuthName><Password>s3cr&amp;t</Password>"
    "<Proxy><AutoMode>off</AutoMode><Proxy1>127.0.0.1:5060</Proxy1></Proxy>"
    "<DisplayName>Alice Example</DisplayName></Line1></SIP></Response>";

// One client serves the whole table. Each pass sets the server's answer and the host setting,
// sends a single request, then compares what the handler got with what the notification carried.
// Because the client is reused, a request left behind by one case would show in the pending count
// at the end of its pass.
TEST(ZVProvisioningRealPeer, RepliesAndFailuresOverHttps) {
    ProvisioningPki pki;
    // The four servers differ in the certificate they present. The last three are used with a 200
    // status and the good body, so a failure there can only come from the TLS handshake.
    ScriptedHttpServer good(pki.path("good.pem"), pki.path("good.key"));
    ScriptedHttpServer selfSigned(pki.path("self.pem"), pki.path("self.key"));
    ScriptedHttpServer expired(pki.path("expired.pem"), pki.path("expired.key"));
    ScriptedHttpServer otherHost(pki.path("otherhost.pem"), pki.path("otherhost.key"));
    int closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe stops listening at the end of this
        // block, so a later connection to the remembered number is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }

    // The padding goes into an XML comment after the root element, where a comment is legal. The
    // reply stays well formed, and its extra 102400 characters are what sets it apart from the
    // good case.
    const std::string padding(100 * 1024, 'x');
    // The description is compared only when code is 0 or more; a row with -1 expects a result and
    // no error.
    struct Case {
        const char* what;
        ScriptedHttpServer* server;  // null: nothing listening
        int status;
        std::string body;
        qint64 code;  // -1: a result
        std::string description;
    };
    // The expected code is the HTTP status once a response has arrived, even a 200 whose body is
    // refused, and 0 when the handshake or the connection failed. For other statuses the text is
    // the body's message element if there is one, else the status's reason phrase. In the nested
    // entity row lol4 would grow to 10 x 10 x 10 copies of "lol", 3000 characters, if it were
    // expanded.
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
    // The good server's certificate is issued by this test's own CA, which the system does not
    // know. Without this setting the good case would fail its handshake like the others.
    settings.setString(pki.file("ca.pem"), QString::fromLatin1(kExtraCAFileKey));
    QtAppClock clock;
    NotificationCenter center;
    QList<QVariantMap> notifications;
    center.observe(QString::fromLatin1(kZVProvisioningDataReceivedNotification), &center,
                   [&](const Notification& n) { notifications << n.userInfo; });
    // Declared after the settings, clock and center whose addresses it is given, so it is
    // destroyed before them. The version has four parts and a suffix, of which the request must
    // carry only 4.5.6.
    ZVProvisioning provisioning(
        QStringLiteral("MACserial-1"),
        {&settings, &clock, &center, [] { return QStringLiteral("4.5.6.7 (build 8)"); }});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int port = c.server ? c.server->Port() : closedPort;
        if (c.server) {
            c.server->Route("/api/v2/provision", c.status, c.body);
        }
        // The client already exists when the host changes, so this relies on the setting being
        // read for each request and not once at construction.
        settings.setString(QStringLiteral("127.0.0.1:%1").arg(port),
                           QString::fromLatin1(kProvisioningHostKey));
        notifications.clear();
        int calls = 0;
        std::optional<ZVProvisioningResult> result;
        std::optional<AppError> error;
        // The number of requests saved so far is also the index of the next one. With 0 saved,
        // this case's request is number 0 and the wait below is for a count of 1.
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
        // The handler runs before the notification is posted, and a wrong second call might come
        // later still. These 10 ms of event loop let both arrive before they are counted.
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
            // Comparing the whole key list also proves that no error key travels with a result.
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
            // The line end is part of the search text, so the header value must match to its end;
            // a charset parameter after it would fail.
            EXPECT_NE(head.find("Accept: application/xml\n"), std::string::npos) << head;
            EXPECT_NE(head.find("Content-Type: application/xml\n"), std::string::npos) << head;
            const QString saved = dir.filePath(QStringLiteral("request.xml"));
            // The XPath checks below read the file at this path, so this call has to come before
            // them. The code contains < and &, which the request must have escaped.
            orvo::test::expectProvisioningRequest(c.server->Body(answered), saved, "AB12<&>");
            const std::string file = saved.toStdString();
            EXPECT_EQ(xpathOf(file, "string(/Request/EndpointIdentification/SerialNumber)"),
                      "MACserial-1");
            EXPECT_EQ(xpathOf(file, "string(/Request/EndpointIdentification/SoftwareVersion)"),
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
