/*
 * Runs real D-Bus services in child processes so that tests can play logind, a screen saver or a
 * secret store on a bus of their own. A fixture starts a private dbus-daemon, starts its service
 * on that bus, polls it with command-line tools until it answers, and only then points this
 * process's bus variable at the private address. Code under test therefore has to connect after
 * the fixture is built. A failed step leaves a text in m_problem and ends the constructor early,
 * with the variable untouched. The bus and mock processes belong to objects whose destructor ends
 * and reaps them.
 */
#include "MockLogind.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "TestFiles.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace zor::test {

namespace {

// How long a process may take to end on SIGTERM, and a private bus to say
// where it listens.
constexpr auto kProcessPatience = std::chrono::seconds(20);

// Milliseconds left until `deadline`, at least 0.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // The cast drops fractions, so less than a millisecond left counts as expired. The clamp
    // matters to poll, which takes a negative timeout as waiting forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int channel) {
    // The child gets the caller's variables first, then those of this process that the caller did
    // not set itself, so no name is passed twice with two values.
    std::vector<std::string> variables = environment;
    for (char** at = environ; *at != nullptr; ++at) {
        const char* equals = std::strchr(*at, '=');
        // The length includes the '=', so an own "HOME=/tmp" replaces an inherited "HOME=/root" (5
        // characters compared) but leaves "HOMEPAGE=x" alone.
        const std::size_t name =
            equals != nullptr ? static_cast<std::size_t>(equals - *at) + 1 : std::strlen(*at);
        bool replaced = false;
        for (const auto& own : environment) {
            replaced = replaced || own.compare(0, name, *at, name) == 0;
        }
        if (!replaced) {
            variables.emplace_back(*at);
        }
    }
    // args and envp only point into argv and variables, so neither may change between here and the
    // spawn.
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : variables) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end of file and its output is dropped. Whatever it has to report goes
    // through descriptor 3.
    for (int fd = 0; fd < 3; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    if (channel >= 0) {
        posix_spawn_file_actions_adddup2(&actions, channel, 3);
    }
    pid_t pid = -1;
    // An empty argv is caught first, since args[0] would then be the null terminator. posix_spawnp
    // returns its error number, so 0 alone means a child exists and its pid may be kept.
    if (!argv.empty() &&
        posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

// The source is left with -1, which its destructor ignores. Without that, emplacing the temporary
// from StartDbusMock would end the process just started.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}

// Ends the child politely, then by force. A child stopped by Pause cannot act on SIGTERM until it
// runs again, hence the SIGCONT after it. The final blocking wait after SIGKILL leaves no zombie
// behind.
ChildProcess::~ChildProcess() {
    if (m_pid <= 0) {
        return;
    }
    // Not reaped yet, so the pid is still ours even if the process ended.
    ::kill(m_pid, SIGTERM);
    ::kill(m_pid, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + kProcessPatience;
    int status = 0;
    // With WNOHANG, 0 means still running; the pid (now reaped) or -1 ends the loop.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (MillisecondsUntil(deadline) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// SIGSTOP cannot be caught or ignored, so a paused service keeps its connections open but answers
// nothing until SIGCONT.
void ChildProcess::Pause(bool paused) const {
    if (m_pid > 0) {
        ::kill(m_pid, paused ? SIGSTOP : SIGCONT);
    }
}

// Listens but does not accept: the kernel completes a client's connect from the backlog, and the
// client then waits for a reply that does not come. m_address is set last, so it stays unset if
// the path is too long or a socket call fails.
SilentBus::SilentBus(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the zeroed array must keep one byte as
    // the terminator.
    if (socketPath.size() >= sizeof address.sun_path) {
        return;
    }
    socketPath.copy(address.sun_path, socketPath.size());
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 64) != 0) {
        return;
    }
    m_address = "unix:path=" + socketPath;
}

SilentBus::~SilentBus() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

PrivateBus::PrivateBus() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_problem = "dbus-daemon: no pipe";
        return;
    }
    // Above 3, so the child's dup2 onto 3 always clears close-on-exec.
    const int reading = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 4);
    const int writing = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 4);
    ::close(fds[0]);
    ::close(fds[1]);
    m_daemon.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                              "--print-address=3"},
                     std::vector<std::string>{}, writing);
    ::close(writing);
    // dbus-daemon prints its address and a line feed once it listens.
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + kProcessPatience;
    // Reads in pieces until the line is complete, as the address may arrive split. The parent has
    // closed its writing end by now, so a daemon that dies early shows up as end of file instead
    // of using up the whole deadline.
    while (m_daemon->Started() && printed.find('\n') == std::string::npos) {
        pollfd ready{reading, POLLIN, 0};
        if (::poll(&ready, 1, MillisecondsUntil(deadline)) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = ::read(reading, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(reading);
    const auto newline = printed.find('\n');
    // A line feed at position 0 would mean an empty address, which the fixtures take as a failed
    // bus.
    if (newline == std::string::npos || newline == 0) {
        m_problem = "dbus-daemon did not start: " + printed;
        m_daemon.reset();
        return;
    }
    m_address = printed.substr(0, newline);
}

// The variable passed here overrides an inherited one, so the mock joins the private bus. The
// interpreter path holds a slash, so PATH is not searched for another Python.
ChildProcess StartDbusMock(const std::string& variable, const std::string& address,
                           std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/python3", "-m", "dbusmock"});
    return ChildProcess(arguments, {variable + "=" + address});
}

ScopedSessionBus::ScopedSessionBus(const std::string& address) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
    // unset variable leaves m_previous empty, and the destructor then unsets it again instead of
    // setting it to an empty string.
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
    if (m_bus.Address().empty()) {
        m_problem = m_bus.Problem();
        return;
    }
    m_mock.emplace(StartDbusMock("DBUS_SYSTEM_BUS_ADDRESS", m_bus.Address(),
                                 {"--system", "--template", "logind"}));
    bool up = false;
    // The process exists well before it owns its bus name, so a harmless query is repeated until
    // it succeeds. 200 tries with 50 ms pauses give it at least 10 seconds.
    for (int i = 0; i < 200 && !(up = Call("org.freedesktop.login1.Manager.ListInhibitors", ""));
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
        m_problem = "the logind mock did not come up";
        return;
    }
    m_systemBus.emplace(m_bus.Address());
}

// The bus variable goes back first, then the mock ends before its bus.
MockLogind::~MockLogind() = default;

// Both method and arguments are pasted into the command line as they are, so a caller has to quote
// what the shell would otherwise split or expand. Error output is merged in, so out holds the
// error text when the call fails.
bool MockLogind::Call(const std::string& method, const std::string& arguments,
                      std::string* out) const {
    const auto r = RunTool("gdbus call --address " + ShellQuote(m_bus.Address()) +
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
    // gdbus prints strings in single quotes. Searching with them keeps "app" from matching an
    // entry 'app2'.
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
    if (m_mock) {
        m_mock->Pause(paused);
    }
}

// Has the mock emit the signal with one boolean. The argument list is an array of variants in
// GVariant text, and the outer quotes keep the shell from reading < and > as redirections.
bool MockLogind::PrepareForSleep(bool sleeping) const {
    return Call("org.freedesktop.DBus.Mock.EmitSignal",
                std::string("org.freedesktop.login1.Manager PrepareForSleep b ") +
                    (sleeping ? "'[<true>]'" : "'[<false>]'"));
}

MockScreenSaver::MockScreenSaver() {
    if (m_bus.Address().empty()) {
        m_problem = m_bus.Problem();
        return;
    }
    m_mock.emplace(StartDbusMock("DBUS_SESSION_BUS_ADDRESS", m_bus.Address(),
                                 {"--session", "org.freedesktop.ScreenSaver",
                                  "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"}));
    bool up = false;
    for (int i = 0; i < 200 && !(up = Mock("GetCalls", "")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
        m_problem = "the screen saver mock did not come up";
        return;
    }
    const std::string iface = "org.freedesktop.ScreenSaver";
    // Inhibit takes two strings and answers with kCookie as an unsigned 32-bit number, so a test
    // knows which cookie to expect back in UnInhibit.
    if (!Mock("AddMethod", ShellQuote(iface) + " Inhibit ss u " +
                               ShellQuote("ret = dbus.UInt32(" + std::to_string(kCookie) + ")")) ||
        !Mock("AddMethod", ShellQuote(iface) + " UnInhibit u '' ''")) {
        m_problem = "the screen saver mock took no methods";
        return;
    }
    m_sessionBus.emplace(m_bus.Address());
}

MockScreenSaver::~MockScreenSaver() = default;

bool MockScreenSaver::Mock(const std::string& method, const std::string& arguments,
                           std::string* out) const {
    const auto r = RunTool("gdbus call --address " + ShellQuote(m_bus.Address()) +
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
    // The quotes are part of the search, so counting 'Inhibit' does not also count 'UnInhibit',
    // which contains the same letters.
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
        // The count must match exactly. With 3 calls logged, waiting for 2 runs through all 400
        // tries and returns false unless the log is cleared meanwhile.
        if (CallCount(method) == count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void MockScreenSaver::Pause(bool paused) const {
    if (m_mock) {
        m_mock->Pause(paused);
    }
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
    if (m_bus.Address().empty()) {
        m_problem = m_bus.Problem();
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
        // Asks the bus itself whether the secrets name has an owner, which does not depend on the
        // keyring answering.
        up = RunTool("gdbus call --address " + ShellQuote(m_bus.Address()) +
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
    m_sessionBus.emplace(m_bus.Address());
}

PrivateKeyring::~PrivateKeyring() = default;

// A command prefix that gives one tool the private home and bus. It works before m_sessionBus is
// set, which the daemon's start relies on.
std::string PrivateKeyring::Environment() const {
    return "env HOME=" + ShellQuote(m_home) + " XDG_DATA_HOME=" + ShellQuote(m_home + "/data") +
           " XDG_RUNTIME_DIR=" + ShellQuote(m_home) +
           " DBUS_SESSION_BUS_ADDRESS=" + ShellQuote(m_bus.Address());
}

std::optional<std::string> PrivateKeyring::Lookup(const std::string& attributes) const {
    const auto r = RunTool(Environment() + " secret-tool lookup " + attributes + " 2>/dev/null", 20);
    // An empty result counts as not found, so a stored empty secret cannot be told from a missing
    // one.
    if (r.status != 0 || r.output.empty()) {
        return std::nullopt;
    }
    return r.output;
}

}  // namespace zor::test
