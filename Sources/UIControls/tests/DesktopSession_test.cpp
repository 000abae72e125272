#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "DesktopSession.h"

namespace {

using orvo::test::DesktopSession;

// xlogo draws its black logo on white: the session finds its window by
// title where openbox placed it, at the size asked for, and reads both
// colours off the screen; once the program goes, so does the window.
TEST(DesktopSession, AProgramsWindowIsFoundMeasuredAndCaptured) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
        EXPECT_TRUE(QFileInfo(session.xdgFolder(name)).isDir()) << name;
    }
    EXPECT_EQ(QFileInfo(session.xdgFolder("XDG_RUNTIME_DIR")).permissions() & 0x0077, 0);

    auto logo = session.start("xlogo", {"-geometry", "200x150+40+30", "-fg", "black", "-bg",
                                        "white", "-title", "Logo Under Test"});
    ASSERT_EQ(logo->state(), QProcess::Running) << session.log("xlogo").toStdString();
    const unsigned long window = session.waitForWindow("Logo Under Test");
    ASSERT_NE(window, 0u) << session.log("xlogo").toStdString()
                          << "\nopenbox: " << session.log("openbox").toStdString() << "\nwindows:\n"
                          << session.describeWindows().toStdString();
    EXPECT_EQ(session.countWindows("Logo Under Test"), 1);
    const auto area = session.geometry(window);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->width, 200);
    EXPECT_EQ(area->height, 150);

    // The logo is drawn shortly after the window maps.
    int black = 0;
    int white = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage pixels = session.capture(window);
            black = white = 0;
            for (int y = 0; y < pixels.height(); ++y) {
                for (int x = 0; x < pixels.width(); ++x) {
                    const QRgb pixel = pixels.pixel(x, y);
                    black += pixel == qRgb(0, 0, 0);
                    white += pixel == qRgb(255, 255, 255);
                }
            }
            return black > 1000 && white > 1000;
        },
        DesktopSession::kPatienceMs))
        << black << " black, " << white << " white";
    EXPECT_EQ(black + white, 200 * 150);
    EXPECT_TRUE(DesktopSession::showsContent(session.capture(window)));

    // Resized by another client: the wait wakes on the new size.
    QProcess tool;
    tool.setProcessEnvironment(session.environment());
    tool.start("xdotool", {"windowsize", QString::number(window), "320", "240"});
    ASSERT_TRUE(tool.waitForFinished(DesktopSession::kPatienceMs));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const auto resized = session.waitForGeometry(
        window, [](const auto& now) { return now.width == 320 && now.height == 240; });
    EXPECT_TRUE(resized.has_value()) << session.describeWindows().toStdString();
    EXPECT_FALSE(session.waitForGeometry(
        window, [](const auto& now) { return now.width == 200; }, 300));

    logo->terminate();
    ASSERT_TRUE(logo->waitForFinished(DesktopSession::kPatienceMs));
    EXPECT_TRUE(session.waitForNoWindow("Logo Under Test"));
}

// A window reaching past the screen's edge (a program sized it so) is
// captured where the screen shows it: its part on the screen.
TEST(DesktopSession, AWindowPastTheScreensEdgeIsCapturedWhereItShows) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    auto logo = session.start("xlogo", {"-geometry", "200x150+40+30", "-fg", "black", "-bg",
                                        "white", "-title", "Logo Past The Edge"});
    const unsigned long window = session.waitForWindow("Logo Past The Edge");
    ASSERT_NE(window, 0u) << session.log("xlogo").toStdString();
    QProcess tool;
    tool.setProcessEnvironment(session.environment());
    tool.start("xdotool", {"windowmove", QString::number(window), "1180", "900"});
    ASSERT_TRUE(tool.waitForFinished(DesktopSession::kPatienceMs));
    const auto moved = session.waitForGeometry(window, [](const auto& now) {
        return now.x + now.width > 1280 && now.y + now.height > 1024;
    });
    ASSERT_TRUE(moved.has_value()) << session.describeWindows().toStdString();
    QImage pixels;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            pixels = session.capture(window);
            return !pixels.isNull() && DesktopSession::showsContent(pixels);
        },
        DesktopSession::kPatienceMs));
    ASSERT_FALSE(pixels.isNull());
    EXPECT_EQ(pixels.width(), 1280 - moved->x);
    EXPECT_EQ(pixels.height(), 1024 - moved->y);
    // The same pixels as the screen's there.
    const QImage screen = session.captureScreen();
    EXPECT_EQ(pixels, screen.copy(moved->x, moved->y, pixels.width(), pixels.height()));
    logo->terminate();
    ASSERT_TRUE(logo->waitForFinished(DesktopSession::kPatienceMs));
}

// A wait ends at its bound even while events never stop coming (here a
// property of the root changed over and over by another client).
TEST(DesktopSession, AWaitEndsAtItsBoundThroughAStormOfEvents) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    std::atomic<bool> stop{false};
    std::thread storm([&] {
        ::Display* display = XOpenDisplay(session.display().toLocal8Bit().constData());
        if (display == nullptr) {
            return;
        }
        const Atom property = XInternAtom(display, "ORVO_TEST_STORM", False);
        for (long i = 0; !stop.load(); ++i) {
            XChangeProperty(display, DefaultRootWindow(display), property, XA_INTEGER, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&i), 1);
            if (i % 64 == 0) {
                XSync(display, False);
            }
        }
        XCloseDisplay(display);
    });
    auto waited =
        std::async(std::launch::async, [&] { return session.waitForWindow("Never Shown", 300); });
    const bool ended = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    stop.store(true);
    storm.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(waited.get(), 0u);
}

}  // namespace
