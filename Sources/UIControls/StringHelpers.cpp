/*
 * Cuts and joins SIP-style addresses, checks typed input, and converts to and from Base64. The
 * address helpers return a new string and hand the text back unchanged when there is nothing to
 * cut or add. Several checks defer to the controls library, while the port and SIP checks match
 * patterns kept here. The Base64 writer breaks its lines, and the reader skips those breaks but
 * insists on exact padding.
 */
#include "UIControls/StringHelpers.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <ZVControls/ZVEmailValidation.h>

namespace orvo {

// Empty text counts as blank, and any Unicode white space does too, unlike trimSpacesAndTabs,
// which leaves line breaks in place.
bool IsBlankString(const QString& text) {
    for (QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString removeSipPrefix(const QString& text) {
    return text.startsWith(kSipScheme) ? text.mid(kSipScheme.size()) : text;
}

QString removeUserId(const QString& text) {
    if (const QStringList parts = text.split(u'@'); parts.size() >= 2) {
        return parts[1];
    }
    if (const QStringList parts = text.split(u'\\'); parts.size() >= 2) {
        return parts[0];
    }
    return text;
}

QString removeDomain(const QString& text) {
    if (const QStringList parts = text.split(u'@'); parts.size() >= 2) {
        return parts[0];
    }
    if (const QStringList parts = text.split(u'\\'); parts.size() >= 2) {
        return parts[1];
    }
    return text;
}

bool hasSubstring(const QString& text, const QString& part) {
    // Qt finds an empty string in every text; here an empty part counts as not found.
    return !part.isEmpty() && text.contains(part);
}

QString addressStringWithDomain(const QString& text, const QString& domain) {
    const QString trimmed = trimSpacesAndTabs(domain);
    return trimmed.isEmpty() ? text : text + u'@' + trimmed;
}

QString addSecurityPin(const QString& text, const QString& pin) {
    if (pin.isEmpty()) {
        return text;
    }
    const qsizetype at = text.indexOf(u'@');
    if (at < 0) {
        return text + u':' + pin;
    }
    // The pin goes between user and host: "ann@host" with pin "12" becomes "ann:12@host".
    return text.left(at) + u':' + pin + text.mid(at);
}

// Cuts from the first colon before "@" up to the "@", so "ann:12@host:5060" becomes
// "ann@host:5060" and the port survives. Without "@" everything from the first colon goes. A
// leading scheme has to be removed beforehand, since its colon would be the first one.
QString removeSecurityPin(const QString& text) {
    qsizetype end = text.indexOf(u'@');
    if (end < 0) {
        end = text.size();
    }
    const qsizetype colon = text.left(end).indexOf(u':');
    if (colon < 0) {
        return text;
    }
    return text.left(colon) + text.mid(end);
}

QString removePortNumberSuffix(const QString& text) {
    // A bracketed IPv6 host: only a port after its "]" goes.
    if (const qsizetype bracket = text.lastIndexOf(u']'); bracket >= 0) {
        return text.mid(bracket + 1).startsWith(u':') ? text.left(bracket + 1) : text;
    }
    const QStringList parts = text.split(u':');
    // Only one or two colons with no empty piece are taken to end in a port: "sip:host:5060"
    // becomes "sip:host". A bare IPv6 host such as "fe80::1" has an empty piece and stays whole.
    if (parts.size() < 2 || parts.size() > 3 || parts.contains(QString())) {
        return text;
    }
    return text.left(text.lastIndexOf(u':'));
}

namespace {

using zvcontrols::boundedWholeTextPattern;
using zvcontrols::kMaxValidatedLength;
using zvcontrols::matchesBounded;

// Accepts 0 to 65535, split by leading digits because a pattern cannot compare numbers: 65535
// matches the last branch, 65536 none. Leading zeros pass up to four digits, so "0080" matches and
// "00080" does not.
constexpr char kPortNumber[] =
    R"(^([0-9]{1,4}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])$)";
// Checks the shape alone: schemes, user and port are optional, and the port needs two to five
// digits with no check of its range.
constexpr char kSip[] =
    R"((sip:)?(sips:)?((\+?[a-zA-Z0-9_\-^]+)@)?([a-zA-Z0-9_\-.]+)(:[0-9]{2,5})?)";

}  // namespace


bool matchesWholeText(const QString& text, const char* pattern, bool caseInsensitive) {
    return zvcontrols::matchesWholeText(text, pattern, caseInsensitive);
}

// A length limit only: empty text passes, and 255 UTF-16 units is the longest accepted.
bool isValidPassword(const QString& text) {
    return text.size() < 256;
}

// The controls library's check: the same pattern and bounds.
bool isEmailAddressValid(const QString& text) {
    return zvcontrols::isEmailAddressValid(text);
}

// The controls library's checks: one rule for the application.
bool isRegisterSignInAddressValid(const QString& text) {
    return zvcontrols::isURIValid(text);
}

bool isRegisterURIValid(const QString& text) {
    return isRegisterSignInAddressValid(text);
}

bool isRegisterProxyAddressValid(const QString& text) {
    return zvcontrols::isRegistrarAddressValid(text);
}

bool isValidPortNumber(const QString& text) {
    // Built on the first call and reused, so the pattern is not compiled for each check.
    static const QRegularExpression re = boundedWholeTextPattern(kPortNumber);
    return matchesBounded(re, text);
}

bool isValidSip(const QString& text) {
    static const QRegularExpression re = boundedWholeTextPattern(kSip);
    return matchesBounded(re, text);
}

bool isValidIP(const QString& text) {
    if (text.size() > kMaxValidatedLength) {
        return false;
    }
    QStringView host(text);
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        // The port, if there is one, is checked for digits, not for range; the host before the
        // first colon is then judged alone.
        if (!zvcontrols::isAsciiDigits(QStringView(text).mid(colon + 1))) {
            return false;
        }
        host = host.left(colon);
    }
    return zvcontrols::isIPv4Literal(host);
}

QString generateUUID() {
    // QUuid draws version 4 from the system's random source.
    QString text = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // 32 hex digits and 4 hyphens make 36; any other length is answered with a null string.
    return text.size() == 36 ? text : QString();
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return c - u'A';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 26;
    }
    if (c >= u'0' && c <= u'9') {
        return c - u'0' + 52;
    }
    if (c == u'+') {
        return 62;
    }
    if (c == u'/') {
        return 63;
    }
    return -1;
}

}  // namespace

QString base64String(const QByteArray& data) {
    QString out;
    // Rounds up so that a last group of one or two bytes counts: 4 bytes make 2 groups.
    const qsizetype groups = (data.size() + 2) / 3;
    out.reserve(groups * 4 + groups / 16 * 2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    for (qsizetype g = 0; g < groups; ++g) {
        // 16 groups are 64 characters, so a CRLF comes before groups 16, 32 and so on, and none
        // ends the text.
        if (g > 0 && g % 16 == 0) {
            out += QStringLiteral("\r\n");
        }
        const qsizetype i = g * 3;
        const qsizetype left = data.size() - i;
        // Missing bytes count as zero bits, and "=" replaces the characters that would hold
        // nothing else. The single byte 0x4D gives 0x4D0000, hence sextets 19 and 16, written
        // "TQ==".
        const unsigned v = (unsigned{bytes[i]} << 16) |
                           (left > 1 ? unsigned{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? unsigned{bytes[i + 2]} : 0);
        out += QLatin1Char(kAlphabet[(v >> 18) & 63]);
        out += QLatin1Char(kAlphabet[(v >> 12) & 63]);
        out += left > 1 ? QLatin1Char(kAlphabet[(v >> 6) & 63]) : QLatin1Char('=');
        out += left > 2 ? QLatin1Char(kAlphabet[v & 63]) : QLatin1Char('=');
    }
    return out;
}

// nullopt means malformed text; empty input gives an empty array instead. Characters outside the
// alphabet, line breaks included, are skipped wherever they stand.
std::optional<QByteArray> dataWithBase64String(const QString& text) {
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    unsigned accumulator = 0;
    int pending = 0;  // sextets in `accumulator`
    int padding = 0;  // "=" seen; nothing but "=" may follow
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'=') {
            ++padding;
            continue;
        }
        const int value = base64Value(c);
        if (value < 0) {
            continue;
        }
        if (padding > 0) {
            return std::nullopt;
        }
        accumulator = (accumulator << 6) | static_cast<unsigned>(value);
        if (++pending == 4) {
            out += static_cast<char>((accumulator >> 16) & 0xFF);
            out += static_cast<char>((accumulator >> 8) & 0xFF);
            out += static_cast<char>(accumulator & 0xFF);
            accumulator = 0;
            pending = 0;
        }
    }
    // Whole quartets only: 2 or 3 sextets need 2 or 1 "=", none needs none.
    const int needed = pending == 0 ? 0 : 4 - pending;
    // One leftover sextet carries 6 bits, too few for a byte, so no padding can complete it.
    if (pending == 1 || padding != needed) {
        return std::nullopt;
    }
    // Two sextets hold 12 bits, of which the low 4 are filler; three hold 18, with 2 of filler.
    // "TQ==" leaves 0x4D0, and shifting by 4 gives back 0x4D. The filler bits are dropped
    // unchecked.
    if (pending == 2) {
        out += static_cast<char>((accumulator >> 4) & 0xFF);
    } else if (pending == 3) {
        out += static_cast<char>((accumulator >> 10) & 0xFF);
        out += static_cast<char>((accumulator >> 2) & 0xFF);
    }
    return out;
}

QString stringWithBase64Data(const QByteArray& data) {
    return base64String(data);
}

QString base64EncodedString(const QString& text) {
    return base64String(text.toUtf8());
}

QString sha1Base64(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    // Encodes the digest's 40 lower-case hex characters, not its 20 raw bytes, so the result is 56
    // characters long, on one line. Comparing it with a Base64 of the raw digest would fail.
    return base64String(digest.toHex());
}

// Includes the padding sign, but not the CR and LF that base64String puts into longer output.
QString base64CharacterSet() {
    return QString::fromLatin1(kAlphabet) + u'=';
}

}  // namespace orvo
