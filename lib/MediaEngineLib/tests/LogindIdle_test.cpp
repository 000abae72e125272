#include "MediaEngineLib/LogindIdle.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "TestFiles.h"

namespace {

using zor::test::RunTool;
using zor::test::ShellQuote;

// python3-dbusmock's logind on a private bus that stands in for the system
// bus; DBUS_SYSTEM_BUS_ADDRESS names it while it lives.
class IdleMockLogind {
public:
    IdleMockLogind() {
        const auto bus =
            RunTool("dbus-daemon --session --fork --print-address=1 --print-pid=1", 20);
        const auto newline = bus.output.find('\n');
        if (bus.status != 0 || newline == std::string::npos) {
            m_problem = "dbus-daemon: " + bus.output;
            return;
        }
        m_address = bus.output.substr(0, newline);
        m_busPid = std::atoi(bus.output.c_str() + newline + 1);
        const auto mock = RunTool(
            "sh -c " + ShellQuote("env DBUS_SYSTEM_BUS_ADDRESS=" + ShellQuote(m_address) +
                                  " /usr/bin/python3 -m dbusmock --system --template logind "
                                  ">/dev/null 2>&1 & echo $!"),
            20);
        m_mockPid = std::atoi(mock.output.c_str());
        bool up = false;
        for (int i = 0; i < 200 && !(up = List(nullptr)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!up) {
            m_problem = "the logind mock did not come up";
            return;
        }
        const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        m_previous = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~IdleMockLogind() {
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
    std::string Inhibitors() {
        std::string out;
        List(&out);
        return out;
    }
    // Polls (bounded) until our inhibitor is listed or gone.
    bool WaitForOurs(bool listed) {
        for (int i = 0; i < 400; ++i) {
            if ((Inhibitors().find("'Velmora'") != std::string::npos) == listed) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

private:
    bool List(std::string* out) {
        const auto r = RunTool("gdbus call --address " + ShellQuote(m_address) +
                                   " --dest org.freedesktop.login1 --object-path "
                                   "/org/freedesktop/login1 --method "
                                   "org.freedesktop.login1.Manager.ListInhibitors 2>&1",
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

TEST(LogindIdleRealPeer, AnIdleBlockInhibitorIsHeldWhileInhibiting) {
    IdleMockLogind logind;
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    auto idle = CreateSystemIdle();
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->inhibited);
    EXPECT_EQ(logind.Inhibitors().find("'Velmora'"), std::string::npos);

    idle->OnInhibit();
    ASSERT_TRUE(logind.WaitForOurs(true)) << logind.Inhibitors();
    const std::string held = logind.Inhibitors();
    EXPECT_NE(held.find("('idle', 'Velmora'"), std::string::npos) << held;
    EXPECT_NE(held.find("'block'"), std::string::npos) << held;

    idle->OnUninhibit();
    EXPECT_TRUE(logind.WaitForOurs(false)) << logind.Inhibitors();
    // A second release does nothing.
    idle->OnUninhibit();

    // Destroying an inhibiting object lets go of the lock.
    idle->OnInhibit();
    ASSERT_TRUE(logind.WaitForOurs(true)) << logind.Inhibitors();
    idle.reset();
    EXPECT_TRUE(logind.WaitForOurs(false)) << logind.Inhibitors();
}

TEST(LogindIdle, WithoutASystemBusTheFailureIsLogged) {
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    zor::test::TempDir dir;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.Path() + "/none").c_str(), 1);
    zor::net::test::LogCapture log("LogindIdle");
    LogindIdle idle;
    idle.OnInhibit();
    EXPECT_FALSE(idle.IsHoldingLock());
    const auto errors = log.Messages(zor::log::Priority::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("OnInhibit: idle inhibitor not taken: system bus not available", 0),
              0u)
        << errors[0];
    idle.OnUninhibit();
    if (saved) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

}  // namespace
