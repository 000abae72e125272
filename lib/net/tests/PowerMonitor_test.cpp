#include "zor/net/PowerMonitor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestFiles.h"

namespace zor::net {
namespace {

using zor::test::RunTool;
using zor::test::ShellQuote;

// A private bus standing in for the system bus, with python3-dbusmock's
// logind on it; DBUS_SYSTEM_BUS_ADDRESS points at it while it lives.
class MockLogind {
public:
    MockLogind() {
        const auto bus =
            RunTool("dbus-daemon --session --fork --print-address=1 --print-pid=1", 20);
        const auto newline = bus.output.find('\n');
        if (bus.status != 0 || newline == std::string::npos) {
            m_problem = "dbus-daemon: " + bus.output;
            return;
        }
        m_address = bus.output.substr(0, newline);
        m_busPid = std::atoi(bus.output.c_str() + newline + 1);
        // The shell leaves the mock running in the background.
        const auto mock = RunTool(
            "sh -c " + ShellQuote("env DBUS_SYSTEM_BUS_ADDRESS=" + ShellQuote(m_address) +
                                  " /usr/bin/python3 -m dbusmock --system --template logind "
                                  ">/dev/null 2>&1 & echo $!"),
            20);
        m_mockPid = std::atoi(mock.output.c_str());
        for (int i = 0; i < 200 && !Call("org.freedesktop.login1.Manager.ListInhibitors", "");
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!Call("org.freedesktop.login1.Manager.ListInhibitors", "")) {
            m_problem = "the logind mock did not come up";
            return;
        }
        const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        m_previous = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
    }

    ~MockLogind() {
        if (m_previous) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", m_previous->c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
        if (m_mockPid > 0) {
            kill(m_mockPid, SIGTERM);
        }
        if (m_busPid > 0) {
            kill(m_busPid, SIGTERM);
        }
    }

    const std::string& Problem() const { return m_problem; }

    // The inhibitors logind holds, as gdbus prints them.
    std::string Inhibitors() {
        std::string out;
        Call("org.freedesktop.login1.Manager.ListInhibitors", "", &out);
        return out;
    }

    bool PrepareForSleep(bool sleeping) {
        return Call("org.freedesktop.DBus.Mock.EmitSignal",
                    std::string("org.freedesktop.login1.Manager PrepareForSleep b ") +
                        (sleeping ? "'[<true>]'" : "'[<false>]'"));
    }

private:
    bool Call(const std::string& method, const std::string& arguments, std::string* out = nullptr) {
        const auto r = RunTool("gdbus call --address " + ShellQuote(m_address) +
                                   " --dest org.freedesktop.login1 --object-path "
                                   "/org/freedesktop/login1 --method " +
                                   method + " " + arguments + " 2>&1",
                               20);
        if (out != nullptr) {
            *out = r.output;
        }
        return r.status == 0;
    }

    std::string m_address;
    int m_busPid = 0;
    int m_mockPid = 0;
    std::string m_problem;
    std::optional<std::string> m_previous;
};

// Records each call and what logind's inhibitor list was at that moment.
class RecordingListener : public PowerMonitorListener {
public:
    explicit RecordingListener(MockLogind& logind) : m_logind(logind) {}

    void onPowerStateChange(bool poweredOn) override {
        const std::string inhibitors = m_logind.Inhibitors();
        std::lock_guard lock(m_mutex);
        m_calls.push_back({poweredOn, inhibitors});
        m_called.notify_all();
    }

    struct Call {
        bool poweredOn;
        std::string inhibitorsDuringCall;
    };

    std::vector<Call> WaitForCalls(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_called.wait_for(lock, std::chrono::seconds(20), [&] { return m_calls.size() >= count; });
        return m_calls;
    }

private:
    MockLogind& m_logind;
    std::mutex m_mutex;
    std::condition_variable m_called;
    std::vector<Call> m_calls;
};

constexpr const char* kOurs = "Velmora";

// Polls (bounded) until `holds` says whether our inhibitor is listed.
bool WaitForInhibitor(MockLogind& logind, bool holds) {
    for (int i = 0; i < 400; ++i) {
        if ((logind.Inhibitors().find(kOurs) != std::string::npos) == holds) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(PowerMonitorTest, SleepAndWakeFollowLogindWithTheInhibitorAroundThem) {
    MockLogind logind;
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    test::LogCapture log("net.PowerMonitorThreadMac");
    RecordingListener listener(logind);
    auto monitor = PowerMonitor::CreatePowerMonitor(&listener);
    monitor->Start();
    // The inhibitor is taken after the subscription.
    ASSERT_TRUE(WaitForInhibitor(logind, true)) << logind.Inhibitors();
    EXPECT_NE(logind.Inhibitors().find("'sleep'"), std::string::npos);
    EXPECT_NE(logind.Inhibitors().find("'delay'"), std::string::npos);

    ASSERT_TRUE(logind.PrepareForSleep(true));
    auto calls = listener.WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].poweredOn);
    // Sleep waits for the listener: the inhibitor was still held.
    EXPECT_NE(calls[0].inhibitorsDuringCall.find(kOurs), std::string::npos);
    EXPECT_TRUE(WaitForInhibitor(logind, false)) << logind.Inhibitors();

    ASSERT_TRUE(logind.PrepareForSleep(false));
    calls = listener.WaitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].poweredOn);
    // A new inhibitor for the next sleep is taken before the wake call.
    EXPECT_NE(calls[1].inhibitorsDuringCall.find(kOurs), std::string::npos);

    monitor->Stop();
    monitor->Stop();
    EXPECT_TRUE(WaitForInhibitor(logind, false)) << logind.Inhibitors();
    EXPECT_EQ(log.Count("powerSleepCallBack: messageType e0000280, arg 00000000"), 1u);
    EXPECT_EQ(log.Count("powerSleepCallBack: messageType e0000300, arg 00000000"), 1u);
    EXPECT_EQ(log.Messages(zor::log::Priority::Error), std::vector<std::string>{});
}

TEST(PowerMonitorTest, WithoutASystemBusTheThreadEndsWithAClearLine) {
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    zor::test::TempDir dir;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.Path() + "/none").c_str(), 1);
    test::LogCapture log("net.PowerMonitorThreadMac");
    struct : PowerMonitorListener {
        void onPowerStateChange(bool) override { ADD_FAILURE() << "no bus, no calls"; }
    } listener;
    auto monitor = PowerMonitor::CreatePowerMonitor(&listener);
    monitor->Start();
    monitor->Stop();
    const auto errors = log.Messages(zor::log::Priority::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(
        errors[0].rfind("Run: power notifications not available (system bus not available", 0), 0u)
        << errors[0];
    if (saved) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

TEST(PowerMonitorTest, StopBeforeStartAndDestructionWithoutStart) {
    auto monitor = PowerMonitor::CreatePowerMonitor(nullptr);
    monitor->Stop();
    monitor.reset();
}

}  // namespace
}  // namespace zor::net
