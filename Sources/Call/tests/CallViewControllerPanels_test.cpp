// The call window's hint alerts, side panel and flash message, on the
// manual clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Call/CallHintInfoPopupCoordinator.h"
#include "Call/CallViewController.h"
#include "Call/HVNVideoView.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"
#include "EnglishCatalog.h"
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
        if (view) {
            view->hideHintAlert(c.rootViewController());
        }
    }
    CallViewController* view = nullptr;
};

struct Window {
    Window() {
        view.setClock(clock);
        view.resize(800, 600);
        view.show();
        back->view = &view;
    }
    ~Window() { back->view = nullptr; }
    // n*: normal for 5 s, u*: high until closed, d*: high for 30 s.
    QWidget* alert(const std::string& name) {
        if (!byName.count(name)) {
            const unsigned type = name[0] == 'u' ? 1 : name[0] == 'd' ? 2 : 0;
            popups.push_back(std::make_unique<CallHintInfoPopupCoordinator>(type));
            popups.back()->setDelegate(back);
            QWidget* frame = popups.back()->createRootViewControllerWithSetupHandler(nullptr);
            byName[name] = frame;
            names[frame] = name;
        }
        return byName[name];
    }
    std::string shown() {
        QWidget* alert = view.hintAlertQueue().shownHintAlert();
        return alert ? names[alert] : "";
    }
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
        std::string trace;
        for (const auto& step : row.steps) {
            trace += step + " ";
        }
        SCOPED_TRACE(trace);
        Window w;
        for (const auto& step : row.steps) {
            if (step == "*") {
                w.view.hideAllHintAlerts();
            } else if (step == "t") {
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

TEST(CallViewControllerPanels, SidePanelSlidesInFromTheRightAndOut) {
    Window w;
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
        EXPECT_NEAR(w.view.sidePanelOffset(), row.offset, 8);
        EXPECT_EQ(panel->geometry(), QRect(528 + w.view.sidePanelOffset(), 0, 272, 600));
        EXPECT_TRUE(panel->isVisibleTo(&w.view));
    }
    // A filled slot stays.
    w.view.showMeetingInfoController(other);
    EXPECT_EQ(w.view.meetingInfoViewController(), panel.data());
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
        EXPECT_EQ(w.view.children().last() == panel.data(), row.inFront);
    }
    // Hidden with another controller: the shown one goes.
    w.view.hideParticipantsController(other);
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
    w.clock.advance(600ms);
    EXPECT_EQ(w.view.sidePanelOffset(), 0);
    EXPECT_EQ(other->geometry().left(), 528);
    delete panel.data();
}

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
    w.view.hideViewController(a);
    delete a;
    delete b;
}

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
        w.clock.advance(std::chrono::milliseconds(row.at) - w.clock.now());
        if (row.request) {
            w.view.showFlashMessageWithText(QString::fromUtf8(row.request));
        }
        EXPECT_EQ(w.view.isFlashMessageVisible(), row.visible);
        EXPECT_EQ(w.view.flashMessageLabel()->text(), QString::fromUtf8(row.text));
    }
    EXPECT_EQ(w.view.flashMessageView()->geometry(), QRect(268, 280, 264, 40));
    EXPECT_EQ(w.view.flashMessageView()->accessibleName(), QStringLiteral("Message"));
}

TEST(CallViewControllerPanels, MediaControlsPopoverOpensAndClosesFromItsButton) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    GuiExecutor executor;
    NotificationCenter center;
    auto service = std::make_shared<test::FakeService>();
    int made = 0;
    w.view.setMediaControlsFactory([&] {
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

TEST(CallViewControllerPanels, SpeechToTextSideBarOpensAndClosesFromItsToggle) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    auto model = std::make_shared<test::FakeViewModel>();
    w.view.setViewModelType(model);
    Qt::KeyboardModifiers held = Qt::NoModifier;
    w.view.setModifierSource([&] { return held; });
    // Without a panel nothing opens.
    w.view.setSpeechToTextPanelVisible(true);
    EXPECT_FALSE(w.view.isSpeechToTextPanelVisible());
    EXPECT_TRUE(model->log.empty());
    auto* panel = new QWidget;
    panel->resize(300, 200);
    w.view.showSpeechToTextController(panel);
    QAbstractButton* toggle = w.view.rightSideBarShowHideToggleButton();
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show transcript"));
    // The toggle reaches the view model by pointer and by key.
    toggle->click();
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_EQ(model->log, (std::vector<std::string>{"stt", "stt"}));
    model->log.clear();
    // Each request: the time it takes, the state after, and the toggle's name.
    const struct {
        bool visible;
        bool shift;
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
        w.clock.advance(0ms);
        EXPECT_EQ(model->log, row.log);
        model->log.clear();
    }
    // Open: the content sits on the right edge between the bars.
    held = Qt::NoModifier;
    w.view.setSpeechToTextPanelVisible(true);
    w.clock.advance(300ms);
    EXPECT_EQ(w.view.rightSideBarContentView()->geometry(), QRect(500, 72, 300, 456));
    EXPECT_EQ(toggle->geometry().right() + 1, 500 - 16);
    // Hidden: the toggle can no longer open anything.
    w.view.hideSpeechToTextController(panel);
    EXPECT_EQ(w.view.speechToTextViewController(), nullptr);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(panel->parent(), nullptr);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Show transcript"));
    delete panel;
}

}  // namespace
}  // namespace orvo
