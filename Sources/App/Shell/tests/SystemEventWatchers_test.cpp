// Sleep, wake and screen-lock notices from python3-dbusmock's logind and
// screen savers on private buses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "App/Shell/SystemEventWatchers.h"
#include "BridgeTestEngine.h"
#include "MockLogind.h"
#include "MockScreenSavers.h"
#include "OrvoInhibitors.h"

// The limit in milliseconds handed to each wait below, so 20 seconds.
constexpr int kWaitMs = 20000;

namespace {

using namespace orvo;
using orvo::test::MockScreenSavers;
using zor::test::MockLogind;

using orvo::test::waitUntil;

// Runs two whole sleep and wake rounds on one watcher, because the second shows that the inhibitor
// is taken anew after a wake and not just once at the start.
TEST(SleepWatcher, HoldsADelayInhibitorUntilTheSleepSequenceRan) {
    MockLogind logind;
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    // The address is read only after the mock is built and reports no problem. The connection name
    // must match the one given to disconnectFromBus at the end.
    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(std::getenv("DBUS_SYSTEM_BUS_ADDRESS")), "logind-mock");
    {
        SleepWatcher watcher(bus);
        std::vector<std::string> events;
        // The continuation is parked here instead of being called in the callback, so the test
        // decides when the sleep sequence ends and can look at the inhibitor before that.
        std::optional<SleepWatcher::Finished> pending;
        ASSERT_TRUE(watcher.start({[&](SleepWatcher::Finished finished) {
                                       events.push_back("sleep");
                                       pending = std::move(finished);
                                   },
                                   [&] { events.push_back("wake"); }}));
        ASSERT_TRUE(waitUntil([&] { return test::listsSleepDelay(logind); }, kWaitMs))
            << logind.Inhibitors();

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // Cleared each round, so that the exact comparisons below see this round's events
            // alone.
            events.clear();
            ASSERT_TRUE(logind.PrepareForSleep(true));
            ASSERT_TRUE(waitUntil([&] { return pending.has_value(); }, kWaitMs));
            EXPECT_EQ(events, std::vector<std::string>{"sleep"});
            // The system waits while the sequence runs.
            EXPECT_TRUE(test::listsSleepDelay(logind));
            (*pending)();
            // Emptied so that the next round's wait for has_value() needs a new notice and cannot
            // pass on the old continuation.
            pending.reset();
            // Read without running the event loop first: calling the continuation must drop the
            // inhibitor at once. The mock's list may lag behind, so that one is polled.
            EXPECT_FALSE(watcher.holdsInhibitor());
            EXPECT_TRUE(waitUntil([&] { return test::listsNoInhibitor(logind); }, kWaitMs))
                << logind.Inhibitors();

            ASSERT_TRUE(logind.PrepareForSleep(false));
            ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }, kWaitMs));
            EXPECT_EQ(events, (std::vector<std::string>{"sleep", "wake"}));
            EXPECT_TRUE(waitUntil([&] { return test::listsSleepDelay(logind); }, kWaitMs))
                << logind.Inhibitors();
        }
    }
    // Gone: the inhibitor goes with it.
    EXPECT_TRUE(waitUntil([&] { return test::listsNoInhibitor(logind); }, kWaitMs))
        << logind.Inhibitors();
    // Comes after the inner scope, so the watcher is destroyed before its named connection is
    // dropped.
    QDBusConnection::disconnectFromBus("logind-mock");
}

// A QDBusConnection made from a name nobody connected is a disconnected one.
TEST(SleepWatcher, WithoutABusItDoesNothing) {
    SleepWatcher watcher(QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_FALSE(watcher.start({}));
    EXPECT_FALSE(watcher.holdsInhibitor());
}

// The session counts as locked while either screen saver is active, and the callback runs only
// when that combined state flips.
TEST(ScreenLockWatcher, EitherScreenSaverLocksAndOnlyChangesAreTold) {
    MockScreenSavers savers;
    if (!savers.problem.empty()) {
        GTEST_SKIP() << savers.problem;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(savers.address), "savers-mock");
    ASSERT_TRUE(bus.isConnected());
    {
        ScreenLockWatcher watcher(bus);
        std::vector<bool> told;
        ASSERT_TRUE(watcher.start([&](bool locked) { told.push_back(locked); }));
        struct Step {
            const char* name;
            std::function<bool()> act;
            bool locked;
            // The whole history up to this step, not what the step adds, so the order of the steps
            // matters.
            std::vector<bool> told;
        };
        // Steps one and two make both savers active but yield a single true. In step three gnome's
        // end changes nothing, and only step four, with neither active, adds false.
        const std::vector<Step> steps = {
            {"gnome locks", [&] { return savers.gnomeActive(true); }, true, {true}},
            {"freedesktop says so too",
             [&] { return savers.freedesktopActive(true); },
             true,
             {true}},
            {"gnome unlocks, freedesktop still active",
             [&] { return savers.gnomeActive(false); },
             true,
             {true}},
            {"freedesktop unlocks",
             [&] { return savers.freedesktopActive(false); },
             false,
             {true, false}},
            {"freedesktop alone locks",
             [&] { return savers.freedesktopActive(true); },
             true,
             {true, false, true}},
            {"and unlocks",
             [&] { return savers.freedesktopActive(false); },
             false,
             {true, false, true, false}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            ASSERT_TRUE(step.act());
            // The bus daemon sent the signal before this reply: once the reply
            // is in, the signal waits in the event queue.
            ASSERT_TRUE(bus.interface()->isServiceRegistered("org.freedesktop.DBus").value());
            // A fixed number of passes, since some steps expect no new notice and leave nothing to
            // wait for. More than one, as handling an event may post another.
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(told, step.told);
            EXPECT_EQ(watcher.isLocked(), step.locked);
        }
    }
    QDBusConnection::disconnectFromBus("savers-mock");
}

}  // namespace
