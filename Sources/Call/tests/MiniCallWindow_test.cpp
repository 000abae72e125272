// The mini call window: its geometry, look and controls, the five actions
// reaching the coordinator's delegate (clicks, keys, accessibility), double
// clicks through the panel and its click-through placeholder, the close
// button, and the activity delegate's rules on the manual clock.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include <PixelRules.h>
#include "Call/MiniCallCoordinator.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"

namespace orvo {
namespace {

using std::chrono::milliseconds;

// Keeps every delegate call in the order it arrives, so a test can compare the whole list and
// catch a missing, doubled or misrouted action in one check.
struct Calls final : QObject, MiniCallCoordinatorDelegate {
    void miniCallDidDoubleClick() override { calls.push_back("doubleClick"); }
    void miniCallDidPressHangup() override { calls.push_back("hangup"); }
    void miniCallDidPressAudioInput() override { calls.push_back("audioInput"); }
    void miniCallDidPressAudioOutput() override { calls.push_back("audioOutput"); }
    void miniCallDidPressVideo() override { calls.push_back("video"); }
    std::vector<std::string> calls;
};

// Records each mode change in order. Nothing is removed between steps, so later checks see the
// earlier entries too.
struct Modes final : QObject, ActivityTrackerDelegate {
    void activityTrackerDidSwitchToMode(ActivityTracker*, ActivityTrackerMode mode) override {
        told.push_back(mode);
    }
    std::vector<ActivityTrackerMode> told;
};

// Shows a real panel for every test. Members are destroyed in reverse order, so the coordinator
// goes before the calls recorder and the clock it was given, both of which it may still use while
// it shuts down.
struct Fixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(english.installed());
        coordinator.setDelegate(&calls);
        controller = coordinator.createWindowController();
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }
    // Events sent here enter at window level and are routed to whichever child lies under the
    // point, as real input is. The handle exists only once the window has been shown, which SetUp
    // has done.
    QWindow* handle() { return controller->window()->windowHandle(); }

    const orvo::test::EnglishCatalog english;
    ManualAppClock clock;
    Calls calls;
    MiniCallCoordinator coordinator{clock};
    // Not owned here and must not be deleted. The panel goes away with its coordinator, as the
    // test that ends the coordinator from an action shows.
    MiniCallWindowController* controller = nullptr;
};

using MiniCallWindowTest = Fixture;

TEST_F(MiniCallWindowTest, IsAKeptAboveDraggablePanelWithItsLayout) {
    MiniCallWindow* window = controller->window();
    EXPECT_EQ(coordinator.windowController(), controller);
    EXPECT_EQ(window->size(), QSize(320, 240));
    EXPECT_EQ(window->level(), 26);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // Qt::Tool shares bits with Qt::Window, Qt::Dialog and Qt::Popup, so a plain bit test would
    // also pass for an ordinary window. Masking out the type field and comparing it whole avoids
    // that.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(window->dragMode(), 2u);
    EXPECT_EQ(window->delegate(), controller);
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));

    EXPECT_EQ(controller->titleLabel()->text(), QStringLiteral("Mini"));
    EXPECT_TRUE(controller->isOnHoldIndicatorHidden());
    EXPECT_TRUE(controller->isAudioOnlyIndicatorHidden());
    EXPECT_TRUE(controller->audioOnlyView()->isClickThrough());
    EXPECT_EQ(controller->backgroundView()->backgroundColor(), QColor(0x1C, 0x22, 0x2D));
    EXPECT_DOUBLE_EQ(controller->backgroundView()->cornerRadius(), 8);
    // The video starts below a 28 pixel title strip and reaches the bottom: 28 + 212 = 240. The
    // button row also ends there, 192 + 48 = 240, so it lies over the lowest 48 pixels of the
    // video.
    EXPECT_EQ(controller->videoView()->geometry(), QRect(0, 28, 320, 212));
    EXPECT_EQ(controller->buttonPanelView()->geometry(), QRect(0, 192, 320, 48));
    auto* group = controller->titleButtonsStackView();
    // An assertion rather than an expectation, because front() on the next line needs a non-empty
    // list.
    ASSERT_EQ(group->buttons().size(), 1);
    EXPECT_EQ(group->buttons().front(), group->miniaturizeButton());

    struct Row {
        QAbstractButton* button;
        const char* name;
        QRect geometry;
    };
    // Each button is 36 wide with a gap of 12, so the lefts step by 48. The last one ends at 214 +
    // 36 = 250, leaving 70 on the right as on the left: the group is centred in 320. Vertically 6
    // + 36 + 6 fills the 48 pixel row. A new button or another size means working out all the
    // lefts again.
    const Row rows[] = {
        {controller->hangupButton(), "Hang up", {70, 6, 36, 36}},
        {controller->audioInputButton(), "Microphone", {118, 6, 36, 36}},
        {controller->audioOutputButton(), "Speaker", {166, 6, 36, 36}},
        {controller->videoButton(), "Camera", {214, 6, 36, 36}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.button->geometry(), row.geometry);
        EXPECT_EQ(row.button->accessibleName(), QString::fromUtf8(row.name));
        EXPECT_EQ(row.button->toolTip(), QString::fromUtf8(row.name));
        EXPECT_EQ(row.button->focusPolicy(), Qt::StrongFocus);
    }
    EXPECT_EQ(controller->window()->accessibleName(), QStringLiteral("Call"));

    // The window is translucent, so it is painted over white: any spot the panel leaves unpainted
    // would show up as white in the two region checks below. The second region runs from y 150 to
    // 230, past the top of the button row at 192, so it also holds that the row paints no
    // background of its own there.
    const QImage image = zvcontrols::test::renderAt(*window, 1, Qt::white);
    EXPECT_TRUE(
        zvcontrols::test::regionIs(image, QRectF(220, 4, 80, 20), QColor(0x1C, 0x22, 0x2D)));
    // The video area without video, beside the buttons.
    EXPECT_TRUE(zvcontrols::test::regionIs(image, QRectF(4, 150, 60, 80), Qt::black));
}

TEST_F(MiniCallWindowTest, ButtonsAreRoundImagesWhoseGlyphFollowsTheirState) {
    using zvcontrols::test::changedShare;
    using zvcontrols::test::shareNear;
    using zvcontrols::test::detail::isNear;
    MiniCallWindow* window = controller->window();
    // All three toggles are set explicitly before each rendering, so the two images differ by
    // known states and not by whatever the window started with.
    controller->setIsAudioInputOn(false);
    controller->setIsAudioOutputOn(false);
    controller->setIsVideoOn(false);
    const QImage off = zvcontrols::test::renderAt(*window, 2, Qt::white);
    controller->setIsAudioInputOn(true);
    controller->setIsAudioOutputOn(true);
    controller->setIsVideoOn(true);
    const QImage on = zvcontrols::test::renderAt(*window, 2, Qt::white);

    const QColor slate(0x3A, 0x43, 0x54);
    struct Row {
        QAbstractButton* button;
        const char* name;
        QColor fill;
        bool toggles;
    };
    const Row rows[] = {
        {controller->hangupButton(), "hang up", QColor(0xE5, 0x48, 0x4D), false},
        {controller->audioInputButton(), "microphone", slate, true},
        {controller->audioOutputButton(), "speaker", slate, true},
        {controller->videoButton(), "camera", slate, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.button->text().isEmpty());
        // Logical window coordinates, while the images are rendered at scale 2, so every pixel
        // lookup below doubles them. For the hang-up button the box is (70, 198, 36, 36), its
        // centre (88, 216) and the glyph square starts at (78, 206).
        const QRectF box(row.button->mapTo(window, QPoint(0, 0)), row.button->size());
        const QRectF glyph(box.center() - QPointF(10, 10), QSizeF(20, 20));
        for (const QImage* image : {&off, &on}) {
            // No white plate: the corners show the panel, the rim the fill.
            EXPECT_LT(shareNear(*image, box, Qt::white, 24), 0.3);
            // The share test alone could miss white corners: outside a circle inscribed in the box
            // lies only about 21% of its area, under the 0.3 limit. So one pixel just inside the
            // box's corner, well outside that circle, is sampled directly.
            EXPECT_FALSE(
                isNear(image->pixelColor(QPointF(box.topLeft() * 2).toPoint() + QPoint(2, 2)),
                       Qt::white, 24));
            // Three pixels in from the left at mid-height is inside the circle but short of the
            // glyph, which begins (36 - 20) / 2 = 8 pixels in, so only the fill colour can be
            // there.
            EXPECT_TRUE(isNear(
                image->pixelColor(QPointF((box.left() + 3) * 2, box.center().y() * 2).toPoint()),
                row.fill));
            // A white glyph in the middle.
            const double lit = shareNear(*image, glyph, Qt::white, 24);
            // The lower bound proves a glyph was drawn at all; the upper one that it has a shape
            // and is not a filled white square.
            EXPECT_GT(lit, 0.1);
            EXPECT_LT(lit, 0.8);
        }
        // The 20 x 20 glyph square in image pixels is 40 x 40, or 1600 pixels, so the 0.05 below
        // asks for more than 80 of them to change.
        const QRect device = QRectF(glyph.topLeft() * 2, glyph.size() * 2).toAlignedRect();
        if (row.toggles) {
            EXPECT_GT(changedShare(off, on, device), 0.05);
        } else {
            // Hang-up has no on or off state, so its pixels must be identical. This also shows
            // that two renderings do not differ by themselves.
            EXPECT_EQ(changedShare(off, on, device), 0);
        }
    }
}

TEST_F(MiniCallWindowTest, RecordingPanelSitsEightInFromTheVideosTopLeft) {
    // The video's top left is (0, 28), and 8 in from both edges gives (8, 36).
    EXPECT_EQ(controller->preferredRecordingPanelPosition(), QPointF(8, 36));
    // Without a video view: the bottom-left-origin (8, -8).
    delete controller->videoView();
    // Counted from the bottom of a 240 high window, y = -8 becomes 240 + 8 = 248 from the top,
    // just below the panel. The getter has to notice that the view was deleted instead of using
    // the old pointer.
    EXPECT_EQ(controller->preferredRecordingPanelPosition(), QPointF(8, 248));
}

TEST_F(MiniCallWindowTest, EachButtonReachesItsDelegateMethodByClickKeyAndAccessibility) {
    // Must exist before the first press to catch its message. It is not emptied between rows, but
    // each row counts a message of its own, so the totals do not mix.
    const orvo::test::CapturedLog log;
    struct Row {
        QAbstractButton* button;
        std::string call;
        const char* logged;
    };
    const Row rows[] = {
        {controller->hangupButton(), "hangup", "MiniCallViewModel::didPressHangup"},
        {controller->audioInputButton(), "audioInput", "MiniCallViewModel::didPressAudioInput"},
        {controller->audioOutputButton(), "audioOutput", "MiniCallViewModel::didPressAudioOutput"},
        {controller->videoButton(), "video", "MiniCallViewModel::didPressVideo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        calls.calls.clear();
        QTest::mouseClick(row.button, Qt::LeftButton);
        row.button->setFocus();
        QTest::keyClick(row.button, Qt::Key_Space);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row.button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        // The third route, after the mouse and the Space key. It does not report back before
        // returning, so the result has to be waited for, with up to 5 seconds allowed.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The accessible press clicks after a short animation.
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls.calls.size() == 3; }, 5000));
        // Comparing with three copies of the same name also rules out a button that reaches
        // another button's method.
        EXPECT_EQ(calls.calls, std::vector<std::string>(3, row.call));
        EXPECT_EQ(log.count(row.logged), 3);
    }
}

// The delegate destroys the coordinator, and with it the panel, while the panel is still handling
// the mouse event that led to the call. Code that runs after a delegate call must therefore not
// touch the coordinator or assume it still exists.
TEST(MiniCallWindow, AnActionThatEndsTheCoordinatorAtOnce) {
    struct Ending final : QObject, MiniCallCoordinatorDelegate {
        void miniCallDidDoubleClick() override { owner.reset(); }
        void miniCallDidPressHangup() override { owner.reset(); }
        void miniCallDidPressAudioInput() override {}
        void miniCallDidPressAudioOutput() override {}
        void miniCallDidPressVideo() override {}
        // The delegate holds the only owner, so resetting it inside a callback destroys the
        // coordinator on the spot.
        std::unique_ptr<MiniCallCoordinator> owner;
    };
    // Events as the window system delivers them, through the panel's window.
    const struct {
        const char* action;
        bool doubleClick;
    } rows[] = {{"hang-up click", false}, {"double click on the video", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        ManualAppClock clock;
        Ending ending;
        ending.owner = std::make_unique<MiniCallCoordinator>(clock);
        ending.owner->setDelegate(&ending);
        MiniCallWindowController* controller = ending.owner->createWindowController();
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        // Becomes null by itself when the widget is destroyed, which makes the last check possible
        // without touching freed memory.
        QPointer<QWidget> panel = controller->window();
        if (row.doubleClick) {
            QTest::mouseDClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(160, 100), 1000);
        } else {
            // The position is worked out before the click, because the button may be gone once the
            // click is delivered.
            const QPoint at = controller->hangupButton()->mapTo(panel, QPoint(5, 5));
            QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, at, 1000);
        }
        EXPECT_EQ(ending.owner, nullptr);
        // Objects released with deleteLater wait for an event loop, and none runs here. Flushing
        // those deletions lets the panel outlive the event handler, but no longer than this point.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(panel.isNull());
    }
}

TEST_F(MiniCallWindowTest, SetTitleNullKeepsTheTitle) {
    controller->setTitle(QStringLiteral("sip:alice@example.com"));
    // A default-constructed QString is null, and the controller treats that as no new title, not
    // as a request to clear the label.
    controller->setTitle(QString());
    EXPECT_EQ(controller->titleLabel()->text(), QStringLiteral("sip:alice@example.com"));
}

TEST_F(MiniCallWindowTest, StatesReadBackThroughTheViewProtocol) {
    MiniCallViewProtocol& view = *controller;
    for (bool value : {true, false}) {
        view.setIsAudioInputOn(value);
        view.setIsAudioOutputOn(value);
        view.setIsVideoOn(value);
        view.setIsVideoEnabled(value);
        view.setIsVideoVisible(value);
        view.setIsOnHoldIndicatorHidden(value);
        EXPECT_EQ(view.isAudioInputOn(), value);
        EXPECT_EQ(view.isAudioOutputOn(), value);
        EXPECT_EQ(view.isVideoOn(), value);
        EXPECT_EQ(view.isVideoEnabled(), value);
        EXPECT_EQ(view.isVideoVisible(), value);
        // isHidden reports the button's own flag, whatever its parents' visibility, so this ties
        // the button to setIsVideoVisible alone.
        EXPECT_EQ(controller->videoButton()->isHidden(), !value);
        EXPECT_EQ(view.isOnHoldIndicatorHidden(), value);
    }
    // A mixed state reads as off.
    for (HVNFlatButton* button : {controller->audioInputButton(), controller->audioOutputButton(),
                                  controller->videoButton()}) {
        // The getters have to compare with the on state: a test for nonzero would read -1 as on.
        button->setState(-1);
    }
    EXPECT_FALSE(view.isAudioInputOn());
    EXPECT_FALSE(view.isAudioOutputOn());
    EXPECT_FALSE(view.isVideoOn());
}

TEST_F(MiniCallWindowTest, DoubleClicksOnThePanelReachTheDelegateSingleClicksDoNot) {
    struct Row {
        const char* where;
        QPoint at;
        bool audioOnly;
    };
    // The title point is inside the 28 pixel strip; (20, 216) is in the button row, left of the
    // first button at 70. The last row repeats the video's point with the placeholder laid over
    // it, so the click has to pass through.
    const Row rows[] = {
        {"title", {250, 14}, false},
        {"video", {160, 100}, false},
        {"button row between buttons", {20, 216}, false},
        {"audio-only placeholder", {160, 100}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        controller->setIsAudioOnlyIndicatorHidden(!row.audioOnly);
        calls.calls.clear();
        const QPoint before = controller->window()->pos();
        // Each far enough in time from the one before not to pair with it.
        QTest::mouseClick(handle(), Qt::LeftButton, {}, row.at, 1000);
        EXPECT_TRUE(calls.calls.empty());
        QTest::mouseDClick(handle(), Qt::LeftButton, {}, row.at, 1000);
        EXPECT_EQ(calls.calls, std::vector<std::string>{"doubleClick"});
        // The panel can be dragged by its surface, so a press and release without movement must
        // not shift it.
        EXPECT_EQ(controller->window()->pos(), before);
    }
}

TEST_F(MiniCallWindowTest, ItsCloseButtonHidesThePanelTellingNoOne) {
    QTest::mouseClick(controller->titleButtonsStackView()->miniaturizeButton(), Qt::LeftButton);
    EXPECT_FALSE(controller->window()->isVisible());
    // Closing goes no further than the window: it is not reported as a hang-up or as any other
    // action.
    EXPECT_TRUE(calls.calls.empty());
}

TEST_F(MiniCallWindowTest, ActivityDelegateStartsTrackingOnceAndNoneStops) {
    // Lives only as long as this test's body, while the coordinator belongs to the fixture and
    // outlives it. The delegate is set back to null before the end.
    Modes modes;
    coordinator.setActivityDelegate(&modes);
    ActivityTracker* tracker = coordinator.activityTracker();
    EXPECT_EQ(tracker->view(), controller->window());
    EXPECT_DOUBLE_EQ(tracker->interval(), 3.0);
    EXPECT_EQ(tracker->mode(), ActivityTrackerModeActive);
    clock.advance(milliseconds(2000));
    // The same delegate again does not restart the timer.
    coordinator.setActivityDelegate(&modes);
    // 2000 + 1000 ms completes the 3.0 s interval from the first call. Had the repeated call
    // restarted the timer, only 1000 ms would have passed and the list would still be empty.
    clock.advance(milliseconds(1000));
    EXPECT_EQ(modes.told, std::vector<ActivityTrackerMode>{ActivityTrackerModeInactive});
    // Activity over the panel: active, then inactive 3.5 s after it.
    QTest::mouseMove(handle(), QPoint(100, 100));
    clock.advance(milliseconds(3499));
    // The two entries are the first inactive and the active caused by the mouse. At 3499 ms the
    // second inactive must not have come yet; one more millisecond brings it.
    EXPECT_EQ(modes.told.size(), 2u);
    clock.advance(milliseconds(1));
    EXPECT_EQ(modes.told, (std::vector<ActivityTrackerMode>{ActivityTrackerModeInactive,
                                                            ActivityTrackerModeActive,
                                                            ActivityTrackerModeInactive}));
    coordinator.setActivityDelegate(nullptr);
    // The tracker object stays and can still be asked, but it lets go of its view, and the window
    // in turn no longer lists a tracker.
    EXPECT_EQ(tracker->view(), nullptr);
    EXPECT_FALSE(controller->window()->activityTrackerSource().isHasTrackers());
    QTest::mouseMove(handle(), QPoint(120, 100));
    // Longer than the 3.5 s that would bring another change, so an unchanged count of 3 shows that
    // neither the move nor the timer was acted on.
    clock.advance(milliseconds(5000));
    EXPECT_EQ(modes.told.size(), 3u);
}

}  // namespace
}  // namespace orvo
