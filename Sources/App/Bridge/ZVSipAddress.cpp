/*
 * Checks and completes typed dial strings, then takes the room and pin out of them.
 * parseSipAddress fetches the default registrar domain and hands over to parse, which strips the
 * scheme, classifies the part before the "@", appends the default domain where one is needed and
 * builds the object. The constructor makes the last check on the "@" form, and parse turns its
 * exception into nullopt. The stored text carries no scheme; addressWithProtocol puts it back.
 */
#include "App/Bridge/ZVSipAddress.h"

#include <arpa/inet.h>

#include <QStringList>

#include "App/Bridge/StringUtils.h"
#include "Core/Base/ZVException.h"

namespace orvo {

namespace {

template <typename Pred>
bool all(const QString& text, Pred pred) {
    // Walks whole code points, so a letter outside the BMP is tested once and not as two
    // surrogates. Empty text passes.
    for (char32_t c : text.toUcs4()) {
        if (!pred(c)) {
            return false;
        }
    }
    return true;
}

template <typename Pred>
bool any(const QString& text, Pred pred) {
    return !all(text, [&](char32_t c) { return !pred(c); });
}

bool isAlnum(char32_t c) {
    // Marks count too, so a letter typed as a base plus a combining accent is accepted.
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}
bool isLetter(char32_t c) {
    return QChar::isLetter(c) || QChar::isMark(c);
}
bool isDigit(char32_t c) {
    return QChar::isDigit(c);
}
bool isControl(char32_t c) {
    return QChar::category(c) == QChar::Other_Control;
}

bool isHostChar(char32_t c) {
    return isAlnum(c) || c == U':' || c == U'.' || c == U';' || c == U'=' || c == U'-';
}

// A host of alphanumerics, ":", ".", ";", "=" and "-", or a bracketed IPv6
// literal followed by nothing or by ":" or ";" and such characters.
bool isDomain(const QString& d) {
    if (!d.startsWith(u'[')) {
        // An empty domain passes here; "room@" is refused later by the constructor.
        return all(d, isHostChar);
    }
    const qsizetype close = d.indexOf(u']');
    if (close < 0) {
        return false;
    }
    const QString inner = d.mid(1, close - 1);
    const QByteArray literal = inner.toLatin1();
    in6_addr out{};
    // ASCII is tested first because toLatin1 loses characters outside Latin-1. In "[::1]:5060" the
    // literal is "::1" and the rest ":5060"; "[::1]5060" fails on its rest.
    if (inner.isEmpty() || !all(inner, [](char32_t c) { return c < 0x80; }) ||
        inet_pton(AF_INET6, literal.constData(), &out) != 1) {
        return false;
    }
    const QString rest = d.mid(close + 1);
    return rest.isEmpty() || ((rest[0] == u':' || rest[0] == u';') && all(rest, isHostChar));
}

// Four dot-separated pieces, each with a digit.
bool isDottedQuad(const QString& u) {
    const QStringList pieces = u.split(u'.');
    if (pieces.size() != 4) {
        return false;
    }
    for (const QString& piece : pieces) {
        if (!any(piece, isDigit)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<ZVSipAddress> ZVSipAddress::parseSipAddress(const QString& text) {
    return parse(text, HVNCoreConfig::defaultRegistrarDomain());
}

std::optional<ZVSipAddress> ZVSipAddress::parse(const QString& text,
                                                const std::optional<QString>& defaultDomain) {
    // Control characters never belong in an address (header injection).
    if (text.isEmpty() || any(text, isControl)) {
        return std::nullopt;
    }
    QString s = text;
    if (text.startsWith(kSipScheme)) {
        // Until none is left: one pass can join a new "sip:" ("ssip:ip:").
        while (s.contains(kSipScheme)) {
            s.remove(kSipScheme);
        }
    }
    const QStringList parts = s.split(u'@');
    const QString user = parts.value(0);
    if (user.isEmpty()) {
        return std::nullopt;
    }
    if (all(user, [](char32_t c) { return isAlnum(c) || c == U':'; })) {
        QString domain;
        if (parts.size() >= 2) {
            domain = parts[1];
        } else {
            if (!defaultDomain) {
                return std::nullopt;
            }
            domain = *defaultDomain;
            // The object is built from s, so the domain has to be added there as well.
            s += u'@' + domain;
        }
        if (!isDomain(domain)) {
            return std::nullopt;
        }
    } else if (any(user, isLetter)) {
        // Accepted as typed.
    } else if (!user.contains(u'.') || !isDottedQuad(user)) {
        return std::nullopt;
    }
    try {
        // Still throws for a second "@": in "1@a@b" only "a" went through the domain check.
        return ZVSipAddress(s);
    } catch (const ZVException&) {
        return std::nullopt;
    }
}

ZVSipAddress::ZVSipAddress(const QString& address) {
    if (address.contains(u'@')) {
        const QStringList parts = address.split(u'@');
        if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty()) {
            throw ZVException(QStringLiteral("SipAddressValidationException"),
                              QStringLiteral("Invalid address string"));
        }
    }
    setAddress(address);
}

void ZVSipAddress::setAddress(const QString& text) {
    if (text != address_) {
        address_ = removeSipPrefix(text);
    }
}

QString ZVSipAddress::addressWithProtocol() const {
    return kSipScheme + address_;
}

QString ZVSipAddress::roomAndPin() const {
    // "123:45@host" gives "123:45" here and "123" from room().
    const qsizetype at = address_.indexOf(u'@');
    return at < 0 ? address_ : address_.left(at);
}

QString ZVSipAddress::room() const {
    const QString rp = roomAndPin();
    if (IsBlankString(rp)) {
        return QStringLiteral("");
    }
    const qsizetype colon = rp.indexOf(u':');
    return colon < 0 ? rp : rp.left(colon);
}

}  // namespace orvo
