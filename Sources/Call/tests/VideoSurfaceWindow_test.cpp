// A window shown before its video surface comes keeps its X window on a
// private desktop: the surface joins the window the X server already
// shows, under the same id, and its picture paints there. The GL driver
// and its threads come with the first surface, not with the window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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

// Whether this process maps a Mesa GL driver (its DRI driver or GLX vendor
// library), and how many of its threads are Mesa's rasterizer threads.
struct GlDriverUse {
    bool mapped = false;
    int rasterizers = 0;
};
GlDriverUse glDriverUse() {
    GlDriverUse use;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        const QByteArray text = maps.readAll();
        use.mapped = text.contains("/dri/") || text.contains("libGLX_mesa");
    }
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("llvmpipe")) {
            ++use.rasterizers;
        }
    }
    return use;
}

// Run by the test below on its desktop (the xcb platform): the window
// shows; then a surface joins it and shows a red picture. It logs the
// window's id and its GL driver use at both steps and stays until ended.
TEST(VideoSurfaceWindow, DISABLED_OnTheDesktop) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(kTitle));
    window.setFixedSize(kSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const GlDriverUse before = glDriverUse();
    std::cout << "shown " << window.winId() << "\ndriver " << before.mapped << " "
              << before.rasterizers << std::endl;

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
    QSignalSpy swapped(surface->canvas(), &DisplayedViewCanvas::frameSwapped);
    probe.RenderPicture(8, 6, pixel);
    ASSERT_TRUE(swapped.wait(DesktopSession::kPatienceMs));
    std::cout << "painted " << window.winId() << "\nafter " << glDriverUse().mapped << std::endl;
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
    // No GL driver, and none of its threads, until the surface came; then
    // the driver.
    EXPECT_TRUE(session.log(self).contains(QStringLiteral("\ndriver 0 0\n"))) << log();
    EXPECT_TRUE(session.log(self).contains(QStringLiteral("\nafter 1\n"))) << log();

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
