/*
 * Checks e-mail addresses, registrar addresses and SIP-style URIs. The text is first matched
 * against a regular expression with limits on length and effort; registrar addresses and URIs that
 * fail get a second chance as IP literals, parsed by hand and by inet_pton. Only whole texts
 * count, never a part.
 */
#include "ZVControls/ZVEmailValidation.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace zvcontrols {

// Accepts only 0 to 9, not the other digits of Unicode, and refuses an empty text.
bool isAsciiDigits(QStringView s) {
    if (s.isEmpty()) {
        return false;
    }
    for (QChar c : s) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

namespace {

// A decimal number in [low, 255] without leading zeros.
bool isOctet(QStringView s, int low) {
    // The length is checked before toInt(), so the number cannot overflow. "7" and "255" pass,
    // "07" and "256" do not.
    if (!isAsciiDigits(s) || s.size() > 3 || (s.size() > 1 && s[0] == u'0')) {
        return false;
    }
    const int value = s.toInt();
    return value >= low && value <= 255;
}

// 0 to 65535 in one to five digits; five only from 10000 on.
bool isPort(QStringView s) {
    if (!isAsciiDigits(s) || s.size() > 5 || (s.size() == 5 && s[0] == u'0')) {
        return false;
    }
    return s.toInt() <= 65535;
}

// The text without any leading "sip:" schemes.
QStringView withoutSipSchemes(QStringView s) {
    while (s.startsWith(QLatin1String("sip:"))) {
        s = s.mid(4);
    }
    return s;
}

// An IPv6 address in text form (RFC 4291 2.2), without brackets.
bool isIPv6Literal(QStringView s) {
    if (s.isEmpty() || s.size() >= INET6_ADDRSTRLEN || !s.contains(u':')) {
        return false;
    }
    // Filtering first matters for the C string below: an embedded null would end it early, and
    // characters outside Latin-1 would be replaced in the conversion.
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') ||
              u == u':' || u == u'.')) {
            return false;
        }
    }
    const QByteArray ascii = s.toLatin1();
    in6_addr address{};
    return inet_pton(AF_INET6, ascii.constData(), &address) == 1;
}

// "[v6]", and with `port` also "[v6]:port".
bool isBracketedIPv6(QStringView s, bool port) {
    if (!s.startsWith(u'[')) {
        return false;
    }
    // For "[::1]:5060", close is 4, the address is "::1" and the rest is ":5060".
    const qsizetype close = s.indexOf(u']');
    if (close < 0 || !isIPv6Literal(s.mid(1, close - 1))) {
        return false;
    }
    const QStringView rest = s.mid(close + 1);
    if (rest.isEmpty()) {
        return true;
    }
    return port && rest.startsWith(u':') && isPort(rest.mid(1));
}

// (sip:)*user@host with an IPv4 or a bracketed IPv6 host.
bool isURIOnLiteral(const QString& text) {
    if (text.size() > kMaxValidatedLength) {
        return false;
    }
    const QStringView s = withoutSipSchemes(text);
    const qsizetype at = s.indexOf(u'@');
    // Refuses both a missing @ and an empty user part.
    if (at <= 0) {
        return false;
    }
    for (QChar c : s.left(at)) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
              u == u'.' || u == u'-')) {
            return false;
        }
    }
    const QStringView host = s.mid(at + 1);
    return isIPv4Literal(host) || isBracketedIPv6(host, false);
}

// (sip:)* and an IPv6 host: bracketed with an optional port, or bare.
bool isRegistrarOnIPv6Literal(const QString& text) {
    if (text.size() > kMaxValidatedLength) {
        return false;
    }
    const QStringView s = withoutSipSchemes(text);
    // A port needs the brackets: in a bare address, a last ":5060" is read as one more group of
    // the address.
    return isBracketedIPv6(s, true) || isIPv6Literal(s);
}

}  // namespace

bool isIPv4Literal(QStringView s) {
    const auto parts = s.split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!isOctet(parts[i], i == 0 ? 1 : 0)) {
            return false;
        }
    }
    return true;
}

// The registrar pattern backtracks exponentially on some texts ("a." many
// times then "!"): PCRE2's match and depth limits end such a match.
QRegularExpression boundedWholeTextPattern(const char* pattern, bool caseInsensitive) {
    // PCRE2 reads these limits only at the very start of a pattern, so they go before the
    // anchoring. A match that hits a limit counts as no match.
    return QRegularExpression(QStringLiteral("(*LIMIT_MATCH=200000)(*LIMIT_DEPTH=10000)") +
                                  QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)),
                              caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                              : QRegularExpression::NoPatternOption);
}

bool matchesBounded(const QRegularExpression& re, const QString& text) {
    return text.size() <= kMaxValidatedLength && re.match(text).hasMatch();
}

// Compiles the pattern on each call, unlike the checks below, which keep theirs in a static.
bool matchesWholeText(const QString& text, const char* pattern, bool caseInsensitive) {
    return matchesBounded(boundedWholeTextPattern(pattern, caseInsensitive), text);
}

bool isEmailAddressValid(const QString& text) {
    static const QRegularExpression re = boundedWholeTextPattern(kEmailAddressPattern);
    return matchesBounded(re, text);
}

bool isRegistrarAddressValid(const QString& text) {
    static const QRegularExpression re = boundedWholeTextPattern(kRegistrarAddressPattern);
    return matchesBounded(re, text) || isRegistrarOnIPv6Literal(text);
}

bool isURIValid(const QString& text) {
    static const QRegularExpression re = boundedWholeTextPattern(kURIPattern);
    return matchesBounded(re, text) || isURIOnLiteral(text);
}

}  // namespace zvcontrols
