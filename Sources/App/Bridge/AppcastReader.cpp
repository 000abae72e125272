/*
 * Turns the bytes of an RSS 2.0 update feed into a list of items and finds the one that is newer
 * than a given version. readAppcast walks the XML forward once and hands each item element to
 * readItem, which gathers the fields and settles their fallbacks. newestUpdate then ranks such a
 * list with compareVersions, which compares versions run by run, not as whole strings. No state is
 * kept between calls.
 */
#include "App/Bridge/AppcastReader.h"

#include <QXmlStreamReader>

#include "App/Bridge/ServiceTls.h"

namespace orvo {

namespace {

constexpr QStringView kSparkleNamespace = u"http://www.andymatuschak.org/xml-namespaces/sparkle";

enum class RunKind { Digits, Letters, Separator };

// Only ASCII digits count as Digits, which compareDigits relies on; numerals of other scripts fall
// to Separator.
RunKind kindOf(QChar c) {
    if (c >= u'0' && c <= u'9') {
        return RunKind::Digits;
    }
    if (c.isLetter()) {
        return RunKind::Letters;
    }
    return RunKind::Separator;
}

// Splits into runs of one kind; each separator character is a run of its own.
QList<QStringView> runsOf(QStringView text) {
    // The runs are views into text, so its characters must outlive the list. "1.10b2" gives "1",
    // ".", "10", "b", "2"; no run is empty, so callers may take front().
    QList<QStringView> runs;
    qsizetype start = 0;
    while (start < text.size()) {
        const RunKind kind = kindOf(text[start]);
        qsizetype end = start + 1;
        if (kind != RunKind::Separator) {
            while (end < text.size() && kindOf(text[end]) == kind) {
                ++end;
            }
        }
        runs.append(text.sliced(start, end - start));
        start = end;
    }
    return runs;
}

int sign(qsizetype value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Digit runs of any length, by value.
int compareDigits(QStringView a, QStringView b) {
    // Stops at one character, so "000" becomes "0" and not an empty view.
    while (a.size() > 1 && a.front() == u'0') {
        a = a.sliced(1);
    }
    while (b.size() > 1 && b.front() == u'0') {
        b = b.sliced(1);
    }
    // Without leading zeros the longer run is the larger number ("10" beats "9"), and at equal
    // length text order is numeric order. Nothing is converted to an integer, so long build
    // numbers can't overflow.
    if (a.size() != b.size()) {
        return sign(a.size() - b.size());
    }
    return sign(a.compare(b));
}

QString elementText(QXmlStreamReader& reader) {
    return reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
}

// Expects the reader on the item's start tag and leaves it on the end tag. Each branch must
// consume its element whole, or the loop would step into its children. A repeated element
// overwrites the earlier one.
AppcastItem readItem(QXmlStreamReader& reader) {
    AppcastItem item;
    QString link;
    QString notes;
    QString enclosureVersion;
    QString enclosureDisplay;
    while (reader.readNextStartElement()) {
        const bool sparkle = reader.namespaceUri() == kSparkleNamespace;
        const QStringView name = reader.name();
        if (reader.namespaceUri().isEmpty() && name == u"title") {
            item.title = elementText(reader);
        } else if (reader.namespaceUri().isEmpty() && name == u"link") {
            link = elementText(reader);
        } else if (sparkle && name == u"version") {
            item.version = elementText(reader);
        } else if (sparkle && name == u"shortVersionString") {
            item.displayVersion = elementText(reader);
        } else if (sparkle && name == u"releaseNotesLink") {
            notes = elementText(reader);
        } else if (reader.namespaceUri().isEmpty() && name == u"enclosure") {
            // Attributes belong to the current start tag, so they are taken before the reader
            // moves on.
            const QXmlStreamAttributes attributes = reader.attributes();
            enclosureVersion =
                attributes.value(kSparkleNamespace.toString(), QStringLiteral("version"))
                    .toString()
                    .trimmed();
            enclosureDisplay =
                attributes.value(kSparkleNamespace.toString(), QStringLiteral("shortVersionString"))
                    .toString()
                    .trimmed();
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    // A child element wins over the enclosure's attribute. This comes before the display fallback,
    // which may end at item.version.
    if (item.version.isEmpty()) {
        item.version = enclosureVersion;
    }
    if (item.displayVersion.isEmpty()) {
        item.displayVersion = enclosureDisplay.isEmpty() ? item.version : enclosureDisplay;
    }
    // The item's link is preferred, then the release notes; if neither passes isHttpsURL the page
    // stays empty and readAppcast drops the item.
    const QUrl linkUrl(link, QUrl::StrictMode);
    const QUrl notesUrl(notes, QUrl::StrictMode);
    item.releasePage = isHttpsURL(linkUrl) ? linkUrl : (isHttpsURL(notesUrl) ? notesUrl : QUrl());
    return item;
}

}  // namespace

// nullopt means the feed can't be used; an empty list means it was read but held no usable item.
std::optional<QList<AppcastItem>> readAppcast(const QByteArray& xml) {
    if (xml.size() > kAppcastMaximumSize) {
        return std::nullopt;
    }
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != u"rss" ||
        reader.attributes().value(QStringLiteral("version")) != u"2.0") {
        return std::nullopt;
    }
    QList<AppcastItem> items;
    bool channel = false;
    while (reader.readNextStartElement()) {
        if (reader.name() != u"channel" || channel) {
            reader.skipCurrentElement();
            continue;
        }
        channel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() != u"item") {
                reader.skipCurrentElement();
                continue;
            }
            AppcastItem item = readItem(reader);
            if (!item.version.isEmpty() && !item.releasePage.isEmpty()) {
                items.append(std::move(item));
            }
        }
    }
    // readNextStartElement returns false at an error as well as at an end tag, so only this check
    // tells them apart. A feed cut off midway loses the items already gathered too.
    if (reader.hasError() || !channel) {
        return std::nullopt;
    }
    return items;
}

// Positive when a is newer, negative when b is, 0 when they rank alike. "1.10" beats "1.9" at the
// third run, 10 against 9.
int compareVersions(QStringView a, QStringView b) {
    const QList<QStringView> left = runsOf(a);
    const QList<QStringView> right = runsOf(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const RunKind l = kindOf(left[i].front());
        const RunKind r = kindOf(right[i].front());
        if (l != r) {
            // Digits beat letters; a separator against either: the version
            // with the number there is the newer one.
            if (l == RunKind::Digits) {
                return 1;
            }
            if (r == RunKind::Digits) {
                return -1;
            }
            // Neither run is digits here, so letters meet a separator and lose: "1.0b1" is older
            // than "1.0.1".
            return l == RunKind::Letters ? -1 : 1;
        }
        // Separators are all alike.
        const int order = l == RunKind::Digits    ? compareDigits(left[i], right[i])
                          : l == RunKind::Letters ? sign(left[i].compare(right[i]))
                                                  : 0;
        if (order != 0) {
            return order;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    // The longer one goes on: a letter run there marks a pre-release.
    const bool leftLonger = left.size() > right.size();
    // The sizes differ, so the longer list has a run at index common. "1.0b1" goes on with "b" and
    // ranks below "1.0"; "1.0.1" goes on with "." and ranks above it.
    const QStringView next = leftLonger ? left[common] : right[common];
    const int longer = kindOf(next.front()) == RunKind::Letters ? -1 : 1;
    return leftLonger ? longer : -longer;
}

// The list may be in any order. Both comparisons are strict: an item equal to currentVersion is no
// update, and among equals the first in the list stays.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items,
                                        QStringView currentVersion) {
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : items) {
        if (compareVersions(item.version, currentVersion) > 0 &&
            (!best || compareVersions(item.version, best->version) > 0)) {
            best = item;
        }
    }
    return best;
}

}  // namespace orvo
