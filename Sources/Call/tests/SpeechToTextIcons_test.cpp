// Speaker icons: initials, the colours of speakers sharing initials, reuse
// within a point, the one-time shrink of too wide initials, their paint;
// the transcript cell's fields and times; the rounded row background.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QLabel>
#include <QPainter>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Call/SpeechToTextIcons.h"

namespace orvo {
namespace {

using zvcontrols::test::canvasAt;
using zvcontrols::test::regionIs;
using zvcontrols::test::solidImage;
using zvcontrols::test::detail::countNear;
using zvcontrols::test::detail::deviceRect;
using zvcontrols::test::detail::isNear;

// A name of at most three characters comes back unchanged, counted in whole code points: three
// emoji take six UTF-16 units and still pass as three. Longer names give the upper-cased first
// character of the first, second and last word, so "anna maria van berg" gives "AMB". Tabs,
// newlines and U+2028 part words too. A doubled or leading space repeats the last initial, as in
// "ABB".
TEST(SpeakerInitials, Table) {
    const struct {
        const char* name;
        // Both texts are UTF-8 bytes. A literal is closed after an escape because a hex escape
        // takes in the hex digits that follow: \xB6 written straight before a "d" would be read as
        // \xB6d.
        const char* initials;
    } rows[] = {
        {"", ""},
        {"Ann", "Ann"},
        {"a b", "a b"},
        {"jo", "jo"},
        {"Anna", "A"},
        {"Unknown", "U"},
        {"anna maria", "AM"},
        {"anna maria berg", "AMB"},
        {"anna maria van berg", "AMB"},
        {"anna  berg", "ABB"},
        {" anna berg", "ABB"},
        {"anna\nberg", "AB"},
        {"anna\tberg\u2028carl", "ABC"},
        {"    ", ""},
        {"\xC3\xA9va \xC3\xB6"
         "d\xC3\xB6n",
         "\xC3\x89\xC3\x96"},
        {"\xF0\x9D\x92\x9C"
         "nna beth",
         "\xF0\x9D\x92\x9C"
         "B"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(speakerInitials(QString::fromUtf8(row.name)), QString::fromUtf8(row.initials));
    }
}

::testing::AssertionResult sameColor(const QColor& got, const QColor& expected) {
    // One step of difference per channel absorbs the rounding of scaled colours: against 43, the
    // values 42 to 44 pass. Alpha must match exactly. QColor's own == would be stricter, since it
    // also compares the colour model and the 16-bit components.
    if (std::abs(got.red() - expected.red()) <= 1 &&
        std::abs(got.green() - expected.green()) <= 1 &&
        std::abs(got.blue() - expected.blue()) <= 1 && got.alpha() == expected.alpha()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << got.name(QColor::HexArgb).toStdString() << " is not "
                                         << expected.name(QColor::HexArgb).toStdString();
}

// Brightness here is the largest channel of the background. For (0, 0, 102) it is 102, so green
// becomes (0, 102, 0), orange gets half of it as green (51), and brown gets two thirds and one
// third (68 and 34). The background's alpha of 128 is not carried over: the expected colours are
// opaque.
TEST(SpeechToTextIconsProvider, SharedInitialsColoursAtTheBackgroundsBrightness) {
    // Green, yellow, orange, purple, brown and grey at the background's
    // brightness: the default dark gray (1/3) and white.
    const struct {
        // Empty means that no background is set, so the provider's default applies.
        std::optional<QColor> background;
        QColor expected[6];
    } rows[] = {
        {std::nullopt,
         {QColor(0, 85, 0), QColor(85, 85, 0), QColor(85, 43, 0), QColor(85, 0, 85),
          QColor(85, 57, 28), QColor(85, 85, 85)}},
        {QColor(Qt::white),
         {QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 128, 0), QColor(255, 0, 255),
          QColor(255, 170, 85), QColor(255, 255, 255)}},
        {QColor(0, 0, 102, 128),
         {QColor(0, 102, 0), QColor(102, 102, 0), QColor(102, 51, 0), QColor(102, 0, 102),
          QColor(102, 68, 34), QColor(102, 102, 102)}},
    };
    for (const auto& row : rows) {
        SpeechToTextIconsProvider provider;
        if (row.background) {
            provider.setBackgroundColor(*row.background);
        }
        SCOPED_TRACE(provider.backgroundColor().name().toStdString());
        // Fourteen indexes go twice through the six colours and two further, so the wrap is
        // covered: index 13 is expected to be colour 1, yellow.
        for (quint64 i = 0; i < 14; ++i) {
            EXPECT_TRUE(sameColor(provider.customBackgroundColorWithIndex(i), row.expected[i % 6]))
                << "index " << i;
        }
    }
    EXPECT_EQ(SpeechToTextIconsProvider().backgroundColor(), QColor(0x55, 0x55, 0x55));
}

// Colours are given out in the order in which speakers with the same initials are first asked for,
// so the order of the calls in this test is part of what it checks.
TEST(SpeechToTextIconsProvider, SpeakersSharingInitialsGetTheColoursInTurn) {
    SpeechToTextIconsProvider provider;
    provider.setBackgroundColor(Qt::white);
    const QSizeF size(32, 32);
    const SpeechToTextTextAttributes attributes;
    // All "AB": the first the background, then the six in order, wrapping.
    const char* names[] = {"Ann Berg",  "Al Bo",     "Abe Bell",  "Ada Byron",
                           "Axel Beck", "Alma Bird", "Arno Bach", "Anja Beer"};
    // The first speaker takes the background and the second takes colour 0, so the eighth, at
    // colour index 6, is back at green.
    const QColor expected[] = {QColor(Qt::white),     QColor(0, 255, 0),   QColor(255, 255, 0),
                               QColor(255, 128, 0),   QColor(255, 0, 255), QColor(255, 170, 85),
                               QColor(255, 255, 255), QColor(0, 255, 0)};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const auto icon = provider.iconImageForName(QString::fromUtf8(names[i]), size, attributes);
        // The colour sequence holds for one set of initials, so a name with other initials in the
        // list would shift the expected colours.
        EXPECT_EQ(icon->initials(), QStringLiteral("AB"));
        EXPECT_TRUE(sameColor(icon->backgroundColor(), expected[i]));
    }
    // Another initial starts on the background; a speaker keeps its colour
    // at another size.
    EXPECT_EQ(
        provider.iconImageForName(QStringLiteral("Carl"), size, attributes)->backgroundColor(),
        QColor(Qt::white));
    // "Al Bo" was second in line and therefore green. The larger size needs a new drawing, yet it
    // must not count as a new speaker.
    EXPECT_TRUE(
        sameColor(provider.iconImageForName(QStringLiteral("Al Bo"), QSizeF(64, 64), attributes)
                      ->backgroundColor(),
                  QColor(0, 255, 0)));
    // A new background starts the assignment over.
    provider.setBackgroundColor(Qt::black);
    EXPECT_EQ(
        provider.iconImageForName(QStringLiteral("Al Bo"), size, attributes)->backgroundColor(),
        QColor(Qt::black));
    // "Ann Berg" is now second and gets green, but at black's brightness of 0 green is black as
    // well.
    EXPECT_TRUE(sameColor(
        provider.iconImageForName(QStringLiteral("Ann Berg"), size, attributes)->backgroundColor(),
        QColor(0, 0, 0)));
}

TEST(SpeechToTextIconsProvider, ReusesWithinAPointAndDrawsAnewAfterwards) {
    const SpeechToTextTextAttributes attributes;
    const QString name = QStringLiteral("Ann Berg");
    // The second size is compared with the first one, 32 by 32. Differences of 0.9 in both
    // directions still reuse the icon; a full point in either width or height does not.
    const struct {
        QSizeF size;
        bool same;
    } rows[] = {{{32, 32}, true},
                {{32.9, 31.1}, true},
                {{33, 32}, false},
                {{32, 31}, false},
                {{40, 40}, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size.width());
        SpeechToTextIconsProvider provider;
        const auto first = provider.iconImageForName(name, {32, 32}, attributes);
        const auto again = provider.iconImageForName(name, row.size, attributes);
        EXPECT_EQ(again == first, row.same);
        // A reused icon keeps the size it was drawn at: asking for 32.9 by 31.1 returns one of 32
        // by 32. A caller must not expect the size it asked for.
        EXPECT_EQ(again->size(), row.same ? QSizeF(32, 32) : row.size);
        // Whichever icon came back is the one remembered for that size, so asking again draws
        // nothing.
        EXPECT_EQ(provider.iconImageForName(name, row.size, attributes), again);
        EXPECT_EQ(again->backgroundColor(), first->backgroundColor());
        provider.invalidate();
        // The old icon's own size is asked for, so a difference in size cannot be the reason for
        // the new icon.
        EXPECT_NE(provider.iconImageForName(name, again->size(), attributes), again);
    }
}

// Initials wider than the icon less 4 points on both sides lose 2 points of font size a single
// time. "WMWWMW" has 8 points of room at 16 by 16 and still stays at 18. With no font given the
// size is 12, for the wide initials as for the narrow ones.
TEST(SpeechToTextIconImage, TooWideInitialsShrinkTwoPointsOnce) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(20);
    const struct {
        const char* initials;
        QSizeF size;
        std::optional<QFont> font;
        qreal points;
    } rows[] = {
        {"I", {64, 64}, font, 20},         {"WMW", {24, 24}, font, 18},
        {"WMWWMW", {16, 16}, font, 18},    {"WMW", {24, 24}, std::nullopt, 12},
        {"I", {64, 64}, std::nullopt, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.initials);
        const SpeechToTextIconImage icon(row.size, Qt::darkGray, QString::fromUtf8(row.initials),
                                         {row.font, Qt::white});
        EXPECT_DOUBLE_EQ(icon.font().pointSizeF(), row.points);
        const QRectF text = icon.textRect();
        // The text rectangle spans the full inner width whatever the initials are; the height
        // alone follows the text, limited to the inner height.
        EXPECT_DOUBLE_EQ(text.x(), 4);
        EXPECT_DOUBLE_EQ(text.width(), row.size.width() - 8);
        EXPECT_LE(text.height(), row.size.height() - 8);
        // Centred: the space above is the floor of half what is left.
        EXPECT_DOUBLE_EQ(text.y(), 4 + std::floor((row.size.height() - 8 - text.height()) / 2));
    }
}

TEST(SpeechToTextIconImage, PaintsTheBackgroundAndTheInitials) {
    const QColor background(0x20, 0x60, 0xA0);
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const SpeechToTextIconImage icon({40, 40}, background, QStringLiteral("AB"),
                                         {std::nullopt, Qt::white});
        const QImage& image = icon.image(dpr);
        // The size is given in points and the image in pixels, so 40 points make 80 pixels at a
        // ratio of 2.
        EXPECT_EQ(image.size(), QSize(40, 40) * dpr);
        EXPECT_TRUE(isNear(image.pixelColor(1, 1), background, 2));
        EXPECT_TRUE(isNear(image.pixelColor(image.width() - 2, image.height() - 2), background, 2));
        // The wide tolerance lets softened glyph edges count as white; one such pixel is enough,
        // which keeps the check independent of the font installed.
        EXPECT_GT(countNear(image, deviceRect(image, icon.textRect(), 0, 0), Qt::white, 60), 0);
        // Nothing outside the inner rectangle but the background.
        EXPECT_TRUE(regionIs(image, QRectF(0, 0, 40, 3), background));
    }
    // Empty initials are valid and leave a plain square of the background.
    const SpeechToTextIconImage blank({40, 40}, background, QString(), {std::nullopt, Qt::white});
    EXPECT_TRUE(regionIs(blank.image(), QRectF(0, 0, 40, 40), background));
}

// A fixed transcript entry for the cell to read.
class Item final : public SpeechToTextItem {
public:
    Item(QString author, std::optional<QDateTime> time, QString content)
        : author_(std::move(author)), time_(std::move(time)), content_(std::move(content)) {}
    QString author() const override { return author_; }
    std::optional<QDateTime> time() const override { return time_; }
    QString content() const override { return content_; }
    std::optional<QImage> icon() const override { return icon_; }
    // Public and empty at first, so that a test can give the entry a picture of its own after
    // construction.
    std::optional<QImage> icon_;

private:
    QString author_;
    std::optional<QDateTime> time_;
    QString content_;
};

// Sets the time zone of the whole process for one scope and puts the earlier one back on leaving
// it, also when an assertion returns early. Since the environment is shared, two of these must be
// nested, not overlapped.
class SystemZone {
public:
    explicit SystemZone(const char* zone) : old_(qgetenv("TZ")) { set(zone); }
    // qgetenv gives an empty array for a variable that is not set, so empty is turned into null
    // and the variable is removed again.
    ~SystemZone() { set(old_.isEmpty() ? nullptr : old_.constData()); }
    static void set(const char* zone) {
        if (zone != nullptr) {
            qputenv("TZ", zone);
        } else {
            qunsetenv("TZ");
        }
        // The C library keeps the zone it has read; without this call a changed TZ might not take
        // effect.
        tzset();
    }

private:
    QByteArray old_;
};

// The instant is held in UTC and shown in the system's zone: Tokyo, nine hours ahead, gives
// 07:13:20 on the next day, and New York, five behind in November, gives 5:13:20 PM. The English
// text has a narrow no-break space, U+202F, before PM, so an ordinary space would not match.
TEST(MediumTimeText, LocalesAndZones) {
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);  // 22:13:20 UTC
    const struct {
        const char* zone;
        const char* locale;
        const char* text;
    } rows[] = {
        {"UTC", "en_US", "10:13:20\u202FPM"},
        {"UTC", "de_DE", "22:13:20"},
        {"UTC", "en_GB", "22:13:20"},
        {"Asia/Tokyo", "de_DE", "07:13:20"},
        {"America/New_York", "en_US", "5:13:20\u202FPM"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.locale);
        // Lives for one row, so the former zone is back before the next row sets its own.
        const SystemZone zone(row.zone);
        EXPECT_EQ(mediumTimeText(instant, QLocale(QString::fromLatin1(row.locale))),
                  QString::fromUtf8(row.text));
    }
    // An invalid time gives a single space, not an empty text.
    EXPECT_EQ(mediumTimeText(QDateTime(), QLocale(QStringLiteral("en_US"))), QStringLiteral(" "));
}

// The author is trimmed before it is shown or passed on. When nothing is left, the field shows a
// single space while the icon is asked for with the empty name. The content is not trimmed.
TEST(SpeechToTextTableCellView, FillsItsFieldsAndAsksForTheIcon) {
    const SystemZone zone("UTC");
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const struct {
        const char* author;
        std::optional<QDateTime> time;
        const char* content;
        const char* shownAuthor;
        const char* shownTime;
        const char* shownContent;
        const char* askedName;
    } rows[] = {
        {"  Ann Berg \n", instant, "hello", "Ann Berg", "22:13:20", "hello", "Ann Berg"},
        {"", std::nullopt, "", " ", " ", " ", ""},
        {" \t ", instant, "<b>x</b>", " ", "22:13:20", "<b>x</b>", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.author);
        SpeechToTextTableCellView cell;
        std::vector<std::pair<QString, QSizeF>> asked;
        SpeechToTextIconsProvider provider;
        const Item item(QString::fromUtf8(row.author), row.time, QString::fromUtf8(row.content));
        cell.validateWithSpeechToTextItem(
            item,
            [&](const QString& name, QSizeF size) {
                asked.emplace_back(name, size);
                return provider.iconImageForName(name, size, {});
            },
            QLocale(QStringLiteral("de_DE")));
        EXPECT_EQ(cell.authorField()->text(), QString::fromUtf8(row.shownAuthor));
        EXPECT_EQ(cell.timeField()->text(), QString::fromUtf8(row.shownTime));
        EXPECT_EQ(cell.contentField()->text(), QString::fromUtf8(row.shownContent));
        // QLabel's automatic format could take a caption such as "<b>x</b>" for markup and hide
        // the tags, so the format has to be fixed to plain text.
        EXPECT_EQ(cell.contentField()->textFormat(), Qt::PlainText);
        // Stops the test here if no request was made, since the next lines read the first one.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, QString::fromUtf8(row.askedName));
        EXPECT_EQ(asked[0].second, QSizeF(cell.iconView()->size()));
        ASSERT_TRUE(cell.iconView()->icon());
        EXPECT_EQ(cell.iconView()->icon()->initials(),
                  speakerInitials(QString::fromUtf8(row.askedName)));
        // A reset cell must keep nothing of the last item, or a reused row would show another
        // speaker's icon.
        cell.reset();
        EXPECT_EQ(cell.authorField()->text(), QStringLiteral(" "));
        EXPECT_EQ(cell.contentField()->text(), QStringLiteral(" "));
        EXPECT_FALSE(cell.iconView()->hasIcon());
    }
    // An item's own icon is shown and no other asked for.
    SpeechToTextTableCellView cell;
    Item item(QStringLiteral("Ann"), std::nullopt, QStringLiteral("x"));
    item.icon_ = solidImage(QSize(8, 8), Qt::red);
    bool asked = false;
    // The callback returns no icon, so an icon in the view afterwards can only be the item's own.
    cell.validateWithSpeechToTextItem(item, [&](const QString&, QSizeF) {
        asked = true;
        return nullptr;
    });
    EXPECT_FALSE(asked);
    EXPECT_TRUE(cell.iconView()->hasIcon());
    cell.setTopSeparatorVisible(false);
    EXPECT_FALSE(cell.isTopSeparatorVisible());
    cell.setTopSeparatorVisible(true);
    EXPECT_TRUE(cell.isTopSeparatorVisible());
}

TEST(SpeechToTextTableRowView, FillsTheInsetRoundedRectangle) {
    SpeechToTextTableRowView row;
    row.normalBackgroundColor = QColor(0, 0, 200);
    row.selectedBackgroundColor = QColor(200, 0, 0);
    row.cornersRadius = 8;
    row.cellRectInsets = QMarginsF(10, 4, 6, 2);  // left, top, right, bottom
    // The width is 100 - 10 - 6 = 84 and the height 40 - 4 - 2 = 34, so the rectangle ends at x 94
    // and y 38.
    EXPECT_EQ(row.backgroundRect(QRectF(0, 0, 100, 40)), QRectF(10, 4, 84, 34));
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        QImage image = canvasAt(QSize(100, 40), 1);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            row.drawBackgroundInRect(painter, QRectF(0, 0, 100, 40), selected);
        }
        const QColor fill = selected ? row.selectedBackgroundColor : row.normalBackgroundColor;
        // This area keeps clear of the rounded corners, which with a radius of 8 take up the rows
        // from 4 to 12 and from 30 to 38.
        EXPECT_TRUE(regionIs(image, QRectF(12, 14, 80, 14), fill));
        EXPECT_TRUE(regionIs(image, QRectF(0, 0, 100, 3), Qt::white));
        EXPECT_TRUE(regionIs(image, QRectF(0, 0, 9, 40), Qt::white));
        // The fill ends at 94; one column is left out so that a softened edge does not matter.
        EXPECT_TRUE(regionIs(image, QRectF(95, 0, 5, 40), Qt::white));
        // The corners are rounded: the inset rectangle's corner pixel stays white.
        EXPECT_TRUE(isNear(image.pixelColor(10, 4), Qt::white, 8));
        // The middle of the same pixel row is filled, so the white corner comes from the rounding
        // and not from a rectangle placed too low.
        EXPECT_TRUE(isNear(image.pixelColor(50, 4), fill, 8));
    }
}

}  // namespace
}  // namespace orvo
