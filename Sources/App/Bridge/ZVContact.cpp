#include "App/Bridge/ZVContact.h"

#include "App/Bridge/StringUtils.h"

namespace orvo {

namespace {

// `text` without the password of its user part ("room:pin@host" ->
// "room@host"): a meeting PIN is never a name.
QString withoutPassword(const QString& text) {
    qsizetype start = 0;
    for (const QLatin1String scheme : {QLatin1String("sips:"), QLatin1String("sip:")}) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            start = scheme.size();
            break;
        }
    }
    const qsizetype at = text.indexOf(u'@', start);
    const qsizetype colon = at < 0 ? -1 : text.indexOf(u':', start);
    if (colon < 0 || colon > at) {
        return text;
    }
    return text.left(colon) + text.mid(at);
}

}  // namespace

std::optional<ZVContact> ZVContact::contactWithName(const QString& name, const QString& uri) {
    if (uri.isEmpty()) {
        return std::nullopt;
    }
    if (!name.isEmpty()) {
        return ZVContact(name, uri);
    }
    // The name is never empty: the URI "sip:" names itself.
    const QString bare = withoutPassword(removeSipPrefix(uri));
    return ZVContact(bare.isEmpty() ? uri : bare, uri);
}

std::optional<ZVContact> ZVContact::contactWithUri(const QString& uri) {
    return contactWithName(QString(), uri);
}

std::optional<ZVContact> ZVContact::contactWithLongName(const QString& text) {
    if (text.isNull()) {
        return std::nullopt;
    }
    const qsizetype open = text.lastIndexOf(u'<');
    if (open < 0) {
        return contactWithUri(trimSpacesAndTabs(text));
    }
    const qsizetype close = text.lastIndexOf(u'>');
    if (close < 0 || close < open) {
        return std::nullopt;
    }
    return contactWithName(trimSpacesAndTabs(text.left(open)),
                           trimSpacesAndTabs(text.mid(open + 1, close - open - 1)));
}

bool ZVContact::isEqualToContact(const ZVSimpleContact* other) const {
    return other != nullptr && other->url() == uri_ && other->displayName() == name_;
}

}  // namespace orvo
