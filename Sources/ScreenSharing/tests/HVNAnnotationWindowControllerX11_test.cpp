// The overlay on a real desktop: Xvfb and openbox (DesktopSession), xterm
// windows moved and minimised by xdotool, monitors made by xrandr, with and
// without xcompmgr. Each case runs in a child of this program on the
// session (the xcb platform) and checks there; its checks' time is a
// ManualAppClock, real time only bounds the waits for X.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <zor/medialib/X11Connection.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <PixelRules.h>
#include <unistd.h>

#include "Annotation/HVNAnnotationPanel.h"
#include "Annotation/HVNAnnotationToolView.h"
#include "Annotation/HVNAnnotationToolViewController.h"
#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "BridgeTestEngine.h"
#include "Call/CallSessionController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "DesktopSession.h"
#include "FakeEngineMeeting.h"
#include "ScreenSharing/HVNAnnotationSharedWindow.h"
#include "ScreenSharing/HVNAnnotationWindowController.h"
#include "ScreenSharing/ScreenSharingController.h"
#include "ScreenSharing/WindowListMonitor.h"
#include "ScreenSharing/tests/DesktopChild.h"
#include "TestFiles.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopSession;
using zor::screencapturelib::x11::Connection;
using zor::screencapturelib::x11::Rect;

// The real-time limit of one wait for X or a process. The overlay's own timing runs on the manual
// clock and does not depend on it.
constexpr int kWaitMs = DesktopSession::kPatienceMs;
const QColor kGreen(0x00, 0xA0, 0x7A);
const QColor kRed(0xFF, 0x00, 0x00);

// Narrows the connection's coordinates and sizes to int, so they can be compared with Qt's
// rectangles.
QRect ToQRect(const Rect& r) {
    return QRect(int(r.x), int(r.y), int(r.width), int(r.height));
}

// What the child sees of its desktop, through a connection of its own.
class Desk {
public:
    // The connection may be null, so ok() has to be checked before anything else here is used. The
    // fixture does this in SetUp.
    Desk() : probe_(Connection::Open()) {}
    ~Desk() {
        // Ends the programs started for the case, waiting for each, before the members and with
        // them the connection go.
        for (auto& p : processes_) {
            p->kill();
            p->waitForFinished(kWaitMs);
        }
    }

    bool ok() const { return probe_ != nullptr; }
    Connection& probe() { return *probe_; }

    // Runs a shell command and returns its output, error text included. A non-zero status marks
    // the test as failed but does not stop it, so callers still get whatever was printed.
    std::string tool(const std::string& command) {
        auto r = zor::test::RunTool(command + " 2>&1", 30);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
        return r.output;
    }

    // Desk keeps ownership. The returned pointer stays good when more processes are added, since
    // the vector holds them by unique_ptr. The program's output is forwarded, so it ends up in the
    // child's log.
    QProcess* start(const QString& program, const QStringList& arguments) {
        processes_.push_back(std::make_unique<QProcess>());
        QProcess* p = processes_.back().get();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(program, arguments);
        EXPECT_TRUE(p->waitForStarted(kWaitMs)) << program.toStdString();
        return p;
    }

    // A red xterm titled `title` managed by openbox; 0 when none came.
    unsigned long redXterm(const QString& title, const QString& geometry) {
        // Background, text and cursor are all red, so the client area is one plain colour and its
        // share of red pixels can be measured.
        start(QStringLiteral("xterm"),
              {QStringLiteral("-T"), title, QStringLiteral("-geometry"), geometry,
               QStringLiteral("-bg"), QStringLiteral("red"), QStringLiteral("-fg"),
               QStringLiteral("red"), QStringLiteral("-cr"), QStringLiteral("red")});
        // Stays 0 when the wait runs out. The window is recognised by its title alone, so the
        // title must be unique on the desktop, and it must be on screen to count.
        unsigned long found = 0;
        waitFor([&] {
            for (unsigned long id : probe_->TopLevelsFrontToBack()) {
                auto info = probe_->Window(id);
                if (info && info->name == title.toStdString() && probe_->IsOnScreen(id)) {
                    found = id;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    QRect bounds(unsigned long id) {
        // A window whose geometry cannot be read gives the empty rectangle, which matches no
        // expected frame.
        auto g = probe_->Geometry(id);
        return g ? ToQRect(g->bounds) : QRect();
    }
    bool viewable(unsigned long id) {
        auto g = probe_->Geometry(id);
        return g && g->viewable;
    }

    // xwininfo's absolute place and size of the window.
    QRect xwininfo(unsigned long id) {
        // A second reading, by another program, to compare with the probe's. A value whose line
        // does not appear stays 0.
        std::istringstream in(tool("xwininfo -id " + std::to_string(id)));
        std::string line;
        int x = 0, y = 0, w = 0, h = 0;
        // Takes the number after the first colon of a line; stoi skips the blanks in front of it.
        auto value = [](const std::string& l) { return std::stoi(l.substr(l.find(':') + 1)); };
        while (std::getline(in, line)) {
            if (line.find("Absolute upper-left X:") != std::string::npos)
                x = value(line);
            if (line.find("Absolute upper-left Y:") != std::string::npos)
                y = value(line);
            if (line.find("  Width:") != std::string::npos)
                w = value(line);
            if (line.find("  Height:") != std::string::npos)
                h = value(line);
        }
        return QRect(x, y, w, h);
    }

    // Front to back index of a managed window, -1 when not listed.
    int stackIndex(unsigned long id) {
        // Index 0 is the front. An overlay directly above its target therefore has an index one
        // less than the target's, the comparison the cases make.
        auto list = probe_->TopLevelsFrontToBack();
        auto it = std::find(list.begin(), list.end(), id);
        return it == list.end() ? -1 : int(it - list.begin());
    }

    std::vector<std::uint32_t> netWmState(unsigned long id) {
        // A window without the property gives an empty list, so looking for a state in it simply
        // fails to find one.
        auto value = probe_->Property(id, probe_->InternAtom("_NET_WM_STATE"), 64);
        return value ? value->items : std::vector<std::uint32_t>();
    }

    // The root's pixels of `area` as the screen shows them (the xcb
    // platform's XGetImage of the root), within one monitor.
    QImage grab(const QRect& area) {
        // grabWindow takes coordinates relative to its screen. With a screen that begins at x 960,
        // an area at x 960 is therefore read from x 0.
        QScreen* screen = QGuiApplication::screenAt(area.center());
        if (!screen) {
            screen = QGuiApplication::primaryScreen();
        }
        const QPoint origin = screen->geometry().topLeft();
        return screen
            ->grabWindow(0, area.x() - origin.x(), area.y() - origin.y(), area.width(),
                         area.height())
            .toImage();
    }

    template <class Predicate>
    bool waitFor(Predicate done) {
        // Runs the event loop between tries, so Qt can handle events from X during the wait.
        // Returns false when the time runs out.
        return QTest::qWaitFor(done, kWaitMs);
    }

private:
    std::unique_ptr<Connection> probe_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

void Keep(const QImage& image, const char* name) {
    // Saves a picture only when the variable names a folder. Without it, or with an empty value,
    // the tests run the same and write nothing.
    if (const char* folder = std::getenv("ORVO_DESKTOP_SHOTS"); folder && *folder) {
        image.save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
    }
}

// The cases need the xcb platform and a desktop they may rearrange, so they are disabled in a
// plain run and started by the wrappers at the end of the file.
class OverlayOnDesktopRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(desk_.ok());
    }

    // A window overlay around `target`, tracking, shown at its place.
    std::unique_ptr<HVNAnnotationWindowController> overlayAround(unsigned long target) {
        // Shows before tracking, as the number of the overlay is that of its native window and is
        // read right after.
        auto controller = HVNAnnotationWindowController::forWindow(clock_, qint64(target));
        controller->showWindow();
        controller->startTargetTracking();
        const unsigned long overlay = controller->overlayWindowNumber();
        EXPECT_NE(overlay, 0u);
        // Where the engine's capture finds it: our process, its title.
        auto info = desk_.probe().Window(overlay);
        EXPECT_TRUE(info && info->name == "Annotation-Editor" && info->pid == ::getpid());
        // Five more on each side, so a window of 400x300 has an overlay of 410x310. It is computed
        // once, so the target must be at rest while the wait runs.
        const QRect expected = desk_.bounds(target).adjusted(-5, -5, 5, 5);
        // The window manager maps, places and stacks at its own pace, so the three conditions are
        // polled until they hold together.
        EXPECT_TRUE(desk_.waitFor([&] {
            return desk_.viewable(overlay) && desk_.bounds(overlay) == expected &&
                   desk_.stackIndex(overlay) + 1 == desk_.stackIndex(target);
        })) << "overlay at "
            << desk_.bounds(overlay).x() << "," << desk_.bounds(overlay).y();
        return controller;
    }

    // The clock is declared first and so outlives the desk. The controllers are locals of the test
    // bodies and go before both.
    ManualAppClock clock_;
    Desk desk_;
};

TEST_F(OverlayOnDesktopRealPeer, DISABLED_MinimizingHidesAtTheNextCheckAndRestoringShowsAbove) {
    const unsigned long xterm =
        desk_.redXterm(QStringLiteral("Shared xterm"), QStringLiteral("60x20+300+200"));
    ASSERT_NE(xterm, 0u);
    auto controller = overlayAround(xterm);
    const unsigned long overlay = controller->overlayWindowNumber();

    // Raised over the overlay, the window at rest gets it back on top at the
    // next check.
    desk_.tool("xdotool windowraise " + std::to_string(xterm));
    ASSERT_TRUE(desk_.waitFor([&] { return desk_.stackIndex(xterm) == 0; }));
    // One check of the overlay's timer. The wait above comes first because the check must already
    // find the new stacking on the server.
    clock_.advance(100ms);
    EXPECT_TRUE(desk_.waitFor([&] {
        return desk_.stackIndex(overlay) + 1 == desk_.stackIndex(xterm);
    })) << desk_.stackIndex(overlay)
        << " " << desk_.stackIndex(xterm);

    desk_.tool("xdotool windowminimize " + std::to_string(xterm));
    // The manual clock stands still meanwhile, so no check can run between the request and its
    // effect. The next advance is exactly the first check that sees the window gone.
    ASSERT_TRUE(desk_.waitFor([&] { return !desk_.probe().IsOnScreen(xterm); }));
    clock_.advance(100ms);
    EXPECT_TRUE(controller->isTargetWindowMinimized());
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(desk_.waitFor([&] { return !desk_.viewable(overlay); }));
    // Ten more checks on an unchanged state must not bring the overlay back.
    clock_.advance(1s);
    EXPECT_FALSE(controller->window()->isVisible()) << "stays out while minimised";

    desk_.tool("xdotool windowactivate --sync " + std::to_string(xterm));
    ASSERT_TRUE(desk_.waitFor([&] { return desk_.probe().IsOnScreen(xterm); }));
    // A single check is enough to show the overlay after a restore. The six checks at rest apply
    // to jumps, not to coming back from being minimised.
    clock_.advance(100ms);
    EXPECT_FALSE(controller->isTargetWindowMinimized());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(desk_.waitFor([&] {
        return desk_.viewable(overlay) && desk_.stackIndex(overlay) + 1 == desk_.stackIndex(xterm);
    })) << "just above the shared window: "
        << desk_.stackIndex(overlay) << " " << desk_.stackIndex(xterm);

    controller->stopTargetTracking();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(desk_.waitFor([&] { return !desk_.viewable(overlay); }));
    controller->removeAllWindows();
}

TEST_F(OverlayOnDesktopRealPeer, DISABLED_MovingHidesAndShowsHalfASecondAfterRestAtTheNewPlace) {
    const unsigned long xterm =
        desk_.redXterm(QStringLiteral("Moved xterm"), QStringLiteral("60x20+300+200"));
    ASSERT_NE(xterm, 0u);
    auto controller = overlayAround(xterm);
    HVNAnnotationSharedWindow* window = controller->window();
    const unsigned long overlay = controller->overlayWindowNumber();
    // These are the bounds of the xterm's own window, while xdotool places the frame the window
    // manager put around it. The expected overlay is therefore derived from what is read back, not
    // from the numbers in the command.
    const QRect before = desk_.bounds(xterm);
    EXPECT_EQ(desk_.xwininfo(overlay), before.adjusted(-5, -5, 5, 5));

    desk_.tool("xdotool windowmove --sync " + std::to_string(xterm) + " 700 400");
    // Without this wait the first check could still read the old bounds, and the whole count below
    // would be off by one.
    ASSERT_TRUE(desk_.waitFor([&] { return desk_.bounds(xterm).topLeft() != before.topLeft(); }));
    const QRect after = desk_.bounds(xterm);
    // The first check that sees the jump: it hides the overlay and sets its counter to 1.
    clock_.advance(100ms);
    // Alpha is set within the check, so it can be read at once. What the screen shows follows
    // later and is polled.
    EXPECT_EQ(window->alphaValue(), 0.0) << "invisible at the first check that sees the move";
    // Not shown on the screen: no outline left at the old place.
    const QRect oldRing(before.x() - 5, before.y() + before.height() / 2, 5, 5);
    EXPECT_TRUE(desk_.waitFor([&] {
        return zvcontrols::test::shareNear(desk_.grab(oldRing), QRectF(0, 0, 5, 5), kGreen) == 0;
    }));
    // Four more checks bring the counter to 5, still hidden. The next 100 ms bring it to 6, and
    // the overlay shows 500 ms after the first check that saw the move.
    clock_.advance(400ms);
    EXPECT_EQ(window->alphaValue(), 0.0) << "still moving or just at rest";
    clock_.advance(100ms);
    EXPECT_EQ(window->alphaValue(), 1.0) << "0.5 s after rest";
    const QRect expected = after.adjusted(-5, -5, 5, 5);
    EXPECT_TRUE(desk_.waitFor([&] { return desk_.bounds(overlay) == expected; }));
    EXPECT_EQ(desk_.xwininfo(overlay), expected);
    // Both rectangles come from xwininfo here, so the margin of 5 is confirmed without the probe's
    // own geometry code.
    EXPECT_EQ(desk_.xwininfo(overlay), desk_.xwininfo(xterm).adjusted(-5, -5, 5, 5));

    // Less than 3 pixels: followed at the next check, never hidden.
    // Where xdotool moves the frame: the client keeps its offset in it.
    desk_.tool("xdotool windowmove --sync " + std::to_string(xterm) + " 702 400");
    ASSERT_TRUE(desk_.waitFor([&] { return desk_.bounds(xterm).topLeft() != after.topLeft(); }));
    const QRect nudged = desk_.bounds(xterm);
    // Makes sure the window manager really moved it by less than 3. Otherwise the overlay would
    // rightly hide, and the checks below would test the wrong thing.
    ASSERT_LT(std::abs(nudged.x() - after.x()), 3);
    clock_.advance(100ms);
    EXPECT_EQ(window->alphaValue(), 1.0);
    EXPECT_TRUE(
        desk_.waitFor([&] { return desk_.bounds(overlay) == nudged.adjusted(-5, -5, 5, 5); }));

    controller->stopTargetTracking();
    EXPECT_TRUE(desk_.waitFor([&] { return !desk_.viewable(overlay); }));
}

TEST_F(OverlayOnDesktopRealPeer, DISABLED_DisplayOverlayCoversExactlyMonitorR) {
    // Splits the 1920 pixel wide screen into two monitors, given as pixels/millimetres plus
    // offset. The one output, named screen, goes to L, and R has none.
    desk_.tool("xrandr --setmonitor L 960/254x1080/286+0+0 screen");
    desk_.tool("xrandr --setmonitor R 960/254x1080/286+960+0 none");
    // RandR names its monitors by atoms, and that atom is the display number the controller gets.
    // Zero means that no such name exists yet.
    const unsigned long r = desk_.probe().InternAtom("R", true);
    ASSERT_NE(r, 0u);
    auto monitors = desk_.probe().RandrMonitors();
    ASSERT_TRUE(
        std::any_of(monitors.begin(), monitors.end(), [&](const auto& m) { return m.name == r; }));

    auto controller = HVNAnnotationWindowController::forDisplay(clock_, quint32(r));
    controller->showWindow();
    controller->startTargetTracking();
    const unsigned long overlay = controller->overlayWindowNumber();
    const QRect monitorR(960, 0, 960, 1080);
    // A display's overlay covers the monitor itself, without the growth by 5 that a window's
    // overlay has. Its outline lies inside the monitor's edges.
    EXPECT_TRUE(desk_.waitFor([&] {
        return desk_.viewable(overlay) && desk_.bounds(overlay) == monitorR;
    })) << desk_.bounds(overlay).x()
        << "," << desk_.bounds(overlay).width();
    EXPECT_EQ(desk_.xwininfo(overlay), monitorR);
    const auto above = std::uint32_t(desk_.probe().InternAtom("_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(desk_.waitFor([&] {
        auto states = desk_.netWmState(overlay);
        return std::find(states.begin(), states.end(), above) != states.end();
    }));
    // Its outline along R's edges, nothing of it on L.
    QImage onR;
    // The result of this wait is ignored on purpose of the order below: the last picture is saved
    // first and judged after, so a failure leaves an image to look at.
    desk_.waitFor([&] {
        onR = desk_.grab(monitorR);
        return zvcontrols::test::borderMidpointsAre(onR, QRectF(0, 0, 960, 1080), 5, kGreen);
    });
    Keep(onR, "display-overlay-R");
    EXPECT_TRUE(zvcontrols::test::borderMidpointsAre(onR, QRectF(0, 0, 960, 1080), 5, kGreen));
    const QImage onL = desk_.grab(QRect(0, 0, 960, 1080));
    // The whole of L must be free of the outline's green, so an overlay off by even a few pixels
    // to the left would be noticed.
    EXPECT_EQ(zvcontrols::test::shareNear(onL, QRectF(0, 0, 960, 1080), kGreen), 0.0);

    // Rearranged while shared: the overlay takes R's new bounds.
    desk_.tool("xrandr --delmonitor R");
    // The atom of the name R lives on in the server after the monitor is deleted, so the new
    // monitor has the display number the overlay already tracks.
    desk_.tool("xrandr --setmonitor R 960/254x540/143+960+270 none");
    const QRect smallerR(960, 270, 960, 540);
    // Qt 6.4 reads RandR monitors once and reports no later monitor change:
    // its screen's notice comes by hand, the bounds from the server.
    QScreen* screenR = nullptr;
    // Qt's screen carries the monitor's name, which is how the sender for the notice is found.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QStringLiteral("R")) {
            screenR = screen;
        }
    }
    ASSERT_NE(screenR, nullptr);
    emit screenR->geometryChanged(smallerR);
    EXPECT_TRUE(desk_.waitFor([&] { return desk_.bounds(overlay) == smallerR; }))
        << desk_.bounds(overlay).y() << "," << desk_.bounds(overlay).height();

    controller->stopTargetTracking();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(desk_.waitFor([&] { return !desk_.viewable(overlay); }));
}

// Counts the updates the window list reports. Waiting for the count to grow is how a case knows
// that a poll has finished.
class MonitorPolls final : public QObject, public WindowListMonitorObserver {
public:
    void windowListMonitorDidUpdateMonitors(WindowListMonitor*) override { ++count; }
    int count = 0;
};

// Monitor R shared through the sharing controller with its real overlays: R
// rearranged by xrandr, one poll of the window list brings the overlay onto
// R's new bounds (Qt's screens are not told of it).
TEST_F(OverlayOnDesktopRealPeer,
       DISABLED_SharedDisplaysOverlayFollowsItsRearrangedMonitorAtThePoll) {
    desk_.tool("xrandr --setmonitor L 960/254x1080/286+0+0 screen");
    desk_.tool("xrandr --setmonitor R 960/254x1080/286+960+0 none");
    const auto r = quint32(desk_.probe().InternAtom("R", true));
    ASSERT_NE(r, 0u);

    // Declared before the monitor and the controller that are given it, so it is destroyed after
    // them.
    GuiExecutor executor;
    auto monitor = std::make_shared<WindowListMonitor>(clock_, executor);
    MonitorPolls polls;
    monitor->addObserver(&polls);
    monitor->start();
    // The first poll has to be in before the sharing starts, since the list of displays is filled
    // by it.
    ASSERT_TRUE(desk_.waitFor([&] { return polls.count >= 1; }));
    ASSERT_EQ(monitor->displays().size(), 2u);

    // Just the engine's call is a fake. The window list, the sharing controller, the overlays and
    // the X server work as they do outside the test.
    auto engineCall = std::make_shared<test::FakeEngineCall>();
    engineCall->outgoing = std::make_shared<test::FakeEngineOutgoingPresentation>();
    auto zvCall = std::make_shared<ZVCall>(engineCall);
    auto callSession = std::make_shared<CallSessionController>(
        ZVCallSession::create(nullptr, ZVP2PCallRoom::create(zvCall)), nullptr, clock_);
    // The factory gets the same manual clock as the monitor, so advancing it drives both the polls
    // and the overlay.
    auto controller = std::make_unique<ScreenSharingController>(
        clock_, executor, makeAnnotationOverlayFactory(clock_));
    controller->setCallSessionController(callSession);
    controller->setWindowListMonitor(monitor);
    controller->start();
    ASSERT_TRUE(controller->startDisplaySharing(r));
    // A plain pointer into what the sharing controller owns. It is used here for the number alone,
    // which stays at hand after the sharing has stopped.
    IAnnotationOverlay* overlayController =
        controller->outlinerController().annotationWindowController();
    ASSERT_NE(overlayController, nullptr);
    const unsigned long overlay = overlayController->overlayWindowNumber();
    ASSERT_NE(overlay, 0u);
    EXPECT_TRUE(desk_.waitFor([&] {
        return desk_.viewable(overlay) && desk_.bounds(overlay) == QRect(960, 0, 960, 1080);
    })) << desk_.bounds(overlay).x()
        << "," << desk_.bounds(overlay).width();

    desk_.tool("xrandr --delmonitor R");
    desk_.tool("xrandr --setmonitor R 960/254x540/143+960+270 none");
    const QRect smallerR(960, 270, 960, 540);
    // Read before the clock moves, so that a poll which finishes quickly is not missed.
    const int before = polls.count;
    // One interval, one poll. Nothing is emitted on Qt's screens here, so the new bounds can reach
    // the overlay only by way of the window list.
    clock_.advance(WindowListMonitor::kPollInterval);
    ASSERT_TRUE(desk_.waitFor([&] { return polls.count > before; }));
    EXPECT_TRUE(desk_.waitFor([&] { return desk_.bounds(overlay) == smallerR; }))
        << desk_.bounds(overlay).y() << "," << desk_.bounds(overlay).height();
    EXPECT_EQ(desk_.xwininfo(overlay), smallerR);
    EXPECT_TRUE(desk_.viewable(overlay));

    controller->stop();
    EXPECT_TRUE(desk_.waitFor([&] { return !desk_.viewable(overlay); }));
    controller.reset();
    // The observer was registered by address and is destroyed before the monitor, being declared
    // after it, so it has to be taken off the list first.
    monitor->removeObserver(&polls);
}

// The shared window's red inside the green outline, the ring only 5 wide.
void ExpectOutlinedRed(Desk& desk, unsigned long overlay, const char* shot) {
    const QRect frame = desk.bounds(overlay);
    QImage pixels;
    // Leaves 8 at each side: the ring's 5 and 3 to spare. A frame of 400x300 is thus judged on its
    // inner 384x284.
    const QRectF inside(8, 8, frame.width() - 16, frame.height() - 16);
    // Polls the screen until the red and the ring are both there. The checks after it repeat the
    // conditions on the last picture, so a timeout tells which one failed.
    desk.waitFor([&] {
        pixels = desk.grab(frame);
        return zvcontrols::test::shareNear(pixels, inside, kRed) > 0.99 &&
               zvcontrols::test::borderMidpointsAre(
                   pixels, QRectF(0, 0, frame.width(), frame.height()), 5, kGreen);
    });
    Keep(pixels, shot);
    EXPECT_GT(zvcontrols::test::shareNear(pixels, inside, kRed), 0.99) << shot;
    EXPECT_TRUE(zvcontrols::test::borderMidpointsAre(
        pixels, QRectF(0, 0, frame.width(), frame.height()), 5, kGreen))
        << shot;
}

TEST_F(OverlayOnDesktopRealPeer, DISABLED_WithoutCompositorTheShapedOverlayLeavesTheWindowVisible) {
    // Without a compositing manager a translucent window is not blended with what lies below it.
    // The overlay is cut to a shape instead, and the case only makes sense while none is running.
    ASSERT_FALSE(desk_.probe().CompositeManagerRunning());
    const unsigned long xterm =
        desk_.redXterm(QStringLiteral("Shaped xterm"), QStringLiteral("60x20+300+200"));
    ASSERT_NE(xterm, 0u);
    auto controller = overlayAround(xterm);
    EXPECT_TRUE(controller->window()->isShaped());
    ExpectOutlinedRed(desk_, controller->overlayWindowNumber(), "overlay-shaped");
}

TEST_F(OverlayOnDesktopRealPeer, DISABLED_WithXcompmgrTheWindowShowsInsideTheOutline) {
    QProcess* xcompmgr = desk_.start(QStringLiteral("xcompmgr"), {});
    // The overlay picks its way of drawing by whether a compositing manager runs, so the manager
    // has to be announced before the overlay is made.
    ASSERT_TRUE(desk_.waitFor([&] { return desk_.probe().CompositeManagerRunning(); }));
    const unsigned long xterm =
        desk_.redXterm(QStringLiteral("Composited xterm"), QStringLiteral("60x20+300+200"));
    ASSERT_NE(xterm, 0u);
    auto controller = overlayAround(xterm);
    EXPECT_FALSE(controller->window()->isShaped());
    ExpectOutlinedRed(desk_, controller->overlayWindowNumber(), "overlay-composited");

    // The compositor gone, the next check shapes the overlay.
    xcompmgr->kill();
    // The process object still belongs to Desk, which may kill it again at the end without harm.
    xcompmgr->waitForFinished(kWaitMs);
    ASSERT_TRUE(desk_.waitFor([&] { return !desk_.probe().CompositeManagerRunning(); }));
    // The check also looks at the compositing manager, so the switch to a shape takes at most one
    // interval and needs no new window.
    clock_.advance(100ms);
    EXPECT_TRUE(controller->window()->isShaped());
    ExpectOutlinedRed(desk_, controller->overlayWindowNumber(), "overlay-compositor-gone");
}

// A shared display's overlay and its palette share a level, so the window
// manager stacks whichever was pressed last on top: with a compositing
// manager the drawing overlay takes the pointer everywhere but over the
// palette, which stays reachable below it.
TEST_F(OverlayOnDesktopRealPeer,
       DISABLED_WithXcompmgrADrawingDisplayOverlayLeavesItsPaletteReachable) {
    desk_.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(desk_.waitFor([&] { return desk_.probe().CompositeManagerRunning(); }));
    desk_.tool("xrandr --setmonitor L 960/254x1080/286+0+0 screen");
    desk_.tool("xrandr --setmonitor R 960/254x1080/286+960+0 none");
    const unsigned long r = desk_.probe().InternAtom("R", true);
    ASSERT_NE(r, 0u);

    // Handed over as a pointer below, so it is declared before the controller and outlives it.
    GuiExecutor executor;
    auto controller = HVNAnnotationWindowController::forDisplay(clock_, quint32(r));
    controller->setGuiExecutor(&executor);
    controller->showWindow();
    controller->startTargetTracking();
    const unsigned long overlay = controller->overlayWindowNumber();
    const QRect monitorR(960, 0, 960, 1080);
    ASSERT_TRUE(desk_.waitFor(
        [&] { return desk_.viewable(overlay) && desk_.bounds(overlay) == monitorR; }));
    // Annotation comes on once the overlay's own view has it there too, as
    // a user's press on the share panel does.
    ASSERT_TRUE(desk_.waitFor([&] { return controller->window()->geometry() == monitorR; }));
    controller->setIsAnnotationActive(true);
    HVNAnnotationPanel* panel = controller->toolBarWindow();
    ASSERT_TRUE(panel);
    // Mapped first, then placed on R by the window manager.
    ASSERT_TRUE(desk_.waitFor([&] {
        // The attribute is tested first because winId() would create the native window if there
        // were none yet, and the case would change what it waits for.
        return panel->testAttribute(Qt::WA_WState_Created) && desk_.viewable(panel->winId()) &&
               monitorR.contains(desk_.bounds(panel->winId()));
    })) << desk_.bounds(panel->winId()).x();

    // The pencil: the overlay takes the pointer, its palette's area aside.
    controller->annotationToolViewController()->setTool(2);
    // The palette's own choice is set first, then the controller is told as its delegate would be,
    // so the two agree on tool 2.
    controller->annotationToolDidSelectTool(controller->annotationToolViewController(), 2);
    ASSERT_FALSE(controller->window()->ignoresMouseEvents());
    // Kept outside the lambda so that the failure message can print how many rectangles the last
    // try saw.
    std::optional<std::vector<Rect>> shape;
    // The part of the overlay that takes the pointer. The server gives its rectangles relative to
    // the window, so they are moved by the monitor's origin to compare with the palette's bounds
    // on the root.
    const auto taken = [&] {
        shape = desk_.probe().InputShape(overlay);
        QRegion region;
        for (const Rect& rect : shape ? *shape : std::vector<Rect>{}) {
            region += QRect(rect.x, rect.y, int(rect.width), int(rect.height));
        }
        return region.translated(monitorR.topLeft());
    };
    EXPECT_TRUE(desk_.waitFor([&] {
        const QRegion region = taken();
        // A sample far from the palette, which opens at the left edge: x from 1819 and y from 500,
        // 50 wide and high. It has to be taken while the palette's area is left out.
        return region.contains(QRect(monitorR.right() - 100, 500, 50, 50)) &&
               !region.intersects(desk_.bounds(panel->winId()));
    })) << (shape ? shape->size() : 0)
        << " rectangles";

    // The cursor again: nothing is taken.
    controller->annotationToolDidSelectTool(controller->annotationToolViewController(), 1);
    EXPECT_TRUE(desk_.waitFor([&] { return taken().isEmpty(); }));
}

// Runs one of the cases above in a child on a desktop of its own.
void RunOnDesktop(const char* name) {
    // The name has to match a case above without its DISABLED_ prefix. A name that matches none
    // fails, as the child's log then lacks the line for one passed test.
    x11test::RunOnDesktop("OverlayOnDesktopRealPeer", name);
}

// When no desktop session can be started, the helper skips, so this and the tests below are
// reported as skipped and not as failed.
TEST(HVNAnnotationOverlayRealPeer, MinimizingHidesAtTheNextCheckAndRestoringShowsAbove) {
    RunOnDesktop("MinimizingHidesAtTheNextCheckAndRestoringShowsAbove");
}
TEST(HVNAnnotationOverlayRealPeer, MovingHidesAndShowsHalfASecondAfterRestAtTheNewPlace) {
    RunOnDesktop("MovingHidesAndShowsHalfASecondAfterRestAtTheNewPlace");
}
// Needs a desktop of its own because its xrandr monitors stay on the server and would change the
// layout other cases rely on.
TEST(HVNAnnotationOverlayRealPeer, DisplayOverlayCoversExactlyMonitorR) {
    RunOnDesktop("DisplayOverlayCoversExactlyMonitorR");
}
TEST(HVNAnnotationOverlayRealPeer, SharedDisplaysOverlayFollowsItsRearrangedMonitorAtThePoll) {
    RunOnDesktop("SharedDisplaysOverlayFollowsItsRearrangedMonitorAtThePoll");
}
// Relies on the fresh session having no compositing manager, which a shared desktop could not
// promise after the xcompmgr cases.
TEST(HVNAnnotationOverlayRealPeer, WithoutCompositorTheShapedOverlayLeavesTheWindowVisible) {
    RunOnDesktop("WithoutCompositorTheShapedOverlayLeavesTheWindowVisible");
}
TEST(HVNAnnotationOverlayRealPeer, WithXcompmgrTheWindowShowsInsideTheOutline) {
    RunOnDesktop("WithXcompmgrTheWindowShowsInsideTheOutline");
}
TEST(HVNAnnotationOverlayRealPeer, WithXcompmgrADrawingDisplayOverlayLeavesItsPaletteReachable) {
    RunOnDesktop("WithXcompmgrADrawingDisplayOverlayLeavesItsPaletteReachable");
}

}  // namespace
}  // namespace orvo
