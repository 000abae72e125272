// The call window's hint alerts, side and background panels, sheets, flash
// message and device popover, on the manual clock.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BridgeTestEngine.h"
#include "Call/CallHintInfoPopupCoordinator.h"
#include "Call/CallViewController.h"
#include "Call/HVNVideoView.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"
#include "EnglishCatalog.h"
#include "FakeCallPanels.h"
#include "FakeCallViewModel.h"
#include "FakeMediaControls.h"
#include "UIControls/ColoredView.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Closing a popup comes back to the window, as the call coordinator does.
struct BackToWindow final : CallHintInfoPopupCoordinatorDelegate {
    void callHintInfoPopupCoordinatorShouldCloseWithResult(CallHintInfoPopupCoordinator& c,
                                                           unsigned) override {
        // Counted even when no window is attached, so a test can compare the number before and
        // after a wait to prove that no alert closed in between.
        ++closes;
        if (view) {
            view->hideHintAlert(c.rootViewController());
        }
    }
    // Not owned. Window sets it once its view is ready and clears it on the way out; null means
    // that closes are counted but passed on to nobody.
    CallViewController* view = nullptr;
    int closes = 0;
};

// The fixture for the tests below: a shown 800 by 600 window on a manual clock, so animations and
// timeouts move only when a test advances it. The expected positions derive from this size, for
// instance 528 = 800 - 272 for the left edge of a side panel. The popups are declared after the
// view and are destroyed before it.
struct Window {
    Window() {
        // The clock goes in before the window is shown or asked for anything, so nothing timed
        // starts on another one.
        view.setClock(clock);
        view.resize(800, 600);
        view.show();
        back->view = &view;
    }
    // Detached before the members are destroyed, so a popup that reports a close during teardown
    // no longer calls into the window.
    ~Window() { back->view = nullptr; }
    // n*: normal for 5 s, u*: high until closed, d*: high for 30 s.
    QWidget* alert(const std::string& name) {
        // A name stands for one alert throughout a test: the first use creates it and later uses
        // return the same widget. That is how "-n1" hides exactly what "+n1" showed.
        if (!byName.count(name)) {
            const unsigned type = name[0] == 'u' ? 1 : name[0] == 'd' ? 2 : 0;
            // The coordinators are kept for as long as the fixture lives, not just while their
            // alert is shown, so the widgets in the two maps stay usable after an alert has been
            // hidden or has timed out.
            popups.push_back(std::make_unique<CallHintInfoPopupCoordinator>(type));
            // The delegate is set before the view is created, so the alert has somewhere to report
            // its close from the start.
            popups.back()->setDelegate(back);
            QWidget* frame = popups.back()->createRootViewControllerWithSetupHandler(nullptr);
            byName[name] = frame;
            names[frame] = name;
        }
        return byName[name];
    }
    // Translates the queue's current widget back to its short name; an empty string means that
    // nothing is shown.
    std::string shown() {
        QWidget* alert = view.hintAlertQueue().shownHintAlert();
        return alert ? names[alert] : "";
    }
    // Keeps the order in which the queue lists them, so the comparisons check the order as well as
    // the contents.
    std::vector<std::string> waiting() {
        std::vector<std::string> out;
        for (QWidget* alert : view.hintAlertQueue().waitingHintAlerts()) {
            out.push_back(names[alert]);
        }
        return out;
    }

    ManualAppClock clock;
    CallViewController view{nullptr};
    std::shared_ptr<BackToWindow> back = std::make_shared<BackToWindow>();
    std::vector<std::unique_ptr<CallHintInfoPopupCoordinator>> popups;
    std::map<std::string, QWidget*> byName;
    std::map<QWidget*, std::string> names;
};

// The rows pin down the queue's rules. A normal alert replaces a normal one (n2 over n1) but waits
// behind a high one. A high alert pushes out a timed high one, which does not return: after "+d1
// +n1 +u1 -u1" it is n1 that shows, not d1. With u1 shown, "+n1 +d1 +u2" leaves u2 alone waiting,
// whereas "+u2 +n1" keeps both.
TEST(CallViewControllerPanels, HintAlertsShowOneAtATimeThroughTheWindow) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    // "+x" shows x, "-x" hides x, "*" hides all, "t" lets 5 s pass.
    const struct {
        std::vector<std::string> steps;
        std::string shown;
        std::vector<std::string> waiting;
    } rows[] = {
        {{"+n1", "+n2"}, "n2", {}},
        {{"+u1", "+n1"}, "u1", {"n1"}},
        {{"+u1", "+n1", "+d1", "+u2", "-u1"}, "u2", {}},
        {{"+u1", "+u2", "+n1", "-u1"}, "u2", {"n1"}},
        {{"+d1", "+n1", "+u1"}, "u1", {"n1"}},
        {{"+d1", "+n1", "+u1", "-u1"}, "n1", {}},
        {{"+u1", "+n1", "+n2", "-n1"}, "u1", {"n2"}},
        {{"+u1", "+n1", "+d1", "*"}, "", {}},
        {{"+n1", "t"}, "", {}},
        {{"+u1", "t", "t"}, "u1", {}},
        {{"+u1", "+n1", "-u1", "t"}, "", {}},
    };
    for (const auto& row : rows) {
        // The steps joined into one string, such as "+u1 +n1 -u1 t ", so a failure names its row.
        std::string trace;
        for (const auto& step : row.steps) {
            trace += step + " ";
        }
        SCOPED_TRACE(trace);
        // A new window for each row, so no alert, timer or clock time carries over from the one
        // before.
        Window w;
        for (const auto& step : row.steps) {
            if (step == "*") {
                w.view.hideAllHintAlerts();
            } else if (step == "t") {
                // Five seconds is exactly a normal alert's life, so one "t" ends n1, while two of
                // them leave u1 standing.
                w.clock.advance(5s);
            } else if (step[0] == '+') {
                w.view.showHintAlert(w.alert(step.substr(1)));
            } else {
                w.view.hideHintAlert(w.alert(step.substr(1)));
            }
        }
        EXPECT_EQ(w.shown(), row.shown);
        EXPECT_EQ(w.waiting(), row.waiting);
        w.view.hideAllHintAlerts();
    }
}

// Follows one slot through its life. Showing waits 100 ms and then slides for 500 ms; hiding
// slides at once for 500 ms, and the slot stays filled until that ends. The participants calls act
// on the same slot as the meeting information calls. A panel that has slid out is handed back
// without a parent, not deleted.
TEST(CallViewControllerPanels, SidePanelSlidesInFromTheRightAndOut) {
    Window w;
    // A QPointer turns null if the widget is deleted, which lets the test prove later that the
    // window gave the panel back alive.
    QPointer<QWidget> panel = new QWidget;
    panel->setAccessibleName(QStringLiteral("Meeting information"));
    auto* other = new QWidget;
    w.view.showMeetingInfoController(panel);
    // Offset and left edge after each step of time.
    const struct {
        std::chrono::milliseconds after;
        int offset;
    } in[] = {{0ms, 272}, {100ms, 272}, {250ms, 136}, {250ms, 0}, {1s, 0}};
    for (const auto& row : in) {
        w.clock.advance(row.after);
        SCOPED_TRACE(w.clock.now().count());
        // The offset may be 8 pixels off, as it depends on the animation's steps. The geometry is
        // then checked exactly against the offset really reached, so panel and offset cannot drift
        // apart.
        EXPECT_NEAR(w.view.sidePanelOffset(), row.offset, 8);
        EXPECT_EQ(panel->geometry(), QRect(528 + w.view.sidePanelOffset(), 0, 272, 600));
        EXPECT_TRUE(panel->isVisibleTo(&w.view));
    }
    // A filled slot stays.
    w.view.showMeetingInfoController(other);
    EXPECT_EQ(w.view.meetingInfoViewController(), panel.data());
    // The refused panel was not adopted: it has no parent and still belongs to the test.
    EXPECT_EQ(other->parent(), nullptr);
    // Put back in front of the bars only by a new layer of the self view.
    w.view.setupVideoViewWithPIPSize(QSize(160, 90));
    HVNDisplayedView* pip = w.view.callVideoView()->pipView();
    ASSERT_NE(pip, nullptr);
    const struct {
        HVNDisplayedView* surface;
        bool inFront;
    } layers[] = {
        {nullptr, false}, {w.view.callVideoView()->videoViewPrimary(), false}, {pip, true}};
    for (const auto& row : layers) {
        w.view.didSetNewLayer(nullptr, row.surface);
        // Among a widget's children the last one is painted on top, so being last means being in
        // front. A layer without a surface or of the main video leaves the panel where it is; the
        // self view's layer brings it forward.
        EXPECT_EQ(w.view.children().last() == panel.data(), row.inFront);
    }
    // Hidden with another controller: the shown one goes.
    w.view.hideParticipantsController(other);
    // No 100 ms wait on the way out: after 250 ms the panel is already half gone, and the slot
    // still names it.
    w.clock.advance(250ms);
    EXPECT_NEAR(w.view.sidePanelOffset(), 136, 8);
    EXPECT_EQ(w.view.meetingInfoViewController(), panel.data());
    w.clock.advance(250ms);
    EXPECT_EQ(w.view.meetingInfoViewController(), nullptr);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_FALSE(panel->isVisible());
    // Hiding an empty slot is ignored; a new panel slides in again.
    w.view.hideParticipantsController(nullptr);
    w.view.showMeetingInfoController(other);
    // 600 ms covers the 100 ms wait and the 500 ms slide, so the offset is exactly 0 and needs no
    // tolerance.
    w.clock.advance(600ms);
    EXPECT_EQ(w.view.sidePanelOffset(), 0);
    EXPECT_EQ(other->geometry().left(), 528);
    // The first panel has no parent any more, so the test deletes it. The other one is still shown
    // in the window and goes with it.
    delete panel.data();
}

// Video that starts after a popup came leaves the popup over the bars.
TEST(CallViewControllerPanels, APopupStaysOverTheBarsWhenTheVideoStarts) {
    Window w;
    auto* popup = new QWidget;
    w.view.showViewController(popup);
    w.view.setupVideoViewWithPIPSize(QSize(160, 90));
    // Both surfaces are tried, since either layer can arrive after the popup. The popup must be
    // the topmost child after each of them, not just at the end.
    for (HVNDisplayedView* surface :
         {w.view.callVideoView()->videoViewPrimary(), w.view.callVideoView()->pipView()}) {
        w.view.didSetNewLayer(nullptr, surface);
        EXPECT_EQ(w.view.children().last(), popup);
    }
    // Hidden before it is deleted, so the window is not left holding a popup that no longer
    // exists.
    w.view.hideViewController(popup);
    delete popup;
}

// Popups have no single slot: a and b can lie over the window together. Showing one again changes
// nothing, hiding one that was not shown is ignored, and hiding a leaves b in place.
TEST(CallViewControllerPanels, PopupsLieOverTheWholeWindow) {
    Window w;
    auto* a = new QWidget;
    auto* b = new QWidget;
    // "+x" shows x, "-x" hides x; then which are laid over the window.
    const struct {
        const char* step;
        bool aOver;
        bool bOver;
    } rows[] = {
        {"+a", true, false}, {"+a", true, false}, {"-b", true, false},
        {"+b", true, true},  {"-a", false, true}, {"-b", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        QWidget* which = row.step[1] == 'a' ? a : b;
        if (row.step[0] == '+') {
            w.view.showViewController(which);
        } else {
            w.view.hideViewController(which);
        }
        // Being laid over the window is read from the parent: showing makes the popup a child of
        // the window and hiding releases it. That is also why the test deletes both widgets itself
        // at the end.
        EXPECT_EQ(a->parentWidget() == &w.view, row.aOver);
        EXPECT_EQ(b->parentWidget() == &w.view, row.bOver);
        if (row.step[0] == '+') {
            EXPECT_EQ(which->geometry(), QRect(0, 0, 800, 600));
            EXPECT_EQ(w.view.children().last(), which);
            EXPECT_TRUE(which->isVisible());
        } else {
            EXPECT_FALSE(which->isVisible());
        }
    }
    // Follows the window's size.
    w.view.showViewController(a);
    w.view.resize(900, 500);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 900, 500));
    EXPECT_EQ(w.view.children().last(), a);
    w.view.hideViewController(a);
    delete a;
    delete b;
}

// A message stays for 3000 ms and then fades for 500 ms, during which it still counts as visible.
// A request made while one is up is dropped, not queued: "Second" at 1000 never appears. "Third"
// at 3600 therefore ends at 3600 + 3500 = 7100, and "Fourth" at 6000 does not prolong it.
TEST(CallViewControllerPanels, FlashMessageShowsThreeSecondsAndFades) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    // At each time (ms): an optional request, then what shows.
    const struct {
        int at;
        const char* request;
        bool visible;
        const char* text;
    } rows[] = {
        {0, "First", true, "First"},     {1000, "Second", true, "First"},
        {2999, nullptr, true, "First"},  {3400, nullptr, true, "First"},
        {3500, nullptr, false, "First"}, {3600, "Third", true, "Third"},
        {6000, "Fourth", true, "Third"}, {7100, nullptr, false, "Third"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at);
        // The table gives moments, so the clock is moved by the difference to now. The rows must
        // stay in rising order, as a manual clock is advanced and not set.
        w.clock.advance(std::chrono::milliseconds(row.at) - w.clock.now());
        if (row.request) {
            w.view.showFlashMessageWithText(QString::fromUtf8(row.request));
        }
        EXPECT_EQ(w.view.isFlashMessageVisible(), row.visible);
        // The label keeps its last text after the message has gone, which is why the invisible
        // rows still expect "First" and "Third".
        EXPECT_EQ(w.view.flashMessageLabel()->text(), QString::fromUtf8(row.text));
    }
    // Centred in the window: (800 - 264) / 2 = 268 and (600 - 40) / 2 = 280.
    EXPECT_EQ(w.view.flashMessageView()->geometry(), QRect(268, 280, 264, 40));
    EXPECT_EQ(w.view.flashMessageView()->accessibleName(), QStringLiteral("Message"));
}

TEST(CallViewControllerPanels, MediaControlsPopoverOpensAndClosesFromItsButton) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    // The executor and the notification center are declared after the window and so are destroyed
    // before it. The coordinators get pointers to both, so the popover has to be closed by the end
    // of the test, as the last step does.
    GuiExecutor executor;
    NotificationCenter center;
    auto service = std::make_shared<test::FakeService>();
    int made = 0;
    w.view.setMediaControlsFactory([&] {
        // Counts how often the window asks for a coordinator. Open, close, open must give 1, 1, 2:
        // closing makes none, and reopening builds a new one instead of reviving the old.
        ++made;
        return std::make_shared<MediaControlsCoordinator>(
            MediaControlsViewModel::Environment{service, &w.clock, &executor, &center});
    });
    QAbstractButton* button = w.view.bottomBarController()->mediaControlsToggleButton();
    // Each toggle: whether the popover is open after it, and coordinators made.
    const struct {
        bool open;
        int made;
    } toggles[] = {{true, 1}, {false, 1}, {true, 2}};
    for (const auto& row : toggles) {
        SCOPED_TRACE(made);
        w.view.toggleShowMediaControls();
        MediaControlsCoordinator* shown = w.view.shownMediaControlsCoordinator();
        EXPECT_EQ(shown != nullptr, row.open);
        EXPECT_EQ(made, row.made);
        if (shown) {
            QWidget* root = shown->rootViewController();
            ASSERT_NE(root, nullptr);
            EXPECT_TRUE(root->isVisible());
            // The popover is a top-level window of its own, not a child laid over the call window.
            EXPECT_NE(root->window(), w.view.window());
        }
    }
    // Closed from outside: the coordinator goes and the button is off.
    button->setCheckable(true);
    button->setChecked(true);
    QPointer<QWidget> root = w.view.shownMediaControlsCoordinator()->rootViewController();
    w.view.popoverDidCloseForController(root);
    EXPECT_EQ(w.view.shownMediaControlsCoordinator(), nullptr);
    EXPECT_FALSE(button->isChecked());
}

// The toggle does not move the side bar itself: it logs a request at the view model, and the bar
// moves when setSpeechToTextPanelVisible() is called. A real change is announced with "sttWill" at
// its start and "sttDid" at its end, while asking for the state it already has logs nothing.
TEST(CallViewControllerPanels, SpeechToTextSideBarOpensAndClosesFromItsToggle) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    auto model = std::make_shared<test::FakeViewModel>();
    w.view.setViewModelType(model);
    Qt::KeyboardModifiers held = Qt::NoModifier;
    // The Shift key is supplied by the test. The lambda reads held by reference, so each row can
    // change it after this call.
    w.view.setModifierSource([&] { return held; });
    // Without a panel nothing opens.
    w.view.setSpeechToTextPanelVisible(true);
    EXPECT_FALSE(w.view.isSpeechToTextPanelVisible());
    EXPECT_TRUE(model->log.empty());
    auto* panel = new QWidget;
    // The bar takes its width from the panel, so 300 here is the source of the widths in the table
    // and of the left edge 800 - 300 = 500 near the end.
    panel->resize(300, 200);
    w.view.showSpeechToTextController(panel);
    QAbstractButton* toggle = w.view.rightSideBarShowHideToggleButton();
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show transcript"));
    // The toggle reaches the view model by pointer and by key.
    toggle->click();
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    // Two entries, one from the click and one from the Space key. The bar is still closed
    // afterwards, which the first row relies on when its request to hide logs nothing.
    EXPECT_EQ(model->log, (std::vector<std::string>{"stt", "stt"}));
    model->log.clear();
    // Each request: the time it takes, the state after, and the toggle's name.
    const struct {
        bool visible;
        bool shift;
        // The full length of the animation: 300 ms, or five times that, 1500 ms, with Shift held.
        // The loop stops once at half of it, and 0 ms marks a request that must change nothing.
        std::chrono::milliseconds takes;
        double width;
        double trailing;
        const char* name;
        std::vector<std::string> log;
    } rows[] = {
        {false, false, 0ms, 300, -8, "Show transcript", {}},
        {true, false, 300ms, 300, -16, "Hide transcript", {"sttWill YES", "sttDid"}},
        {true, false, 0ms, 300, -16, "Hide transcript", {}},
        {false, true, 1500ms, 300, -8, "Show transcript", {"sttWill NO", "sttDid"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        held = row.shift ? Qt::ShiftModifier : Qt::NoModifier;
        w.view.setSpeechToTextPanelVisible(row.visible);
        if (row.takes > 0ms) {
            // Half way: moving, and only the view model's will so far.
            w.clock.advance(row.takes / 2);
            // Strictly between the ends, so a jump at the start or at the finish fails. The panel
            // counts as visible half way in both directions; when closing it stops doing so only
            // at the end.
            EXPECT_GT(w.view.rightSideBarContentWidth(), 0);
            EXPECT_LT(w.view.rightSideBarContentWidth(), 300);
            EXPECT_TRUE(w.view.isSpeechToTextPanelVisible());
            EXPECT_EQ(model->log.size(), 1u);
            w.clock.advance(row.takes / 2);
        }
        EXPECT_EQ(w.view.isSpeechToTextPanelVisible(), row.visible);
        EXPECT_EQ(w.view.rightSideBarContentWidth(), row.width);
        EXPECT_EQ(w.view.rightSideBarToggleTrailing(), row.trailing);
        EXPECT_EQ(toggle->accessibleName(), QString::fromUtf8(row.name));
        // Advancing by nothing gives work that is due at this very moment its turn before the log
        // is compared.
        w.clock.advance(0ms);
        EXPECT_EQ(model->log, row.log);
        model->log.clear();
    }
    // Open: the content sits on the right edge between the bars.
    held = Qt::NoModifier;
    w.view.setSpeechToTextPanelVisible(true);
    w.clock.advance(300ms);
    // 800 - 300 = 500 from the left, and 600 less 72 for each bar leaves a height of 456.
    EXPECT_EQ(w.view.rightSideBarContentView()->geometry(), QRect(500, 72, 300, 456));
    // QRect's right() is left + width - 1, so 1 is added to get the real edge. It lies 16 pixels
    // left of the content, the -16 of the open rows.
    EXPECT_EQ(toggle->geometry().right() + 1, 500 - 16);
    // Hidden: the toggle can no longer open anything.
    w.view.hideSpeechToTextController(panel);
    EXPECT_EQ(w.view.speechToTextViewController(), nullptr);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(panel->parent(), nullptr);
    // Asks the accessibility interface itself, so the name is checked as assistive tools receive
    // it. It must be back to "Show transcript" although the panel was taken away while open.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Show transcript"));
    delete panel;
}

// The same timing as the meeting panel, 100 ms of waiting and 500 ms of sliding, in a slot of its
// own. Showing also reports video state 2 to the view model, and hiding reports the state stored
// on the panel. A plain widget has nothing stored, so hiding it reports nothing.
TEST(CallViewControllerPanels, BackgroundPanelSlidesInWithTheSelfViewOff) {
    Window w;
    auto model = std::make_shared<test::FakeViewModel>();
    w.view.setViewModelType(model);
    auto* panel = new test::FakeBackgroundPanel;
    // Set before the panel is shown; it is what comes back as "videoState 3" when the slide out
    // begins.
    panel->stored = PreviewStateUserOn;
    QPointer<QWidget> plain = new QWidget;
    // Each step (show, hide or time), then the offset, the slot and what the
    // view model heard.
    const struct {
        const char* step;
        std::chrono::milliseconds after;
        int offset;
        QWidget* slot;
        // Compared after each step and then cleared, so an empty list proves that the step was
        // ignored: showing plain while the slot is filled, or hiding a second time during the
        // slide out, reports nothing more.
        std::vector<std::string> log;
    } rows[] = {
        {"+panel", 0ms, 272, panel, {"videoState 2"}},
        {"", 100ms, 272, panel, {}},
        {"", 250ms, 136, panel, {}},
        {"+plain", 0ms, 136, panel, {}},
        {"", 250ms, 0, panel, {}},
        {"-plain", 0ms, 0, panel, {"videoState 3"}},
        {"", 250ms, 136, panel, {}},
        {"-panel", 0ms, 136, panel, {}},
        {"+plain", 0ms, 136, panel, {}},
        {"", 250ms, 272, nullptr, {}},
        {"+plain", 0ms, 272, plain, {"videoState 2"}},
        {"", 600ms, 0, plain, {}},
        {"-plain", 600ms, 272, nullptr, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.step) + " at " + std::to_string(w.clock.now().count()));
        const std::string step = row.step;
        // The hide call names a widget but acts on the slot: "-plain" in the first half sends the
        // shown panel away. For a step of time alone the choice made here is not used.
        QWidget* which = step.find("panel") != std::string::npos ? panel : plain.data();
        // For an empty step this reads the string's terminating null, which std::string allows, so
        // neither branch runs and just the clock moves.
        if (step[0] == '+') {
            w.view.showBackgroundImageController(which);
        } else if (step[0] == '-') {
            w.view.hideBackgroundImageController(which);
        }
        w.clock.advance(row.after);
        EXPECT_NEAR(w.view.backgroundPanelOffset(), row.offset, 8);
        EXPECT_EQ(w.view.backgroundImageViewController(), row.slot);
        if (row.slot) {
            EXPECT_EQ(row.slot->geometry(),
                      QRect(528 + w.view.backgroundPanelOffset(), 0, 272, 600));
            EXPECT_TRUE(row.slot->isVisibleTo(&w.view));
        }
        EXPECT_EQ(model->log, row.log);
        model->log.clear();
    }
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_FALSE(panel->isVisible());
    // Beside the meeting panel, each in its own slot.
    w.view.showBackgroundImageController(panel);
    auto* meeting = new QWidget;
    w.view.showMeetingInfoController(meeting);
    w.clock.advance(600ms);
    EXPECT_EQ(w.view.backgroundImageViewController(), panel);
    EXPECT_EQ(w.view.meetingInfoViewController(), meeting);
    EXPECT_EQ(w.view.sidePanelOffset(), 0);
    EXPECT_EQ(w.view.backgroundPanelOffset(), 0);
    // Over the bars after a resize, in the order they came.
    w.view.resize(900, 500);
    const QObjectList stack = w.view.children();
    // A higher index means further in front: the bottom bar, then the background panel, then the
    // meeting panel that came last. The resize must not reshuffle them.
    EXPECT_GT(stack.indexOf(panel), stack.indexOf(w.view.bottomBarController()->view()));
    EXPECT_GT(stack.indexOf(meeting), stack.indexOf(panel));
    // The panel keeps its width and follows the right edge: 900 - 272 = 628, at the new full
    // height.
    EXPECT_EQ(panel->geometry(), QRect(628, 0, 272, 500));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(panel);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Background"));
    // The plain widget was hidden and has no parent, so the test deletes it. The two panels still
    // shown belong to the window.
    delete plain.data();
}

// The window's sheets by name: "s" the share picker, "e" and "f" error
// dialogs, "m" the muted-status dialog.
struct Sheets {
    // Needs a window that outlives it, as it keeps a reference; the tests declare it after the
    // window for that reason.
    explicit Sheets(Window& w) : w(w) {
        error->setAccessibleName(QStringLiteral("Error"));
        muted->setAccessibleName(QStringLiteral("Muted"));
        // A colour used for nothing else here, so the pixel test can tell the dialog from the
        // dimming and from the white picker.
        error->setBackgroundColor(QColor(0xff, 0xee, 0xdd));
    }
    // A sheet that a step already deleted has left its QPointer null, and deleting null does
    // nothing, so "xe" does not lead to a second delete.
    ~Sheets() {
        delete error.data();
        delete nextError.data();
        delete muted.data();
    }
    QWidget* sheet(char name) {
        // The tests ask for 's' again and again to show, hide and compare it, so the fake
        // coordinator has to hand out the same picker each time.
        return name == 's'   ? share.createRootViewController()
               : name == 'e' ? error.data()
               : name == 'f' ? nextError.data()
                             : muted.data();
    }
    void step(const std::string& step) {
        if (step == "t") {
            // Long enough for a dismissal to finish its fade, as the rows show: the overlay is
            // still there after "-s" and gone after "-s t".
            w.clock.advance(400ms);
            return;
        }
        QWidget* which = sheet(step[1]);
        if (step[0] == 'x') {
            // Deleted as its owner does, with the turns that follow.
            delete which;
            // Reactions to the deletion that were posted to the event loop run here, so the
            // following check sees the window after it has dealt with the loss.
            QCoreApplication::sendPostedEvents();
            return;
        }
        const bool show = step[0] == '+';
        switch (step[1]) {
            case 's':
                show ? w.view.showShareScreen(which) : w.view.hideShareScreen(which);
                break;
            case 'e':
            // Both dialogs go through the same pair of calls, which lets "+e -e +f" test a second
            // error dialog arriving while the first is still fading.
            case 'f':
                show ? w.view.showErrorDialog(which) : w.view.hideErrorDialog(which);
                break;
            default:
                show ? w.view.showMutedStatusDialog(which) : w.view.hideMutedStatusDialog(which);
        }
    }
    std::string presented() {
        std::string names;
        for (QWidget* c : w.view.presentedViewControllers()) {
            // One letter for each presented sheet, in the order the window lists them. Something
            // else among them, such as a hint alert, would show up as "?".
            names += c == share.rootViewController() ? 's'
                     : c == error.data()             ? 'e'
                     : c == nextError.data()         ? 'f'
                     : c == muted.data()             ? 'm'
                                                     : '?';
        }
        return names;
    }
    // A null overlay counts as not there, so this may be asked before the window has made one.
    static bool over(const ColoredView* overlay) { return overlay && overlay->isVisible(); }

    Window& w;
    test::FakeShareScreenCoordinator share;
    QPointer<ColoredView> error = new ColoredView;
    QPointer<QWidget> nextError = new QWidget;
    QPointer<QWidget> muted = new QWidget;
};

// Showing a sheet twice presents it once, and hiding one that was not shown is ignored. Showing e
// again, or f, during e's fade must survive the end of that fade: "+e -e +e t" still has e.
// Deleting a dialog takes its overlay away without any time passing. The muted-status dialog dims
// nothing in this window.
TEST(CallViewControllerPanels, SheetsArePresentedOnceAndHiddenByTheirPresenter) {
    // Steps ("+" show, "-" hide, "x" delete, "t" 400 ms), then what is
    // presented, and whether the dimming and error overlays lie in the window
    // (they go once a dismissal has faded).
    const struct {
        std::vector<std::string> steps;
        std::string presented;
        bool dim;
        bool errorDim;
    } rows[] = {
        {{"+s"}, "s", true, false},
        {{"+s", "+s"}, "s", true, false},
        {{"+s", "+e"}, "se", true, true},
        {{"+s", "+e", "-s"}, "e", true, true},
        {{"+s", "+e", "-s", "t"}, "e", false, true},
        {{"+s", "-e", "t"}, "s", true, false},
        {{"+e", "-e", "+e", "t"}, "e", false, true},
        {{"+e", "-e", "t", "t"}, "", false, false},
        {{"+e", "-e", "+f", "t"}, "f", false, true},
        {{"+e", "-e", "+f", "t", "-f", "t"}, "", false, false},
        {{"+e", "-e", "xe", "t"}, "", false, false},
        {{"+s", "+e", "xe"}, "s", true, false},
        {{"+m"}, "m", false, false},
        {{"+m", "+m", "+s"}, "ms", true, false},
        {{"+m", "-m", "t"}, "", false, false},
        {{"+e", "+m", "-e", "t", "+s", "-s", "-m", "t"}, "", false, false},
    };
    for (const auto& row : rows) {
        std::string trace;
        for (const auto& step : row.steps) {
            trace += step + " ";
        }
        SCOPED_TRACE(trace);
        Window w;
        Sheets sheets(w);
        for (const auto& step : row.steps) {
            sheets.step(step);
        }
        EXPECT_EQ(sheets.presented(), row.presented);
        EXPECT_EQ(Sheets::over(w.view.backgroundOverlayView()), row.dim);
        EXPECT_EQ(Sheets::over(w.view.errorDialogBackgroundOverlayView()), row.errorDim);
        // Everything is taken down and the fades run out before the sheets and then the window are
        // destroyed, so nothing animated still refers to them.
        w.view.resetUI();
        w.clock.advance(1s);
    }
}

TEST(CallViewControllerPanels, SheetsLieCentredOverTheirDimmedWindow) {
    Window w;
    Sheets sheets(w);
    // Taken before anything is presented, as the measure for both the dimmed picture and the
    // restored one.
    const QImage bare = zvcontrols::test::renderAt(w.view, 1);
    w.view.showShareScreen(sheets.sheet('s'));
    w.clock.advance(1s);
    QWidget* picker = sheets.sheet('s');
    // 600 by 400, centred: (800 - 600) / 2 and (600 - 400) / 2 are both 100. That leaves a frame
    // 100 wide, which the four regions below cover.
    EXPECT_EQ(picker->geometry(), QRect(100, 100, 600, 400));
    const QColor dim = QColor::fromRgbF(0, 0, 0, 0.8f);
    EXPECT_EQ(w.view.backgroundOverlayView()->backgroundColor(), dim);
    const QImage shared = zvcontrols::test::renderAt(w.view, 1);
    // The whole window outside the sheet, the bars too, lies under the dimming.
    for (const QRectF& region : {QRectF(0, 0, 800, 100), QRectF(0, 500, 800, 100),
                                 QRectF(0, 100, 100, 400), QRectF(700, 100, 100, 400)}) {
        EXPECT_TRUE(zvcontrols::test::coveredBy(bare, shared, region, dim));
    }
    EXPECT_TRUE(zvcontrols::test::regionIs(shared, QRectF(100, 100, 600, 30), Qt::white));
    // Clicks go to the overlay, not the end-call button under it.
    QAbstractButton* hangup = w.view.hangupButton();
    // Worked out once, in window coordinates. It holds again at the end only because the window is
    // put back to 800 by 600 first.
    const QPoint onHangup = hangup->mapTo(&w.view, hangup->rect().center());
    EXPECT_EQ(w.view.childAt(onHangup), w.view.backgroundOverlayView());
    // The error dialog over it on its own overlay, both kept over the bars
    // through a resize.
    w.view.showErrorDialog(sheets.sheet('e'));
    w.clock.advance(1s);
    // (800 - 320) / 2 = 240 and (600 - 304) / 2 = 148. After the resize to 900 by 700 the same
    // sums give 290 and 198.
    EXPECT_EQ(sheets.error->geometry(), QRect(240, 148, 320, 304));
    const QImage both = zvcontrols::test::renderAt(w.view, 1);
    // The strip of the picker left of the dialog, measured against the picture that already had
    // the first overlay. The second overlay must dim the picker as well, not just the window
    // around it.
    EXPECT_TRUE(zvcontrols::test::coveredBy(shared, both, QRectF(100, 100, 140, 400), dim));
    EXPECT_TRUE(
        zvcontrols::test::regionIs(both, QRectF(240, 148, 320, 304), QColor(0xff, 0xee, 0xdd)));
    w.view.resize(900, 700);
    EXPECT_EQ(sheets.error->geometry(), QRect(290, 198, 320, 304));
    const QObjectList stack = w.view.children();
    // From back to front. Each overlay lies directly between what it covers and the sheet it
    // belongs to; the loop checks the neighbours, which fixes the whole chain.
    const std::vector<QObject*> order = {
        w.view.topBarController()->view(), w.view.backgroundOverlayView(), picker,
        w.view.errorDialogBackgroundOverlayView(), sheets.error.data()};
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LT(stack.indexOf(order[i - 1]), stack.indexOf(order[i])) << i;
    }
    // Both gone: the window as it was, the button reachable again.
    w.view.hideErrorDialog(sheets.sheet('e'));
    w.view.hideShareScreen(picker);
    w.clock.advance(1s);
    w.view.resize(800, 600);
    // childAt() returns the deepest child, so a widget inside the button is accepted too.
    EXPECT_TRUE(w.view.childAt(onHangup) == hangup ||
                hangup->isAncestorOf(w.view.childAt(onHangup)));
    const QImage after = zvcontrols::test::renderAt(w.view, 1);
    // With a transparent colour this asks for the same picture as before: no trace of dimming or
    // sheets remains.
    EXPECT_TRUE(zvcontrols::test::coveredBy(bare, after, QRectF(0, 0, 800, 600), Qt::transparent));
    // The muted-status dialog in the semi-modal window over this one, at least
    // its size.
    w.view.showMutedStatusDialog(sheets.sheet('m'));
    EXPECT_NE(sheets.muted->window(), w.view.window());
    EXPECT_GE(sheets.muted->width(), 312);
    EXPECT_GE(sheets.muted->height(), 268);
    EXPECT_FALSE(Sheets::over(w.view.backgroundOverlayView()));
    // Replaced by a new one, as the muted state changes: only the new one stays.
    QPointer<QWidget> next = new QWidget;
    // The new dialog comes while the old one is still being dismissed. Each has its own window, so
    // the end of the old fade must close the old window and leave the new one visible.
    w.view.hideMutedStatusDialog(sheets.sheet('m'));
    w.view.showMutedStatusDialog(next);
    w.clock.advance(1s);
    EXPECT_EQ(w.view.presentedViewControllers(), std::vector<QWidget*>{next.data()});
    EXPECT_TRUE(next->window()->isVisible());
    EXPECT_NE(next->window(), sheets.muted->window());
    EXPECT_FALSE(sheets.muted->window()->isVisible());
    w.view.hideMutedStatusDialog(next);
    w.clock.advance(1s);
    EXPECT_FALSE(next->window()->isVisible());
    // Not one of the sheets that the fixture deletes, so the test does it once the dialog is off
    // the screen.
    delete next.data();
}

// Several events bring parts of the window to the front. With a picker and an error dialog up,
// each of them must end with both bars still under the first overlay. The cases run one after the
// other on the same window, so the order also has to survive their sum.
TEST(CallViewControllerPanels, SheetsStayOverTheBarsWhateverIsRaisedUnderThem) {
    Window w;
    Sheets sheets(w);
    w.view.setupVideoViewWithPIPSize(QSize(160, 90));
    HVNDisplayedView* pip = w.view.callVideoView()->pipView();
    ASSERT_NE(pip, nullptr);
    QWidget* picker = sheets.sheet('s');
    w.view.showShareScreen(picker);
    w.view.showErrorDialog(sheets.sheet('e'));
    w.clock.advance(1s);
    QAbstractButton* hangup = w.view.hangupButton();
    const QPoint onHangup = hangup->mapTo(&w.view, hangup->rect().center());
    const struct {
        const char* name;
        std::function<void()> raise;
    } rows[] = {
        {"a layer with no surface", [&] { w.view.didSetNewLayer(nullptr, nullptr); }},
        {"a layer of the main video",
         [&] { w.view.didSetNewLayer(nullptr, w.view.callVideoView()->videoViewPrimary()); }},
        {"a layer of the self view", [&] { w.view.didSetNewLayer(nullptr, pip); }},
        {"the on-hold badge", [&] { w.view.setOnHoldIndicatorVisible(true); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.raise();
        const QObjectList stack = w.view.children();
        // Both bars are checked, as an event could lift one and leave the other. The casts give
        // the list a single element type.
        for (QObject* bar : {static_cast<QObject*>(w.view.topBarController()->view()),
                             static_cast<QObject*>(w.view.bottomBarController()->view())}) {
            const std::vector<QObject*> order = {bar, w.view.backgroundOverlayView(), picker,
                                                 w.view.errorDialogBackgroundOverlayView(),
                                                 sheets.error.data()};
            for (std::size_t i = 1; i < order.size(); ++i) {
                EXPECT_LT(stack.indexOf(order[i - 1]), stack.indexOf(order[i])) << i;
            }
        }
        // A click on the end-call button's place still meets the dimming.
        EXPECT_EQ(w.view.childAt(onHangup), w.view.errorDialogBackgroundOverlayView());
    }
    w.view.resetUI();
    w.clock.advance(1s);
}

TEST(CallViewControllerPanels, SheetTakesTheKeyboardFocus) {
    Window w;
    Sheets sheets(w);
    // Focus starts on a control that the sheet will cover. Without this the test could not tell a
    // focus that moved from one that was never set.
    ASSERT_TRUE(zvcontrols::test::focus(*w.view.hangupButton()));
    w.view.showShareScreen(sheets.sheet('s'));
    w.clock.advance(1s);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Either the picker itself or something within it may hold the focus. The Tab that follows
    // leads from there to the share button.
    EXPECT_TRUE(focused == sheets.sheet('s') || sheets.sheet('s')->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheets.share.shareButton);
    // Tab and Shift+Tab stay in the sheet: the controls it covers are out of reach.
    for (Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier, Qt::NoModifier}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        test::drainPosted();
        EXPECT_EQ(QApplication::focusWidget(), sheets.share.shareButton) << int(modifiers);
    }
    // Once it is gone they are reachable again.
    w.view.hideShareScreen(sheets.sheet('s'));
    w.clock.advance(1s);
    test::drainPosted();
    w.view.hangupButton()->setFocus(Qt::TabFocusReason);
    test::drainPosted();
    EXPECT_TRUE(w.view.hangupButton()->hasFocus());
}

// Puts up a sheet, two alerts, an error dialog, the muted-status dialog and the popover together,
// then checks the reset three times: at once, after the fades, and after a minute in which a
// forgotten timer would have fired.
TEST(CallViewControllerPanels, ResetTakesDownAllThatIsPresented) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    Sheets sheets(w);
    GuiExecutor executor;
    NotificationCenter center;
    auto service = std::make_shared<test::FakeService>();
    w.view.setMediaControlsFactory([&] {
        return std::make_shared<MediaControlsCoordinator>(
            MediaControlsViewModel::Environment{service, &w.clock, &executor, &center});
    });
    w.view.showShareScreen(sheets.sheet('s'));
    w.view.showHintAlert(w.alert("u1"));
    w.view.showHintAlert(w.alert("n1"));
    w.view.showErrorDialog(sheets.sheet('e'));
    w.view.showMutedStatusDialog(sheets.sheet('m'));
    w.view.toggleShowMediaControls();
    ASSERT_NE(w.view.shownMediaControlsCoordinator(), nullptr);
    // The popover may or may not be deleted when it closes. The QPointer allows for both, and the
    // later check accepts null or invisible.
    QPointer<QWidget> popover = w.view.shownMediaControlsCoordinator()->rootViewController();
    const std::vector<QWidget*> before = w.view.presentedViewControllers();
    // In the order of presentation. n1 is missing because it waits behind u1 and is not presented;
    // the waiting list must be emptied by the reset as well.
    EXPECT_EQ(before, (std::vector<QWidget*>{sheets.sheet('s'), w.alert("u1"), sheets.sheet('e'),
                                             sheets.sheet('m'), popover.data()}));
    w.view.resetUI();
    EXPECT_TRUE(w.view.presentedViewControllers().empty());
    EXPECT_EQ(w.shown(), "");
    EXPECT_TRUE(w.waiting().empty());
    EXPECT_EQ(w.view.shownMediaControlsCoordinator(), nullptr);
    // Read after the reset, so closes that belong to the reset itself are not held against it.
    // From here on the number must not change.
    const int closes = w.back->closes;
    w.clock.advance(1s);
    EXPECT_FALSE(Sheets::over(w.view.backgroundOverlayView()));
    EXPECT_FALSE(Sheets::over(w.view.errorDialogBackgroundOverlayView()));
    for (QWidget* sheet : {sheets.sheet('s'), sheets.sheet('e')}) {
        EXPECT_FALSE(sheet->isVisible());
    }
    EXPECT_FALSE(sheets.muted->window()->isVisible());
    EXPECT_FALSE(w.alert("u1")->isVisible());
    EXPECT_TRUE(!popover || !popover->isVisible());
    // Nothing left to fire: no alert closes or comes back later.
    w.clock.advance(60s);
    EXPECT_EQ(w.back->closes, closes);
    EXPECT_EQ(w.shown(), "");
    EXPECT_TRUE(w.view.presentedViewControllers().empty());
    // And the window can present again.
    w.view.showShareScreen(sheets.sheet('s'));
    EXPECT_EQ(sheets.presented(), "s");
}

}  // namespace
}  // namespace orvo
