// The update feed: an RSS 2.0 appcast whose items name a version
// ("sparkle:version", as an element or on the enclosure) and a release page
// (the item's link, else its release-notes link). Only https pages are kept:
// an update is announced by opening its page, nothing is downloaded.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace orvo {

struct AppcastItem {
    QString title;
    // Compared with the bundle's version (the build number).
    QString version;
    // The version shown to people; the version when the feed gives none.
    QString displayVersion;
    QUrl releasePage;

    bool operator==(const AppcastItem&) const = default;
};

// Larger feeds are refused unread.
inline constexpr qsizetype kAppcastMaximumSize = 1024 * 1024;

// The items with a version and an https release page, in feed order;
// nullopt when the text is not an RSS 2.0 document with a channel or is
// larger than kAppcastMaximumSize.
std::optional<QList<AppcastItem>> readAppcast(const QByteArray& xml);

// Negative, 0 or positive as `a` is older than, as new as or newer than `b`.
// Runs of digits compare by value, letter runs by their text, separators
// alike; digits are newer than letters or separators there; where one
// version goes on after the other, a letter run makes it older ("1.0b1" <
// "1.0"), digits or separators newer ("1.0.1" > "1.0").
int compareVersions(QStringView a, QStringView b);

// The newest item newer than `currentVersion`, if any.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items,
                                        QStringView currentVersion);

}  // namespace orvo
