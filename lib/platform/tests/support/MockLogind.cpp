#include "MockLogind.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestFiles.h"

namespace zor::test {

ScopedSystemBus::ScopedSystemBus(const std::string& address) {
    if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        m_previous = previous;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

ScopedSystemBus::~ScopedSystemBus() {
    if (m_previous) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_previous->c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

MockLogind::MockLogind() {
    const auto bus = RunTool("dbus-daemon --session --fork --print-address=1 --print-pid=1", 20);
    const auto newline = bus.output.find('\n');
    if (bus.status != 0 || newline == std::string::npos) {
        m_problem = "dbus-daemon: " + bus.output;
        return;
    }
    m_address = bus.output.substr(0, newline);
    m_busPid = std::atoi(bus.output.c_str() + newline + 1);
    // The shell leaves the mock running in the background.
    const auto mock =
        RunTool("sh -c " + ShellQuote("env DBUS_SYSTEM_BUS_ADDRESS=" + ShellQuote(m_address) +
                                      " /usr/bin/python3 -m dbusmock --system --template logind "
                                      ">/dev/null 2>&1 & echo $!"),
                20);
    m_mockPid = std::atoi(mock.output.c_str());
    bool up = false;
    for (int i = 0; i < 200 && !(up = Call("org.freedesktop.login1.Manager.ListInhibitors", ""));
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
        m_problem = "the logind mock did not come up";
        return;
    }
    m_systemBus.emplace(m_address);
}

MockLogind::~MockLogind() {
    m_systemBus.reset();
    if (m_mockPid > 0) {
        kill(m_mockPid, SIGTERM);
    }
    if (m_busPid > 0) {
        kill(m_busPid, SIGTERM);
    }
}

bool MockLogind::Call(const std::string& method, const std::string& arguments,
                      std::string* out) const {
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

std::string MockLogind::Inhibitors() const {
    std::string out;
    Call("org.freedesktop.login1.Manager.ListInhibitors", "", &out);
    return out;
}

bool MockLogind::WaitForInhibitor(const std::string& who, bool listed) const {
    const std::string quoted = "'" + who + "'";
    for (int i = 0; i < 400; ++i) {
        if ((Inhibitors().find(quoted) != std::string::npos) == listed) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool MockLogind::PrepareForSleep(bool sleeping) const {
    return Call("org.freedesktop.DBus.Mock.EmitSignal",
                std::string("org.freedesktop.login1.Manager PrepareForSleep b ") +
                    (sleeping ? "'[<true>]'" : "'[<false>]'"));
}

}  // namespace zor::test
