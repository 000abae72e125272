/*
 * Checks provisioning from the inside out: the serial number, the request text, the reading of
 * replies, the values derived from them, and finally the client that ties these together. Where it
 * can, it takes the expected value from an outside tool (sha1sum, systemd-id128, xmllint), so that
 * a mistake in the code is not repeated in the test. The client tests share a fixture whose
 * handler and notification observer both write into one record, which has to be cleared before a
 * further request is sent. Their clock moves only when a test advances it, while sockets still
 * need the Qt event loop to run.
 */
#include "SignIn/ZVProvisioning.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "SignIn/ProvisioningReply.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// The standard output of a program that must end within 10 s with status 0.
QString run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    // The checks here are EXPECTs, so a failing tool is reported and the caller still goes on with
    // whatever output there was.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // This is also false when the program could not be started, so a tool that is not installed
    // fails here under its own name.
    EXPECT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Returns an empty string when the key is absent, so a missing description fails the caller's
// comparison.
std::string description(const AppError& error) {
    return error.userInfo.value(QString::fromLatin1(kLocalizedDescriptionKey))
        .toString()
        .toStdString();
}

// The serial is "MAC" followed by the base64 of the SHA-1 written as hex text, not of its 20 raw
// bytes. Forty hex digits fill 14 groups of three bytes, the last one padded, which gives 14 x 4 =
// 56 characters, or 59 with the prefix.
TEST(ZVProvisioningSerialNumber, IsMACAndTheShellsSha1Base64OfTheUUID) {
    // The empty string is a valid input with a serial of its own. The last entry has letters
    // outside ASCII, which pins the hash to the UTF-8 bytes of the text.
    const QString uuids[] = {
        QStringLiteral("3E410E72-3068-4C9A-ABA1-AA9B50373BFC"),
        QStringLiteral("00000000-0000-0000-0000-000000000000"),
        QStringLiteral("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
        QStringLiteral(""),
        QStringLiteral("gr\u00FC\u00DFe \u6F22"),
    };
    for (const QString& uuid : uuids) {
        SCOPED_TRACE(uuid.toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The value reaches the shell as a variable and is expanded inside quotes, so nothing in
        // it is parsed as part of the command.
        environment.insert(QStringLiteral("U"), uuid);
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // printf adds no newline, since one would change the hash. tr removes the newline that cut
        // adds; with it base64 would encode 41 bytes, which still gives 56 characters, so the size
        // check below would not notice.
        const QString expected =
            run(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf %s \"$U\" | sha1sum | cut -c1-40 | tr -d '\\n' | "
                                "base64 -w 0")},
                environment);
        ASSERT_EQ(expected.size(), 56);
        const QString serial = ZVProvisioning::serialNumberForPlatformUUID(uuid);
        EXPECT_EQ(serial, QStringLiteral("MAC") + expected);
        EXPECT_EQ(serial.size(), 59);
    }
    // No UUID at all gives a null string, unlike an empty UUID, which is hashed like the others.
    EXPECT_TRUE(ZVProvisioning::serialNumberForPlatformUUID(std::nullopt).isNull());
}

// The expected value is the id that systemd derives from the machine id and an application id. The
// application id given to the tool must be the one the client uses; changing it in only one place
// breaks this test, and changing it in both changes the serial number of each machine.
TEST(ZVProvisioningSerialNumber, PlatformUUIDIsTheMachinesAppSpecificIdNotTheMachineId) {
    const std::optional<QString> uuid = ZVProvisioning::platformUUID();
    ASSERT_TRUE(uuid);
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(*uuid)
            .hasMatch())
        << uuid->toStdString();
    // The -u switch prints the id with dashes but in lower case, hence the toUpper before
    // comparing.
    const QString systemd = run(QStringLiteral("systemd-id128"),
                                {QStringLiteral("machine-id"),
                                 QStringLiteral("--app-specific=c83816b7a8cc43bb8d686d77ac385ae5"),
                                 QStringLiteral("-u")})
                                .trimmed();
    EXPECT_EQ(*uuid, systemd.toUpper());
    QFile machineId(QStringLiteral("/etc/machine-id"));
    ASSERT_TRUE(machineId.open(QIODevice::ReadOnly));
    const QString raw = QString::fromLatin1(machineId.readAll()).trimmed().toUpper();
    // /etc/machine-id holds 32 hex digits without dashes. Both sides are brought to that form in
    // upper case first, as otherwise the two would differ by their layout alone and the check
    // would prove nothing.
    EXPECT_NE(QString(*uuid).remove(u'-'), raw);
    EXPECT_EQ(ZVProvisioning::provisioningSerialNumber(),
              ZVProvisioning::serialNumberForPlatformUUID(uuid));
    // The shared client must identify itself by the same serial as the static function returns.
    EXPECT_EQ(ZVProvisioning::sharedProvisioning().endpointSerialNumber(),
              ZVProvisioning::provisioningSerialNumber());
}

TEST(ZVProvisioningRequest, SoftwareVersionKeepsThreePartsBeforeTheSpace) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3.4 x", "1.2.3"},
        {"1.2.3.4", "1.2.3"},
        {"10.20.30.40 (b 7)", "10.20.30"},
        {"1.2.3", "1.2.3"},
        {"1.2", "1.2"},
        {"", ""},
        {"7.0.1.2 extra words", "7.0.1"},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(provisioningSoftwareVersion(QString::fromLatin1(version)),
                  QString::fromLatin1(expected))
            << version;
    }
}

// xmllint's answer to an XPath expression over the file.
std::string xpath(const QString& file, const QString& expression) {
    QString out = run(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, file});
    // Removes just the one newline that ends the tool's output. Trimming instead would also eat
    // spaces and line ends that belong to the value under test.
    if (out.endsWith(u'\n')) {
        out.chop(1);
    }
    return out.toStdString();
}

// Writes the request to a file and lets xmllint read it back, so both the escaping and the element
// order are judged by an independent parser. The order is checked by position first, then each
// value by its path.
TEST(ZVProvisioningRequest, ElementsInOrderValuesEscapedAndFixedSyncTimeByXmllint) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    ManualAppClock clock;
    NotificationCenter center;
    const QString serial = ZVProvisioning::serialNumberForPlatformUUID(
        QStringLiteral("3E410E72-3068-4C9A-ABA1-AA9B50373BFC"));
    ZVProvisioning provisioning(
        serial, {&settings, &clock, &center, [] { return QStringLiteral("1.2.3.4 x"); }});
    ZVProvisioningParameters parameters;
    // Holds the characters that have a meaning in XML, including the ]]> sequence, which may not
    // stand unescaped in element text. The name below adds letters outside ASCII, and the password
    // a tab that must come back unchanged.
    parameters.userAuthCode = QStringLiteral("<a&b>\"'c]]>");
    parameters.userName = QStringLiteral("Ann \u00C5str\u00F6m & Co");
    parameters.userAuthEMail = QStringLiteral("ann@example.org");
    parameters.userAuthPassword = QStringLiteral("p<w>&\"1 \t2");
    const std::optional<QString> text = provisioning.requestText(parameters);
    ASSERT_TRUE(text);
    // None of the values above has a line feed, so one found here would come from the writer's own
    // formatting.
    EXPECT_FALSE(text->contains(u'\n')) << text->toStdString();
    const QString file = dir.filePath(QStringLiteral("request.xml"));
    {
        // The inner block closes the file, and so flushes it, before xmllint opens it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text->toUtf8());
    }
    // Names are read by position and joined with the number of children, so a swapped, missing or
    // additional element changes the string.
    EXPECT_EQ(xpath(file, QStringLiteral("concat(name(/*),':',name(/*/*[1]),',',name(/*/*[2]),"
                                         "',',name(/*/*[3]),',',name(/*/*[4]),',',"
                                         "count(/*/*))")),
              "Request:APIVersion,EndpointIdentification,Authentication,SyncTime,4");
    EXPECT_EQ(xpath(file, QStringLiteral("concat(name(/*/*[2]/*[1]),',',name(/*/*[2]/*[2]),',',"
                                         "name(/*/*[2]/*[3]),',',name(/*/*[2]/*[4]),',',"
                                         "count(/*/*[2]/*))")),
              "ProductType,SerialNumber,Platform,SoftwareVersion,4");
    EXPECT_EQ(xpath(file, QStringLiteral("concat(name(/*/*[3]/*[1]),',',name(/*/*[3]/*[2]),',',"
                                         "name(/*/*[3]/*[3]),',',name(/*/*[3]/*[4]),',',"
                                         "count(/*/*[3]/*))")),
              "Code,UserName,Email,Password,4");
    const std::pair<const char*, QString> values[] = {
        {"/Request/APIVersion", QStringLiteral("1.0")},
        {"/Request/EndpointIdentification/ProductType", QStringLiteral("QUORIVALLE")},
        {"/Request/EndpointIdentification/SerialNumber", serial},
        {"/Request/EndpointIdentification/Platform", QString()},
        {"/Request/EndpointIdentification/SoftwareVersion", QStringLiteral("1.2.3")},
        {"/Request/Authentication/Code", parameters.userAuthCode},
        {"/Request/Authentication/UserName", parameters.userName},
        {"/Request/Authentication/Email", parameters.userAuthEMail},
        {"/Request/Authentication/Password", parameters.userAuthPassword},
        {"/Request/SyncTime", QStringLiteral("1345625887")},
    };
    for (const auto& [path, expected] : values) {
        SCOPED_TRACE(path);
        // The brackets make an empty value visible as [] and protect a value's own trailing
        // newline from the chop in xpath().
        EXPECT_EQ(
            xpath(file, QStringLiteral("concat('[',string(%1),']')").arg(QLatin1String(path))),
            '[' + expected.toStdString() + ']');
        // string() gives an empty text for a path that matches nothing, so an absent Platform
        // would pass the check above. Only the count tells absent from empty, and it also rules
        // out duplicates.
        EXPECT_EQ(xpath(file, QStringLiteral("count(%1)").arg(QLatin1String(path))), "1");
    }
}

// Empty input must not drop elements from the request. Either spelling of an empty element is
// accepted, since <Code></Code> and <Code/> mean the same in XML.
TEST(ZVProvisioningRequest, EmptyValuesKeepEveryElementAndNoSerialLeavesItEmpty) {
    const std::optional<QString> text = provisioningRequestText({}, QString(), QString());
    ASSERT_TRUE(text);
    for (const char* element :
         {"SerialNumber", "Platform", "SoftwareVersion", "Code", "UserName", "Email", "Password"}) {
        const QString name = QString::fromLatin1(element);
        EXPECT_TRUE(text->contains(u'<' + name + u'>') ||
                    text->contains(u'<' + name + QStringLiteral("/>")))
            << element;
    }
}

// XML 1.0 has no way to write these characters, not even as numeric references, so escaping cannot
// help and the whole request is refused with nullopt. The samples are two control characters, half
// of a surrogate pair and a noncharacter.
TEST(ZVProvisioningRequest, ValuesXmlCannotCarryAreRefused) {
    const QString bad[] = {QStringLiteral("a\x01"), QStringLiteral("\x1b[2J"),
                           QString(QChar(0xD800)), QString(QChar(0xFFFE))};
    for (const QString& value : bad) {
        ZVProvisioningParameters parameters;
        parameters.userAuthCode = value;
        EXPECT_FALSE(provisioningRequestText(parameters, QString(), QString()));
    }
    // The counterpart: an emoji is two surrogates in UTF-16 but one legal character, so the check
    // has to look at pairs rather than single units. CR and LF are control characters that XML
    // does allow.
    ZVProvisioningParameters emoji;
    emoji.userName = QStringLiteral("\U0001F600 ok\r\n");
    EXPECT_TRUE(provisioningRequestText(emoji, QString(), QString()));
}

// The argument is inserted as raw markup, so callers can pass elements, entities or broken text,
// and must do their own escaping.
QString line1(const QString& inside) {
    return QStringLiteral("<?xml version=\"1.0\"?><Response><SIP><Line1>") + inside +
           QStringLiteral("</Line1></SIP></Response>");
}

TEST(ZVProvisioningReply, ReadsTheFirstMatchOfEachPath) {
    const QString full = line1(QStringLiteral(
        "<URI>ann@example.org</URI><AuthName>ann</AuthName><Password><![CDATA[p<&>w]]></Password>"
        "<Proxy><AutoMode>on</AutoMode><Proxy1>proxy.example.org:5061</Proxy1></Proxy>"
        "<DisplayName> Ann &amp; Bo </DisplayName>"));
    // The default domain is passed here but must not win: the URI has a domain, so the registrar
    // is example.org.
    const std::optional<ZVProvisioningResult> result =
        provisioningData(full, QStringLiteral("default.example"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->registerURI, QStringLiteral("ann@example.org"));
    EXPECT_EQ(result->registerAuthName, QStringLiteral("ann"));
    EXPECT_EQ(result->registerPassword, QStringLiteral("p<&>w"));
    EXPECT_EQ(result->registerProxyAutoMode, true);
    EXPECT_EQ(result->registerProxy1Address, QStringLiteral("proxy.example.org:5061"));
    // Spaces around the name are part of it and survive, as do the markup characters of the CDATA
    // password above.
    EXPECT_EQ(result->registerDisplayName, QStringLiteral(" Ann & Bo "));
    EXPECT_EQ(result->registrar, QStringLiteral("example.org"));
    EXPECT_EQ(result->registerProxyServer, QStringLiteral("proxy.example.org"));
    EXPECT_EQ(result->registerProxyPort, QStringLiteral("5061"));

    // Only the URI: the others stay null.
    const std::optional<ZVProvisioningResult> bare =
        provisioningData(line1(QStringLiteral("<URI>bo@example.org</URI>")), QString());
    ASSERT_TRUE(bare);
    // isNull rather than isEmpty, because null means the reply had no such element, while an empty
    // element gives an empty string that is not null.
    EXPECT_TRUE(bare->registerAuthName.isNull());
    EXPECT_TRUE(bare->registerPassword.isNull());
    EXPECT_TRUE(bare->registerDisplayName.isNull());
    EXPECT_TRUE(bare->registerProxy1Address.isNull());
    // This is an optional<bool>, so the check is that it holds no value; an optional holding false
    // would fail here.
    EXPECT_FALSE(bare->registerProxyAutoMode);
    EXPECT_TRUE(bare->registerProxyServer.isEmpty());
    EXPECT_TRUE(bare->registerProxyPort.isEmpty());

    // One scheme of either case is kept, and left out of the default name.
    for (const QString uri :
         {QStringLiteral("sip:bo@example.org"), QStringLiteral("SIPS:bo@example.org")}) {
        const std::optional<ZVProvisioningResult> schemed = provisioningData(
            line1(QStringLiteral("<URI>") + uri + QStringLiteral("</URI>")), QString());
        ASSERT_TRUE(schemed) << uri.toStdString();
        EXPECT_EQ(schemed->registerURI, uri);
        EXPECT_EQ(schemed->registerDefaultDisplayNameFromURI(), QStringLiteral("bo"));
    }

    // Anywhere below the root, first in document order; an empty element is "".
    const std::optional<ZVProvisioningResult> deep = provisioningData(
        QStringLiteral("<a><b><SIP><Line2><URI>x@y</URI></Line2><Line1><URI>first@example.org"
                       "</URI><Password/></Line1></SIP><SIP><Line1><URI>second@example.org</URI>"
                       "<AuthName>late</AuthName></Line1></SIP></b></a>"),
        QString());
    ASSERT_TRUE(deep);
    // Each path is searched on its own through the whole document. The URI comes from the first
    // Line1, past the one in Line2, while AuthName is found only in the second SIP block and is
    // taken from there. One result can therefore mix values from several blocks.
    EXPECT_EQ(deep->registerURI, QStringLiteral("first@example.org"));
    EXPECT_EQ(deep->registerAuthName, QStringLiteral("late"));
    EXPECT_TRUE(deep->registerPassword.isEmpty() && !deep->registerPassword.isNull());
}

// The match is exact: neither other capitals nor a leading space count as on.
TEST(ZVProvisioningReply, AutoModeIsOnOnlyForLowerCaseOn) {
    const std::pair<const char*, bool> cases[] = {{"on", true},   {"On", false}, {"ON", false},
                                                  {"off", false}, {"", false},   {" on", false}};
    for (const auto& [text, expected] : cases) {
        const std::optional<ZVProvisioningResult> result = provisioningData(
            line1(QStringLiteral("<URI>a@b.example</URI><Proxy><AutoMode>%1</AutoMode></Proxy>")
                      .arg(QString::fromLatin1(text))),
            QString());
        ASSERT_TRUE(result) << text;
        // Compared as an optional so that a missing value fails too. An AutoMode element that is
        // present but empty reads as false, not as absent.
        EXPECT_EQ(result->registerProxyAutoMode, std::optional<bool>(expected)) << text;
    }
}

// A refused reply yields no result at all, never one with the bad field left out. Optional fields
// count as well: a bad password, AuthName or Proxy1 rejects the account although its URI is good.
TEST(ZVProvisioningReply, RefusesWhatIsNoValidAccount) {
    // Several unwanted characters are written as references, such as &#13;&#10;, &#9; and &gt;.
    // They are legal XML and become a line break, a tab and > only after parsing, so the values
    // have to be checked after decoding and not in the raw text.
    const std::pair<const char*, QString> cases[] = {
        {"not XML", QStringLiteral("<html><body>Hello")},
        {"plain text", QStringLiteral("OK")},
        {"empty", QString()},
        {"no URI", line1(QStringLiteral("<AuthName>ann</AuthName>"))},
        {"empty URI", line1(QStringLiteral("<URI></URI>"))},
        {"a DTD", QStringLiteral("<!DOCTYPE r [<!ELEMENT r ANY>]>") +
                      line1(QStringLiteral("<URI>a@b.example</URI>"))},
        {"billion laughs",
         QStringLiteral("<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
                        "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>"
                        "<SIP><Line1><URI>a@b.example</URI><DisplayName>&lol2;</DisplayName>"
                        "</Line1></SIP>")},
        {"external entity",
         QStringLiteral("<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
                        "<SIP><Line1><URI>a@b.example</URI><DisplayName>&xxe;</DisplayName>"
                        "</Line1></SIP>")},
        {"undeclared entity", line1(QStringLiteral("<URI>a@b.example</URI><DisplayName>&x;"
                                                   "</DisplayName>"))},
        {"CR LF in the display name",
         line1(QStringLiteral("<URI>a@b.example</URI><DisplayName>Ann&#13;&#10;Via: x"
                              "</DisplayName>"))},
        {"raw LF in the password", line1(QStringLiteral("<URI>a@b.example</URI><Password>a\nb"
                                                        "</Password>"))},
        {"tab in the URI", line1(QStringLiteral("<URI>a@b.exa&#9;mple</URI>"))},
        {"URI with >", line1(QStringLiteral("<URI>an&gt;n@example.org</URI>"))},
        {"URI with a space", line1(QStringLiteral("<URI>ann @example.org</URI>"))},
        {"URI with two @", line1(QStringLiteral("<URI>a@b@example.org</URI>"))},
        {"URI domain refused", line1(QStringLiteral("<URI>ann@exa(mple).org</URI>"))},
        {"AuthName refused", line1(QStringLiteral("<URI>ann@example.org</URI>"
                                                  "<AuthName>&lt;ann&gt;</AuthName>"))},
        {"Proxy1 with a quote", line1(QStringLiteral("<URI>ann@example.org</URI><Proxy><Proxy1>"
                                                     "p\"x:5060</Proxy1></Proxy>"))},
        {"unclosed", QStringLiteral("<SIP><Line1><URI>a@b.example</URI></Line1>")},
        // Mended fault: the address reader drops every "sip:", so these passed
        // while the default display name kept the inner scheme.
        {"URI with a second scheme", line1(QStringLiteral("<URI>sip:sip:ann@example.org</URI>"))},
        {"URI with a second scheme in capitals",
         line1(QStringLiteral("<URI>SIP:sips:ann@example.org</URI>"))},
        {"URI with a scheme before its domain",
         line1(QStringLiteral("<URI>sip:ann@sip:example.org</URI>"))},
        {"AuthName with a second scheme",
         line1(QStringLiteral("<URI>sip:ann@example.org</URI>"
                              "<AuthName>sip:sip:ann</AuthName>"))},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_FALSE(provisioningData(text, QStringLiteral("default.example"))) << what;
    }
}

// These functions work on plain strings and do not apply the checks made on a reply. An address
// that a reply could not carry, such as a@b@c, therefore still needs a defined answer here.
TEST(ZVProvisioningResult, DerivedValues) {
    struct Case {
        const char* uri;
        const char* registrar;
        const char* defaultDisplayName;
    };
    // A URI is split only if it has exactly one @. With none or two, the registrar falls back to
    // the given default and the display name is empty. A leading scheme of either case does not
    // count as part of the name.
    const Case uris[] = {
        {"ann@example.org", "example.org", "ann"},
        {"sip:ann@example.org", "example.org", "ann"},   // mended: the scheme is dropped
        {"SIPS:ann@example.org", "example.org", "ann"},  // mended
        {"a@b@c", "default.example", ""},
        {"ann", "default.example", ""},
        {"", "default.example", ""},
    };
    for (const Case& c : uris) {
        ZVProvisioningResult result;
        result.registerURI = QString::fromLatin1(c.uri);
        EXPECT_EQ(ZVProvisioningResult::registrarFromURI(result.registerURI,
                                                         QStringLiteral("default.example")),
                  QString::fromLatin1(c.registrar))
            << c.uri;
        EXPECT_EQ(result.registerDefaultDisplayNameFromURI(),
                  QString::fromLatin1(c.defaultDisplayName))
            << c.uri;
    }
    struct Proxy {
        const char* address;
        const char* server;
        const char* port;
    };
    // Exactly one colon splits the address; with none or several, the whole text is the server and
    // the port is empty, which is why [::1]:5060 stays in one piece. A port has to be ASCII digits
    // with a value from 1 to 65535, otherwise it is dropped and the server kept: p:65536 gives "p"
    // and "". An accepted port keeps its spelling, so 0065 is not shortened.
    const Proxy proxies[] = {
        {"", "", ""},
        {"proxy.example.org", "proxy.example.org", ""},
        {"proxy.example.org:5061", "proxy.example.org", "5061"},
        {"10.0.0.5:1", "10.0.0.5", "1"},
        {"p:65535", "p", "65535"},
        {"p:0065", "p", "0065"},
        {"a:b:c", "a:b:c", ""},
        {"[::1]:5060", "[::1]:5060", ""},
        {"p:0", "p", ""},
        {"p:abc", "p", ""},
        {"p:", "p", ""},
        {"p:5060abc", "p", ""},      // mended: was "5060abc"
        {"p:65536", "p", ""},        // mended: past the port range
        {"p:99999999999", "p", ""},  // mended
        {"p:-5", "p", ""},
        {"p:+5", "p", ""},            // mended
        {"p:\u0665\u0660", "p", ""},  // mended: digits other than ASCII
    };
    for (const Proxy& p : proxies) {
        // Decoded as UTF-8 because one row has digits outside ASCII, which fromLatin1 would turn
        // into other characters.
        const QString address = QString::fromUtf8(p.address);
        EXPECT_EQ(ZVProvisioningResult::proxyServerFrom(address), QString::fromUtf8(p.server))
            << p.address;
        EXPECT_EQ(ZVProvisioningResult::proxyPortFrom(address), QString::fromUtf8(p.port))
            << p.address;
    }
}

// Reading the error text must never fail: a body that cannot be parsed, has an entity or a control
// character, or lacks a usable message gives the fallback instead.
TEST(ZVProvisioningReply, ErrorTakesTheFirstMessageElseTheFallback) {
    // Runs of white space in a message become one space and the ends are trimmed, so "\n  spread\n
    // out " reads "spread out". An empty message element counts as no message.
    const std::pair<const char*, const char*> cases[] = {
        {"<error><message>Unknown code</message></error>", "Unknown code"},
        {"<r><a><message>first</message></a><message>second</message></r>", "first"},
        {"<r><message>\n  spread\n  out </message></r>", "spread out"},
        {"<r><message><![CDATA[<b>]]> &amp; more</message></r>", "<b> & more"},
        {"<r><message/></r>", "Not Found"},
        {"<r><text>no message</text></r>", "Not Found"},
        {"not xml at all", "Not Found"},
        {"", "Not Found"},
        {"<!DOCTYPE r [<!ENTITY x \"boo\">]><r><message>&x;</message></r>", "Not Found"},
        {"<r><message>bell \x07</message></r>", "Not Found"},
    };
    for (const auto& [text, expected] : cases) {
        const AppError error =
            provisioningErrorData(QString::fromUtf8(text), 404, QStringLiteral("Not Found"));
        EXPECT_EQ(error.domain, QStringLiteral("ZVProvisioningDomain")) << text;
        EXPECT_EQ(error.code, 404) << text;
        EXPECT_EQ(description(error), expected) << text;
    }
    const AppError longOne = provisioningErrorData(
        QStringLiteral("<m><message>%1</message></m>").arg(QString(5000, u'x')), 500, QString());
    // A message of 5000 letters comes back as 501 characters, so a server cannot push text of
    // unlimited length into the error. Converting back to QString counts characters and not UTF-8
    // bytes.
    EXPECT_EQ(QString::fromStdString(description(longOne)).size(), 501);
}

// What one request has produced so far. Tests that send more than once assign {} to it in between,
// which sets the counter to zero and empties the rest.
struct Heard {
    int handlerCalls = 0;
    std::optional<ZVProvisioningResult> result;
    std::optional<AppError> error;
    QList<QVariantMap> notifications;
};

// Gives each test a client with its own settings file, a clock moved by hand and a notification
// center, and records what comes out of it.
class ZVProvisioningClient : public testing::Test {
protected:
    void SetUp() override {
        // Registered before the test body runs, so a notification posted too early, even from
        // within the send call, would be recorded as well.
        center_.observe(QString::fromLatin1(kZVProvisioningDataReceivedNotification), &center_,
                        [this](const Notification& n) {
                            EXPECT_EQ(n.sender, nullptr);
                            heard_.notifications << n.userInfo;
                        });
    }
    // Each call checks that no notification has been recorded yet, which fixes the order: handler
    // first, then notification. It follows that heard_ must be cleared before another request is
    // sent with this handler, or the previous notification fails the check.
    ZVProvisioning::CompletionHandler handler() {
        return
            [this](const std::optional<ZVProvisioningResult>& r, const std::optional<AppError>& e) {
                ++heard_.handlerCalls;
                heard_.result = r;
                heard_.error = e;
                EXPECT_TRUE(heard_.notifications.isEmpty());  // the handler first
            };
    }

    // The declaration order matters. settings_ takes its path from dir_, and provisioning_ is
    // given the addresses of the three members above it, so it must be constructed after them and
    // destroyed before them.
    QTemporaryDir dir_;
    AppSettings settings_{dir_.filePath(QStringLiteral("Orvo.conf"))};
    ManualAppClock clock_;
    NotificationCenter center_;
    ZVProvisioning provisioning_{QStringLiteral("MACserial"),
                                 {&settings_, &clock_, &center_, [] { return QString(); }}};
    Heard heard_;
};

// A request that cannot be sent is still answered through the handler and never from inside the
// send call. Callers can thus finish their own setup first, and see one order of events for
// refusals and network failures alike.
TEST_F(ZVProvisioningClient, RefusalsBeforeSendingArriveOnALaterPass) {
    struct Case {
        const char* what;
        std::optional<QString> host;
        QString code;
        const char* description;
    };
    // The first five rows have a host that is missing or is not a plain host with an optional
    // port; 99999 is above 65535. The last one has a usable host, so its error can come only from
    // the control character in the code.
    const Case cases[] = {
        {"no host", std::nullopt, QString(), "Provisioning_Error_NoServer_Text"},
        {"blank host", QStringLiteral("  "), QString(), "Provisioning_Error_NoServer_Text"},
        {"a path", QStringLiteral("prov.example/x"), QString(), "Provisioning_Error_NoServer_Text"},
        {"user info", QStringLiteral("u@prov.example"), QString(),
         "Provisioning_Error_NoServer_Text"},
        {"bad port", QStringLiteral("prov.example:99999"), QString(),
         "Provisioning_Error_NoServer_Text"},
        {"control character", QStringLiteral("prov.example"), QStringLiteral("a\x01"),
         "Provisioning_Error_InvalidParameters_Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heard_ = {};
        settings_.setString(c.host, QString::fromLatin1(kProvisioningHostKey));
        ZVProvisioningParameters parameters;
        parameters.userAuthCode = c.code;
        provisioning_.sendRequestWithParameters(parameters, handler());
        // Still 0 here, since the event loop has not run since the call. A single pass of it must
        // then deliver both the handler call and the notification.
        EXPECT_EQ(heard_.handlerCalls, 0);
        QCoreApplication::processEvents();
        ASSERT_EQ(heard_.handlerCalls, 1);
        EXPECT_FALSE(heard_.result);
        ASSERT_TRUE(heard_.error);
        EXPECT_EQ(heard_.error->domain, QStringLiteral("ZVProvisioningDomain"));
        // Code 0 stands for a failure without an HTTP status, as no response was received.
        EXPECT_EQ(heard_.error->code, 0);
        EXPECT_EQ(description(*heard_.error), c.description);
        ASSERT_EQ(heard_.notifications.size(), 1);
        EXPECT_EQ(heard_.notifications[0].keys(),
                  QStringList{QString::fromLatin1(kProvisioningErrorKey)});
        EXPECT_EQ(heard_.notifications[0]
                      .value(QString::fromLatin1(kProvisioningErrorKey))
                      .value<AppError>(),
                  *heard_.error);
    }
    // No handler: the notification alone.
    heard_ = {};
    settings_.setString(std::nullopt, QString::fromLatin1(kProvisioningHostKey));
    // The handler may be left out; the outcome is then announced by the notification alone.
    provisioning_.sendRequestWithParameters({});
    QCoreApplication::processEvents();
    EXPECT_EQ(heard_.notifications.size(), 1);
}

// The timeout is measured on the client's clock, so the test takes it to its exact limit without
// waiting for it in real time.
TEST_F(ZVProvisioningClient, AnUnansweredRequestEndsAfterThirtySecondsOnTheClock) {
    // A server that accepts the connection and never speaks.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        // One signal can stand for several waiting connections, so the loop runs until the server
        // returns null. The sockets stay open and belong to the server, which deletes them with
        // itself.
        while (QTcpSocket* socket = silent.nextPendingConnection()) {
            accepted << socket;
        }
    });
    settings_.setString(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()),
                        QString::fromLatin1(kProvisioningHostKey));
    provisioning_.sendRequestWithParameters({}, handler());
    EXPECT_EQ(provisioning_.pendingCount(), 1u);
    // Waits for the connection, so that the request is really out and waiting for an answer when
    // the clock starts to move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accepted.isEmpty(); }, 10000));
    // One millisecond short of the limit nothing may happen. The 50 ms of real time that follow
    // give a timeout that fired too early the chance to be delivered and noticed. The last
    // millisecond then reaches the limit exactly.
    clock_.advance(kProvisioningTimeout - std::chrono::milliseconds(1));
    QTest::qWait(50);
    EXPECT_EQ(heard_.handlerCalls, 0);
    clock_.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard_.handlerCalls == 1; }, 10000));
    ASSERT_TRUE(heard_.error);
    EXPECT_EQ(heard_.error->code, 0);
    EXPECT_EQ(description(*heard_.error), "Provisioning_Error_TimedOut_Text");
    EXPECT_EQ(heard_.notifications.size(), 1);
    // An ended request must leave the pending count, whether it was answered or timed out.
    EXPECT_EQ(provisioning_.pendingCount(), 0u);
}

// Destroying the client drops its open request silently: neither the handler nor the observers
// hear of it. Code that waits for an answer has to keep the client alive until it comes.
TEST_F(ZVProvisioningClient, ARequestOutWhenTheClientGoesEndsUnanswered) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (silent.nextPendingConnection()) {
            ++accepted;
        }
    });
    settings_.setString(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()),
                        QString::fromLatin1(kProvisioningHostKey));
    // A client of its own on the heap, as the fixture's lives until the end of the test. The
    // clock, center and record it reports to outlive it, so a late answer would be seen.
    auto client = std::make_unique<ZVProvisioning>(
        QStringLiteral("MACserial"),
        ZVProvisioningEnvironment{&settings_, &clock_, &center_, [] { return QString(); }});
    client->sendRequestWithParameters({}, handler());
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted > 0; }, 10000));
    // The order is essential: the client goes while the request is open, and only then does the
    // clock pass the full timeout. A timer or reply still tied to the request would fire now and
    // show up in heard_.
    client.reset();
    clock_.advance(kProvisioningTimeout);
    QTest::qWait(20);
    EXPECT_EQ(heard_.handlerCalls, 0);
    EXPECT_TRUE(heard_.notifications.isEmpty());
}

}  // namespace
}  // namespace orvo
