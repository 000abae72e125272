// Annotation during a share in a call: the share panel turns it on, the
// palette picks the tools, and what is drawn over the shared area reaches
// the far end's slides and the saved and sent pictures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <memory>
#include <optional>
#include <vector>

#include "DesktopActions.h"
#include "FrameCheck.h"
#include "MailtoHandler.h"
#include "OrvoSharingCallFixture.h"
#include "PictureFileChecks.h"
#include "ScreenGrab.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::kQuadrantColours;
using orvo::test::OrvoSharingCallFixture;

class OrvoAnnotationCallRealPeer : public OrvoSharingCallFixture {
protected:
    // The red quadrant's row the stroke is dragged along, and its ends, in
    // the window's own coordinates (640 x 480: red is the top left quarter).
    static constexpr int kStrokeRow = 120;
    static constexpr int kStrokeFrom = 40;
    static constexpr int kStrokeTo = 280;

    // The call with the desktop set as `options` says and the mail handler
    // installed before the program starts.
    void prepare(orvo::test::SharingSetup options = {}) {
        options.beforeStart = [this] {
            mail_ = std::make_unique<orvo::test::MailtoHandler>(*session_);
            EXPECT_TRUE(mail_->ok()) << mail_->why().toStdString();
            return orvo::test::MailtoHandler::environment();
        };
        ASSERT_NO_FATAL_FAILURE(prepareSharing(options));
    }

    // Opens the picker on `tab` and shares `item` with its `share` button,
    // the warning answered.
    void share(const QString& tab, const QString& item, const QString& button) {
        ASSERT_TRUE(appears(QStringLiteral("Share Screen"))) << sharingLogs();
        ASSERT_TRUE(press(QStringLiteral("Share Screen"))) << sharingLogs();
        ASSERT_TRUE(appears(tab)) << sharingLogs();
        ASSERT_TRUE(click(tab)) << sharingLogs();
        ASSERT_TRUE(appears(item)) << sharingLogs();
        ASSERT_TRUE(click(item)) << sharingLogs();
        ASSERT_TRUE(waitFor([&] { return enabled(button); })) << sharingLogs();
        ASSERT_TRUE(press(button)) << sharingLogs();
        ASSERT_TRUE(appears(QStringLiteral("OK"))) << sharingLogs();
        ASSERT_TRUE(press(QStringLiteral("OK"))) << sharingLogs();
    }

    // The quadrant window shared from the picker: the first slides frame
    // that shows it (shownFrame_), its area there (shownArea_).
    void shareTheWindow() {
        ASSERT_NO_FATAL_FAILURE(send({audio()}));
        ASSERT_NO_FATAL_FAILURE(share(
            QStringLiteral("Applications"),
            QStringLiteral("orvo_quadrant_window - ") + QLatin1String(kQuadrantsTitle),
            QStringLiteral("Share application")));
        const auto shown = waitForSharedWindow(DesktopSession::kPatienceMs, 0, &shownArea_);
        ASSERT_TRUE(shown) << sharingLogs();
        shownFrame_ = *shown;
    }

    // The share panel's Annotate clicked with the pointer: the palette
    // shows. The panel hides while the pointer rests and shows on a move.
    void annotate() {
        ASSERT_TRUE(waitFor([&] {
            nudgePointer();
            return shows(QStringLiteral("Annotate"));
        })) << sharingLogs();
        ASSERT_TRUE(click(QStringLiteral("Annotate"))) << sharingLogs();
        ASSERT_TRUE(appears(QStringLiteral("Pencil"))) << sharingLogs();
    }

    // Clicks the palette's `button` with the pointer.
    void onThePalette(const QString& button) {
        ASSERT_TRUE(appears(button)) << sharingLogs();
        ASSERT_TRUE(click(tools(button))) << sharingLogs();
    }
    static QString tools(const QString& button) {
        return QStringLiteral("Annotation-Tools>") + button;
    }

    // The quadrant window's client area on the screen now.
    QRect windowArea() const {
        const auto g = session_->geometry(quadrants_->window());
        return g ? QRect(g->x, g->y, g->width, g->height) : QRect();
    }

    // Drags the pointer along the stroke's row of the window at `window`
    // (on the screen), 20 px a step.
    void dragTheStroke(const QRect& window) {
        std::vector<QPoint> path;
        for (int x = kStrokeFrom; x <= kStrokeTo; x += 20) {
            path.push_back(window.topLeft() + QPoint(x, kStrokeRow));
        }
        ASSERT_TRUE(orvo::test::dragPointer(*session_, path));
    }
    // Five points of the stroke in the window's coordinates.
    static std::vector<QPoint> strokePoints() {
        std::vector<QPoint> points;
        for (int x = 80; x <= 240; x += 40) {
            points.emplace_back(x, kStrokeRow);
        }
        return points;
    }
    // The same points where a picture shows the window `from` (its own
    // rectangle) in `to`.
    static std::vector<QPoint> mapped(const std::vector<QPoint>& points, const QRect& from,
                                      const QRect& to) {
        std::vector<QPoint> out;
        for (const QPoint& p : points) {
            out.push_back(orvo::test::mapBetween(from, to, from.topLeft() + p));
        }
        return out;
    }
    // The stroke's points in a slides frame that shows the window.
    std::vector<QPoint> strokeInFrames() const {
        return mapped(strokePoints(), QRect(QPoint(0, 0), windowArea().size()), shownArea_);
    }

    // Save on the palette, `path` given in the save dialog: the file written.
    void saveAs(const QString& path) {
        QFile::remove(path);
        ASSERT_NO_FATAL_FAILURE(onThePalette(QStringLiteral("Save")));
        const QString dialog = QStringLiteral("Save annotation");
        ASSERT_TRUE(appears(dialog)) << sharingLogs();
        // The reader takes a colon in a name escaped.
        const QString name = dialog + QStringLiteral(">File name\\:");
        const auto typed = read({name + QStringLiteral(":text:text=") + path});
        ASSERT_TRUE(typed.lines.contains(QStringLiteral("typed ") + name)) << text(typed);
        ASSERT_TRUE(press(dialog + QStringLiteral(">Save"))) << sharingLogs();
        // Written aside and renamed into place: there once complete.
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(path); })) << sharingLogs();
    }

    // A folder of the test's own for saved pictures.
    QString pictures() {
        if (pictures_.isEmpty()) {
            pictures_ = QString::fromStdString(files_.MakeDirectory("pictures"));
        }
        return pictures_;
    }

    // Moves the pointer a little in the screen's lower right corner, away
    // from the shared window and the program's.
    void nudgePointer() {
        nudges_ = (nudges_ + 1) % 20;
        EXPECT_TRUE(xdotool(*session_, {"mousemove", QString::number(1200 + nudges_),
                                        QString::number(980 - nudges_)}));
    }

    std::unique_ptr<orvo::test::MailtoHandler> mail_;
    int shownFrame_ = 0;
    QRect shownArea_;
    QString pictures_;
    int nudges_ = 0;
};

// The picture a Save or Send writes of the shared window: the quadrants,
// the stroke at its points when `stroke`, neither outline nor palette.
::testing::AssertionResult showsTheAnnotatedWindow(const QImage& picture, bool stroke,
                                                   const std::vector<QPoint>& points) {
    if (picture.isNull()) {
        return ::testing::AssertionFailure() << "no picture";
    }
    const QRect area = orvo::test::boundsOf(picture, kQuadrantColours);
    auto result = orvo::test::showsQuadrants(picture, area, kQuadrantColours);
    if (!result) {
        return result;
    }
    if (stroke && !(result = orvo::test::showsAt(picture, points, 0xffff3c0b))) {
        return result;
    }
    if (!(result = orvo::test::noPixelOf(picture, 0xff00a07a, 40))) {
        return result << " (the outline)";
    }
    if (!(result = orvo::test::noPixelOf(picture, 0xff313c4e, 10))) {
        return result << " (the palette)";
    }
    return ::testing::AssertionSuccess();
}

// Save writes the shared window as it shows, as PNG or, for a .jpg name,
// JPEG; Send hands the PNG to the mail program with its subject.
TEST_F(OrvoAnnotationCallRealPeer, SaveAndSendCarryTheSharedWindow) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(prepare());
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(shareTheWindow());
    ASSERT_NO_FATAL_FAILURE(annotate());
    const QRect window = windowArea();
    const std::vector<QPoint> points = strokePoints();

    const QString png = QDir(pictures()).filePath(QStringLiteral("annotated.png"));
    ASSERT_NO_FATAL_FAILURE(saveAs(png));
    EXPECT_TRUE(orvo::test::pngcheckPasses(png));
    const QImage saved(png);
    orvo::test::keepPicture(saved, QStringLiteral("annotation-saved"));
    EXPECT_EQ(saved.size(), window.size());
    EXPECT_TRUE(showsTheAnnotatedWindow(saved, false, points));

    const QString jpeg = QDir(pictures()).filePath(QStringLiteral("annotated.jpg"));
    ASSERT_NO_FATAL_FAILURE(saveAs(jpeg));
    EXPECT_TRUE(orvo::test::fileType(jpeg).startsWith(QLatin1String("JPEG image data")))
        << orvo::test::fileType(jpeg).toStdString();
    EXPECT_TRUE(showsTheAnnotatedWindow(QImage(jpeg), false, points));

    ASSERT_NO_FATAL_FAILURE(onThePalette(QStringLiteral("Send")));
    const auto mail = mail_->waitForRequest(stepMs_);
    ASSERT_TRUE(mail) << sharingLogs();
    EXPECT_EQ(mail->subject, QStringLiteral("Annotation with Orvo")) << mail->url.toStdString();
    ASSERT_EQ(mail->attachments.size(), 1) << mail->url.toStdString();
    const QString attached = mail->attachments.front();
    EXPECT_TRUE(orvo::test::pngcheckPasses(attached));
    EXPECT_TRUE(showsTheAnnotatedWindow(QImage(attached), false, points));
    // Private to the user: its folder is for nobody else.
    EXPECT_EQ(QFileInfo(QFileInfo(attached).absolutePath()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup |
                   QFileDevice::ExeOther),
              QFileDevice::Permissions());

    ASSERT_NO_FATAL_FAILURE(leave());
}

}  // namespace
