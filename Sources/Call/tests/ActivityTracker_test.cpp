// The activity tracker on the manual clock, fed by real window events: the
// interval rule, inactivity interval + 0.5 s after the last move, clicks
// and keys counted only where the Part says, restarts and stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QWindow>

#include <memory>
#include <utility>
#include <vector>

#include "Call/ActivityTracker.h"
#include "Call/MiniCallWindowController.h"
#include "CapturedLog.h"

namespace orvo {
namespace {

using std::chrono::milliseconds;

// Pairs each switch it is told of with the manual clock's reading in milliseconds, so that a test
// can compare mode and moment together. The clock is held by reference and must outlive this
// recorder.
struct Modes final : QObject, ActivityTrackerDelegate {
    explicit Modes(const ManualAppClock& c) : clock(c) {}
    void activityTrackerDidSwitchToMode(ActivityTracker*, ActivityTrackerMode mode) override {
        told.emplace_back(clock.now().count(), mode);
    }
    const ManualAppClock& clock;
    std::vector<std::pair<long long, ActivityTrackerMode>> told;
};

constexpr auto Active = ActivityTrackerModeActive;
constexpr auto Inactive = ActivityTrackerModeInactive;

// A shown top-level window with a 100 x 100 view at its top-left, the
// pointer away from it (an earlier test may have left it over the view, and
// deleting a view under the pointer sends it a leave).
template <typename Window>
struct Scene {
    // The window is declared before the view, so it already exists when the view is made its
    // child. The window owns the view, yet a test may delete the view early, because a deleted
    // child removes itself from its parent.
    Scene() : view(new QWidget(&window)) {
        QCursor::setPos(-1000, -1000);
        window.resize(320, 240);
        view->setGeometry(0, 0, 100, 100);
        window.show();
        // handle() has nothing to return until the native window exists, so this wait comes before
        // events are sent through it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWindow* handle() { return window.windowHandle(); }
    Window window;
    QWidget* view;
};

// A scene and a tracker of 3 s on it, telling `modes`.
template <typename Window>
struct Tracked {
    // The member order matters twice. Destruction runs backwards, so the tracker goes before the
    // delegate, window and clock it was given, and the tests unpack the members by position as
    // clock, scene, modes, tracker.
    Tracked() { tracker.setDelegate(&modes); }
    ManualAppClock clock;
    Scene<Window> scene;
    Modes modes{clock};
    ActivityTracker tracker{3, clock};
};

// The bound is strict: 1 itself falls back to 3, just as 0 and -2 do, while 1.5 is kept.
TEST(ActivityTracker, IntervalAboveOneIsKeptElseThree) {
    ManualAppClock clock;
    const std::pair<double, double> rows[] = {{1, 3}, {1.5, 1.5}, {0, 3}, {-2, 3}, {10, 10}};
    for (const auto& [given, kept] : rows) {
        EXPECT_DOUBLE_EQ(ActivityTracker(given, clock).interval(), kept) << given;
    }
}

TEST(ActivityTracker, MovesOverTheViewKeepItActiveUntilIntervalAndAHalfAfterTheLast) {
    Tracked<QWidget> tracked;
    auto& [clock, scene, modes, tracker] = tracked;
    tracker.startTrackingForView(scene.view);
    EXPECT_EQ(tracker.mode(), Active);
    // With no move since the start, the tracker turns inactive after the plain interval, at 3000
    // ms. The extra half second counts only from a move.
    clock.advance(milliseconds(3000));
    // Moves every 0.2 s for 10 s, alternating so none is a repeat.
    for (int i = 0; i < 50; ++i) {
        QTest::mouseMove(scene.handle(), QPoint(10 + i % 2 * 10, 40));
        clock.advance(milliseconds(200));
    }
    // The 50th move (i = 49) comes at 3000 + 9800 = 12800 ms, and the loop leaves the clock at
    // 13000. The next advance is 3299 ms, to 16299, one short of 12800 + 3500, so the count must
    // still be two.
    const long long last = 3000 + 49 * 200;
    clock.advance(milliseconds(last + 3499 - clock.now().count()));
    EXPECT_EQ(modes.told.size(), 2u);
    clock.advance(milliseconds(1));
    const std::vector<std::pair<long long, ActivityTrackerMode>> expected = {
        {3000, Inactive}, {3000, Active}, {last + 3500, Inactive}};
    EXPECT_EQ(modes.told, expected);
}

TEST(ActivityTracker, PointerOutsideTheViewAndClicksOutsideItAreNoActivity) {
    Tracked<MiniCallWindow> tracked;
    auto& [clock, scene, modes, tracker] = tracked;
    // The pointer starts outside the view (leaving it is activity too).
    QTest::mouseMove(scene.handle(), QPoint(200, 150));
    tracker.startTrackingForView(scene.view);
    EXPECT_TRUE(scene.window.activityTrackerSource().isHasTrackers());
    clock.advance(milliseconds(3000));
    // None of these three points lies in the view. The last, (150, 50), is level with it but
    // beyond its right edge at x = 100.
    QTest::mouseMove(scene.handle(), QPoint(250, 150));
    QTest::mouseClick(scene.handle(), Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseClick(scene.handle(), Qt::RightButton, {}, QPoint(150, 50));
    EXPECT_EQ(modes.told,
              (std::vector<std::pair<long long, ActivityTrackerMode>>{{3000, Inactive}}));
    // A click in the view, from the window's source.
    QTest::mouseClick(scene.handle(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(modes.told.back(), std::make_pair(3000LL, Active));
}

TEST(ActivityTracker, WholeWindowCountsEveryEventOfAWindowThatFeedsTrackersOnly) {
    ManualAppClock clock;
    Scene<MiniCallWindow> feeding;
    Scene<QWidget> plain;
    for (QWidget* window : {static_cast<QWidget*>(&feeding.window), &plain.window}) {
        SCOPED_TRACE(window->metaObject()->className());
        // Both turns share the clock, which is not set back, so the second window starts at 3000
        // ms. Counts of switches are compared here, not times.
        Modes modes(clock);
        ActivityTracker tracker(3, clock);
        tracker.setDelegate(&modes);
        tracker.startTrackingForWindow(window);
        EXPECT_EQ(tracker.window(), window);
        clock.advance(milliseconds(3000));
        QCursor::setPos(window->mapToGlobal(QPoint(300, 200)));
        QTest::keyClick(window->windowHandle(), Qt::Key_A);
        // Both windows turn inactive once. The pointer move and the key add a second switch only
        // for the window that has a tracker source.
        const bool feeds = window == &feeding.window;
        EXPECT_EQ(modes.told.size(), feeds ? 2u : 1u);
        EXPECT_EQ(tracker.mode(), feeds ? Active : Inactive);
        tracker.stopTracking();
    }
    EXPECT_FALSE(feeding.window.activityTrackerSource().isHasTrackers());
}

TEST(ActivityTracker, StartingAgainOnTheSameViewChangesNothing) {
    Tracked<QWidget> tracked;
    auto& [clock, scene, modes, tracker] = tracked;
    tracker.startTrackingForView(scene.view);
    clock.advance(milliseconds(2000));
    tracker.startTrackingForView(scene.view);
    // The two advances add up to 3000 ms. Had the second start begun a new interval, the switch
    // would not come before 5000 ms and the list would be empty here.
    clock.advance(milliseconds(1000));
    EXPECT_EQ(modes.told,
              (std::vector<std::pair<long long, ActivityTrackerMode>>{{3000, Inactive}}));
}

TEST(ActivityTracker, StopTrackingGoesInactiveSilentlyAndHearsNothingMore) {
    Tracked<MiniCallWindow> tracked;
    auto& [clock, scene, modes, tracker] = tracked;
    tracker.startTrackingForView(scene.view);
    tracker.stopTracking();
    // The mode changes at once, but the delegate is not told: the recorder is still empty at the
    // end, after a move, a click and ten more seconds.
    EXPECT_EQ(tracker.mode(), Inactive);
    EXPECT_EQ(tracker.view(), nullptr);
    EXPECT_FALSE(scene.window.activityTrackerSource().isHasTrackers());
    QTest::mouseMove(scene.handle(), QPoint(50, 50));
    QTest::mouseClick(scene.handle(), Qt::LeftButton, {}, QPoint(40, 40));
    clock.advance(milliseconds(10000));
    EXPECT_TRUE(modes.told.empty());
}

TEST(ActivityTracker, AViewThatGoesAwayStillTurnsInactiveOnce) {
    Tracked<QWidget> tracked;
    auto& [clock, scene, modes, tracker] = tracked;
    tracker.startTrackingForView(scene.view);
    // scene.view dangles from here on and must not be used again. The tracker notices the deletion
    // by itself, and its running interval still ends at 3000 ms.
    delete scene.view;
    EXPECT_EQ(tracker.view(), nullptr);
    clock.advance(milliseconds(10000));
    EXPECT_EQ(modes.told,
              (std::vector<std::pair<long long, ActivityTrackerMode>>{{3000, Inactive}}));
}

// A delegate may let the tracker go when it is told: nothing of it is
// touched afterwards, and the window feeds the trackers left.
TEST(ActivityTracker, ADelegateThatDeletesTheTrackerWhenToldActive) {
    struct Deleting final : QObject, ActivityTrackerDelegate {
        void activityTrackerDidSwitchToMode(ActivityTracker* tracker,
                                            ActivityTrackerMode mode) override {
            // The tracker is first told Inactive at 3000 ms and has to survive that, so only the
            // switch to Active, caused by the click, deletes it.
            if (mode == Active) {
                delete tracker;
                ++deleted;
            }
        }
        int deleted = 0;
    };
    ManualAppClock clock;
    Scene<MiniCallWindow> scene;
    Deleting deleting;
    // A plain pointer, because the delegate frees the tracker during the first click. The test
    // must not touch it after that.
    auto* tracker = new ActivityTracker(3, clock);
    tracker->setDelegate(&deleting);
    tracker->startTrackingForView(scene.view);
    clock.advance(milliseconds(3000));
    QTest::mouseClick(scene.handle(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(deleting.deleted, 1);
    EXPECT_FALSE(scene.window.activityTrackerSource().isHasTrackers());
    // Time and a click in the view run once more, to reach a timer or a source entry that might
    // still point at the deleted tracker.
    clock.advance(milliseconds(10000));
    QTest::mouseClick(scene.handle(), Qt::LeftButton, {}, QPoint(50, 50));
}

TEST(ActivityTracker, EventsOfAFeedingWindowWriteNoLogLines) {
    ManualAppClock clock;
    Scene<MiniCallWindow> scene;
    ActivityTracker tracker(3, clock);
    tracker.startTrackingForView(scene.view);
    // The capture begins after tracking has started, so lines written by the start itself do not
    // count.
    const orvo::test::CapturedLog log;
    for (int i = 0; i < 20; ++i) {
        QTest::mouseMove(scene.handle(), QPoint(10 + i, 10));
    }
    QTest::mouseClick(scene.handle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace orvo
