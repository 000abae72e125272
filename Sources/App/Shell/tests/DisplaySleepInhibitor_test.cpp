// The main window keeps the display awake while a call view is shown:
// python3-dbusmock's org.freedesktop.ScreenSaver on a private bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QLineEdit>

#include <cstdlib>
#include <functional>

#include "App/Shell/DisplaySleepInhibitor.h"
#include "App/Shell/HVNMainWindowController.h"
#include "BridgeTestEngine.h"
#include "Core/Base/AppClock.h"
#include "MockLogind.h"

namespace {

using namespace orvo;
using zor::test::MockScreenSaver;

using orvo::test::waitUntil;

// Drives the display-sleep inhibitor, first through the main window and then directly, and counts
// the requests that reach a mock screen saver. Each step is followed by settled(), which waits
// until earlier calls and their replies have been handled and then compares running totals, so the
// numbers in a test grow from step to step and never restart. The mock is declared before the
// connection, so it is up before the connection is made and goes after it. If the mock cannot
// start, the connection stays unconnected and the two tests that use it skip.
struct Bus {
    Bus() {
        if (!mock.Problem().empty())
            return;
        connection = QDBusConnection::connectToBus(
            QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS")), "screensaver-mock");
    }
    ~Bus() { QDBusConnection::disconnectFromBus("screensaver-mock"); }
    // The counts once a marker call, sent after what the step sent, is
    // answered: its reply comes after theirs, so what they caused has run;
    // a second marker follows anything that sent.
    bool settled(int inhibits, int uninhibits) {
        // One round is not enough when a reply itself causes a call. In the release-before-reply
        // test the Inhibit reply, handled in round one, sends the UnInhibit; the marker of round
        // two then goes out behind it.
        for (int round = 0; round < 2; ++round) {
            auto marker = QDBusMessage::createMethodCall(
                "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "UnInhibit");
            // The marker is itself an UnInhibit, with cookie 0, so the mock counts it along with
            // the real releases.
            marker << 0u;
            QDBusPendingCallWatcher watcher(connection.asyncCall(marker));
            bool answered = false;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished,
                             [&answered] { answered = true; });
            if (!waitUntil([&answered] { return answered; })) {
                return false;
            }
            ++markers;
        }
        // Markers add up over the life of the bus. The second test's last check, settled(2, 2), is
        // its third, so six markers have gone out and the mock must have counted 8 UnInhibit
        // calls.
        return mock.CallCount("Inhibit") == inhibits &&
               mock.CallCount("UnInhibit") == uninhibits + markers;
    }

    MockScreenSaver mock;
    QDBusConnection connection{QString()};
    int markers = 0;
};

TEST(DisplaySleepInhibitor, OneInhibitPerCallView) {
    Bus bus;
    if (!bus.mock.Problem().empty())
        GTEST_SKIP() << bus.mock.Problem();
    ASSERT_TRUE(bus.connection.isConnected());
    ManualAppClock clock;
    DisplaySleepInhibitor inhibitor(bus.connection);
    // Declared after the inhibitor it points to, so it is destroyed first.
    HVNMainWindowController window(clock, &inhibitor);
    window.show();
    window.showLoginController(new QLineEdit);
    EXPECT_TRUE(bus.settled(0, 0)) << bus.mock.Calls();

    struct Step {
        const char* name;
        std::function<void()> act;
        // Totals since the start of the test, not per step: "a new call" expects 2 and 1, of which
        // it adds one Inhibit.
        int inhibits, uninhibits;
    };
    QPointer<QWidget> first = new QWidget;
    QPointer<QWidget> second = new QWidget;
    const std::vector<Step> steps = {
        {"call view",
         [&] {
             window.hideLoginController();
             window.showCallController(first);
         },
         1, 0},
        {"the same again", [&] { window.showCallController(first); }, 1, 0},
        {"a switch call replaces it",
         [&] {
             // Hide and show happen with no event loop between them, and neither total may move.
             window.hideCallController(first);
             window.showCallController(second);
         },
         1, 0},
        {"hang-up: back to sign-in",
         [&] {
             window.hideCallController(second);
             window.showLoginController(new QLineEdit);
         },
         1, 1},
        {"sign-in again", [&] { window.showLoginController(new QLineEdit(&window)); }, 1, 1},
        {"a new call",
         [&] {
             window.hideLoginController();
             window.showCallController(new QWidget);
         },
         2, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(bus.settled(step.inhibits, step.uninhibits)) << bus.mock.Calls();
    }
    EXPECT_NE(bus.mock.Calls().find("'Orvo'"), std::string::npos) << bus.mock.Calls();
    // The count cannot tell which cookie was handed back, so the call log is searched for the
    // mock's own.
    EXPECT_NE(bus.mock.Calls().find(std::to_string(MockScreenSaver::kCookie)), std::string::npos);
}

TEST(DisplaySleepInhibitor, ReleasedBeforeTheReplyIsReleasedOnArrival) {
    Bus bus;
    if (!bus.mock.Problem().empty())
        GTEST_SKIP() << bus.mock.Problem();
    {
        DisplaySleepInhibitor inhibitor(bus.connection);
        bus.mock.Pause(true);
        inhibitor.setInhibited(true);
        inhibitor.setInhibited(false);
        // A second request while the first is unanswered must not send another Inhibit; the four
        // changes end as one Inhibit and one UnInhibit.
        inhibitor.setInhibited(true);
        inhibitor.setInhibited(false);
        bus.mock.Pause(false);
        EXPECT_TRUE(bus.settled(1, 1)) << bus.mock.Calls();
        EXPECT_FALSE(inhibitor.isInhibited());
    }
    {
        DisplaySleepInhibitor inhibitor(bus.connection);
        inhibitor.setInhibited(true);
        EXPECT_TRUE(bus.settled(2, 1)) << bus.mock.Calls();
    }
    // Gone while holding it: released.
    EXPECT_TRUE(bus.settled(2, 2)) << bus.mock.Calls();
}

}  // namespace

namespace {

// No session bus: nothing is asked, and nothing is left waiting for a reply.
TEST(DisplaySleepInhibitor, WithoutABusNothingIsAsked) {
    orvo::DisplaySleepInhibitor inhibitor(QDBusConnection(QStringLiteral("no-such-bus")));
    inhibitor.setInhibited(true);
    // The state follows what was asked for, even with no bus to answer.
    EXPECT_TRUE(inhibitor.isInhibited());
    QCoreApplication::processEvents();
    inhibitor.setInhibited(false);
    EXPECT_FALSE(inhibitor.isInhibited());
    QCoreApplication::processEvents();
}

}  // namespace
