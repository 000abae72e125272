// The recording panel: the time on the manual clock (standing still while
// paused, from zero on each opening), the pause button's image and the
// indicator after the session's state, the buttons' requests by mouse, key
// and accessibility, and the panel following the video area's window.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAccessible>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Call/CallRecordingWindowController.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

struct Session final : CallRecordingSession {
    void addObserver(QObject* o) override { observers.emplace_back(o); }
    void removeObserver(QObject* o) override {
        // Removes all entries for the object, so an observer added twice would be gone after one
        // call.
        std::erase_if(observers, [o](const QPointer<QObject>& p) { return p == o; });
    }
    bool isRecordingStarted() const override { return started; }
    bool isRecordingEnabled() const override { return enabled; }
    bool isRecordingPaused() const override { return paused; }
    bool isRecordingActive() const override { return active; }
    void pauseRecording() override { requests.push_back("pause"); }
    void resumeRecording() override { requests.push_back("resume"); }
    void stopRecording() override {
        // Written down before onStop runs, since onStop may destroy the coordinator that made the
        // request.
        requests.push_back("stop");
        if (onStop) {
            onStop();
        }
    }
    std::function<void()> onStop;
    void tell() {
        // Goes through a copy, because an observer may remove itself during the call and change
        // the list. An observer deleted meanwhile leaves a null pointer, for which the cast gives
        // null and the call is skipped.
        for (const auto& o : std::vector<QPointer<QObject>>(observers)) {
            if (auto* observer = dynamic_cast<CallRecordingSessionObserver*>(o.data())) {
                observer->callSessionControllerDidChangeRecordingState(nullptr);
            }
        }
    }
    bool started = true, enabled = true, paused = false, active = true;
    std::vector<std::string> requests;
    std::vector<QPointer<QObject>> observers;
};

// A coordinator with its session and panel, wired for one test. The indicator's two functions
// write "start" and "stop" into pulses instead of animating anything.
struct Panel {
    Panel() {
        coordinator.setCallSessionController(session);
        window = coordinator.createWindowController();
        window->setRecordingIndicator({indicator, [this] { pulses.push_back("start"); },
                                       [this] { pulses.push_back("stop"); }});
    }
    QString time() const { return window->durationLabel()->text(); }
    // Must stay above the coordinator, which is initialized with it.
    ManualAppClock clock;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    CallRecordingCoordinator coordinator{clock};
    CallRecordingWindowController* window = nullptr;
    QPointer<QWidget> indicator = new QWidget;
    std::vector<std::string> pulses;
};

TEST(CallRecordingWindow, DurationTexts) {
    // Parts of a second are cut off, a negative time reads as zero, and the hours may take more
    // than two digits: 360000 seconds are 100 hours. 3725 is 3600 + 2 * 60 + 5.
    const struct {
        double seconds;
        const char* text;
    } rows[] = {{0, "00:00:00"},    {59.9, "00:00:59"}, {60, "00:01:00"},
                {3725, "01:02:05"}, {-3, "00:00:00"},   {360000, "100:00:00"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(CallRecordingViewModel::recordingDurationText(row.seconds),
                  QString::fromUtf8(row.text));
    }
}

TEST(CallRecordingWindow, TimeRunsOnTheClockAndStandsStillWhilePaused) {
    Panel panel;
    EXPECT_EQ(panel.time(), QStringLiteral("00:00:00"));
    panel.coordinator.didOpenWindow();
    EXPECT_TRUE(panel.coordinator.windowIsOpened());
    // Time passes only when the test advances the clock, so the texts can be compared exactly.
    panel.clock.advance(3725s);
    EXPECT_EQ(panel.time(), QStringLiteral("01:02:05"));
    panel.session->paused = true;
    panel.session->tell();
    // The image shows what a press would do and not the present state: resume while paused.
    EXPECT_EQ(panel.window->pauseButtonImageName(), QStringLiteral("recording_resume_icon"));
    panel.clock.advance(10s);
    EXPECT_EQ(panel.time(), QStringLiteral("01:02:05"));
    panel.session->paused = false;
    panel.session->tell();
    EXPECT_EQ(panel.window->pauseButtonImageName(), QStringLiteral("recording_pause_icon"));
    panel.clock.advance(1s);
    // The ten seconds spent paused are left out: one second after resuming, the time goes from
    // 01:02:05 to 01:02:06, not to 01:02:16.
    EXPECT_EQ(panel.time(), QStringLiteral("01:02:06"));
    // Closed: the time stops and the session is no longer followed.
    panel.coordinator.didCloseWindow();
    panel.clock.advance(5s);
    EXPECT_EQ(panel.time(), QStringLiteral("01:02:06"));
    EXPECT_TRUE(panel.session->observers.empty());
    // Reopened: from zero.
    panel.coordinator.didOpenWindow();
    EXPECT_EQ(panel.time(), QStringLiteral("00:00:00"));
    panel.clock.advance(2s);
    EXPECT_EQ(panel.time(), QStringLiteral("00:00:02"));
    // One observer after the second opening: closing removed the first registration, and opening
    // added a single new one.
    EXPECT_EQ(panel.session->observers.size(), 1u);
}

TEST(CallRecordingWindow, IndicatorFollowsTheStateAndWaitsForThePanelToShow) {
    // The indicator runs only while recording is started, enabled and not paused; the last three
    // rows each break one of these conditions.
    const struct {
        bool started, enabled, paused;
        const char* pulse;
    } rows[] = {
        {true, true, false, "start"},
        {false, true, false, "stop"},
        {true, false, false, "stop"},
        {true, true, true, "stop"},
    };
    for (const auto& row : rows) {
        Panel panel;
        // Shown before the session tells anything, because a start is held back while the panel is
        // hidden.
        panel.window->show();
        panel.coordinator.didOpenWindow();
        // Opening may already have set off a pulse, so the list is cleared to leave just the
        // answer to tell().
        panel.pulses.clear();
        panel.session->started = row.started;
        panel.session->enabled = row.enabled;
        panel.session->paused = row.paused;
        panel.session->tell();
        EXPECT_EQ(panel.pulses, std::vector<std::string>{row.pulse});
    }
    // Two starts before the panel shows: one start once it does.
    Panel hidden;
    hidden.coordinator.didOpenWindow();
    hidden.session->tell();
    EXPECT_TRUE(hidden.pulses.empty());
    EXPECT_TRUE(hidden.window->isObservingWindowVisibility());
    hidden.window->show();
    EXPECT_EQ(hidden.pulses, std::vector<std::string>{"start"});
    // Once the held start has been given, the panel stops watching for its own showing. That is
    // why hiding and showing it again adds no second start.
    EXPECT_FALSE(hidden.window->isObservingWindowVisibility());
    hidden.window->hide();
    hidden.window->show();
    EXPECT_EQ(hidden.pulses.size(), 1u);
}

TEST(CallRecordingWindow, ButtonsByMouseKeyAndAccessibility) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    test::CapturedLog log;
    // A press on the pause button asks for pause or resume by the paused flag, and for nothing
    // while the recording is not active. Stop is passed on even then.
    const struct {
        bool active, paused;
        bool stop;
        std::vector<std::string> requests;
    } rows[] = {
        {true, false, false, {"pause"}},
        {true, true, false, {"resume"}},
        {false, false, false, {}},
        {false, false, true, {"stop"}},
    };
    for (const auto& row : rows) {
        // All combinations get a new Panel, so the requests of one way of pressing do not mix with
        // those of another.
        for (const char* how : {"mouse", "key", "accessible"}) {
            SCOPED_TRACE(std::string(how) + (row.stop ? " stop" : " pause"));
            Panel panel;
            panel.window->show();
            panel.session->active = row.active;
            panel.session->paused = row.paused;
            panel.session->tell();
            QPushButton* button =
                row.stop ? panel.window->stopButton() : panel.window->pauseButton();
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(access, nullptr);
            EXPECT_EQ(access->text(QAccessible::Name), row.stop ? QStringLiteral("Stop Recording")
                                                       : row.paused
                                                           ? QStringLiteral("Resume Recording")
                                                           : QStringLiteral("Pause Recording"));
            if (std::string(how) == "mouse") {
                QTest::mouseClick(button, Qt::LeftButton);
            } else if (std::string(how) == "key") {
                // The Space key presses a button that has the focus, so the focus is set first.
                button->setFocus();
                QTest::keyClick(button, Qt::Key_Space);
            } else {
                // Qt's own press animates the click, the controls' press queues
                // it (once a control has installed it): either way, one click.
                QSignalSpy clicked(button, &QPushButton::clicked);
                access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                // The click may already have come. Waiting then would be for a second click that
                // does not arrive, so the list is looked at before wait().
                EXPECT_TRUE(!clicked.isEmpty() || clicked.wait(5000));
                EXPECT_EQ(clicked.count(), 1);
            }
            EXPECT_EQ(panel.session->requests, row.requests);
        }
    }
    // The log covers the whole table: three rows press the pause button in three ways, which makes
    // 9, and one row presses Stop in three ways, which makes 3. The presses on an inactive
    // recording are among the 9, though they send no request.
    EXPECT_GE(log.count("didPressPlayPause"), 9);
    EXPECT_EQ(log.count("didPressStop"), 3);
    // The temporary Panel lives until the end of the full expression, so its window is still there
    // while the name is read.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Panel().window)->text(QAccessible::Name),
              QStringLiteral("Recording"));
}

TEST(CallRecordingWindow, StopThatEndsTheCoordinatorAtOnce) {
    ManualAppClock clock;
    auto session = std::make_shared<Session>();
    auto coordinator = std::make_unique<CallRecordingCoordinator>(clock);
    coordinator->setCallSessionController(session);
    QPointer<CallRecordingWindowController> window = coordinator->createWindowController();
    window->show();
    // The stop ends the recording and its owner lets the panel go at once.
    session->onStop = [&coordinator] { coordinator.reset(); };
    // The coordinator is destroyed inside this click, while the button's own handler is still
    // running. The panel therefore has to outlast the click and be deleted later.
    QTest::mouseClick(window->stopButton(), Qt::LeftButton);
    EXPECT_EQ(session->requests, std::vector<std::string>{"stop"});
    // The deferred deletion waits for an event loop, which this test does not run, so the posted
    // event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(CallRecordingWindow, TranslucentBlackWithRoundedCorners) {
    Panel panel;
    panel.window->resize(180, 32);
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        // The panel is 32 high, so the point (4, 16) lies halfway down its left side, away from
        // the rounded corners. At a ratio of 2 the same spot is the pixel (8, 32).
        const QImage image = zvcontrols::test::renderAt(*panel.window, dpr, Qt::white);
        QColor black(Qt::black);
        black.setAlphaF(0.8);
        const QColor shown = zvcontrols::test::over(black, Qt::white);
        EXPECT_TRUE(
            zvcontrols::test::detail::isNear(image.pixelColor(QPoint(4, 16) * dpr), shown, 4));
        // The corner is rounded off: the backdrop shows.
        EXPECT_TRUE(zvcontrols::test::detail::isNear(image.pixelColor(0, 0), Qt::white, 8));
    }
}

TEST(CallRecordingWindow, FollowsTheVideoAreaAndCollapses) {
    QWidget main;
    auto* column = new QVBoxLayout(&main);
    // The top margin sets the video area apart from the window's own corner, so a panel placed by
    // the window instead of the video would be noticed.
    column->setContentsMargins(0, 30, 0, 0);
    auto* video = new QWidget(&main);
    column->addWidget(video);
    main.setGeometry(100, 100, 640, 480);
    main.show();
    Panel panel;
    panel.window->attachToVideoArea(video);
    EXPECT_TRUE(panel.window->isVisible());
    EXPECT_TRUE(panel.window->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(panel.window->parentWidget(), &main);
    // The panel is a window of its own, so its position is in screen coordinates: 8 to the right
    // of and 8 below the video area's top left corner.
    EXPECT_EQ(panel.window->pos(), video->mapToGlobal(QPoint(8, 8)));
    main.move(300, 200);
    EXPECT_EQ(panel.window->pos(), video->mapToGlobal(QPoint(8, 8)));
    // Moves the video area 30 down inside a window that stays where it is. activate() applies the
    // new margin at once instead of waiting for the event loop.
    column->setContentsMargins(0, 60, 0, 0);
    column->activate();
    EXPECT_EQ(panel.window->pos(), video->mapToGlobal(QPoint(8, 8)));
    panel.window->minimizeUI();
    // Minimizing hides the part with the controls, while the time stays in view.
    EXPECT_FALSE(panel.window->extendedSubview()->isVisible());
    EXPECT_TRUE(panel.window->durationLabel()->isVisible());
    // Moving to another window detaches and expands first.
    QWidget mini;
    mini.setGeometry(700, 100, 320, 180);
    mini.show();
    panel.window->attachToVideoArea(&mini);
    EXPECT_TRUE(panel.window->extendedSubview()->isVisible());
    EXPECT_EQ(panel.window->parentWidget(), &mini);
    EXPECT_EQ(panel.window->pos(), mini.mapToGlobal(QPoint(8, 8)));
    // The first window moves once more to show that the panel no longer follows it after the
    // change.
    main.move(0, 0);
    EXPECT_EQ(panel.window->pos(), mini.mapToGlobal(QPoint(8, 8)));
    panel.window->detach();
    EXPECT_FALSE(panel.window->isVisible());
    // Without a parent the panel is not deleted along with the window it was attached to, so it
    // can be attached again later.
    EXPECT_EQ(panel.window->parentWidget(), nullptr);
}

}  // namespace
}  // namespace orvo
