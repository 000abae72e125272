// The main window under the offscreen platform: widths per view, the
// statistics shortcut, what a ringing call does, the answers, the error
// filter, the network-down sheet, the settings slide on the test clock, and
// legible menu bar and caller name on the rendered window.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Shell/HVNMainViewModel.h"
#include "App/Shell/HVNMainWindowController.h"
#include "Call/HVNIncomingCallViewController.h"
#include "Core/Base/AppClock.h"
#include "MarkupProbe.h"
#include "UIControls/ColoredView.h"

namespace {

using namespace orvo;

// A session controller without a session: present, not active.
std::shared_ptr<CallSessionController> idleSession() {
    // Static, so the clock outlives each controller made here, however long a test or a fake holds
    // on to one.
    static ManualAppClock clock;
    return std::make_shared<CallSessionController>(nullptr, nullptr, clock);
}

// Stands in for the call center the view model talks to. Answers are written to heard in the order
// they come, and a test sets status and session by hand to choose what the model reads back.
class FakeCallCenter : public CallCenterPort {
public:
    void addObserver(const std::shared_ptr<CallCenterObserver>& o) override { observer = o; }
    // Clears the slot just for the observer that holds it, so a late removal by an earlier
    // observer cannot unhook its successor.
    void removeObserver(const CallCenterObserver* o) override {
        if (observer.lock().get() == o)
            observer.reset();
    }
    void acceptIncomingCallWithAudioOnly(bool audioOnly) override {
        heard.push_back(audioOnly ? "accept audio" : "accept video");
    }
    void rejectIncomingCall() override { heard.push_back("reject"); }
    int networkStatus() const override { return status; }
    std::shared_ptr<CallSessionController> callSessionController() const override {
        return session;
    }

    // Held weakly, as the fake must not keep the observer alive: one test below destroys the model
    // and expects this pointer to expire.
    std::weak_ptr<CallCenterObserver> observer;
    std::vector<std::string> heard;
    // The tests use 2 for a network that is down and 1 for one that is back.
    int status = 1;
    // Null until a test sets it. The network-down sheet depends on it, so NetworkDownSheet first
    // checks the case without a session.
    std::shared_ptr<CallSessionController> session;
};

// Records what the window and the model report, as strings whose order the tests compare.
// Callbacks with empty bodies are ones these tests do not check.
class FakeCoordinator : public HVNMainViewModelCoordinatorDelegate {
public:
    void windowDidLoad() override {}
    void windowDidMiniaturize() override { heard.push_back("minimized"); }
    void windowDidDeminiaturize() override { heard.push_back("restored"); }
    bool windowShouldClose() override { return true; }
    void windowWillClose() override {}
    void windowDidChangeVisibleOclusion(bool visible) override {
        heard.push_back(visible ? "visible" : "occluded");
    }
    void windowDidEnterFullScreen() override { heard.push_back("entered full screen"); }
    void windowDidExitFullScreen() override { heard.push_back("left full screen"); }
    void didStartCallWithSessionController(const std::shared_ptr<CallSessionController>&) override {
        heard.push_back("start call");
    }
    // Plays the coordinator's part by handing the window a new sign-in view. A bare QLineEdit
    // stands for it, so tests can find the sign-in by type. Without a window, as in the alert
    // test, it does nothing.
    void showLoginController() override {
        if (window)
            window->showLoginController(new QLineEdit);
    }
    void showCallQualityDialog() override { heard.push_back("quality"); }
    bool canHandleIncomingCall() override { return canHandle; }
    bool allowsSecondaryCall() override { return allowsSecondary; }
    void didSelectAboutScreen() override {}
    void didSelectAnswerForLeaveConversation(bool leave) override {
        heard.push_back(leave ? "leave" : "stay");
    }
    void makeWindowFrontRegardless() override {}
    // Counted apart from heard, so that the shortcut test can tell one press from two.
    void didPressStatisticsKeyboardShortcut() override { ++statistics; }
    void showNetworkDownMessage() override {}
    void didToggleFullscreenMode() override {}
    void didSelectSettings() override {}
    void didRejectIncomingCall() override { heard.push_back("rejected"); }
    void hideMutedStateAlert() override { heard.push_back("hide muted"); }

    HVNMainWindowController* window = nullptr;
    // The defaults describe an idle app that takes a first call. Setting canHandle to false and
    // allowsSecondary to true describes an app in a call that may be switched.
    bool canHandle = true;
    bool allowsSecondary = false;
    int statistics = 0;
    std::vector<std::string> heard;
};

// The real window and view model wired to the two fakes, shown and loaded, with the sign-in in
// place. Tests build one per case so that no state carries over.
struct Window {
    Window() : window(clock, nullptr) {
        // Set before the window loads, because showLoginController() does nothing while this
        // pointer is null and the sign-in would then be missing.
        coordinator.window = &window;
        model.setCoordinatorDelegate(&coordinator);
        model.setViewDelegate(&window);
        auto port = std::make_unique<FakeCallCenter>();
        // Taken before the move, which leaves port empty. The model owns the fake from then on,
        // and center is a plain pointer into it.
        center = port.get();
        model.setCallCenterController(std::move(port));
        window.setViewModel(&model);
        window.setEngineModeReset([this] { ++engineResets; });
        window.show();
        window.windowDidLoad();
        settle();
        // Showing the window reports "visible" once the events have run. That is kept as a flag
        // and the list is emptied, so each test compares just the events it causes itself.
        exposedAtStart = coordinator.heard == std::vector<std::string>{"visible"};
        coordinator.heard.clear();
    }
    // Through the observer the view model registered.
    void ring(bool audioOnly = false, const QString& caller = QStringLiteral("Alice")) {
        // The locked pointer keeps the observer alive during the call. If none is registered,
        // ASSERT_NE records a failure and returns from ring() alone; the calling test goes on.
        auto observer = center->observer.lock();
        ASSERT_NE(observer, nullptr);
        observer->callCenterDidStartWaitingForIncomingCallAnswer(
            realCenter, {caller, "alice@example.test", audioOnly});
    }
    // Runs pending events such as expose, resize and window state changes. Called outside an event
    // loop, processEvents() does not carry out deleteLater(), which is why tests that expect a
    // view to be gone also send the DeferredDelete events themselves.
    void settle() { QCoreApplication::processEvents(); }
    // The settings panel, kept as its coordinator keeps it: the window only
    // removes it; deleted here.
    QWidget* settingsPanel() {
        // Made at first use and then reused. The QPointer turns null if someone else deletes the
        // panel, so a deleted panel is not handed out again.
        if (!panel)
            panel = new QWidget;
        return panel;
    }
    // Runs before the members are destroyed, so the panel can still leave a living parent.
    // Deleting null is harmless when no test asked for a panel.
    ~Window() { delete panel.data(); }

    // The order of these members matters. The clock comes first because realCenter and window are
    // built with it, and destruction runs in reverse: the window goes before the model and the
    // coordinator it is wired to.
    ManualAppClock clock;
    // Serves as the sender argument the observer callbacks require. The answers go to the fake,
    // not to this one.
    CallCenterController realCenter{clock};
    FakeCallCenter* center = nullptr;
    FakeCoordinator coordinator;
    HVNMainViewModel model;
    HVNMainWindowController window;
    // Raised by the callback given to setEngineModeReset(); Answers expects exactly one per
    // answer.
    int engineResets = 0;
    bool exposedAtStart = false;
    QPointer<QWidget> panel;
};

// Each case runs its steps on a fresh window and then checks the outer width and whether the user
// may resize it. The sign-in and preview states are fixed; the incoming call and the call can be
// resized.
TEST(HVNMainWindowController, WidthsPerView) {
    struct Case {
        const char* name;
        std::function<void(Window&)> steps;
        int width;
        bool resizable;
    };
    const std::vector<Case> cases = {
        {"sign-in", [](Window&) {}, 305, false},
        {"preview", [](Window& w) { w.window.showVideoPreviewController(new QWidget); }, 1032,
         false},
        {"preview hidden",
         [](Window& w) {
             w.window.showVideoPreviewController(new QWidget);
             // The width after the preview is 304, not the 305 of the sign-in, so the two cases
             // must not be merged.
             w.window.hideVideoPreviewController();
         },
         304, false},
        {"incoming call", [](Window& w) { w.ring(); }, 872, true},
        {"call after the incoming call",
         [](Window& w) {
             // Goes through the whole sequence of ring, prompt hidden, call shown, to check that
             // 872 and resizability survive the change of view.
             w.ring();
             w.window.hideIncomingCallDialog();
             w.window.showCallController(new QWidget);
         },
         872, true},
        {"back to sign-in after a call",
         [](Window& w) {
             w.ring();
             // The prompt is not hidden first here: showing the call and then the sign-in must
             // still end at the fixed 305.
             w.window.showCallController(new QWidget);
             w.coordinator.showLoginController();
         },
         305, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        c.steps(w);
        w.settle();
        EXPECT_EQ(w.window.width(), c.width);
        EXPECT_EQ(w.window.isWindowResizable(), c.resizable);
        EXPECT_EQ(w.window.titleLabel()->text(), "Orvo");
        EXPECT_EQ(w.window.windowTitle(), "Orvo");
    }
}

// A call view that asks for room: its least and its preferred size.
class RoomyCallView final : public QWidget {
public:
    QSize minimumSizeHint() const override { return least; }
    QSize sizeHint() const override { return preferred; }
    // updateGeometry() tells the layout that the hints have changed. Without it the layout could
    // go on using the old least size, and the window would not follow.
    void ask(const QSize& newLeast) {
        least = newLeast;
        updateGeometry();
    }
    // The least width lies well below the preferred one, so a test can tell which of the two the
    // window used.
    QSize least{464, 304};
    QSize preferred{872, 304};
};

// A call placed from sign-in opens in the width the call view prefers
// instead of the sign-in's 305; the window then shrinks no further than the
// call view's least width, which follows what the view asks for, and sign-in
// after the call makes it 305 wide and fixed again.
TEST(HVNMainWindowController, ACallOpensAtTheCallViewsSizeAndShrinksToItsLeast) {
    Window w;
    // Starting from 305 shows that the later 872 comes from the call view's sizeHint() and not
    // from a width the window already had.
    ASSERT_EQ(w.window.width(), 305);
    auto* call = new RoomyCallView;
    // As the coordinator does: the sign-in goes, the call comes.
    w.window.hideLoginController(nullptr);
    w.window.showCallController(call);
    w.settle();
    EXPECT_EQ(w.window.contentView()->width(), 872);
    EXPECT_TRUE(w.window.isWindowResizable());
    EXPECT_GE(w.window.contentView()->height(), 304);
    // Asks for less than the view allows: 300 is below the least width of 464, so the content
    // stops at 464.
    w.window.resize(300, w.window.height());
    w.settle();
    EXPECT_EQ(w.window.contentView()->width(), 464);
    // The new least width of 520 is above the current 464, so the window has to grow by itself,
    // with no resize call from the test.
    call->ask({520, 304});
    w.settle();
    EXPECT_EQ(w.window.contentView()->width(), 520);
    w.window.hideCallController(call);
    w.coordinator.showLoginController();
    w.settle();
    EXPECT_EQ(w.window.width(), 305);
    EXPECT_FALSE(w.window.isWindowResizable());
}

TEST(HVNMainWindowController, IncomingCallViewReplacesSignIn) {
    Window w;
    // The one line edit is the sign-in made by FakeCoordinator, which proves that loading the
    // window asked for it.
    ASSERT_EQ(w.window.contentView()->findChildren<QLineEdit*>().size(), 1);
    w.ring();
    // A view given to deleteLater() stays a child until this runs, and findChildren() would still
    // count it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.window.contentView()->findChildren<QLineEdit*>().isEmpty());
    ASSERT_NE(w.window.incomingCallView(), nullptr);
    EXPECT_EQ(w.window.incomingCallView()->geometry(), w.window.contentView()->rect());
}

// The caller's name and the call's address in the title come from the far
// end: the incoming view and the title strip show them as they came and
// follow no picture in them.
TEST(HVNMainWindowController, TheCallersNameAndTheTitleShowMarkupAsTheyCame) {
    test::MarkupProbe probe;
    // Checked first, because a picture that was not opened proves nothing if the probe itself was
    // not set up.
    ASSERT_TRUE(probe.ok());
    Window w;
    w.window.setWindowTitle(QStringLiteral("Orvo - ") + probe.text());
    w.ring(false, probe.text());
    w.settle();
    auto* prompt = qobject_cast<HVNIncomingCallViewController*>(w.window.incomingCallView());
    ASSERT_NE(prompt, nullptr);
    // The image is thrown away. Grabbing paints the window at once, so whatever the labels would
    // load while painting has been asked for before the next check.
    w.window.grab();
    EXPECT_FALSE(probe.pictureOpened());
    // Compares the text as shown, markup characters included, so a label that interpreted or
    // dropped them would fail.
    EXPECT_EQ(test::shownText(*w.window.titleLabel()).toStdString(),
              (QStringLiteral("Orvo - ") + probe.text()).toStdString());
    EXPECT_EQ(test::shownText(*prompt->nameLabel()).toStdString(), probe.text().toStdString());
}

TEST(HVNMainWindowController, IncomingCallClosesAnOpenMenuAndTheSettings) {
    Window w;
    QPointer<QWidget> panel = w.settingsPanel();
    w.window.showSettingsController(panel);
    QMenu menu(&w.window);
    menu.addAction("Item");
    // popup() returns at once, whereas exec() would wait in its own event loop and the call could
    // not ring.
    menu.popup(w.window.mapToGlobal(QPoint(10, 40)));
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    w.ring();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(menu.isVisible());
    ASSERT_NE(w.window.incomingCallView(), nullptr);
    // The settings stay visible while they slide out, which takes 500 ms on the manual clock.
    // Without this step they would still count as shown.
    w.clock.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(w.window.isSettingsControllerVisible());
}

TEST(HVNMainWindowController, MenuBarAndCallerNameContrastWithTheirBackgrounds) {
    Window w;
    auto* bar = new QMenuBar;
    bar->addMenu("Orvo");
    bar->addMenu("Window");
    w.window.setMenuBar(bar);
    w.ring();
    // Clears away the replaced sign-in, so that it is not painted into the picture examined below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(w.window.incomingCallView(), nullptr);
    w.settle();
    // One picture serves both checks. Widget coordinates are used directly as pixel positions,
    // which holds at a device pixel ratio of 1.
    const QImage image = w.window.grab().toImage();
    const QRect menu = bar->geometry();
    // Two pixels in from the right end and halfway down: the two short menu titles sit at the
    // left, so this pixel shows the bar's background.
    const QColor barBackground = image.pixelColor(menu.right() - 2, menu.center().y());
    EXPECT_TRUE(zvcontrols::test::textContrasts(image, QRectF(menu), barBackground));
    const auto* view = qobject_cast<HVNIncomingCallViewController*>(w.window.incomingCallView());
    ASSERT_NE(view, nullptr);
    const QLabel* name = view->nameLabel();
    // The label's own position is relative to its parent, so its origin is mapped to the window,
    // whose coordinates the picture uses.
    const QRect nameBox(name->mapTo(&w.window, QPoint()), name->size());
    // The corner pixel of the label serves as its background colour, as the text does not reach
    // into the corner.
    EXPECT_TRUE(zvcontrols::test::textContrasts(image, QRectF(nameBox),
                                                image.pixelColor(nameBox.topLeft())));
}

TEST(HVNMainWindowController, CallerGivesUpWithoutACall) {
    Window w;
    w.ring();
    ASSERT_NE(w.window.incomingCallView(), nullptr);
    // A session controller that is present but not active: the caller gave up before any call came
    // about.
    w.center->session = idleSession();
    w.model.callCenterDidFailWaitingForIncomingCallAnswer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.window.incomingCallView(), nullptr);
    // Nobody pressed a button, yet the center gets one rejection and the coordinator is told once,
    // the same pair as when the user declines.
    EXPECT_EQ(w.center->heard, std::vector<std::string>{"reject"});
    EXPECT_EQ(w.coordinator.heard, std::vector<std::string>{"rejected"});
}

// Ctrl and Shift are both required with N. Alt on top of them does no harm, while either one
// alone, or another letter, must not count.
TEST(HVNMainWindowController, StatisticsShortcut) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int opened;
    };
    const std::vector<Case> cases = {
        {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, 1},
        {Qt::Key_N, Qt::NoModifier, 0},
        {Qt::Key_N, Qt::ControlModifier, 0},
        {Qt::Key_N, Qt::ShiftModifier, 0},
        {Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.modifiers.toInt());
        Window w;
        auto* field = w.window.contentView()->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        // The field has the focus so that the unmodified key shows up as text, which proves that
        // the window's check lets ordinary typing through.
        field->setFocus();
        // Pressed on the window, as the platform delivers it: counted once,
        // and the sign-in field still gets the key.
        QTest::keyClick(w.window.windowHandle(), c.key, c.modifiers);
        EXPECT_EQ(w.coordinator.statistics, c.opened);
        if (c.modifiers == Qt::NoModifier) {
            EXPECT_EQ(field->text(), "n");
        }
        // Sent to a widget directly it is no window's press.
        QTest::keyClick(field, c.key, c.modifiers);
        // The count must stay where the first press left it: 1 remains 1 for the shortcut, not 2.
        EXPECT_EQ(w.coordinator.statistics, c.opened);
    }
}

// Covers the choice made when a call rings. A free app shows the prompt. A busy one shows the
// switch dialog if a second call is allowed and a call view is on screen; with either missing, the
// call is rejected at once.
TEST(HVNMainWindowController, RingingCall) {
    struct Case {
        const char* name;
        bool canHandle, allowsSecondary, callShown;
        const char* shown;  // "incoming", "switch" or "" (rejected)
        std::vector<std::string> coordinator, center;
    };
    const std::vector<Case> cases = {
        {"idle", true, false, false, "incoming", {}, {}},
        {"second call allowed", false, true, true, "switch", {"hide muted"}, {}},
        {"second call allowed without a call view", false, true, false, "", {}, {"reject"}},
        {"second call not allowed", false, false, true, "", {}, {"reject"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        if (c.callShown)
            w.window.showCallController(new QWidget);
        w.coordinator.canHandle = c.canHandle;
        w.coordinator.allowsSecondary = c.allowsSecondary;
        w.ring();
        // Wrapped in std::string so that the contents are compared; two const char pointers would
        // be compared by address.
        EXPECT_EQ(w.window.incomingCallView() != nullptr, std::string(c.shown) == "incoming");
        EXPECT_EQ(w.window.switchDialog() != nullptr, std::string(c.shown) == "switch");
        if (w.window.switchDialog()) {
            EXPECT_EQ(w.window.switchDialog()->size(), QSize(304, 248));
        }
        // An automatic rejection reaches the center but not the coordinator, whose list stays
        // empty. Compare the decline case in Answers, where the coordinator hears "rejected".
        EXPECT_EQ(w.coordinator.heard, c.coordinator);
        EXPECT_EQ(w.center->heard, c.center);
    }
}

TEST(HVNMainWindowController, Answers) {
    struct Case {
        const char* name;
        bool isSwitch;
        // Index into the buttons array below: 0 accepts with video, 1 with audio only, 2 declines.
        int result;
        std::vector<std::string> center, coordinator;
    };
    const std::vector<Case> cases = {
        {"video", false, 0, {"accept video"}, {}},
        {"audio", false, 1, {"accept audio"}, {}},
        {"decline", false, 2, {"reject"}, {"rejected"}},
        {"switch video", true, 0, {"accept video"}, {"hide muted"}},
        {"switch decline keeps the call", true, 2, {"reject"}, {"hide muted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        QPointer<QWidget> call;
        // All three conditions for the switch dialog are set before the ring: a call view on
        // screen, canHandle false and allowsSecondary true.
        if (c.isSwitch) {
            call = new QWidget;
            w.window.showCallController(call);
            w.coordinator.canHandle = false;
            w.coordinator.allowsSecondary = true;
        }
        w.ring();
        // Held by QPointer, so the test can later see that the view was really deleted and not
        // just hidden.
        QPointer<QWidget> view = c.isSwitch ? w.window.switchDialog() : w.window.incomingCallView();
        ASSERT_TRUE(view);
        auto* incoming = qobject_cast<HVNIncomingCallViewController*>(view);
        ASSERT_NE(incoming, nullptr);
        EXPECT_EQ(incoming->isSwitchLayout(), c.isSwitch);
        QAbstractButton* buttons[] = {incoming->acceptVideoButton(), incoming->acceptAudioButton(),
                                      incoming->declineButton()};
        buttons[c.result]->click();
        // Checked before any events run, so the reset has to happen within the click itself. It is
        // expected for a decline as well as for the accepts.
        EXPECT_EQ(w.engineResets, 1);
        w.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(view);
        EXPECT_EQ(w.center->heard, c.center);
        // In the switch cases "hide muted" comes from the ring. Declining there adds no
        // "rejected", because the current call goes on.
        EXPECT_EQ(w.coordinator.heard, c.coordinator);
        if (c.isSwitch) {
            EXPECT_TRUE(w.window.isCallControllerVisible());
        }
    }
}

// Checks two separate decisions per error: whether an alert is shown, and whether it would offer
// feedback. The second can be true where the first is false; it then has no effect, as there is no
// alert to carry it.
TEST(HVNMainViewModel, ErrorAlerts) {
    struct Case {
        QString domain;
        qint64 code;
        // For call errors the SIP result in here decides about feedback: 604 and 404 drop the
        // offer, 486 keeps it. The text "604x" is not a number and so must not be taken for 604.
        QVariantMap userInfo;
        bool alert, feedback;
    };
    const std::vector<Case> cases = {
        {"ZVAppErrorDomain", 3, {}, false, true},
        {"ZVAppErrorDomain", 6, {}, false, true},
        {"ZVAppErrorDomain", 7, {}, true, true},
        {"KDCallReasonCode", 5, {}, false, true},
        {"KDCallReasonCode", 23, {}, false, true},
        {"KDCallReasonCode", 6, {}, true, true},
        {"ZVCallErrorDomain", 3, {{"SipResultErrorKey", 604}}, true, false},
        {"ZVCallErrorDomain", 3, {{"SipResultErrorKey", 404}}, true, false},
        {"ZVCallErrorDomain", 3, {{"SipResultErrorKey", 486}}, true, true},
        {"ZVCallErrorDomain", 3, {{"SipResultErrorKey", "604x"}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.domain.toStdString() << " " << c.code);
        AppError error{c.domain, c.code, c.userInfo};
        EXPECT_EQ(isAlertShownForCallCenterError(error), c.alert);
        EXPECT_EQ(isFeedbackOfferedForCallCenterError(error), c.feedback);
    }
}

// Records the alerts the view model asks for.
class AlertRecorder : public HVNMainViewModelViewDelegate {
public:
    void showIncomingCallDialog(const QString&, bool) override {}
    void showIncomingCallSwitchDialog(const QString&, const QString&, bool) override {}
    void hideIncomingCallDialog() override {}
    // Keeps the error code together with the feedback handler, so a test can run the handler
    // later, even after the model is gone.
    void showAlertWithError(const AppError& error, std::function<void()> feedback) override {
        alerts.push_back({error.code, std::move(feedback)});
    }
    void showNetworkDownMessage() override {}
    void hideNetworkDownMessage() override {}
    void makeWindowFrontRegardless() override {}
    void showLeaveConversationDialog() override {}
    bool isCallControllerVisible() const override { return false; }
    bool isFullScreenWindow() const override { return false; }

    std::vector<std::pair<qint64, std::function<void()>>> alerts;
};

TEST(HVNMainViewModel, CallErrorsBecomeAlertsWhoseFeedbackOpensTheSurvey) {
    ManualAppClock clock;
    CallCenterController realCenter{clock};
    FakeCoordinator coordinator;
    AlertRecorder view;
    // On the heap, so that the test can destroy the model midway and then run a handler that has
    // outlived it.
    auto model = std::make_unique<HVNMainViewModel>();
    model->setCoordinatorDelegate(&coordinator);
    model->setViewDelegate(&view);
    auto port = std::make_unique<FakeCallCenter>();
    // Taken before the move; it refers to the fake the model owns, so it must not be used once the
    // model is reset.
    auto& center = *port;
    model->setCallCenterController(std::move(port));
    model->windowDidLoad();
    auto observer = center.observer.lock();
    ASSERT_NE(observer, nullptr);
    // Of the three errors the first is filtered out. The second becomes an alert with code 1 and,
    // because of 604, no feedback; the third has no SIP result and becomes an alert with code 2
    // that offers it.
    observer->callCenterDidReceiveError(realCenter, {"KDCallReasonCode", 23, {}});
    observer->callCenterDidReceiveError(realCenter,
                                        {"ZVCallErrorDomain", 1, {{"SipResultErrorKey", 604}}});
    observer->callCenterDidReceiveError(realCenter, {"ZVCallErrorDomain", 2, {}});
    ASSERT_EQ(view.alerts.size(), 2u);
    EXPECT_EQ(view.alerts[0].first, 1);
    // An empty function is how the view learns that no feedback is to be offered.
    EXPECT_FALSE(view.alerts[0].second);
    ASSERT_TRUE(view.alerts[1].second);
    view.alerts[1].second();
    EXPECT_EQ(coordinator.heard, std::vector<std::string>{"quality"});
    // Gives up the test's own strong reference, which would otherwise keep the observer alive and
    // make the expiry check below fail.
    observer.reset();
    // Copied out of the fake before the model, its owner, is destroyed.
    const std::weak_ptr<CallCenterObserver> registered = center.observer;
    // The handler holds the view model weakly.
    model.reset();
    EXPECT_TRUE(registered.expired());
    // Running the handler without its model must do nothing: the list still holds the single
    // "quality" from before.
    view.alerts[1].second();
    EXPECT_EQ(coordinator.heard.size(), 1u);
}

TEST(HVNMainViewModel, NetworkDownSheet) {
    Window w;
    w.model.callCenterDidChangeNetworkStatus(2);
    EXPECT_EQ(w.window.networkDownAlert(), nullptr) << "no call session";
    w.center->session = idleSession();
    w.model.callCenterDidChangeNetworkStatus(2);
    QPointer<QMessageBox> sheet = w.window.networkDownAlert();
    ASSERT_TRUE(sheet);
    // Reporting the same status again must keep the sheet that is open, not stack a second one;
    // the pointer and the child count both check this.
    w.model.callCenterDidChangeNetworkStatus(2);
    EXPECT_EQ(w.window.networkDownAlert(), sheet);
    EXPECT_EQ(w.window.findChildren<QMessageBox*>().size(), 1);
    w.model.callCenterDidChangeNetworkStatus(1);
    EXPECT_EQ(w.window.networkDownAlert(), nullptr);
}

TEST(HVNMainWindowController, FullScreen) {
    Window w;
    w.window.hideLoginController();
    w.window.showCallController(new QWidget);
    w.center->session = idleSession();
    EXPECT_TRUE(w.exposedAtStart);
    w.window.toggleFullScreen();
    w.settle();
    EXPECT_TRUE(w.window.isFullScreenWindow());
    // No sheet over a full-screen call; it comes once full screen is left.
    w.center->status = 2;
    // The port's status is set to 2 as well as reported here, since the sheet has to appear after
    // full screen ends without another status callback.
    w.model.callCenterDidChangeNetworkStatus(2);
    EXPECT_EQ(w.window.networkDownAlert(), nullptr);
    w.window.toggleFullScreen();
    w.settle();
    EXPECT_FALSE(w.window.isFullScreenWindow());
    EXPECT_NE(w.window.networkDownAlert(), nullptr);
    // Takes the sheet away before the second round, which is about the sign-in.
    w.window.hideNetworkDownMessage();
    // Signing in from full screen leaves it first, then takes the sign-in size.
    w.window.toggleFullScreen();
    w.settle();
    w.window.hideCallController(w.window.contentView()->findChild<QWidget*>());
    w.coordinator.showLoginController();
    w.settle();
    EXPECT_FALSE(w.window.isFullScreenWindow());
    EXPECT_EQ(w.window.width(), 305);
    EXPECT_FALSE(w.window.isWindowResizable());
    // The central area's visibility does not change on the way.
    const std::vector<std::string> heard = {"entered full screen", "left full screen",
                                            "entered full screen", "left full screen"};
    // Two full trips, the second one ended by the sign-in and not by toggleFullScreen().
    EXPECT_EQ(w.coordinator.heard, heard);
}

TEST(HVNMainWindowController, MinimizedIsOccluded) {
    Window w;
    // Without a visible start there would be no change to report, and the expected "occluded"
    // would not come.
    ASSERT_TRUE(w.exposedAtStart);
    w.window.showMinimized();
    w.settle();
    w.window.makeWindowFrontRegardless();
    w.settle();
    // The order is part of the check: the change of visibility is reported before the minimizing
    // or restoring that caused it.
    const std::vector<std::string> heard = {"occluded", "minimized", "visible", "restored"};
    EXPECT_EQ(w.coordinator.heard, heard);
}

TEST(HVNMainWindowController, LeaveConversationSheet) {
    struct Case {
        // A text key, matched through localizedAlertText(), so the test does not depend on the
        // language of the button labels.
        const char* button;  // null: hidden by the window, no answer of the user's
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {{"AppClose_Cancel_Button_Text", {"stay"}},
                                     {"AppClose_OK_Button_Text", {"leave"}},
                                     {nullptr, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "hidden");
        Window w;
        w.window.showLeaveConversationDialog();
        QPointer<QMessageBox> sheet = w.window.leaveConversationAlert();
        ASSERT_TRUE(sheet);
        // A repeated request must leave the one sheet in place.
        w.window.showLeaveConversationDialog();
        EXPECT_EQ(w.window.findChildren<QMessageBox*>().size(), 1);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        ASSERT_EQ(sheet->buttons().size(), 2);
        if (!c.button) {
            // Closing the sheet from code must not pass for an answer, so the coordinator hears
            // neither "stay" nor "leave".
            w.window.hideLeaveConversationDialog();
        } else {
            // The loop runs over the list returned by one call to buttons(), so a click that
            // closes the sheet does not disturb it. If no label matched, nothing would be clicked
            // and the checks below would fail.
            for (auto* button : sheet->buttons())
                if (button->text() == localizedAlertText(c.button))
                    button->click();
        }
        w.settle();
        EXPECT_EQ(w.window.leaveConversationAlert(), nullptr);
        EXPECT_EQ(w.coordinator.heard, c.heard);
    }
}

TEST(HVNMainWindowController, MessageViewOverTheContent) {
    Window w;
    w.window.resize(900, 700);
    w.settle();
    // A bare QWidget has no size hint, so the 400 by 400 expected below comes from the window.
    QPointer<QWidget> message = new QWidget;
    w.window.showMessageViewController(message);
    EXPECT_TRUE(w.window.isMessageViewControllerVisible());
    EXPECT_EQ(message->size(), QSize(400, 400));
    EXPECT_EQ(message->geometry().center(), w.window.contentView()->rect().center());
    auto* overlay = w.window.contentView()->findChild<ColoredView*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), w.window.contentView()->rect());
    // Black at an alpha of 204 out of 255, which is 80 percent opaque.
    EXPECT_EQ(overlay->backgroundColor(), QColor(0, 0, 0, 204));
    // A second one replaces it, overlay and all.
    QPointer<QWidget> second = new QWidget;
    w.window.showMessageViewController(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window deletes a message view it replaces or hides, unlike the settings panel, which it
    // just removes.
    EXPECT_FALSE(message);
    EXPECT_EQ(w.window.contentView()->findChildren<ColoredView*>().size(), 1);
    w.window.hideMessageViewController();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
    EXPECT_FALSE(w.window.isMessageViewControllerVisible());
    EXPECT_EQ(w.window.contentView()->findChild<ColoredView*>(), nullptr);
}

TEST(HVNMainWindowController, SettingsSlidesOnTheClock) {
    Window w;
    QPointer<QWidget> panel = w.settingsPanel();
    w.window.showSettingsController(panel);
    EXPECT_TRUE(w.window.isSettingsControllerVisible());
    // The panel sits inside a container, and it is the container that slides; hence the position
    // is read from the parent.
    EXPECT_EQ(panel->parentWidget()->geometry().x(), 0);
    EXPECT_EQ(panel->width(), 278);
    w.window.hideSettingsController();
    // The geometry is already at the end position, one panel width of 278 to the left, although
    // the clock has not moved. Just the end of visibility waits for the clock.
    EXPECT_EQ(panel->parentWidget()->geometry().x(), -278);
    // Pins the duration from both sides: at 499 ms the settings still count as visible, and one
    // more millisecond makes 500 and ends it.
    w.clock.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(w.window.isSettingsControllerVisible());
    w.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(w.window.isSettingsControllerVisible());
}

TEST(HVNMainWindowController, SettingsShownAgainWhileSlidingOutStays) {
    Window w;
    QPointer<QWidget> panel = w.settingsPanel();
    w.window.showSettingsController(panel);
    w.window.hideSettingsController();
    // Stops at 200 of the 500 ms, so the removal is still pending when the settings are shown
    // again.
    w.clock.advance(std::chrono::milliseconds(200));
    w.window.showSettingsController(panel);
    EXPECT_EQ(panel->parentWidget()->geometry().x(), 0);
    // Goes to 1200 ms after the hide, well past the 500 at which the first removal was due. A
    // removal that had not been called off would take the panel away here.
    w.clock.advance(std::chrono::seconds(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(panel.isNull());
    EXPECT_TRUE(w.window.isSettingsControllerVisible());
    EXPECT_TRUE(panel->isVisible());
    // A container left transparent to the mouse would show the panel but let the clicks pass
    // through it.
    EXPECT_FALSE(panel->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A later hide must still run to its end, so calling off the first removal may not block the
    // next.
    w.window.hideSettingsController();
    w.clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(w.window.isSettingsControllerVisible());
}

}  // namespace
