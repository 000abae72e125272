// The overlay's move delay, its frame around a window and the controller's
// states, without an X server (the offscreen platform).
#include "ScreenSharing/HVNAnnotationSharedWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <string>
#include <vector>

#include "CapturedLog.h"
#include "Core/Base/AppClock.h"
#include "ScreenSharing/HVNAnnotationWindowController.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// One call of moveToTargetFrame and the state expected right after it. The overlay carries state
// from check to check, so a row makes sense only after the rows before it.
struct Check {
    QRect target;  // the frame of this check
    double alpha;  // the overlay's alpha after it
    // In these tables a counter of 1 to 5 goes with alpha 0 and 6 or more with alpha 1. A jump
    // puts it back to 1, and a check without one adds 1.
    std::uint64_t counter;
    QRect geometry;  // the overlay's frame after it
};

struct DelayCase {
    // Also the name of the generated gtest case, so it has to be unique in the table and made of
    // letters and digits only.
    const char* name;
    std::vector<Check> checks;
};

const QRect kFrame(100, 80, 400, 300);

// Builds the table of check sequences. A hidden overlay keeps its old geometry until it shows
// again, so the expected geometry lags behind the target during a wait.
std::vector<DelayCase> DelayCases() {
    const QRect r = kFrame;
    std::vector<DelayCase> cases;
    cases.push_back({"FirstCheckShowsAtOnce", {{r, 1, 6, r}}});
    // Less than 3 in each of x, y, width and height from the frame recorded at
    // the last change: visible and followed at once.
    cases.push_back({"SmallJumpsAreFollowed",
                     {{r, 1, 6, r},
                      {r.adjusted(2, 0, 2, 0), 1, 7, r.adjusted(2, 0, 2, 0)},
                      {r.adjusted(-2, 2, -2, 2), 1, 8, r.adjusted(-2, 2, -2, 2)},
                      {QRect(102, 82, 402, 302), 1, 9, QRect(102, 82, 402, 302)},
                      {QRect(98, 78, 398, 298), 1, 10, QRect(98, 78, 398, 298)}}});
    // Each frame differs from (100, 80, 400, 300) in one value by exactly 3, the smallest jump
    // that hides: x 103, y 77, width 403, height 297. Two grow and two shrink, so the difference
    // has to be taken without its sign.
    for (const auto& [what, moved] :
         std::vector<std::pair<const char*, QRect>>{{"X", QRect(103, 80, 400, 300)},
                                                    {"Y", QRect(100, 77, 400, 300)},
                                                    {"Width", QRect(100, 80, 403, 300)},
                                                    {"Height", QRect(100, 80, 400, 297)}}) {
        cases.push_back({what, {{r, 1, 6, r}, {moved, 0, 1, r}}});
    }
    // Back after five checks at rest (0.5 s), at the new frame.
    const QRect moved(400, 300, 400, 300);
    // The jump to (400, 300) is recorded as the new rest frame with counter 1. The check at (401,
    // 301) is off by 1, less than 3, so it counts as rest and gives 4. The sixth check gives 6,
    // and only then does the geometry go from r to the new frame.
    cases.push_back({"ShowsOnTheSixthCheckAtRest",
                     {{r, 1, 6, r},
                      {moved, 0, 1, r},
                      {moved, 0, 2, r},
                      {moved, 0, 3, r},
                      {moved.adjusted(1, 1, 1, 1), 0, 4, r},
                      {moved, 0, 5, r},
                      {moved, 1, 6, moved}}});
    // A move during the wait starts it again.
    cases.push_back({"MovingAgainRestartsTheWait",
                     {{r, 1, 6, r},
                      {moved, 0, 1, r},
                      {moved, 0, 2, r},
                      {moved.translated(10, 0), 0, 1, r},
                      {moved.translated(10, 0), 0, 2, r},
                      {moved.translated(10, 0), 0, 3, r},
                      {moved.translated(10, 0), 0, 4, r},
                      {moved.translated(10, 0), 0, 5, r},
                      {moved.translated(10, 0), 1, 6, moved.translated(10, 0)}}});
    // A small drift adds up against the recorded frame, not the last one.
    cases.push_back({"DriftIsMeasuredFromTheLastChange",
                     {{r, 1, 6, r},
                      {r.translated(2, 0), 1, 7, r.translated(2, 0)},
                      {r.translated(4, 0), 0, 1, r.translated(2, 0)}}});
    // No bounds: the zero rectangle, a jump like any other.
    cases.push_back({"ZeroFrameIsAJump", {{r, 1, 6, r}, {QRect(), 0, 1, r}}});
    return cases;
}

// One instance per DelayCase. Each starts with a new overlay, so counters and recorded frames do
// not leak from one sequence into the next.
class HVNAnnotationSharedWindowDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(HVNAnnotationSharedWindowDelay, HidesOnJumpsOfThreeAndShowsAfterSixChecksAtRest) {
    HVNAnnotationSharedWindow overlay;
    overlay.awakeFromNib();
    overlay.setBorderWidth(5);
    overlay.orderFront();
    int step = 0;
    for (const Check& check : GetParam().checks) {
        // The target number 42 stays the same through a sequence, so the changes in the results
        // come from the frames alone.
        overlay.moveToTargetFrame(check.target, 42);
        // Adds the zero-based index of the check to failure messages, to find the row in the
        // table.
        SCOPED_TRACE("check " + std::to_string(step++));
        EXPECT_EQ(overlay.alphaValue(), check.alpha);
        EXPECT_EQ(overlay.windowOpacity(), check.alpha);
        EXPECT_EQ(overlay.visibilityCounter(), check.counter);
        EXPECT_EQ(overlay.geometry(), check.geometry);
        // Hiding after a jump is done by opacity alone: the widget stays visible to Qt at alpha 0,
        // unlike an overlay that was ordered out.
        EXPECT_TRUE(overlay.isVisible());
    }
}

// The case name becomes the test's suffix, so a failing sequence can be run alone by its name in a
// gtest filter.
INSTANTIATE_TEST_SUITE_P(Table, HVNAnnotationSharedWindowDelay, ::testing::ValuesIn(DelayCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HVNAnnotationSharedWindow, FrameIsTheWindowGrownByTheBorderWhereItTouchesAMonitor) {
    // Two monitors side by side: the left one covers x 0 to 959, the right one 960 to 1919.
    const std::vector<QRect> monitors{QRect(0, 0, 960, 1080), QRect(960, 0, 960, 1080)};
    struct Case {
        QRect bounds;
        std::optional<QRect> frame;
    };
    // Growing by 5 moves the origin by -5 and adds 10 to each side length: (100, 200, 300, 400)
    // gives (95, 195, 310, 410). The result is not clipped: the window across both monitors at y 0
    // gets y -5. The touch test uses the bounds before growth: a window at x 1920 gets no frame,
    // though the grown one would begin at 1915 on the right monitor.
    const Case cases[] = {
        {QRect(100, 200, 300, 400), QRect(95, 195, 310, 410)},
        {QRect(1500, 10, 100, 100), QRect(1495, 5, 110, 110)},
        {QRect(900, 0, 200, 100), QRect(895, -5, 210, 110)},
        {QRect(-300, -300, 100, 100), std::nullopt},
        {QRect(1920, 0, 50, 50), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlayFrameForWindowBounds(c.bounds, monitors, 5.0), c.frame)
            << c.bounds.x() << "," << c.bounds.y();
    }
    // The conversion changes nothing: both sides count y downwards from the top left, so no flip
    // is applied.
    EXPECT_EQ(screenRectFromWindowServerRect(QRect(1, 2, 3, 4)), QRect(1, 2, 3, 4));
}

TEST(HVNAnnotationSharedWindow, BoundsOnNoMonitorLogAnErrorAndGiveTheZeroFrame) {
    test::CapturedLog log;
    HVNAnnotationSharedWindow overlay;  // no X connection: no monitor at all
    overlay.awakeFromNib();
    overlay.setBorderWidth(5);
    X11WindowEntry entry{42, QRect(-500, -400, 100, 50)};
    // The bounds are present but touch no monitor, which gives the zero frame and one logged error
    // holding the window's own bounds, not the grown ones.
    EXPECT_EQ(overlay.windowBounds(entry), QRect());
    EXPECT_EQ(log.count("CGGetDisplaysWithRect() failed with error 1001, window frame "
                        "{-500.00, -400.00, 100.00, 50.00}"),
              1);
    // An entry without bounds gives the same zero frame but logs nothing, so the count of the
    // message below is still 1.
    EXPECT_EQ(overlay.windowBounds(X11WindowEntry{42, std::nullopt}), QRect());
    EXPECT_EQ(log.count("CGGetDisplaysWithRect()"), 1);
}

TEST(HVNAnnotationSharedWindow, IsATitledFramelessOverlayThatLetsTheMouseThrough) {
    HVNAnnotationSharedWindow overlay;
    overlay.awakeFromNib();
    EXPECT_EQ(overlay.windowTitle(), QStringLiteral("Annotation-Editor"));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(overlay.ignoresMouseEvents());
    // Bordered is on from the start while the width is 0, so no outline can show until
    // setBorderWidth is called.
    EXPECT_TRUE(overlay.isBordered());
    EXPECT_EQ(overlay.borderWidth(), 0.0);
    EXPECT_EQ(overlay.visibilityCounter(), 0u);
    ASSERT_NE(overlay.contentView(), nullptr);
}

// The overlay's pixels: the green ring of the border width, clear inside;
// none without the border.
TEST(HVNAnnotationSharedWindow, PaintsTheGreenOutlineOfItsBorderWidth) {
    HVNAnnotationSharedWindow overlay;
    overlay.awakeFromNib();
    overlay.resize(100, 80);
    // Renders the overlay into a fresh image. The fill is needed because a new QImage has
    // undefined pixels, and the checks for clear pixels would otherwise read chance values.
    const auto render = [&] {
        QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the overlay's own window background, so the pixels come
        // from its child widgets.
        overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    EXPECT_EQ(render().pixel(2, 40), qRgba(0, 0, 0, 0)) << "width 0 before it is set";
    overlay.setBorderWidth(5);
    QImage image = render();
    // The last points inside the ring. At 100x80 with width 5 it covers columns 0 to 4 and 95 to
    // 99, and rows 0 to 4 and 75 to 79.
    for (QPoint p : {QPoint(0, 0), QPoint(4, 40), QPoint(50, 4), QPoint(95, 40), QPoint(50, 75)}) {
        EXPECT_EQ(image.pixel(p), qRgb(0x00, 0xA0, 0x7A)) << p.x() << "," << p.y();
    }
    // The first points past the ring on each side, one pixel further in than those above. Together
    // the two lists fix the width at exactly 5.
    for (QPoint p : {QPoint(5, 40), QPoint(50, 5), QPoint(94, 40), QPoint(50, 74)}) {
        EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
    }
    // Switching the border off keeps its width: switched on again, it is drawn at 5 without
    // another setBorderWidth.
    overlay.setBordered(false);
    EXPECT_EQ(qAlpha(render().pixel(2, 40)), 0);
    overlay.setBordered(true);
    EXPECT_EQ(render().pixel(2, 40), qRgb(0x00, 0xA0, 0x7A));
}

TEST(HVNAnnotationWindowController, WindowOverlayIsBorderedByFiveAndTrackedEveryTenthSecond) {
    ManualAppClock clock;
    auto controller = HVNAnnotationWindowController::forWindow(clock, 4242);
    EXPECT_EQ(controller->targetTracking(), HVNAnnotationWindowController::TargetTracking::Window);
    EXPECT_EQ(controller->targetWindowID(), 4242);
    EXPECT_FALSE(controller->isTargetWindowMinimized());
    controller->showWindow();
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_EQ(controller->window()->borderWidth(), 5.0);
    EXPECT_TRUE(controller->window()->isVisible());
    controller->setIsAnnotationActive(true);
    EXPECT_TRUE(controller->isAnnotationActive());
    // No X server here: the window is never on screen, so the first check
    // orders the overlay out.
    controller->startTargetTracking();
    EXPECT_TRUE(controller->isTargetWindowMinimized());
    EXPECT_FALSE(controller->window()->isVisible());
    // Ordered in by hand, behind the controller's back. A check acts on a change of the minimised
    // state, so the next one, finding the window still gone, leaves the overlay as it is.
    controller->window()->orderFront();
    clock.advance(99ms);
    EXPECT_TRUE(controller->window()->isVisible()) << "no check before 0.1 s";
    clock.advance(1ms);
    EXPECT_TRUE(controller->window()->isVisible()) << "unchanged state: nothing to do";
    controller->stopTargetTracking();
    EXPECT_EQ(controller->targetTracking(), HVNAnnotationWindowController::TargetTracking::Nothing);
    EXPECT_FALSE(controller->window()->isVisible());
    controller->window()->orderFront();
    // Ten intervals pass after the stop. Here too the overlay was ordered in by hand.
    clock.advance(1s);
    EXPECT_TRUE(controller->window()->isVisible()) << "the timer is stopped";
    controller->removeAllWindows();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->overlayWindowNumber(), 0);
}

TEST(HVNAnnotationWindowController, StopTargetTrackingAlwaysOrdersTheOverlayOut) {
    ManualAppClock clock;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<HVNAnnotationWindowController>()> make;
        bool start;
    };
    // Covers a display, a window, a window whose tracking never began and the window number 0. The
    // stop has to order the overlay out even where no check or notice was ever set up.
    const Case cases[] = {
        {"display", [&] { return HVNAnnotationWindowController::forDisplay(clock, 77); }, true},
        {"window", [&] { return HVNAnnotationWindowController::forWindow(clock, 4242); }, true},
        {"window not started",
         [&] { return HVNAnnotationWindowController::forWindow(clock, 4242); }, false},
        {"no window number", [&] { return HVNAnnotationWindowController::forWindow(clock, 0); },
         true},
    };
    for (const Case& c : cases) {
        auto controller = c.make();
        controller->showWindow();
        if (c.start) {
            controller->startTargetTracking();
        }
        // A first check may already have ordered the overlay out. Bringing it back first makes the
        // stop itself responsible for the result.
        controller->window()->orderFront();
        controller->stopTargetTracking();
        EXPECT_FALSE(controller->window()->isVisible()) << c.name;
        clock.advance(1s);
        EXPECT_FALSE(controller->window()->isVisible()) << c.name;
    }
}

// The display's notices are bound to the controller: none reaches it once
// it is gone, even when its owner never stopped the tracking.
TEST(HVNAnnotationWindowController, DisplayNoticesEndWithTheController) {
    ManualAppClock clock;
    auto controller = HVNAnnotationWindowController::forDisplay(clock, 77);
    controller->showWindow();
    controller->startTargetTracking();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The controller goes while still tracking, without stopTargetTracking. The screen is fetched
    // before that, so the notices below have a live sender.
    controller.reset();
    // Emitted by hand, as the offscreen platform does not rearrange screens. There is nothing to
    // compare afterwards: a connection that outlived the controller would call into a destroyed
    // object here.
    emit screen->geometryChanged(screen->geometry());
    emit qGuiApp->primaryScreenChanged(screen);
}

TEST(HVNAnnotationWindowController, FactoryMakesDisplayAndWindowOverlays) {
    ManualAppClock clock;
    AnnotationOverlayFactory factory = makeAnnotationOverlayFactory(clock);
    auto display = factory.forDisplay(77);
    auto window = factory.forWindow(4242);
    // The factory hands out the interface. The cast reaches the tracking state, which the
    // interface does not offer, and the assertion below stops the test if either cast gives null.
    auto* d = dynamic_cast<HVNAnnotationWindowController*>(display.get());
    auto* w = dynamic_cast<HVNAnnotationWindowController*>(window.get());
    ASSERT_TRUE(d && w);
    EXPECT_EQ(d->targetTracking(), HVNAnnotationWindowController::TargetTracking::Display);
    EXPECT_EQ(d->targetDisplayNumber(), 77u);
    EXPECT_EQ(w->targetWindowID(), 4242);
    EXPECT_EQ(window->overlayWindowNumber(), 0) << "no window before it is shown";
}

TEST(HVNAnnotationWindowController, MouseCaptureLogsAndSwitchesThePassThrough) {
    ManualAppClock clock;
    test::CapturedLog log;
    auto controller = HVNAnnotationWindowController::forWindow(clock, 4242);
    controller->showWindow();
    // Capturing turns the pass-through off, so the overlay receives the mouse, and releasing turns
    // it on again. Both need the window that showWindow made.
    controller->captureMouse();
    EXPECT_FALSE(controller->window()->ignoresMouseEvents());
    controller->releaseMouse();
    EXPECT_TRUE(controller->window()->ignoresMouseEvents());
    EXPECT_EQ(log.count("captureMouse"), 1);
    EXPECT_EQ(log.count("releaseMouse"), 1);
}

}  // namespace
}  // namespace orvo
