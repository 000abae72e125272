#include "PulseAudioServer.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "TestFiles.h"

extern char** environ;

namespace zor::platform::test {

namespace {

bool Accepts(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::optional<std::string> Env(const char* name) {
    const char* value = ::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

PulseAudioServer::PulseAudioServer() : m_dir(std::make_unique<zor::test::TempDir>()) {
    const std::string dir = m_dir->Path();
    const std::string socket = m_dir->Path("native");
    const std::string log = m_dir->Path("pulseaudio.log");
    const std::string clientConfig = m_dir->Write("client.conf", "autospawn = no\n");
    // Real-time above every thread of the engine, as a sound card's clock is:
    // a loaded test run must not starve the test's own device. The daemon
    // gives this to its sink threads only; its main thread, which carries the
    // clients' audio over the socket, is raised below.
    const std::string daemonConfig =
        m_dir->Write("daemon.conf", "realtime-scheduling = yes\nrealtime-priority = 90\n");
    const std::string native = "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
    // Everything the child needs is made before fork: only async-signal-safe
    // calls run between fork and exec.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (key != "HOME" && key != "XDG_RUNTIME_DIR" && key != "PULSE_SERVER" &&
            key != "PULSE_CLIENTCONFIG" && key != "PULSE_CONFIG" &&
            key != "DBUS_SESSION_BUS_ADDRESS") {
            env.push_back(entry);
        }
    }
    env.push_back("HOME=" + dir);
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    env.push_back("PULSE_CLIENTCONFIG=" + clientConfig);
    env.push_back("PULSE_CONFIG=" + daemonConfig);
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disable-shm=yes",
                                     "-L",
                                     native,
                                     "-L",
                                     "module-null-sink sink_name=spk rate=48000 channels=1",
                                     "-L",
                                     "module-null-source source_name=mic rate=48000 channels=1"};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvpe("pulseaudio", argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(null);
    ::close(out);
    if (m_pid < 0) {
        m_why = "fork failed: " + std::string(std::strerror(errno));
        return;
    }
    // The socket accepts once the daemon has loaded its modules.
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(socket)) {
            m_server = "unix:" + socket;
            break;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;  // gone: Log() tells why
            m_why = "pulseaudio ended with status " + std::to_string(status);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (m_server.empty()) {
        // Where the daemon stands: its state and the kernel function it
        // waits in, and its threads' (a start that hangs says where).
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        const std::string proc = "/proc/" + std::to_string(m_pid);
        m_why = "pulseaudio did not accept on its socket within " + std::to_string(ms) +
                " ms; stat: " + zor::test::ReadWholeFile(proc + "/stat") +
                "wchan: " + zor::test::ReadWholeFile(proc + "/wchan") +
                "\nstack: " + zor::test::ReadWholeFile(proc + "/stack");
        return;
    }
    // The daemon sets its main thread's scheduling while it starts; from
    // now on it keeps the one given here. Refused: it runs as it is.
    sched_param realtime{};
    realtime.sched_priority = 90;
    (void)::sched_setscheduler(m_pid, SCHED_RR, &realtime);
    m_savedServer = Env("PULSE_SERVER");
    m_savedClientConfig = Env("PULSE_CLIENTCONFIG");
    ::setenv("PULSE_SERVER", m_server.c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", clientConfig.c_str(), 1);
}

PulseAudioServer::~PulseAudioServer() {
    if (!m_server.empty()) {
        Restore("PULSE_SERVER", m_savedServer);
        Restore("PULSE_CLIENTCONFIG", m_savedClientConfig);
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

const std::string& PulseAudioServer::Directory() const {
    return m_dir->Path();
}

std::string PulseAudioServer::Log() const {
    std::string log = zor::test::ReadWholeFile(m_dir->Path("pulseaudio.log"));
    return m_why.empty() ? log : m_why + "\n" + log;
}

bool Pactl(const std::string& arguments, std::string* output) {
    const auto result = zor::test::RunTool("pactl " + arguments + " 2>&1");
    if (output != nullptr) {
        *output = result.output;
    }
    return result.status == 0;
}

bool PulseAudioServer::AddSink(const std::string& name, std::string* why,
                               const std::string& description) {
    std::string arguments = "load-module module-null-sink rate=48000 channels=1 sink_name=" + name;
    if (!description.empty()) {
        // pactl's argument sink_properties="device.description='…'", quoted
        // for the shell.
        std::string property = "sink_properties=\"device.description='" + description + "'\"";
        std::string quoted = "'";
        for (char c : property) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        arguments += " " + quoted + "'";
    }
    return !m_server.empty() && Pactl(arguments, why);
}

bool PulseAudioServer::AddFedSource(const std::string& name, std::string* why) {
    return AddSink(name + ".in", why, name + " feed") &&
           Pactl("load-module module-remap-source source_name=" + name + " master=" + name +
                     ".in.monitor",
                 why);
}

}  // namespace zor::platform::test
