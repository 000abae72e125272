// The picker's item: its thumbnail requests and pictures, reuse, the border
// and title colours of the selected and the shared item, and a window's
// title shown as it came.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QTest>

#include "MarkupProbe.h"
#include "ScreenSharing/ShareScreenCollectionViewItem.h"
#include "ShareScreenPickerFakes.h"
#include "UIControls/ColoredView.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

using test::FakeSharedItem;

QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The icon's colour can be chosen for each record, so a test can tell from the picture shown whose
// icon it is.
std::shared_ptr<FakeSharedItem> record(const QString& title, qint64 id, QColor icon = Qt::gray) {
    return std::make_shared<FakeSharedItem>(title, id, solid({64, 64}, icon));
}

// Reads the middle pixel, away from edges that scaling may blend. With no picture the result is an
// invalid colour, which equals none of the colours the tests expect.
QColor shownColor(const ShareScreenCollectionViewItem& item) {
    const QImage shown = item.thumbImageView()->pixmap().toImage();
    return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

TEST(ShareScreenCollectionViewItem, AsksForThreeTimesTheThumbnailSizeFreshOnlyWhenVisible) {
    for (const bool visible : {true, false}) {
        ShareScreenCollectionViewItem item;
        auto info = record(QStringLiteral("xterm - one"), 7);
        item.setItemInfo(info, visible);
        ASSERT_EQ(info->requests.size(), 1u);
        // The bound follows from the label's size, so a change of the thumbnail's size needs no
        // change here.
        EXPECT_EQ(info->requests[0].boundingSize, item.thumbImageView()->size() * 3);
        // An item out of view still asks once, but without wanting a fresh capture.
        EXPECT_EQ(info->requests[0].refreshNeeded, visible);
        EXPECT_EQ(item.titleLabel()->text(), QStringLiteral("xterm - one"));
    }
}

// Any program names its windows, a browser after the page it shows: the
// title and its tooltip show the words as they came and follow no picture.
TEST(ShareScreenCollectionViewItem, TitleAndItsTooltipShowMarkupAsItCame) {
    test::MarkupProbe probe;
    ASSERT_TRUE(probe.ok());
    ShareScreenCollectionViewItem item;
    item.setItemInfo(record(probe.text(), 7), true);
    item.show();
    // The title has to be really painted, as a label that took the text for markup would load a
    // picture only when laying it out. Waiting for the window and grabbing it makes sure of that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&item));
    item.grab();
    EXPECT_EQ(test::shownText(*item.titleLabel()).toStdString(), probe.text().toStdString());
    // The tooltip is checked apart from the label, because Qt guesses at rich text there by
    // itself, whatever the label's own text format is.
    EXPECT_EQ(test::shownToolTip(*item.titleLabel()).toStdString(), probe.text().toStdString());
    // Asked last, after the title and the tooltip have both been shown and had their chance to
    // open the picture.
    EXPECT_FALSE(probe.pictureOpened());
}

TEST(ShareScreenCollectionViewItem, ThumbnailFlow) {
    struct Case {
        const char* name;
        bool cached;       // a picture in the cache
        bool deliver;      // the capture answers later
        bool deliverNull;  // ... without a picture (an error)
        QColor atOnce;     // shown right after the request
        QColor atEnd;      // shown after the answer
    };
    const QColor icon = Qt::gray;
    // In the last row the cached blue shows first, and the failed capture then replaces it with
    // the gray icon: an old picture is not kept for a source that can no longer be captured.
    const Case cases[] = {
        {"cached at once", true, false, false, Qt::blue, Qt::blue},
        {"icon while none", false, false, false, icon, icon},
        {"later picture replaces icon", false, true, false, icon, Qt::green},
        {"later picture replaces cached", true, true, false, Qt::blue, Qt::green},
        {"failed capture shows icon", true, true, true, Qt::blue, icon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareScreenCollectionViewItem item;
        auto info = record(QStringLiteral("w"), 3, icon);
        if (c.cached) {
            info->cached = solid({480, 300}, Qt::blue);
        }
        item.setItemInfo(info, true);
        EXPECT_EQ(shownColor(item), c.atOnce);
        if (c.deliver) {
            // A failure is a null picture together with an error text; a success has a picture and
            // an empty text.
            info->deliver(c.deliverNull ? QImage() : solid({480, 300}, Qt::green),
                          c.deliverNull ? QStringLiteral("Could not load window image for sharing")
                                        : QString());
        }
        EXPECT_EQ(shownColor(item), c.atEnd);
    }
}

TEST(ShareScreenCollectionViewItem, ReusedItemNeverShowsTheOldRecordsPicture) {
    // Runs once with a record that stays silent after cancelling and once with one that answers
    // all the same. The second run needs the item's own check of which record it belongs to.
    for (const bool oldIgnoresCancel : {false, true}) {
        SCOPED_TRACE(oldIgnoresCancel ? "late answer slips through" : "record honours cancel");
        ShareScreenCollectionViewItem item;
        auto old = record(QStringLiteral("old"), 1, Qt::gray);
        old->ignoresCancel = oldIgnoresCancel;
        item.setItemInfo(old, true);
        item.prepareForReuse();
        EXPECT_TRUE(old->cancelled);
        // The old picture goes already at prepareForReuse, so nothing of it is left while the item
        // waits for its next record.
        EXPECT_TRUE(item.thumbnailImage().isNull());

        auto next = record(QStringLiteral("next"), 2, Qt::darkCyan);
        item.setItemInfo(next, true);
        // The old record's answer arrives after the new one has been set, which is the order that
        // could put the wrong picture under the new title. The new icon's dark cyan has to stay
        // until the new record answers.
        old->deliver(solid({480, 300}, Qt::red));
        EXPECT_EQ(shownColor(item), QColor(Qt::darkCyan));
        next->deliver(solid({480, 300}, Qt::green));
        EXPECT_EQ(shownColor(item), QColor(Qt::green));
        EXPECT_EQ(item.titleLabel()->text(), QStringLiteral("next"));
    }
}

TEST(ShareScreenCollectionViewItem, PictureAnsweredAfterTheItemIsGoneIsDropped) {
    auto info = record(QStringLiteral("w"), 3);
    {
        // The inner block destroys the item while the record outside still holds its unanswered
        // request. Answering it then must not reach into the destroyed item.
        ShareScreenCollectionViewItem item;
        item.setItemInfo(info, true);
    }
    info->deliver(solid({480, 300}, Qt::green));  // no crash, nothing to show on
    SUCCEED();
}

TEST(ShareScreenCollectionViewItem, PicturesAreScaledDownOnlyAndKeepTheirAspect) {
    ShareScreenCollectionViewItem item;
    // The room inside the label's frame and margins, which is what a picture has to fit.
    const QSize box = item.thumbImageView()->contentsRect().size();
    struct Case {
        QSize picture;
        QSize shown;
    };
    // The wide picture is limited by its width: in a box 160 wide, 1000 by 300 becomes 160 by 48.
    // The two small pictures fit already and keep their size.
    const Case cases[] = {
        {{480, 300}, QSize(480, 300).scaled(box, Qt::KeepAspectRatio)},
        {{1000, 300}, QSize(1000, 300).scaled(box, Qt::KeepAspectRatio)},
        {{40, 20}, {40, 20}},  // never enlarged
        {{64, 64}, {64, 64}},  // an icon stays as it is
    };
    // The small pictures prove that nothing is enlarged only if the box is larger than they are,
    // so its size is checked first.
    ASSERT_GT(box.width(), 150);
    ASSERT_GT(box.height(), 90);
    for (const Case& c : cases) {
        item.setThumbnailImage(solid(c.picture, Qt::blue));
        // The size is taken without the screen's pixel ratio, so the result is the same on a
        // high-density display. One unit of difference is allowed for rounding.
        const QSize shown = item.thumbImageView()->pixmap().deviceIndependentSize().toSize();
        EXPECT_NEAR(shown.width(), c.shown.width(), 1) << c.picture.width();
        EXPECT_NEAR(shown.height(), c.shown.height(), 1) << c.picture.width();
    }
}

TEST(ShareScreenCollectionViewItem, BorderAndTitleFollowSelectionAndSharing) {
    struct Case {
        bool shared;
        bool selected;
        bool borderShown;
        QColor border;
        QColor title;
    };
    const QColor brown = QColor::fromRgbF(0.6f, 0.4f, 0.2f);
    // The border shows when either state holds, and its colour depends on both: shared and
    // selected together give a brown of their own. The title's colour follows the selection alone.
    const Case cases[] = {
        {false, false, false, waterBlueColor(), steelColor()},
        {false, true, true, waterBlueColor(), blackTextColor()},
        {true, false, true, tealGreenColor(), steelColor()},
        {true, true, true, brown, blackTextColor()},
    };
    // Both orders of the two setters must end in the same look, so neither may overwrite what the
    // other has set.
    for (const bool sharedFirst : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "shared " << c.shared << " selected " << c.selected
                                            << " shared first " << sharedFirst);
            ShareScreenCollectionViewItem item;
            if (sharedFirst) {
                item.setIsBeingShared(c.shared);
                item.setSelected(c.selected);
            } else {
                item.setSelected(c.selected);
                item.setIsBeingShared(c.shared);
            }
            ColoredView* border = item.selectionBorderView();
            // The item is never shown, so the question is whether the border would be visible
            // together with it.
            EXPECT_EQ(border->isVisibleTo(&item), c.borderShown);
            EXPECT_EQ(border->borderWidth(), 3);
            // The border must let clicks through, or it would keep them from the item it frames.
            EXPECT_TRUE(border->isClickThrough());
            // A hidden border's colour does not matter, so the value in the first row is not
            // compared.
            if (c.borderShown) {
                EXPECT_EQ(border->borderColor(), c.border);
            }
            EXPECT_EQ(item.titleLabel()->palette().color(QPalette::WindowText), c.title);
        }
    }
    // Deselecting the shared item returns to the shared colour.
    ShareScreenCollectionViewItem item;
    // The loop uses a new item for each case and only sets states; this goes back from both states
    // to one, where the blend has to give way to the shared colour and the title to its unselected
    // one.
    item.setIsBeingShared(true);
    item.setSelected(true);
    item.setSelected(false);
    EXPECT_EQ(item.selectionBorderView()->borderColor(), tealGreenColor());
    EXPECT_TRUE(item.selectionBorderView()->isVisibleTo(&item));
    EXPECT_EQ(item.titleLabel()->palette().color(QPalette::WindowText), steelColor());
}

}  // namespace
}  // namespace orvo
