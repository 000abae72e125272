/*
 * Writes the XML request for a provisioning service, reads an account out of a successful reply
 * and builds an error from a failed one. Both readers stream through the text once, gather
 * characters from the first matching element until it closes, and accept the result only when the
 * whole text has parsed. The account reader then derives registrar, proxy server and proxy port
 * from the raw fields and refuses the account if its addresses do not pass the SIP checks. The
 * functions share no mutable state.
 */
#include "SignIn/ProvisioningReply.h"

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVSipAddress.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>
#include <vector>

namespace orvo {

namespace {

// Longest <message> text shown in an alert.
constexpr qsizetype kMaximumMessageLength = 500;

bool isXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Walks UTF-16 units. A proper surrogate pair always encodes 0x10000 to 0x10FFFF, which XML
// allows, so it is skipped whole; a lone surrogate fails.
bool carriesInXml(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || !isXmlCharacter(c.unicode())) {
            return false;
        }
    }
    return true;
}

// The category includes tab, line feed and carriage return. Since provisioningData() does not trim
// its fields, a line break around a value is enough to reject a reply.
bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

// Characters that end or break a SIP address where headers carry it.
bool hasAddressBreaker(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace() || c == u'<' || c == u'>' || c == u'"') {
            return true;
        }
    }
    return false;
}

// A scheme anywhere but at the start ("sip:sip:ann@…", "ann@sip:host"): the
// address reader drops every "sip:", so it would pass, while the account's
// names and registrar keep the inner one.
bool hasInnerScheme(const QString& text) {
    // The search begins after one leading scheme: in sip:ann@host nothing is found from index 4
    // on, while sip:sip:ann@host is caught there. Both spellings are searched, as "sips:" does not
    // contain "sip:".
    qsizetype from = 0;
    for (const QLatin1StringView scheme : {QLatin1StringView("sips:"), QLatin1StringView("sip:")}) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            from = scheme.size();
            break;
        }
    }
    return text.indexOf(QLatin1StringView("sip:"), from, Qt::CaseInsensitive) >= 0 ||
           text.indexOf(QLatin1StringView("sips:"), from, Qt::CaseInsensitive) >= 0;
}

bool isSipAddress(const QString& text, const QString& defaultDomain) {
    return !hasAddressBreaker(text) && !hasInnerScheme(text) &&
           ZVSipAddress::parse(
               text, defaultDomain.isEmpty() ? std::nullopt : std::optional<QString>(defaultDomain))
               .has_value();
}

// The names of the reply's paths; anything else is kOther.
enum Name : unsigned char {
    kOther,
    kSIP,
    kLine1,
    kProxy,
    kAuthName,
    kURI,
    kPassword,
    kAutoMode,
    kProxy1,
    kDisplayName
};

Name nameOf(const QXmlStreamReader& reader) {
    // An element in a namespace, a default one included, becomes kOther: it matches no path but
    // still takes its place in the stack of open elements.
    if (!reader.namespaceUri().isEmpty()) {
        return kOther;
    }
    static const std::array<std::pair<QLatin1StringView, Name>, 9> names = {{
        {QLatin1StringView("SIP"), kSIP},
        {QLatin1StringView("Line1"), kLine1},
        {QLatin1StringView("Proxy"), kProxy},
        {QLatin1StringView("AuthName"), kAuthName},
        {QLatin1StringView("URI"), kURI},
        {QLatin1StringView("Password"), kPassword},
        {QLatin1StringView("AutoMode"), kAutoMode},
        {QLatin1StringView("Proxy1"), kProxy1},
        {QLatin1StringView("DisplayName"), kDisplayName},
    }};
    const QStringView name = reader.name();
    for (const auto& [text, value] : names) {
        if (name == text) {
            return value;
        }
    }
    return kOther;
}

// The six fields, by their path below SIP/Line1 (Proxy/… for two).
struct Field {
    Name leaf;
    bool underProxy;
};
// The order matters: provisioningData() picks its values by position, from 0 for AuthName to 5 for
// DisplayName, so moving an entry means changing the indexes there.
constexpr std::array<Field, 6> kFields = {{
    {kAuthName, false},
    {kURI, false},
    {kPassword, false},
    {kAutoMode, true},
    {kProxy1, true},
    {kDisplayName, false},
}};

// Whether the open elements end with SIP/Line1[/Proxy]/leaf.
bool endsWithPath(const std::vector<Name>& open, const Field& field) {
    // Only the innermost elements are compared, so wrappers above SIP do not matter. With kOther,
    // SIP, Line1, Proxy, Proxy1 open, length is 4 and the tail starts at index 1. A URI inside
    // Proxy does not match, since its last three names begin with Line1.
    const std::size_t length = field.underProxy ? 4 : 3;
    if (open.size() < length) {
        return false;
    }
    const Name* tail = open.data() + open.size() - length;
    if (tail[0] != kSIP || tail[1] != kLine1) {
        return false;
    }
    return field.underProxy ? tail[2] == kProxy && tail[3] == field.leaf : tail[2] == field.leaf;
}

}  // namespace

std::optional<QString> provisioningRequestText(const ZVProvisioningParameters& parameters,
                                               const QString& serialNumber,
                                               const QString& softwareVersion) {
    // All six values are checked before anything is written, so one bad value yields no partial
    // document.
    for (const QString* value :
         {&parameters.userName, &parameters.userAuthCode, &parameters.userAuthEMail,
          &parameters.userAuthPassword, &serialNumber, &softwareVersion}) {
        if (!carriesInXml(*value)) {
            return std::nullopt;
        }
    }
    QString text;
    // The writer escapes characters such as & and < itself, so values are passed unescaped.
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(false);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Request"));
    writer.writeTextElement(QStringLiteral("APIVersion"), QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("EndpointIdentification"));
    writer.writeTextElement(QStringLiteral("ProductType"), QStringLiteral("QUORIVALLE"));
    writer.writeTextElement(QStringLiteral("SerialNumber"), serialNumber);
    writer.writeTextElement(QStringLiteral("Platform"), QString());
    writer.writeTextElement(QStringLiteral("SoftwareVersion"), softwareVersion);
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("Authentication"));
    writer.writeTextElement(QStringLiteral("Code"), parameters.userAuthCode);
    writer.writeTextElement(QStringLiteral("UserName"), parameters.userName);
    writer.writeTextElement(QStringLiteral("Email"), parameters.userAuthEMail);
    writer.writeTextElement(QStringLiteral("Password"), parameters.userAuthPassword);
    writer.writeEndElement();
    writer.writeTextElement(QStringLiteral("SyncTime"), QStringLiteral("1345625887"));
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError()) {
        return std::nullopt;
    }
    // The writer ends the document with a line break.
    while (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text;
}

// Without a space the whole text is used, and mid() stops at the end of a short list, so 7.1 stays
// 7.1 and an empty version stays empty.
QString provisioningSoftwareVersion(const QString& engineVersion) {
    const QString beforeSpace = engineVersion.section(u' ', 0, 0);
    return beforeSpace.split(u'.').mid(0, 3).join(u'.');
}

std::optional<ZVProvisioningResult> provisioningData(const QString& text,
                                                     const QString& defaultSIPDomain) {
    QXmlStreamReader reader(text);
    // Names of the elements now open, outermost first. Its size is the current depth, which
    // readingAt is compared with, so each start must push and each end must pop.
    std::vector<Name> open;
    open.reserve(16);
    std::array<QString, kFields.size()> values;
    std::array<bool, kFields.size()> found{};
    // The depth at which a field's first match opened; 0 when not reading.
    std::array<std::size_t, kFields.size()> readingAt{};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            // A document type or an unresolved entity ends the reading at once, so no entity
            // declared by the reply becomes part of a value.
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return std::nullopt;
            case QXmlStreamReader::StartElement:
                open.push_back(nameOf(reader));
                for (std::size_t i = 0; i < kFields.size(); ++i) {
                    // The first match wins: a later element with the same path is ignored, even if
                    // the first was empty.
                    if (!found[i] && open.back() == kFields[i].leaf &&
                        endsWithPath(open, kFields[i])) {
                        found[i] = true;
                        readingAt[i] = open.size();
                        values[i] = QLatin1StringView("");  // found: empty, not null
                    }
                }
                break;
            case QXmlStreamReader::EndElement:
                // Compared before the pop, while open still counts the closing element. At least
                // one element is open here, so the idle value 0 never matches.
                for (std::size_t i = 0; i < kFields.size(); ++i) {
                    if (readingAt[i] == open.size()) {
                        readingAt[i] = 0;
                    }
                }
                open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                // The reader may deliver one text in several pieces, hence the appending. Text of
                // nested elements joins the value too, as readingAt stays set until the field's
                // own end.
                for (std::size_t i = 0; i < kFields.size(); ++i) {
                    if (readingAt[i] != 0) {
                        values[i] += reader.text();
                    }
                }
                break;
            default:
                break;
        }
    }
    // A syntax error also ends the loop, so values gathered before it have to be dropped here.
    if (reader.hasError()) {
        return std::nullopt;
    }
    for (const QString& value : values) {
        if (hasControlCharacter(value)) {
            return std::nullopt;
        }
    }
    ZVProvisioningResult result;
    result.registerAuthName = values[0];
    result.registerURI = values[1];
    result.registerPassword = values[2];
    // Without the element the result keeps its initial setting; with it, anything but the exact
    // lower-case "on" means false.
    if (found[3]) {
        result.registerProxyAutoMode = values[3] == QLatin1StringView("on");
    }
    result.registerProxy1Address = values[4];
    result.registerDisplayName = values[5];
    // Set before the checks below, which use the registrar as the domain for an AuthName without
    // one.
    result.registrar = ZVProvisioningResult::registrarFromURI(result.registerURI, defaultSIPDomain);
    result.registerProxyServer =
        ZVProvisioningResult::proxyServerFrom(result.registerProxy1Address);
    result.registerProxyPort = ZVProvisioningResult::proxyPortFrom(result.registerProxy1Address);
    // The URI is required, while AuthName may be empty. The proxy address is tested just for
    // characters that break headers, so an empty one passes.
    if (result.registerURI.isEmpty() || !isSipAddress(result.registerURI, defaultSIPDomain) ||
        (!result.registerAuthName.isEmpty() &&
         !isSipAddress(result.registerAuthName, result.registrar)) ||
        hasAddressBreaker(result.registerProxy1Address)) {
        return std::nullopt;
    }
    return result;
}

AppError provisioningErrorData(const QString& text, int statusCode,
                               const QString& fallbackDescription) {
    QXmlStreamReader reader(text);
    QString message;
    std::size_t depth = 0;
    std::size_t readingAt = 0;
    bool found = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            return provisioningError(statusCode, fallbackDescription);
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Only the local name is compared, so a message element counts at any depth and in any
            // namespace.
            if (!found && reader.name() == QLatin1StringView("message")) {
                found = true;
                readingAt = depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (readingAt == depth) {
                readingAt = 0;
            }
            --depth;
        } else if (token == QXmlStreamReader::Characters && readingAt != 0) {
            message += reader.text();
        }
    }
    message = message.trimmed();
    // simplified() first turns line breaks and tabs into spaces, so a message over several lines
    // passes; a control character that is no white space, such as U+007F, still leads to the
    // fallback.
    if (reader.hasError() || message.isEmpty() || hasControlCharacter(message.simplified())) {
        return provisioningError(statusCode, fallbackDescription);
    }
    message = message.simplified();
    // A text of 500 stays whole; one of 501 is cut to 500 plus an ellipsis.
    if (message.size() > kMaximumMessageLength) {
        message = message.left(kMaximumMessageLength) + QChar(0x2026);
    }
    return provisioningError(statusCode, message);
}

AppError provisioningError(int statusCode, const QString& description) {
    return AppError{QString::fromLatin1(kZVProvisioningDomain),
                    statusCode,
                    {{QString::fromLatin1(kLocalizedDescriptionKey), description}}};
}

QString provisioningInvalidReplyText() {
    //% "The provisioning server's reply holds no usable account."
    return qtTrId("Provisioning_Error_InvalidReply_Text");
}

// Gives ann for sip:ann@host. Without exactly one @ there is no clear user part, and the result is
// empty.
QString ZVProvisioningResult::registerDefaultDisplayNameFromURI() const {
    if (registerURI.count(u'@') != 1) {
        return QString();
    }
    QString user = registerURI.section(u'@', 0, 0);
    for (const QLatin1StringView scheme : {QLatin1StringView("sips:"), QLatin1StringView("sip:")}) {
        if (user.startsWith(scheme, Qt::CaseInsensitive)) {
            user.remove(0, scheme.size());
            break;
        }
    }
    return user;
}

// Everything after the @ is kept, a port included: sip:ann@host:5070 gives host:5070.
QString ZVProvisioningResult::registrarFromURI(const QString& uri,
                                               const QString& defaultSIPDomain) {
    return uri.count(u'@') == 1 ? uri.section(u'@', 1) : defaultSIPDomain;
}

// Just a single colon is taken as the port separator. With several, as in an IPv6 address, the
// text is returned whole and proxyPortFrom() gives no port.
QString ZVProvisioningResult::proxyServerFrom(const QString& proxy1Address) {
    return proxy1Address.count(u':') == 1 ? proxy1Address.section(u':', 0, 0) : proxy1Address;
}

QString ZVProvisioningResult::proxyPortFrom(const QString& proxy1Address) {
    if (proxy1Address.count(u':') != 1) {
        return QString();
    }
    const QString port = proxy1Address.section(u':', 1);
    if (port.isEmpty() || port.size() > 5) {
        return QString();
    }
    // toInt() alone would accept a sign, so +5060 has to be excluded digit by digit. The limit of
    // five characters above keeps the number within int.
    for (const QChar c : port) {
        if (c < u'0' || c > u'9') {
            return QString();
        }
    }
    const int value = port.toInt();
    // host:70000 passes the digit test but not this range and yields no port. A valid port is
    // returned as written, leading zeros included.
    return value >= 1 && value <= 65535 ? port : QString();
}

}  // namespace orvo
