/*
 * Tells blank text, IPv4 addresses and SIP prefixes apart and trims strings, keeping no state.
 */
#include "App/Bridge/StringUtils.h"

#include <QStringList>

namespace orvo {

// Empty text counts as blank, since the loop finds nothing to reject.
bool IsBlankString(const QString& text) {
    for (QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

namespace {

// Only '0' to '9' pass, not the digits of other scripts; empty input fails.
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

// A decimal number in [low, 255] without leading zeros.
bool isOctet(QStringView s, int low) {
    // The length is checked before the conversion, so toInt() sees three digits at most.
    if (!isAsciiDigits(s) || s.size() > 3 || (s.size() > 1 && s[0] == u'0')) {
        return false;
    }
    const int value = s.toInt();
    return value >= low && value <= 255;
}

}  // namespace

bool isValidIP(const QString& text) {
    QStringView host(text);
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        if (!isAsciiDigits(QStringView(text).mid(colon + 1))) {
            return false;
        }
        host = host.left(colon);
    }
    const auto parts = host.split(u'.');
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

// The match is case-sensitive.
QString removeSipPrefix(const QString& text) {
    return text.startsWith(kSipScheme) ? text.mid(kSipScheme.size()) : text;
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

}  // namespace orvo
