/*
 * Table-driven tests of comparing version strings, reading an appcast feed into items, and picking
 * the item that is newer than a given version. Feed texts are built in memory from item markup, so
 * a row shows only what differs. The picking test uses hand-made items instead of feed text, which
 * keeps XML problems out of its results.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "App/Bridge/AppcastReader.h"

namespace {

using orvo::AppcastItem;

// Binds the sparkle prefix on the root element, so rows can write sparkle: names without declaring
// it. The version parameter lets a row ask for an RSS version that is refused.
QByteArray feed(const QByteArray& items, const QByteArray& rssVersion = "2.0") {
    return "<?xml version=\"1.0\"?>\n<rss version=\"" + rssVersion +
           "\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Orvo</title>" +
           items + "</channel></rss>";
}

TEST(AppcastReaderTest, VersionOrder) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Digit runs compare as numbers: 1.9 is below 1.10 because 9 < 10, although plain text order
    // says the opposite. The 30-digit pair does not fit a 64-bit integer, so converting the runs
    // to one would break it. A letter suffix ranks below the bare version, while a further number
    // ranks above it.
    const std::vector<Case> cases = {
        {"1.0", "1.0", 0},
        {"1.0", "1.00", 0},
        {"2", "10", -1},
        {"1.9", "1.10", -1},
        {"1.0.1", "1.0", 1},
        {"1.0b1", "1.0", -1},
        {"1.0b2", "1.0b10", -1},
        {"1.0a", "1.0b", -1},
        {"1.0 (42)", "1.0 (41)", 1},
        {"123456789012345678901234567890", "123456789012345678901234567891", -1},
        {"0001", "1", 0},
        {"", "0", -1},
        {"1-1", "1.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(orvo::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order);
        // Swapping the arguments must negate the result, so each row also checks the opposite
        // direction.
        EXPECT_EQ(orvo::compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.order);
    }
}

TEST(AppcastReaderTest, Items) {
    struct Case {
        const char* name;
        QByteArray text;
        // nullopt means the whole text is refused; an empty vector means the feed was read but no
        // item was usable.
        std::optional<std::vector<AppcastItem>> items;
    };
    const QUrl page("https://example.test/orvo/2.0");
    // Expected items list title, version, display version and page. In the malformed row, the
    // 120-byte cut falls inside the channel's title tag, before any item. In the too large row,
    // the title alone has the maximum size, so the markup around it exceeds the limit.
    const std::vector<Case> cases = {
        {"version element and link",
         feed("<item><title>Orvo 2.0</title><link>https://example.test/orvo/2.0</link>"
              "<sparkle:version>200</sparkle:version>"
              "<sparkle:shortVersionString>2.0</sparkle:shortVersionString></item>"),
         {{{"Orvo 2.0", "200", "2.0", page}}}},
        {"enclosure attributes, release notes as page",
         feed("<item><title>Orvo 2.0</title>"
              "<sparkle:releaseNotesLink>https://example.test/orvo/2.0</sparkle:releaseNotesLink>"
              "<enclosure url=\"https://example.test/orvo.tar\" sparkle:version=\"200\" "
              "sparkle:shortVersionString=\"2.0\" length=\"1\" type=\"application/x-tar\"/>"
              "</item>"),
         {{{"Orvo 2.0", "200", "2.0", page}}}},
        {"display version falls back to the version",
         feed("<item><link>https://example.test/orvo/2.0</link>"
              "<sparkle:version>200</sparkle:version></item>"),
         {{{"", "200", "200", page}}}},
        {"http page: item dropped, https notes taken",
         feed("<item><link>http://example.test/orvo/2.0</link>"
              "<sparkle:releaseNotesLink>https://example.test/orvo/2.0</sparkle:releaseNotesLink>"
              "<sparkle:version>200</sparkle:version></item>"
              "<item><link>http://example.test/x</link><sparkle:version>300</sparkle:version>"
              "</item>"),
         {{{"", "200", "200", page}}}},
        {"no version or no page: dropped",
         feed("<item><link>https://example.test/a</link></item>"
              "<item><sparkle:version>3</sparkle:version></item>"
              "<item><link>javascript:alert(1)</link><sparkle:version>3</sparkle:version></item>"),
         {{}}},
        {"a version outside the sparkle namespace is not one",
         feed("<item><link>https://example.test/a</link><version>3</version></item>"),
         {{}}},
        {"empty channel", feed(""), {{}}},
        {"RSS 0.91", feed("", "0.91"), std::nullopt},
        {"not RSS", "<feed xmlns=\"http://www.w3.org/2005/Atom\"/>", std::nullopt},
        {"no channel", "<rss version=\"2.0\"></rss>", std::nullopt},
        {"malformed", feed("<item><link>https://example.test/a</link>").left(120), std::nullopt},
        {"not XML", "\x01\x02 not xml", std::nullopt},
        {"too large",
         feed("<item><title>" + QByteArray(orvo::kAppcastMaximumSize, 'x') + "</title></item>"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QList<AppcastItem>> items = orvo::readAppcast(c.text);
        // Must be fatal: the comparison below dereferences the expected value whenever a result
        // exists.
        ASSERT_EQ(items.has_value(), c.items.has_value());
        if (items) {
            EXPECT_EQ(std::vector<AppcastItem>(items->begin(), items->end()), *c.items);
        }
    }
}

TEST(AppcastReaderTest, NewestUpdate) {
    const QUrl page("https://example.test/");
    // The newest item sits in the middle, so taking the first or last one fails. Comparing as text
    // would pick 1.9b1 over 1.10.
    const QList<AppcastItem> items = {
        {"a", "1.2", "1.2", page}, {"b", "1.10", "1.10", page}, {"c", "1.9b1", "1.9b1", page}};
    struct Case {
        const char* current;
        std::optional<QString> newest;
    };
    // An update must be strictly newer: 1.10 against itself offers nothing, as does the later 2.0.
    const std::vector<Case> cases = {
        {"1.0", QString("1.10")},
        {"1.9", QString("1.10")},
        {"1.10", std::nullopt},
        {"2.0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        const std::optional<AppcastItem> newest =
            orvo::newestUpdate(items, QString::fromUtf8(c.current));
        ASSERT_EQ(newest.has_value(), c.newest.has_value());
        if (newest) {
            EXPECT_EQ(newest->version, *c.newest);
        }
    }
    // An empty list yields no update even for a version as low as 0.
    EXPECT_FALSE(orvo::newestUpdate({}, u"0"));
}

}  // namespace
