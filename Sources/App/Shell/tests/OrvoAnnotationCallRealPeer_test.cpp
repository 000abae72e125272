// Annotation during a share in a call: the share panel turns it on, the
// palette picks the tools, and what is drawn over the shared area reaches
// the far end's slides and the saved and sent pictures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "DesktopActions.h"
#include "FrameCheck.h"
#include "MailtoHandler.h"
#include "OrvoSharingCallFixture.h"
#include "PictureFileChecks.h"
#include "QuadrantWindow.h"
#include "ScreenGrab.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::kQuadrantColours;
using orvo::test::OrvoSharingCallFixture;

class OrvoAnnotationCallRealPeer : public OrvoSharingCallFixture {
protected:
    // The call with the desktop set as `options` says and the mail handler
    // installed before the program starts.
    void prepare(orvo::test::SharingSetup options = {}) {
        options.beforeStart = [this, given = options.beforeStart] {
            mail_ = std::make_unique<orvo::test::MailtoHandler>(*session_);
            EXPECT_TRUE(mail_->ok()) << mail_->why().toStdString();
            QProcessEnvironment added = orvo::test::MailtoHandler::environment();
            if (given) {
                added.insert(given());
            }
            return added;
        };
        ASSERT_NO_FATAL_FAILURE(prepareSharing(options));
    }

    void moveTheWindowTo(const QPoint& at) {
        const unsigned long window = quadrants_->window();
        ASSERT_TRUE(xdotool(*session_, {"windowmove", QString::number(window),
                                        QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(session_->waitForGeometry(window, [&](const DesktopSession::Geometry& g) {
            return g.x >= at.x() && g.x < at.x() + 8 && g.y >= at.y() && g.y < at.y() + 32;
        })) << session_->describeWindows().toStdString();
    }

    // The quadrant window shared from the picker: the first slides frame
    // that shows it (shownFrame_), its area there (shownArea_).
    void shareTheWindow() {
        ASSERT_NO_FATAL_FAILURE(send({audio()}));
        ASSERT_NO_FATAL_FAILURE(shareTheQuadrantWindow());
        ASSERT_TRUE(waitForSharedWindow(DesktopSession::kPatienceMs)) << sharingLogs();
        // The window away from the call's small one in the top left corner
        // and from the screen's edges (the picker it would have covered is
        // gone): the outline follows it there.
        ASSERT_NO_FATAL_FAILURE(moveTheWindowTo(QPoint(400, 300)));
        const unsigned long overlay = session_->waitForWindow(QStringLiteral("Annotation-Editor"));
        ASSERT_NE(overlay, 0u) << sharingLogs();
        const QRect window = windowArea();
        ASSERT_TRUE(session_->waitForGeometry(overlay, [&](const DesktopSession::Geometry& g) {
            return QRect(g.x, g.y, g.width, g.height).contains(window);
        })) << session_->describeWindows().toStdString();
        const auto shown = waitForSharedWindow(DesktopSession::kPatienceMs,
                                               int(receiver_->frames().size()), &shownArea_);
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

    // The call prepared, the quadrant window shared and annotated, the
    // palette's `tool` chosen unless empty; the call's skip returns early.
    void annotateTheSharedWindow(const QString& tool = {}) {
        ASSERT_NO_FATAL_FAILURE(prepare());
        if (IsSkipped()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(shareTheWindow());
        ASSERT_NO_FATAL_FAILURE(annotate());
        if (!tool.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(onThePalette(tool));
        }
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

    // Drags the pointer across the red quadrant (the top left quarter) of
    // the window at `window` (on the screen), along its row at a quarter of
    // the height, from 1/16 to 7/16 of the width in 12 steps.
    void dragTheStroke(const QRect& window) {
        std::vector<QPoint> path;
        for (int step = 0; step <= 12; ++step) {
            path.push_back(window.topLeft() +
                           QPoint(window.width() / 16 + step * window.width() * 6 / 16 / 12,
                                  window.height() / 4));
        }
        ASSERT_TRUE(orvo::test::dragPointer(*session_, path));
    }
    // Five points of that stroke, in the coordinates of a window of `size`.
    static std::vector<QPoint> strokePoints(const QSize& size) {
        std::vector<QPoint> points;
        for (int i = 0; i < 5; ++i) {
            // In 32nds of the width: clear of the handles a selected stroke
            // shows at its ends and its middle (8/32).
            static constexpr int kAt[] = {5, 6, 10, 11, 12};
            points.emplace_back(size.width() * kAt[i] / 32, size.height() / 4);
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
        const QSize size = windowArea().size();
        return mapped(strokePoints(size), QRect(QPoint(0, 0), size), shownArea_);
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

    // Moves the pointer a little over the call's small window: a move the
    // program sees with a display shared too (it follows its own windows
    // then).
    void nudgePointer() {
        if (!small_) {
            small_ = session_->waitForWindow(QStringLiteral("Orvo"), 0);
        }
        const auto g = small_ ? session_->geometry(small_) : std::nullopt;
        const QPoint at = g ? QPoint(g->x + g->width / 2, g->y + g->height / 3) : QPoint(1200, 980);
        nudges_ = (nudges_ + 1) % 20;
        EXPECT_TRUE(xdotool(
            *session_, {"mousemove", QString::number(at.x() + nudges_), QString::number(at.y())}));
    }

    // The window the root's _NET_ACTIVE_WINDOW names now; 0 when none.
    unsigned long activeWindow() const {
        const QString line =
            toolOutput(*session_, QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        return hash < 0 ? 0 : line.mid(hash + 1).trimmed().toULong(nullptr, 16);
    }
    // What `xdotool getactivewindow` says.
    unsigned long xdotoolsActiveWindow() const {
        return toolOutput(*session_, QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
            .trimmed()
            .toULong();
    }

    // The picture a Save or Send writes of the shared window: the quadrants,
    // the stroke at its points when `stroke`, neither outline nor palette.
    static ::testing::AssertionResult showsTheAnnotatedWindow(const QImage& picture, bool stroke,
                                                              const std::vector<QPoint>& points) {
        if (picture.isNull()) {
            return ::testing::AssertionFailure() << "no picture";
        }
        const QRect area = orvo::test::boundsOf(picture, kQuadrantColours);
        auto result = orvo::test::showsQuadrants(picture, area, kQuadrantColours);
        if (!result) {
            return result;
        }
        if (stroke && !(result = orvo::test::showsAt(picture, points, kStrokeColour))) {
            return result;
        }
        if (!(result = orvo::test::noPixelOf(picture, kOutlineColour, 40))) {
            return result << " (the outline)";
        }
        if (!(result = orvo::test::noPixelOf(picture, kPanelColour, 10))) {
            return result << " (the palette)";
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<orvo::test::MailtoHandler> mail_;
    int shownFrame_ = 0;
    QRect shownArea_;
    QString pictures_;
    int nudges_ = 0;
    unsigned long small_ = 0;
};

// Save writes the shared window with the stroke over it, as PNG or, for a
// .jpg name, JPEG; Send hands the PNG to the mail program with its subject.
TEST_F(OrvoAnnotationCallRealPeer, SaveAndSendCarryTheSharedWindow) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(annotateTheSharedWindow(QStringLiteral("Pencil")));
    if (IsSkipped()) {
        return;
    }
    const QRect window = windowArea();
    ASSERT_NO_FATAL_FAILURE(dragTheStroke(window));
    const std::vector<QPoint> points = strokePoints(window.size());
    ASSERT_TRUE(receiver_->waitForFrame(
        [&](const QImage& frame) {
            return orvo::test::showsAt(frame, strokeInFrames(), kStrokeColour);
        },
        stepMs_, shownFrame_))
        << sharingLogs();

    const QString png = QDir(pictures()).filePath(QStringLiteral("annotated.png"));
    ASSERT_NO_FATAL_FAILURE(saveAs(png));
    EXPECT_TRUE(orvo::test::pngcheckPasses(png));
    const QImage saved(png);
    orvo::test::keepPicture(saved, QStringLiteral("annotation-saved"));
    EXPECT_EQ(saved.size(), window.size());
    EXPECT_TRUE(showsTheAnnotatedWindow(saved, true, points));

    const QString jpeg = QDir(pictures()).filePath(QStringLiteral("annotated.jpg"));
    ASSERT_NO_FATAL_FAILURE(saveAs(jpeg));
    EXPECT_TRUE(orvo::test::fileType(jpeg).startsWith(QLatin1String("JPEG image data")))
        << orvo::test::fileType(jpeg).toStdString();
    EXPECT_TRUE(showsTheAnnotatedWindow(QImage(jpeg), true, points));

    ASSERT_NO_FATAL_FAILURE(onThePalette(QStringLiteral("Send")));
    const auto mail = mail_->waitForRequest(stepMs_);
    ASSERT_TRUE(mail) << sharingLogs();
    EXPECT_EQ(mail->subject, QStringLiteral("Annotation with Orvo")) << mail->url.toStdString();
    ASSERT_EQ(mail->attachments.size(), 1) << mail->url.toStdString();
    const QString attached = mail->attachments.front();
    EXPECT_TRUE(orvo::test::pngcheckPasses(attached));
    EXPECT_TRUE(showsTheAnnotatedWindow(QImage(attached), true, points));
    // Private to the user: its folder is for nobody else.
    EXPECT_EQ(QFileInfo(QFileInfo(attached).absolutePath()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup |
                   QFileDevice::ExeOther),
              QFileDevice::Permissions());

    ASSERT_NO_FATAL_FAILURE(leave());
}

// A stroke of the pencil dragged over the shared window reaches the far
// end's slides; Undo takes it back from later ones.
TEST_F(OrvoAnnotationCallRealPeer, StrokeReachesTheSlidesAndUndoTakesItBack) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(annotateTheSharedWindow(QStringLiteral("Pencil")));
    if (IsSkipped()) {
        return;
    }
    const std::vector<QPoint> points = strokeInFrames();
    ASSERT_TRUE(
        orvo::test::showsAt(receiver_->frame(shownFrame_), points, kQuadrantColours.topLeft));

    const int before = int(receiver_->frames().size());
    ASSERT_NO_FATAL_FAILURE(dragTheStroke(windowArea()));
    const auto drawn = receiver_->waitForFrame(
        [&](const QImage& frame) { return orvo::test::showsAt(frame, points, kStrokeColour); },
        stepMs_, before);
    ASSERT_TRUE(drawn) << orvo::test::showsAt(receiver_->frame(int(receiver_->frames().size()) - 1),
                                              points, kStrokeColour)
                              .message()
                       << sharingLogs();
    const QImage frame = receiver_->frame(*drawn);
    orvo::test::keepPicture(frame, QStringLiteral("annotation-slides-stroke"));
    EXPECT_TRUE(orvo::test::showsQuadrants(frame, shownArea_, kQuadrantColours));
    EXPECT_TRUE(orvo::test::noPixelOf(frame, kOutlineColour, 40));

    ASSERT_NO_FATAL_FAILURE(onThePalette(QStringLiteral("Undo")));
    const int drawnUpTo = int(receiver_->frames().size());
    const auto undone = receiver_->waitForFrame(
        [&](const QImage& later) {
            return orvo::test::showsAt(later, points, kQuadrantColours.topLeft);
        },
        stepMs_, drawnUpTo);
    ASSERT_TRUE(undone) << sharingLogs();
    // It stays gone.
    const int last = int(receiver_->frames().size()) - 1;
    ASSERT_TRUE(receiver_->waitForFrame([](const QImage&) { return true; }, stepMs_, last + 2));
    for (int i = *undone; i < int(receiver_->frames().size()); ++i) {
        EXPECT_TRUE(orvo::test::showsAt(receiver_->frame(i), points, kQuadrantColours.topLeft))
            << "frame " << i;
    }

    ASSERT_NO_FATAL_FAILURE(leave());
}

// With the cursor tool a click over the overlay reaches the shared window
// below it, which becomes the active window; with the pencil the same
// pointer draws and the window gets nothing.
TEST_F(OrvoAnnotationCallRealPeer, CursorClicksThroughThePencilDraws) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(annotateTheSharedWindow(QStringLiteral("Cursor")));
    if (IsSkipped()) {
        return;
    }
    const QRect window = windowArea();
    const unsigned long shared = quadrants_->window();

    // The call's small window active first.
    ASSERT_NE(small_, 0u);
    ASSERT_TRUE(session_->activate(small_))
        << activeWindow() << " " << session_->describeWindows().toStdString();

    // A click in the blue quadrant, over the overlay.
    const QPoint blue = window.topLeft() + QPoint(window.width() / 4, window.height() * 3 / 4);
    qsizetype from = quadrants_->logSize();
    ASSERT_TRUE(clickAt(QRect(blue, QSize(1, 1))));
    EXPECT_TRUE(quadrants_->waitForPointer(
        QStringLiteral("press %1 %2").arg(blue.x() - window.x()).arg(blue.y() - window.y()),
        stepMs_, from))
        << session_->log(orvo::test::QuadrantWindow::program()).toStdString();
    EXPECT_TRUE(waitFor([&] { return activeWindow() == shared; })) << activeWindow();
    EXPECT_EQ(xdotoolsActiveWindow(), shared);

    // The pencil takes the same pointer: a stroke on the screen, no press
    // for the window.
    ASSERT_NO_FATAL_FAILURE(onThePalette(QStringLiteral("Pencil")));
    from = quadrants_->logSize();
    ASSERT_NO_FATAL_FAILURE(dragTheStroke(window));
    const std::vector<QPoint> points =
        mapped(strokePoints(window.size()), QRect(QPoint(0, 0), window.size()), window);
    QImage screen;
    EXPECT_TRUE(waitFor([&] {
        screen = session_->captureScreen();
        return orvo::test::showsAt(screen, points, kStrokeColour);
    })) << orvo::test::showsAt(screen, points, kStrokeColour).message();
    orvo::test::keepPicture(screen, QStringLiteral("annotation-screen-stroke"));
    EXPECT_FALSE(quadrants_->waitForPointer(QStringLiteral("press"), 1000, from));

    ASSERT_NO_FATAL_FAILURE(leave());
}

// A Save takes the shared window itself: another window over part of it
// on the screen is not in the picture.
TEST_F(OrvoAnnotationCallRealPeer, SaveLeavesOutAWindowOverTheSharedOne) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(annotateTheSharedWindow());
    if (IsSkipped()) {
        return;
    }
    const QRect window = windowArea();

    // An xterm over the yellow quadrant's middle, above the shared window.
    auto xterm =
        orvo::test::startXterm(*session_, {QStringLiteral("-T"), QStringLiteral("Cover"),
                                           QStringLiteral("-bg"), QStringLiteral("white")});
    const unsigned long cover = session_->waitForWindow(QStringLiteral("Cover"));
    ASSERT_NE(cover, 0u) << session_->log(QStringLiteral("unshare")).toStdString()
                         << session_->describeWindows().toStdString();
    const QRect covered(window.left() + 360, window.top() + 270, 240, 180);
    ASSERT_TRUE(
        xdotool(*session_, {"windowsize", QString::number(cover), QString::number(covered.width()),
                            QString::number(covered.height()), "windowmove", QString::number(cover),
                            QString::number(covered.left()), QString::number(covered.top()),
                            "windowraise", QString::number(cover)}));
    // The screen shows the xterm there, not the yellow below it.
    const QRect middle = covered.adjusted(40, 40, -40, -40);
    ASSERT_TRUE(waitFor([&] {
        return orvo::test::near(orvo::test::meanColour(session_->captureScreen(), middle),
                                0xffffffff, 40);
    })) << session_->describeWindows().toStdString();

    const QString png = QDir(pictures()).filePath(QStringLiteral("covered.png"));
    ASSERT_NO_FATAL_FAILURE(saveAs(png));
    const QImage saved(png);
    orvo::test::keepPicture(saved, QStringLiteral("annotation-covered"));
    EXPECT_EQ(saved.size(), window.size());
    EXPECT_TRUE(showsTheAnnotatedWindow(saved, false, {}));
    EXPECT_TRUE(
        orvo::test::near(orvo::test::meanColour(saved, middle.translated(-window.topLeft())),
                         kQuadrantColours.bottomRight, 10));

    xterm->terminate();
    xterm->waitForFinished(DesktopSession::kPatienceMs);
    ASSERT_NO_FATAL_FAILURE(leave());
}

// With a monitor shared, a Save takes that monitor: the quadrant window at
// its place there with the stroke, without the outline and the palette.
TEST_F(OrvoAnnotationCallRealPeer, SaveOfASharedMonitorShowsThatMonitor) {
    VELMORA_NET_ISOLATED(.veth = true);
    std::vector<QRect> monitors;
    orvo::test::SharingSetup options;
    options.window = QSize(400, 300);
    options.beforeStart = [&] {
        monitors = orvo::test::splitIntoMonitors(*session_);
        return QProcessEnvironment();
    };
    ASSERT_NO_FATAL_FAILURE(prepare(options));
    if (IsSkipped()) {
        return;
    }
    ASSERT_EQ(monitors.size(), 2u);
    const QRect right = monitors[1];
    ASSERT_NO_FATAL_FAILURE(send({audio()}));
    ASSERT_NO_FATAL_FAILURE(shareFromThePicker(
        QStringLiteral("Screens"), QStringLiteral("Screen 2"), QStringLiteral("Share screen")));
    // The window on monitor R, away from its edges, once the picker is gone.
    ASSERT_TRUE(waitFor([&] { return !shows(QStringLiteral("Screens")); })) << sharingLogs();
    ASSERT_NO_FATAL_FAILURE(moveTheWindowTo(right.topLeft() + QPoint(120, 300)));
    ASSERT_TRUE(waitForSharedWindow(DesktopSession::kPatienceMs)) << sharingLogs();
    ASSERT_NO_FATAL_FAILURE(annotate());
    ASSERT_NO_FATAL_FAILURE(onThePalette(QStringLiteral("Pencil")));
    const QRect window = windowArea();
    ASSERT_NO_FATAL_FAILURE(dragTheStroke(window));
    const QRect own(QPoint(0, 0), window.size());
    const std::vector<QPoint> points =
        mapped(strokePoints(window.size()), own, window.translated(-right.topLeft()));
    // Drawn on the screen first.
    const std::vector<QPoint> onScreen = mapped(strokePoints(window.size()), own, window);
    QImage screen;
    EXPECT_TRUE(waitFor([&] {
        screen = session_->captureScreen();
        return bool(orvo::test::showsAt(screen, onScreen, kStrokeColour));
    })) << orvo::test::showsAt(screen, onScreen, kStrokeColour).message();

    const QString png = QDir(pictures()).filePath(QStringLiteral("monitor.png"));
    ASSERT_NO_FATAL_FAILURE(saveAs(png));
    const QImage saved(png);
    orvo::test::keepPicture(saved, QStringLiteral("annotation-monitor"));
    EXPECT_EQ(saved.size(), right.size());
    EXPECT_TRUE(showsTheAnnotatedWindow(saved, true, points));
    EXPECT_EQ(orvo::test::boundsOf(saved, kQuadrantColours), window.translated(-right.topLeft()));

    ASSERT_NO_FATAL_FAILURE(leave());
}

// Without a compositing manager the overlay is shaped to its outline: the
// screen, as a grab of the root shows it, keeps the shared window visible
// inside the outline, annotation on or not.
TEST_F(OrvoAnnotationCallRealPeer, WithoutACompositorTheWindowShowsInsideTheOutline) {
    VELMORA_NET_ISOLATED(.veth = true);
    orvo::test::SharingSetup options;
    options.compositor = false;
    ASSERT_NO_FATAL_FAILURE(prepare(options));
    if (IsSkipped()) {
        return;
    }
    ASSERT_FALSE(orvo::test::compositorRunning(*session_));
    ASSERT_NO_FATAL_FAILURE(shareTheWindow());
    const QRect window = windowArea();
    // Two pixels outside each edge's middle.
    const std::vector<QPoint> ring = {
        {window.center().x(), window.top() - 3},
        {window.center().x(), window.bottom() + 3},
        {window.left() - 3, window.center().y()},
        {window.right() + 3, window.center().y()},
    };
    const QString file = QDir(pictures()).filePath(QStringLiteral("root.png"));
    QString error;
    QImage root;
    ASSERT_TRUE(waitFor([&] {
        root = orvo::test::grabScreenWithFfmpeg(*session_, file, &error);
        return !root.isNull() && orvo::test::showsAt(root, ring, kOutlineColour);
    })) << error.toStdString()
        << orvo::test::showsAt(root, ring, kOutlineColour).message();
    orvo::test::keepPicture(root, QStringLiteral("annotation-root"));
    EXPECT_TRUE(orvo::test::showsQuadrants(root, window, kQuadrantColours));

    ASSERT_NO_FATAL_FAILURE(annotate());
    ASSERT_NO_FATAL_FAILURE(onThePalette(QStringLiteral("Pencil")));
    const auto panel = extents(QStringLiteral("Pencil"));
    ASSERT_TRUE(panel);
    root = orvo::test::grabScreenWithFfmpeg(*session_, file, &error);
    orvo::test::keepPicture(root, QStringLiteral("annotation-root-drawing"));
    ASSERT_FALSE(root.isNull()) << error.toStdString();
    // The palette goes over the window's left edge.
    EXPECT_TRUE(orvo::test::showsAt(root, {ring[0], ring[1], ring[3]}, kOutlineColour));
    // Each quadrant's middle, right of the palette.
    const int x = std::max(panel->right() + 40, window.left() + 40);
    EXPECT_TRUE(orvo::test::showsAt(root, {{x, window.top() + 60}}, kQuadrantColours.topLeft));
    EXPECT_TRUE(
        orvo::test::showsAt(root, {{x, window.bottom() - 60}}, kQuadrantColours.bottomLeft));
    EXPECT_TRUE(
        orvo::test::showsQuadrants(root, window.adjusted(window.width() / 2, 0, 0, 0),
                                   {kQuadrantColours.topRight, kQuadrantColours.topRight,
                                    kQuadrantColours.bottomRight, kQuadrantColours.bottomRight}));

    ASSERT_NO_FATAL_FAILURE(leave());
}

}  // namespace
