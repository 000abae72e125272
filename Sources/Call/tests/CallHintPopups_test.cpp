// The hint popups (their properties, texts, buttons and the frame's look with
// and without content) and the call window's hint queue: which alert shows,
// which waits, time-outs on the manual clock, one alert shown at any time.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAccessible>
#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Call/CallHintInfoPopupCoordinator.h"
#include "Call/HintAlertQueue.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/PresentationContexts.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Closing a popup calls Closes, which records the popup's type and result, hides its frame in the
// queue if one is set, and then runs the optional hooks. The popup tests use it without a queue to
// count results. The queue tests share a Bench that ties popups, a recording Presenter and a
// manual clock to one HintAlertQueue; they feed it alerts and compare what is shown, what waits
// and the presenter's log of "+name" and "-name". The last test puts the real presenter over a
// real window instead.
struct Closes final : CallHintInfoPopupCoordinatorDelegate {
    void callHintInfoPopupCoordinatorShouldCloseWithResult(CallHintInfoPopupCoordinator& c,
                                                           unsigned result) override {
        results.push_back({c.popupType(), result});
        // The queue hears of the close before the hooks run, so an alert shown from the closed
        // hook meets a queue that has already handled this one. The row "d1>i1" relies on it: its
        // log reads +d1, -d1, +i1.
        if (queue) {
            queue->hideHintAlert(c.rootViewController());
        }
        if (closed) {
            closed(c);
        }
        // Must stay last: the hook may destroy c, so nothing after it may touch the reference.
        if (drop) {
            drop(c);
        }
    }
    std::vector<std::pair<unsigned, unsigned>> results;
    // Not owned. While it is null a close is just recorded; whoever sets it clears it again before
    // the queue goes.
    HintAlertQueue* queue = nullptr;
    // Lets the closed popup go, as the call coordinator does.
    std::function<void(CallHintInfoPopupCoordinator&)> drop;
    // Runs after the close has reached the queue.
    std::function<void(CallHintInfoPopupCoordinator&)> closed;
};

// Type 7 has no case of its own here: it is expected to look and behave just like type 0, so an
// unknown type falls back to the plain info popup.
TEST(CallHintPopups, PropertiesOfEachPopupType) {
    // Zero and invalid values have a meaning in these rows: an autoHide of 0 keeps the popup up
    // until it is closed, a width of 0 leaves the content width free, and QColor() stands for no
    // border colour.
    const struct {
        unsigned type;
        double autoHide;
        unsigned priority;
        QMarginsF insets;
        double width;
        QColor background;
        QColor border;
        double borderWidth;
    } rows[] = {
        {0, 5.0, 0, QMarginsF(32, 24, 32, 24), 264, darkBackgroundColor(), QColor(), 0},
        {1, 0.0, 1, QMarginsF(16, 24, 16, 20), 0, QColor("#1C222D"), QColor("#333C4E"), 1},
        {2, 30.0, 1, QMarginsF(0, 16, 0, 16), 0, darkBackgroundColor(), QColor("#333C4E"), 0},
        {7, 5.0, 0, QMarginsF(32, 24, 32, 24), 264, darkBackgroundColor(), QColor(), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        CallHintInfoPopupCoordinator popup(row.type);
        // A null setup handler is accepted; the popup then keeps the texts it was built with.
        auto* frame = popup.createRootViewControllerWithSetupHandler(nullptr);
        const CallHintPopupViewController& hint = hintProperties(frame);
        EXPECT_EQ(hint.autoHideTimeInterval(), row.autoHide);
        EXPECT_EQ(hint.hintPriority(), row.priority);
        EXPECT_EQ(hint.contentInsets(), row.insets);
        EXPECT_EQ(hint.fixedContentWidth(), row.width);
        EXPECT_EQ(frame->backgroundColor(), row.background);
        EXPECT_EQ(frame->borderColor(), row.border);
        EXPECT_EQ(frame->borderWidth(), row.borderWidth);
        // Types 1 and 2 put a separate content controller into the frame. For the others the frame
        // is its own content, so both pointers are the same.
        EXPECT_EQ(popup.contentViewController() == frame, row.type != 1 && row.type != 2);
        const QMargins margins = frame->layout()->contentsMargins();
        EXPECT_EQ(QMarginsF(margins), row.insets);
        // A width below 1 must leave the stack view at Qt's unlimited maximum: types 1 and 2 give
        // 0 and expect QWIDGETSIZE_MAX, while types 0 and 7 expect 264.
        EXPECT_EQ(frame->stackView()->maximumWidth(), row.width < 1 ? QWIDGETSIZE_MAX : 264);
    }
    // Any other widget answers the defaults and ignores a close request.
    QWidget plain;
    EXPECT_EQ(hintProperties(&plain).autoHideTimeInterval(), 5.0);
    EXPECT_EQ(hintProperties(&plain).hintPriority(), 0u);
    EXPECT_EQ(hintProperties(&plain).fixedContentWidth(), 264);
    EXPECT_FALSE(hintProperties(&plain).hintBackgroundColor().isValid());
    closeHintPopup(&plain);
}

// The catalog has to be installed before the rows are built, because a handler may look up its
// text either when it is made or when it runs.
TEST(CallHintPopups, SetupHandlersFillTheTextOnce) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    const struct {
        unsigned type;
        CallHintInfoPopupCoordinator::SetupHandler handler;
        QString shown;
    } rows[] = {
        {0, CallHintInfoPopupCoordinator::hostMuteSetupHandler(true),
         QStringLiteral("The host muted your microphone.")},
        {0, CallHintInfoPopupCoordinator::hostMuteSetupHandler(false),
         QStringLiteral("The host unmuted your microphone.")},
        {0, [](CallHintInfoPopupContentViewController* c) { c->setInfoString({}); }, QString()},
        {2, CallHintInfoPopupCoordinator::deviceDetectedSetupHandler(QStringLiteral("USB Mic")),
         QStringLiteral("New device detected: USB Mic")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown.toStdString());
        CallHintInfoPopupCoordinator popup(row.type);
        int runs = 0;
        // Wraps the row's handler to count its runs. It runs during creation, before the frame is
        // returned, so the count is already 1 on the next line.
        auto* frame = popup.createRootViewControllerWithSetupHandler(
            [&](CallHintInfoPopupContentViewController* c) {
                ++runs;
                row.handler(c);
            });
        EXPECT_EQ(runs, 1);
        // A second create call hands back the same frame and leaves the new handler unused; had it
        // run, the count would be 2.
        EXPECT_EQ(popup.createRootViewControllerWithSetupHandler(
                      [&](CallHintInfoPopupContentViewController*) { ++runs; }),
                  frame);
        EXPECT_EQ(runs, 1);
        // isVisible() is false for a child of a window that is not shown, so the frame must be up
        // before the checks below mean anything.
        frame->show();
        if (row.type == 0) {
            EXPECT_EQ(frame->infoField()->text(), row.shown);
            // An empty text hides the field rather than leaving a blank line; the row with the
            // empty string covers this.
            EXPECT_EQ(frame->infoField()->isVisible(), !row.shown.isEmpty());
        } else {
            // The device popup shows its text in its own message label, so the frame's info field
            // stays hidden.
            auto* device =
                dynamic_cast<DeviceHintPopupViewController*>(popup.contentViewController());
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->messageLabel()->text(), row.shown);
            EXPECT_FALSE(frame->infoField()->isVisible());
        }
    }
}

TEST(CallHintPopups, ButtonsReportTheirResultOnceByMouseKeyAndAccessibility) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    using Pick = HVNFlatButton* (*)(CallHintInfoPopupContentViewController*);
    // Each lambda captures nothing and so converts to the plain Pick pointer. The dynamic_cast
    // inside matches the row's type: type 1 has the unmute content, type 2 the device content.
    const struct {
        unsigned type;
        Pick button;
        const char* name;
        unsigned result;
    } rows[] = {
        {1,
         [](CallHintInfoPopupContentViewController* c) {
             return dynamic_cast<UnmuteHintPopupViewController*>(c)->stayMutedButton();
         },
         "Stay Muted", CallHintPopupResultDeclined},
        {1,
         [](CallHintInfoPopupContentViewController* c) {
             return dynamic_cast<UnmuteHintPopupViewController*>(c)->unmuteButton();
         },
         "Unmute", CallHintPopupResultAccepted},
        {2,
         [](CallHintInfoPopupContentViewController* c) {
             return dynamic_cast<DeviceHintPopupViewController*>(c)->okButton();
         },
         "OK", CallHintPopupResultDeclined},
        {2,
         [](CallHintInfoPopupContentViewController* c) {
             return dynamic_cast<DeviceHintPopupViewController*>(c)->settingsButton();
         },
         "Settings", CallHintPopupResultAccepted},
    };
    for (const auto& row : rows) {
        for (const char* how : {"mouse", "key", "accessible"}) {
            SCOPED_TRACE(std::string(row.name) + " " + how);
            // A fresh popup for each of the 12 combinations of button and input, since a popup
            // reports its close just once.
            CallHintInfoPopupCoordinator popup(row.type);
            auto closes = std::make_shared<Closes>();
            popup.setDelegate(closes);
            auto* frame = popup.createRootViewControllerWithSetupHandler(nullptr);
            frame->show();
            HVNFlatButton* button = row.button(popup.contentViewController());
            EXPECT_EQ(button->text(), QString::fromUtf8(row.name));
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(access, nullptr);
            EXPECT_EQ(access->text(QAccessible::Name), QString::fromUtf8(row.name));
            if (std::string(how) == "mouse") {
                QTest::mouseClick(button, Qt::LeftButton);
            } else if (std::string(how) == "key") {
                button->setFocus();
                QTest::keyClick(button, Qt::Key_Space);
            } else {
                // The accessible path is the one assistive tools take; it must end in the same
                // result as a real click.
                ASSERT_NE(access->actionInterface(), nullptr);
                access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                // The press animates the click: wait for it.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !closes->results.empty(); }, 5000));
            }
            // A later close of the same popup is not reported again.
            frame->closePopup();
            // Comparing the whole list also catches a double report: the closePopup() above would
            // otherwise add a second pair after the button's.
            EXPECT_EQ(closes->results,
                      (std::vector<std::pair<unsigned, unsigned>>{{row.type, row.result}}));
        }
    }
}

TEST(CallHintPopups, UnmuteTextsAreTheCatalogs) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    UnmuteHintPopupViewController unmute;
    EXPECT_EQ(unmute.titleTextField()->text(),
              QStringLiteral("The host asks you to unmute your microphone"));
    EXPECT_EQ(unmute.infoTextField()->text(),
              QStringLiteral("Your microphone stays muted until you unmute it."));
    // The setter inherited from the common content class has no effect here: the unmute popup's
    // info text is fixed, so the catalog's sentence must still be there afterwards.
    unmute.setInfoString(QStringLiteral("ignored"));
    EXPECT_EQ(unmute.infoTextField()->text(),
              QStringLiteral("Your microphone stays muted until you unmute it."));
}

// The frame takes background, border colour and border width from its content, and goes back to
// its own values when the content is removed.
TEST(CallHintPopups, FrameLookFollowsItsContent) {
    CallHintInfoPopupCoordinator popup(CallHintPopupTypeDeviceDetected);
    auto* frame = popup.createRootViewControllerWithSetupHandler(nullptr);
    frame->resize(240, 120);
    // A border colour but width 0: no border is drawn.
    EXPECT_EQ(frame->borderColor(), QColor("#333C4E"));
    // At scale 1 the image is 240 by 120 pixels, so (120, 1) lies halfway across, right under the
    // top edge, where a drawn border would show.
    const QImage device = zvcontrols::test::renderAt(*frame, 1);
    EXPECT_TRUE(
        zvcontrols::test::detail::isNear(device.pixelColor(120, 1), darkBackgroundColor(), 4));
    // Removing the content brings back the frame's own look.
    frame->setContentViewController(nullptr);
    EXPECT_EQ(frame->backgroundColor(), darkBackgroundColor());
    EXPECT_FALSE(frame->borderColor().isValid());
    EXPECT_EQ(frame->borderWidth(), 0);
    // Without content the frame is its own content controller again, which is also why the default
    // time-out of 5 s is back.
    EXPECT_EQ(frame->contentViewController(), frame);
    EXPECT_EQ(hintProperties(frame).autoHideTimeInterval(), 5.0);
    // The unmute content's border is drawn.
    CallHintInfoPopupCoordinator unmute(CallHintPopupTypeUnmuteRequest);
    auto* framed = unmute.createRootViewControllerWithSetupHandler(nullptr);
    framed->resize(240, 120);
    const QImage bordered = zvcontrols::test::renderAt(*framed, 1);
    // Row 0 is the top edge, where the border of width 1 lies, and is compared with a tolerance of
    // 24. The pixel at (120, 60) is the centre, well clear of the border, and must match the
    // background within 4.
    EXPECT_TRUE(
        zvcontrols::test::detail::isNear(bordered.pixelColor(120, 0), QColor("#333C4E"), 24));
    EXPECT_TRUE(
        zvcontrols::test::detail::isNear(bordered.pixelColor(120, 60), QColor("#1C222D"), 4));
}

// Queue.

struct Presenter final : HintAlertPresenter {
    // A fixed point, so that a test can recognise it later through preferredScreenOrigin().
    QPointF hintAlertOrigin(QWidget*) override { return {20, 76}; }
    void presentHintAlert(QWidget* alert) override {
        // Throws before anything is recorded, so a failed presentation leaves neither a "+" event
        // nor an alert on screen.
        if (alert == failing) {
            throw std::runtime_error("boom");
        }
        // Never two on screen.
        EXPECT_EQ(onScreen, nullptr);
        onScreen = alert;
        events.push_back("+" + name(alert));
    }
    void dismissHintAlert(QWidget* alert) override {
        // An alert may be taken down only while it is the one on screen; a dismissal of a waiting
        // or already hidden alert fails here.
        EXPECT_EQ(onScreen, alert);
        onScreen = nullptr;
        events.push_back("-" + name(alert));
    }
    std::string name(QWidget* alert) const {
        const auto it = names.find(alert);
        // An alert nobody named appears as "?" in the events, which makes a stray widget show up
        // in the comparison.
        return it == names.end() ? "?" : it->second;
    }
    std::map<QWidget*, std::string> names;
    std::vector<std::string> events;
    // A destroyed alert is off the screen.
    QPointer<QWidget> onScreen;
    QWidget* failing = nullptr;
};

// Popups by letter: i info (normal, 5 s), d device (high, 30 s), u unmute
// request (high, stays).
struct Bench {
    // The queue keeps working with this presenter and clock, and a popup's close reaches it
    // through closes, so the closes object is pointed at the queue here.
    Bench() : queue(presenter, clock) {
        closes->queue = &queue;
        // Looks up the closed alert's name and shows the partner listed for it, from inside the
        // close. The entry is not removed, so a second close of the same name would show the
        // partner again.
        closes->closed = [this](CallHintInfoPopupCoordinator& c) {
            const auto it = showOnClose.find(presenter.name(c.rootViewController()));
            if (it != showOnClose.end()) {
                queue.showHintAlert(alert(it->second));
            }
        };
    }
    // closes is shared with the popups, which are destroyed after the queue. Clearing both members
    // keeps a close that arrives during teardown from reaching a destroyed queue or a
    // half-destroyed bench.
    ~Bench() {
        closes->queue = nullptr;
        closes->closed = nullptr;
    }
    // Returns the existing frame for a known name, so "+u1" given twice passes the same widget
    // both times.
    QWidget* alert(const std::string& name) {
        return byName.count(name) ? byName[name] : make(name);
    }
    // The first letter picks the type and the rest only tells alerts apart: "u1" gives type 1,
    // "d2" type 2 and "i1" type 0. It makes a new popup on each call, so a repeated name would
    // replace the earlier entry in byName.
    QWidget* make(const std::string& name) {
        const unsigned type = name[0] == 'u' ? 1 : name[0] == 'd' ? 2 : 0;
        popups.push_back(std::make_unique<CallHintInfoPopupCoordinator>(type));
        popups.back()->setDelegate(closes);
        QWidget* frame = popups.back()->createRootViewControllerWithSetupHandler(nullptr);
        presenter.names[frame] = name;
        byName[name] = frame;
        return frame;
    }
    // Keeps the queue's own order, front first, so the expected lists check order as well as
    // content.
    std::vector<std::string> waiting() const {
        std::vector<std::string> names;
        for (QWidget* alert : queue.waitingHintAlerts()) {
            names.push_back(presenter.name(alert));
        }
        return names;
    }
    // An empty string means that no alert is shown.
    std::string shown() const {
        return queue.shownHintAlert() ? presenter.name(queue.shownHintAlert()) : "";
    }

    ManualAppClock clock;
    Presenter presenter;
    std::shared_ptr<Closes> closes = std::make_shared<Closes>();
    std::vector<std::unique_ptr<CallHintInfoPopupCoordinator>> popups;
    std::map<std::string, QWidget*> byName;
    // The closing of the first shows the second.
    std::map<std::string, std::string> showOnClose;
    // Declared last on purpose: members are destroyed in reverse, so the queue goes while the
    // popups, presenter and clock it refers to still exist.
    HintAlertQueue queue;
};

TEST(HintAlertQueue, WhichAlertShowsAndWhichWaits) {
    // Steps: "+x" shows x, "-x" hides x (as its popup's close does), "*"
    // hides all, "x>y": x's close shows y.
    const struct {
        const char* what;
        std::vector<std::string> steps;
        std::string shown;
        std::vector<std::string> waiting;
        std::vector<std::string> events;
    } rows[] = {
        {"a normal alert replaces a normal one", {"+i1", "+i2"}, "i2", {}, {"+i1", "-i1", "+i2"}},
        {"a high alert replaces a normal one", {"+i1", "+d1"}, "d1", {}, {"+i1", "-i1", "+d1"}},
        {"a normal alert waits behind a high one", {"+d1", "+i1"}, "d1", {"i1"}, {"+d1"}},
        {"anything waits behind a persistent high one",
         {"+u1", "+i1", "+d1", "+u2"},
         "u1",
         {"i1", "d1", "u2"},
         {"+u1"}},
        {"the persistent high one is taken first and passes the others",
         {"+u0", "+i1", "+d1", "+u1", "-u0"},
         "u1",
         {},
         {"+u0", "-u0", "+u1"}},
        {"a persistent high one at the front goes first, the normal one stays",
         {"+u0", "+u1", "+i1", "-u0"},
         "u1",
         {"i1"},
         {"+u0", "-u0", "+u1"}},
        {"the replaced alert's closing shows nothing queued",
         {"+d1", "+i1", "+d2"},
         "d2",
         {"i1"},
         {"+d1", "-d1", "+d2"}},
        {"the next is shown once the shown one goes",
         {"+d1", "+i1", "+d2", "-d2"},
         "i1",
         {},
         {"+d1", "-d1", "+d2", "-d2", "+i1"}},
        {"an alert shown from the replaced one's close waits",
         {"i1>d2", "+i1", "+d1"},
         "d1",
         {"d2"},
         {"+i1", "-i1", "+d1"}},
        {"an alert shown from a passed-over one's close waits",
         {"i1>d3", "+u0", "+i1", "+d1", "+u1", "-u0"},
         "u1",
         {"d3"},
         {"+u0", "-u0", "+u1"}},
        {"an alert shown from the closing of the shown one follows it",
         {"d1>i1", "+d1", "-d1"},
         "i1",
         {},
         {"+d1", "-d1", "+i1"}},
        {"hiding a waiting alert drops it", {"+u1", "+i1", "-i1", "-u1"}, "", {}, {"+u1", "-u1"}},
        {"hide all closes everything and shows nothing",
         {"+u1", "+i1", "+d1", "*"},
         "",
         {},
         {"+u1", "-u1"}},
        {"showing the shown or a waiting alert again does nothing",
         {"+u1", "+i1", "+u1", "+i1"},
         "u1",
         {"i1"},
         {"+u1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Bench bench;
        for (const std::string& step : row.steps) {
            if (step == "*") {
                bench.queue.hideAllHintAlerts();
                continue;
            }
            // Has to come before the look at the first character: "i1>d2" starts with neither sign
            // and would be taken for a hide. It becomes showOnClose["i1"] = "d2" and touches no
            // alert yet, so such steps stand before those that close something.
            if (const auto arrow = step.find('>'); arrow != std::string::npos) {
                bench.showOnClose[step.substr(0, arrow)] = step.substr(arrow + 1);
                continue;
            }
            QWidget* alert = bench.alert(step.substr(1));
            if (step[0] == '+') {
                bench.queue.showHintAlert(alert);
            } else {
                // Goes through the popup rather than the queue: the popup closes, its delegate is
                // called, and that hides the alert in the queue, whether it was shown or waiting.
                closeHintPopup(alert);
            }
        }
        EXPECT_EQ(bench.shown(), row.shown);
        EXPECT_EQ(bench.waiting(), row.waiting);
        EXPECT_EQ(bench.presenter.events, row.events);
        // The presenter's screen must agree with the queue's own idea of what is shown.
        EXPECT_EQ(bench.presenter.onScreen == nullptr, row.shown.empty());
    }
}

TEST(HintAlertQueue, PassedAndHiddenAlertsCloseWithResultZero) {
    Bench bench;
    // u0 stays up until closed, so the other three queue up in this order.
    for (const char* name : {"u0", "i1", "d1", "u1"}) {
        bench.queue.showHintAlert(bench.make(name));
    }
    closeHintPopup(bench.byName["u0"]);
    // u0 closed itself; i1 and d1 were passed over for u1.
    EXPECT_EQ(bench.closes->results,
              (std::vector<std::pair<unsigned, unsigned>>{{1, 0}, {0, 0}, {2, 0}}));
    // Closes u1, the one still shown, which adds a fourth result to the three above.
    bench.queue.hideAllHintAlerts();
    EXPECT_EQ(bench.closes->results.size(), 4u);
    EXPECT_EQ(bench.shown(), "");
}

// Checks that the queue and the popup survive losing the popup halfway through its own close, for
// each way a popup can go.
TEST(HintAlertQueue, ClosedPopupsLetGoWhileClosing) {
    // Each step closes popups whose owner deletes them from inside the close.
    const struct {
        const char* what;
        std::function<void(Bench&)> steps;
        std::string shown;
    } rows[] = {
        {"replaced",
         [](Bench& b) {
             b.queue.showHintAlert(b.make("i1"));
             b.queue.showHintAlert(b.make("i2"));
         },
         "i2"},
        {"passed over",
         [](Bench& b) {
             for (const char* n : {"u0", "i1", "d1", "u1"}) {
                 b.queue.showHintAlert(b.make(n));
             }
             closeHintPopup(b.byName["u0"]);
         },
         "u1"},
        {"timed out",
         [](Bench& b) {
             b.queue.showHintAlert(b.make("d1"));
             b.queue.showHintAlert(b.make("i1"));
             // The first 30 s end d1 and bring up i1; the next 5 s end i1, so both are deleted
             // from inside a time-out.
             b.clock.advance(30s);
             b.clock.advance(5s);
         },
         ""},
        {"hide all",
         [](Bench& b) {
             b.queue.showHintAlert(b.make("u1"));
             b.queue.showHintAlert(b.make("i1"));
             b.queue.hideAllHintAlerts();
         },
         ""},
        {"by its button",
         [](Bench& b) {
             b.queue.showHintAlert(b.make("u1"));
             // byName stores plain widget pointers; the cast back holds because make() puts in
             // nothing but frames created by a coordinator.
             auto* frame = static_cast<CallHintInfoPopupViewController*>(b.byName["u1"]);
             auto* unmute =
                 dynamic_cast<UnmuteHintPopupViewController*>(frame->contentViewController());
             QTest::mouseClick(unmute->unmuteButton(), Qt::LeftButton);
         },
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Bench bench;
        // Destroys the coordinator while its call to the delegate is still on the stack. The match
        // is by address, since the list owns the objects.
        bench.closes->drop = [&bench](CallHintInfoPopupCoordinator& c) {
            std::erase_if(bench.popups, [&c](const auto& p) { return p.get() == &c; });
        };
        row.steps(bench);
        // No event loop runs here, so deletions put off with deleteLater() are carried out by hand
        // before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(bench.shown(), row.shown);
        // Each closed popup has left the list, so what remains is the shown one, if there is one.
        EXPECT_EQ(bench.popups.size(), row.shown.empty() ? 0u : 1u);
        // The hook refers to bench and erases from its list; it is cleared so that a close during
        // teardown cannot change the list while it is being destroyed.
        bench.closes->drop = nullptr;
    }
}

TEST(HintAlertQueue, TimeOutsOnTheClock) {
    const struct {
        const char* name;
        std::chrono::milliseconds lasts;  // 0: stays
    } rows[] = {{"i", 5000ms}, {"d", 30000ms}, {"u", 0ms}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bench bench;
        bench.queue.showHintAlert(bench.make(row.name));
        // A time of 0 means no timer at all: an hour later the alert is still there.
        if (row.lasts == 0ms) {
            bench.clock.advance(3600s);
            EXPECT_EQ(bench.shown(), row.name);
            continue;
        }
        // Tests both sides of the limit: "i" is still shown at 4999 ms and gone at 5000 ms.
        bench.clock.advance(row.lasts - 1ms);
        EXPECT_EQ(bench.shown(), row.name);
        bench.clock.advance(1ms);
        EXPECT_EQ(bench.shown(), "");
        EXPECT_EQ(bench.closes->results.size(), 1u);
    }
    // A queued alert gets its own full time once shown; a hidden alert's timer
    // is gone.
    Bench bench;
    bench.queue.showHintAlert(bench.make("d1"));
    bench.queue.showHintAlert(bench.make("i1"));
    // i1 has waited for the full 30 s by now, yet its 5 s only start when it is shown, so it lasts
    // until 35 s on the clock.
    bench.clock.advance(30s);
    EXPECT_EQ(bench.shown(), "i1");
    bench.clock.advance(4999ms);
    EXPECT_EQ(bench.shown(), "i1");
    bench.clock.advance(1ms);
    EXPECT_EQ(bench.shown(), "");
    // An alert that does not close itself is hidden at its time-out.
    QWidget plain;
    bench.presenter.names[&plain] = "plain";
    bench.queue.showHintAlert(&plain);
    bench.clock.advance(5s);
    EXPECT_EQ(bench.shown(), "");
    EXPECT_EQ(bench.presenter.events.back(), "-plain");
}

// Here the popup is destroyed without being closed, so no delegate call tells the queue; it has to
// notice the loss and go on to the next alert.
TEST(HintAlertQueue, ShownAlertLetGoWithoutClosingMakesRoom) {
    const struct {
        std::vector<std::string> shown;  // the first is shown, then let go
        std::string next;
        // How long the next alert stays: 30 s for d2 and 5 s for i1.
        std::chrono::milliseconds lasts;
        std::string last;
    } rows[] = {{{"u1", "d2", "i1"}, "d2", 30s, "i1"}, {{"d1", "i1", "i2"}, "i1", 5s, "i2"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown.front());
        Bench bench;
        for (const std::string& name : row.shown) {
            bench.queue.showHintAlert(bench.make(name));
        }
        ASSERT_EQ(bench.shown(), row.shown.front());
        // Used purely for comparison, to find the coordinator that owns the frame; it dangles once
        // that coordinator is gone.
        QWidget* gone = bench.byName[row.shown.front()];
        std::erase_if(bench.popups,
                      [gone](const auto& p) { return p->rootViewController() == gone; });
        // Delivers by hand whatever the destruction may have left posted, as no event loop is
        // running.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(bench.shown(), row.next);
        EXPECT_EQ(bench.waiting(), std::vector<std::string>{row.last});
        // The next one keeps its own time.
        bench.clock.advance(row.lasts - 1ms);
        EXPECT_EQ(bench.shown(), row.next);
        bench.clock.advance(1ms);
        EXPECT_EQ(bench.shown(), row.last);
    }
}

TEST(HintAlertQueue, FailedPresentationIsNotShownAndTheNextGoesOn) {
    test::CapturedLog log;
    Bench bench;
    QWidget* u1 = bench.make("u1");
    bench.queue.showHintAlert(u1);
    bench.queue.showHintAlert(bench.make("d1"));
    // Set while d1 is still waiting, so the exception comes when the close of u1 makes the queue
    // present d1. The queue must catch it, log it and end up with nothing shown.
    bench.presenter.failing = bench.byName["d1"];
    closeHintPopup(u1);
    EXPECT_EQ(bench.shown(), "");
    EXPECT_EQ(log.count("exception while presenting: boom"), 1);
    // u1 is closed but its frame still exists in the bench, and it keeps the origin the presenter
    // gave it.
    EXPECT_EQ(preferredScreenOrigin(u1), QPointF(20, 76));
    // Twice d1's 30 s: neither a retry nor a late dismissal of the failed alert may add an event.
    bench.clock.advance(60s);
    EXPECT_EQ(bench.presenter.events, (std::vector<std::string>{"+u1", "-u1"}));
}

TEST(HintAlertQueue, ShownAboveTheBottomBarWithTheNonModalContext) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // No margins, and the stretch below pushes the bar down, so the 60 high bar fills 420 to 480
    // of the 480 high window. The expected position depends on this.
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch();
    auto* bar = new QWidget(&window);
    bar->setFixedHeight(60);
    column->addWidget(bar);
    window.setGeometry(100, 100, 640, 480);
    window.show();
    ManualAppClock clock;
    NonModalHintAlertPresenter presenter(&window, bar, clock);
    HintAlertQueue queue(presenter, clock);
    auto closes = std::make_shared<Closes>();
    closes->queue = &queue;
    CallHintInfoPopupCoordinator popup(CallHintPopupTypeInfo);
    popup.setDelegate(closes);
    auto* frame = popup.createRootViewControllerWithSetupHandler(
        CallHintInfoPopupCoordinator::hostMuteSetupHandler(true));
    queue.showHintAlert(frame);
    // The presenter puts the frame into a top-level window of its own, so window() is neither the
    // call window nor the frame itself.
    QWidget* shown = frame->window();
    ASSERT_NE(shown, &window);
    ASSERT_NE(shown, frame);
    EXPECT_TRUE(shown->isVisible());
    // Moves the popup's screen position into the call window's coordinates. QRect::bottom() is one
    // less than top plus height, hence the + 1: the popup ends at 404, 16 above the bar's top at
    // 420.
    const QRect placed = shown->geometry().translated(-window.geometry().topLeft());
    EXPECT_EQ(placed.left(), 20);
    EXPECT_EQ(placed.bottom() + 1, 420 - 16);
    EXPECT_EQ(frame->infoField()->text(), QStringLiteral("The host muted your microphone."));
    // Hidden after 5 s, once its fade has run.
    clock.advance(5s);
    EXPECT_EQ(queue.shownHintAlert(), nullptr);
    // The queue lets go of the alert at 5 s, but its window is still fading; one more second on
    // the same clock finishes the fade.
    clock.advance(1s);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(closes->results, (std::vector<std::pair<unsigned, unsigned>>{{0, 0}}));
    // Cuts the link to the queue before the locals are destroyed, so that no later close is passed
    // on to it.
    closes->queue = nullptr;
}

}  // namespace
}  // namespace orvo
