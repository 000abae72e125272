#include "MockLogind.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestFiles.h"

namespace zor::test {

namespace {

// A private dbus-daemon: its address and PID, or the reason it did not
// start.
bool StartPrivateBus(std::string& address, int& pid, std::string& problem) {
    const auto bus = RunTool("dbus-daemon --session --fork --print-address=1 --print-pid=1", 20);
    const auto newline = bus.output.find('\n');
    if (bus.status != 0 || newline == std::string::npos) {
        problem = "dbus-daemon: " + bus.output;
        return false;
    }
    address = bus.output.substr(0, newline);
    pid = std::atoi(bus.output.c_str() + newline + 1);
    return true;
}

// Starts the dbusmock command line in the background on the bus named by
// `variable`; returns its PID.
int StartMock(const std::string& variable, const std::string& address, const std::string& args) {
    const auto mock = RunTool("sh -c " + ShellQuote("env " + variable + "=" + ShellQuote(address) +
                                                    " /usr/bin/python3 -m dbusmock " + args +
                                                    " >/dev/null 2>&1 & echo $!"),
                              20);
    return std::atoi(mock.output.c_str());
}

void Stop(int pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // A paused mock ends as well.
        kill(pid, SIGCONT);
    }
}

void PauseProcess(int pid, bool paused) {
    if (pid > 0) {
        kill(pid, paused ? SIGSTOP : SIGCONT);
    }
}

}  // namespace

ScopedSessionBus::ScopedSessionBus(const std::string& address) {
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        m_previous = previous;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

ScopedSessionBus::~ScopedSessionBus() {
    if (m_previous) {
        setenv("DBUS_SESSION_BUS_ADDRESS", m_previous->c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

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
    if (!StartPrivateBus(m_address, m_busPid, m_problem)) {
        return;
    }
    // The shell leaves the mock running in the background.
    m_mockPid = StartMock("DBUS_SYSTEM_BUS_ADDRESS", m_address, "--system --template logind");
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
    Stop(m_mockPid);
    Stop(m_busPid);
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

void MockLogind::Pause(bool paused) const {
    PauseProcess(m_mockPid, paused);
}

bool MockLogind::PrepareForSleep(bool sleeping) const {
    return Call("org.freedesktop.DBus.Mock.EmitSignal",
                std::string("org.freedesktop.login1.Manager PrepareForSleep b ") +
                    (sleeping ? "'[<true>]'" : "'[<false>]'"));
}

MockScreenSaver::MockScreenSaver() {
    if (!StartPrivateBus(m_address, m_busPid, m_problem)) {
        return;
    }
    m_mockPid = StartMock("DBUS_SESSION_BUS_ADDRESS", m_address,
                          "--session org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver "
                          "org.freedesktop.ScreenSaver");
    bool up = false;
    for (int i = 0; i < 200 && !(up = Mock("GetCalls", "")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
        m_problem = "the screen saver mock did not come up";
        return;
    }
    const std::string iface = "org.freedesktop.ScreenSaver";
    if (!Mock("AddMethod", ShellQuote(iface) + " Inhibit ss u " +
                               ShellQuote("ret = dbus.UInt32(" + std::to_string(kCookie) + ")")) ||
        !Mock("AddMethod", ShellQuote(iface) + " UnInhibit u '' ''")) {
        m_problem = "the screen saver mock took no methods";
        return;
    }
    m_sessionBus.emplace(m_address);
}

MockScreenSaver::~MockScreenSaver() {
    m_sessionBus.reset();
    Stop(m_mockPid);
    Stop(m_busPid);
}

bool MockScreenSaver::Mock(const std::string& method, const std::string& arguments,
                           std::string* out) const {
    const auto r = RunTool("gdbus call --address " + ShellQuote(m_address) +
                               " --dest org.freedesktop.ScreenSaver --object-path "
                               "/org/freedesktop/ScreenSaver --method org.freedesktop.DBus.Mock." +
                               method + " " + arguments + " 2>&1",
                           20);
    if (out != nullptr) {
        *out = r.output;
    }
    return r.status == 0;
}

std::string MockScreenSaver::Calls() const {
    std::string out;
    Mock("GetCalls", "", &out);
    return out;
}

int MockScreenSaver::CallCount(const std::string& method) const {
    const std::string calls = Calls();
    const std::string quoted = "'" + method + "'";
    int count = 0;
    for (auto at = calls.find(quoted); at != std::string::npos;
         at = calls.find(quoted, at + quoted.size())) {
        ++count;
    }
    return count;
}

bool MockScreenSaver::WaitForCalls(const std::string& method, int count) const {
    for (int i = 0; i < 400; ++i) {
        if (CallCount(method) == count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void MockScreenSaver::Pause(bool paused) const {
    PauseProcess(m_mockPid, paused);
}

bool MockScreenSaver::ClearCalls() const {
    return Mock("ClearCalls", "");
}

PrivateKeyring::PrivateKeyring(const std::string& home) : m_home(home) {
    if (RunTool("sh -c 'command -v gnome-keyring-daemon && command -v secret-tool'", 10).status !=
        0) {
        m_problem = "gnome-keyring-daemon or secret-tool missing";
        return;
    }
    if (!StartPrivateBus(m_address, m_busPid, m_problem)) {
        return;
    }
    // It leaves with the bus; --unlock makes the login keyring with this
    // password.
    const auto daemon = RunTool(
        "sh -c " + ShellQuote(Environment() +
                              " sh -c 'printf pw | gnome-keyring-daemon --unlock "
                              "--components=secrets' >/dev/null 2>&1"),
        20);
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        up = RunTool("gdbus call --address " + ShellQuote(m_address) +
                         " --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                         "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets",
                     10)
                 .output.find("true") != std::string::npos;
        if (!up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (daemon.status != 0 || !up) {
        m_problem = "gnome-keyring-daemon did not come up";
        return;
    }
    m_sessionBus.emplace(m_address);
}

PrivateKeyring::~PrivateKeyring() {
    m_sessionBus.reset();
    Stop(m_busPid);
}

std::string PrivateKeyring::Environment() const {
    return "env HOME=" + ShellQuote(m_home) + " XDG_DATA_HOME=" + ShellQuote(m_home + "/data") +
           " XDG_RUNTIME_DIR=" + ShellQuote(m_home) +
           " DBUS_SESSION_BUS_ADDRESS=" + ShellQuote(m_address);
}

std::optional<std::string> PrivateKeyring::Lookup(const std::string& attributes) const {
    const auto r = RunTool(Environment() + " secret-tool lookup " + attributes + " 2>/dev/null", 20);
    if (r.status != 0 || r.output.empty()) {
        return std::nullopt;
    }
    return r.output;
}

}  // namespace zor::test
