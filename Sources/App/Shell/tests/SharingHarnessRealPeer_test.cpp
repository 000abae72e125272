// The sharing tests' support against its real peers: the quadrant window
// on a private desktop, ffmpeg receiving slides and grabbing the screen,
// xdg-email reaching the session's mail handler.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "Compositor.h"
#include "DesktopActions.h"
#include "DesktopSession.h"
#include "FfmpegRtpSender.h"
#include "FrameCheck.h"
#include "IsolatedNetwork.h"
#include "MailtoHandler.h"
#include "OrvoProgramFixture.h"
#include "QuadrantWindow.h"
#include "ScreenGrab.h"
#include "SlidesReceiver.h"

namespace orvo::test {
namespace {

// Runs each sharing helper against real processes and judges it mainly by what comes back:
// captured pixels, window geometry, logged pointer events, PNG frames or a mail request. Tests
// that need a desktop open their own DesktopSession and skip if it is not ok, while a helper that
// fails to start on a working desktop fails the test. The picture checks pass 0 as their last
// argument for pictures taken straight from the screen, and use the default or 40 for frames that
// came over RTP. The tests share no state beyond constants and small functions, so they can run in
// any order.
constexpr QRgb kOutline = 0xff00a07a;
// Like kOutline, a colour the sent mosaic does not contain; both serve only to show that noPixelOf
// finds neither in a received frame.
constexpr QRgb kPanel = 0xff313c4e;

// QRect's right and bottom edges are inclusive: a window 400 wide at x 210 ends at column 609, not
// 610. Comparisons with boundsOf therefore need both sides to be QRects.
QRect areaOf(const DesktopSession::Geometry& g) {
    return {g.x, g.y, g.width, g.height};
}

TEST(QuadrantWindowRealPeer, ShowsItsQuadrantsUnderItsTitleAndSize) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    QuadrantWindow first(session, QStringLiteral("Quadrants one"), QSize(480, 360));
    ASSERT_TRUE(first.ok()) << first.why().toStdString();
    // The second window opens while the first is still there, so the lookup by title below has two
    // candidates to tell apart.
    QuadrantWindow second(session, QStringLiteral("Quadrants two"), QSize(300, 200));
    ASSERT_TRUE(second.ok()) << second.why().toStdString();
    EXPECT_NE(first.window(), second.window());
    EXPECT_EQ(QuadrantWindow::find(session, QStringLiteral("Quadrants two"), 1000),
              second.window());

    for (const QuadrantWindow* window : {&first, &second}) {
        const auto geometry = session.geometry(window->window());
        ASSERT_TRUE(geometry);
        const QImage shown = session.capture(window->window());
        ASSERT_FALSE(shown.isNull()) << session.describeWindows().toStdString();
        EXPECT_EQ(shown.size(), QSize(geometry->width, geometry->height));
        EXPECT_TRUE(showsQuadrants(shown, shown.rect(), kQuadrantColours, 0));
        // The quadrant colours have to reach all four edges of the capture; a border of another
        // colour would shrink these bounds.
        EXPECT_EQ(boundsOf(shown, kQuadrantColours, 0), shown.rect());
    }
    // The loop only compared each capture with the window's reported geometry; these lines tie
    // that geometry to the sizes asked for.
    EXPECT_EQ(session.geometry(first.window())->width, 480);
    EXPECT_EQ(session.geometry(first.window())->height, 360);
    EXPECT_EQ(session.geometry(second.window())->width, 300);
    EXPECT_EQ(session.geometry(second.window())->height, 200);
}

TEST(QuadrantWindowRealPeer, ReportsAPointerDragAtItsPoints) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    QuadrantWindow window(session, QStringLiteral("Quadrants"), QSize(400, 300));
    ASSERT_TRUE(window.ok()) << window.why().toStdString();
    const auto g = session.geometry(window.window());
    ASSERT_TRUE(g);
    std::vector<QPoint> stroke;
    for (int i = 0; i < 5; ++i) {
        // xdotool takes screen coordinates, so the window's origin is added. Relative to the
        // window the stroke runs from (20, 30) to (20 + 40 * 4, 30 + 10 * 4) = (180, 70), which
        // are the points the window must report for press and release.
        stroke.emplace_back(g->x + 20 + 40 * i, g->y + 30 + 10 * i);
    }
    ASSERT_TRUE(dragPointer(session, stroke));
    EXPECT_TRUE(window.waitForPointer(QStringLiteral("press 20 30"), DesktopSession::kPatienceMs))
        << session.log(QuadrantWindow::program()).toStdString();
    // Moves in between may merge (the toolkit compresses pointer motion).
    EXPECT_TRUE(window.waitForPointer(QStringLiteral("move"), DesktopSession::kPatienceMs))
        << session.log(QuadrantWindow::program()).toStdString();
    EXPECT_TRUE(
        window.waitForPointer(QStringLiteral("release 180 70"), DesktopSession::kPatienceMs))
        << session.log(QuadrantWindow::program()).toStdString();
    // A click later reports after what came before.
    const qsizetype before = window.logSize();
    ASSERT_TRUE(xdotool(session, {"mousemove", QString::number(g->x + 300),
                                  QString::number(g->y + 200), "click", "1"}));
    // With `before` as the starting point, only what was logged after the drag can match.
    EXPECT_TRUE(window.waitForPointer(QStringLiteral("press 300 200"), DesktopSession::kPatienceMs,
                                      before));
    // No waiting is needed, since the later press has already been logged. The drag's press at 20
    // 30 lies ahead of `before`, so finding it here would mean the starting point is ignored.
    EXPECT_FALSE(window.waitForPointer(QStringLiteral("press 20 30"), 0, before));
}

TEST(ScreenGrabRealPeer, ShowsTheQuadrantWindowWhereItIs) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    QuadrantWindow window(session, QStringLiteral("Quadrants"), QSize(400, 300));
    ASSERT_TRUE(window.ok()) << window.why().toStdString();
    ASSERT_TRUE(xdotool(session, {"windowmove", QString::number(window.window()), "210", "170"}));
    // The window manager's frame can push the contents right of and below the requested point, so
    // any position from (210, 170) on is accepted. The checks below use the geometry returned
    // here, not the requested numbers.
    const auto moved = session.waitForGeometry(
        window.window(),
        [](const DesktopSession::Geometry& g) { return g.x >= 210 && g.y >= 170; });
    ASSERT_TRUE(moved) << session.describeWindows().toStdString();

    QTemporaryDir folder;
    QString error;
    const QImage screen =
        grabScreenWithFfmpeg(session, folder.filePath(QStringLiteral("root.png")), &error);
    ASSERT_FALSE(screen.isNull()) << error.toStdString();
    keepPicture(screen, QStringLiteral("screen-grab"));
    EXPECT_EQ(screen.size(), QSize(1280, 1024));
    const QRect area = areaOf(*moved);
    EXPECT_TRUE(showsQuadrants(screen, area, kQuadrantColours, 0));
    // The bounds must match to the pixel, so a grab shifted by a single column or row against the
    // reported geometry fails.
    EXPECT_EQ(boundsOf(screen, kQuadrantColours, 0), area);
    // The rest of the screen: the root and openbox's frame.
    EXPECT_TRUE(showsAt(screen, {{5, 5}, {1270, 1010}}, DesktopSession::kRootColour, 0));
}

// A mosaic of the quadrant colours, as a shared window arrives, with a
// stroke of the pencil's colour 6 pixels wide across its red quadrant.
QString quadrantMosaicWithStroke() {
    // Four 320x180 tiles, red and green above blue and yellow, make up the 640x360 picture the
    // receiver test expects.
    QString graph = mosaicSource({{0, 0, 320, 180, "0xFF0000"},
                                  {320, 0, 320, 180, "0x00FF00"},
                                  {0, 180, 320, 180, "0x0000FF"},
                                  {320, 180, 320, 180, "0xFFFF00"}});
    // The mosaic's output label becomes [m], which feeds drawbox, and drawbox's result takes over
    // the name [out0], so whoever maps [out0] gets the picture with the stroke. The box covers
    // columns 40 to 279 and rows 80 to 85, well inside the red tile.
    graph.replace(QStringLiteral("[out0]"),
                  QStringLiteral("[m];[m]drawbox=x=40:y=80:w=240:h=6:color=0xFF3C0B:t=fill[out0]"));
    return graph;
}

// The drawbox colour 0xFF3C0B with full alpha; the two must change together.
constexpr QRgb kStroke = 0xffff3c0b;

TEST(SlidesReceiverRealPeer, WritesTheReceivedPictureAsPngFrames) {
    VELMORA_NET_ISOLATED();
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    QTemporaryDir folder;
    // The address, 6004 and 96 are repeated in the sender's stream below and have to stay the same
    // in both places.
    SlidesReceiver receiver(folder.path(), {QStringLiteral("127.0.0.1"), 6004, 96, 60, 4});
    ASSERT_TRUE(receiver.started()) << receiver.log().toStdString();
    const auto sender = sendRtp(
        session,
        {RtpStream{quadrantMosaicWithStroke(), true, 96, 7004, QStringLiteral("127.0.0.1:6004")}},
        QStringLiteral("127.0.0.1"), 30);
    // If ffmpeg has already quit, the test stops here with its log instead of waiting in vain for
    // a frame.
    ASSERT_EQ(sender->state(), QProcess::Running) << session.log("ffmpeg").toStdString();

    // Early frames may not yet show the full picture, so the wait goes on until one has all four
    // quadrants; its index is the base for the later frame.
    const auto first = receiver.waitForFrame(
        [](const QImage& frame) {
            return static_cast<bool>(showsQuadrants(frame, frame.rect(), kQuadrantColours));
        },
        DesktopSession::kPatienceMs);
    ASSERT_TRUE(first) << receiver.log().toStdString() << session.log("ffmpeg").toStdString();
    // Frames keep coming, each a complete picture.
    const auto later = receiver.waitForFrame([](const QImage&) { return true; },
                                             DesktopSession::kPatienceMs, *first + 4);
    ASSERT_TRUE(later) << receiver.log().toStdString();
    std::vector<QPoint> stroke;
    std::vector<QPoint> belowIt;
    for (int i = 0; i < 5; ++i) {
        // The points are at x 60, 110, 160, 210 and 260. Row 83 lies within the stroke's rows 80
        // to 85; row 120 is below the stroke but still in the red tile, which ends at row 179.
        stroke.emplace_back(60 + 50 * i, 83);
        belowIt.emplace_back(60 + 50 * i, 120);
    }
    for (int index : {*first, *later}) {
        const QImage frame = receiver.frame(index);
        keepPicture(frame, QStringLiteral("slides-frame-%1").arg(index));
        EXPECT_EQ(frame.size(), QSize(640, 360));
        EXPECT_TRUE(showsQuadrants(frame, frame.rect(), kQuadrantColours));
        EXPECT_TRUE(showsAt(frame, stroke, kStroke));
        EXPECT_TRUE(showsAt(frame, belowIt, kQuadrantColours.topLeft));
        // The opposite case: at (160, 120) the picture is red, so showsAt has to tell the stroke's
        // colour from the quadrant's.
        EXPECT_FALSE(showsAt(frame, {belowIt[2]}, kStroke));
        // The stroke ends at column 279, so the right half, from column 320 on, must hold none of
        // its colour.
        EXPECT_TRUE(noPixelOf(frame, kStroke, 40, QRect(320, 0, 320, 360)));
        EXPECT_TRUE(noPixelOf(frame, kOutline, 40));
        EXPECT_TRUE(noPixelOf(frame, kPanel, 40));
        // (500, 60) is in the green tile, so asking for red there must fail; (500, 300) is in the
        // yellow one.
        EXPECT_FALSE(showsAt(frame, {{500, 60}}, kQuadrantColours.topLeft));
        EXPECT_TRUE(showsAt(frame, {{500, 300}}, kQuadrantColours.bottomRight));
    }
}

TEST(SlidesReceiverRealPeer, EndsWithinItsBoundWithoutAStream) {
    VELMORA_NET_ISOLATED();
    QTemporaryDir folder;
    QElapsedTimer took;
    // Started before the receiver is built, so the time measured includes its start.
    took.start();
    SlidesReceiver receiver(folder.path(), {QStringLiteral("127.0.0.1"), 6004, 96, 3, 4});
    ASSERT_TRUE(receiver.started()) << receiver.log().toStdString();
    // Nothing sends here. The wait must end because the receiver does, not because its own 30000
    // ms run out; the elapsed time below tells the two apart.
    EXPECT_FALSE(receiver.waitForFrame([](const QImage&) { return true; }, 30000));
    EXPECT_FALSE(receiver.running());
    EXPECT_LT(took.elapsed(), 30000);
    EXPECT_TRUE(receiver.frames().isEmpty());
}

TEST(SlidesReceiverRealPeer, StartsWithoutTheFramesOfAnEarlierOne) {
    VELMORA_NET_ISOLATED();
    QTemporaryDir folder;
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("frames"))));
    QImage earlier(4, 4, QImage::Format_RGB32);
    earlier.fill(Qt::red);
    // A leftover in the place and naming pattern of a received frame, written before the receiver
    // is built.
    ASSERT_TRUE(earlier.save(folder.filePath(QStringLiteral("frames/frame-000007.png"))));
    SlidesReceiver receiver(folder.path(), {QStringLiteral("127.0.0.1"), 6004, 96, 2, 4});
    EXPECT_TRUE(receiver.frames().isEmpty());
    // The condition accepts any picture, so the leftover would satisfy it at once if it still
    // counted.
    EXPECT_FALSE(receiver.waitForFrame([](const QImage&) { return true; }, 100));
}

TEST(CompositorRealPeer, OwnsTheScreenWhileItRuns) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    EXPECT_FALSE(compositorRunning(session));
    // Opened before the compositor starts, so the test covers a window that was already on the
    // screen.
    QuadrantWindow window(session, QStringLiteral("Quadrants"), QSize(320, 240));
    ASSERT_TRUE(window.ok()) << window.why().toStdString();
    {
        Compositor compositor(session);
        ASSERT_TRUE(compositor.ok()) << compositor.why().toStdString();
        EXPECT_TRUE(compositorRunning(session));
        // Composited, the window shows as before.
        EXPECT_TRUE(session.waitForContent(window.window()));
        const QImage shown = session.capture(window.window());
        EXPECT_TRUE(showsQuadrants(shown, shown.rect(), kQuadrantColours, 0));
    }
    // The compositor went out of scope at the closing brace. This check does not wait, so the
    // destructor may return only once the screen has no owner.
    EXPECT_FALSE(compositorRunning(session));
}

TEST(DesktopMonitorsRealPeer, SplitsTheScreenIntoLeftAndRightHalves) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const std::vector<QRect> monitors = splitIntoMonitors(session);
    // The 1280 pixel wide screen gives two halves of 640, the right one starting at x 640; both
    // keep the full height of 1024.
    ASSERT_EQ(monitors, (std::vector<QRect>{QRect(0, 0, 640, 1024), QRect(640, 0, 640, 1024)}));
    EXPECT_EQ(listMonitors(session), (std::vector<QString>{QStringLiteral("L 0 0 640 1024"),
                                                           QStringLiteral("R 640 0 640 1024")}));
}

TEST(MailtoHandlerRealPeer, XdgEmailReachesItWithTheSubjectAndTheAttachment) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    MailtoHandler handler(session);
    ASSERT_TRUE(handler.ok()) << handler.why().toStdString();
    // The space in the name makes the path go through xdg-email's quoting and the URL's encoding,
    // and it must come out unchanged.
    const QString picture = QDir(session.home()).filePath(QStringLiteral("Annotation 1.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The file must exist before the comparison below, as canonicalFilePath returns an empty
    // string for a missing one.
    ASSERT_TRUE(image.save(picture));

    QProcess email;
    QProcessEnvironment environment = session.environment();
    // Inserted after the session's own variables, so the handler's values win where a name occurs
    // in both.
    environment.insert(MailtoHandler::environment());
    email.setProcessEnvironment(environment);
    // Error output joins standard output, so the readAll in the failure messages shows both.
    email.setProcessChannelMode(QProcess::MergedChannels);
    email.start(QStringLiteral("xdg-email"),
                {QStringLiteral("--subject"), QStringLiteral("Annotation with Orvo"),
                 QStringLiteral("--attach"), picture});
    ASSERT_TRUE(email.waitForFinished(DesktopSession::kPatienceMs));
    EXPECT_EQ(email.exitCode(), 0) << email.readAll().toStdString();

    const auto request = handler.waitForRequest(DesktopSession::kPatienceMs);
    ASSERT_TRUE(request) << email.readAll().toStdString();
    EXPECT_EQ(request->subject, QStringLiteral("Annotation with Orvo"))
        << request->url.toStdString();
    // The expected path has its symbolic links resolved, so the comparison also holds if the
    // session's home is reached through one.
    EXPECT_EQ(request->attachments, QStringList{QFileInfo(picture).canonicalFilePath()})
        << request->url.toStdString();
    EXPECT_TRUE(request->to.isEmpty());
    // One xdg-email call must produce exactly one request, not a second delivery of the same mail.
    EXPECT_EQ(handler.requests().size(), 1u);
}

}  // namespace
}  // namespace orvo::test
