// The pixel rules and the mailto: reading of the sharing tests' support.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "FrameCheck.h"
#include "MailtoHandler.h"
#include "PictureFileChecks.h"
#include "QuadrantWindow.h"

namespace orvo::test {
namespace {

// Checks the helpers that other sharing tests rely on, using input whose answer is known
// beforehand. The pixel tests paint a four-coloured picture with quadrantPicture, then ask the
// frame helpers about it, both where they must agree and where they must refuse. The file test
// saves such a picture to a temporary folder and has the outside checks judge it. The mailto: test
// feeds whole URLs to parseMailto and compares the fields of the result.
constexpr QRgb kOutline = 0xff00a07a;
constexpr QRgb kStroke = 0xffff3c0b;

// Fills the area with four flat colours on a background of (18, 52, 86). The halves are rounded
// down and the right and bottom parts take the remainder, so an odd width or height leaves no
// unpainted column or row: a width of 5 is split into 2 and 3.
QImage quadrantPicture(const QSize& size, const QRect& area) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(0x12, 0x34, 0x56));
    QPainter painter(&image);
    const int w = area.width() / 2;
    const int h = area.height() / 2;
    painter.fillRect(area.x(), area.y(), w, h, QColor(kQuadrantColours.topLeft));
    painter.fillRect(area.x() + w, area.y(), area.width() - w, h,
                     QColor(kQuadrantColours.topRight));
    painter.fillRect(area.x(), area.y() + h, w, area.height() - h,
                     QColor(kQuadrantColours.bottomLeft));
    painter.fillRect(area.x() + w, area.y() + h, area.width() - w, area.height() - h,
                     QColor(kQuadrantColours.bottomRight));
    return image;
}

TEST(FrameCheck, QuadrantMeansPassWithinTheToleranceOnly) {
    const QRect area(40, 30, 200, 100);
    QImage image = quadrantPicture(QSize(320, 200), area);
    EXPECT_TRUE(showsQuadrants(image, area, kQuadrantColours));
    // Swapped quadrants, or an area off the picture's, fail.
    const Quadrants swapped{kQuadrantColours.topRight, kQuadrantColours.topLeft,
                            kQuadrantColours.bottomLeft, kQuadrantColours.bottomRight};
    EXPECT_FALSE(showsQuadrants(image, area, swapped));
    // Moved 60 to the right, the area's left half covers x 100 to 199, of which 40 columns are
    // top-left colour and 60 top-right. Its right half runs 60 columns into the background.
    EXPECT_FALSE(showsQuadrants(image, area.translated(60, 0), kQuadrantColours));
    // Only 20 by 50 pixels of this area lie inside the 320 by 200 picture.
    EXPECT_FALSE(showsQuadrants(image, QRect(300, 150, 100, 100), kQuadrantColours));
    // A shift of every pixel by 40 passes, by 41 not.
    struct Case {
        int shift;
        bool passes;
    };
    for (const Case c : {Case{40, true}, Case{41, false}}) {
        // Each case shifts a fresh copy, so the shifts do not add up.
        QImage shifted = image.copy();
        for (int y = 0; y < shifted.height(); ++y) {
            for (int x = 0; x < shifted.width(); ++x) {
                const QRgb p = shifted.pixel(x, y);
                // Only red moves, and towards the middle: values above 127 go down, the others up.
                // A shift of 41 therefore ends between 87 and 168, so the bounds never shorten it
                // and the mean moves by the full amount.
                shifted.setPixel(
                    x, y,
                    qRgb(qBound(0, qRed(p) + (qRed(p) > 127 ? -c.shift : c.shift), 255), qGreen(p),
                         qBlue(p)));
            }
        }
        EXPECT_EQ(static_cast<bool>(showsQuadrants(shifted, area, kQuadrantColours)), c.passes)
            << c.shift;
    }
}

TEST(FrameCheck, FindsColoursAtPointsAndTheirAbsence) {
    const QRect area(0, 0, 200, 100);
    QImage image = quadrantPicture(QSize(200, 100), area);
    EXPECT_TRUE(noPixelOf(image, kOutline, 40));
    EXPECT_TRUE(noPixelOf(image, kStroke, 40));
    {
        // The block ends the painter before the image is read again.
        QPainter painter(&image);
        // Five wide and centred on y 20, the line covers rows 18 to 22, clear of the rows 0 to 9
        // searched at the end.
        painter.setPen(QPen(QColor(kStroke), 5));
        painter.drawLine(10, 20, 90, 20);
        // A single pixel, so a search that samples the picture could miss it.
        painter.fillRect(150, 80, 1, 1, QColor(kOutline));
    }
    EXPECT_TRUE(showsAt(image, {{10, 20}, {50, 20}, {90, 20}}, kStroke));
    // One point off the line, at (50, 40), is enough to fail the list.
    EXPECT_FALSE(showsAt(image, {{50, 20}, {50, 40}}, kStroke));
    EXPECT_FALSE(showsAt(image, {{199, 99}}, kQuadrantColours.bottomRight)) << "off the edge";
    // An empty list must not pass, or a test that lost its points would still succeed.
    EXPECT_FALSE(showsAt(image, {}, kStroke));
    const auto outline = noPixelOf(image, kOutline, 40);
    EXPECT_FALSE(outline);
    EXPECT_NE(std::string(outline.message()).find("150,80"), std::string::npos)
        << outline.message();
    EXPECT_TRUE(noPixelOf(image, kOutline, 40, QRect(0, 0, 100, 100)));
    // The red is 60 from the stroke's colour in green: apart at 40.
    EXPECT_TRUE(noPixelOf(image, kStroke, 40, QRect(0, 0, 100, 10)));
}

TEST(FrameCheck, BoundsOfTheQuadrantsInAPicture) {
    const QRect area(33, 21, 120, 80);
    // The background must not count, and the result must match to the pixel: x 33 to 152 and y 21
    // to 100.
    EXPECT_EQ(boundsOf(quadrantPicture(QSize(200, 150), area), kQuadrantColours), area);
    QImage empty(50, 50, QImage::Format_RGB32);
    empty.fill(Qt::black);
    EXPECT_TRUE(boundsOf(empty, kQuadrantColours).isEmpty());
}

TEST(FrameCheck, MapsAWindowPointIntoAScaledPicture) {
    // The odd sizes make the scale exact, because corners are pixel positions: 640 steps across
    // the window map to 1280 across the frame, and 480 down to 960. So (210, 105) is (10, 5) into
    // the window, doubled to (20, 10), and the frame's top of 60 gives (20, 70).
    const QRect window(200, 100, 641, 481);
    const QRect frame(0, 60, 1281, 961);
    EXPECT_EQ(mapBetween(window, frame, window.topLeft()), frame.topLeft());
    EXPECT_EQ(mapBetween(window, frame, window.bottomRight()), frame.bottomRight());
    EXPECT_EQ(mapBetween(window, frame, window.center()), frame.center());
    EXPECT_EQ(mapBetween(window, frame, QPoint(210, 105)), QPoint(20, 70));
}

TEST(PictureFileChecks, TellPngFromJpegAndBrokenFiles) {
    QTemporaryDir folder;
    const QImage picture = quadrantPicture(QSize(64, 48), QRect(0, 0, 64, 48));
    const QString png = folder.filePath(QStringLiteral("a.png"));
    const QString jpeg = folder.filePath(QStringLiteral("a.jpg"));
    const QString truncated = folder.filePath(QStringLiteral("cut.png"));
    ASSERT_TRUE(picture.save(png));
    ASSERT_TRUE(picture.save(jpeg));
    QFile whole(png);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Losing 20 bytes removes the closing 12-byte IEND chunk and 8 bytes before it. The signature
    // at the start stays, so the type is still PNG while the full check fails.
    cut.write(whole.readAll().chopped(20));
    // Closing writes out what is buffered, so the checks below read the shortened file as
    // intended.
    cut.close();
    struct Case {
        QString path;
        bool png;
        const char* type;
    };
    for (const Case& c : {Case{png, true, "PNG image data"}, Case{jpeg, false, "JPEG image data"},
                          Case{truncated, false, "PNG image data"}}) {
        EXPECT_EQ(static_cast<bool>(pngcheckPasses(c.path)), c.png) << c.path.toStdString();
        EXPECT_TRUE(fileType(c.path).startsWith(QLatin1String(c.type)))
            << fileType(c.path).toStdString();
    }
    EXPECT_TRUE(fileType(folder.filePath(QStringLiteral("none"))).isEmpty());
}

TEST(ParseMailto, ReadsAddressesSubjectBodyAndAttachments) {
    struct Case {
        const char* url;
        bool mailto;
        QStringList to;
        const char* subject;
        const char* body;
        QStringList attachments;
    };
    // The rows cover addresses before the question mark joined with a later "to", a key in
    // capitals, and repeated "attach" keys kept in order. Values are decoded after the split at
    // "&", so x%26y stays one body, "x&y". A bare "mailto:" is still a request, while another
    // scheme gives none.
    const Case cases[] = {
        {"mailto:?subject=Annotation%20with%20Orvo&attach=%2Ftmp%2Fa%20b.png",
         true,
         {},
         "Annotation with Orvo",
         "",
         {"/tmp/a b.png"}},
        {"mailto:bob@example.org,carol@example.org?to=dave%40example.org&body=x%26y&"
         "SUBJECT=Hi",
         true,
         {"bob@example.org", "carol@example.org", "dave@example.org"},
         "Hi",
         "x&y",
         {}},
        {"mailto:?attach=%2Fa.png&attach=%2Fb.jpg&subject=%C3%A9t%C3%A9",
         true,
         {},
         "\xc3\xa9t\xc3\xa9",
         "",
         {"/a.png", "/b.jpg"}},
        {"mailto:", true, {}, "", "", {}},
        {"http://example.org/?subject=x", false, {}, "", "", {}},
    };
    for (const Case& c : cases) {
        const auto request = parseMailto(QString::fromUtf8(c.url));
        // This must stop the test on a mismatch, since the request is dereferenced below.
        ASSERT_EQ(request.has_value(), c.mailto) << c.url;
        if (!request) {
            continue;
        }
        EXPECT_EQ(request->to, c.to) << c.url;
        EXPECT_EQ(request->subject, QString::fromUtf8(c.subject)) << c.url;
        EXPECT_EQ(request->body, QString::fromUtf8(c.body)) << c.url;
        EXPECT_EQ(request->attachments, c.attachments) << c.url;
    }
}

}  // namespace
}  // namespace orvo::test
