// Sleep, wake and screen-lock notices from python3-dbusmock's logind and
// screen savers on private buses.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "App/Shell/SystemEventWatchers.h"
#include "MockLogind.h"
#include "TestFiles.h"

namespace {

using namespace orvo;
using zor::test::MockLogind;
using zor::test::RunTool;
using zor::test::ShellQuote;

bool spinUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// gnome_screensaver's template and a bare org.freedesktop.ScreenSaver on one
// private bus.
class MockScreenSavers {
public:
    MockScreenSavers() {
        const auto bus =
            RunTool("dbus-daemon --session --fork --print-address=1 --print-pid=1", 20);
        const auto newline = bus.output.find('\n');
        if (bus.status != 0 || newline == std::string::npos) {
            problem = "dbus-daemon: " + bus.output;
            return;
        }
        address = bus.output.substr(0, newline);
        busPid_ = std::atoi(bus.output.c_str() + newline + 1);
        gnomePid_ = start("--session --template gnome_screensaver");
        freedesktopPid_ = start(
            "--session org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver "
            "org.freedesktop.ScreenSaver");
        const bool up = waitFor([this] {
            return call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                        "org.gnome.ScreenSaver.GetActive", "") &&
                   call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                        "org.freedesktop.DBus.Mock.GetCalls", "");
        });
        if (!up) {
            problem = "the screen saver mocks did not come up";
        }
    }
    ~MockScreenSavers() {
        for (const int pid : {gnomePid_, freedesktopPid_, busPid_}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
            }
        }
    }
    // gnome-shell's lock: SetActive emits ActiveChanged.
    bool gnomeActive(bool active) const {
        return call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                    "org.gnome.ScreenSaver.SetActive", active ? "true" : "false");
    }
    bool freedesktopActive(bool active) const {
        return call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                    "org.freedesktop.DBus.Mock.EmitSignal",
                    std::string("org.freedesktop.ScreenSaver ActiveChanged b ") +
                        (active ? "'[<true>]'" : "'[<false>]'"));
    }

    std::string problem;
    std::string address;

private:
    int start(const std::string& args) const {
        const auto mock =
            RunTool("sh -c " + ShellQuote("env DBUS_SESSION_BUS_ADDRESS=" + ShellQuote(address) +
                                          " /usr/bin/python3 -m dbusmock " + args +
                                          " >/dev/null 2>&1 & echo $!"),
                    20);
        return std::atoi(mock.output.c_str());
    }
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
            if (done()) {
                return true;
            }
            usleep(50000);
        }
        return false;
    }
    bool call(const std::string& dest, const std::string& path, const std::string& method,
              const std::string& arguments) const {
        return RunTool("gdbus call --address " + ShellQuote(address) + " --dest " + dest +
                           " --object-path " + path + " --method " + method + " " + arguments +
                           " >/dev/null 2>&1",
                       20)
                   .status == 0;
    }

    int busPid_ = 0;
    int gnomePid_ = 0;
    int freedesktopPid_ = 0;
};

bool inhibitorListed(const MockLogind& logind) {
    const std::string list = logind.Inhibitors();
    return list.find("'sleep', 'Orvo'") != std::string::npos &&
           list.find("'delay'") != std::string::npos;
}

TEST(SleepWatcher, HoldsADelayInhibitorUntilTheSleepSequenceRan) {
    MockLogind logind;
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(std::getenv("DBUS_SYSTEM_BUS_ADDRESS")), "logind-mock");
    {
        SleepWatcher watcher(bus);
        std::vector<std::string> events;
        std::optional<SleepWatcher::Finished> pending;
        ASSERT_TRUE(watcher.start({[&](SleepWatcher::Finished finished) {
                                       events.push_back("sleep");
                                       pending = std::move(finished);
                                   },
                                   [&] { events.push_back("wake"); }}));
        ASSERT_TRUE(spinUntil([&] { return inhibitorListed(logind); })) << logind.Inhibitors();

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            events.clear();
            ASSERT_TRUE(logind.PrepareForSleep(true));
            ASSERT_TRUE(spinUntil([&] { return pending.has_value(); }));
            EXPECT_EQ(events, std::vector<std::string>{"sleep"});
            // The system waits while the sequence runs.
            EXPECT_TRUE(inhibitorListed(logind));
            (*pending)();
            pending.reset();
            EXPECT_FALSE(watcher.holdsInhibitor());
            EXPECT_TRUE(spinUntil([&] { return !inhibitorListed(logind); })) << logind.Inhibitors();

            ASSERT_TRUE(logind.PrepareForSleep(false));
            ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
            EXPECT_EQ(events, (std::vector<std::string>{"sleep", "wake"}));
            EXPECT_TRUE(spinUntil([&] { return inhibitorListed(logind); })) << logind.Inhibitors();
        }
    }
    // Gone: the inhibitor goes with it.
    EXPECT_TRUE(spinUntil([&] { return !inhibitorListed(logind); })) << logind.Inhibitors();
    QDBusConnection::disconnectFromBus("logind-mock");
}

TEST(SleepWatcher, WithoutABusItDoesNothing) {
    SleepWatcher watcher(QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_FALSE(watcher.start({}));
    EXPECT_FALSE(watcher.holdsInhibitor());
}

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
            std::vector<bool> told;
        };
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
