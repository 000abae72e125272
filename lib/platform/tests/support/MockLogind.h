#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zor::test {

// A process this one started and alone signals and reaps: until it is
// reaped here its pid names no other process, even after it ended.
class ChildProcess {
public:
    // Runs `argv` (argv[0] looked up on PATH) with `environment`
    // ("NAME=value") over this process's, its standard streams on
    // /dev/null; `channel`, when given, is its file descriptor 3.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {}, int channel = -1);
    // Ends it (SIGTERM, and SIGCONT for a paused one; SIGKILL after a bound)
    // and reaps it.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;

    bool Started() const { return m_pid > 0; }
    // Stops it (it answers nothing) or lets it go on.
    void Pause(bool paused) const;

private:
    pid_t m_pid = -1;
};

// A session bus that stalls: a unix socket whose connections the kernel
// takes (up to its backlog) and nobody ever answers. Address() is empty when
// it could not be made.
class SilentBus {
public:
    explicit SilentBus(const std::string& socketPath);
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // "unix:path=<socket>".
    const std::string& Address() const { return m_address; }

private:
    int m_fd = -1;
    std::string m_address;
};

// A dbus-daemon with the session configuration as a child of this
// process; Address() is empty and Problem() says why when it did not
// start.
class PrivateBus {
public:
    PrivateBus();
    const std::string& Address() const { return m_address; }
    const std::string& Problem() const { return m_problem; }

private:
    std::string m_address;
    std::string m_problem;
    std::optional<ChildProcess> m_daemon;
};

// python3-dbusmock with `arguments` as a child of this process, connected
// to the bus at `address` through `variable` (DBUS_SESSION_BUS_ADDRESS or
// DBUS_SYSTEM_BUS_ADDRESS).
ChildProcess StartDbusMock(const std::string& variable, const std::string& address,
                           std::vector<std::string> arguments);

// Points DBUS_SYSTEM_BUS_ADDRESS at `address` while it lives, then puts the
// previous value (or its absence) back.
class ScopedSystemBus {
public:
    explicit ScopedSystemBus(const std::string& address);
    ~ScopedSystemBus();
    ScopedSystemBus(const ScopedSystemBus&) = delete;
    ScopedSystemBus& operator=(const ScopedSystemBus&) = delete;

private:
    std::optional<std::string> m_previous;
};

// Points DBUS_SESSION_BUS_ADDRESS at `address` while it lives, then puts the
// previous value (or its absence) back.
class ScopedSessionBus {
public:
    explicit ScopedSessionBus(const std::string& address);
    ~ScopedSessionBus();
    ScopedSessionBus(const ScopedSessionBus&) = delete;
    ScopedSessionBus& operator=(const ScopedSessionBus&) = delete;

private:
    std::optional<std::string> m_previous;
};

// python3-dbusmock's logind on a private bus that stands in for the system
// bus; DBUS_SYSTEM_BUS_ADDRESS names it while it lives. When the bus or the
// mock cannot be started, Problem() says why (tests skip on it).
class MockLogind {
public:
    MockLogind();
    ~MockLogind();
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    const std::string& Problem() const { return m_problem; }

    // Calls a method of /org/freedesktop/login1 with gdbus; true when it
    // answered. `out` gets what gdbus printed.
    bool Call(const std::string& method, const std::string& arguments,
              std::string* out = nullptr) const;
    // The inhibitors logind holds, as gdbus prints them.
    std::string Inhibitors() const;
    // Polls (bounded) until an inhibitor whose "who" is `who` is listed
    // (`listed`) or gone.
    bool WaitForInhibitor(const std::string& who, bool listed) const;
    // Emits the manager's PrepareForSleep signal.
    bool PrepareForSleep(bool sleeping) const;
    // Stops the mock's process (it answers nothing) or lets it go on.
    void Pause(bool paused) const;

private:
    PrivateBus m_bus;
    std::optional<ChildProcess> m_mock;
    std::string m_problem;
    std::optional<ScopedSystemBus> m_systemBus;
};

// python3-dbusmock's org.freedesktop.ScreenSaver (Inhibit answers the cookie
// kCookie, UnInhibit nothing) on a private bus that stands in for the
// session bus; DBUS_SESSION_BUS_ADDRESS names it while it lives. When the
// bus or the mock cannot be started, Problem() says why (tests skip on it).
class MockScreenSaver {
public:
    static constexpr unsigned kCookie = 4242;

    MockScreenSaver();
    ~MockScreenSaver();
    MockScreenSaver(const MockScreenSaver&) = delete;
    MockScreenSaver& operator=(const MockScreenSaver&) = delete;

    const std::string& Problem() const { return m_problem; }

    // The calls the mock received, as gdbus prints dbusmock's GetCalls.
    std::string Calls() const;
    // How many calls of `method` ("Inhibit", "UnInhibit") it received.
    int CallCount(const std::string& method) const;
    // Polls (bounded) until `method` was called `count` times.
    bool WaitForCalls(const std::string& method, int count) const;
    bool ClearCalls() const;
    // Stops the mock's process (it answers nothing) or lets it go on.
    void Pause(bool paused) const;

private:
    bool Mock(const std::string& method, const std::string& arguments,
              std::string* out = nullptr) const;

    PrivateBus m_bus;
    std::optional<ChildProcess> m_mock;
    std::string m_problem;
    std::optional<ScopedSessionBus> m_sessionBus;
};

// gnome-keyring-daemon's Secret Service, its login keyring unlocked, on a
// private bus that stands in for the session bus; DBUS_SESSION_BUS_ADDRESS
// names it while it lives. Its keyring files live in `home`. When the bus
// or the daemon cannot be started, Problem() says why (tests skip on it).
class PrivateKeyring {
public:
    explicit PrivateKeyring(const std::string& home);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    const std::string& Problem() const { return m_problem; }
    // What secret-tool finds under the attributes ("application velmora
    // ..."); none when it finds nothing.
    std::optional<std::string> Lookup(const std::string& attributes) const;

private:
    std::string Environment() const;

    std::string m_home;
    PrivateBus m_bus;
    std::string m_problem;
    std::optional<ScopedSessionBus> m_sessionBus;
};

}  // namespace zor::test
