// A window shown before its video surface comes keeps its X window on a
// private desktop: the surface joins the window the X server already
// shows, under the same id, and its picture paints there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdint>
#include <cstring>
#include <iostream>

#include <PixelRules.h>
#include "Call/HVNDisplayedView.h"
#include "DesktopSession.h"
#include "VideoLayerProbe.h"

namespace orvo {
namespace {

using orvo::test::DesktopSession;

constexpr const char* kTitle = "Video surface window";
constexpr QSize kSize(320, 240);

// Run by the test below on its desktop (the xcb platform): the window,
// readied as the main window is, shows; then a surface joins it and shows a
// red picture. It logs the window's id at both steps and stays until ended.
TEST(VideoSurfaceWindow, DISABLED_OnTheDesktop) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(HVNDisplayedView::platformHasOpenGL());
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(kTitle));
    window.setFixedSize(kSize);
    HVNDisplayedView::readyWindowForSurfaces(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::cout << "shown " << window.winId() << std::endl;

    auto* surface = new HVNDisplayedView(&window);
    surface->setGeometry(window.rect());
    surface->show();
    ASSERT_NE(surface->canvas(), nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return surface->canvas()->isValid(); }, DesktopSession::kPatienceMs));
    zor::medialib::test::VideoLayerProbe probe;
    surface->videoView()->AttachLayer(probe.layer());
    probe.Start();
    const std::uint8_t red[4] = {0xff, 0, 0, 0xff};
    std::uint32_t pixel;
    std::memcpy(&pixel, red, sizeof pixel);
    QSignalSpy swapped(surface->canvas(), &QOpenGLWidget::frameSwapped);
    probe.RenderPicture(8, 6, pixel);
    ASSERT_TRUE(swapped.wait(DesktopSession::kPatienceMs));
    std::cout << "painted " << window.winId() << std::endl;
    QTest::qWait(DesktopSession::kPatienceMs);
}

TEST(VideoSurfaceWindow, KeepsItsXWindowWhenASurfaceComesAfterItShows) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const QString self = QCoreApplication::applicationFilePath();
    auto child = session.start(
        self, {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=VideoSurfaceWindow.DISABLED_*")});
    struct Ending {
        QProcess& process;
        ~Ending() {
            process.kill();
            process.waitForFinished(DesktopSession::kPatienceMs);
        }
    } ending{*child};
    const auto log = [&] {
        return session.log(self).toStdString() + session.describeWindows().toStdString();
    };

    const unsigned long shown = session.waitForWindow(QString::fromLatin1(kTitle));
    ASSERT_NE(shown, 0u) << log();
    ASSERT_TRUE(session.waitForLog(self, QStringLiteral("painted "))) << log();
    // The program's own ids: the one it showed, the one it holds now.
    for (const char* step : {"shown", "painted"}) {
        const QRegularExpression line(QStringLiteral("^%1 (\\d+)$").arg(QLatin1String(step)),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch logged = line.match(session.log(self));
        ASSERT_TRUE(logged.hasMatch()) << step << "\n" << log();
        EXPECT_EQ(logged.captured(1).toULong(), shown) << step << "\n" << log();
    }
    EXPECT_EQ(session.countWindows(QString::fromLatin1(kTitle)), 1) << log();

    // The surface's picture on the screen, in the window shown first.
    QImage pixels;
    const QRectF inside(8, 8, kSize.width() - 16, kSize.height() - 16);
    QDeadlineTimer deadline(DesktopSession::kPatienceMs);
    do {
        pixels = session.capture(shown);
        if (!pixels.isNull() && zvcontrols::test::regionIs(pixels, inside, Qt::red)) {
            break;
        }
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    ASSERT_FALSE(pixels.isNull()) << log();
    session.keepCapture(shown, QStringLiteral("video-surface-window"));
    EXPECT_TRUE(zvcontrols::test::regionIs(pixels, inside, Qt::red)) << log();
}

}  // namespace
}  // namespace orvo
